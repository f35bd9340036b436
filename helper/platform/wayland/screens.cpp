#include "platform/wayland/screens.h"

#include <algorithm>
#include <string_view>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace wistrel::wayland {

namespace {

constexpr uint32_t kOutputVersion = 2;  // the done and scale events
constexpr uint32_t kXdgOutputVersion = 2;

}  // namespace

struct Screens::Output {
  Screens* screens = nullptr;
  uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  // wl_output's own account: position, current mode, scale.
  int32_t x = 0;
  int32_t y = 0;
  int32_t modeWidth = 0;
  int32_t modeHeight = 0;
  int32_t scale = 1;
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  // xdg-output's logical place, once it sent one.
  bool logical = false;
  int32_t logicalX = 0;
  int32_t logicalY = 0;
  int32_t logicalWidth = 0;
  int32_t logicalHeight = 0;

  platform::Rect frame() const {
    if (logical && logicalWidth > 0 && logicalHeight > 0) {
      return {{static_cast<double>(logicalX), static_cast<double>(logicalY)},
              {static_cast<double>(logicalWidth), static_cast<double>(logicalHeight)}};
    }
    // A quarter turn swaps the mode's sides.
    bool turned = (transform & 1) != 0;
    double width = turned ? modeHeight : modeWidth;
    double height = turned ? modeWidth : modeHeight;
    double factor = scale > 0 ? scale : 1;
    return {{static_cast<double>(x), static_cast<double>(y)}, {width / factor, height / factor}};
  }
};

namespace {

const wl_output_listener kOutputListener = {
    // geometry
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
       const char*, int32_t transform) {
      auto* output = static_cast<Screens::Output*>(data);
      output->x = x;
      output->y = y;
      output->transform = transform;
    },
    // mode
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
      if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
      auto* output = static_cast<Screens::Output*>(data);
      output->modeWidth = width;
      output->modeHeight = height;
    },
    // done
    [](void*, wl_output*) {},
    // scale
    [](void* data, wl_output*, int32_t factor) {
      static_cast<Screens::Output*>(data)->scale = factor;
    },
    // name, description (version 4; not bound)
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    // logical_position
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
      auto* output = static_cast<Screens::Output*>(data);
      output->logical = true;
      output->logicalX = x;
      output->logicalY = y;
    },
    // logical_size
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
      auto* output = static_cast<Screens::Output*>(data);
      output->logical = true;
      output->logicalWidth = width;
      output->logicalHeight = height;
    },
    // done
    [](void*, zxdg_output_v1*) {},
    // name
    [](void*, zxdg_output_v1*, const char*) {},
    // description
    [](void*, zxdg_output_v1*, const char*) {},
};

}  // namespace

void Screens::describe(Output& output) {
  if (xdgOutputs_ == nullptr || output.xdg != nullptr) return;
  output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
  zxdg_output_v1_add_listener(output.xdg, &kXdgOutputListener, &output);
}

void Screens::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
  auto* self = static_cast<Screens*>(data);
  std::string_view which = interface;
  if (which == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->screens = self;
    output->name = name;
    output->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, kOutputVersion)));
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    self->describe(*output);
    self->outputs_.push_back(std::move(output));
  } else if (which == zxdg_output_manager_v1_interface.name && self->xdgOutputs_ == nullptr) {
    self->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, kXdgOutputVersion)));
    // Outputs announced before the manager get their logical place now.
    for (auto& output : self->outputs_) self->describe(*output);
  }
}

void Screens::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* self = static_cast<Screens*>(data);
  std::erase_if(self->outputs_, [&](const std::unique_ptr<Output>& output) {
    if (output->name != name) return false;
    if (output->xdg != nullptr) zxdg_output_v1_destroy(output->xdg);
    if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output->output);
    } else {
      wl_output_destroy(output->output);
    }
    return true;
  });
}

Screens::Screens(Connection& connection) : connection_(connection) {
  wl_display* display = connection_.display();
  if (display == nullptr) return;
  registry_ = wl_display_get_registry(display);
  static const wl_registry_listener listener = {&Screens::onGlobal, &Screens::onGlobalRemove};
  wl_registry_add_listener(registry_, &listener, this);
  // The globals; then each output's description.
  for (int i = 0; i < 2 && connection_.roundtrip(); ++i) {
  }
}

Screens::~Screens() {
  for (auto& output : outputs_) {
    if (output->xdg != nullptr) zxdg_output_v1_destroy(output->xdg);
    wl_output_destroy(output->output);
  }
  if (xdgOutputs_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
}

std::vector<platform::Rect> Screens::logicalFrames() {
  connection_.dispatchAvailable();
  std::vector<platform::Rect> frames;
  for (const auto& output : outputs_) {
    platform::Rect frame = output->frame();
    if (frame.size.width <= 0 || frame.size.height <= 0) continue;  // not described yet
    if (frame.origin == platform::Point{0, 0}) {
      frames.insert(frames.begin(), frame);
    } else {
      frames.push_back(frame);
    }
  }
  return frames;
}

std::vector<platform::Rect> Screens::frames() {
  auto frames = logicalFrames();
  if (frames.empty()) return frames;
  double height = frames.front().size.height;
  for (auto& frame : frames) frame.origin.y = height - (frame.origin.y + frame.size.height);
  return frames;
}

}  // namespace wistrel::wayland
