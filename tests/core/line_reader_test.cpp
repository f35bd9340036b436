#include "core/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wistrel {
namespace {

std::vector<std::string> frame(const std::vector<std::string>& reads, LineReader* keep = nullptr) {
  LineReader local;
  LineReader& reader = keep ? *keep : local;
  std::vector<std::string> lines;
  for (const std::string& bytes : reads) {
    readInput(reader, bytes, [&](std::string&& line) { lines.push_back(std::move(line)); });
  }
  return lines;
}

struct FramingCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> lines;
};

TEST(LineReader, FramesLinesAcrossReads) {
  const std::vector<FramingCase> cases = {
      {"two lines in one read", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},
      {"one line over three reads",
       {"{\"cmd\":", "\"check-", "permission\"}\n"},
       {"{\"cmd\":\"check-permission\"}"}},
      {"empty lines dropped", {"\n\n{}\n"}, {"{}"}},
      {"CR stays part of the line", {"{}\r\n"}, {"{}\r"}},
      {"0xFF line dropped, next line kept", {"{\"x\":\"\xff\"}\n{}\n"}, {"{}"}},
      {"partial last line waits", {"{}\n{\"half\""}, {"{}"}},
      {"blanks are a line", {"   \n"}, {"   "}},
      {"newline alone in its own read", {"abc", "\n", "\n"}, {"abc"}},
      {"valid multibyte split over reads", {"\xc3", "\xa9\n"}, {"\xc3\xa9"}},
      {"NUL byte inside a line is kept", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame(c.reads), c.lines) << c.name;
  }
}

TEST(LineReader, KeepsOnlyTheUnfinishedTail) {
  LineReader reader;
  frame({"{}\n{\"partial\":"}, &reader);
  EXPECT_EQ(reader.inputBuffer, "{\"partial\":");
  EXPECT_EQ(frame({"1}\n"}, &reader), std::vector<std::string>{"{\"partial\":1}"});
  EXPECT_TRUE(reader.inputBuffer.empty());
}

TEST(LineReader, LongLineIsDeliveredWholeAndRestKept) {
  std::string big(200000, 'x');
  LineReader reader;
  std::vector<std::string> lines;
  auto collect = [&](std::string&& line) { lines.push_back(std::move(line)); };
  for (size_t i = 0; i < big.size(); i += 4096) readInput(reader, big.substr(i, 4096), collect);
  readInput(reader, "\nnext\nta", collect);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(reader.inputBuffer, "ta");
}

TEST(LineReader, Utf8WellFormedness) {
  struct Case {
    std::string bytes;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"plain ascii", true},
      {"\xc3\xa9", true},          // é
      {"\xe2\x82\xac", true},      // €
      {"\xf0\x9f\x98\x80", true},  // U+1F600
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xff", false},
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xc3", false},              // truncated
      {"abcdefgh\xe2\x82", false},  // truncated after the fast path
      {"\x80", false},              // lone continuation
      {"\xe2\x28\xa1", false},      // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(isWellFormedUtf8(c.bytes), c.ok) << c.bytes;
}

}  // namespace
}  // namespace wistrel
