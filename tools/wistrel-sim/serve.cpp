#include "serve.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "core/lifecycle.h"
#include "core/line_reader.h"
#include "core/state.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/real_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/scenario.h"

namespace wistrel::sim {

namespace {

constexpr const char* kUsage = "usage: wistrel-sim --serve DESKTOP.json [--control FD]\n";

// Writes all of `bytes` to `fd`, waiting while it is full; gives up on an error (a closed peer).
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return;
    }
  }
}

// Reads the control channel on the loop thread, as one more source the loop waits on, and posts
// each line. Closes the channel (stops waiting on it) at end of file or on a read error.
class ControlSource : public platform::PollSource {
 public:
  ControlSource(int fd, platform::Loop& loop, std::function<void(const std::string&)> onLine)
      : fd_(fd), loop_(loop), onLine_(std::move(onLine)) {}

  int prepare(std::vector<pollfd>& fds) override {
    if (fd_ >= 0) fds.push_back({fd_, POLLIN, 0});
    return -1;
  }

  void dispatch(std::span<const pollfd> fds) override {
    if (fds.empty() || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
    char buffer[64 * 1024];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      fd_ = -1;
      return;
    }
    readInput(reader_, std::string_view(buffer, static_cast<size_t>(n)),
              [this](std::string&& line) {
                loop_.post([this, line = std::move(line)] { onLine_(line); });
              });
  }

 private:
  int fd_;
  platform::Loop& loop_;
  std::function<void(const std::string&)> onLine_;
  LineReader reader_;
};

// Applies one control line to the desktop; why it failed, or nothing.
std::optional<std::string> applyControl(Desktop& desk, DesktopMarks& marks,
                                        const ScenarioJson& request) {
  if (!request.is_object()) return "expected a JSON object";
  std::optional<std::string> kind;
  for (const auto& [key, value] : request.items()) {
    if (key == "id") continue;
    if (key != "user" && key != "desktop" && key != "expectDesktop") {
      return "unknown key \"" + key + "\"";
    }
    if (kind) return "one of \"user\", \"desktop\", \"expectDesktop\" at a time";
    kind = key;
  }
  if (!kind) return "expected \"user\", \"desktop\" or \"expectDesktop\"";
  const ScenarioJson& arg = request[*kind];
  if (*kind == "user") return applyUserAction(desk, arg);
  if (*kind == "desktop") return changeDesktop(desk, arg);
  return checkDesktop(desk, arg, marks);
}

std::optional<ScenarioJson> readDesktopFile(const std::string& path, std::ostream& err) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err << "wistrel-sim: cannot read " << path << '\n';
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  ScenarioJson doc = ScenarioJson::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    err << "wistrel-sim: " << path << ": not a JSON object\n";
    return std::nullopt;
  }
  // A scenario file serves its desktop; a desktop object never has a "desktop" key.
  if (doc.contains("desktop")) return doc["desktop"];
  return doc;
}

int serve(const std::string& path, std::optional<int> controlFd, std::ostream& err) {
  std::optional<ScenarioJson> desktopJson = readDesktopFile(path, err);
  if (!desktopJson) return 2;

  std::signal(SIGPIPE, SIG_IGN);  // a host that closed a pipe must not kill us
  platform::RealLoop loop;
  platform::FdStreams streams(1, 2);
  Desktop desk(loop);
  if (auto problem = loadDesktop(desk, *desktopJson)) {
    err << "wistrel-sim: " << path << ": " << *problem << '\n';
    return 2;
  }
  platform::Platform platform = desk.platform(streams);
  State state(platform);
  LineReader reader;
  loop.watchInput(
      0, [&](std::string_view bytes) { onInputBytes(state, reader, bytes); },
      [&] { onInputEnd(state); });

  DesktopMarks marks;
  std::optional<ControlSource> control;
  if (controlFd) {
    int fd = *controlFd;
    control.emplace(fd, loop, [&desk, &marks, &loop, fd](const std::string& line) {
      ScenarioJson request = ScenarioJson::parse(line, nullptr, false);
      std::optional<std::string> problem =
          request.is_discarded() ? "not JSON" : applyControl(desk, marks, request);
      ScenarioJson answer = ScenarioJson::object();
      if (request.is_object() && request.contains("id")) answer["id"] = request["id"];
      answer["ok"] = !problem;
      if (problem) answer["error"] = *problem;
      // Behind the monitor deliveries the action posted, so the answer comes after them.
      loop.post([fd, text = answer.dump(-1, ' ', false, ScenarioJson::error_handler_t::replace) +
                            "\n"] { writeAll(fd, text); });
    });
    loop.addSource(*control);
  }
  startHelper(state);
  return loop.run();
}

}  // namespace

int serveTool(const std::vector<std::string>& args, std::ostream& err) {
  std::optional<std::string> path;
  std::optional<int> controlFd;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool known = (arg == "--serve" && !path) || (arg == "--control" && !controlFd);
    if (!known) {
      err << "wistrel-sim: unexpected argument " << arg << '\n' << kUsage;
      return 2;
    }
    if (i + 1 == args.size()) {
      err << "wistrel-sim: " << arg << " needs a value\n" << kUsage;
      return 2;
    }
    const std::string& value = args[++i];
    if (arg == "--serve") {
      path = value;
      continue;
    }
    char* end = nullptr;
    long fd = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || fd <= 2 || fd > (1 << 20)) {
      err << "wistrel-sim: --control takes a descriptor number above 2\n" << kUsage;
      return 2;
    }
    controlFd = static_cast<int>(fd);
  }
  if (!path) {
    err << kUsage;
    return 2;
  }
  return serve(*path, controlFd, err);
}

}  // namespace wistrel::sim
