// Bounded calls into one application on the accessibility bus, for every service that reads the
// bus: a call that took the whole reply timeout puts the application on hold (Holds), and calls to
// an application on hold are refused at once.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/atspi/bus.h"
#include "platform/atspi/element.h"
#include "platform/platform.h"

namespace wistrel::atspi {

// Calls into the one application that owns an object. A call that took the whole reply timeout
// puts the application on hold, and calls to an application on hold are refused at once.
class Calls {
 public:
  Calls(Bus& a11y, AtspiAccessible* accessible)
      : a11y_(a11y), bus_(busNameOf(accessible)), link_(linkOf(accessible)) {}
  ~Calls() { clear(); }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  bool refused() { return !bus_.empty() && a11y_.holds().unresponsive(bus_); }
  // Hand this to one call.
  GError** error() {
    begin();
    return &error_;
  }
  // Before a call that tells its failure only by its result.
  void begin() {
    clear();
    started_ = a11y_.now();
  }
  // After a call given error(): true when it succeeded; else failure() says how it failed.
  bool ok() {
    if (error_ == nullptr) return true;
    if (!timedOut())
      failure_ =
          gone(error_->message) ? platform::kAXErrorInvalidUIElement : platform::kAXErrorFailure;
    clear();
    return false;
  }
  // After a call made after begin(): `succeeded` as its result says.
  bool ok(bool succeeded) {
    if (succeeded) return true;
    if (!timedOut()) failure_ = platform::kAXErrorFailure;
    return false;
  }
  platform::AXError failure() const { return failure_; }

 private:
  // A call that failed after the whole reply timeout: the application is not answering.
  bool timedOut() {
    if (a11y_.now() - started_ < kReplyTimeoutMs / 1000.0 * 0.9) return false;
    if (!bus_.empty()) a11y_.holds().noteTimeout(bus_, link_);
    failure_ = platform::kAXErrorCannotComplete;
    return true;
  }
  // Whether an error message says that the object or its application is gone.
  static bool gone(const char* message) {
    if (message == nullptr) return false;
    std::string text(message);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* sign :
         {"unknownobject", "unknown object", "serviceunknown", "not provided by any",
          "disconnected", "connection is closed", "does not exist"}) {
      if (text.find(sign) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    if (error_ != nullptr) g_error_free(error_);
    error_ = nullptr;
  }
  // The connection the library reaches the application by (its own, or the bus).
  static DBusConnection* linkOf(AtspiAccessible* accessible) {
    if (accessible == nullptr) return nullptr;
    AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
    return app != nullptr ? app->bus : nullptr;
  }
  Bus& a11y_;
  std::string bus_;
  DBusConnection* link_;
  GError* error_ = nullptr;
  double started_ = 0;
  platform::AXError failure_ = platform::kAXErrorFailure;
};

}  // namespace wistrel::atspi
