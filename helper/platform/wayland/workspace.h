// Running applications on a Wayland desktop, from the accessibility bus: the frontmost
// application is the one whose top-level object says it is active (STATE_ACTIVE, which the
// toolkit sets while the compositor gives its window the keyboard); its process and name are what
// the bus says of it. Wayland gives clients no view of other clients' windows, so nothing here
// reads windows.
//
// The application id: the bus has none (GTK and Qt publish no id there). On sway it is the id the
// application gave its window (xdg_toplevel.set_app_id), from the compositor's tree over its IPC,
// read again for a process it has not named yet, and at most once a second for a process it named
// none for; on other compositors there is none. Activation goes through the same IPC (`[pid=N]
// focus`) and does nothing elsewhere: the protocols let no client raise another's window.
//
// Threads: the loop thread only.
#pragma once

#include <atspi/atspi.h>

#include <map>
#include <optional>
#include <string>

#include "platform/atspi/accessibility.h"
#include "platform/atspi/bus.h"
#include "platform/platform.h"
#include "platform/wayland/sway_ipc.h"

namespace wistrel::wayland {

// How long the compositor's tree is not asked again about a process it named no id for.
inline constexpr double kApplicationIdsSeconds = 1.0;

class Workspace : public platform::Workspace {
 public:
  Workspace(atspi::Bus& bus, atspi::Accessibility& ax, std::optional<SwayIpc> ipc);

  std::optional<platform::RunningApp> frontmostApplication() override;
  std::optional<platform::RunningApp> runningApplication(int32_t pid) override;
  void activate(int32_t pid) override;
  void setAccessoryActivationPolicy() override {}

 private:
  // The process of the application with an active top-level; the last one found is asked first.
  std::optional<int32_t> activePid();
  // Whether one of the application's top-levels says it is active; none when it did not answer.
  std::optional<bool> hasActiveTopLevel(AtspiAccessible* app);
  std::optional<int32_t> pidOf(AtspiAccessible* app);
  platform::RunningApp describe(int32_t pid);
  std::optional<std::string> applicationId(int32_t pid);

  atspi::Bus& bus_;
  atspi::Accessibility& ax_;
  std::optional<SwayIpc> ipc_;
  std::optional<int32_t> lastActive_;
  std::map<std::string, int32_t, std::less<>> pidsByBusName_;
  std::map<int32_t, std::string> applicationIds_;  // as the compositor's tree last named them
  std::map<int32_t, double> missedAt_;             // when the tree named no id for a process
};

}  // namespace wistrel::wayland
