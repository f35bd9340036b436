// platform::Pasteboards over the simulated desktop: the general pasteboard with its owner and its
// clipboard manager, and the drag pasteboard's change count.
#include <algorithm>

#include "platform/sim/desktop.h"

namespace wistrel::sim {

using platform::PasteboardItem;

void Desktop::setPasteboard(std::optional<std::string> text, bool other,
                            std::optional<int32_t> by) {
  PasteboardItem item;
  if (text) item.flavours.emplace_back(kPlainTextFlavour, std::move(*text));
  if (other) item.flavours.emplace_back(kOtherFlavour, "\x89PNG");
  std::vector<PasteboardItem> items;
  if (!item.flavours.empty()) items.push_back(std::move(item));
  writePasteboard(std::move(items), false, by);
}

void Desktop::setPasteboardItems(std::vector<PasteboardItem> items, std::optional<int32_t> by) {
  writePasteboard(std::move(items), false, by);
}

void Desktop::setPasteboardOwnerReads(double delayMs, bool whole) {
  ownerReadDelayMs_ = delayMs;
  ownerGivesWhole_ = whole;
}

void Desktop::setClipboardManager(std::optional<int32_t> pid, bool takesOver) {
  managerPid_ = pid;
  managerTakesOver_ = pid && takesOver;
}

void Desktop::writePasteboard(std::vector<PasteboardItem> items, bool ours,
                              std::optional<int32_t> by) {
  items_ = std::move(items);
  ++changeCount_;
  pasteboardOurs_ = ours;
  owner_ = ours ? std::nullopt : by;
  ownerReadDelayMs_ = 0;
  ownerGivesWhole_ = true;
  if (!managerTakesOver_ || (!ours && owner_ == managerPid_)) return;
  // The manager copies the new content and offers it itself: the same content, a new owner.
  int64_t written = changeCount_;
  loop_.post([this, written] {
    if (!managerTakesOver_ || changeCount_ != written || items_.empty()) return;
    pasteboardOurs_ = false;
    owner_ = managerPid_;
  });
}

void Desktop::helperEnded() {
  if (!pasteboardOurs_ || !contentLivesWithOwner_) return;
  pasteboardOurs_ = false;
  if (managerPid_) {
    owner_ = managerPid_;
    return;
  }
  items_.clear();
  ++changeCount_;
  owner_.reset();
}

std::optional<std::string> Desktop::pasteboardText() const {
  for (const auto& item : items_) {
    for (const auto& [type, bytes] : item.flavours) {
      if (type == kPlainTextFlavour) return bytes;
    }
  }
  return std::nullopt;
}

bool Desktop::pasteboardHasOther() const {
  for (const auto& item : items_) {
    for (const auto& [type, bytes] : item.flavours) {
      if (type != kPlainTextFlavour && type != kTransientFlavour) return true;
    }
  }
  return false;
}

bool Desktop::pasteboardTransient() const {
  for (const auto& item : items_) {
    for (const auto& [type, bytes] : item.flavours) {
      if (type == kTransientFlavour) return true;
    }
  }
  return false;
}

int64_t Desktop::changeCount() {
  count("changeCount");
  return changeCount_;
}

void Desktop::readString(std::function<void(std::optional<std::string>)> done) {
  count("string");
  if (limited(platform::kLimitClipboard)) {
    loop_.post([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  double delay = pasteboardOurs_ ? 0 : ownerReadDelayMs_;
  loop_.postAfter(delay / 1000.0, [this, done = std::move(done)] { done(pasteboardText()); });
}

std::optional<int32_t> Desktop::ownerPid() {
  count("ownerPid");
  return owner_;
}

int64_t Desktop::clearContents() {
  count("clearContents");
  if (limited(platform::kLimitClipboard)) return changeCount_;
  writePasteboard({}, true, std::nullopt);
  return changeCount_;
}

bool Desktop::setString(const std::string& text, bool transient) {
  count("setString");
  if (limited(platform::kLimitClipboard) || failPasteboardWrites_) return false;
  // Writing needs ownership, which clearing the pasteboard takes.
  if (!pasteboardOurs_) return false;
  if (items_.empty()) items_.emplace_back();
  auto& flavours = items_.front().flavours;
  auto has = [&flavours](std::string_view type) {
    return std::find_if(flavours.begin(), flavours.end(),
                        [type](const auto& f) { return f.first == type; });
  };
  if (auto it = has(kPlainTextFlavour); it != flavours.end()) {
    it->second = text;
  } else {
    flavours.emplace_back(kPlainTextFlavour, text);
  }
  if (transient && has(kTransientFlavour) == flavours.end()) {
    flavours.emplace_back(kTransientFlavour, "");
  }
  return true;
}

void Desktop::takeSnapshot(std::function<void(platform::PasteboardSnapshot)> done) {
  count("snapshot");
  if (limited(platform::kLimitClipboard)) {
    loop_.post([done = std::move(done)] { done(platform::PasteboardSnapshot{{}, false}); });
    return;
  }
  double delay = pasteboardOurs_ ? 0 : ownerReadDelayMs_;
  bool whole = pasteboardOurs_ || ownerGivesWhole_;
  int64_t started = changeCount_;
  loop_.postAfter(delay / 1000.0, [this, done = std::move(done), whole, started] {
    done(platform::PasteboardSnapshot{items_, whole && changeCount_ == started});
  });
}

int64_t Desktop::restore(const platform::PasteboardSnapshot& snapshot) {
  count("restore");
  if (limited(platform::kLimitClipboard)) return changeCount_;
  if (snapshot.complete) writePasteboard(snapshot.items, true, std::nullopt);
  return changeCount_;
}

int64_t Desktop::dragChangeCount() {
  count("dragChangeCount");
  return dragChangeCount_;
}

}  // namespace wistrel::sim
