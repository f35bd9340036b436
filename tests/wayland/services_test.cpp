// The Wayland services on a real compositor (headless sway, wayland-session), against other real
// clients: wl_clip_peer (owns the clipboard with any types, reads it, plays a clipboard manager),
// the GTK fixture application and the key logger, both running natively on Wayland. WL_CLIP_PEER,
// FIXTURE_APP and KEY_LOGGER name the programs.
//
// While a test waits for another client's answer it runs the connection's share of the loop, as
// the helper's loop would: that is where our content is served.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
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

#include "platform/atspi/accessibility.h"
#include "platform/atspi/bus.h"
#include "platform/posix/real_loop.h"
#include "platform/task_queue.h"
#include "platform/wayland/backend.h"
#include "platform/wayland/clipboard.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/keys.h"
#include "platform/wayland/screens.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/workspace.h"
#include "support/line_program.h"
#include "support/test_bytes.h"

namespace wistrel::platform {

// A snapshot as its types, each with its size and first bytes, for failure messages.
void PrintTo(const PasteboardSnapshot& snapshot, std::ostream* out) {
  *out << (snapshot.complete ? "complete" : "incomplete") << " {";
  for (const auto& item : snapshot.items) {
    for (const auto& [type, bytes] : item.flavours) {
      *out << " " << type << ": " << bytes.size() << " bytes \"" << bytes.substr(0, 16) << "\"";
    }
  }
  *out << " }";
}

}  // namespace wistrel::platform

namespace {

using wistrel::platform::kEventFlagMaskCommand;
using wistrel::platform::kEventFlagMaskShift;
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
using wistrel::wayland::Clipboard;
using wistrel::wayland::Connection;
using wistrel::wayland::Keys;
using wistrel::wayland::kReadingBudgetMs;
using wistrel::wayland::SwayIpc;
using wistrel::wayland::Workspace;
using Json = nlohmann::json;

// The helper's virtual key codes.
constexpr uint16_t kKeyC = 8;
constexpr uint16_t kKeyV = 9;
constexpr uint16_t kKeyCommand = 55;

// One connection, one loop and one virtual keyboard for the whole program, as the helper has:
// each new virtual keyboard makes the compositor move the focus away and back.
struct Desktop {
  Connection connection;
  RealTimeLoop loop;
  Keys keys{connection};
};

Desktop& desktop() {
  static Desktop* shared = new Desktop;  // lives to the end, like the helper's
  return *shared;
}

// Runs the loop's part once: due tasks, else one wait on the connection's descriptors (and those
// in `fds`) until something arrives, the next task is due or `limit`.
void pumpOnce(std::vector<pollfd>& fds, Clock::time_point limit) {
  Desktop& d = desktop();
  wistrel::testing::pumpOnce(d.connection, &d.loop, fds, limit);
}

// Runs the loop's part until `condition` holds; false once `bound` has passed. The condition may
// hang on another program (an application's state), which no event of ours announces: it is
// looked at again at least every kLookAgain.
constexpr auto kLookAgain = std::chrono::milliseconds(10);

bool waitUntil(const std::function<bool()>& condition, Clock::duration bound = kDeadline) {
  return wistrel::testing::waitUntil(condition, pumpOnce, &desktop().loop, bound, kLookAgain);
}

class Peer : public LineProgram {
 public:
  Peer() : LineProgram({program("WL_CLIP_PEER")}, pumpOnce) {}

