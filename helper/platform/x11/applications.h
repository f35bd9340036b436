// Running applications: the frontmost one is the process of the window manager's active window;
// an application's id comes from its window, its name from the accessibility bus.
//
// The active window is asked for at every call; its process and application id are kept until
// the window manager's list of windows changes (a window id can only be reused after its window
// is gone, which changes that list).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/atspi/accessibility.h"
#include "platform/platform.h"
#include "platform/x11/connection.h"

namespace wistrel::x11 {

class Workspace : public platform::Workspace {
 public:
  Workspace(Connection& connection, atspi::Accessibility& ax);
  std::optional<platform::RunningApp> frontmostApplication() override;
  std::optional<platform::RunningApp> runningApplication(int32_t pid) override;
  void activate(int32_t pid) override;
  // A background helper has no window and no menu of its own here anyway.
  void setAccessoryActivationPolicy() override {}

 private:
  struct WindowFacts {
    Window window = 0;
    std::optional<int32_t> pid;
    std::optional<std::string> applicationId;
  };
  const WindowFacts& factsOf(Window window);
  platform::RunningApp describe(int32_t pid, const std::optional<std::string>& applicationId);

  Connection& connection_;
  atspi::Accessibility& ax_;
  // Shared with the X listener, which forgets it when the list of windows changes.
  std::shared_ptr<std::optional<WindowFacts>> known_ =
      std::make_shared<std::optional<WindowFacts>>();
};

}  // namespace wistrel::x11
