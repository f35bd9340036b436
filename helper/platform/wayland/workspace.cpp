#include "platform/wayland/workspace.h"

#include <string>
#include <vector>

#include "platform/atspi/calls.h"
#include "platform/atspi/element.h"

namespace wistrel::wayland {

Workspace::Workspace(atspi::Bus& bus, atspi::Accessibility& ax, std::optional<SwayIpc> ipc)
    : bus_(bus), ax_(ax), ipc_(std::move(ipc)) {}

std::optional<int32_t> Workspace::pidOf(AtspiAccessible* app) {
  std::string bus = atspi::busNameOf(app);
  if (auto known = pidsByBusName_.find(bus); known != pidsByBusName_.end()) return known->second;
  atspi::Calls call(bus_, app);
  if (call.refused()) return std::nullopt;
  guint pid = atspi_accessible_get_process_id(app, call.error());
  if (!call.ok() || pid == 0) return std::nullopt;
  // A bus name is never given to another connection: the process behind it stays the same.
  if (!bus.empty()) pidsByBusName_[bus] = static_cast<int32_t>(pid);
  return static_cast<int32_t>(pid);
}

std::optional<bool> Workspace::hasActiveTopLevel(AtspiAccessible* app) {
  atspi::Calls call(bus_, app);
  if (call.refused()) return std::nullopt;
  gint count = atspi_accessible_get_child_count(app, call.error());
  if (!call.ok()) return std::nullopt;
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, call.error());
    if (!call.ok()) return std::nullopt;
    if (window == nullptr) continue;
    AtspiStateSet* states = atspi_accessible_get_state_set(window);
    bool active = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
    if (states != nullptr) g_object_unref(states);
    g_object_unref(window);
    if (active) return true;
  }
  return false;
}

std::optional<int32_t> Workspace::activePid() {
  if (!bus_.accessibilityReady()) return std::nullopt;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return std::nullopt;
  std::vector<AtspiAccessible*> apps;
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(desktop, &error);
  if (error != nullptr) {
    g_error_free(error);
    count = 0;
  }
  for (gint i = 0; i < count; ++i) {
    error = nullptr;
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    if (error != nullptr) g_error_free(error);
    if (app != nullptr) apps.push_back(app);
  }
  g_object_unref(desktop);
  // The application found active last is asked first: it is the likeliest to still be.
  std::vector<std::pair<AtspiAccessible*, int32_t>> order;
  for (AtspiAccessible* app : apps) {
    auto pid = pidOf(app);
    if (!pid) continue;
    if (lastActive_ == *pid) {
      order.insert(order.begin(), {app, *pid});
    } else {
      order.emplace_back(app, *pid);
    }
  }
  std::optional<int32_t> found;
  for (const auto& [app, pid] : order) {
    if (hasActiveTopLevel(app).value_or(false)) {
      found = pid;
      break;
    }
  }
  for (AtspiAccessible* app : apps) g_object_unref(app);
  lastActive_ = found;
  return found;
}

std::optional<std::string> Workspace::applicationId(int32_t pid) {
  if (!ipc_) return std::nullopt;
  if (auto known = applicationIds_.find(pid); known != applicationIds_.end()) {
    return known->second;
  }
  // A process the tree did not name (a window without an id, an X11 window) is asked about again
  // only after a while; one never looked for (a window that has just appeared) at once.
  auto missed = missedAt_.find(pid);
  if (missed != missedAt_.end() && bus_.now() - missed->second < kApplicationIdsSeconds) {
    return std::nullopt;
  }
  if (auto ids = ipc_->applicationIds()) {
    applicationIds_ = std::move(*ids);
    std::erase_if(missedAt_, [&](const auto& entry) {
      return bus_.now() - entry.second >= kApplicationIdsSeconds;
    });
  }
  if (auto known = applicationIds_.find(pid); known != applicationIds_.end()) {
    return known->second;
  }
  missedAt_[pid] = bus_.now();
  return std::nullopt;
}

platform::RunningApp Workspace::describe(int32_t pid) {
  platform::RunningApp app;
  app.pid = pid;
  app.bundleId = applicationId(pid);
  app.localizedName = ax_.applicationName(pid);
  return app;
}

std::optional<platform::RunningApp> Workspace::frontmostApplication() {
  auto pid = activePid();
  if (!pid) return std::nullopt;
  return describe(*pid);
}

std::optional<platform::RunningApp> Workspace::runningApplication(int32_t pid) {
  AtspiAccessible* root = ax_.applicationRoot(pid);
  if (root == nullptr) return std::nullopt;
  g_object_unref(root);
  return describe(pid);
}

void Workspace::activate(int32_t pid) {
  if (!ipc_ || pid <= 0) return;
  ipc_->runCommand("[pid=" + std::to_string(pid) + "] focus");
}

}  // namespace wistrel::wayland
