#include "platform/linux/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <utility>

#include "platform/linux/text_units.h"
#include "platform/platform.h"

namespace wistrel::linuxdesk {

namespace {

// The helper's virtual key codes and the keys they stand for.
constexpr std::pair<uint16_t, KeySym> kVirtualKeys[] = {
    {0, XK_a},
    {1, XK_s},
    {2, XK_d},
    {3, XK_f},
    {4, XK_h},
    {5, XK_g},
    {6, XK_z},
    {7, XK_x},
    {8, XK_c},
    {9, XK_v},
    {11, XK_b},
    {12, XK_q},
    {13, XK_w},
    {14, XK_e},
    {15, XK_r},
    {16, XK_y},
    {17, XK_t},
    {18, XK_1},
    {19, XK_2},
    {20, XK_3},
    {21, XK_4},
    {22, XK_6},
    {23, XK_5},
    {24, XK_equal},
    {25, XK_9},
    {26, XK_7},
    {27, XK_minus},
    {28, XK_8},
    {29, XK_0},
    {30, XK_bracketright},
    {31, XK_o},
    {32, XK_u},
    {33, XK_bracketleft},
    {34, XK_i},
    {35, XK_p},
    {36, XK_Return},
    {37, XK_l},
    {38, XK_j},
    {39, XK_apostrophe},
    {40, XK_k},
    {41, XK_semicolon},
    {42, XK_backslash},
    {43, XK_comma},
    {44, XK_slash},
    {45, XK_n},
    {46, XK_m},
    {47, XK_period},
    {48, XK_Tab},
    {49, XK_space},
    {50, XK_grave},
    {51, XK_BackSpace},
    {53, XK_Escape},
    {54, XK_Control_R},
    {55, XK_Control_L},
    {56, XK_Shift_L},
    {57, XK_Caps_Lock},
    {58, XK_Alt_L},
    {59, XK_Control_L},
    {60, XK_Shift_R},
    {61, XK_Alt_R},
    {62, XK_Control_R},
    {65, XK_KP_Decimal},
    {67, XK_KP_Multiply},
    {69, XK_KP_Add},
    {75, XK_KP_Divide},
    {76, XK_KP_Enter},
    {78, XK_KP_Subtract},
    {81, XK_KP_Equal},
    {82, XK_KP_0},
    {83, XK_KP_1},
    {84, XK_KP_2},
    {85, XK_KP_3},
    {86, XK_KP_4},
    {87, XK_KP_5},
    {88, XK_KP_6},
    {89, XK_KP_7},
    {91, XK_KP_8},
    {92, XK_KP_9},
    {96, XK_F5},
    {97, XK_F6},
    {98, XK_F7},
    {99, XK_F3},
    {100, XK_F8},
    {101, XK_F9},
    {103, XK_F11},
    {109, XK_F10},
    {111, XK_F12},
    {114, XK_Insert},
    {115, XK_Home},
    {116, XK_Page_Up},
    {117, XK_Delete},
    {118, XK_F4},
    {119, XK_End},
    {120, XK_F2},
    {121, XK_Page_Down},
    {122, XK_F1},
    {123, XK_Left},
    {124, XK_Right},
    {125, XK_Down},
    {126, XK_Up},
};

// Keys that type no character, with the private-use characters the helper's key events carry
// for them; Backspace and Delete carry what the helper's events say for those two keys.
constexpr std::pair<KeySym, char32_t> kFunctionKeys[] = {
    {XK_Up, 0xF700},         {XK_Down, 0xF701},         {XK_Left, 0xF702},
    {XK_Right, 0xF703},      {XK_KP_Up, 0xF700},        {XK_KP_Down, 0xF701},
    {XK_KP_Left, 0xF702},    {XK_KP_Right, 0xF703},     {XK_Insert, 0xF727},
    {XK_Delete, 0xF728},     {XK_Home, 0xF729},         {XK_Begin, 0xF72A},
    {XK_End, 0xF72B},        {XK_Page_Up, 0xF72C},      {XK_Page_Down, 0xF72D},
    {XK_Print, 0xF72E},      {XK_Scroll_Lock, 0xF72F},  {XK_Pause, 0xF730},
    {XK_Sys_Req, 0xF731},    {XK_Break, 0xF732},        {XK_Menu, 0xF735},
    {XK_Help, 0xF746},       {XK_KP_Home, 0xF729},      {XK_KP_End, 0xF72B},
    {XK_KP_Page_Up, 0xF72C}, {XK_KP_Page_Down, 0xF72D}, {XK_KP_Insert, 0xF727},
    {XK_KP_Delete, 0xF728},  {XK_BackSpace, 0x7F},
};

bool isLockKeysym(KeySym keysym) {
  return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock ||
         keysym == XK_Scroll_Lock || keysym == XK_ISO_Lock || keysym == XK_ISO_Level3_Lock ||
         keysym == XK_ISO_Level5_Lock || keysym == XK_ISO_Group_Lock;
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

KeySym keysymOfVirtualKey(uint16_t keyCode) {
  for (const auto& [code, keysym] : kVirtualKeys) {
    if (code == keyCode) return keysym;
  }
  return NoSymbol;
}

std::optional<std::string> keysymText(KeySym keysym) {
  if (keysym == NoSymbol) return std::nullopt;
  for (const auto& [sym, c] : kFunctionKeys) {
    if (sym == keysym) return utf8Of(c);
  }
  if (keysym >= XK_F1 && keysym <= XK_F35) {
    return utf8Of(static_cast<char32_t>(0xF704 + (keysym - XK_F1)));
  }
  char buffer[8];
  int written = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), buffer, sizeof buffer);
  if (written <= 1) return std::nullopt;  // the count includes the terminating NUL
  return std::string(buffer, static_cast<size_t>(written - 1));
}

ModifierKind modifierKindOfKeysym(KeySym keysym) {
  switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
      return ModifierKind::Shift;
    case XK_Control_L:
    case XK_Control_R:
      return ModifierKind::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return ModifierKind::Alt;
    default:
      return isLockKeysym(keysym) ? ModifierKind::NotModifier : ModifierKind::Other;
  }
}

