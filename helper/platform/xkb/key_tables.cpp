#include "platform/xkb/key_tables.h"

#include <xkbcommon/xkbcommon.h>

#include <utility>

#include "platform/atspi/text_units.h"
#include "platform/platform.h"

namespace wistrel::xkb {

namespace {

// The helper's virtual key codes and the keys they stand for.
constexpr std::pair<uint16_t, xkb_keysym_t> kVirtualKeys[] = {
    {0, XKB_KEY_a},
    {1, XKB_KEY_s},
    {2, XKB_KEY_d},
    {3, XKB_KEY_f},
    {4, XKB_KEY_h},
    {5, XKB_KEY_g},
    {6, XKB_KEY_z},
    {7, XKB_KEY_x},
    {8, XKB_KEY_c},
    {9, XKB_KEY_v},
    {11, XKB_KEY_b},
    {12, XKB_KEY_q},
    {13, XKB_KEY_w},
    {14, XKB_KEY_e},
    {15, XKB_KEY_r},
    {16, XKB_KEY_y},
    {17, XKB_KEY_t},
    {18, XKB_KEY_1},
    {19, XKB_KEY_2},
    {20, XKB_KEY_3},
    {21, XKB_KEY_4},
    {22, XKB_KEY_6},
    {23, XKB_KEY_5},
    {24, XKB_KEY_equal},
    {25, XKB_KEY_9},
    {26, XKB_KEY_7},
    {27, XKB_KEY_minus},
    {28, XKB_KEY_8},
    {29, XKB_KEY_0},
    {30, XKB_KEY_bracketright},
    {31, XKB_KEY_o},
    {32, XKB_KEY_u},
    {33, XKB_KEY_bracketleft},
    {34, XKB_KEY_i},
    {35, XKB_KEY_p},
    {36, XKB_KEY_Return},
    {37, XKB_KEY_l},
    {38, XKB_KEY_j},
    {39, XKB_KEY_apostrophe},
    {40, XKB_KEY_k},
    {41, XKB_KEY_semicolon},
    {42, XKB_KEY_backslash},
    {43, XKB_KEY_comma},
    {44, XKB_KEY_slash},
    {45, XKB_KEY_n},
    {46, XKB_KEY_m},
    {47, XKB_KEY_period},
    {48, XKB_KEY_Tab},
    {49, XKB_KEY_space},
    {50, XKB_KEY_grave},
    {51, XKB_KEY_BackSpace},
    {53, XKB_KEY_Escape},
    {54, XKB_KEY_Control_R},
    {55, XKB_KEY_Control_L},
    {56, XKB_KEY_Shift_L},
    {57, XKB_KEY_Caps_Lock},
    {58, XKB_KEY_Alt_L},
    {59, XKB_KEY_Control_L},
    {60, XKB_KEY_Shift_R},
    {61, XKB_KEY_Alt_R},
    {62, XKB_KEY_Control_R},
    {65, XKB_KEY_KP_Decimal},
    {67, XKB_KEY_KP_Multiply},
    {69, XKB_KEY_KP_Add},
    {75, XKB_KEY_KP_Divide},
    {76, XKB_KEY_KP_Enter},
    {78, XKB_KEY_KP_Subtract},
    {81, XKB_KEY_KP_Equal},
    {82, XKB_KEY_KP_0},
    {83, XKB_KEY_KP_1},
    {84, XKB_KEY_KP_2},
    {85, XKB_KEY_KP_3},
    {86, XKB_KEY_KP_4},
    {87, XKB_KEY_KP_5},
    {88, XKB_KEY_KP_6},
    {89, XKB_KEY_KP_7},
    {91, XKB_KEY_KP_8},
    {92, XKB_KEY_KP_9},
    {96, XKB_KEY_F5},
    {97, XKB_KEY_F6},
    {98, XKB_KEY_F7},
    {99, XKB_KEY_F3},
    {100, XKB_KEY_F8},
    {101, XKB_KEY_F9},
    {103, XKB_KEY_F11},
    {109, XKB_KEY_F10},
    {111, XKB_KEY_F12},
    {114, XKB_KEY_Insert},
    {115, XKB_KEY_Home},
    {116, XKB_KEY_Page_Up},
    {117, XKB_KEY_Delete},
    {118, XKB_KEY_F4},
    {119, XKB_KEY_End},
    {120, XKB_KEY_F2},
    {121, XKB_KEY_Page_Down},
    {122, XKB_KEY_F1},
    {123, XKB_KEY_Left},
    {124, XKB_KEY_Right},
    {125, XKB_KEY_Down},
    {126, XKB_KEY_Up},
};

// Keys that type no character, with the private-use characters the helper's key events carry
// for them; Backspace and Delete carry what the helper's events say for those two keys.
constexpr std::pair<xkb_keysym_t, char32_t> kFunctionKeys[] = {
    {XKB_KEY_Up, 0xF700},         {XKB_KEY_Down, 0xF701},         {XKB_KEY_Left, 0xF702},
    {XKB_KEY_Right, 0xF703},      {XKB_KEY_KP_Up, 0xF700},        {XKB_KEY_KP_Down, 0xF701},
    {XKB_KEY_KP_Left, 0xF702},    {XKB_KEY_KP_Right, 0xF703},     {XKB_KEY_Insert, 0xF727},
    {XKB_KEY_Delete, 0xF728},     {XKB_KEY_Home, 0xF729},         {XKB_KEY_Begin, 0xF72A},
    {XKB_KEY_End, 0xF72B},        {XKB_KEY_Page_Up, 0xF72C},      {XKB_KEY_Page_Down, 0xF72D},
    {XKB_KEY_Print, 0xF72E},      {XKB_KEY_Scroll_Lock, 0xF72F},  {XKB_KEY_Pause, 0xF730},
    {XKB_KEY_Sys_Req, 0xF731},    {XKB_KEY_Break, 0xF732},        {XKB_KEY_Menu, 0xF735},
    {XKB_KEY_Help, 0xF746},       {XKB_KEY_KP_Home, 0xF729},      {XKB_KEY_KP_End, 0xF72B},
    {XKB_KEY_KP_Page_Up, 0xF72C}, {XKB_KEY_KP_Page_Down, 0xF72D}, {XKB_KEY_KP_Insert, 0xF727},
    {XKB_KEY_KP_Delete, 0xF728},  {XKB_KEY_BackSpace, 0x7F},
};

bool isLockKeysym(xkb_keysym_t keysym) {
  return keysym == XKB_KEY_Caps_Lock || keysym == XKB_KEY_Shift_Lock ||
         keysym == XKB_KEY_Num_Lock || keysym == XKB_KEY_Scroll_Lock ||
         keysym == XKB_KEY_ISO_Lock || keysym == XKB_KEY_ISO_Level3_Lock ||
         keysym == XKB_KEY_ISO_Level5_Lock || keysym == XKB_KEY_ISO_Group_Lock;
}

}  // namespace

uint64_t flagsOfModifiers(ModifierSet held) {
  uint64_t flags = 0;
  if (held & modifierBit(ModifierKind::Shift)) flags |= platform::kEventFlagMaskShift;
  if (held & modifierBit(ModifierKind::Control)) flags |= platform::kEventFlagMaskCommand;
  if (held & modifierBit(ModifierKind::Alt)) flags |= platform::kEventFlagMaskAlternate;
  return flags;
}

ModifierSet modifiersOfFlags(uint64_t flags) {
  ModifierSet set = 0;
  if (flags & platform::kEventFlagMaskShift) set |= modifierBit(ModifierKind::Shift);
  if (flags & (platform::kEventFlagMaskCommand | platform::kEventFlagMaskControl)) {
    set |= modifierBit(ModifierKind::Control);
  }
  if (flags & platform::kEventFlagMaskAlternate) set |= modifierBit(ModifierKind::Alt);
  return set;
}

xkb_keysym_t keysymOfVirtualKey(uint16_t keyCode) {
  for (const auto& [code, keysym] : kVirtualKeys) {
    if (code == keyCode) return keysym;
  }
  return XKB_KEY_NoSymbol;
}

std::optional<std::string> keysymText(xkb_keysym_t keysym) {
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  for (const auto& [sym, c] : kFunctionKeys) {
    if (sym == keysym) return atspi::utf8Of(c);
  }
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) {
    return atspi::utf8Of(static_cast<char32_t>(0xF704 + (keysym - XKB_KEY_F1)));
  }
  char buffer[8];
  int written = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
  if (written <= 1) return std::nullopt;  // the count includes the terminating NUL
  return std::string(buffer, static_cast<size_t>(written - 1));
}

ModifierKind modifierKindOfKeysym(xkb_keysym_t keysym) {
  switch (keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return ModifierKind::Shift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
      return ModifierKind::Control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
      return ModifierKind::Alt;
    default:
      return isLockKeysym(keysym) ? ModifierKind::NotModifier : ModifierKind::Other;
  }
}
}  // namespace wistrel::xkb
