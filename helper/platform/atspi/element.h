// What an accessibility element handle of this backend points to.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace wistrel::atspi {

struct Element {
  // Menu: the menu that a menu bar item opens. The desktop's menu bar items are menus
  // themselves; the helper expects the menu as the bar item's one child, so it stands for the
  // same object one level down.
  enum class Kind { SystemWide, Application, Object, Menu };
  Kind kind = Kind::Object;
  int32_t pid = 0;  // the owning application's process; 0 where unknown
  // An owned reference: the object itself, or an application's root (null while the application
  // has none on the accessibility bus).
  AtspiAccessible* accessible = nullptr;

  Element(Kind k, int32_t p, AtspiAccessible* adopted) : kind(k), pid(p), accessible(adopted) {}
  ~Element() {
    if (accessible != nullptr) g_object_unref(accessible);
  }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
};

// A handle that adopts the reference `accessible` holds.
inline platform::AXElement makeElement(Element::Kind kind, int32_t pid,
                                       AtspiAccessible* accessible) {
  return platform::AXElement(std::make_shared<const Element>(kind, pid, accessible));
}

inline const Element* elementOf(const platform::AXElement& handle) {
  return handle ? handle.as<Element>().get() : nullptr;
}

// The bus name of the application that owns an object, "" where unknown.
inline std::string busNameOf(AtspiAccessible* accessible) {
  if (accessible == nullptr) return "";
  AtspiObject* object = ATSPI_OBJECT(accessible);
  if (object->app == nullptr || object->app->bus_name == nullptr) return "";
  return object->app->bus_name;
}

}  // namespace wistrel::atspi
