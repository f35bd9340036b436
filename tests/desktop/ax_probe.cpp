// ax_probe: the helper's accessibility layer over the Linux desktop backend, driven line by line,
// for tests of what the protocol does not show (menus, hit-testing, parents and windows, element
// equality, screens and the pointer).
//
// One JSON object per line on standard input, one JSON answer per line on standard output. The
// backend is the executable's X11 one (x11::makeBackend) on the real loop, and the reads go through
// the helper's typed helpers where it has them. With --without-window-system, the X11 services
// with an accessibility layer that the window system tells nothing (an empty WindowSystem), as a
// backend that knows nothing of windows has it. Elements are kept by number ("el"), from 1.
//   {"cmd":"frontmost"} / {"cmd":"running","pid":P}   {"app": {pid, bundleId, name} or null}
//   {"cmd":"activate","pid":P}                         {}
//   {"cmd":"app","pid":P}                              {"el": N}  the application element
//   {"cmd":"focused"}                                  {"el": N, "pid": P} or {"el": null}
//   {"cmd":"attr","el":N,"name":A}                     {"code": C, "value": V}
//   {"cmd":"set","el":N,"name":A,"value":V}            {"code": C}
//   {"cmd":"settable","el":N,"name":A}                 {"code": C, "settable": bool}
//   {"cmd":"bounds","el":N,"start":S,"length":L}       {"code": C, "value": V}
//   {"cmd":"hit","x":X,"y":Y}                          {"code": C, "el": N or null}
//   {"cmd":"equal","a":N,"b":M}                        {"equal": bool}
//   {"cmd":"pid","el":N}                               {"code": C, "pid": P}
//   {"cmd":"window","el":N}                            windowOf and windowFrame: {"el", "frame"}
//   {"cmd":"secure","el":N}                            {"secure": bool}
//   {"cmd":"copy-enabled","pid":P}                     {"enabled": bool}
//   {"cmd":"screens"}                                  {"frames": [[x, y, w, h], ...]}
//   {"cmd":"pointer"}                                  {"event": [x, y], "topLeft": [x, y]}
// Values: strings, numbers and booleans as themselves, {"el": N} for an element, lists as
// arrays, {"point"|"size"|"rect"|"range": [...]} for typed values, {"missing": true}; a value to
// set is a string, a boolean, or {"range": [location, length]}. Every answer carries "ok".
#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/element_access.h"
#include "actions/copy_command.h"
#include "core/state.h"
#include "platform/atspi/accessibility.h"
#include "platform/atspi/bus.h"
#include "platform/backend.h"
#include "platform/posix/fd_streams.h"
#include "platform/posix/real_loop.h"
#include "platform/x11/applications.h"
#include "platform/x11/backend.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/input_monitors.h"
#include "platform/x11/key_events.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/screens.h"

namespace {

using nlohmann::json;
using wistrel::State;
using wistrel::platform::AXElement;
using wistrel::platform::AXValue;
using wistrel::platform::Point;
using wistrel::platform::Range;
using wistrel::platform::Rect;
using wistrel::platform::Size;
using wistrel::platform::Value;

class Probe {
 public:
  explicit Probe(State& state) : state_(state) {}

  std::string handle(const std::string& line) {
    json request = json::parse(line, nullptr, false);
    if (!request.is_object()) return json{{"ok", false}, {"error", "not a JSON object"}}.dump();
    try {
      json answer = run(request);
      answer["ok"] = true;
      return answer.dump();
    } catch (const std::exception& error) {
      return json{{"ok", false}, {"error", error.what()}}.dump();
    }
  }

 private:
  json run(const json& r) {
    auto& ax = state_.platform.ax;
    const std::string cmd = r.at("cmd");
    if (cmd == "frontmost") return {{"app", app(state_.platform.workspace.frontmostApplication())}};
    if (cmd == "running") {
      return {{"app", app(state_.platform.workspace.runningApplication(r.at("pid")))}};
    }
    if (cmd == "activate") {
      state_.platform.workspace.activate(r.at("pid"));
      return json::object();
    }
    if (cmd == "app") return {{"el", keep(ax.createApplication(r.at("pid")))}};
    if (cmd == "focused") {
      auto focused = wistrel::copyFocusedElement(state_.platform);
      if (!focused) return {{"el", nullptr}};
      return {{"el", keep(focused->element)}, {"pid", focused->app.pid}};
    }
    if (cmd == "attr") {
      Value value;
      auto code = ax.copyAttributeValue(element(r), r.at("name"), value);
      return {{"code", code}, {"value", toJson(value)}};
    }
    if (cmd == "set") {
      return {{"code", ax.setAttributeValue(element(r), r.at("name"), fromJson(r.at("value")))}};
    }
    if (cmd == "settable") {
      bool settable = false;
      auto code = ax.isAttributeSettable(element(r), r.at("name"), settable);
      return {{"code", code}, {"settable", settable}};
    }
    if (cmd == "bounds") {
      Value out;
      auto range = ax.createRangeValue(r.at("start"), r.at("length"));
      auto code = ax.copyParameterizedAttributeValue(element(r), "AXBoundsForRange", *range, out);
      return {{"code", code}, {"value", toJson(out)}};
    }
    if (cmd == "hit") {
      AXElement hit;
      auto code = ax.copyElementAtPosition(ax.createSystemWide(), r.at("x"), r.at("y"), hit);
      return {{"code", code}, {"el", hit ? json(keep(hit)) : json(nullptr)}};
    }
    if (cmd == "equal") return {{"equal", ax.equal(element(r, "a"), element(r, "b"))}};
    if (cmd == "pid") {
      int32_t pid = 0;
      auto code = ax.getPid(element(r), pid);
      return {{"code", code}, {"pid", pid}};
    }
    if (cmd == "window") {
      auto window = wistrel::windowOf(ax, element(r));
      if (!window) return {{"el", nullptr}};
      auto frame = wistrel::windowFrame(ax, *window);
      return {{"el", keep(*window)}, {"frame", frame ? rect(*frame) : json(nullptr)}};
    }
    if (cmd == "secure") return {{"secure", wistrel::isSecure(ax, element(r))}};
    if (cmd == "copy-enabled") return {{"enabled", wistrel::copyCommandEnabled(ax, r.at("pid"))}};
    if (cmd == "screens") {
      json frames = json::array();
      for (const Rect& f : state_.platform.screens.frames()) frames.push_back(rect(f));
      return {{"frames", frames}};
    }
    if (cmd == "pointer") {
      Point p = state_.platform.monitors.mouseLocation();
      Point top = wistrel::topLeftPoint(state_.platform.screens, p);
      return {{"event", {p.x, p.y}}, {"topLeft", {top.x, top.y}}};
    }
    throw std::runtime_error("unknown command " + cmd);
  }

