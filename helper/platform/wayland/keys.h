// Synthetic key events through one virtual keyboard on the seat, made when this service starts
// and kept until it ends: each new virtual keyboard makes the compositor take the focus away and
// give it back, so one made per stroke would churn the focus the helper watches.
//
// The virtual keyboard carries the seat's own keymap (the one the compositor last sent with
// wl_keyboard.keymap; a default one while the seat has no keyboard yet), taken again when the
// seat's keymap changes: applications match shortcuts by key code, so Control+C must be the key
// the user's keymap has for C. The helper's virtual key codes become keys of that keymap
// (platform/xkb/key_tables.h), its flags modifier keys: Command and Control are Control, Shift
// is Shift, Option is Alt.
//
// A stroke reaches the focused application with exactly the modifiers it asks for: the
// compositor sends every client the modifiers of the keyboard that typed last, and this keyboard
// holds no key of the user's. Modifiers pressed for a stroke are released once the helper's keys
// are all up again. Which stroke suits the focused application is decided by the helper before
// it makes the events: posting sends exactly what was asked.
//
// Threads: the loop thread only.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/connection.h"
#include "platform/xkb/key_tables.h"

namespace wistrel::wayland {

class Keys : public platform::KeyEvents {
 public:
  explicit Keys(Connection& connection);
  ~Keys() override;
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // False without a compositor that lets clients add a virtual keyboard: no key can be sent.
  bool available() const { return keyboard_ != nullptr; }

  // None without a virtual keyboard.
  std::optional<platform::EventSource> createSource(int stateId) override;
  // None without a virtual keyboard, or for a key code with no key in the keymap.
  std::optional<platform::KeyEvent> createKeyboardEvent(const platform::EventSource* source,
                                                        uint16_t keyCode, bool keyDown) override;
  void setFlags(platform::KeyEvent& event, uint64_t flags) override;
  void post(int tap, const platform::KeyEvent& event) override;

 private:
  // Takes the seat's keymap when it is another than ours; true when there is a keymap.
  bool followSeatKeymap();
  bool upload(xkb_keymap* keymap);
  // The key (XKB key code) of a keysym at the first or second level of the first layout; 0 when
  // no key has it.
  xkb_keycode_t keycodeOf(xkb_keysym_t keysym) const;
  void send(xkb_keycode_t code, bool press);
  bool isDown(xkb_keycode_t code) const;
  // The kind of modifier a key is, by its first symbol.
  xkb::ModifierKind kindOf(xkb_keycode_t code) const;
  void holdExactly(uint8_t wanted);
  void restoreIfDone();

  Connection& connection_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::string uploaded_;    // our keymap as text
  std::string seatKeymap_;  // the seat's keymap when we last looked
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;

  std::vector<xkb_keycode_t> down_;               // every key our keyboard holds
  std::vector<xkb_keycode_t> modifierKeys_;       // modifier keys posted as keys of their own
  std::vector<xkb_keycode_t> keysDown_;           // the helper's other keys that are down
  std::vector<xkb_keycode_t> pressedForStroke_;   // modifiers pressed for a stroke
  std::vector<xkb_keycode_t> releasedForStroke_;  // modifier keys of ours released for one
};

}  // namespace wistrel::wayland
