// The compositor's IPC client against a stand-in compositor on a socket of the test's own: the
// framing both ways, what the answers are read as, and that every broken or missing answer is an
// absent compositor, within the bound; the windows read from the tree, and how often SwayWindows
// reads it.
#include "platform/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/windows.h"

namespace {

using wistrel::platform::Rect;
using wistrel::wayland::SwayIpc;
using wistrel::wayland::SwayWindow;
using wistrel::wayland::SwayWindows;

std::string frame(uint32_t type, const std::string& payload, const char* magic = "i3-ipc") {
  std::string out(magic, 6);
  auto length = static_cast<uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(reinterpret_cast<const char*>(&type), 4);
  return out + payload;
}

// Reads exactly `size` bytes, or fewer at end of stream.
std::string readBytes(int fd, size_t size) {
  std::string out(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out.data() + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

// A compositor that accepts one connection, reads one request and writes `reply` (the raw bytes),
// or, with `answer` false, keeps the connection open unanswered until the client leaves.
class StandIn {
 public:
  StandIn(std::string reply, bool answer = true) {
    dir_ = std::filesystem::temp_directory_path() / ("sway-ipc-test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "ipc.sock").string();
    std::filesystem::remove(path_);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    server_ = std::thread([this, reply = std::move(reply), answer] {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string header = readBytes(fd, 14);
      if (header.size() == 14) {
        uint32_t length = 0;
        std::memcpy(&length, header.data() + 6, 4);
        std::memcpy(&type_, header.data() + 10, 4);
        magic_ = header.substr(0, 6);
        payload_ = readBytes(fd, length);
      }
      if (answer) {
        (void)!write(fd, reply.data(), reply.size());
      } else {
        readBytes(fd, 1);  // until the client closes its end
      }
      close(fd);
    });
  }
  ~StandIn() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (server_.joinable()) server_.join();
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }
  // What the client sent; read after the exchange (the server thread has ended by then).
  void join() { server_.join(); }
  uint32_t type() const { return type_; }
  const std::string& payload() const { return payload_; }
  const std::string& magic() const { return magic_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
  int listener_ = -1;
  std::thread server_;
  uint32_t type_ = 0;
  std::string payload_;
  std::string magic_;
};

TEST(SwayIpc, ACommandIsFramedAndItsResultsRead) {
  struct Case {
    const char* reply;
    bool succeeded;
  } cases[] = {
      {R"([{"success": true}])", true},
      {R"([{"success": false, "error": "No matching node."}])", false},
      {R"([{"success": true}, {"success": false}])", false},  // every command must succeed
      {R"([])", false},
      {R"({"success": true})", false},  // not a list of results
      {R"([{"success": "yes"}])", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    StandIn compositor(frame(0, c.reply));
    EXPECT_EQ(SwayIpc(compositor.path()).runCommand("[pid=42] focus"), c.succeeded);
    compositor.join();
    EXPECT_EQ(compositor.magic(), "i3-ipc");
    EXPECT_EQ(compositor.type(), 0u);
    EXPECT_EQ(compositor.payload(), "[pid=42] focus");
  }
}

TEST(SwayIpc, ApplicationIdsComeFromEveryWindowOfTheTree) {
  const std::string tree = R"({"id": 1, "type": "root", "nodes": [
      {"type": "output", "nodes": [
        {"type": "workspace", "nodes": [
          {"type": "con", "pid": 100, "app_id": "org.example.Editor", "nodes": []},
          {"type": "con", "nodes": [
            {"type": "con", "pid": 200, "app_id": "foot", "nodes": []},
            {"type": "con", "pid": 300, "app_id": null, "window": 4194307, "nodes": []},
            {"type": "con", "pid": 400, "app_id": "", "nodes": []}]}],
         "floating_nodes": [{"type": "floating_con", "pid": 500, "app_id": "pinentry"}]}]}]})";
  StandIn compositor(frame(4, tree));
  auto ids = SwayIpc(compositor.path()).applicationIds();
  compositor.join();
  EXPECT_EQ(compositor.type(), 4u);
  EXPECT_EQ(compositor.payload(), "");
  ASSERT_TRUE(ids);
  // An X11 window's (no app_id) and an empty id are none.
  EXPECT_EQ(*ids, (std::map<int32_t, std::string>{
                      {100, "org.example.Editor"}, {200, "foot"}, {500, "pinentry"}}));
}

TEST(SwayIpc, ABrokenOrMissingAnswerIsNoCompositor) {
  std::string whole = frame(4, R"({"nodes": []})");
  struct Case {
    const char* what;
    std::string reply;
  } cases[] = {
      {"another protocol's magic", frame(4, R"({"nodes": []})", "i3-IPC")},
      {"the answer to another request", frame(0, R"({"nodes": []})")},
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"a header alone", whole.substr(0, 10)},
      {"nothing", ""},
      {"not json", frame(4, "{\"nodes\": [")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn compositor(c.reply);
    EXPECT_EQ(SwayIpc(compositor.path()).applicationIds(), std::nullopt);
  }
  // A compositor that takes the request and never answers: the call comes back, with none.
  {
    StandIn silent("", false);
    EXPECT_FALSE(SwayIpc(silent.path()).runCommand("[pid=1] focus"));
  }
  // No socket at the path, or a path too long for one.
  EXPECT_EQ(SwayIpc("/nonexistent/sway-ipc.sock").exchange(4, ""), std::nullopt);
  EXPECT_EQ(SwayIpc(std::string(200, 'x')).exchange(4, ""), std::nullopt);
}

TEST(SwayIpc, TheSocketIsTheOneTheEnvironmentNames) {
  const char* saved = std::getenv("SWAYSOCK");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("SWAYSOCK");
  EXPECT_FALSE(SwayIpc::fromEnvironment());
  setenv("SWAYSOCK", "", 1);
  EXPECT_FALSE(SwayIpc::fromEnvironment());
  StandIn compositor(frame(0, R"([{"success": true}])"));
  setenv("SWAYSOCK", compositor.path().c_str(), 1);
  auto ipc = SwayIpc::fromEnvironment();
  ASSERT_TRUE(ipc);
  EXPECT_TRUE(ipc->runCommand("[pid=7] focus"));
  if (restore) {
    setenv("SWAYSOCK", restore->c_str(), 1);
  } else {
    unsetenv("SWAYSOCK");
  }
}

// A tree as sway 1.7 gives it (trimmed to what is read): one output with a workspace holding a
// window with a normal border (its title bar above the rect), a stacked container of two (only
// the first showing), and two floating windows (the second raised last, one on top); a
// fullscreen window on a second workspace that shows; and a window on a workspace that does not.
const char* const kTree = R"({"id": 1, "type": "root", "nodes": [
  {"id": 2, "type": "output", "name": "HEADLESS-1", "nodes": [
    {"id": 3, "type": "workspace", "layout": "splith", "nodes": [
      {"id": 10, "type": "con", "pid": 100, "focused": false, "visible": true,
       "rect": {"x": 0, "y": 25, "width": 640, "height": 775},
       "window_rect": {"x": 3, "y": 0, "width": 634, "height": 772},
       "deco_rect": {"x": 0, "y": 0, "width": 640, "height": 25}, "nodes": []},
      {"id": 11, "type": "con", "layout": "stacked", "nodes": [
        {"id": 12, "type": "con", "pid": 200, "visible": true,
         "rect": {"x": 640, "y": 50, "width": 640, "height": 750},
         "window_rect": {"x": 0, "y": 0, "width": 640, "height": 750},
         "deco_rect": {"x": 0, "y": 0, "width": 640, "height": 25}, "nodes": []},
        {"id": 13, "type": "con", "pid": 300, "visible": false,
         "rect": {"x": 640, "y": 50, "width": 640, "height": 750},
         "window_rect": {"x": 0, "y": 0, "width": 640, "height": 750},
         "deco_rect": {"x": 0, "y": 25, "width": 640, "height": 25}, "nodes": []}]}],
     "floating_nodes": [
      {"id": 20, "type": "floating_con", "pid": 400, "visible": true, "focused": true,
       "rect": {"x": 200, "y": 150, "width": 520, "height": 420},
       "window_rect": {"x": 0, "y": 0, "width": 520, "height": 420},
       "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": []},
      {"id": 21, "type": "floating_con", "pid": 100, "visible": true,
       "rect": {"x": 300, "y": 200, "width": 100, "height": 80},
       "window_rect": {"x": 2, "y": 2, "width": 96, "height": 76},
       "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": []}]},
    {"id": 4, "type": "workspace", "layout": "splith", "nodes": [
      {"id": 30, "type": "con", "pid": 500, "visible": true, "fullscreen_mode": 1,
       "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "window_rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": []}]},
    {"id": 5, "type": "workspace", "layout": "splith", "nodes": [
      {"id": 40, "type": "con", "pid": 600, "visible": false,
       "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "window_rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
       "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": []}]}]}]})";

SwayWindow window(int64_t id, int32_t pid, Rect content, Rect frame, bool visible,
                  bool focused = false) {
  SwayWindow w;
  w.id = id;
  w.pid = pid;
  w.content = content;
  w.frame = frame;
  w.visible = visible;
  w.focused = focused;
  return w;
}

TEST(SwayIpc, WindowsComeBottomToTopWithTheirContentAndFrame) {
  std::optional<std::vector<SwayWindow>> windows;
  {
    StandIn compositor(frame(4, kTree));
    windows = SwayIpc(compositor.path()).windows();
    compositor.join();
    EXPECT_EQ(compositor.type(), 4u);
  }
  ASSERT_TRUE(windows);
  const std::vector<SwayWindow> expected{
      // The content inside the border; the frame up to the top of the title bar.
      window(10, 100, {{3, 25}, {634, 772}}, {{0, 0}, {640, 800}}, true),
      // A stacked container draws both title bars above each child.
      window(12, 200, {{640, 50}, {640, 750}}, {{640, 0}, {640, 800}}, true),
      window(13, 300, {{640, 50}, {640, 750}}, {{640, 0}, {640, 800}}, false),
      window(20, 400, {{200, 150}, {520, 420}}, {{200, 150}, {520, 420}}, true, true),
      window(21, 100, {{302, 202}, {96, 76}}, {{300, 200}, {100, 80}}, true),
      window(40, 600, {{0, 0}, {1280, 800}}, {{0, 0}, {1280, 800}}, false),
      window(30, 500, {{0, 0}, {1280, 800}}, {{0, 0}, {1280, 800}}, true),
  };
  EXPECT_EQ(*windows, expected);
  // What is not a tree is no answer; a tree without windows is an empty desktop.
  {
    StandIn broken(frame(4, "[1, 2]"));
    EXPECT_EQ(SwayIpc(broken.path()).windows(), std::nullopt);
  }
  {
    StandIn empty(frame(4, R"({"type": "root", "nodes": [{"type": "workspace", "nodes": 7}]})"));
    EXPECT_EQ(SwayIpc(empty.path()).windows(), std::vector<SwayWindow>{});
  }
}

// A compositor that answers every connection with the same tree, counting them, until it is
// told to stop answering (it then accepts and closes at once).
class Compositor {
 public:
  Compositor() {
    dir_ = std::filesystem::temp_directory_path() / ("sway-tree-test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "ipc.sock").string();
    std::filesystem::remove(path_);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 8), 0);
    server_ = std::thread([this] {
      for (;;) {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        ++connections_;
        std::string header = readBytes(fd, 14);
        if (answering_ && header.size() == 14) {
          std::string reply = frame(4, kTree);
          (void)!write(fd, reply.data(), reply.size());
        }
        close(fd);
      }
    });
  }
  ~Compositor() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    server_.join();
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }
  int connections() const { return connections_; }
  void stopAnswering() { answering_ = false; }

