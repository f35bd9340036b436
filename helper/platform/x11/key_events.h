// Synthetic key events through the XTest extension.
//
// The helper's virtual key codes become X keys (keyboard.h); its flags become real modifier keys,
// since X events carry no flags of their own: Command (and Control) is Control, Shift is Shift,
// Option is Alt. A stroke reaches the focused application with exactly the modifiers it asks
// for: before its key goes down, the modifiers it asks for are pressed, then those the user holds
// that it does not ask for are released (in that order, so that none is released alone, which
// would be a tap of it); once the helper's keys and modifier keys are all up again,
// the user's modifiers are pressed again and the others released. Only modifiers held through
// XTest (the same device the helper types with) can be released that way: one the user holds on
// a physical keyboard stays held.
//
// Which stroke suits the focused application (a terminal's Control+Shift+C, say) is decided by
// the helper before it makes the events: posting sends exactly what was asked, waits on no other
// program, and so never holds a modifier while something else runs.
//
// Every key event is remembered in the keyboard's OwnStrokes, so the monitors do not report it.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/platform.h"
#include "platform/x11/connection.h"
#include "platform/x11/keyboard.h"

namespace wistrel::x11 {

class KeyEvents : public platform::KeyEvents {
 public:
  KeyEvents(Connection& connection, Keyboard& keyboard)
      : connection_(connection), keyboard_(keyboard) {}
  // None without an X server that has XTest.
  std::optional<platform::EventSource> createSource(int stateId) override;
  // None without XTest, or for a key code with no key in the keymap.
  std::optional<platform::KeyEvent> createKeyboardEvent(const platform::EventSource* source,
                                                        uint16_t keyCode, bool keyDown) override;
  void setFlags(platform::KeyEvent& event, uint64_t flags) override;
  void post(int tap, const platform::KeyEvent& event) override;

 private:
  bool xtestAvailable();
  // Sends one key event through XTest and remembers it as the helper's own.
  void send(Display* d, KeyCode code, bool press);
  // The modifier keys down now, as the server's keymap says.
  std::vector<KeyCode> modifiersDown(Display* d, const KeyboardMap& map);
  // Makes exactly `wanted` held (keeping the helper's own modifier keys when wanted).
  void holdExactly(Display* d, const KeyboardMap& map, ModifierSet wanted);
  // Once no key of the helper is down: gives the user's modifiers back.
  void restoreIfDone(Display* d);

  Connection& connection_;
  Keyboard& keyboard_;
  std::optional<bool> xtest_;
  // Modifier keys the helper pressed as keys of their own (the command key of Command+V), and
  // whether it pressed them or found them already down.
  struct HeldModifier {
    KeyCode code;
    bool pressedByUs;
  };
  std::vector<HeldModifier> modifierKeys_;
  std::vector<KeyCode> keysDown_;           // the helper's other keys that are down
  std::vector<KeyCode> releasedForStroke_;  // the user's modifiers released around a stroke
  std::vector<KeyCode> pressedForStroke_;   // modifiers pressed for a stroke
};

}  // namespace wistrel::x11
