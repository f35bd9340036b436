#include <gtest/gtest.h>

#include "core/dispatch.h"

namespace wistrel {
namespace {

TEST(Arguments, IntegerConversion) {
  struct Case {
    const char* request;
    std::optional<int64_t> value;
  };
  const std::vector<Case> cases = {
      {R"({"n":5})", 5},
      {R"({"n":5.0})", 5},
      {R"({"n":-5})", -5},
      {R"({"n":200.0})", 200},
      {R"({"n":99.5})", std::nullopt},
      {R"({"n":"5"})", std::nullopt},
      {R"({"n":null})", std::nullopt},
      {R"({"n":true})", std::nullopt},
      {R"({"n":false})", std::nullopt},
      {R"({"n":[5]})", std::nullopt},
      {R"({"n":{"v":5}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"n":9223372036854775807})", INT64_MAX},
      {R"({"n":-9223372036854775808})", INT64_MIN},
      {R"({"n":9223372036854775808})", std::nullopt},  // one past the signed range
      {R"({"n":18446744073709551615})", std::nullopt},
      {R"({"n":99999999999999999999})", std::nullopt},  // past 64 bits altogether
      {R"({"n":9.3e18})", std::nullopt},
      {R"({"n":-9.2233720368547758e18})", INT64_MIN},
      {R"({"n":1e3})", 1000},
      {R"({"n":-0.0})", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integerArgument(Json::parse(c.request), "n"), c.value) << c.request;
  }
}

TEST(Arguments, StringConversion) {
  struct Case {
    const char* request;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {R"({"s":"abc"})", "abc"},
      {R"({"s":""})", ""},
      {R"({"s":"a\u0000b"})", std::string("a\0b", 3)},
      {R"({"s":7})", std::nullopt},
      {R"({"s":null})", std::nullopt},
      {R"({"s":["abc"]})", std::nullopt},
      {R"({"t":"abc"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringArgument(Json::parse(c.request), "s"), c.value) << c.request;
  }
}

}  // namespace
}  // namespace wistrel