 private:
  std::filesystem::path dir_;
  std::string path_;
  int listener_ = -1;
  std::thread server_;
  std::atomic<int> connections_{0};
  std::atomic<bool> answering_{true};
};

TEST(SwayWindows, TheTreeIsReadOncePerWakeupAndNotAgainSoonAfterNoAnswer) {
  Compositor compositor;
  uint64_t wakeups = 1;
  double now = 0;
  SwayWindows windows(
      SwayIpc(compositor.path()), [&] { return wakeups; }, [&] { return now; });
  auto system = windows.windowSystem();
  EXPECT_TRUE(system.positionsRelativeToWindow);
  // Every question of one wake-up is answered from one reading.
  EXPECT_EQ(system.activeWindow(), 20u);
  EXPECT_EQ(system.windowPid(12), 200);
  EXPECT_EQ(system.clientRect(10), (Rect{{3, 25}, {634, 772}}));
  EXPECT_EQ(system.frameRect(12), (Rect{{640, 0}, {640, 800}}));
  EXPECT_EQ(system.clientRect(99), std::nullopt);
  // The windows that show, bottom to top; a process's topmost window that shows, else its
  // topmost one.
  EXPECT_EQ(system.stacking(), (std::vector<wistrel::atspi::WindowId>{10, 12, 20, 21, 30}));
  EXPECT_EQ(system.topWindowOf(100), 21u);
  EXPECT_EQ(system.topWindowOf(600), 40u);
  EXPECT_EQ(system.topWindowOf(700), std::nullopt);
  EXPECT_EQ(compositor.connections(), 1);
  // The next wake-up reads it again.
  ++wakeups;
  EXPECT_EQ(system.windowPid(30), 500);
  EXPECT_EQ(compositor.connections(), 2);
  // A compositor that does not answer: nothing is known, and it is not asked again for a while.
  compositor.stopAnswering();
  ++wakeups;
  EXPECT_EQ(system.activeWindow(), std::nullopt);
  EXPECT_EQ(system.stacking(), std::vector<wistrel::atspi::WindowId>{});
  EXPECT_EQ(compositor.connections(), 3);
  ++wakeups;
  now += wistrel::wayland::kUnansweredSeconds / 2;
  EXPECT_EQ(windows.current(), nullptr);
  EXPECT_EQ(compositor.connections(), 3);
  ++wakeups;
  now += wistrel::wayland::kUnansweredSeconds;
  EXPECT_EQ(windows.current(), nullptr);
  EXPECT_EQ(compositor.connections(), 4);
}

}  // namespace
