// Running applications: the frontmost one is the process of the window manager's active window;
// an application's id comes from its window, its name from the accessibility bus.
#pragma once

#include "platform/linux/accessibility.h"
#include "platform/linux/connection.h"
#include "platform/platform.h"

namespace wistrel::linuxdesk {

class Workspace : public platform::Workspace {
 public:
  Workspace(Connection& connection, Accessibility& ax) : connection_(connection), ax_(ax) {}
  std::optional<platform::RunningApp> frontmostApplication() override;
  std::optional<platform::RunningApp> runningApplication(int32_t pid) override;
  void activate(int32_t pid) override;
  // A background helper has no window and no menu of its own here anyway.
  void setAccessoryActivationPolicy() override {}

 private:
  platform::RunningApp describe(int32_t pid, Window window);

  Connection& connection_;
  Accessibility& ax_;
};

}  // namespace wistrel::linuxdesk
