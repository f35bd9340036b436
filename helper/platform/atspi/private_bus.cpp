#include "platform/atspi/private_bus.h"

namespace wistrel::atspi {

DBusConnection* openPrivateBus(const char* address, bool hello) {
  if (address == nullptr || *address == '\0') return nullptr;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address, &error);
  if (bus != nullptr && hello && !dbus_bus_register(bus, &error)) {
    closePrivateBus(bus);
    bus = nullptr;
  }
  dbus_error_free(&error);
  if (bus != nullptr) dbus_connection_set_exit_on_disconnect(bus, FALSE);
  return bus;
}

void closePrivateBus(DBusConnection* bus) {
  if (bus == nullptr) return;
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

}  // namespace wistrel::atspi
