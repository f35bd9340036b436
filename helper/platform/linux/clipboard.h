// The general and the drag pasteboards.
#pragma once

#include "platform/linux/connection.h"
#include "platform/platform.h"

namespace wistrel::linuxdesk {

class Clipboard : public platform::Pasteboards {
 public:
  explicit Clipboard(Connection& connection) : connection_(connection) {}
  // The clipboard is not reached yet on this desktop: it reads as empty and takes no writes.
  int64_t changeCount() override { return 0; }
  std::optional<std::string> string() override { return std::nullopt; }
  int64_t clearContents() override { return 0; }
  bool setString(const std::string&, bool) override { return false; }
  platform::PasteboardSnapshot snapshot() override { return {}; }
  int64_t restore(const platform::PasteboardSnapshot&) override { return 0; }
  int64_t dragChangeCount() override { return 0; }

 private:
  [[maybe_unused]] Connection& connection_;
};

}  // namespace wistrel::linuxdesk
