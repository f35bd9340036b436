// What applications announce on the accessibility bus about their focus and their text, kept for
// the accessibility service so that it need not ask again what an announcement already told.
//
// - Focus: per application, the object that last said it took the focus
//   (object:state-changed:focused), until it says it lost it. An announcement is only a lead: the
//   reader confirms the object's states before it answers with it.
// - Text: for the objects the service keeps a text of (watch()), how many times each said its
//   text changed, or its caret or selection moved. A kept text is current while its count stands.
//
// The announcements are asked of the registry and read off the accessibility bus by this object,
// on a connection of its own, without waiting on anyone: the accessibility library's own
// listeners would register again, waiting on each registration, every time the registry comes
// back, and without a display it comes back and ends again and again. Objects are named by their
// application's bus name and their path (the library may hold more than one proxy for one
// object).
//
// The connection is read from the GLib context that Bus dispatches: announcements arrive
// between two loop tasks, never inside one.
//
// Threads: the loop thread only.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/atspi/bus.h"

namespace wistrel::atspi {

class ObjectEvents {
 public:
  explicit ObjectEvents(Bus& bus);
  ~ObjectEvents();
  ObjectEvents(const ObjectEvents&) = delete;
  ObjectEvents& operator=(const ObjectEvents&) = delete;

  // Asks for the announcements if the accessibility library is ready and they were not asked for
  // yet. True once they were.
  bool listen();
  // When they were last asked for (Bus::now()); none before. Applications learn of it
  // from the registry a moment later.
  std::optional<double> listeningSince() const { return since_; }

  // The path of the object of the application on `busName` that last announced it took the
  // focus and has not announced it lost it since; none when there is none.
  std::optional<std::string> claimant(const std::string& busName) const;

  // Counts the text announcements of `accessible` from now on, until unwatch().
  void watch(AtspiAccessible* accessible);
  void unwatch(AtspiAccessible* accessible);
  struct Counts {
    uint64_t text = 0;       // insertions and deletions
    uint64_t selection = 0;  // caret moves and selection changes
    bool operator==(const Counts&) const = default;
  };
  // The counts of a watched object; none for one that is not watched.
  std::optional<Counts> counts(AtspiAccessible* accessible) const;

  // Called with the application's bus name and the object's path for each
  // object:text-selection-changed announcement from now on; an empty function stops it.
  using SelectionChanged = std::function<void(const std::string& busName, const std::string& path)>;
  void onSelectionChanged(SelectionChanged handler) { selectionChanged_ = std::move(handler); }

  // Takes one message of the bus, as the connection's filter does.
  void take(DBusMessage* message);

 private:
  using Key = std::pair<std::string, std::string>;  // bus name, path
  static Key keyOf(AtspiAccessible* accessible);
  void askRegistry();

  Bus& a11y_;
  DBusConnection* bus_ = nullptr;  // owned: a private connection to the accessibility bus
  bool tried_ = false;
  std::optional<double> since_;
  std::map<std::string, std::string, std::less<>> claimants_;  // bus name -> path
  std::map<Key, Counts> watched_;
  SelectionChanged selectionChanged_;
};

}  // namespace wistrel::atspi