  static json app(const std::optional<wistrel::platform::RunningApp>& app) {
    if (!app) return nullptr;
    return {{"pid", app->pid},
            {"bundleId", app->bundleId ? json(*app->bundleId) : json(nullptr)},
            {"name", app->localizedName ? json(*app->localizedName) : json(nullptr)}};
  }

  static json rect(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

  size_t keep(const AXElement& element) {
    elements_.push_back(element);
    return elements_.size();
  }

  const AXElement& element(const json& r, const char* key = "el") {
    size_t n = r.at(key);
    if (n == 0 || n > elements_.size()) throw std::runtime_error("no such element");
    return elements_[n - 1];
  }

  json toJson(const Value& value) {
    if (value.isMissing()) return {{"missing", true}};
    if (const auto* s = value.get<std::string>()) return *s;
    if (const auto* i = value.get<int64_t>()) return *i;
    if (const auto* d = value.get<double>()) return *d;
    if (const auto* b = value.get<bool>()) return *b;
    if (const auto* e = value.get<AXElement>()) return {{"el", keep(*e)}};
    if (const auto* list = value.get<wistrel::platform::ValueList>()) {
      json items = json::array();
      for (const Value& item : *list) items.push_back(toJson(item));
      return items;
    }
    const auto& typed = *value.get<AXValue>();
    if (const auto* p = std::get_if<Point>(&typed.data)) return {{"point", {p->x, p->y}}};
    if (const auto* s = std::get_if<Size>(&typed.data)) return {{"size", {s->width, s->height}}};
    if (const auto* r = std::get_if<Rect>(&typed.data)) return {{"rect", rect(*r)}};
    const auto& range = std::get<Range>(typed.data);
    return {{"range", {range.location, range.length}}};
  }

  static Value fromJson(const json& j) {
    if (j.is_string()) return Value{j.get<std::string>()};
    if (j.is_boolean()) return Value{j.get<bool>()};
    if (j.is_object() && j.contains("range")) {
      return Value{AXValue{Range{j["range"].at(0), j["range"].at(1)}}};
    }
    throw std::runtime_error("a value to set is a string, a boolean or a range");
  }

  State& state_;
  std::vector<AXElement> elements_;
};

// The X11 services over an accessibility layer given no window system.
struct WithoutWindowSystem {
  explicit WithoutWindowSystem(wistrel::platform::RealLoop& loop)
      : bus([this] { return connection.publishedBusAddress(); }),
        ax(bus, wistrel::atspi::WindowSystem{}),
        workspace(connection, ax),
        screens(connection),
        clipboard(connection, bus.holds(), loop),
        keyboard(connection),
        keys(connection, keyboard),
        monitors(connection, screens, loop, keyboard) {
    loop.addSource(connection);
    loop.addSource(bus);
  }
  wistrel::x11::Connection connection;
  wistrel::atspi::Bus bus;
  wistrel::atspi::Accessibility ax;
  wistrel::x11::Workspace workspace;
  wistrel::x11::Screens screens;
  wistrel::x11::Clipboard clipboard;
  wistrel::x11::Keyboard keyboard;
  wistrel::x11::KeyEvents keys;
  wistrel::x11::InputMonitors monitors;
};

wistrel::platform::DesktopBackend backendOf(wistrel::platform::RealLoop& loop,
                                            wistrel::platform::Streams& streams,
                                            bool withoutWindowSystem) {
  if (!withoutWindowSystem) return wistrel::x11::makeBackend(loop, streams);
  auto desktop = std::make_shared<WithoutWindowSystem>(loop);
  wistrel::platform::Platform platform{desktop->ax,
                                       desktop->workspace,
                                       desktop->screens,
                                       desktop->clipboard,
                                       desktop->keys,
                                       desktop->monitors,
                                       loop,
                                       streams};
  return wistrel::platform::DesktopBackend{desktop, platform};
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  wistrel::platform::RealLoop loop;
  wistrel::platform::FdStreams streams(1, 2);
  const bool withoutWindowSystem = argc > 1 && std::string(argv[1]) == "--without-window-system";
  auto backend = backendOf(loop, streams, withoutWindowSystem);
  State state(backend.platform);
  Probe probe(state);
  std::string buffer;
  loop.watchInput(
      0,
      [&](std::string_view bytes) {
        buffer.append(bytes);
        for (size_t newline; (newline = buffer.find('\n')) != std::string::npos;) {
          std::string line = buffer.substr(0, newline);
          buffer.erase(0, newline + 1);
          // Each answer runs as a task of the loop, as the helper's commands do.
          loop.post([&, line] { streams.writeStdout(probe.handle(line) + "\n"); });
        }
      },
      [&] { loop.post([&] { loop.terminate(); }); });
  return loop.run();
}
