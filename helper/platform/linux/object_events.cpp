#include "platform/linux/object_events.h"

#include <algorithm>
#include <cstring>

#include "platform/linux/element.h"

namespace wistrel::linuxdesk {

namespace {

// Claimants kept per application: a window, a container or two and the field in them claim at
// once, and older claims that were never taken back are stale.
constexpr size_t kClaimantsPerApplication = 8;

// The events this service follows.
constexpr const char* kEventTypes[] = {
    "object:state-changed:focused",
    "object:text-changed",
    "object:text-caret-moved",
    "object:text-selection-changed",
};

bool startsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool sameObject(AtspiAccessible* a, AtspiAccessible* b) {
  if (a == b) return true;
  const char* pathA = ATSPI_OBJECT(a)->path;
  const char* pathB = ATSPI_OBJECT(b)->path;
  return pathA != nullptr && pathB != nullptr && std::strcmp(pathA, pathB) == 0 &&
         busNameOf(a) == busNameOf(b);
}

bool applicationConnected(AtspiAccessible* accessible) {
  AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  return app != nullptr && app->bus != nullptr && dbus_connection_get_is_connected(app->bus);
}

void onEvent(AtspiEvent* event, void* data) {
  if (event != nullptr) static_cast<ObjectEvents*>(data)->take(*event);
}

}  // namespace

ObjectEvents::ObjectEvents(Connection& connection) : connection_(connection) {}

ObjectEvents::~ObjectEvents() {
  if (listener_ != nullptr) {
    for (const char* type : kEventTypes) {
      atspi_event_listener_deregister(listener_, type, nullptr);
    }
    g_object_unref(listener_);
  }
  for (auto& [bus, list] : claimants_) {
    for (AtspiAccessible* accessible : list) g_object_unref(accessible);
  }
}

bool ObjectEvents::listen() {
  if (listener_ != nullptr) return true;
  if (!connection_.accessibilityReady()) return false;
  listener_ = atspi_event_listener_new(onEvent, this, nullptr);
  if (listener_ == nullptr) return false;
  for (const char* type : kEventTypes) {
    GError* error = nullptr;
    atspi_event_listener_register(listener_, type, &error);
    if (error != nullptr) g_error_free(error);
  }
  since_ = connection_.now();
  return true;
}

ObjectEvents::Key ObjectEvents::keyOf(AtspiAccessible* accessible) {
  const char* path = ATSPI_OBJECT(accessible)->path;
  return {busNameOf(accessible), path != nullptr ? path : ""};
}

std::vector<AtspiAccessible*> ObjectEvents::claimants(const std::string& busName) const {
  auto it = claimants_.find(busName);
  if (it == claimants_.end()) return {};
  return {it->second.rbegin(), it->second.rend()};
}

void ObjectEvents::claim(AtspiAccessible* accessible) {
  std::string bus = busNameOf(accessible);
  if (bus.empty()) return;
  drop(accessible);
  forgetGoneApplications();
  auto& list = claimants_[bus];
  list.push_back(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
  if (list.size() > kClaimantsPerApplication) {
    g_object_unref(list.front());
    list.erase(list.begin());
  }
}

void ObjectEvents::drop(AtspiAccessible* accessible) {
  auto it = claimants_.find(busNameOf(accessible));
  if (it == claimants_.end()) return;
  auto& list = it->second;
  for (auto claimant = list.begin(); claimant != list.end();) {
    if (sameObject(*claimant, accessible)) {
      g_object_unref(*claimant);
      claimant = list.erase(claimant);
    } else {
      ++claimant;
    }
  }
  if (list.empty()) claimants_.erase(it);
}

void ObjectEvents::forgetGoneApplications() {
  for (auto it = claimants_.begin(); it != claimants_.end();) {
    if (!it->second.empty() && applicationConnected(it->second.front())) {
      ++it;
      continue;
    }
    for (AtspiAccessible* accessible : it->second) g_object_unref(accessible);
    it = claimants_.erase(it);
  }
}

void ObjectEvents::watch(AtspiAccessible* accessible) { watched_.try_emplace(keyOf(accessible)); }

void ObjectEvents::unwatch(AtspiAccessible* accessible) { watched_.erase(keyOf(accessible)); }

std::optional<ObjectEvents::Counts> ObjectEvents::counts(AtspiAccessible* accessible) const {
  auto it = watched_.find(keyOf(accessible));
  if (it == watched_.end()) return std::nullopt;
  return it->second;
}

void ObjectEvents::take(const AtspiEvent& event) {
  if (event.source == nullptr || event.type == nullptr) return;
  if (startsWith(event.type, "object:state-changed:focused")) {
    if (event.detail1 != 0) {
      claim(event.source);
    } else {
      drop(event.source);
    }
    return;
  }
  const bool text = startsWith(event.type, "object:text-changed");
  const bool selection = startsWith(event.type, "object:text-caret-moved") ||
                         startsWith(event.type, "object:text-selection-changed");
  if (!text && !selection) return;
  auto it = watched_.find(keyOf(event.source));
  if (it == watched_.end()) return;
  if (text) ++it->second.text;
  if (selection) ++it->second.selection;
}

}  // namespace wistrel::linuxdesk
