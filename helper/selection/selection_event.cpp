#include "selection/selection_event.h"

#include <optional>

#include "access/rounding.h"
#include "core/output.h"
#include "selection/pointer_window.h"

namespace wistrel {

using platform::Point;
using platform::Rect;

bool emitSelection(State& state, const std::string& text, Rect rect, Point pointer, int32_t pid,
                   bool editable, const std::string& context, bool canCopy,
                   const std::string& gesture, Rect area) {
  auto mx = roundedPoints(pointer.x);
  auto my = roundedPoints(pointer.y);
  auto r = roundedRect(rect);
  auto a = roundedRect(area);
  if (!mx || !my || !r || !a) return false;

  std::optional<platform::RunningApp> app = state.platform.workspace.runningApplication(pid);
  Json event = {
      {"event", "selection"},
      {"mx", *mx},
      {"my", *my},
      {"text", text},
      {"x", (*r)[0]},
      {"y", (*r)[1]},
      {"w", (*r)[2]},
      {"h", (*r)[3]},
      {"pid", pid},
      {"bundleId", app ? app->bundleId.value_or("") : ""},
      {"appName", app ? app->localizedName.value_or("") : ""},
      {"windowTitle", windowTitle(state.platform.ax, pid)},
      {"editable", editable},
      {"context", context},
      {"canCopy", canCopy},
      {"gesture", gesture},
      {"area", {{"x", (*a)[0]}, {"y", (*a)[1]}, {"w", (*a)[2]}, {"h", (*a)[3]}}},
  };
  writeLine(state, event);
  return true;
}

}  // namespace wistrel
