#include "commands/keystrokes.h"

#include "support/sim_fixture.h"

namespace wistrel {
namespace {

using platform::kEventFlagMaskCommand;

std::vector<std::tuple<uint16_t, bool, uint64_t, bool>> posted(const sim::Desktop& desk) {
  std::vector<std::tuple<uint16_t, bool, uint64_t, bool>> keys;
  for (const auto& k : desk.postedKeys())
    keys.emplace_back(k.keyCode, k.down, k.flags, k.hadSource);
  return keys;
}

class Keystrokes : public testing::SimTest {};

TEST_F(Keystrokes, PostKeySendsDownThenUpWithExactlyTheFlags) {
  postKey(state, 8, kEventFlagMaskCommand);
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{8, true, kEventFlagMaskCommand, true},
                                          {8, false, kEventFlagMaskCommand, true}}));
  for (const auto& k : desk.postedKeys()) EXPECT_EQ(k.tap, 0);
}

TEST_F(Keystrokes, CmdVPostsCommandAroundV) {
  postCmdV(state);
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{55, true, 0, true},
                                          {9, true, kEventFlagMaskCommand, true},
                                          {9, false, kEventFlagMaskCommand, true},
                                          {55, false, 0, true}}));
}

TEST_F(Keystrokes, EventsThatCannotBeMadeAreSkippedAndAMissingSourceIsDoneWithout) {
  desk.failEventSource(true);
  desk.failKeyEvent(9, true);
  postCmdV(state);
  using K = std::tuple<uint16_t, bool, uint64_t, bool>;
  EXPECT_EQ(posted(desk), (std::vector<K>{{55, true, 0, false},
                                          {9, false, kEventFlagMaskCommand, false},
                                          {55, false, 0, false}}));
}

}  // namespace
}  // namespace wistrel
