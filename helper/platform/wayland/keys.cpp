#include "platform/wayland/keys.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "platform/xkb/key_tables.h"

namespace wistrel::wayland {

namespace {

using xkb::modifierBit;
using xkb::ModifierKind;

constexpr ModifierKind kStrokeModifiers[] = {ModifierKind::Shift, ModifierKind::Control,
                                             ModifierKind::Alt};

// What an event of this service holds: the key as the helper named it, and its flags once set.
struct Stroke {
  xkb_keysym_t keysym = XKB_KEY_NoSymbol;
  bool down = false;
  std::optional<uint64_t> flags;
};

// The kind of modifier a keysym's key is: the modifier keysyms (Shift to Hyper, the ISO level
// shifts) by their names, every other key none.
ModifierKind kindOfKeysym(xkb_keysym_t keysym) {
  bool modifier = (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
                  (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Last_Group_Lock);
  return modifier ? xkb::modifierKindOfKeysym(keysym) : ModifierKind::NotModifier;
}

xkb_keysym_t keysymOfModifier(ModifierKind kind) {
  switch (kind) {
    case ModifierKind::Shift:
      return XKB_KEY_Shift_L;
    case ModifierKind::Control:
      return XKB_KEY_Control_L;
    case ModifierKind::Alt:
      return XKB_KEY_Alt_L;
    default:
      return XKB_KEY_NoSymbol;
  }
}

template <class T>
bool contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

uint32_t timeMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

// A keymap as its text, or null when the text is none.
xkb_keymap* compile(xkb_context* context, const std::string& text) {
  if (text.empty()) return nullptr;
  return xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
}

std::string textOf(xkb_keymap* keymap) {
  std::unique_ptr<char, decltype(&free)> text(
      xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1), &free);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

Keys::Keys(Connection& connection) : connection_(connection) {
  if (connection_.display() == nullptr || connection_.seat() == nullptr ||
      connection_.virtualKeyboards() == nullptr) {
    return;
  }
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_ == nullptr) return;
  seatKeymap_ = connection_.seatKeymap();
  xkb_keymap* keymap = compile(context_, seatKeymap_);
  // A seat without a keyboard has no keymap yet: the system's default one (XKB_DEFAULT_*).
  if (keymap == nullptr) keymap = xkb_keymap_new_from_names(context_, nullptr, {});
  if (keymap == nullptr) return;
  keyboard_ = proto::createVirtualKeyboard(connection_.virtualKeyboards(), connection_.seat());
  if (!upload(keymap)) {
    proto::destroy(keyboard_);
    keyboard_ = nullptr;
    return;
  }
  connection_.roundtrip();
}

Keys::~Keys() {
  if (keyboard_ != nullptr) {
    std::vector<xkb_keycode_t> down = down_;
    for (auto it = down.rbegin(); it != down.rend(); ++it) send(*it, false);
    proto::destroy(keyboard_);
    connection_.flush();
  }
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

// Takes over `keymap` (one reference) as ours and gives it to the virtual keyboard.
bool Keys::upload(xkb_keymap* keymap) {
  std::string text = textOf(keymap);
  int fd = memfd_create("wistrel-keymap", MFD_CLOEXEC);
  bool written =
      fd >= 0 && write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1);
  if (!written) {
    if (fd >= 0) close(fd);
    xkb_keymap_unref(keymap);
    return false;
  }
  proto::keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                static_cast<uint32_t>(text.size() + 1));
  close(fd);
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = xkb_state_new(keymap_);
  uploaded_ = std::move(text);
  down_.clear();
  return state_ != nullptr;
}

bool Keys::followSeatKeymap() {
  if (keyboard_ == nullptr) return false;
  connection_.dispatchAvailable();
  const std::string& seat = connection_.seatKeymap();
  // The compositor sends every keyboard's keymap, ours too, when that keyboard types: only
  // another keymap than ours is taken, and never while a key of ours is down.
  if (seat != seatKeymap_ && down_.empty()) {
    seatKeymap_ = seat;
    if (xkb_keymap* keymap = compile(context_, seat)) {
      if (textOf(keymap) != uploaded_) {
        upload(keymap);
      } else {
        xkb_keymap_unref(keymap);
      }
    }
  }
  return keymap_ != nullptr && state_ != nullptr;
}

xkb_keycode_t Keys::keycodeOf(xkb_keysym_t keysym) const {
  if (keymap_ == nullptr || keysym == XKB_KEY_NoSymbol) return 0;
  xkb_keycode_t low = xkb_keymap_min_keycode(keymap_);
  xkb_keycode_t high = xkb_keymap_max_keycode(keymap_);
  for (xkb_level_index_t level = 0; level < 2; ++level) {
    for (xkb_keycode_t code = std::max<xkb_keycode_t>(low, 8); code <= high; ++code) {
      const xkb_keysym_t* syms = nullptr;
      int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      if (count == 1 && syms[0] == keysym) return code;
    }
  }
  return 0;
}

std::optional<platform::EventSource> Keys::createSource(int stateId) {
  if (keyboard_ == nullptr) return std::nullopt;
  // Every event goes to the one virtual keyboard: a source has nothing of its own to hold.
  return platform::EventSource{std::make_shared<int>(stateId)};
}

std::optional<platform::KeyEvent> Keys::createKeyboardEvent(const platform::EventSource*,
                                                            uint16_t keyCode, bool keyDown) {
  if (!followSeatKeymap()) return std::nullopt;
  auto keysym = static_cast<xkb_keysym_t>(xkb::keysymOfVirtualKey(keyCode));
  if (keycodeOf(keysym) == 0) return std::nullopt;
  auto stroke = std::make_shared<Stroke>();
  stroke->keysym = keysym;
  stroke->down = keyDown;
  return platform::KeyEvent{stroke};
}

void Keys::setFlags(platform::KeyEvent& event, uint64_t flags) {
  if (auto* stroke = static_cast<Stroke*>(event.handle.get())) stroke->flags = flags;
}

bool Keys::isDown(xkb_keycode_t code) const { return contains(down_, code); }

ModifierKind Keys::kindOf(xkb_keycode_t code) const {
  const xkb_keysym_t* syms = nullptr;
  int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
  return count == 1 ? kindOfKeysym(syms[0]) : ModifierKind::NotModifier;
}

void Keys::send(xkb_keycode_t code, bool press) {
  if (press == isDown(code)) return;
  if (press) {
    down_.push_back(code);
  } else {
    std::erase(down_, code);
  }
  // The protocol's keys are evdev codes, XKB's less 8.
  proto::key(keyboard_, timeMs(), code - 8,
             press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  auto changed = xkb_state_update_key(state_, code, press ? XKB_KEY_DOWN : XKB_KEY_UP);
  if (changed != 0) {
    proto::modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                     xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                     xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                     xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
  }
}

void Keys::holdExactly(uint8_t wanted) {
  // The stroke's modifiers go down before any other is released, so that no modifier is
  // released alone (a tap of it, which applications act on).
  for (ModifierKind kind : kStrokeModifiers) {
    if (!(wanted & modifierBit(kind))) continue;
    bool held = std::any_of(down_.begin(), down_.end(),
                            [&](xkb_keycode_t code) { return kindOf(code) == kind; });
    if (held) continue;
    xkb_keycode_t code = keycodeOf(keysymOfModifier(kind));
    if (code == 0) continue;
    send(code, true);
    pressedForStroke_.push_back(code);
  }
  std::vector<xkb_keycode_t> unwanted;
  for (xkb_keycode_t code : down_) {
    ModifierKind kind = kindOf(code);
    if (kind != ModifierKind::NotModifier && !(wanted & modifierBit(kind))) {
      unwanted.push_back(code);
    }
  }
  for (xkb_keycode_t code : unwanted) {
    send(code, false);
    if (contains(modifierKeys_, code) && !contains(releasedForStroke_, code)) {
      releasedForStroke_.push_back(code);
    }
    std::erase(pressedForStroke_, code);
  }
}

void Keys::restoreIfDone() {
  if (!keysDown_.empty()) return;
  for (xkb_keycode_t code : pressedForStroke_) send(code, false);
  pressedForStroke_.clear();
  for (xkb_keycode_t code : releasedForStroke_) {
    if (contains(modifierKeys_, code)) send(code, true);
  }
  releasedForStroke_.clear();
}

void Keys::post(int, const platform::KeyEvent& event) {
  const auto* stroke = static_cast<const Stroke*>(event.handle.get());
  if (stroke == nullptr || !followSeatKeymap()) return;
  xkb_keycode_t code = keycodeOf(stroke->keysym);
  if (code == 0) return;
  ModifierKind kind = kindOfKeysym(stroke->keysym);
  if (kind != ModifierKind::NotModifier) {
    // A modifier key of its own: held until its key-up, for the strokes in between.
    if (stroke->down && !contains(modifierKeys_, code)) {
      modifierKeys_.push_back(code);
      send(code, true);
    } else if (!stroke->down && contains(modifierKeys_, code)) {
      std::erase(modifierKeys_, code);
      std::erase(releasedForStroke_, code);
      send(code, false);
      restoreIfDone();
    }
    connection_.flush();
    return;
  }
  uint8_t wanted = 0;
  if (stroke->flags) {
    wanted = xkb::modifiersOfFlags(*stroke->flags);
  } else {
    for (xkb_keycode_t held : modifierKeys_) {
      wanted |= modifierBit(kindOf(held));
    }
  }
  holdExactly(wanted);
  if (stroke->down) {
    if (!contains(keysDown_, code)) keysDown_.push_back(code);
    send(code, true);
  } else if (contains(keysDown_, code)) {
    std::erase(keysDown_, code);
    send(code, false);
  }
  restoreIfDone();
  connection_.flush();
}

}  // namespace wistrel::wayland
