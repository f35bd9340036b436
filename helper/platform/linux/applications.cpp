#include "platform/linux/applications.h"

#include <X11/Xatom.h>

#include "platform/linux/windows.h"

namespace wistrel::linuxdesk {

platform::RunningApp Workspace::describe(int32_t pid, Window window) {
  platform::RunningApp app;
  app.pid = pid;
  app.bundleId = applicationId(connection_, window);
  if (AtspiAccessible* root = ax_.applicationRoot(pid)) {
    platform::Value name;
    auto handle = ax_.createApplication(pid);
    if (ax_.copyAttributeValue(handle, "AXTitle", name) == platform::kAXErrorSuccess) {
      if (const auto* s = name.get<std::string>(); s != nullptr && !s->empty()) {
        app.localizedName = *s;
      }
    }
    g_object_unref(root);
  }
  return app;
}

std::optional<platform::RunningApp> Workspace::frontmostApplication() {
  auto window = activeWindow(connection_);
  if (!window) return std::nullopt;
  auto pid = windowPid(connection_, *window);
  if (!pid) return std::nullopt;
  return describe(*pid, *window);
}

std::optional<platform::RunningApp> Workspace::runningApplication(int32_t pid) {
  auto window = topWindowOf(connection_, pid);
  if (!window) return std::nullopt;
  return describe(pid, *window);
}

void Workspace::activate(int32_t pid) {
  Display* d = connection_.display();
  if (d == nullptr) return;
  auto window = topWindowOf(connection_, pid);
  if (!window) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = connection_.atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager or a tool acting for the user
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, connection_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(d);
}

}  // namespace wistrel::linuxdesk
