#include "core/output.h"

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

class Output : public testing::SimTest {};

TEST_F(Output, ResponseRecordHoldsExactlyWhatTheCallerGives) {
  respond(state, "1", true);
  respond(state, "2", true, Json::object());
  respond(state, "3", false, Json{{"k", 1}}, "why");
  respond(state, "4", false, std::nullopt, "unknown-cmd:");
  EXPECT_EQ(streams.out,
            (std::vector<std::string>{
                "{\"id\":\"1\",\"ok\":true}\n", "{\"data\":{},\"id\":\"2\",\"ok\":true}\n",
                "{\"data\":{\"k\":1},\"error\":\"why\",\"id\":\"3\",\"ok\":false}\n",
                "{\"error\":\"unknown-cmd:\",\"id\":\"4\",\"ok\":false}\n"}));
}

TEST_F(Output, EveryLineIsOneCompactJsonObjectEndedByOneNewline) {
  const std::vector<std::string> ids = {"quote\"",
                                        "back\\slash",
                                        "ctrl\x01\x1f",
                                        "line\nbreak",
                                        "cr\r",
                                        "tab\t",
                                        std::string("nul\0", 4),
                                        "\xe2\x80\xa8 sep",
                                        "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                        ""};
  for (const std::string& id : ids) respond(state, id, true);
  ASSERT_EQ(streams.out.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& line = streams.out[i];
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_EQ(line.find(' ', line.find("\"ok\"")), std::string::npos) << "no blanks added";
    EXPECT_EQ(Json::parse(line).at("id"), ids[i]);
  }
  EXPECT_EQ(streams.out[3], "{\"id\":\"line\\nbreak\",\"ok\":true}\n");
}

TEST_F(Output, ResponsesAreWrittenAsTheJsonLibraryWritesTheRecord) {
  std::string everyByte;
  for (int c = 1; c < 0x80; ++c) everyByte.push_back(static_cast<char>(c));
  const std::vector<std::string> texts = {everyByte, std::string(100000, 'x') + "\"\n",
                                          "\xe2\x80\xa8\xf4\x8f\xbf\xbf\x7f", ""};
  for (const std::string& text : texts) {
    respond(state, text, false, Json{{"k", text}}, text);
    Json record = {{"id", text}, {"ok", false}, {"data", {{"k", text}}}, {"error", text}};
    EXPECT_EQ(streams.out.back(), record.dump() + "\n");
  }
}

TEST_F(Output, RecordsThatAreNotValidUtf8AreDropped) {
  respond(state, "bad\xff", true);
  respond(state, "1", false, std::nullopt, std::string("\xc0\xaf"));
  writeLine(state, Json{{"event", "selection"}, {"text", std::string("\xc3")}});
  writeLine(state, Json{{"nested", {{"deep", std::string("\xed\xa0\x80")}}}});
  EXPECT_TRUE(streams.out.empty());
  respond(state, "fine", true);
  EXPECT_EQ(streams.out.size(), 1u);
}

TEST_F(Output, StderrLinesAreWrittenAsTheyAre) {
  stderrLine(platform.streams, R"({"event":"ready"})");
  stderrLine(platform.streams, "wistrel: invalid json:    ");
  EXPECT_EQ(streams.err,
            (std::vector<std::string>{"{\"event\":\"ready\"}\n", "wistrel: invalid json:    \n"}));
  EXPECT_TRUE(streams.out.empty());
}

}  // namespace
}  // namespace wistrel
