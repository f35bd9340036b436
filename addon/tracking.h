// Which top-level menu is open, and renaming an item of it. No Node-API here: galvish.cpp turns
// JavaScript values into the optional texts below.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "menu.h"

namespace galvish {

// A weak reference to the open top-level menu: it never keeps the menu alive, and reads as none
// once the menu is destroyed. Stored by the tracking handlers on whatever thread posts the
// notifications, loaded by retitle on the JavaScript thread; each load and store is atomic with
// respect to the others.
//
// A mutex guards it instead of std::atomic<std::weak_ptr>: libstdc++ 12 has that type, but its
// load() drops its internal lock with relaxed ordering, so the read in load() is not ordered before
// the write of the next store(), and ThreadSanitizer reports the pair as a race.
class TrackedMenu {
 public:
  // A strong reference to the tracked menu, or null when there is none or it was destroyed.
  std::shared_ptr<Menu> load() const;
  // Tracks `menu`, replacing whatever was tracked.
  void store(const std::shared_ptr<Menu>& menu);
  // Forgets the tracked menu if it is `menu` itself (the same object, not one with equal contents).
  void clearIfSame(const Menu& menu);

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<Menu> menu_;
};

// All the addon keeps for the life of the process.
struct ProcessState {
  LocalNotificationCenter center;
  TrackedMenu trackedMenu;
};

// Observer bodies. A menu with a supermenu (a submenu opening or closing) changes nothing.
void handleBeginTracking(TrackedMenu& trackedMenu, const std::shared_ptr<Menu>& menu);
void handleEndTracking(TrackedMenu& trackedMenu, const std::shared_ptr<Menu>& menu);

// Adds the begin- and end-tracking observers to `center`, feeding `trackedMenu`. Call it once per
// centre; `trackedMenu` must outlive the centre.
void watchMenuTracking(NotificationCenter& center, TrackedMenu& trackedMenu);

// Renames the first item, in menu order, of the tracked menu's own items whose title equals `title`
// exactly. False when either text or the tracked menu is none, or no item has that title. The menu
// is held by a strong reference for the whole walk.
bool retitleMenu(const TrackedMenu& trackedMenu, const std::optional<std::string>& title,
                 const std::optional<std::string>& newTitle);

}  // namespace galvish
