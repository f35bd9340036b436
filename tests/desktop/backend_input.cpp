// backend_input: the X11 backend's input services on their own (global monitors and synthetic
// keys, on the real loop), for desktop tests that look closer than the helper's output can.
//
// Reads one command per line on standard input and answers each with one JSON line:
//   watch MASK             installs a global monitor for MASK: {"ok":true,"token":N}, or
//                          {"ok":false} when none could be installed
//   unwatch TOKEN          removes it: {"ok":true}
//   hold / release         stops and starts reading the X connection (input events wait)
//   unwatch-behind TOKEN   first hands the monitors every input event the X server has made by
//                          now (their handlers are queued, not run yet), then removes it
//   post VK:down|up[:FLAGS] ...
//                          makes every key event (the helper's virtual key code VK; FLAGS set on
//                          it when given), then posts them in order: {"ok":true,"made":N}
//   sync                   answers {"ok":true} once every input event the X server had made
//                          before it has been handed to the monitors, and their handlers have run
//   quit
// Every event a monitor's handler gets is a line of its own:
//   {"event":"keyDown"|"keyUp"|"mouseDown"|"mouseUp"|"scroll","token":N,"clicks":N,"flags":N,
//    "chars":S|null}
#include <X11/Xatom.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/real_loop.h"
#include "platform/x11/connection.h"
#include "platform/x11/input_monitors.h"
#include "platform/x11/key_events.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/screens.h"

using Json = nlohmann::json;
using namespace wistrel;

namespace {

void writeLine(const Json& json) {
  std::string line = json.dump() + "\n";
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

const char* typeName(platform::EventType type) {
  switch (type) {
    case platform::EventType::LeftMouseDown:
      return "mouseDown";
    case platform::EventType::LeftMouseUp:
      return "mouseUp";
    case platform::EventType::KeyDown:
      return "keyDown";
    case platform::EventType::KeyUp:
      return "keyUp";
    case platform::EventType::ScrollWheel:
      return "scroll";
  }
  return "?";
}

// The X connection as the loop's source, with a switch that keeps it unread.
struct Gate : platform::PollSource {
  explicit Gate(x11::Connection& c) : connection(c) {}
  int prepare(std::vector<pollfd>& fds) override {
    open = !held;
    return open ? connection.prepare(fds) : -1;
  }
  void dispatch(std::span<const pollfd> fds) override {
    if (open) connection.dispatch(fds);
  }
  x11::Connection& connection;
  bool held = false;
  bool open = false;
};

struct Driver {
  platform::RealLoop loop;
  x11::Connection connection;
  x11::Screens screens{connection};
  x11::Keyboard keyboard{connection};
  x11::KeyEvents keys{connection, keyboard};
  x11::InputMonitors monitors{connection, screens, loop, keyboard};
  Gate gate{connection};
  Window marker = 0;
  int pendingSyncs = 0;
  std::string input;

  Driver() {
    loop.addSource(gate);
    // A window of our own whose property changes come back behind every event made before them.
    if (Display* d = connection.display()) {
      marker = XCreateSimpleWindow(d, connection.root(), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(d, marker, PropertyChangeMask);
      XFlush(d);
    }
    connection.addXListener([this](const XEvent& event) {
      if (event.type == PropertyNotify && event.xproperty.window == marker && pendingSyncs > 0) {
        --pendingSyncs;
        loop.post([] { writeLine({{"ok", true}}); });
      }
    });
  }

  void handle(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "watch") {
      uint64_t mask = 0;
      in >> mask;
      auto token = std::make_shared<platform::MonitorToken>(0);
      auto installed = monitors.addGlobalMonitor(mask, [token](const platform::MonitorEvent& e) {
        writeLine({{"event", typeName(e.type)},
                   {"token", *token},
                   {"clicks", e.clickCount},
                   {"flags", e.modifierFlags},
                   {"chars", e.charactersIgnoringModifiers ? Json(*e.charactersIgnoringModifiers)
                                                           : Json(nullptr)}});
      });
      if (!installed) {
        writeLine({{"ok", false}});
        return;
      }
      *token = *installed;
      writeLine({{"ok", true}, {"token", *installed}});
    } else if (command == "unwatch" || command == "unwatch-behind") {
      platform::MonitorToken token = 0;
      in >> token;
      if (command == "unwatch-behind" && connection.display() != nullptr) {
        XSync(connection.display(), False);
        std::vector<pollfd> fds;
        connection.prepare(fds);
        connection.dispatch(fds);
      }
      monitors.removeMonitor(token);
      writeLine({{"ok", true}});
    } else if (command == "post") {
      auto source = keys.createSource(0);
      std::vector<platform::KeyEvent> events;
      std::string item;
      while (in >> item) {
        unsigned keyCode = 0;
        char direction[8] = {};
        unsigned long long flags = 0;
        int fields = std::sscanf(item.c_str(), "%u:%7[a-z]:%llu", &keyCode, direction, &flags);
        if (fields < 2) continue;
        auto event =
            keys.createKeyboardEvent(source ? &*source : nullptr, static_cast<uint16_t>(keyCode),
                                     std::string(direction) == "down");
        if (!event) continue;
        if (fields == 3) keys.setFlags(*event, flags);
        events.push_back(*event);
      }
      for (const auto& event : events) keys.post(0, event);
      writeLine({{"ok", true}, {"made", events.size()}});
    } else if (command == "hold" || command == "release") {
      gate.held = command == "hold";
      writeLine({{"ok", true}});
    } else if (command == "sync") {
      Display* d = connection.display();
      if (d == nullptr) {
        writeLine({{"ok", false}});
        return;
      }
      ++pendingSyncs;
      unsigned char byte = 0;
      XChangeProperty(d, marker, connection.atom("BACKEND_INPUT_SYNC"), XA_CARDINAL, 8,
                      PropModeReplace, &byte, 1);
      XFlush(d);
    } else if (command == "quit") {
      loop.terminate();
    } else {
      writeLine({{"ok", false}, {"error", "unknown command"}});
    }
  }

  void onData(std::string_view bytes) {
    input.append(bytes);
    size_t end;
    while ((end = input.find('\n')) != std::string::npos) {
      std::string line = input.substr(0, end);
      input.erase(0, end + 1);
      handle(line);
    }
  }
};

}  // namespace

int main() {
  Driver driver;
  if (driver.connection.display() == nullptr) {
    std::fprintf(stderr, "backend_input: cannot open the display\n");
    return 1;
  }
  driver.loop.watchInput(
      0, [&driver](std::string_view bytes) { driver.onData(bytes); },
      [&driver] { driver.loop.terminate(); });
  return driver.loop.run();
}
