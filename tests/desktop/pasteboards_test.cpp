// The desktop backend's pasteboards on a real X server, against other real clients: clip_peer
// (owns selections with any targets, reads them, plays a clipboard manager) and the GTK fixture
// application. Runs inside a private desktop (desktop-session run); CLIP_PEER and FIXTURE_APP
// name the programs.
//
// While a test waits for another client's answer it runs the connection's share of the loop, as
// the helper's loop would: that is where our content is served.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/task_queue.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "support/line_program.h"
#include "support/test_bytes.h"

namespace {

using wistrel::platform::PasteboardItem;
using wistrel::platform::PasteboardSnapshot;
using wistrel::testing::Clock;
using wistrel::testing::Flavours;
using wistrel::testing::hex;
using wistrel::testing::kDeadline;
using wistrel::testing::LineProgram;
using wistrel::testing::pattern;
using wistrel::testing::program;
using wistrel::testing::RealTimeLoop;
using wistrel::testing::snapshotOf;
using wistrel::testing::unhex;
using wistrel::x11::Clipboard;
using wistrel::x11::Connection;
using wistrel::x11::kReadingBudgetMs;
using Json = nlohmann::json;

// The X connection with the loop our clipboard posts to.
class LoopedConnection : public Connection {
 public:
  RealTimeLoop loop;
};

// Runs the connection's part of the loop once, with its loop's tasks when it has a loop.
void pumpOnce(Connection& connection, std::vector<pollfd>& fds, Clock::time_point limit) {
  auto* looped = dynamic_cast<LoopedConnection*>(&connection);
  wistrel::testing::pumpOnce(connection, looped != nullptr ? &looped->loop : nullptr, fds, limit);
}

wistrel::testing::Pump pumpOf(Connection& connection) {
  return [&connection](std::vector<pollfd>& fds, Clock::time_point limit) {
    pumpOnce(connection, fds, limit);
  };
}

// Runs the loop's part until `condition` holds; false once `bound` has passed. What is due by
// then has run: a task due at the bound is not lost to a late wake-up.
bool waitUntil(Connection& connection, const std::function<bool()>& condition,
               Clock::duration bound = kDeadline) {
  auto* looped = dynamic_cast<LoopedConnection*>(&connection);
  return wistrel::testing::waitUntil(condition, pumpOf(connection),
                                     looped != nullptr ? &looped->loop : nullptr, bound, bound);
}

// A program of the desktop that answers each line it reads with one JSON line, driven by a test
// that passes its connection.
class ConnectedProgram : public LineProgram {
 public:
  using LineProgram::LineProgram;

  // Sends one line and returns the answer, running the connection's loop part meanwhile.
  Json call(Connection& connection, const std::string& line) {
    return exchange(line, pumpOf(connection));
  }
  // The same without running the loop: nothing of ours is served or taken meanwhile.
  Json callQuietly(const std::string& line) { return exchange(line, {}); }
};

class Peer : public ConnectedProgram {
 public:
  Peer() : ConnectedProgram({program("CLIP_PEER")}) {}

  // Owns `selection` with these targets; waits until our side has seen the change.
  void own(Connection& connection, const std::string& selection, const Flavours& targets) {
    std::string line = "own " + selection;
    for (const auto& [target, bytes] : targets) {
      line += " " + target + "=" + (bytes.starts_with("@") ? bytes : hex(bytes));
    }
    ASSERT_EQ(call(connection, line)["ok"], true) << line;
  }
  // The bytes of a target as the peer reads it, or none when refused.
  std::optional<std::string> read(Connection& connection, const std::string& target) {
    Json answer = call(connection, "read CLIPBOARD " + target);
    if (answer["ok"] != true) return std::nullopt;
    last_ = answer;
    return unhex(answer["hex"].get<std::string>());
  }
  const Json& lastRead() const { return last_; }
  std::vector<std::string> targets(Connection& connection) {
    Json answer = call(connection, "targets CLIPBOARD");
    EXPECT_EQ(answer["ok"], true) << answer;
    return answer.value("targets", std::vector<std::string>{});
  }

