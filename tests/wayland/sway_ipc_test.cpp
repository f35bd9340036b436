// The compositor's IPC client against a stand-in compositor on a socket of the test's own: the
// framing both ways, what the answers are read as, and that every broken or missing answer is an
// absent compositor, within the bound.
#include "platform/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

using wistrel::wayland::SwayIpc;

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

}  // namespace
