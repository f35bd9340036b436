// Menu tracking under concurrency: notifications posted on one thread while another renames items,
// as when the platform posts on its menu thread and JavaScript calls retitle. Meant to run under
// ThreadSanitizer as well; the iteration counts are fixed and nothing waits on time.
#include "tracking.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "menu.h"

namespace galvish {
namespace {

constexpr int kRounds = 20000;

std::vector<std::string> titlesOf(const Menu& menu) {
  std::vector<std::string> titles;
  for (const auto& item : menu.itemArray()) titles.push_back(item->title());
  return titles;
}

class TrackingThreads : public ::testing::Test {
 protected:
  void SetUp() override { watchMenuTracking(state.center, state.trackedMenu); }

  void post(MenuNotification name, const std::shared_ptr<Menu>& menu) {
    state.center.post(name, menu);
  }

  bool retitle(const std::string& title, const std::string& newTitle) {
    return retitleMenu(state.trackedMenu, title, newTitle);
  }

  ProcessState state;
};

// One thread opens and closes a top-level menu, a submenu of it and (only closing) an unrelated
// menu, all with an item titled "A"; the other keeps flipping the tracked menu's "A" to "B" and
// back. Only the top-level menu may ever be renamed, and its title must follow the renames that
// succeeded.
TEST_F(TrackingThreads, RenamesOnlyTheTopLevelMenuWhileNotificationsArrive) {
  auto top = std::make_shared<LocalMenu>();
  top->addItem("A");
  top->addItem("x");
  auto sub = std::make_shared<LocalMenu>(top);
  sub->addItem("A");
  auto stranger = std::make_shared<LocalMenu>();
  stranger->addItem("A");

  std::thread poster([&] {
    for (int i = 0; i < kRounds; ++i) {
      post(MenuNotification::didBeginTracking, top);
      post(MenuNotification::didBeginTracking, sub);
      post(MenuNotification::didEndTracking, stranger);
      post(MenuNotification::didEndTracking, sub);
      post(MenuNotification::didEndTracking, top);
    }
  });

  std::string current = "A";
  std::string next = "B";
  for (int i = 0; i < kRounds; ++i) {
    if (retitle(current, next)) std::swap(current, next);
  }
  poster.join();

  EXPECT_EQ(titlesOf(*top), (std::vector<std::string>{current, "x"}));
  EXPECT_EQ(titlesOf(*sub), std::vector<std::string>{"A"});
  EXPECT_EQ(titlesOf(*stranger), std::vector<std::string>{"A"});
  // The last notification closed the top-level menu.
  EXPECT_EQ(state.trackedMenu.load(), nullptr);
  EXPECT_FALSE(retitle(current, next));
}

// Each round a new top-level menu opens and its only owner lets go of it while it is tracked, so
// menus die on the posting thread or, when retitle holds the last reference, on the renaming
// thread. Tracking must never keep one alive.
TEST_F(TrackingThreads, DestroyedMenusReadAsNoneWhileRenaming) {
  std::vector<std::weak_ptr<Menu>> opened;
  opened.reserve(kRounds);

  std::thread poster([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto menu = std::make_shared<LocalMenu>();
      menu->addItem("A");
      opened.push_back(menu);
      post(MenuNotification::didBeginTracking, menu);
    }
  });

  for (int i = 0; i < kRounds; ++i) retitle("A", "B");
  poster.join();

  for (const auto& menu : opened) ASSERT_TRUE(menu.expired());
  EXPECT_EQ(state.trackedMenu.load(), nullptr);
  EXPECT_FALSE(retitle("A", "B"));
}

// Two threads post for two top-level menus at once; whichever order they interleave in, each
// end-tracking clears only its own menu, and since every begin is followed by that menu's end,
// nothing is left tracked.
TEST_F(TrackingThreads, ConcurrentPostersLeaveNothingTrackedAfterTheirMenusClose) {
  auto first = std::make_shared<LocalMenu>();
  auto second = std::make_shared<LocalMenu>();
  first->addItem("A");
  second->addItem("A");

  auto openAndClose = [&](const std::shared_ptr<Menu>& menu) {
    for (int i = 0; i < kRounds; ++i) {
      post(MenuNotification::didBeginTracking, menu);
      post(MenuNotification::didEndTracking, menu);
    }
  };
  std::thread a(openAndClose, first);
  std::thread b(openAndClose, second);
  a.join();
  b.join();

  EXPECT_EQ(state.trackedMenu.load(), nullptr);
}

}  // namespace
}  // namespace galvish