void KeyboardMap::load(Display* display) {
  keysyms_.fill(NoSymbol);
  shifted_.fill(NoSymbol);
  kinds_.fill(ModifierKind::NotModifier);
  if (display == nullptr) return;
  int low = 0;
  int high = 0;
  XDisplayKeycodes(display, &low, &high);
  low = std::max(low, 0);
  high = std::min(high, 255);
  int perCode = 0;
  if (high >= low) {
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    for (int code = low; map != nullptr && code <= high; ++code) {
      const KeySym* syms = map + static_cast<ptrdiff_t>(code - low) * perCode;
      if (perCode > 0) keysyms_[code] = syms[0];
      if (perCode > 1) shifted_[code] = syms[1];
    }
    if (map != nullptr) XFree(map);
  }
  XModifierKeymap* modifiers = XGetModifierMapping(display);
  if (modifiers == nullptr) return;
  for (int index = 0; index < 8; ++index) {
    for (int i = 0; i < modifiers->max_keypermod; ++i) {
      KeyCode code = modifiers->modifiermap[index * modifiers->max_keypermod + i];
      if (code == 0) continue;
      KeySym sym = keysyms_[code];
      ModifierKind kind = modifierKindOfKeysym(sym);
      // A key of the Shift or Control row whose symbol says nothing else is of that row's kind.
      if (kind == ModifierKind::Other && sym == NoSymbol) {
        kind = index == ShiftMapIndex     ? ModifierKind::Shift
               : index == ControlMapIndex ? ModifierKind::Control
               : index == LockMapIndex    ? ModifierKind::NotModifier
                                          : ModifierKind::Other;
      }
      if (index == LockMapIndex) kind = ModifierKind::NotModifier;
      kinds_[code] = kind;
    }
  }
  XFreeModifiermap(modifiers);
}

KeyCode KeyboardMap::keycodeOf(KeySym keysym) const {
  if (keysym == NoSymbol) return 0;
  for (unsigned code = 8; code < 256; ++code) {
    if (keysyms_[code] == keysym) return static_cast<KeyCode>(code);
  }
  for (unsigned code = 8; code < 256; ++code) {
    if (shifted_[code] == keysym) return static_cast<KeyCode>(code);
  }
  return 0;
}

KeyCode KeyboardMap::keyOfModifier(ModifierKind kind) const {
  KeySym keysym = kind == ModifierKind::Shift     ? XK_Shift_L
                  : kind == ModifierKind::Control ? XK_Control_L
                  : kind == ModifierKind::Alt     ? XK_Alt_L
                                                  : NoSymbol;
  KeyCode code = keycodeOf(keysym);
  return code != 0 && kinds_[code] == kind ? code : 0;
}

void OwnStrokes::setWatching(bool watching) {
  // What is remembered stays: events of strokes made while the monitors watched may still be on
  // their way when watching stops, and be read after it has started again.
  watching_ = watching;
}

void OwnStrokes::add(unsigned long serial, unsigned keycode, bool press) {
  if (!watching_) return;
  if (entries_.size() == kMaxEntries) entries_.pop_front();
  entries_.push_back({serial, keycode, press});
}

void OwnStrokes::forget(unsigned long serial, unsigned keycode, bool press) {
  std::erase_if(entries_, [&](const Entry& e) {
    return e.serial == serial && e.keycode == keycode && e.press == press;
  });
}

bool OwnStrokes::take(unsigned long serial, unsigned keycode, bool press) {
  while (!entries_.empty() && entries_.front().serial < serial) entries_.pop_front();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.serial == serial && e.keycode == keycode && e.press == press;
  });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

Keyboard::Keyboard(Connection& connection) : connection_(connection) {
  connection_.addXListener([this](const XEvent& event) {
    if (event.type == MappingNotify) loaded_ = false;
  });
}

const KeyboardMap* Keyboard::map() {
  Display* d = connection_.display();
  if (d == nullptr) return nullptr;
  if (!loaded_) {
    map_.load(d);
    loaded_ = true;
  }
  return &map_;
}

}  // namespace wistrel::linuxdesk
