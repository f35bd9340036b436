// wl_clip_peer: another client of the compositor's clipboard, for tests of the Wayland
// clipboard: owns it with any types, reads it, and plays a clipboard manager. Through
// data-control, like the clipboard under test, so it needs no keyboard focus.
//
// One command per line on standard input, one JSON line answering it on standard output:
//   own TYPE=HEX...       offers these types with these bytes (HEX: the bytes in hexadecimal, or
//                         @SIZE for SIZE bytes of the test pattern); answered once it is the owner
//   read TYPE             {"ok":true,"hex":...}, or {"ok":false} when the type is not offered
//   types                 {"ok":true,"types":[...]}: the types the clipboard offers now
//   manager               from now on copies every new content whole as it appears, and offers
//                         its copy again whenever the clipboard becomes empty (its owner left)
//   saved                 {"ok":true,"copies":N,"types":[...]}: how many contents it copied, and
//                         the types of the last copy
// End of input ends it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wayland/protocols.h"
#include "support/test_bytes.h"

namespace proto = wistrel::wayland::proto;
using wistrel::testing::hex;
using wistrel::testing::pattern;
using wistrel::testing::unhex;
using Json = nlohmann::json;
using Flavours = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr int kReadPatienceMs = 5000;

struct Offer {
  zwlr_data_control_offer_v1* proxy = nullptr;
  std::vector<std::string> types;
  ~Offer() {
    if (proxy != nullptr) proto::destroy(proxy);
  }
};

struct Peer {
  wl_display* display = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  std::unique_ptr<Offer> pending;
  std::unique_ptr<Offer> current;  // null: empty
  zwlr_data_control_source_v1* source = nullptr;
  Flavours owned;
  bool managing = false;
  bool changed = false;  // a new selection came since the manager looked
  Flavours copy;
  int copies = 0;