  void own(const Flavours& types) {
    std::string line = "own";
    for (const auto& [type, bytes] : types) {
      line += " " + type + "=" + (bytes.starts_with("@") ? bytes : hex(bytes));
    }
    ASSERT_EQ(call(line)["ok"], true) << line;
  }
  std::optional<std::string> read(const std::string& type) {
    Json answer = call("read " + type);
    if (answer["ok"] != true) return std::nullopt;
    return unhex(answer["hex"].get<std::string>());
  }
  std::vector<std::string> types() {
    return call("types").value("types", std::vector<std::string>{});
  }
};

// A GTK application of the desktop with a control channel; waits until its window is active.
class App : public LineProgram {
 public:
  explicit App(std::vector<std::string> argv) : LineProgram(std::move(argv), pumpOnce) {
    EXPECT_TRUE(waitUntil([&] { return call("state").value("active", false); }))
        << "the window never became active";
  }
  Json state() { return call("state"); }
};

class Fixture : public App {
 public:
  Fixture() : App({program("FIXTURE_APP"), "--title", "Wayland Fixture"}) {}
  // Gives the entry this text with [start, end) selected, and the focus.
  void entry(const std::string& text, int start, int end) {
    ASSERT_EQ(call("set entry " + text)["ok"], true);
    ASSERT_EQ(call("focus entry")["ok"], true);
    ASSERT_EQ(call("select entry " + std::to_string(start) + " " + std::to_string(end))["ok"],
              true);
  }
  std::string entryText() {
    Json s = state();
    return s["widgets"]["entry"]["text"].get<std::string>();
  }
  std::optional<std::string> clipboard() {
    Json answer = call("clipboard");
    EXPECT_EQ(answer["ok"], true) << answer;
    if (answer["text"].is_null()) return std::nullopt;
    return answer["text"].get<std::string>();
  }
  void setClipboard(const std::string& text) {
    ASSERT_EQ(call("set-clipboard " + text)["ok"], true);
  }
};

// The user's own keyboard and pointer: the desktop's input driver (wdrive), over its socket.
class User {
 public:
  User() {
    const char* path = std::getenv("WDRIVE_SOCKET");
    if (path == nullptr) throw std::runtime_error("WDRIVE_SOCKET unset");
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error(std::string("cannot reach wdrive at ") + path);
    }
  }
  ~User() { close(fd_); }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  // One command, answered once the compositor has it.
  void operator()(const std::string& command) {
    std::string line = command + "\n";
    ASSERT_EQ(write(fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string answer;
    char c = 0;
    while (read(fd_, &c, 1) == 1 && c != '\n') answer += c;
    ASSERT_EQ(answer, R"({"ok":true})") << command;
  }

 private:
  int fd_ = -1;
};

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(desktop().connection.display(), nullptr) << "no Wayland display";
    ASSERT_TRUE(clipboard.available()) << "the compositor offers no data-control";
    ASSERT_TRUE(desktop().keys.available()) << "the compositor offers no virtual keyboard";
  }

  int64_t changedFrom(int64_t from) {
    EXPECT_TRUE(waitUntil([&] { return clipboard.changeCount() != from; }))
        << "the change count stayed " << from;
    return clipboard.changeCount();
  }

  // How an answer comes. Read: another client is asked, within the reading's own budget. Held:
  // the content is ours or nobody's, and the answer is posted at once.
  enum class Source { Read, Held };

  bool answered(Source source, const std::function<bool()>& got) {
    if (source == Source::Held) {
      desktop().loop.runDue();
      return got();
    }
    return waitUntil(got, std::chrono::milliseconds(kReadingBudgetMs));
  }
  std::optional<std::string> readText(Source source = Source::Read) {
    std::optional<std::optional<std::string>> got;
    clipboard.readString([&](std::optional<std::string> text) { got = std::move(text); });
    EXPECT_TRUE(answered(source, [&] { return got.has_value(); })) << "no text read";
    return got.value_or(std::nullopt);
  }
  PasteboardSnapshot snapshot(Source source = Source::Read) {
    std::optional<PasteboardSnapshot> got;
    clipboard.takeSnapshot([&](PasteboardSnapshot s) { got = std::move(s); });
    EXPECT_TRUE(answered(source, [&] { return got.has_value(); })) << "no snapshot";
    return got.value_or(PasteboardSnapshot{{}, false});
  }

  // One stroke of the helper's kind: the key with these flags, down and up.
  void stroke(uint16_t keyCode, uint64_t flags) {
    Keys& keys = desktop().keys;
    auto source = keys.createSource(0);
    ASSERT_TRUE(source);
    auto down = keys.createKeyboardEvent(&*source, keyCode, true);
    auto up = keys.createKeyboardEvent(&*source, keyCode, false);
    ASSERT_TRUE(down && up);
    keys.setFlags(*down, flags);
    keys.setFlags(*up, flags);
    keys.post(0, *down);
    keys.post(0, *up);
  }
  // Command+V as the helper sends it: the command key as a key of its own around V.
  void commandV() {
    Keys& keys = desktop().keys;
    auto command = keys.createKeyboardEvent(nullptr, kKeyCommand, true);
    auto vDown = keys.createKeyboardEvent(nullptr, kKeyV, true);
    auto vUp = keys.createKeyboardEvent(nullptr, kKeyV, false);
    auto commandUp = keys.createKeyboardEvent(nullptr, kKeyCommand, false);
    ASSERT_TRUE(command && vDown && vUp && commandUp);
    keys.setFlags(*vDown, kEventFlagMaskCommand);
    keys.setFlags(*vUp, kEventFlagMaskCommand);
    for (const auto* event : {&*command, &*vDown, &*vUp, &*commandUp}) keys.post(0, *event);
  }

