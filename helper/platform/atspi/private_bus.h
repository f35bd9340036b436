// A private libdbus connection of the helper's own to a bus named by its address: the session bus
// for the accessibility switch, the accessibility bus for the applications' announcements, and
// the probe that the accessibility bus is there before its library connects.
#pragma once

#include <dbus/dbus.h>

namespace wistrel::atspi {

// Opens a private connection to the bus at `address` (with `hello`, registered on it, as every
// connection that sends to or hears from others must be); null when it cannot. A connection that
// breaks never ends the process. Closed and given up with closePrivateBus.
DBusConnection* openPrivateBus(const char* address, bool hello);
void closePrivateBus(DBusConnection* bus);

}  // namespace wistrel::atspi
