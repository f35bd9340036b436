#include "commands/get_focused.h"

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

class GetFocusedTest : public testing::SimTest {
 protected:
  sim::AppBuilder app = desk.app(42, "com.example.editor", "Editor").frontmost();
};

// The text of a secure field is never read, let alone answered; its selection range is.
TEST_F(GetFocusedTest, ASecureFieldsTextIsNeverRead) {
  struct Case {
    const char* role;
    const char* subrole;
    bool secure;
  };
  const Case cases[] = {
      {"AXTextField", "", false},
      {"AXTextField", "AXSecureTextField", true},
      {"AXSecureTextField", "", true},
      {"AXTextArea", "AXSearchField", false},
  };
  for (const Case& c : cases) {
    auto field = app.textField("s3cret").role(c.role).subrole(c.subrole).select(1, 2);
    field.focus();
    desk.resetCallCounts();
    cmdGetFocused(state, "1");
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto& data = lines[0]["data"];
    EXPECT_EQ(data.contains("value"), !c.secure) << c.role << "/" << c.subrole;
    EXPECT_EQ(data.contains("selectedText"), !c.secure) << c.role << "/" << c.subrole;
    EXPECT_EQ(data["selStart"], 1) << c.role << "/" << c.subrole;
    EXPECT_EQ(data["selLength"], 2) << c.role << "/" << c.subrole;
    const int64_t textReads = desk.callCount("copyAttributeValue:AXValue") +
                              desk.callCount("copyAttributeValue:AXSelectedText");
    EXPECT_EQ(textReads == 0, c.secure) << c.role << "/" << c.subrole;
  }
}

}  // namespace
}  // namespace wistrel
