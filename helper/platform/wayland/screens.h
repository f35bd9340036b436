// The outputs' frames on a Wayland desktop: each wl_output's place and size in the compositor's
// logical space (xdg-output's logical position and size: what applications and the pointer move
// in, after each output's scale and transform), else, from a compositor without xdg-output, its
// position and current mode divided by its scale.
//
// Wayland has no primary output: the first frame is the output at the origin of the logical
// space, else the first one the compositor announced. Frames are given in the event-system space
// (y upward), flipped by the first frame's height, as the helper's conversion expects.
//
// The outputs are followed from the compositor's events (outputs added, removed, changed), read
// when the loop dispatches the connection and before each answer.
//
// Threads: the loop thread only.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/connection.h"

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace wistrel::wayland {

class Screens : public platform::Screens {
 public:
  explicit Screens(Connection& connection);
  ~Screens() override;
  Screens(const Screens&) = delete;
  Screens& operator=(const Screens&) = delete;

  std::vector<platform::Rect> frames() override;
  // The frames as the compositor has them: its logical space, y downward, the first one first.
  std::vector<platform::Rect> logicalFrames();

  struct Output;  // one wl_output and what the compositor said of it

 private:
  static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
  void describe(Output& output);

  Connection& connection_;
  wl_registry* registry_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;  // in the order the compositor announced them
};

}  // namespace wistrel::wayland
