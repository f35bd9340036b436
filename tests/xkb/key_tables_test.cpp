// The helper's keys as keysyms: the text and flags of key events, and the keys of its strokes.
#include "platform/xkb/key_tables.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace wistrel::xkb {
namespace {

TEST(KeyEventText, IsTheKeysCharacterOrThePrivateUseCharacterOfAFunctionKey) {
  const std::pair<xkb_keysym_t, std::optional<std::string>> cases[] = {
      {XKB_KEY_a, "a"},
      {XKB_KEY_A, "A"},
      {XKB_KEY_eacute, "é"},
      {XKB_KEY_Cyrillic_ef, "ф"},
      {0x100263A, "☺"},  // a Unicode keysym
      {XKB_KEY_Return, "\r"},
      {XKB_KEY_Tab, "\t"},
      {XKB_KEY_Escape, "\x1b"},
      {XKB_KEY_BackSpace, "\x7f"},
      {XKB_KEY_Delete, "\xef\x9c\xa8"},  // U+F728
      {XKB_KEY_Right, "\xef\x9c\x83"},   // U+F703
      {XKB_KEY_Up, "\xef\x9c\x80"},      // U+F700
      {XKB_KEY_F1, "\xef\x9c\x84"},      // U+F704
      {XKB_KEY_F12, "\xef\x9c\x8f"},     // U+F70F
      {XKB_KEY_Shift_L, std::nullopt},
      {XKB_KEY_Control_L, std::nullopt},
      {XKB_KEY_NoSymbol, std::nullopt},
  };
  for (const auto& [keysym, text] : cases) EXPECT_EQ(keysymText(keysym), text) << keysym;
}

TEST(KeyEventFlags, ControlStandsForCommandBothWays) {
  using platform::kEventFlagMaskAlternate;
  using platform::kEventFlagMaskCommand;
  using platform::kEventFlagMaskControl;
  using platform::kEventFlagMaskShift;
  const ModifierSet shift = modifierBit(ModifierKind::Shift);
  const ModifierSet control = modifierBit(ModifierKind::Control);
  const ModifierSet alt = modifierBit(ModifierKind::Alt);
  const ModifierSet other = modifierBit(ModifierKind::Other);
  EXPECT_EQ(flagsOfModifiers(control), kEventFlagMaskCommand);
  EXPECT_EQ(flagsOfModifiers(shift | alt | other), kEventFlagMaskShift | kEventFlagMaskAlternate);
  EXPECT_EQ(flagsOfModifiers(0), 0u);
  EXPECT_EQ(modifiersOfFlags(kEventFlagMaskCommand), control);
  EXPECT_EQ(modifiersOfFlags(kEventFlagMaskControl), control);
  EXPECT_EQ(modifiersOfFlags(kEventFlagMaskCommand | kEventFlagMaskShift | kEventFlagMaskAlternate),
            control | shift | alt);
  EXPECT_EQ(modifiersOfFlags(0x10000 | 0x800000), 0);  // caps lock, function key: none pressed
}

TEST(VirtualKeys, NameTheKeysOfTheHelpersStrokes) {
  EXPECT_EQ(keysymOfVirtualKey(8), xkb_keysym_t{XKB_KEY_c});
  EXPECT_EQ(keysymOfVirtualKey(9), xkb_keysym_t{XKB_KEY_v});
  EXPECT_EQ(keysymOfVirtualKey(0), xkb_keysym_t{XKB_KEY_a});
  EXPECT_EQ(keysymOfVirtualKey(55), xkb_keysym_t{XKB_KEY_Control_L});  // the command key
  EXPECT_EQ(keysymOfVirtualKey(56), xkb_keysym_t{XKB_KEY_Shift_L});
  EXPECT_EQ(keysymOfVirtualKey(58), xkb_keysym_t{XKB_KEY_Alt_L});
  EXPECT_EQ(keysymOfVirtualKey(124), xkb_keysym_t{XKB_KEY_Right});
  EXPECT_EQ(keysymOfVirtualKey(10), XKB_KEY_NoSymbol);
  EXPECT_EQ(keysymOfVirtualKey(0xFFFF), XKB_KEY_NoSymbol);
}

}  // namespace
}  // namespace wistrel::xkb
