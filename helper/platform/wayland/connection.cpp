#include "platform/wayland/connection.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wistrel::wayland {

namespace {

constexpr uint32_t kSeatVersion = 5;

}  // namespace

void Connection::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t version) {
  auto* self = static_cast<Connection*>(data);
  std::string_view which = interface;
  if (which == wl_seat_interface.name && self->seat_ == nullptr) {
    self->seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
    static const wl_seat_listener listener = {&Connection::onCapabilities, &Connection::onSeatName};
    wl_seat_add_listener(self->seat_, &listener, self);
  } else if (which == zwlr_data_control_manager_v1_interface.name &&
             self->dataControl_ == nullptr) {
    // Version 2 adds the primary selection; the clipboard is the same in version 1.
    self->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
  } else if (which == zwp_virtual_keyboard_manager_v1_interface.name &&
             self->virtualKeyboards_ == nullptr) {
    self->virtualKeyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}

void Connection::onGlobalRemove(void*, wl_registry*, uint32_t) {}

void Connection::onSeatName(void*, wl_seat*, const char*) {}

// A seat without a keyboard sends no keymap: the keyboard is asked for when the seat gains one
// (the test desktop's driver attaches it after the compositor started).
void Connection::onCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* self = static_cast<Connection*>(data);
  bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (hasKeyboard && self->keyboard_ == nullptr) {
    self->keyboard_ = wl_seat_get_keyboard(seat);
    static const wl_keyboard_listener listener = {
        &Connection::onKeymap,
        [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
        [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, wl_keyboard*, int32_t, int32_t) {},
    };
    wl_keyboard_add_listener(self->keyboard_, &listener, self);
  } else if (!hasKeyboard && self->keyboard_ != nullptr) {
    if (wl_keyboard_get_version(self->keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
      wl_keyboard_release(self->keyboard_);
    } else {
      wl_keyboard_destroy(self->keyboard_);
    }
    self->keyboard_ = nullptr;
  }
}

void Connection::onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* self = static_cast<Connection*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      // The text ends with a NUL, counted in the size.
      const char* text = static_cast<const char*>(map);
      self->seatKeymap_.assign(text, strnlen(text, size));
      munmap(map, size);
    }
  }
  close(fd);
}

Connection::Connection() {
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return;
  registry_ = wl_display_get_registry(display_);
  static const wl_registry_listener listener = {&Connection::onGlobal, &Connection::onGlobalRemove};
  wl_registry_add_listener(registry_, &listener, this);
  // The globals; then the seat's capabilities; then the keyboard's keymap.
  for (int i = 0; i < 3 && roundtrip(); ++i) {
  }
}

Connection::~Connection() {
  if (display_ == nullptr) return;
  if (readPrepared_) wl_display_cancel_read(display_);
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  if (dataControl_ != nullptr) proto::destroy(dataControl_);
  if (virtualKeyboards_ != nullptr) proto::destroy(virtualKeyboards_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void Connection::flush() {
  if (broken()) return;
  wl_display_flush(display_);  // EAGAIN: the rest goes out with the next flush
}

// A read prepare() began and no dispatch() ended: the loop stopped in between (it was ended while
// it prepared its wait). Nothing else reads on this thread, so it is ended here.
void Connection::endLeftRead() {
  if (!readPrepared_) return;
  readPrepared_ = false;
  wl_display_cancel_read(display_);
}

void Connection::dispatchAvailable() {
  if (broken()) return;
  endLeftRead();
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return;
  }
  wl_display_flush(display_);
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
}

bool Connection::waitOnce(SteadyClock::time_point deadline) {
  if (broken()) return false;
  endLeftRead();
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  std::vector<pollfd> fds{{wl_display_get_fd(display_), POLLIN, 0}};
  if (wl_display_flush(display_) < 0 && errno == EAGAIN) fds[0].events |= POLLOUT;
  std::vector<WatchId> ids;
  for (const auto& [id, watch] : watches_) {
    fds.push_back({watch.fd, watch.events, 0});
    ids.push_back(id);
  }
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  int ready = poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(left, 0)));
  bool read = false;
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    read = wl_display_read_events(display_) == 0;
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
  if (ready > 0) serveWatches(std::span<const pollfd>(fds).subspan(1), ids);
  return read || ready > 0;
}

bool Connection::roundtrip(int timeoutMs) {
  if (broken()) return false;
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &done);
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done && !broken() && SteadyClock::now() < deadline) waitOnce(deadline);
  // An answer that comes later finds no listener: the proxy is gone.
  wl_callback_destroy(callback);
  return done;
}

void Connection::pumpUntil(const std::function<bool()>& done, SteadyClock::time_point deadline) {
  while (!done() && !broken() && SteadyClock::now() < deadline) waitOnce(deadline);
}

Connection::WatchId Connection::watch(int fd, short events, std::function<void(short)> onReady) {
  WatchId id = ++lastWatch_;
  watches_.emplace(id, Watch{fd, events, std::move(onReady)});
  return id;
}

void Connection::unwatch(WatchId id) { watches_.erase(id); }

void Connection::serveWatches(std::span<const pollfd> fds, const std::vector<WatchId>& ids) {
  for (size_t i = 0; i < ids.size() && i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // A watch may end itself or others: each is looked up again.
    auto it = watches_.find(ids[i]);
    if (it == watches_.end()) continue;
    auto onReady = it->second.onReady;
    onReady(fds[i].revents);
  }
}

int Connection::prepare(std::vector<pollfd>& fds) {
  polledWatches_.clear();
  if (broken()) return -1;
  endLeftRead();
  // Events read during the last task (a bounded wait's) are handled now; what their listeners
  // posted runs before any wait.
  int handled = 0;
  while (wl_display_prepare_read(display_) != 0) {
    int count = wl_display_dispatch_pending(display_);
    if (count < 0) return -1;
    handled += count;
  }
  readPrepared_ = true;
  pollfd display{wl_display_get_fd(display_), POLLIN, 0};
  if (wl_display_flush(display_) < 0 && errno == EAGAIN) display.events |= POLLOUT;
  fds.push_back(display);
  for (const auto& [id, watch] : watches_) {
    fds.push_back({watch.fd, watch.events, 0});
    polledWatches_.push_back(id);
  }
  return handled > 0 ? 0 : -1;
}

void Connection::dispatch(std::span<const pollfd> fds) {
  if (!readPrepared_) return;
  readPrepared_ = false;
  if (!fds.empty() && (fds[0].revents & POLLIN)) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
  if (fds.size() > 1) serveWatches(fds.subspan(1), polledWatches_);
  flush();
}

}  // namespace wistrel::wayland
