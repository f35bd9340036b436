#include "core/request.h"

#include <gtest/gtest.h>

namespace wistrel {
namespace {

TEST(ParseRequest, KeepsOnlyTheKeysCommandsReadWithScalarValues) {
  struct Case {
    std::string line;
    const char* kept;  // the parsed request, as compact JSON
  };
  const std::vector<Case> cases = {
      {R"({"id":"7","cmd":"get-focused"})", R"({"cmd":"get-focused","id":"7"})"},
      {R"({"id":7,"cmd":"x","extra":{"deep":[1,2,{"id":"no"}]}})", R"({"cmd":"x","id":7})"},
      {R"({"text":["a"],"pid":{"n":1},"start":null,"length":true})",
       R"({"length":true,"pid":null,"start":null,"text":null})"},
      {R"({"id":"a","id":"b"})", R"({"id":"b"})"},  // the last of a duplicated key
      {R"({"intervalMs":99.5,"ownerPid":18446744073709551615})",
       R"({"intervalMs":99.5,"ownerPid":18446744073709551615})"},
      {" \t{\"cmd\":\"x\"}\r", R"({"cmd":"x"})"},
      {R"({})", R"({})"},
      {R"({"nested":{"cmd":"inner"},"cmd":"outer"})", R"({"cmd":"outer"})"},
  };
  for (const auto& c : cases) {
    auto parsed = parseRequest(c.line);
    ASSERT_TRUE(parsed.has_value()) << c.line;
    EXPECT_EQ(parsed->dump(), c.kept) << c.line;
  }
}

TEST(ParseRequest, RejectsAnythingButOneJsonObject) {
  for (std::string line :
       {"", "   ", "[1]", "\"check-permission\"", "7", "null", "{", "{}}", "{} {}", "{\"a\":1,}",
        "{'a':1}", "{\"a\":\"\\ud800\"}", "{\"a\":01}", "\xef\xbb\xbf{}"}) {
    EXPECT_FALSE(parseRequest(line).has_value()) << line;
  }
}

TEST(ParseRequest, SkipsDeepNestingUnderKeysNobodyReads) {
  std::string deep =
      "{\"pad\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"cmd\":\"x\"}";
  auto parsed = parseRequest(deep);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->dump(), R"({"cmd":"x"})");
}

}  // namespace
}  // namespace wistrel
