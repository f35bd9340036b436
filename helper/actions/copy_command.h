// Whether an application's Command+C menu item exists and is enabled.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace wistrel {

// Whether the menu item's shortcut is Command+C: its character is "c" in any case and its
// modifiers are Command alone (0, or unreadable).
bool isCopyCommand(platform::Accessibility& ax, const platform::AXElement& item);

// The first Command+C item in the menus of the application's menu bar (submenus are not entered)
// decides: whether it is enabled. False without a menu bar or without such an item.
bool copyCommandEnabled(platform::Accessibility& ax, int32_t pid);

}  // namespace wistrel
