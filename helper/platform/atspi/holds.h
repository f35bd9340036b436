// Holds on applications that stopped answering: after one let a reply time out, calls to it fail
// at once for a while, so one command against a hung application waits one timeout, not one per
// call. An application is named by a key of its caller's choosing: its name on the accessibility
// bus, or what a backend names the owner of a selection by.
//
// Threads: the loop thread only. Ping answers are taken by libdbus from the loop's GLib context.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <map>
#include <string>

namespace wistrel::atspi {

// How long a hold lasts at most.
inline constexpr double kUnresponsiveHoldSeconds = 2.0;

class Holds {
 public:
  // `now`: the clock the holds run on, in seconds.
  explicit Holds(std::function<double()> now) : now_(std::move(now)) {}
  ~Holds();
  Holds(const Holds&) = delete;
  Holds& operator=(const Holds&) = delete;

  // Calls into an application whose replies stopped coming are refused for a while.
  bool unresponsive(const std::string& key);
  void noteTimeout(const std::string& key);
  // The same for an application on the accessibility bus, reached over `bus`: it is pinged, and
  // its hold ends as soon as it answers (an application continued after a stop is read again at
  // once), or after kUnresponsiveHoldSeconds at the latest.
  void noteTimeout(const std::string& busName, DBusConnection* bus);
  // Ends every hold (and forgets the pings waiting for an answer).
  void clear();

 private:
  struct Hold {
    double until = 0;
    DBusPendingCall* ping = nullptr;  // owned; null when none is waiting
  };
  void endHold(std::map<std::string, Hold, std::less<>>::iterator hold);
  static void onPingReply(DBusPendingCall* pending, void* data);

  std::function<double()> now_;
  std::map<std::string, Hold, std::less<>> holds_;
};

}  // namespace wistrel::atspi
