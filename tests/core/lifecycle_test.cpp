// The helper's end, by end of input or by a signal, at each moment of a paste's borrowing of the
// clipboard, with and without a clipboard manager, on a desktop where content lives with the
// program that put it there: once the process is gone, the clipboard offers the user's content
// (kept by the manager, or by the user's application when the borrowing never touched it), never
// the helper's temporary text.
#include "core/lifecycle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "harness/harness.h"

namespace wistrel {
namespace {

constexpr int32_t kEditor = 4242;
constexpr int32_t kUserApp = 7;
constexpr int32_t kManager = 99;

TEST(HelperEnd, TheBorrowingInFlightGivesTheClipboardBackBeforeTheProcessGoes) {
  struct Moment {
    const char* name;
    double atMs;       // after the request
    bool pastes;       // the paste still happens: its text was already on the clipboard
    double exitsAtMs;  // when the loop has ended
  };
  // The user's application answers reads of its content after 100 ms.
  const Moment moments[] = {
      {"while the user's clipboard is read", 50, false, 50},
      {"before the paste keystroke", 120, true, 390},
      {"after the paste keystroke", 200, true, 390},
  };
  for (const Moment& m : moments) {
    for (const char* ending : {"end of input", "signal"}) {
      for (bool manager : {false, true}) {
        SCOPED_TRACE(std::string(m.name) + ", " + ending +
                     (manager ? ", a manager runs" : ", no manager"));
        sim::Harness h;
        h.desk.setTrusted(true);
        auto app = h.desk.app(kEditor, "com.example.editor", "Editor").frontmost();
        std::string field = app.textField("").focus().id();
        h.desk.app(kUserApp, "com.example.images", "Images");
        h.desk.setContentLivesWithOwner(true);
        if (manager) h.desk.setClipboardManager(kManager, false);
        h.desk.setPasteboard("the user's", /*other=*/true, kUserApp);
        h.desk.setPasteboardOwnerReads(100, true);
        h.start();
        h.send(R"({"id":"p","cmd":"paste-fallback","text":"ours"})");
        h.advance(m.atMs);
        if (std::string(ending) == "signal") {
          h.signalEnd();
        } else {
          h.eof();
        }
        h.advance(m.exitsAtMs - m.atMs - 1);
        EXPECT_EQ(h.exited(), m.exitsAtMs == m.atMs);
        h.advance(1);
        EXPECT_TRUE(h.exited());
        h.endProcess();

        EXPECT_EQ(h.desk.textOf(field), m.pastes ? "ours" : "");
        EXPECT_EQ(h.nextStdout().has_value(), m.pastes);  // answered once its turn had come
        bool userAppStillOwns = !m.pastes;
        if (userAppStillOwns || manager) {
          EXPECT_EQ(h.desk.pasteboardText(), "the user's");
          EXPECT_TRUE(h.desk.pasteboardHasOther());
          EXPECT_FALSE(h.desk.pasteboardTransient());
          EXPECT_EQ(h.desk.pasteboardOwner(), userAppStillOwns ? kUserApp : kManager);
        } else {
          EXPECT_TRUE(h.desk.pasteboardItems().empty());  // nothing holds it: gone, not ours
        }
      }
    }
  }
}

}  // namespace
}  // namespace wistrel
