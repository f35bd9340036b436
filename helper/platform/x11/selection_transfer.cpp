#include "platform/x11/selection_transfer.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wistrel::x11 {

namespace {

using Match = std::function<bool(const XEvent&)>;

// Parts of an incremental transfer that a requestor stopped taking are dropped after this long.
constexpr auto kStaleTransfer = std::chrono::seconds(10);
// Parts of incremental transfers we send, at most.
constexpr size_t kMaxChunkBytes = 256u << 10;
// XGetWindowProperty counts in 32-bit units.
constexpr long kMaxPropertyLongs = static_cast<long>(kMaxTargetBytes / 4);

Bool matchesEvent(Display*, XEvent* event, XPointer match) {
  return (*reinterpret_cast<const Match*>(match))(*event) ? True : False;
}

XPointer asPointer(const Match& match) {
  return reinterpret_cast<XPointer>(const_cast<Match*>(&match));
}

size_t unitBytes(int format) { return format == 32 ? 4 : format == 16 ? 2 : 1; }

// Xlib's representation of property items (chars, shorts or longs) as packed bytes.
std::string pack(const unsigned char* data, int format, unsigned long items) {
  std::string bytes;
  if (data == nullptr || items == 0) return bytes;
  if (format == 32) {
    bytes.resize(items * 4);
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      auto value = static_cast<uint32_t>(values[i]);
      std::memcpy(bytes.data() + i * 4, &value, 4);
    }
  } else if (format == 16) {
    bytes.resize(items * 2);
    const short* values = reinterpret_cast<const short*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      auto value = static_cast<uint16_t>(values[i]);
      std::memcpy(bytes.data() + i * 2, &value, 2);
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(data), items);
  }
  return bytes;
}

// Writes packed bytes as property items of `format` (whole items only).
void changeProperty(Display* display, Window window, Atom property, Atom type, int format,
                    std::string_view bytes, int mode) {
  size_t unit = unitBytes(format);
  size_t items = bytes.size() / unit;
  if (format == 32) {
    std::vector<long> values(items);
    for (size_t i = 0; i < items; ++i) {
      uint32_t value;
      std::memcpy(&value, bytes.data() + i * 4, 4);
      values[i] = static_cast<long>(value);
    }
    XChangeProperty(display, window, property, type, 32, mode,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(items));
  } else if (format == 16) {
    std::vector<short> values(items);
    for (size_t i = 0; i < items; ++i) {
      uint16_t value;
      std::memcpy(&value, bytes.data() + i * 2, 2);
      values[i] = static_cast<short>(value);
    }
    XChangeProperty(display, window, property, type, 16, mode,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(items));
  } else {
    static const unsigned char nothing = 0;
    XChangeProperty(display, window, property, type, 8, mode,
                    items > 0 ? reinterpret_cast<const unsigned char*>(bytes.data()) : &nothing,
                    static_cast<int>(items));
  }
}

}  // namespace

bool waitForEvent(Connection& connection, const Match& match, SteadyClock::time_point deadline,
                  XEvent& out) {
  for (;;) {
    Display* display = connection.display();
    if (display == nullptr) return false;
    // Looks at the queue, then at what the server has sent, without blocking.
    if (XCheckIfEvent(display, &out, matchesEvent, asPointer(match))) return true;
    if (connection.display() == nullptr) return false;
    auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return false;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<int64_t>(ms, 60'000)));
  }
}

void takeQueuedEvents(Connection& connection, const Match& match,
                      const std::function<void(const XEvent&)>& handle) {
  XEvent event;
  while (Display* display = connection.display()) {
    if (!XCheckIfEvent(display, &event, matchesEvent, asPointer(match))) return;
    handle(event);
  }
}

bool readProperty(Display* display, Window window, Atom property, bool remove, TargetData& out,
                  bool* tooLarge) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  int status =
      XGetWindowProperty(display, window, property, 0, kMaxPropertyLongs, remove ? True : False,
                         AnyPropertyType, &type, &format, &items, &left, &data);
  bool ok = status == Success && type != None && left == 0 &&
            (format == 8 || format == 16 || format == 32);
  if (ok) {
    out.type = type;
    out.format = format;
    out.bytes = pack(data, format, items);
  } else if (status == Success && type != None && left != 0) {
    if (tooLarge != nullptr) *tooLarge = true;
    if (remove) XDeleteProperty(display, window, property);  // not taken, but out of the way
  }
  if (data != nullptr) XFree(data);
  return ok;
}

void writeProperty(Display* display, Window window, Atom property, const TargetData& data) {
  changeProperty(display, window, property, data.type, data.format, data.bytes, PropModeReplace);
}

size_t OutgoingTransfers::chunkBytes() {
  if (chunkBytes_ == 0) {
    Display* display = connection_.display();
    long units = display != nullptr ? XMaxRequestSize(display) : 0;
    size_t fits = units > 1024 ? static_cast<size_t>(units) * 4 - 1024 : 4096;
    chunkBytes_ = std::min(fits, kMaxChunkBytes) / 4 * 4;
  }
  return chunkBytes_;
}

void OutgoingTransfers::start(Window requestor, Atom property,
                              std::shared_ptr<const TargetData> data) {
  Display* display = connection_.display();
  if (display == nullptr || data == nullptr) return;
  if (data->bytes.size() <= chunkBytes()) {
    writeProperty(display, requestor, property, *data);
    return;
  }
  // Too large for one request: announce the size, then send a part each time the requestor
  // deletes the property.
  XSelectInput(display, requestor, PropertyChangeMask);
  long size = static_cast<long>(std::min<size_t>(data->bytes.size(), INT32_MAX));
  XChangeProperty(display, requestor, property, connection_.atom("INCR"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  transfers_.push_back(
      Transfer{requestor, property, std::move(data), 0, false, SteadyClock::now()});
}

bool OutgoingTransfers::onPropertyNotify(const XPropertyEvent& event) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (it == transfers_.end()) return involves(event.window);
  if (event.state != PropertyDelete) return true;
  sendNext(*it);
  if (it->finished) {
    Window requestor = it->requestor;
    transfers_.erase(it);
    if (!involves(requestor)) {
      if (Display* display = connection_.display()) XSelectInput(display, requestor, NoEventMask);
    }
  }
  return true;
}

void OutgoingTransfers::sendNext(Transfer& transfer) {
  Display* display = connection_.display();
  if (display == nullptr) {
    transfer.finished = true;
    return;
  }
  const TargetData& data = *transfer.data;
  size_t unit = unitBytes(data.format);
  size_t left = data.bytes.size() - transfer.sent;
  size_t size = std::min(left, chunkBytes()) / unit * unit;
  changeProperty(display, transfer.requestor, transfer.property, data.type, data.format,
                 std::string_view(data.bytes).substr(transfer.sent, size), PropModeAppend);
  transfer.sent += size;
  transfer.finished = size == 0;
  transfer.lastActivity = SteadyClock::now();
  XFlush(display);
}

bool OutgoingTransfers::involves(Window window) const {
  return std::any_of(transfers_.begin(), transfers_.end(),
                     [&](const Transfer& t) { return t.requestor == window; });
}

void OutgoingTransfers::dropStale() {
  auto now = SteadyClock::now();
  std::vector<Window> dropped;
  std::erase_if(transfers_, [&](const Transfer& t) {
    if (now - t.lastActivity < kStaleTransfer) return false;
    dropped.push_back(t.requestor);
    return true;
  });
  Display* display = connection_.display();
  for (Window window : dropped) {
    if (display != nullptr && !involves(window)) XSelectInput(display, window, NoEventMask);
  }
}

}  // namespace wistrel::x11
