#include "platform/wayland/sway_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace wistrel::wayland {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr size_t kHeaderBytes = sizeof kMagic + 8;
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
// More than any tree of windows a desktop has; a reply claiming more is not read.
constexpr uint32_t kMaxReplyBytes = 16u << 20;

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool writeAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool readAll(int fd, char* out, size_t size, Clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // end of stream, or an error
    }
  }
  return true;
}

void putUint32(std::string& out, uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);  // the host's byte order
}

uint32_t getUint32(const char* in) {
  uint32_t value = 0;
  std::memcpy(&value, in, sizeof value);
  return value;
}

void collectApplicationIds(const nlohmann::json& node, std::map<int32_t, std::string>& out) {
  if (!node.is_object()) return;
  auto pid = node.find("pid");
  auto id = node.find("app_id");
  if (pid != node.end() && pid->is_number_integer() && id != node.end() && id->is_string() &&
      !id->get_ref<const std::string&>().empty()) {
    out.emplace(pid->get<int32_t>(), id->get<std::string>());
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const auto& child : *list) collectApplicationIds(child, out);
  }
}

}  // namespace

std::optional<SwayIpc> SwayIpc::fromEnvironment() {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return SwayIpc(path);
}

std::optional<std::string> SwayIpc::exchange(uint32_t type, const std::string& payload) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  auto deadline = Clock::now() + std::chrono::milliseconds(kIpcTimeoutMs);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A listener whose backlog is full makes a non-blocking connect wait: bounded like the rest.
    if (errno != EAGAIN && errno != EINPROGRESS) return std::nullopt;
    if (!waitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  std::string message(kMagic, sizeof kMagic);
  putUint32(message, static_cast<uint32_t>(payload.size()));
  putUint32(message, type);
  message += payload;
  if (!writeAll(fd.get(), message, deadline)) return std::nullopt;
  char header[kHeaderBytes];
  if (!readAll(fd.get(), header, sizeof header, deadline)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  uint32_t length = getUint32(header + sizeof kMagic);
  if (getUint32(header + sizeof kMagic + 4) != type || length > kMaxReplyBytes) {
    return std::nullopt;
  }
  std::string reply(length, '\0');
  if (!readAll(fd.get(), reply.data(), reply.size(), deadline)) return std::nullopt;
  return reply;
}

bool SwayIpc::runCommand(const std::string& command) const {
  auto reply = exchange(kRunCommand, command);
  if (!reply) return false;
  // One result per command of the line: [{"success": true}, ...].
  auto results = nlohmann::json::parse(*reply, nullptr, false);
  if (!results.is_array() || results.empty()) return false;
  for (const auto& result : results) {
    auto success = result.is_object() ? result.find("success") : result.end();
    if (!result.is_object() || success == result.end() || *success != true) return false;
  }
  return true;
}

std::optional<std::map<int32_t, std::string>> SwayIpc::applicationIds() const {
  auto reply = exchange(kGetTree, "");
  if (!reply) return std::nullopt;
  auto tree = nlohmann::json::parse(*reply, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  std::map<int32_t, std::string> ids;
  collectApplicationIds(tree, ids);
  return ids;
}

}  // namespace wistrel::wayland