  Clipboard clipboard{desktop().connection, desktop().loop};
};

TEST_F(ServicesTest, OurWritesCountOnceWhenMadeAndTheirLaterAnnouncementsDoNotCountAgain) {
  Peer peer;
  int64_t start = clipboard.changeCount();
  int64_t cleared = clipboard.clearContents();
  EXPECT_EQ(cleared, start + 1);
  EXPECT_TRUE(clipboard.setString("first", false));
  EXPECT_EQ(clipboard.changeCount(), cleared);  // the text fills the change that cleared it
  EXPECT_EQ(peer.read("text/plain;charset=utf-8"), "first");
  EXPECT_EQ(clipboard.changeCount(), cleared);

  int64_t restored = clipboard.restore(snapshotOf({{"text/plain;charset=utf-8", "second"}}));
  EXPECT_EQ(restored, cleared + 1);
  EXPECT_EQ(peer.read("text/plain;charset=utf-8"), "second");
  EXPECT_EQ(clipboard.changeCount(), restored);

  // Content others have seen is replaced by a change of its own.
  EXPECT_TRUE(clipboard.setString("third", false));
  EXPECT_EQ(clipboard.changeCount(), restored + 1);
  EXPECT_EQ(peer.read("UTF8_STRING"), "third");
  EXPECT_EQ(clipboard.changeCount(), restored + 1);

  // Another client's copy counts once, and its content is read.
  peer.own({{"text/plain;charset=utf-8", "theirs"}});
  EXPECT_EQ(changedFrom(restored + 1), restored + 2);
  EXPECT_EQ(readText(), "theirs");
  EXPECT_EQ(clipboard.changeCount(), restored + 2);
  // An owner that goes takes its content along: a change to nothing.
  peer.end();
  changedFrom(restored + 2);
  EXPECT_EQ(readText(Source::Held), std::nullopt);
  EXPECT_TRUE(snapshot(Source::Held).items.empty());
}

