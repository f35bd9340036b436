#include "platform/x11/client_pid.h"

#include <X11/extensions/XRes.h>

namespace wistrel::x11 {

std::optional<int32_t> clientPidOfWindow(Connection& connection, Window window) {
  Display* d = connection.display();
  if (d == nullptr || window == 0) return std::nullopt;
  int eventBase = 0;
  int errorBase = 0;
  if (!XResQueryExtension(d, &eventBase, &errorBase)) return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::optional<int32_t> pid;
  if (XResQueryClientIds(d, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count; ++i) {
      if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
      pid_t p = XResGetClientPid(&values[i]);
      if (p > 0) pid = static_cast<int32_t>(p);
      break;
    }
  }
  if (values != nullptr) XResClientIdsDestroy(count, values);
  return pid;
}

}  // namespace wistrel::x11
