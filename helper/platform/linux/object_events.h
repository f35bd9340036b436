// What applications announce on the accessibility bus about their focus and their text, kept for
// the accessibility service so that it need not ask again what an announcement already told.
//
// - Focus: per application, the objects that said they took the focus (object:state-changed:
//   focused) and have not said since that they lost it, latest first. A claim is only a lead:
//   toolkits also announce focus for containers, and an announcement can be stale by the time it
//   is read, so the reader confirms each claimant's states before it answers with one.
// - Text: for the objects the service keeps a text of (watch()), how many times each said its
//   text changed, or its caret or selection moved. A kept text is current while its count stands.
//
// The listeners are registered once the accessibility library is set up (listen()). The library
// hands events over from the GLib context that Connection dispatches, so they arrive between two
// loop tasks, never inside one: what is read during a task stays as it was read.
//
// Threads: the loop thread only.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/connection.h"

namespace wistrel::linuxdesk {

class ObjectEvents {
 public:
  explicit ObjectEvents(Connection& connection);
  ~ObjectEvents();
  ObjectEvents(const ObjectEvents&) = delete;
  ObjectEvents& operator=(const ObjectEvents&) = delete;

  // Registers the listeners if the accessibility library is ready and they are not registered
  // yet. True while they are.
  bool listen();
  // When the listeners were registered (Connection::now()); none before.
  std::optional<double> listeningSince() const { return since_; }

  // The application's focus claimants, latest first: references owned by this object, valid
  // until the next call of a non-const member or the next dispatch of the loop.
  std::vector<AtspiAccessible*> claimants(const std::string& busName) const;
  // Makes `accessible` the latest claimant of its application (one a search found).
  void claim(AtspiAccessible* accessible);
  // Forgets a claimant that no longer says it is focused, or is gone.
  void drop(AtspiAccessible* accessible);

  // Counts the text events of `accessible` from now on, until unwatch().
  void watch(AtspiAccessible* accessible);
  void unwatch(AtspiAccessible* accessible);
  struct Counts {
    uint64_t text = 0;       // insertions and deletions
    uint64_t selection = 0;  // caret moves and selection changes
    bool operator==(const Counts&) const = default;
  };
  // The counts of a watched object; none for one that is not watched.
  std::optional<Counts> counts(AtspiAccessible* accessible) const;

  // Takes one event, as the library's listener does.
  void take(const AtspiEvent& event);

 private:
  // An object by its application's bus name and its path: the library may hand out more than one
  // proxy for the same object.
  using Key = std::pair<std::string, std::string>;
  static Key keyOf(AtspiAccessible* accessible);
  void forgetGoneApplications();

  Connection& connection_;
  AtspiEventListener* listener_ = nullptr;  // owned
  std::optional<double> since_;
  std::map<std::string, std::vector<AtspiAccessible*>, std::less<>>
      claimants_;  // owned, latest last
  std::map<Key, Counts> watched_;
};

}  // namespace wistrel::linuxdesk
