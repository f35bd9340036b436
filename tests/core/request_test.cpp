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
  using namespace std::string_literals;
  for (std::string line :
       {""s, "   "s, "[1]"s, "\"check-permission\""s, "7"s, "null"s, "{"s, "{}}"s, "{} {}"s,
        "{\"a\":1,}"s, "{'a':1}"s, "{\"a\":\"\\ud800\"}"s, "{\"a\":01}"s, "\xef\xbb\xbf{}"s,
        // NUL is neither whitespace nor allowed raw in a string, wherever it stands.
        "{}\0"s, "{\"id\":\"1\"}\0 "s, "{\"id\":\0\"1\"}"s}) {
    EXPECT_FALSE(parseRequest(line).has_value()) << line;
  }
}

TEST(ParseRequest, NumbersAreReadAsTheJsonLibraryReadsThem) {
  // Whole numbers that fit 64 bits are integers, others doubles; a double that overflows makes
  // the line invalid wherever it stands. Compared with a full parse by the JSON library.
  const std::string longFraction = "0." + std::string(2000, '0') + "1e2001";
  const std::vector<std::string> numbers = {
      "0",
      "-0",
      "7",
      "-7",
      "5.0",
      "-0.0",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "99999999999999999999999",
      "1e308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "17976931348623158e292",
      "0.1e309",
      "1e309",
      "-1e400",
      "1e-400",
      "-1e-400",
      "2.5E+3",
      "1e00000000000000000000000001",
      "0e99999999999999999999",
      "123456789.987654321e-5",
      "1" + std::string(308, '0'),
      "1" + std::string(309, '0'),
      longFraction,
      "-" + longFraction,
      // Just below and at the first value that rounds to infinity, with digits past 800.
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
      "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
      "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
      "342711559699508093042880177904174497791." +
          std::string(600, '9'),
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
      "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
      "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
      "342711559699508093042880177904174497792." +
          std::string(600, '0') + "1",
  };
  for (const std::string& number : numbers) {
    std::string line = R"({"pid":)" + number + R"(,"other":[)" + number + "]}";
    Json expected = Json::parse(line, nullptr, false);
    auto parsed = parseRequest(line);
    ASSERT_EQ(parsed.has_value(), !expected.is_discarded()) << number;
    if (!parsed) continue;
    EXPECT_EQ(parsed->at("pid").type(), expected.at("pid").type()) << number;
    EXPECT_EQ(parsed->at("pid").dump(), expected.at("pid").dump()) << number;
  }
  for (std::string invalid : {"1e309", "-1e400", "1.8e308", "01", "1.", ".5", "+1", "1e", "-",
                              "1e+", "0x10", "Infinity", "NaN", "-01", "1.e5", "2e-"}) {
    EXPECT_FALSE(parseRequest(R"({"other":[)" + invalid + "]}").has_value()) << invalid;
  }
}

TEST(ParseRequest, DecodesEscapesInValuesAndKeys) {
  struct Case {
    std::string line;
    std::string kept;  // as compact JSON
  };
  const std::vector<Case> cases = {
      {R"({"\u0069d":"x","c\u006dd":"y"})", R"({"cmd":"y","id":"x"})"},
      {R"({"text":"\"\\\/\b\f\n\r\t"})", R"({"text":"\"\\/\b\f\n\r\t"})"},
      {R"({"text":"\u00e9\u20ac\ud83d\ude00\u0000"})",
       "{\"text\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\\u0000\"}"},
      {R"({"text":"a\\"})", R"({"text":"a\\"})"},
      {R"({"text":"\\\\\"q"})", R"({"text":"\\\\\"q"})"},
      {R"({"text":"caf\u00e9 \"and\" more \\"})",
       "{\"text\":\"caf\xc3\xa9 \\\"and\\\" more \\\\\"}"},
      {R"({"t\u0065xt":1,"intervalMs\u0000":2,"pidpidpidpid":3})", R"({"text":1})"},
  };
  for (const auto& c : cases) {
    auto parsed = parseRequest(c.line);
    ASSERT_TRUE(parsed.has_value()) << c.line;
    EXPECT_EQ(parsed->dump(), c.kept) << c.line;
  }
  for (std::string line :
       {R"({"text":"\ud800"})", R"({"text":"\udc00"})", R"({"text":"\ud800\u0041"})",
        R"({"text":"\ud800\"})", R"({"text":"\u12"})", R"({"text":"\u12g4"})", R"({"text":"\x"})",
        "{\"text\":\"\t\"}", R"({"text":"\"})", R"({"other":"\ud800"})", R"({"\ud800":1})",
        "{\"text\":\"a\x01\"}", R"({"text":"open})", R"({"text":"a\)"}) {
    EXPECT_FALSE(parseRequest(line).has_value()) << line;
  }
}

TEST(ParseRequest, SkipsDeepNestingUnderKeysNobodyReads) {
  std::string arrays =
      "{\"pad\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"cmd\":\"x\"}";
  std::string objects = "{\"pad\":";
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}') + ",\"cmd\":\"x\"}";
  for (const std::string& deep : {arrays, objects}) {
    auto parsed = parseRequest(deep);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->dump(), R"({"cmd":"x"})");
  }
}

}  // namespace
}  // namespace wistrel
