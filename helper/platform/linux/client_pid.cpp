#include "platform/linux/client_pid.h"

#include <X11/extensions/XRes.h>

namespace wistrel::linuxdesk {

std::optional<int32_t> clientPidOfWindow(Connection& connection, Window window) {
  Display* display = connection.display();
  if (display == nullptr || window == None) return std::nullopt;
  int eventBase = 0;
  int errorBase = 0;
  if (!XResQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
  std::optional<int32_t> pid;
  for (long i = 0; i < count && !pid; ++i) {
    if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
    pid_t found = XResGetClientPid(&values[i]);
    if (found > 0) pid = static_cast<int32_t>(found);
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

}  // namespace wistrel::linuxdesk
