// Moving selection data between X clients: the waits and property reads that reading another
// client's selection is made of, and sending our own data to clients that ask for it (large data
// goes in increments).
//
// Waits are bounded and take only the events they wait for off the queue: every other event
// stays queued, in order, for the loop.
//
// Threads: the loop thread only.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/clipboard_bounds.h"
#include "platform/x11/connection.h"

namespace wistrel::x11 {

using SteadyClock = std::chrono::steady_clock;

// The value of one target as it travels in a window property. Items of format 16 and 32 are
// packed as 2- and 4-byte values in the machine's byte order (Xlib hands them over as shorts and
// longs).
struct TargetData {
  Atom type = None;
  int format = 8;  // 8, 16 or 32
  std::string bytes;
};

// The most we take of one target: more is not read.
inline constexpr size_t kMaxTargetBytes = platform::kMaxTypeBytes;

// Waits until an event that `match` accepts is queued or arrives, or until `deadline`; takes that
// one event off the queue into `out`. False at the deadline or when the connection is gone.
bool waitForEvent(Connection& connection, const std::function<bool(const XEvent&)>& match,
                  SteadyClock::time_point deadline, XEvent& out);

// Takes every queued event that `match` accepts, oldest first, without waiting and without
// touching the others.
void takeQueuedEvents(Connection& connection, const std::function<bool(const XEvent&)>& match,
                      const std::function<void(const XEvent&)>& handle);

// Reads a property whole (deleting it with `remove`); false when it does not exist, or when it
// holds more than kMaxTargetBytes (then `tooLarge`, when given, is set).
bool readProperty(Display* display, Window window, Atom property, bool remove, TargetData& out,
                  bool* tooLarge = nullptr);

// Writes `data` into a property, replacing what it held.
void writeProperty(Display* display, Window window, Atom property, const TargetData& data);

// Sends data to the clients that asked for it: small data at once, large data in increments
// as each requestor takes the part before.
class OutgoingTransfers {
 public:
  explicit OutgoingTransfers(Connection& connection) : connection_(connection) {}
  // Puts `data` into `property` of `requestor`: whole, or the announcement of an incremental
  // transfer that later PropertyNotify events drive. The caller then sends SelectionNotify.
  void start(Window requestor, Atom property, std::shared_ptr<const TargetData> data);
  // True when the event concerns one of our transfers (then it was handled).
  bool onPropertyNotify(const XPropertyEvent& event);
  bool involves(Window window) const;
  // Transfers whose requestor stopped taking parts are dropped after a while.
  void dropStale();
  size_t chunkBytes();

 private:
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    std::shared_ptr<const TargetData> data;
    size_t sent = 0;
    bool finished = false;  // the closing empty part is written
    SteadyClock::time_point lastActivity;
  };
  void sendNext(Transfer& transfer);

  Connection& connection_;
  std::vector<Transfer> transfers_;
  size_t chunkBytes_ = 0;
};

}  // namespace wistrel::x11
