// The desktop backend's pasteboards on a real X server, against other real clients: clip_peer
// (owns selections with any targets, reads them, plays a clipboard manager) and the GTK fixture
// application. Runs inside a private desktop (desktop-session run); CLIP_PEER and FIXTURE_APP
// name the programs.
//
// While a test waits for another client's answer it runs the connection's share of the loop, as
// the helper's loop would: that is where our content is served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/clipboard.h"
#include "platform/linux/connection.h"
#include "platform/task_queue.h"

extern char** environ;

namespace {

using wistrel::linuxdesk::Clipboard;
using wistrel::linuxdesk::Connection;
using wistrel::linuxdesk::kReadingBudgetMs;
using wistrel::platform::PasteboardItem;
using wistrel::platform::PasteboardSnapshot;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Flavours = std::vector<std::pair<std::string, std::string>>;

constexpr auto kDeadline = std::chrono::seconds(20);

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// clip_peer's test pattern.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + 11) & 0xff);
  return bytes;
}

PasteboardSnapshot snapshotOf(Flavours flavours) {
  return PasteboardSnapshot{{PasteboardItem{std::move(flavours)}}};
}

std::string program(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') throw std::runtime_error(std::string(variable) + " unset");
  return path;
}

// The loop's queue for the clipboard's tasks (its timeouts and the answers of its reads), on
// real time, run by the pump below.
class TestLoop : public wistrel::platform::Loop {
 public:
  void post(wistrel::platform::Task task) override { queue_.post(nowMicros(), std::move(task)); }
  wistrel::platform::WorkItem postAfter(double seconds, wistrel::platform::Task task) override {
    wistrel::platform::WorkItem item;
    queue_.post(nowMicros() + wistrel::platform::delayMicros(seconds), std::move(task), item);
    return item;
  }
  wistrel::platform::Timer startTimer(int64_t, wistrel::platform::Task) override {
    ADD_FAILURE() << "the clipboard starts no timer";
    return {};
  }
  double now() override { return static_cast<double>(nowMicros()) / 1e6; }
  void terminate() override {}

  // Runs every task due now, those they post included; true when one ran.
  bool runDue() {
    bool ran = false;
    while (auto due = queue_.takeDue(nowMicros())) {
      due->task();
      ran = true;
    }
    return ran;
  }
  // Milliseconds to the next task, or -1.
  int msToNext() {
    auto next = queue_.nextDeadline();
    if (!next) return -1;
    return static_cast<int>(std::max<int64_t>(0, (*next - nowMicros() + 999) / 1000));
  }

 private:
  int64_t nowMicros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count();
  }
  wistrel::platform::TaskQueue queue_;
  Clock::time_point start_ = Clock::now();
};

// The X connection with the loop our clipboard posts to.
class LoopedConnection : public Connection {
 public:
  TestLoop loop;
};

// Runs the connection's part of the loop once: runs the loop's due tasks, and when none was due,
// waits on its descriptors (and those already in `fds`) until something arrives, the next task
// is due or `limit`, then dispatches what came and runs the due tasks. A task that ran may be
// what the caller waits for (an answer posted before the wait): the caller looks before any
// wait, which would otherwise last until something unrelated happens or `limit`.
void pumpOnce(Connection& connection, std::vector<pollfd>& fds, Clock::time_point limit) {
  auto* looped = dynamic_cast<LoopedConnection*>(&connection);
  if (looped != nullptr && looped->loop.runDue()) return;
  size_t own = fds.size();
  int timeout = connection.prepare(fds);
  auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now()).count();
  left = std::max<int64_t>(left, 0);
  if (timeout < 0 || timeout > left) timeout = static_cast<int>(left);
  if (looped != nullptr) {
    int next = looped->loop.msToNext();
    if (next >= 0 && next < timeout) timeout = next;
  }
  poll(fds.data(), fds.size(), timeout);
  connection.dispatch(std::span<const pollfd>(fds.data() + own, fds.size() - own));
  if (looped != nullptr) looped->loop.runDue();
}

// Runs the loop's part until `condition` holds; false once `bound` has passed. What is due by
// then has run: a task due at the bound is not lost to a late wake-up.
bool waitUntil(Connection& connection, const std::function<bool()>& condition,
               Clock::duration bound = kDeadline) {
  auto deadline = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() >= deadline) {
      auto* looped = dynamic_cast<LoopedConnection*>(&connection);
      if (looped != nullptr) looped->loop.runDue();
      return condition();
    }
    std::vector<pollfd> fds;
    pumpOnce(connection, fds, deadline);
  }
  return true;
}

// A program of the desktop that answers each line it reads with one JSON line.
class LineProgram {
 public:
  explicit LineProgram(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int status = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (status != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~LineProgram() { end(); }
  LineProgram(const LineProgram&) = delete;
  LineProgram& operator=(const LineProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Sends one line and returns the answer, running the connection's loop part meanwhile.
  Json call(Connection& connection, const std::string& line) { return exchange(&connection, line); }
  // The same without running the loop: nothing of ours is served or taken meanwhile.
  Json callQuietly(const std::string& line) { return exchange(nullptr, line); }

  // Closes its input (it ends then) and waits for it; a program that does not end is killed.
  void end() {
    if (pid_ <= 0) return;
    close(input_);
    pollfd fd{output_, POLLIN, 0};
    auto deadline = Clock::now() + kDeadline;
    char chunk[4096];
    while (Clock::now() < deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (poll(&fd, 1, static_cast<int>(left)) > 0 && read(output_, chunk, sizeof chunk) <= 0) {
        break;  // end of its output: it is ending
      }
    }
    if (Clock::now() >= deadline) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(output_);
    pid_ = -1;
  }

  void killNow() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(input_);
    close(output_);
    pid_ = -1;
  }

 private:
  Json exchange(Connection* connection, const std::string& line) {
    std::string framed = line + "\n";
    for (size_t done = 0; done < framed.size();) {
      ssize_t n = write(input_, framed.data() + done, framed.size() - done);
      if (n <= 0) throw std::runtime_error("write to peer failed");
      done += static_cast<size_t>(n);
    }
    auto deadline = Clock::now() + kDeadline;
    for (;;) {
      if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string answer = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return Json::parse(answer);
      }
      if (Clock::now() >= deadline) throw std::runtime_error("no answer to: " + line);
      std::vector<pollfd> fds{{output_, POLLIN, 0}};
      if (connection != nullptr) {
        pumpOnce(*connection, fds, deadline);
      } else {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        poll(fds.data(), 1, static_cast<int>(left));
      }
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        char chunk[65536];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("peer closed its output; waiting for: " + line);
        buffer_.append(chunk, static_cast<size_t>(n));
      }
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

class Peer : public LineProgram {
 public:
  Peer() : LineProgram({program("CLIP_PEER")}) {}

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

class Fixture : public LineProgram {
 public:
  explicit Fixture(Connection& connection)
      : LineProgram({program("FIXTURE_APP"), "--title", "Clipboard Fixture"}) {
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
  Clipboard clipboard{connection, connection.loop};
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
    Clipboard leaving(connection, connection.loop);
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
    Clipboard leaving(connection, connection.loop);
    EXPECT_TRUE(leaving.setString("gone with us", false));
    before = changedFrom(before);
    EXPECT_EQ(peer.read(connection, "UTF8_STRING"), "gone with us");
  }
  changedFrom(before);
  EXPECT_EQ(peer.read(connection, "UTF8_STRING"), std::nullopt);
  EXPECT_EQ(readText(Source::Held), std::nullopt);
}

}  // namespace
