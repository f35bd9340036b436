// sway's IPC socket (SWAYSOCK): the compositor's own interface for tools, used for what the
// Wayland protocols leave to the compositor: bringing a window to the front, and the application
// id each window gave itself (xdg_toplevel.set_app_id).
//
// Each request is a connection of its own: a message framed as the IPC wants it ("i3-ipc", its
// length and type, the payload) and one framed reply. The whole exchange, connecting included,
// takes at most kIpcTimeoutMs: a compositor that does not answer in time is taken as absent.
//
// Threads: any; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace wistrel::wayland {

inline constexpr int kIpcTimeoutMs = 250;

class SwayIpc {
 public:
  // The socket SWAYSOCK names; none when it is unset or empty.
  static std::optional<SwayIpc> fromEnvironment();
  explicit SwayIpc(std::string path) : path_(std::move(path)) {}

  // Runs a command (`[pid=42] focus`); true when the compositor answered that it succeeded.
  bool runCommand(const std::string& command) const;
  // The application id of each process's windows, from the compositor's tree (a process with
  // several windows: the first one's); none when the compositor did not answer.
  std::optional<std::map<int32_t, std::string>> applicationIds() const;

  // One exchange: the reply's payload, or none when it did not come whole within the bound.
  std::optional<std::string> exchange(uint32_t type, const std::string& payload) const;

 private:
  std::string path_;
};

}  // namespace wistrel::wayland
