// Synthetic key events.
#pragma once

#include "platform/linux/connection.h"
#include "platform/platform.h"

namespace wistrel::linuxdesk {

class KeyEvents : public platform::KeyEvents {
 public:
  explicit KeyEvents(Connection& connection) : connection_(connection) {}
  // Synthetic input is not available yet on this desktop: no event can be made.
  std::optional<platform::EventSource> createSource(int) override { return std::nullopt; }
  std::optional<platform::KeyEvent> createKeyboardEvent(const platform::EventSource*, uint16_t,
                                                        bool) override {
    return std::nullopt;
  }
  void setFlags(platform::KeyEvent&, uint64_t) override {}
  void post(int, const platform::KeyEvent&) override {}

 private:
  [[maybe_unused]] Connection& connection_;
};

}  // namespace wistrel::linuxdesk
