// wdrive: a keyboard and a pointer on a wlroots compositor's seat, for desktop tests: a virtual
// keyboard (with the system's default keymap) and a virtual pointer, made at start and kept
// until the program ends. A headless compositor's seat has no keyboard of its own, and without
// one no window is ever active.
//
//   wdrive                      commands on standard input, answers on standard output
//   wdrive --listen PATH [--ready FIFO]
//                               serves every connection to the Unix socket PATH the same way,
//                               until it is ended; writes "ready" to FIFO once its devices are on
//                               the seat (or "failed: REASON")
//
// One command per line, each answered with one JSON line once the compositor has handled it
// (a round trip): {"ok":true} or {"ok":false,"error":"..."}.
//   move X Y                  the pointer to X,Y (layout pixels of the 1280x800 output)
//   down [BUTTON] / up [BUTTON]    button press / release (1 left, 2 middle, 3 right; default 1)
//   click [BUTTON] [COUNT]    COUNT press+release pairs back to back
//   keydown KEY / keyup KEY   one key by keysym name (Shift_L, Control_L, Return, a, ...)
//   key COMBO                 e.g. ctrl+a, shift+Left, ctrl+shift+End: modifiers pressed in order,
//                             the last key pressed and released, modifiers released in reverse
//   type TEXT                 the rest of the line, each character by its key in the keymap
//                             (Shift where it takes Shift); a character without a key is refused
//   sync                      {"ok":true} once everything before has reached the compositor
// Modifier names in COMBO: ctrl/control, shift, alt, super.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wayland/protocols.h"

namespace proto = wistrel::wayland::proto;

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 800;

struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  std::string_view which = interface;
  if (which == wl_seat_interface.name && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
    globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (which == zwlr_virtual_pointer_manager_v1_interface.name) {
    globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_virtual_pointer_manager_v1_interface, std::min(version, 2u)));
  }
}

uint32_t timeMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

std::string error(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
  }
  return R"({"ok":false,"error":")" + escaped + "\"}";
}

class Driver {
 public:
  bool start(std::string& why) {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) return (why = "no Wayland display"), false;
    wl_registry* registry = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {&onGlobal, [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &globals_);
    wl_display_roundtrip(display_);
    if (globals_.seat == nullptr) return (why = "no seat"), false;
    if (globals_.keyboards == nullptr) return (why = "no virtual keyboard manager"), false;
    if (globals_.pointers == nullptr) return (why = "no virtual pointer manager"), false;
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    keymap_ = context_ ? xkb_keymap_new_from_names(context_, nullptr, {}) : nullptr;
    if (keymap_ == nullptr) return (why = "no keymap"), false;
    state_ = xkb_state_new(keymap_);
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("wdrive-keymap", MFD_CLOEXEC);
    bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    free(text);
    if (!written) return (why = "cannot write the keymap"), false;
    keyboard_ = proto::createVirtualKeyboard(globals_.keyboards, globals_.seat);
    proto::keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    close(fd);
    pointer_ = proto::createVirtualPointer(globals_.pointers, globals_.seat);
    if (wl_display_roundtrip(display_) < 0)
      return (why = "the compositor refused the devices"), false;
    return true;
  }

  int fd() const { return wl_display_get_fd(display_); }
  bool alive() { return wl_display_get_error(display_) == 0; }
  void readEvents() {
    if (wl_display_dispatch(display_) < 0) fprintf(stderr, "wdrive: connection lost\n");
  }

