// The menu layer the addon works against: menus with a supermenu link and titled items, and a
// notification centre that announces when a menu begins or ends tracking (is opened or closed).
//
// The interfaces are what a platform backend implements; the Local* classes are our own in-memory
// implementation. The shipped module posts nothing to its centre, so no menu is ever tracked there
// until a platform backend exists. The test build creates and posts Local* menus itself.
//
// Titles are UTF-8. Texts that come from JavaScript are always valid UTF-8, and for valid UTF-8 two
// texts have equal bytes exactly when they have equal UTF-16 code units, so titles compare as
// bytes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace galvish {

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  // Both are safe to call from any thread.
  virtual std::string title() const = 0;
  virtual void setTitle(std::string title) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;
  // The menu this one is a submenu of; null for a top-level menu (and once the parent is gone).
  virtual std::shared_ptr<Menu> supermenu() const = 0;
  // The menu's own items in menu order; the items of its submenus are not among them.
  virtual std::vector<std::shared_ptr<MenuItem>> itemArray() const = 0;
};

enum class MenuNotification { didBeginTracking, didEndTracking };

class NotificationCenter {
 public:
  // Called with the menu the notification is about, on the thread that posts it.
  using Observer = std::function<void(const std::shared_ptr<Menu>&)>;

  virtual ~NotificationCenter() = default;
  // Observers stay registered for the centre's lifetime; there is no removal.
  virtual void addObserver(MenuNotification name, Observer observer) = 0;
};

class LocalMenuItem final : public MenuItem {
 public:
  explicit LocalMenuItem(std::string title) : title_(std::move(title)) {}

  std::string title() const override {
    std::lock_guard lock(mutex_);
    return title_;
  }

  void setTitle(std::string title) override {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
  }

 private:
  mutable std::mutex mutex_;
  std::string title_;
};

class LocalMenu final : public Menu {
 public:
  // The supermenu is held weakly, as a parent does not belong to its submenu.
  explicit LocalMenu(std::weak_ptr<Menu> supermenu = {}) : supermenu_(std::move(supermenu)) {}

  std::shared_ptr<Menu> supermenu() const override { return supermenu_.lock(); }

  std::vector<std::shared_ptr<MenuItem>> itemArray() const override {
    std::lock_guard lock(mutex_);
    return items_;
  }

  std::shared_ptr<MenuItem> addItem(std::string title) {
    auto item = std::make_shared<LocalMenuItem>(std::move(title));
    std::lock_guard lock(mutex_);
    items_.push_back(item);
    return item;
  }

 private:
  const std::weak_ptr<Menu> supermenu_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

class LocalNotificationCenter final : public NotificationCenter {
 public:
  void addObserver(MenuNotification name, Observer observer) override {
    std::lock_guard lock(mutex_);
    observers_.push_back({name, std::move(observer)});
  }

  // Calls every observer of `name`, in the order they were added, on the calling thread, before
  // returning. No lock is held during the calls, so an observer may post or add observers itself.
  void post(MenuNotification name, const std::shared_ptr<Menu>& menu) const {
    std::vector<Observer> toCall;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : observers_) {
        if (entry.name == name) toCall.push_back(entry.observer);
      }
    }
    for (const auto& observer : toCall) observer(menu);
  }

 private:
  struct Entry {
    MenuNotification name;
    Observer observer;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> observers_;
};

}  // namespace galvish