  std::optional<std::string> receive(const std::string& type) {
    if (!current ||
        std::find(current->types.begin(), current->types.end(), type) == current->types.end()) {
      return std::nullopt;
    }
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    proto::receive(current->proxy, type.c_str(), pipe[1]);
    close(pipe[1]);
    wl_display_flush(display);
    std::string bytes;
    pollfd fd{pipe[0], POLLIN, 0};
    char chunk[65536];
    for (;;) {
      if (poll(&fd, 1, kReadPatienceMs) <= 0) {
        close(pipe[0]);
        return std::nullopt;
      }
      ssize_t n = read(pipe[0], chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    close(pipe[0]);
    return bytes;
  }

  void own(Flavours flavours) {
    if (source != nullptr) proto::destroy(source);
    owned = std::move(flavours);
    source = proto::createDataSource(manager);
    static const proto::DataSourceListener listener = {
        [](void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
          auto* peer = static_cast<Peer*>(data);
          for (const auto& [name, bytes] : peer->owned) {
            if (name != type) continue;
            for (size_t done = 0; done < bytes.size();) {
              ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
              if (n <= 0) break;
              done += static_cast<size_t>(n);
            }
            break;
          }
          close(fd);
        },
        [](void* data, zwlr_data_control_source_v1* source) {
          auto* peer = static_cast<Peer*>(data);
          proto::destroy(source);
          if (peer->source == source) peer->source = nullptr;
        },
    };
    wl_proxy_add_listener(
        proto::proxy(source),
        reinterpret_cast<void (**)()>(const_cast<proto::DataSourceListener*>(&listener)), this);
    for (const auto& [name, bytes] : owned) proto::offer(source, name.c_str());
    proto::setSelection(device, source);
  }

  // The manager's part, after events were handled: copies new content, offers its copy when
  // the clipboard is empty.
  void manage() {
    if (!managing || !changed) return;
    changed = false;
    if (current && source == nullptr) {
      Flavours got;
      std::vector<std::string> types = current->types;
      for (const auto& type : types) {
        auto bytes = receive(type);
        if (!bytes) return;  // not whole: the last copy stays
        got.emplace_back(type, std::move(*bytes));
      }
      copy = std::move(got);
      ++copies;
    } else if (!current && !copy.empty()) {
      own(copy);
    }
  }
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* peer = static_cast<Peer*>(data);
  std::string_view which = interface;
  if (which == wl_seat_interface.name && peer->seat == nullptr) {
    peer->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (which == zwlr_data_control_manager_v1_interface.name) {
    peer->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 2));
  }
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  Peer peer;
  peer.display = wl_display_connect(nullptr);
  if (peer.display == nullptr) {
    std::cerr << "wl_clip_peer: no Wayland display\n";
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(peer.display);
  static const wl_registry_listener registryListener = {&onGlobal,
                                                        [](void*, wl_registry*, uint32_t) {}};
  wl_registry_add_listener(registry, &registryListener, &peer);
  wl_display_roundtrip(peer.display);
  if (peer.seat == nullptr || peer.manager == nullptr) {
    std::cerr << "wl_clip_peer: no seat or no data-control\n";
    return 1;
  }
  peer.device = proto::getDataDevice(peer.manager, peer.seat);
  static const proto::DataDeviceListener deviceListener = {
      [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
        auto* peer = static_cast<Peer*>(data);
        peer->pending = std::make_unique<Offer>();
        peer->pending->proxy = id;
        static const proto::DataOfferListener listener = {
            [](void* data, zwlr_data_control_offer_v1*, const char* type) {
              static_cast<Offer*>(data)->types.emplace_back(type);
            }};
        wl_proxy_add_listener(
            proto::proxy(id),
            reinterpret_cast<void (**)()>(const_cast<proto::DataOfferListener*>(&listener)),
            peer->pending.get());
      },
      [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
        auto* peer = static_cast<Peer*>(data);
        peer->current.reset();
        if (id != nullptr && peer->pending && peer->pending->proxy == id) {
          peer->current = std::move(peer->pending);
        }
        peer->changed = true;
      },
      [](void*, zwlr_data_control_device_v1*) {},
      [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
        auto* peer = static_cast<Peer*>(data);
        if (id != nullptr && peer->pending && peer->pending->proxy == id) peer->pending.reset();
      },
  };
  wl_proxy_add_listener(
      proto::proxy(peer.device),
      reinterpret_cast<void (**)()>(const_cast<proto::DataDeviceListener*>(&deviceListener)),
      &peer);
  wl_display_roundtrip(peer.display);
  peer.changed = false;

  std::string buffer;
  for (;;) {
    wl_display_flush(peer.display);
    pollfd fds[2] = {{wl_display_get_fd(peer.display), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (wl_display_dispatch(peer.display) < 0) return 1;
      peer.manage();
    }
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[65536];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t newline; (newline = buffer.find('\n')) != std::string::npos;) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      std::istringstream in(line);
      std::string command;
      in >> command;
      // What the compositor said before this command is known before it is carried out.
      wl_display_roundtrip(peer.display);
      Json answer = {{"ok", true}};
      if (command == "own") {
        Flavours flavours;
        for (std::string item; in >> item;) {
          auto equals = item.rfind('=');
          std::string value = item.substr(equals + 1);
          flavours.emplace_back(item.substr(0, equals), value.starts_with("@")
                                                            ? pattern(std::stoul(value.substr(1)))
                                                            : unhex(value));
        }
        peer.own(std::move(flavours));
        wl_display_roundtrip(peer.display);
        peer.changed = false;  // our own content: nothing for the manager to copy
      } else if (command == "read") {
        std::string type;
        in >> type;
        auto bytes = peer.receive(type);
        answer = bytes ? Json{{"ok", true}, {"hex", hex(*bytes)}} : Json{{"ok", false}};
      } else if (command == "types") {
        answer["types"] = peer.current ? peer.current->types : std::vector<std::string>{};
      } else if (command == "manager") {
        peer.managing = true;
      } else if (command == "saved") {
        std::vector<std::string> types;
        for (const auto& [type, bytes] : peer.copy) types.push_back(type);
        answer["copies"] = peer.copies;
        answer["types"] = types;
      } else {
        answer = {{"ok", false}, {"error", "unknown command: " + command}};
      }
      peer.manage();
      std::cout << answer.dump() << std::endl;
    }
  }
  // End of input: what it owns goes with it.
  peer.current.reset();
  peer.pending.reset();
  if (peer.source != nullptr) proto::destroy(peer.source);
  proto::destroy(peer.device);
  proto::destroy(peer.manager);
  wl_seat_destroy(peer.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(peer.display);
  return 0;
}
