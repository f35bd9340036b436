#include "tracking.h"

namespace galvish {

std::shared_ptr<Menu> TrackedMenu::load() const {
  std::lock_guard lock(mutex_);
  return menu_.lock();
}

void TrackedMenu::store(const std::shared_ptr<Menu>& menu) {
  std::lock_guard lock(mutex_);
  menu_ = menu;
}

void TrackedMenu::clearIfSame(const Menu& menu) {
  // Declared before the guard so that, should this be the last strong reference to a different
  // menu, that menu is destroyed after the mutex is released.
  std::shared_ptr<Menu> current;
  std::lock_guard lock(mutex_);
  current = menu_.lock();
  if (current.get() == &menu) menu_.reset();
}

void handleBeginTracking(TrackedMenu& trackedMenu, const std::shared_ptr<Menu>& menu) {
  if (menu && !menu->supermenu()) trackedMenu.store(menu);
}

void handleEndTracking(TrackedMenu& trackedMenu, const std::shared_ptr<Menu>& menu) {
  if (menu) trackedMenu.clearIfSame(*menu);
}

void watchMenuTracking(NotificationCenter& center, TrackedMenu& trackedMenu) {
  center.addObserver(MenuNotification::didBeginTracking,
                     [&trackedMenu](const std::shared_ptr<Menu>& menu) {
                       handleBeginTracking(trackedMenu, menu);
                     });
  center.addObserver(
      MenuNotification::didEndTracking,
      [&trackedMenu](const std::shared_ptr<Menu>& menu) { handleEndTracking(trackedMenu, menu); });
}

bool retitleMenu(const TrackedMenu& trackedMenu, const std::optional<std::string>& title,
                 const std::optional<std::string>& newTitle) {
  const std::shared_ptr<Menu> menu = trackedMenu.load();
  if (!title || !newTitle || !menu) return false;
  for (const auto& item : menu->itemArray()) {
    if (item->title() == *title) {
      item->setTitle(*newTitle);
      return true;
    }
  }
  return false;
}

}  // namespace galvish
