// The Wayland services where no compositor answers (WAYLAND_DISPLAY names no socket): every call
// comes back, every handler runs once, on the loop, and nothing claims a write or a key.
#include <gtest/gtest.h>

#include <optional>

#include "platform/posix/real_loop.h"
#include "platform/sim/recording_streams.h"
#include "platform/virtual_loop.h"
#include "platform/wayland/backend.h"
#include "platform/wayland/clipboard.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/keys.h"
#include "platform/wayland/screens.h"

namespace {

using wistrel::platform::PasteboardSnapshot;
using wistrel::wayland::Clipboard;
using wistrel::wayland::Connection;
using wistrel::wayland::Keys;

TEST(NoCompositor, EveryCallAnswersAndNothingClaimsToHaveHappened) {
  Connection connection;
  ASSERT_EQ(connection.display(), nullptr) << "a compositor answered: run without one";
  wistrel::platform::VirtualLoop loop;
  Clipboard clipboard(connection, loop);
  Keys keys(connection);
  EXPECT_FALSE(clipboard.available());
  EXPECT_FALSE(keys.available());

  int texts = 0;
  int snapshots = 0;
  std::optional<std::string> text = "unset";
  std::optional<PasteboardSnapshot> snapshot;
  clipboard.readString([&](std::optional<std::string> got) {
    ++texts;
    text = std::move(got);
  });
  clipboard.takeSnapshot([&](PasteboardSnapshot got) {
    ++snapshots;
    snapshot = std::move(got);
  });
  EXPECT_EQ(texts + snapshots, 0) << "a handler ran inside the call";
  loop.runDue();
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(text, std::nullopt);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->items.empty());
  // Nothing could be read: not an empty clipboard, which the helper would restore over the
  // user's content.
  EXPECT_FALSE(snapshot->complete);

  EXPECT_FALSE(clipboard.setString("not written", false));
  int64_t count = clipboard.changeCount();
  EXPECT_EQ(clipboard.clearContents(), count);
  EXPECT_EQ(clipboard.restore(PasteboardSnapshot{{{{{"text/plain", "x"}}}}}), count);
  EXPECT_EQ(clipboard.ownerPid(), std::nullopt);

  EXPECT_FALSE(keys.createSource(0));
  EXPECT_FALSE(keys.createKeyboardEvent(nullptr, 9, true));
}

TEST(NoCompositor, NoBackendIsMadeAndEveryLimitIsNamed) {
  Connection connection;
  ASSERT_EQ(connection.display(), nullptr) << "a compositor answered: run without one";
  EXPECT_EQ(wistrel::wayland::limitsOf(connection),
            (std::vector<std::string>{"clipboard", "keys", "selection-watch"}));
  EXPECT_TRUE(wistrel::wayland::Screens(connection).frames().empty());
  wistrel::platform::RealLoop loop;
  wistrel::sim::RecordingStreams streams;
  EXPECT_FALSE(wistrel::wayland::makeBackend(loop, streams));
}

}  // namespace