  std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string rest;
    std::getline(in >> std::ws, rest);
    std::string answer = handle(command, rest);
    if (wl_display_roundtrip(display_) < 0) return error("connection to the compositor lost");
    return answer;
  }

 private:
  std::string handle(const std::string& command, const std::string& rest) {
    std::istringstream args(rest);
    if (command == "move") {
      int x = 0;
      int y = 0;
      if (!(args >> x >> y) || x < 0 || y < 0 || x >= static_cast<int>(kWidth) ||
          y >= static_cast<int>(kHeight)) {
        return error("usage: move X Y (inside the output)");
      }
      proto::motionAbsolute(pointer_, timeMs(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                            kWidth, kHeight);
      proto::frame(pointer_);
    } else if (command == "down" || command == "up") {
      int button = 1;
      args >> button;
      auto code = buttonCode(button);
      if (!code) return error("no button " + std::to_string(button));
      press(*code, command == "down");
    } else if (command == "click") {
      int button = 1;
      int count = 1;
      args >> button >> count;
      auto code = buttonCode(button);
      if (!code || count < 1 || count > 3) return error("usage: click [BUTTON] [COUNT]");
      for (int i = 0; i < count; ++i) {
        press(*code, true);
        press(*code, false);
      }
    } else if (command == "keydown" || command == "keyup") {
      xkb_keycode_t code = keyNamed(rest);
      if (code == 0) return error("no key " + rest);
      key(code, command == "keydown");
    } else if (command == "key") {
      std::vector<xkb_keycode_t> codes;
      std::string part;
      std::istringstream parts(rest);
      while (std::getline(parts, part, '+')) {
        const char* alias =
            strcasecmp(part.c_str(), "ctrl") == 0 || strcasecmp(part.c_str(), "control") == 0
                ? "Control_L"
            : strcasecmp(part.c_str(), "shift") == 0 ? "Shift_L"
            : strcasecmp(part.c_str(), "alt") == 0   ? "Alt_L"
            : strcasecmp(part.c_str(), "super") == 0 ? "Super_L"
                                                     : part.c_str();
        xkb_keycode_t code = keyNamed(alias);
        if (code == 0) return error("no key " + part);
        codes.push_back(code);
      }
      if (codes.empty()) return error("usage: key COMBO");
      for (xkb_keycode_t code : codes) key(code, true);
      for (auto it = codes.rbegin(); it != codes.rend(); ++it) key(*it, false);
    } else if (command == "type") {
      xkb_keycode_t shift = keyNamed("Shift_L");
      std::vector<std::pair<xkb_keycode_t, bool>> keys;
      for (unsigned char c : rest) {
        auto [code, shifted] = keyOf(xkb_utf32_to_keysym(c));
        if (code == 0 || c >= 0x80) return error(std::string("no key types ") + char(c));
        keys.emplace_back(code, shifted);
      }
      for (auto [code, shifted] : keys) {
        if (shifted) key(shift, true);
        key(code, true);
        key(code, false);
        if (shifted) key(shift, false);
      }
    } else if (command != "sync") {
      return error("unknown command: " + command);
    }
    return R"({"ok":true})";
  }

  static std::optional<uint32_t> buttonCode(int button) {
    switch (button) {
      case 1:
        return BTN_LEFT;
      case 2:
        return BTN_MIDDLE;
      case 3:
        return BTN_RIGHT;
      default:
        return std::nullopt;
    }
  }

  void press(uint32_t button, bool down) {
    proto::button(pointer_, timeMs(), button,
                  down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    proto::frame(pointer_);
  }

  std::pair<xkb_keycode_t, bool> keyOf(xkb_keysym_t keysym) const {
    if (keysym == XKB_KEY_NoSymbol) return {0, false};
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
           code <= xkb_keymap_max_keycode(keymap_); ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms) == 1 &&
            syms[0] == keysym) {
          return {code, level == 1};
        }
      }
    }
    return {0, false};
  }

  xkb_keycode_t keyNamed(const std::string& name) const {
    xkb_keysym_t keysym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
      keysym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    return keyOf(keysym).first;
  }

  void key(xkb_keycode_t code, bool down) {
    proto::key(keyboard_, timeMs(), code - 8,
               down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (xkb_state_update_key(state_, code, down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0) {
      proto::modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                       xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                       xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                       xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }
  }

  wl_display* display_ = nullptr;
  Globals globals_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

void report(const char* fifo, const std::string& line) {
  if (fifo == nullptr) return;
  int fd = open(fifo, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string framed = line + "\n";
  ssize_t n = write(fd, framed.data(), framed.size());
  (void)n;
  close(fd);
}

void sendLine(int fd, const std::string& line) {
  std::string framed = line + "\n";
  for (size_t done = 0; done < framed.size();) {
    ssize_t n = write(fd, framed.data() + done, framed.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const char* listenPath = nullptr;
  const char* readyFifo = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--listen" && i + 1 < argc) {
      listenPath = argv[++i];
    } else if (arg == "--ready" && i + 1 < argc) {
      readyFifo = argv[++i];
    } else {
      fprintf(stderr, "usage: wdrive [--listen PATH [--ready FIFO]]\n");
      return 2;
    }
  }
  Driver driver;
  std::string why;
  if (!driver.start(why)) {
    fprintf(stderr, "wdrive: %s\n", why.c_str());
    report(readyFifo, "failed: " + why);
    return 1;
  }

  int listener = -1;
  if (listenPath != nullptr) {
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (strlen(listenPath) >= sizeof address.sun_path) return 2;
    strcpy(address.sun_path, listenPath);
    unlink(listenPath);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
      report(readyFifo, std::string("failed: cannot listen on ") + listenPath);
      return 1;
    }
  }
  report(readyFifo, "ready");

  // Clients: their descriptors (input, output) and what they sent of a line so far.
  struct Client {
    int in;
    int out;
    std::string buffer;
  };
  std::vector<Client> clients;
  if (listener < 0) clients.push_back({0, 1, {}});
  for (;;) {
    std::vector<pollfd> fds{{driver.fd(), POLLIN, 0}};
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    size_t first = fds.size();
    for (const auto& client : clients) fds.push_back({client.in, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      driver.readEvents();
      if (!driver.alive()) return 1;
    }
    if (listener >= 0 && (fds[1].revents & POLLIN)) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients.push_back({fd, fd, {}});
    }
    std::vector<size_t> ended;
    for (size_t i = 0; i < fds.size() - first; ++i) {
      if (!(fds[first + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Client& client = clients[i];
      char chunk[4096];
      ssize_t n = read(client.in, chunk, sizeof chunk);
      if (n <= 0) {
        ended.push_back(i);
        continue;
      }
      client.buffer.append(chunk, static_cast<size_t>(n));
      for (size_t newline; (newline = client.buffer.find('\n')) != std::string::npos;) {
        std::string line = client.buffer.substr(0, newline);
        client.buffer.erase(0, newline + 1);
        if (!line.empty()) sendLine(client.out, driver.run(line));
      }
    }
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
      if (clients[*it].in != 0) close(clients[*it].in);
      clients.erase(clients.begin() + static_cast<ptrdiff_t>(*it));
    }
    if (listener < 0 && clients.empty()) return 0;
  }
}