TEST_F(ServicesTest, TheUsersWholeClipboardComesBackAfterABorrowing) {
  const Flavours user = {{"text/plain;charset=utf-8", "hello ✓"},
                         {"text/html", "<b>hello</b>"},
                         {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\xff\x00", 12)},
                         {"application/x-large", "@300000"}};
  Flavours expected = user;
  expected[3].second = pattern(300'000);  // more than a pipe holds: it travels in parts
  Peer peer;
  int64_t before = clipboard.changeCount();
  peer.own(user);
  changedFrom(before);
  PasteboardSnapshot saved = snapshot();
  ASSERT_EQ(saved, snapshotOf(expected));

  // The borrowing: our transient text, which the peer sees as the clipboard's content.
  EXPECT_TRUE(clipboard.setString("borrowed", true));
  EXPECT_EQ(peer.read("text/plain;charset=utf-8"), "borrowed");
  EXPECT_EQ(peer.read("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(peer.read("image/png"), std::nullopt);

  clipboard.restore(saved);
  auto types = peer.types();
  for (const auto& [type, bytes] : expected) {
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
    EXPECT_EQ(peer.read(type), bytes) << type;
  }
  EXPECT_EQ(std::find(types.begin(), types.end(), "x-kde-passwordManagerHint"), types.end());
  EXPECT_EQ(snapshot(Source::Held), saved);
}

TEST_F(ServicesTest, TextOfAGtkApplicationAndOursEachWay) {
  Fixture app;
  int64_t before = clipboard.changeCount();
  app.setClipboard("Grüße 😀 from GTK");
  changedFrom(before);
  EXPECT_EQ(readText(), "Grüße 😀 from GTK");
  PasteboardSnapshot saved = snapshot();
  EXPECT_TRUE(saved.complete);

  // Ours, served to the application, also when it is larger than a pipe holds.
  EXPECT_TRUE(clipboard.setString("ours ✓ é", false));
  EXPECT_EQ(readText(Source::Held), "ours ✓ é");
  EXPECT_TRUE(waitUntil([&] { return app.clipboard() == "ours ✓ é"; }));
  std::string large;
  while (large.size() < 400'000) large += "line " + std::to_string(large.size()) + " ünïcødé\n";
  EXPECT_TRUE(clipboard.setString(large, false));
  EXPECT_TRUE(waitUntil([&] { return app.clipboard() == large; }));

  // The application's own content back, every type of it.
  clipboard.restore(saved);
  EXPECT_TRUE(waitUntil([&] { return app.clipboard() == "Grüße 😀 from GTK"; }));
}

TEST_F(ServicesTest, ACopyStrokeLandsInTheApplicationAndItsTextIsRead) {
  Fixture app;
  app.entry("copy this text", 5, 9);
  int64_t before = clipboard.changeCount();
  stroke(kKeyC, kEventFlagMaskCommand);
  before = changedFrom(before);
  EXPECT_EQ(readText(), "this");
  EXPECT_EQ(app.state()["copies"], 1);

  // Once the user has typed on their own keyboard (the seat's keyboard changes to theirs and
  // back to ours), the stroke still copies.
  User user;
  user("key End");
  user("key space");
  user("type and more");
  user("key shift+Home");
  EXPECT_TRUE(waitUntil([&] { return app.entryText() == "copy this text and more"; }))
      << app.entryText();
  stroke(kKeyC, kEventFlagMaskCommand);
  changedFrom(before);
  EXPECT_EQ(readText(), "copy this text and more");
  EXPECT_EQ(app.state()["copies"], 2);
}

TEST_F(ServicesTest, APasteStrokeLandsItsTextAndTheUsersClipboardComesBack) {
  Fixture app;
  int64_t before = clipboard.changeCount();
  app.setClipboard("the user's");
  changedFrom(before);
  PasteboardSnapshot saved = snapshot();
  ASSERT_TRUE(saved.complete);
  app.entry("", 0, 0);

  EXPECT_TRUE(clipboard.setString("pasted ✓", true));
  commandV();
  EXPECT_TRUE(waitUntil([&] { return app.entryText() == "pasted ✓"; }))
      << "entry: " << app.entryText();
  clipboard.restore(saved);
  // The application learns of the new content from the compositor, on its own time.
  EXPECT_TRUE(waitUntil([&] { return app.clipboard() == "the user's"; }));
  EXPECT_EQ(app.entryText(), "pasted ✓");  // nothing typed but the paste
}

TEST_F(ServicesTest, StrokesCarryExactlyTheModifiersAskedForAndLeaveNoneHeld) {
  // The virtual keyboard was built from the seat's keymap (the driver's keyboard gave one).
  EXPECT_NE(desktop().connection.seatKeymap().find("xkb_keycodes"), std::string::npos);
  App logger({program("KEY_LOGGER"), "--title", "Wayland Keys"});
  struct Case {
    const char* name;
    std::function<void()> send;
    const char* received;
  };
  const Case cases[] = {
      {"a terminal's copy", [&] { stroke(kKeyC, kEventFlagMaskCommand | kEventFlagMaskShift); },
       "ctrl+shift+c"},
      {"a terminal's paste", [&] { stroke(kKeyV, kEventFlagMaskCommand | kEventFlagMaskShift); },
       "ctrl+shift+v"},
      {"the command key as a key of its own", [&] { commandV(); }, "ctrl+v"},
      {"no modifier", [&] { stroke(kKeyV, 0); }, "v"},
  };
  auto state = [&](const char* member) {
    return logger.state()[member].get<std::vector<std::string>>();
  };
  // The keys the logger received, modifier keys left out.
  auto received = [&] {
    auto keys = state("keys");
    std::erase_if(keys, [](const std::string& key) {
      return key.ends_with("Control_L") || key.ends_with("Shift_L");
    });
    return keys;
  };
  auto modifiersUp = [&] {
    auto events = state("events");
    for (const char* key : {"Control_L", "Shift_L"}) {
      if (std::count(events.begin(), events.end(), std::string("+") + key) !=
          std::count(events.begin(), events.end(), std::string("-") + key)) {
        return false;
      }
    }
    return true;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].send();
    EXPECT_TRUE(waitUntil([&] { return received().size() > i; })) << Json(state("events"));
    ASSERT_EQ(received().size(), i + 1) << Json(state("events"));
    EXPECT_EQ(received()[i], cases[i].received) << Json(state("events"));
    // Every modifier pressed for the stroke is up again once it has been sent.
    EXPECT_TRUE(waitUntil(modifiersUp)) << Json(state("events"));
  }

  // A modifier the user holds on their own keyboard does not reach our stroke: the compositor
  // sends the modifiers of the keyboard that typed.
  User user;
  user("keydown Shift_L");
  stroke(kKeyV, kEventFlagMaskCommand);
  user("keyup Shift_L");
  EXPECT_TRUE(waitUntil([&] { return received().size() > 4; })) << Json(state("events"));
  EXPECT_EQ(received().back(), "ctrl+v") << Json(state("events"));
}

TEST_F(ServicesTest, AHungOwnerYieldsNothingWithinTheBoundAndIsNotAskedAgain) {
  Peer hung;
  int64_t before = clipboard.changeCount();
  hung.own({{"text/plain;charset=utf-8", "never read"}, {"image/png", "png"}});
  changedFrom(before);
  kill(hung.pid(), SIGSTOP);
  auto start = Clock::now();
  EXPECT_EQ(readText(), std::nullopt);
  PasteboardSnapshot partial = snapshot(Source::Held);  // answered at once: not asked again
  EXPECT_TRUE(partial.items.empty());
  EXPECT_FALSE(partial.complete);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kReadingBudgetMs));
  // A new owner is asked again at once.
  Peer next;
  before = clipboard.changeCount();
  next.own({{"text/plain;charset=utf-8", "answers"}});
  changedFrom(before);
  EXPECT_EQ(readText(), "answers");
  hung.killNow();
}

TEST_F(ServicesTest, ReadAndServedFromTheHelpersOwnLoop) {
  Peer peer;
  int64_t before = clipboard.changeCount();
  const Flavours theirs = {{"text/plain;charset=utf-8", "theirs"},
                           {"application/x-large", "@200000"}};
  peer.own(theirs);
  changedFrom(before);

  // The connection as one of the loop's sources, as the helper has it: a snapshot of the
  // peer's content, then our own text, served while the peer reads it.
  wistrel::platform::RealLoop loop;
  loop.addSource(desktop().connection);
  Clipboard onLoop(desktop().connection, loop);
  std::string large(300'000, 'x');
  std::optional<PasteboardSnapshot> snapshot;
  std::string answer;
  loop.post([&] {
    onLoop.takeSnapshot([&](PasteboardSnapshot got) {
      snapshot = std::move(got);
      EXPECT_TRUE(onLoop.setString(large, false));
      peer.send("read text/plain;charset=utf-8");
    });
  });
  loop.watchInput(
      peer.output(),
      [&](std::string_view bytes) {
        answer += bytes;
        if (answer.ends_with("\n")) loop.terminate();
      },
      [&] { loop.terminate(); });
  loop.postAfter(2.0 * kReadingBudgetMs / 1000, [&] { loop.terminate(); });
  loop.run();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, snapshotOf({theirs[0], {"application/x-large", pattern(200'000)}}));
  ASSERT_TRUE(answer.ends_with("\n")) << "the peer did not answer";
  EXPECT_EQ(unhex(Json::parse(answer)["hex"].get<std::string>()), large);
}

TEST_F(ServicesTest, NothingIsLostWhenTheHelperEnds) {
  Peer manager;
  ASSERT_EQ(manager.call("manager")["ok"], true);
  const Flavours content = {{"text/plain;charset=utf-8", "kept"},
                            {"image/png", std::string("\x89PNG\0\1", 6)},
                            {"application/x-large", pattern(1'000'000)}};
  {
    // A clipboard that gives the user's content back and ends at once, as the helper does at
    // exit right after a borrowing.
    Clipboard leaving(desktop().connection, desktop().loop);
    leaving.restore(snapshotOf(content));
  }
  Json saved = manager.call("saved");
  EXPECT_GE(saved["copies"], 1);
  EXPECT_EQ(saved["types"],
            Json::array({"text/plain;charset=utf-8", "image/png", "application/x-large"}));
  // The manager offers its copy once ours is gone: every type, whole.
  EXPECT_TRUE(waitUntil([&] { return snapshot() == snapshotOf(content); }))
      << ::testing::PrintToString(snapshot());
}

// The accessibility side, as the helper has it: the bus without X, and the workspace over it with
// the compositor's IPC. Its events are read as the loop would, between the looks of a wait.
struct AccessibilitySide {
  wistrel::atspi::Bus bus;
  wistrel::atspi::Accessibility ax{bus};
  Workspace workspace{bus, ax, SwayIpc::fromEnvironment()};
};

AccessibilitySide& bus() {
  static AccessibilitySide* shared = new AccessibilitySide;  // lives to the end, like the helper's
  return *shared;
}

int32_t frontPid() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  auto app = bus().workspace.frontmostApplication();
  return app ? app->pid : 0;
}

TEST_F(ServicesTest, TheFrontmostApplicationHasTheKeyboardAndActivationBringsOneBack) {
  ASSERT_TRUE(SwayIpc::fromEnvironment()) << "SWAYSOCK unset";
  Workspace& workspace = bus().workspace;
  Fixture first;
  EXPECT_TRUE(waitUntil([&] { return frontPid() == first.pid(); })) << frontPid();
  auto app = workspace.frontmostApplication();
  ASSERT_TRUE(app);
  // The name from the bus, the id the application gave its window.
  EXPECT_EQ(app->localizedName, "wistrel-fixture");
  EXPECT_EQ(app->bundleId, "wistrel-fixture");

  // A new window takes the keyboard.
  App second({program("FIXTURE_APP"), "--title", "Second", "--name", "second-fixture"});
  EXPECT_TRUE(waitUntil([&] { return frontPid() == second.pid(); })) << frontPid();
  EXPECT_EQ(workspace.frontmostApplication()->bundleId, "second-fixture");
  auto running = workspace.runningApplication(first.pid());
  ASSERT_TRUE(running);
  EXPECT_EQ(running->localizedName, "wistrel-fixture");
  EXPECT_FALSE(workspace.runningApplication(0));

  // Activation through the compositor gives the first one the keyboard again.
  workspace.activate(first.pid());
  EXPECT_TRUE(waitUntil([&] { return frontPid() == first.pid(); })) << frontPid();
  EXPECT_TRUE(waitUntil([&] { return first.state()["active"] == true; }));
  EXPECT_EQ(second.state()["active"], false);
  // An unknown process: nothing moves.
  workspace.activate(999'999'999);
  EXPECT_EQ(frontPid(), first.pid());
}

TEST_F(ServicesTest, TheOwnerOfAnotherClientsSelectionIsTheApplicationWithTheKeyboard) {
  Fixture app;
  ASSERT_TRUE(waitUntil([&] { return frontPid() == app.pid(); }));
  Clipboard told(desktop().connection, desktop().loop, []() -> std::optional<int32_t> {
    int32_t pid = frontPid();
    return pid != 0 ? std::optional<int32_t>(pid) : std::nullopt;
  });
  app.entry("copy this", 0, 4);
  int64_t before = told.changeCount();
  stroke(kKeyC, kEventFlagMaskCommand);
  EXPECT_TRUE(waitUntil([&] { return told.changeCount() != before; }));
  EXPECT_EQ(told.ownerPid(), app.pid());
  // Without a way to tell who has the keyboard, no owner is known.
  EXPECT_EQ(clipboard.ownerPid(), std::nullopt);

  // A password manager's copy (marked so, made without the keyboard) is not the application's.
  Peer manager;
  before = told.changeCount();
  manager.own({{"text/plain;charset=utf-8", "s3cret"},
               {wistrel::wayland::kTransientType, wistrel::wayland::kTransientValue}});
  EXPECT_TRUE(waitUntil([&] { return told.changeCount() != before; }));
  EXPECT_EQ(told.ownerPid(), std::nullopt);
  // Nor is our own content.
  ASSERT_TRUE(told.setString("ours", false));
  EXPECT_EQ(told.ownerPid(), std::nullopt);
}

TEST_F(ServicesTest, ScreensAreTheOutputsLogicalFramesAsTheCompositorChangesThem) {
  using wistrel::platform::Rect;
  wistrel::wayland::Screens screens(desktop().connection);
  const Rect first{{0, 0}, {1280, 800}};
  EXPECT_EQ(screens.logicalFrames(), std::vector<Rect>{first});
  EXPECT_EQ(screens.frames(), std::vector<Rect>{first});  // y upward: the same place

  // A second output right of the first, at scale 2: its logical size is half its mode's.
  auto ipc = SwayIpc::fromEnvironment();
  ASSERT_TRUE(ipc);
  auto outputs = Json::parse(ipc->exchange(3, "").value_or("[]"), nullptr, false);
  ASSERT_TRUE(ipc->runCommand("create_output"));
  std::string added;
  for (const auto& output : Json::parse(ipc->exchange(3, "").value_or("[]"), nullptr, false)) {
    std::string name = output.value("name", "");
    bool known = std::any_of(outputs.begin(), outputs.end(),
                             [&](const Json& old) { return old.value("name", "") == name; });
    if (!known) added = name;
  }
  ASSERT_FALSE(added.empty()) << "no new output";
  // Changing an output can take sway longer than the helper's bound on an answer on a loaded
  // machine: each (idempotent) command is sent again until sway says it succeeded.
  auto configure = [&](const std::string& settings) {
    return waitUntil([&] { return ipc->runCommand("output " + added + " " + settings); });
  };
  ASSERT_TRUE(configure("mode 640x480 position 1280 0 scale 2"));
  const Rect second{{1280, 0}, {320, 240}};
  EXPECT_TRUE(waitUntil([&] {
    return screens.logicalFrames() == std::vector<Rect>{first, second};
  })) << screens.logicalFrames().size();
  // The event-system space flips each frame by the first one's height.
  EXPECT_EQ(screens.frames(), (std::vector<Rect>{first, {{1280, 800 - 240}, {320, 240}}}));

  // Moved below the first one.
  ASSERT_TRUE(configure("position 0 800"));
  const Rect below{{0, 800}, {320, 240}};
  EXPECT_TRUE(waitUntil([&] {
    return screens.logicalFrames() == std::vector<Rect>{first, below};
  })) << screens.logicalFrames().size();
  EXPECT_EQ(screens.frames(), (std::vector<Rect>{first, {{0, -240}, {320, 240}}}));
  // sway 1.7 keeps a disabled output's wl_output global (and has no command that removes a
  // headless output): the output is only switched off again for the tests after this one.
  EXPECT_TRUE(configure("disable"));
}

TEST_F(ServicesTest, PrimaryObserversHearEachSelectionAnApplicationMakesUntilRemoved) {
  Fixture app;
  int first = 0;
  int second = 0;
  auto one = clipboard.addPrimaryObserver([&] { ++first; });
  ASSERT_TRUE(one.has_value());
  // GTK takes the primary selection for a selection in its entry.
  app.entry("primary ✓ text", 0, 7);
  EXPECT_TRUE(waitUntil([&] { return first > 0; })) << "no primary selection heard";
  // A second observer; the first one removed hears nothing more, although its handlers were
  // posted in the same turn as the second one's.
  auto two = clipboard.addPrimaryObserver([&] { ++second; });
  ASSERT_TRUE(two.has_value());
  EXPECT_NE(*one, *two);
  clipboard.removePrimaryObserver(*one);
  int heard = first;
  ASSERT_EQ(app.call("select entry 2 9")["ok"], true);
  EXPECT_TRUE(waitUntil([&] { return second > 0; })) << "the second observer heard nothing";
  EXPECT_EQ(first, heard);
  clipboard.removePrimaryObserver(*two);
}

TEST_F(ServicesTest, NothingIsMissingOnSway) {
  // data-control follows the primary selection: the selection watch is not limited either.
  EXPECT_EQ(wistrel::wayland::limitsOf(desktop().connection), std::vector<std::string>{});
}

}  // namespace
