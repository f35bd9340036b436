// What the key monitors see of the keys the applications forward: the event's kind, the
// helper's flags for the modifiers held (as on X11: Control is Command), the key's text, and no
// event for a modifier key. Each row a key as GTK 3 or Qt 5 forwards it.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <optional>
#include <string>

#include "platform/wayland/event_monitors.h"

namespace {

using wistrel::atspi::KeyStroke;
using wistrel::platform::EventType;
using wistrel::platform::kEventFlagMaskAlternate;
using wistrel::platform::kEventFlagMaskCommand;
using wistrel::platform::kEventFlagMaskShift;
using wistrel::wayland::keyMonitorEvent;

struct Row {
  const char* what;
  KeyStroke stroke;
  bool reported;
  EventType type;
  uint64_t flags;
  std::optional<std::string> text;
};

TEST(KeyMonitorEvent, KeysBecomeEventsWithTheHelpersFlagsAndModifierKeysNone) {
  const std::string right = "\xEF\x9C\x83";  // the private-use character of Right
  const Row rows[] = {
      {"Shift+Right released",
       {false, XKB_KEY_Right, 114, 0x1, ""},
       true,
       EventType::KeyUp,
       kEventFlagMaskShift,
       right},
      {"Shift+End pressed, Num Lock on",
       {true, XKB_KEY_End, 115, 0x11, ""},
       true,
       EventType::KeyDown,
       kEventFlagMaskShift,
       "\xEF\x9C\xAB"},
      {"Control+A released",
       {false, XKB_KEY_a, 38, 0x4, "\x01"},
       true,
       EventType::KeyUp,
       kEventFlagMaskCommand,
       "a"},
      {"Control+Shift+A (the toolkit's shifted keysym)",
       {false, XKB_KEY_A, 38, 0x5, ""},
       true,
       EventType::KeyUp,
       kEventFlagMaskCommand | kEventFlagMaskShift,
       "A"},
      {"Alt+x with Caps Lock",
       {true, XKB_KEY_x, 53, 0x8 | 0x2, "x"},
       true,
       EventType::KeyDown,
       kEventFlagMaskAlternate,
       "x"},
      {"a plain é", {true, XKB_KEY_eacute, 47, 0, "é"}, true, EventType::KeyDown, 0, "é"},
      {"Super+s: no flag for Super",
       {true, XKB_KEY_s, 39, 0x40, "s"},
       true,
       EventType::KeyDown,
       0,
       "s"},
      {"Shift_L released", {false, XKB_KEY_Shift_L, 50, 0x1, ""}, false, {}, 0, {}},
      {"Control_R pressed", {true, XKB_KEY_Control_R, 105, 0, ""}, false, {}, 0, {}},
      {"Caps_Lock", {true, XKB_KEY_Caps_Lock, 66, 0, ""}, false, {}, 0, {}},
      {"Num_Lock", {true, XKB_KEY_Num_Lock, 77, 0x10, ""}, false, {}, 0, {}},
      {"AltGr (ISO_Level3_Shift)", {true, XKB_KEY_ISO_Level3_Shift, 108, 0, ""}, false, {}, 0, {}},
      {"Super_L", {false, XKB_KEY_Super_L, 133, 0x40, ""}, false, {}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto event = keyMonitorEvent(row.stroke);
    ASSERT_EQ(event.has_value(), row.reported);
    if (!event) continue;
    EXPECT_EQ(event->type, row.type);
    EXPECT_EQ(event->modifierFlags, row.flags);
    EXPECT_EQ(event->charactersIgnoringModifiers, row.text);
    EXPECT_EQ(event->clickCount, 0);
  }
}

}  // namespace
