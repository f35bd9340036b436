// Menu shortcuts from the key bindings that toolkits publish.
#include "platform/atspi/key_binding.h"

#include <gtest/gtest.h>

namespace wistrel::atspi {
namespace {

struct Case {
  const char* binding;
  std::optional<Shortcut> expected;
};

TEST(KeyBinding, TheAcceleratorFieldGivesTheKeyAndTheModifiers) {
  const Case cases[] = {
      // What GTK publishes for Edit > Copy: mnemonic, menu path, accelerator.
      {"c;<Alt>e:c;<Primary>c", Shortcut{"C", 0}},
      {"c;<Alt>e:c;<Control>c", Shortcut{"C", 0}},
      {"<Primary>c", Shortcut{"C", 0}},
      {"<Primary>C", Shortcut{"C", 0}},
      {";;<Primary><Shift>c", Shortcut{"C", kShortcutShift}},  // a terminal's copy
      {";;<Shift><Primary>c", Shortcut{"C", kShortcutShift}},
      {";;<Primary><Alt>c", Shortcut{"C", kShortcutOption}},
      {";;<Primary><Super>c", Shortcut{"C", kShortcutControl}},
      {";;<Primary><Hyper2>c", Shortcut{"C", kShortcutControl}},  // unknown: not pressable
      {";;<Alt>c", Shortcut{"C", kShortcutOption | kShortcutNoCommand}},
      {";;c", Shortcut{"C", kShortcutNoCommand}},  // a bare key
      {";;<Primary>Insert", Shortcut{"Insert", 0}},
      {"p;<Alt>f:p;<Primary>F4 ", Shortcut{"F4", 0}},
      // The plus-joined form.
      {"Ctrl+C", Shortcut{"C", 0}},
      {"ctrl+shift+c", Shortcut{"C", kShortcutShift}},
      {"Ctrl++", Shortcut{"+", 0}},
      {"Alt+F4", Shortcut{"F4", kShortcutOption | kShortcutNoCommand}},
      // No accelerator: a mnemonic and a path only, or nothing.
      {"c;<Alt>e:c;", std::nullopt},
      {"", std::nullopt},
      {";;", std::nullopt},
      {";;<Primary>", std::nullopt},
      {";;<Primary", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseKeyBinding(c.binding), c.expected) << '"' << c.binding << '"';
  }
}

}  // namespace
}  // namespace wistrel::atspi