 private:
  Json last_;
};

class Fixture : public ConnectedProgram {
 public:
  explicit Fixture(Connection& connection)
      : ConnectedProgram({program("FIXTURE_APP"), "--title", "Clipboard Fixture"}) {
    // It reads commands once its window is up.
    EXPECT_EQ(call(connection, "state")["ok"], true);
  }
  std::optional<std::string> clipboard(Connection& connection) {
    Json answer = call(connection, "clipboard");
    EXPECT_EQ(answer["ok"], true) << answer;
    if (answer["text"].is_null()) return std::nullopt;
    return answer["text"].get<std::string>();
  }
  void setClipboard(Connection& connection, const std::string& text) {
    ASSERT_EQ(call(connection, "set-clipboard " + text)["ok"], true);
  }
};

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(connection.display(), nullptr) << "no X display"; }

  // Waits until the clipboard's change count leaves `from`; returns the new count.
  int64_t changedFrom(int64_t from) {
    EXPECT_TRUE(waitUntil(connection, [&] { return clipboard.changeCount() != from; }))
        << "the change count stayed " << from;
    return clipboard.changeCount();
  }

  // How an answer comes. Read: another client is asked, and the reading ends within its own
  // budget (its timeouts lie inside it), answered or not; that budget runs from before our wait
  // starts. Held: the content is ours or nobody's, and the answer is posted at once: the loop's
  // due tasks give it, with no X event and no wait.
  enum class Source { Read, Held };

  // Waits for an answer as it comes from `source`.
  bool answered(Source source, const std::function<bool()>& got) {
    if (source == Source::Held) {
      connection.loop.runDue();
      return got();
    }
    return waitUntil(connection, got, std::chrono::milliseconds(kReadingBudgetMs));
  }

  // The clipboard's plain text and its whole content, as they arrive on the loop.
  std::optional<std::string> readText(Clipboard& from, Source source = Source::Read) {
    std::optional<std::optional<std::string>> got;
    from.readString([&](std::optional<std::string> text) { got = std::move(text); });
    EXPECT_TRUE(answered(source, [&] { return got.has_value(); })) << "no text read";
    return got.value_or(std::nullopt);
  }
  std::optional<std::string> readText(Source source = Source::Read) {
    return readText(clipboard, source);
  }
  PasteboardSnapshot snapshot(Source source = Source::Read) {
    std::optional<PasteboardSnapshot> got;
    clipboard.takeSnapshot([&](PasteboardSnapshot s) { got = std::move(s); });
    EXPECT_TRUE(answered(source, [&] { return got.has_value(); })) << "no snapshot";
    return got.value_or(PasteboardSnapshot{{}, false});
  }

  LoopedConnection connection;
  wistrel::atspi::Holds holds{[this] { return connection.now(); }};
  Clipboard clipboard{connection, holds, connection.loop};
};

TEST_F(ClipboardTest, OurWritesCountOnceWhenMadeAndTheirLaterNoticesDoNotCountAgain) {
  Peer peer;
  int64_t start = clipboard.changeCount();
  int64_t cleared = clipboard.clearContents();
  EXPECT_EQ(cleared, start + 1);
  EXPECT_TRUE(clipboard.setString("first", false));
  EXPECT_EQ(clipboard.changeCount(), cleared);  // the text fills the change that cleared it
  // By the time the peer has read our text, the server's notices of our writes are long in.
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "first");
  EXPECT_EQ(clipboard.changeCount(), cleared);

  int64_t restored = clipboard.restore(snapshotOf({{"UTF8_STRING", "second"}}));
  EXPECT_EQ(restored, cleared + 1);
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "second");
  EXPECT_EQ(clipboard.changeCount(), restored);

  // Content others have seen is replaced by a change of its own.
  EXPECT_TRUE(clipboard.setString("third", false));
  EXPECT_EQ(clipboard.changeCount(), restored + 1);
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "third");
  EXPECT_EQ(clipboard.changeCount(), restored + 1);
}

TEST_F(ClipboardTest, AnotherClientsCopyCountsOnceAndItsContentIsRead) {
  Peer peer;
  EXPECT_TRUE(clipboard.setString("ours", false));
  int64_t ours = clipboard.changeCount();
  peer.own(connection, "CLIPBOARD", {{"UTF8_STRING", "theirs"}});
  EXPECT_EQ(changedFrom(ours), ours + 1);
  EXPECT_EQ(readText(), "theirs");
  EXPECT_EQ(snapshot(), snapshotOf({{"UTF8_STRING", "theirs"}}));
  // Both reads were round trips to the peer: every notice about its copy is in by now, and the
  // copy counted once (we also lost the selection, which is no second change).
  EXPECT_EQ(clipboard.changeCount(), ours + 1);

  // An owner that goes takes its content along: a change to nothing.
  peer.end();
  changedFrom(ours + 1);
  EXPECT_EQ(readText(Source::Held), std::nullopt);
  EXPECT_TRUE(snapshot(Source::Held).items.empty());
}

TEST_F(ClipboardTest, ACopyJustBeforeOursCountsAndOursStillOwnsTheClipboard) {
  Peer peer;
  int64_t before = clipboard.changeCount();
  // The peer's copy is made while we take no event: its notice is still on its way when we
  // write, and arrives before the notice of our own write.
  ASSERT_EQ(peer.callQuietly("own CLIPBOARD UTF8_STRING=" + hex("theirs"))["ok"], true);
  int64_t ours = clipboard.restore(snapshotOf({{"UTF8_STRING", "ours"}}));
  EXPECT_EQ(ours, before + 2);
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "ours");
  EXPECT_EQ(clipboard.changeCount(), ours);
  EXPECT_EQ(readText(Source::Held), "ours");
}

