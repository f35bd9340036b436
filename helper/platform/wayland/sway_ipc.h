// sway's IPC socket (SWAYSOCK): the compositor's own interface for tools, used for what the
// Wayland protocols leave to the compositor: bringing a window to the front, the application id
// each window gave itself (xdg_toplevel.set_app_id), and where each window lies.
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
#include <vector>

#include "platform/platform.h"

namespace wistrel::wayland {

inline constexpr int kIpcTimeoutMs = 250;

// A window of the compositor's tree (a view: a container with a process behind it), in the
// compositor's layout coordinates (logical pixels, the outputs' space).
struct SwayWindow {
  int64_t id = 0;  // the container's id, kept while the window lives
  int32_t pid = 0;
  // Where the application's window lies (its window geometry): the container's rectangle moved
  // by the offset of the window inside it.
  platform::Rect content;
  // The container with the border and the title bar the compositor draws around the window (the
  // tree gives the rectangle below the title bar, and the title bar's height).
  platform::Rect frame;
  bool focused = false;  // it has the keyboard
  bool visible = false;  // on a workspace that shows, and not behind another tab
  bool operator==(const SwayWindow&) const = default;
};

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
  // Every window of the compositor's tree, bottom to top as far as the tree tells: per workspace
  // in the tree's order, its tiled windows (which do not overlap), then its floating ones in the
  // order they are drawn (the last raised last); windows shown fullscreen above all. None when
  // the compositor did not answer.
  std::optional<std::vector<SwayWindow>> windows() const;

  // One exchange: the reply's payload, or none when it did not come whole within the bound.
  std::optional<std::string> exchange(uint32_t type, const std::string& payload) const;

 private:
  std::string path_;
};

}  // namespace wistrel::wayland
