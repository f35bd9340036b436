// The accessibility service's entry points, its applications' root objects and what it knows of
// their toolkits. The rest of Accessibility is defined by the files accessibility_parts.h lists.
#include "platform/atspi/accessibility_parts.h"
#include "platform/atspi/roles.h"
#include "platform/atspi/text_units.h"

namespace wistrel::atspi {

namespace {

// Whether the application's connection still stands (no round trip: the loop reads its end).
bool connected(AtspiAccessible* root) {
  AtspiApplication* app = ATSPI_OBJECT(root)->app;
  return app != nullptr && app->bus != nullptr && dbus_connection_get_is_connected(app->bus);
}

}  // namespace

Accessibility::Accessibility(Bus& bus, WindowSystem windows, platform::Loop* loop)
    : bus_(bus), windows_(std::move(windows)), loop_(loop), events_(bus) {}

Accessibility::~Accessibility() {
  *alive_ = nullptr;
  dropKeptText();
  forget();
  forgetFlat();
  while (!roots_.empty()) forgetRoot(roots_.begin()->first);
}

Accessibility::Toolkit Accessibility::toolkitOf(Calls& calls, AtspiAccessible* accessible) {
  std::string bus = busNameOf(accessible);
  if (auto known = toolkitByBusName_.find(bus); known != toolkitByBusName_.end()) {
    return known->second;
  }
  if (calls.refused()) return {};
  // The names are properties of the application's root: Qt answers them nowhere else.
  AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  AtspiAccessible* root = app != nullptr && app->root != nullptr ? app->root : accessible;
  GString_ name;
  name.data = atspi_accessible_get_toolkit_name(root, calls.error());
  // Unknown until the application answers: asked again next time.
  if (!calls.ok()) return {};
  GString_ version;
  version.data = atspi_accessible_get_toolkit_version(root, calls.error());
  if (!calls.ok()) return {};
  GString_ application;
  application.data = atspi_accessible_get_name(root, calls.error());
  if (!calls.ok()) return {};
  Toolkit toolkit{unitsOfToolkit(name.str(), application.str()),
                  toolkitAnnouncements(name.str(), version.str())};
  // An application that is still starting may have no name yet (the office suite for its first
  // seconds), and its name decides its units: kept once it has one.
  if (!bus.empty() && !application.str().empty()) toolkitByBusName_[bus] = toolkit;
  return toolkit;
}

AtspiRole Accessibility::rawRole(AtspiAccessible* accessible) {
  Calls calls(bus_, accessible);
  AtspiRole result = ATSPI_ROLE_INVALID;
  return role(calls, accessible, result) == kAXErrorSuccess ? result : ATSPI_ROLE_INVALID;
}

// ---- hypertext --------------------------------------------------------------------------------

// ---- applications ----------------------------------------------------------------------------

void Accessibility::forgetRoot(int32_t pid) {
  auto it = roots_.find(pid);
  if (it == roots_.end()) return;
  g_object_unref(it->second.accessible);
  if (it->second.focused != nullptr) g_object_unref(it->second.focused);
  roots_.erase(it);
}

Accessibility::Root* Accessibility::rootOf(int32_t pid) {
  if (pid <= 0 || !bus_.accessibilityReady()) return nullptr;
  followEvents();
  if (auto it = roots_.find(pid); it != roots_.end()) {
    if (connected(it->second.accessible)) return &it->second;
    forgetRoot(pid);  // the application went away; the number may be another's by now
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return nullptr;
  Unref<AtspiAccessible> desktopRef(desktop);
  Calls calls(bus_, desktop);
  AXError failure = kAXErrorSuccess;
  AtspiAccessible* found = nullptr;
  std::map<std::string, int32_t, std::less<>> pids;  // of the applications there now
  for (AtspiAccessible* app : childrenOf(calls, desktop, failure)) {
    std::string bus = busNameOf(app);
    int32_t appPid = 0;
    if (auto known = pidsByBusName_.find(bus); known != pidsByBusName_.end()) {
      appPid = known->second;
    } else {
      Calls appCalls(bus_, app);
      guint p = appCalls.refused() ? 0 : atspi_accessible_get_process_id(app, appCalls.error());
      if (appCalls.ok() && p > 0) appPid = static_cast<int32_t>(p);
    }
    if (appPid > 0) pids[bus] = appPid;
    if (appPid == pid && found == nullptr) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  if (failure == kAXErrorSuccess) pidsByBusName_ = std::move(pids);
  if (found == nullptr) return nullptr;
  return &(roots_[pid] = Root{found, std::nullopt, nullptr, std::nullopt, std::nullopt});
}

AtspiAccessible* Accessibility::applicationRoot(int32_t pid) {
  Root* root = rootOf(pid);
  return root != nullptr ? ref(root->accessible) : nullptr;
}

std::optional<std::string> Accessibility::applicationName(int32_t pid) {
  Root* root = rootOf(pid);
  if (root == nullptr) return std::nullopt;
  if (!root->name) {
    Calls calls(bus_, root->accessible);
    if (calls.refused()) return std::nullopt;
    GString_ name;
    name.data = atspi_accessible_get_name(root->accessible, calls.error());
    if (!calls.ok()) return std::nullopt;
    // An application that is still starting may have no name yet: asked again next time.
    if (name.str().empty()) return std::nullopt;
    root->name = name.str();
  }
  if (root->name->empty()) return std::nullopt;
  return root->name;
}

void Accessibility::followEvents() { events_.listen(); }

// ---- selection observers ---------------------------------------------------------------------

}  // namespace wistrel::atspi

// The accessibility library's own way from an application's bus name and an object's path to
// its proxy for that object, as it makes them for the objects its replies name (exported by the
// library, though not in its headers): the same proxy every later reply gives for that object.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace wistrel::atspi {

std::optional<platform::ObserverToken> Accessibility::addSelectionObserver(
    platform::SelectionChangeHandler handler) {
  if (loop_ == nullptr || !handler || !bus_.accessibilityReady()) return std::nullopt;
  followEvents();
  if (!events_.listeningSince()) return std::nullopt;
  platform::ObserverToken token = nextObserver_++;
  selectionObservers_.emplace(token, std::move(handler));
  events_.onSelectionChanged([this](const std::string& busName, const std::string& path) {
    selectionChanged(busName, path);
  });
  return token;
}

void Accessibility::removeSelectionObserver(platform::ObserverToken token) {
  selectionObservers_.erase(token);
  if (selectionObservers_.empty()) events_.onSelectionChanged({});
}

void Accessibility::selectionChanged(const std::string& busName, const std::string& path) {
  if (selectionObservers_.empty() || loop_ == nullptr) return;
  // The object and its process are found in the task: the announcement arrives between two
  // tasks, where no application is asked anything.
  loop_->post([alive = std::weak_ptr<Accessibility*>(alive_), busName, path] {
    auto self = alive.lock();
    if (!self || *self == nullptr) return;
    Accessibility& ax = **self;
    if (ax.selectionObservers_.empty()) return;
    AtspiAccessible* accessible = _atspi_ref_accessible(busName.c_str(), path.c_str());
    if (accessible == nullptr) return;
    int32_t pid = ax.pidOfBusName(busName, accessible);
    AXElement element = makeElement(Element::Kind::Object, pid, accessible);
    // Handlers run in the order they were added; one removed by an earlier one is skipped.
    std::vector<platform::ObserverToken> tokens;
    for (const auto& entry : ax.selectionObservers_) tokens.push_back(entry.first);
    for (platform::ObserverToken token : tokens) {
      auto it = ax.selectionObservers_.find(token);
      if (it == ax.selectionObservers_.end()) continue;
      auto handler = it->second;
      handler(platform::SelectionChange{element, pid});
      if (!alive.lock() || *self == nullptr) return;
    }
  });
}

int32_t Accessibility::pidOfBusName(const std::string& busName, AtspiAccessible* accessible) {
  if (auto known = pidsByBusName_.find(busName); known != pidsByBusName_.end()) {
    return known->second;
  }
  Calls calls(bus_, accessible);
  if (calls.refused()) return 0;
  guint p = atspi_accessible_get_process_id(accessible, calls.error());
  if (!calls.ok() || p == 0) return 0;
  pidsByBusName_[busName] = static_cast<int32_t>(p);
  return static_cast<int32_t>(p);
}

// ---- the service's entry points --------------------------------------------------------------

bool Accessibility::isProcessTrusted() {
  followEvents();
  return bus_.registryAnswers();
}

bool Accessibility::isProcessTrustedWithPrompt() {
  followEvents();
  // The state at the time of the call; the switch then tells toolkits to expose their objects.
  bool trusted = bus_.registryAnswers();
  bus_.enableAccessibilitySwitch();
  return trusted;
}

AXElement Accessibility::createApplication(int32_t pid) {
  return makeElement(Element::Kind::Application, pid, nullptr);
}

AXElement Accessibility::createSystemWide() {
  return makeElement(Element::Kind::SystemWide, 0, nullptr);
}

// ---- attributes -------------------------------------------------------------------------------

AXError Accessibility::copyAttributeValue(const AXElement& handle, const std::string& attribute,
                                          Value& out) {
  out = Value{};
  if (!bus_.accessibilityReady()) return kAXErrorAPIDisabled;
  const Element* element = elementOf(handle);
  if (element == nullptr) return kAXErrorIllegalArgument;
  switch (element->kind) {
    case Element::Kind::SystemWide:
      return kAXErrorAttributeUnsupported;
    case Element::Kind::Application:
      if (element->accessible != nullptr) {
        return applicationAttribute(element->pid, element->accessible, attribute, out);
      }
      for (int attempt = 0;; ++attempt) {
        Root* root = rootOf(element->pid);
        if (root == nullptr) return kAXErrorCannotComplete;
        Unref<AtspiAccessible> accessible(ref(root->accessible));
        AXError result = applicationAttribute(element->pid, accessible.object, attribute, out);
        if (result != kAXErrorInvalidUIElement || attempt > 0) return result;
        // A root kept from an application that went away: look again, once.
        forgetRoot(element->pid);
      }
    case Element::Kind::Object:
    case Element::Kind::Menu:
      return objectAttribute(*element, attribute, out);
  }
  return kAXErrorAttributeUnsupported;
}

AXError Accessibility::getPid(const AXElement& handle, int32_t& pid) {
  const Element* element = elementOf(handle);
  if (element == nullptr || element->kind == Element::Kind::SystemWide) {
    return kAXErrorIllegalArgument;
  }
  if (element->pid > 0) {
    pid = element->pid;
    return kAXErrorSuccess;
  }
  if (element->accessible == nullptr) return kAXErrorInvalidUIElement;
  Calls calls(bus_, element->accessible);
  if (calls.refused()) return kAXErrorCannotComplete;
  guint p = atspi_accessible_get_process_id(element->accessible, calls.error());
  if (!calls.ok()) return calls.failure();
  pid = static_cast<int32_t>(p);
  return kAXErrorSuccess;
}

bool Accessibility::equal(const AXElement& a, const AXElement& b) {
  const Element* x = elementOf(a);
  const Element* y = elementOf(b);
  if (x == nullptr || y == nullptr) return x == y;
  if (x->kind != y->kind) return false;
  if (x->kind == Element::Kind::SystemWide) return true;
  if (x->kind == Element::Kind::Application && (!x->accessible || !y->accessible)) {
    return x->pid == y->pid;
  }
  if (x->accessible == y->accessible) return true;
  if (x->accessible == nullptr || y->accessible == nullptr) return false;
  // The same object of the same application, whichever proxy stands for it.
  const char* pathX = ATSPI_OBJECT(x->accessible)->path;
  const char* pathY = ATSPI_OBJECT(y->accessible)->path;
  return busNameOf(x->accessible) == busNameOf(y->accessible) && pathX != nullptr &&
         pathY != nullptr && std::strcmp(pathX, pathY) == 0;
}

std::optional<Value> Accessibility::createRangeValue(int64_t location, int64_t length) {
  return typed(AXValue{platform::Range{location, length}});
}

}  // namespace wistrel::atspi