TEST_F(ClipboardTest, PlainTextFromAToolkitApplicationAndFromOurselves) {
  Fixture app(connection);
  int64_t before = clipboard.changeCount();
  app.setClipboard(connection, "Grüße 😀 from GTK");
  changedFrom(before);
  EXPECT_EQ(readText(), "Grüße 😀 from GTK");

  // Our own text: answered from what we hold, and served to the application.
  EXPECT_TRUE(clipboard.setString("ours ✓ é", false));
  EXPECT_EQ(readText(Source::Held), "ours ✓ é");
  EXPECT_EQ(app.clipboard(connection), "ours ✓ é");

  // Large text goes to the application in increments.
  std::string large;
  while (large.size() < 400'000) large += "line " + std::to_string(large.size()) + " ünïcødé\n";
  EXPECT_TRUE(clipboard.setString(large, false));
  EXPECT_EQ(app.clipboard(connection), large);
}

TEST_F(ClipboardTest, PlainTextIsTheBestTextTargetTheOwnerOffers) {
  struct Case {
    const char* name;
    Flavours offered;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"UTF-8 before the others",
       {{"STRING", "latin"}, {"text/plain;charset=utf-8", "mime"}, {"UTF8_STRING", "utf8 ✓"}},
       "utf8 ✓"},
      {"the UTF-8 media type next",
       {{"STRING", "latin"}, {"text/plain;charset=utf-8", "mime ✓"}},
       "mime ✓"},
      {"ISO 8859-1 last, converted", {{"STRING", "caf\xe9"}}, "café"},
      {"bytes that are not UTF-8 are replaced",
       {{"UTF8_STRING",
         "a\xff"
         "b"}},
       "a\uFFFD"
       "b"},
      {"no text at all", {{"image/png", "\x89PNG"}}, std::nullopt},
  };
  Peer peer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t before = clipboard.changeCount();
    peer.own(connection, "CLIPBOARD", c.offered);
    changedFrom(before);
    EXPECT_EQ(readText(), c.expected);
  }
}

