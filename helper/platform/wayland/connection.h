// The Wayland backend's connection to the compositor: the display, the globals its services use
// (the first seat, wlroots' data-control manager, the virtual keyboard manager) and the seat's
// keymap as the compositor last sent it. It is also what the real loop waits on: the display's
// descriptor, and the descriptors the services watch through it (the pipes of clipboard
// transfers).
//
// Events are read only where the loop (prepare/dispatch) or a bounded wait of our own reads
// them: a call that needs the compositor's answer waits at most kReplyTimeoutMs, then goes on
// as if none came.
//
// Threads: the loop thread only. Listeners of the services run from dispatch() or from a bounded
// wait, never inside a task of the helper's, and must only post (or update what their service
// keeps).
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/real_loop.h"
#include "platform/wayland/protocols.h"

namespace wistrel::wayland {

// The longest any one answer of the compositor may keep the helper waiting.
inline constexpr int kReplyTimeoutMs = 250;

using SteadyClock = std::chrono::steady_clock;

class Connection : public platform::PollSource {
 public:
  // Connects to the compositor WAYLAND_DISPLAY names, binds the globals and reads the seat's
  // first state (its capabilities and keymap), each answer awaited at most kReplyTimeoutMs.
  Connection();
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The display, or null without a compositor (or once the connection broke).
  wl_display* display() const { return broken() ? nullptr : display_; }
  wl_seat* seat() const { return seat_; }
  // Null where the compositor does not offer them.
  zwlr_data_control_manager_v1* dataControl() const { return dataControl_; }
  zwp_virtual_keyboard_manager_v1* virtualKeyboards() const { return virtualKeyboards_; }
  // The seat's keymap (XKB text) as the compositor last sent it; empty while the seat has no
  // keyboard or sent none.
  const std::string& seatKeymap() const { return seatKeymap_; }

  // Sends what is queued, then reads and handles the compositor's events until it has answered
  // everything sent so far; false when no answer came within `timeoutMs` (or the connection broke).
  bool roundtrip(int timeoutMs = kReplyTimeoutMs);
  // Handles the events that have arrived, without waiting.
  void dispatchAvailable();
  // Sends what is queued, as far as the socket takes it now.
  void flush();
  // Reads and handles events, and serves the watched descriptors, until `done` holds or
  // `deadline` passes: for the waits at exit, when the loop no longer runs.
  void pumpUntil(const std::function<bool()>& done, SteadyClock::time_point deadline);

  // A descriptor of a service, waited on with the display: `onReady` gets its revents.
  using WatchId = uint64_t;
  WatchId watch(int fd, short events, std::function<void(short)> onReady);
  void unwatch(WatchId id);

  int prepare(std::vector<pollfd>& fds) override;
  void dispatch(std::span<const pollfd> fds) override;

 private:
  bool broken() const { return display_ == nullptr || wl_display_get_error(display_) != 0; }
  void endLeftRead();
  // One wait for events until `deadline`, with the watched descriptors; false when nothing
  // could be read (time out, broken connection).
  bool waitOnce(SteadyClock::time_point deadline);
  void serveWatches(std::span<const pollfd> fds, const std::vector<WatchId>& ids);

  static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
  static void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void onSeatName(void* data, wl_seat* seat, const char* name);
  static void onKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd,
                       uint32_t size);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  zwlr_data_control_manager_v1* dataControl_ = nullptr;
  zwp_virtual_keyboard_manager_v1* virtualKeyboards_ = nullptr;
  std::string seatKeymap_;
  bool readPrepared_ = false;  // prepare() began a read that dispatch() ends

  struct Watch {
    int fd;
    short events;
    std::function<void(short)> onReady;
  };
  std::map<WatchId, Watch> watches_;
  WatchId lastWatch_ = 0;
  std::vector<WatchId> polledWatches_;  // in the order prepare() added them
};

}  // namespace wistrel::wayland
