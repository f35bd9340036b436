#include "platform/x11/applications.h"

#include <X11/Xatom.h>

#include "platform/x11/windows.h"

namespace wistrel::x11 {

Workspace::Workspace(Connection& connection, atspi::Accessibility& ax)
    : connection_(connection), ax_(ax) {
  Window root = connection_.root();
  Atom clientList = connection_.atom("_NET_CLIENT_LIST");
  Atom stacking = connection_.atom("_NET_CLIENT_LIST_STACKING");
  std::weak_ptr<std::optional<WindowFacts>> known = known_;
  connection_.addXListener([known, root, clientList, stacking](const XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.window != root) return;
    if (event.xproperty.atom != clientList && event.xproperty.atom != stacking) return;
    if (auto facts = known.lock()) facts->reset();
  });
  connection_.selectRootEvents(PropertyChangeMask);
}

const Workspace::WindowFacts& Workspace::factsOf(Window window) {
  // Events that Xlib read while answering, not yet seen by the listener, may say that the list of
  // windows changed: then nothing kept is trusted.
  Display* d = connection_.display();
  if (d == nullptr || XEventsQueued(d, QueuedAlready) > 0) known_->reset();
  if (!*known_ || (*known_)->window != window) {
    *known_ =
        WindowFacts{window, windowPid(connection_, window), applicationId(connection_, window)};
  }
  return **known_;
}

platform::RunningApp Workspace::describe(int32_t pid,
                                         const std::optional<std::string>& applicationId) {
  platform::RunningApp app;
  app.pid = pid;
  app.bundleId = applicationId;
  app.localizedName = ax_.applicationName(pid);
  return app;
}

std::optional<platform::RunningApp> Workspace::frontmostApplication() {
  auto window = activeWindow(connection_);
  if (!window) return std::nullopt;
  const WindowFacts& facts = factsOf(*window);
  if (!facts.pid) return std::nullopt;
  return describe(*facts.pid, facts.applicationId);
}

std::optional<platform::RunningApp> Workspace::runningApplication(int32_t pid) {
  auto window = topWindowOf(connection_, pid);
  if (!window) return std::nullopt;
  return describe(pid, applicationId(connection_, *window));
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

}  // namespace wistrel::x11