TEST_F(ClipboardTest, SnapshotAndRestoreKeepEveryTargetWithItsBytes) {
  const Flavours user = {{"UTF8_STRING", "hello"},
                         {"text/html", "<b>hello</b>"},
                         {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\xff\x00", 12)}};
  Peer peer;
  int64_t before = clipboard.changeCount();
  peer.own(connection, "CLIPBOARD", user);
  changedFrom(before);
  PasteboardSnapshot saved = snapshot();
  EXPECT_EQ(saved, snapshotOf(user));

  clipboard.clearContents();
  EXPECT_EQ(peer.read(connection, "image/png"), std::nullopt);
  EXPECT_EQ(snapshot(Source::Held), PasteboardSnapshot{});

  int64_t restored = clipboard.restore(saved);
  EXPECT_EQ(restored, clipboard.changeCount());
  EXPECT_EQ(snapshot(Source::Held), saved);
  auto targets = peer.targets(connection);
  for (const auto& [target, bytes] : user) {
    EXPECT_NE(std::find(targets.begin(), targets.end(), target), targets.end()) << target;
    EXPECT_EQ(peer.read(connection, target), bytes) << target;
    EXPECT_EQ(peer.lastRead()["type"], target);  // each travels as the type it came as
  }
  // Several targets in one request, one of them not offered.
  Json multiple = peer.call(connection, "multiple CLIPBOARD image/png text/rtf UTF8_STRING");
  ASSERT_EQ(multiple["ok"], true) << multiple;
  EXPECT_EQ(multiple["results"], Json::array({hex(user[2].second), nullptr, hex("hello")}));
}

TEST_F(ClipboardTest, LargeDataTravelsInIncrementsBothWays) {
  Peer peer;
  int64_t before = clipboard.changeCount();
  peer.own(connection, "CLIPBOARD", {{"application/x-test", "@300000"}, {"UTF8_STRING", "small"}});
  changedFrom(before);
  PasteboardSnapshot saved = snapshot();
  EXPECT_EQ(saved,
            snapshotOf({{"application/x-test", pattern(300'000)}, {"UTF8_STRING", "small"}}));
  EXPECT_EQ(peer.call(connection, "stats")["incrServed"], 1);

  clipboard.clearContents();
  std::string large = pattern(1'000'000);
  clipboard.restore(snapshotOf({{"application/x-test", large}, {"UTF8_STRING", "small"}}));
  EXPECT_EQ(peer.read(connection, "application/x-test"), large);
  EXPECT_EQ(peer.lastRead()["incr"], true);
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "small");
  EXPECT_EQ(peer.lastRead()["incr"], false);
}

TEST_F(ClipboardTest, TransientTextCarriesTheMarkThatClipboardManagersHonour) {
  Peer peer;
  EXPECT_TRUE(clipboard.setString("s3cret", true));
  EXPECT_EQ(snapshot(Source::Held), snapshotOf({{"UTF8_STRING", "s3cret"},
                                                {"STRING", "s3cret"},
                                                {"TEXT", "s3cret"},
                                                {"text/plain;charset=utf-8", "s3cret"},
                                                {"x-kde-passwordManagerHint", "secret"}}));
  auto targets = peer.targets(connection);
  EXPECT_NE(std::find(targets.begin(), targets.end(), "x-kde-passwordManagerHint"), targets.end());
  EXPECT_EQ(peer.read(connection, "x-kde-passwordManagerHint"), "secret");

  EXPECT_TRUE(clipboard.setString("café ✓", false));
  targets = peer.targets(connection);
  EXPECT_EQ(std::find(targets.begin(), targets.end(), "x-kde-passwordManagerHint"), targets.end());
  EXPECT_EQ(peer.read(connection, "STRING"), "caf\xe9 ?");  // ISO 8859-1: ✓ has no place there
  EXPECT_EQ(peer.read(connection, "TEXT"), "café ✓");
  EXPECT_EQ(peer.lastRead()["type"], "UTF8_STRING");
}

TEST_F(ClipboardTest, AHungOwnerYieldsNothingWithinTheBound) {
  Peer hung;
  int64_t before = clipboard.changeCount();
  hung.own(connection, "CLIPBOARD", {{"UTF8_STRING", "never read"}, {"image/png", "png"}});
  changedFrom(before);
  kill(hung.pid(), SIGSTOP);
  // Both calls come back (bounded waits) with nothing.
  EXPECT_EQ(readText(), std::nullopt);
  PasteboardSnapshot partial = snapshot();
  EXPECT_TRUE(partial.items.empty());
  EXPECT_FALSE(partial.complete);
  // A new owner is asked again at once.
  Peer next;
  before = clipboard.changeCount();
  next.own(connection, "CLIPBOARD", {{"UTF8_STRING", "answers"}});
  changedFrom(before);
  EXPECT_EQ(readText(), "answers");
  hung.killNow();
}

TEST_F(ClipboardTest, DragCountFollowsTheDragSelectionOnly) {
  Peer peer;
  int64_t general = clipboard.changeCount();
  int64_t drag = clipboard.dragChangeCount();
  peer.own(connection, "XdndSelection", {{"text/uri-list", "file:///tmp/a\r\n"}});
  EXPECT_TRUE(waitUntil(connection, [&] { return clipboard.dragChangeCount() != drag; }));
  EXPECT_EQ(clipboard.dragChangeCount(), drag + 1);
  peer.own(connection, "XdndSelection", {{"text/uri-list", "file:///tmp/b\r\n"}});
  EXPECT_TRUE(waitUntil(connection, [&] { return clipboard.dragChangeCount() != drag + 1; }));
  // A round trip to the peer: no further notice is on its way.
  EXPECT_EQ(peer.call(connection, "stats")["ok"], true);
  EXPECT_EQ(clipboard.dragChangeCount(), drag + 2);
  EXPECT_EQ(clipboard.changeCount(), general);
}

TEST_F(ClipboardTest, LeavingHandsOurContentToTheClipboardManager) {
  Peer manager;
  ASSERT_EQ(manager.call(connection, "manager")["ok"], true);
  const Flavours content = {{"UTF8_STRING", "kept"}, {"image/png", std::string("\x89PNG\0\1", 6)}};
  {
    Clipboard leaving(connection, holds, connection.loop);
    leaving.restore(snapshotOf(content));
  }
  Json saved = manager.call(connection, "saved");
  EXPECT_EQ(saved["saves"], 1);
  EXPECT_EQ(saved["targets"], Json::array({"UTF8_STRING", "image/png"}));
  // The manager offers the copy now.
  EXPECT_TRUE(waitUntil(connection, [&] { return readText() == "kept"; }));
  EXPECT_EQ(snapshot(), snapshotOf(content));
}

TEST_F(ClipboardTest, LeavingWithoutAClipboardManagerLeavesNothing) {
  Peer peer;
  int64_t before = clipboard.changeCount();
  {
    Clipboard leaving(connection, holds, connection.loop);
    EXPECT_TRUE(leaving.setString("gone with us", false));
    before = changedFrom(before);
    EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "gone with us");
  }
  changedFrom(before);
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), std::nullopt);
  EXPECT_EQ(readText(Source::Held), std::nullopt);
}

}  // namespace
