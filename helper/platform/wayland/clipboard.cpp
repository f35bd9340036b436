#include "platform/wayland/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

namespace wistrel::wayland {

namespace {

using platform::PasteboardItem;
using platform::PasteboardSnapshot;

// At exit, what we own is served until no reader came for this long (at most kLingerMs).
constexpr auto kLingerQuiet = std::chrono::milliseconds(100);
constexpr auto kLinger = std::chrono::milliseconds(1000);
// A reader that takes none of our bytes for this long is given up.
constexpr auto kTransferPatience = std::chrono::milliseconds(kReadingBudgetMs);
constexpr size_t kChunk = 64 * 1024;

// The text types, best first; STRING is ISO 8859-1, the others UTF-8.
constexpr std::array<std::string_view, 5> kTextTypes = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                        "text/plain", "TEXT", "STRING"};

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t bytes[4];
  auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Text as others send it may not be well-formed: each byte that starts no well-formed sequence
// becomes U+FFFD.
std::string wellFormedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    utf8proc_int32_t value = -1;
    auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + i),
                                   static_cast<utf8proc_ssize_t>(bytes.size() - i), &value);
    if (length <= 0 || value < 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, static_cast<size_t>(length)));
      i += static_cast<size_t>(length);
    }
  }
  return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) appendUtf8(out, c);
  return out;
}

std::string utf8ToLatin1(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    utf8proc_int32_t value = -1;
    auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                   static_cast<utf8proc_ssize_t>(text.size() - i), &value);
    out += length > 0 && value >= 0 && value < 0x100 ? static_cast<char>(value) : '?';
    i += length > 0 ? static_cast<size_t>(length) : 1;
  }
  return out;
}

// The plain text among the flavours: the best text type there is.
std::optional<std::string> plainText(const std::vector<std::pair<std::string, std::string>>& got) {
  for (std::string_view type : kTextTypes) {
    for (const auto& [name, bytes] : got) {
      if (name != type) continue;
      return type == "STRING" ? latin1ToUtf8(bytes) : wellFormedUtf8(bytes);
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- What the compositor gives and what we give it ----

struct Clipboard::Offer {
  zwlr_data_control_offer_v1* proxy = nullptr;
  std::vector<std::string> types;
  bool hung = false;  // let an answer time out: not asked again
  // Who made it, once asked (ownerPid): the application that had the keyboard then.
  std::optional<std::optional<int32_t>> owner;
  explicit Offer(zwlr_data_control_offer_v1* p) : proxy(p) {
    static const proto::DataOfferListener listener = {
        [](void* data, zwlr_data_control_offer_v1*, const char* type) {
          auto* offer = static_cast<Offer*>(data);
          if (std::find(offer->types.begin(), offer->types.end(), type) == offer->types.end()) {
            offer->types.emplace_back(type);
          }
        }};
    wl_proxy_add_listener(
        proto::proxy(proxy),
        reinterpret_cast<void (**)()>(const_cast<proto::DataOfferListener*>(&listener)), this);
  }
  ~Offer() {
    if (proxy != nullptr) proto::destroy(proxy);
  }
  Offer(const Offer&) = delete;
  Offer& operator=(const Offer&) = delete;
};

struct Clipboard::Source {
  Clipboard* clipboard = nullptr;
  zwlr_data_control_source_v1* proxy = nullptr;
  std::shared_ptr<const Flavours> content;
};

struct Clipboard::Reading {
  uint64_t id = 0;
  std::shared_ptr<Offer> offer;
  std::vector<std::string> types;
  size_t next = 0;
  bool firstOnly = false;  // done at the first type that gives data
  std::string type;        // the one asked for now
  int fd = -1;
  Connection::WatchId watch = 0;
  std::string data;
  Flavours got;
  bool complete = true;
  int64_t startCount = 0;
  SteadyClock::time_point deadline;
  platform::WorkItem timeout;
  std::function<void(Reading&)> finished;  // must only post
};

struct Clipboard::Transfer {
  uint64_t id = 0;
  int fd = -1;
  std::shared_ptr<const std::string> bytes;
  size_t offset = 0;
  Connection::WatchId watch = 0;
  SteadyClock::time_point lastProgress;
};

Clipboard::Clipboard(Connection& connection, platform::Loop& loop, FocusedPid focusedPid)
    : connection_(connection),
      loop_(loop),
      focusedPid_(std::move(focusedPid)),
      alive_(std::make_shared<Clipboard*>(this)) {
  if (connection_.display() == nullptr || connection_.dataControl() == nullptr ||
      connection_.seat() == nullptr) {
    return;
  }
  device_ = proto::getDataDevice(connection_.dataControl(), connection_.seat());
  static const proto::DataDeviceListener listener = {
      [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<Clipboard*>(data)->onDataOffer(offer);
      },
      [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<Clipboard*>(data)->onSelection(offer);
      },
      [](void* data, zwlr_data_control_device_v1*) { static_cast<Clipboard*>(data)->onFinished(); },
      [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<Clipboard*>(data)->onPrimarySelection(offer);
      },
  };
  wl_proxy_add_listener(
      proto::proxy(device_),
      reinterpret_cast<void (**)()>(const_cast<proto::DataDeviceListener*>(&listener)), this);
  // The device announces the current selection at once: that is the content we start with, no
  // change.
  connection_.roundtrip();
  count_ = 0;
  announcedSince_ = 0;
}

Clipboard::~Clipboard() {
  linger();
  for (auto& transfer : transfers_) {
    connection_.unwatch(transfer->watch);
    close(transfer->fd);
  }
  for (auto& reading : readings_) {
    reading->timeout.cancel();
    if (reading->fd >= 0) {
      connection_.unwatch(reading->watch);
      close(reading->fd);
    }
  }
  readings_.clear();
  for (auto& source : sources_) proto::destroy(source->proxy);
  for (wl_callback* sync : writeSyncs_) wl_callback_destroy(sync);
  current_.reset();
  pendingOffer_.reset();
  if (device_ != nullptr) proto::destroy(device_);
  connection_.flush();
}

// ---- Events ----

void Clipboard::onDataOffer(zwlr_data_control_offer_v1* offer) {
  pendingOffer_ = std::make_shared<Offer>(offer);
}

void Clipboard::onSelection(zwlr_data_control_offer_v1* offer) {
  std::shared_ptr<Offer> next;
  if (offer != nullptr && pendingOffer_ && pendingOffer_->proxy == offer) {
    next = std::move(pendingOffer_);
  }
  current_ = std::move(next);
  // While our writes are announced, the selections before ours are older changes: they count,
  // but ours replaced them (onOwnWriteAnnounced).
  if (writesInFlight_ > 0) {
    ++announcedSince_;
  } else {
    ++count_;
  }
}

void Clipboard::onPrimarySelection(zwlr_data_control_offer_v1* offer) {
  // The primary selection is not a pasteboard: its offers are let go at once.
  if (offer != nullptr && pendingOffer_ && pendingOffer_->proxy == offer) pendingOffer_.reset();
  if (offer == nullptr || primaryObservers_.empty()) return;
  for (const auto& entry : primaryObservers_) {
    // Each handler runs unless its observer was removed before its turn.
    loop_.post([alive = std::weak_ptr<Clipboard*>(alive_), token = entry.first] {
      auto self = alive.lock();
      if (!self || *self == nullptr) return;
      auto it = (*self)->primaryObservers_.find(token);
      if (it == (*self)->primaryObservers_.end()) return;
      auto handler = it->second;
      handler();
    });
  }
}

std::optional<platform::ObserverToken> Clipboard::addPrimaryObserver(
    std::function<void()> handler) {
  if (device_ == nullptr || !handler) return std::nullopt;
  platform::ObserverToken token = nextObserver_++;
  primaryObservers_.emplace(token, std::move(handler));
  return token;
}

void Clipboard::removePrimaryObserver(platform::ObserverToken token) {
  primaryObservers_.erase(token);
}

void Clipboard::onFinished() {
  // The seat went away: nothing more comes through this device.
  proto::destroy(device_);
  device_ = nullptr;
  current_.reset();
  owning_ = nullptr;
}

// Selections are announced in the order they were made, and the answer to the sync request made
// right after a write comes after its announcement: of the selections announced since the last
// such answer, the last is ours and the others are older.
void Clipboard::onOwnWriteAnnounced() {
  if (announcedSince_ > 1) count_ += announcedSince_ - 1;
  announcedSince_ = 0;
  --writesInFlight_;
}

void Clipboard::onSend(Source& source, const char* mimeType, int fd) {
  lastSend_ = SteadyClock::now();
  if (&source == owning_) servedSinceOwned_ = true;
  std::shared_ptr<const std::string> bytes;
  for (const auto& [name, data] : *source.content) {
    if (name == mimeType) {
      bytes = std::shared_ptr<const std::string>(source.content, &data);
      break;
    }
  }
  if (!bytes) {
    close(fd);  // a type we do not offer: the reader gets nothing
    return;
  }
  startTransfer(fd, std::move(bytes));
}

void Clipboard::onCancelled(Source& source) {
  if (owning_ == &source) owning_ = nullptr;
  proto::destroy(source.proxy);
  std::erase_if(sources_, [&](const auto& s) { return s.get() == &source; });
}

// ---- Writing ----

void Clipboard::takeOwnership(bool newChange) {
  wl_display* display = connection_.display();
  if (display == nullptr || device_ == nullptr) return;
  auto source = std::make_unique<Source>();
  source->clipboard = this;
  source->content = std::make_shared<const Flavours>(content_);
  source->proxy = proto::createDataSource(connection_.dataControl());
  static const proto::DataSourceListener listener = {
      [](void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd) {
        auto* source = static_cast<Source*>(data);
        source->clipboard->onSend(*source, mimeType, fd);
      },
      [](void* data, zwlr_data_control_source_v1*) {
        auto* source = static_cast<Source*>(data);
        source->clipboard->onCancelled(*source);
      },
  };
  wl_proxy_add_listener(
      proto::proxy(source->proxy),
      reinterpret_cast<void (**)()>(const_cast<proto::DataSourceListener*>(&listener)),
      source.get());
  for (const auto& [name, bytes] : content_) proto::offer(source->proxy, name.c_str());
  proto::setSelection(device_, source->proxy);
  owning_ = source.get();
  sources_.push_back(std::move(source));
  if (newChange) ++count_;
  servedSinceOwned_ = false;

  ++writesInFlight_;
  wl_callback* sync = wl_display_sync(display);
  static const wl_callback_listener syncListener = {
      [](void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<Clipboard*>(data);
        std::erase(self->writeSyncs_, callback);
        wl_callback_destroy(callback);
        self->onOwnWriteAnnounced();
      }};
  wl_callback_add_listener(sync, &syncListener, this);
  writeSyncs_.push_back(sync);
  // After the round trip the announcement of our write has come, and with it those of changes
  // made before it; a copy someone made right after ours counts as a change of its own.
  connection_.roundtrip();
}

int64_t Clipboard::clearContents() {
  if (device_ == nullptr) return count_;
  connection_.dispatchAvailable();
  content_.clear();
  takeOwnership(true);
  return count_;
}

bool Clipboard::setString(const std::string& text, bool transient) {
  if (device_ == nullptr) return false;
  connection_.dispatchAvailable();
  std::string utf8 = wellFormedUtf8(text);
  Flavours content = {{"text/plain;charset=utf-8", utf8},
                      {"UTF8_STRING", utf8},
                      {"text/plain", utf8},
                      {"TEXT", utf8},
                      {"STRING", utf8ToLatin1(utf8)}};
  if (transient) content.emplace_back(kTransientType, kTransientValue);
  // Right after our own clearContents nobody has seen the empty content yet: the text takes its
  // place in the same change. Otherwise it is a change of its own.
  bool newChange = owning_ == nullptr || servedSinceOwned_ || !content_.empty();
  content_ = std::move(content);
  takeOwnership(newChange);
  return owning_ != nullptr;
}

int64_t Clipboard::restore(const PasteboardSnapshot& snapshot) {
  if (device_ == nullptr || !snapshot.complete) return count_;
  Flavours content;
  for (const auto& item : snapshot.items) {
    for (const auto& [name, bytes] : item.flavours) {
      if (name.empty() || name.find('\0') != std::string::npos ||
          std::any_of(content.begin(), content.end(),
                      [&](const auto& flavour) { return flavour.first == name; })) {
        continue;
      }
      content.emplace_back(name, bytes);
    }
  }
  connection_.dispatchAvailable();
  content_ = std::move(content);
  takeOwnership(true);
  return count_;
}

// ---- Serving our content ----

void Clipboard::startTransfer(int fd, std::shared_ptr<const std::string> bytes) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto transfer = std::make_unique<Transfer>();
  transfer->id = ++lastTransfer_;
  transfer->fd = fd;
  transfer->bytes = std::move(bytes);
  transfer->lastProgress = SteadyClock::now();
  uint64_t id = transfer->id;
  transfer->watch = connection_.watch(fd, POLLOUT, [this, id](short) { onWritable(id); });
  transfers_.push_back(std::move(transfer));
  if (transfers_.size() == 1) {
    std::weak_ptr<Clipboard*> alive = alive_;
    loop_.postAfter(std::chrono::duration<double>(kTransferPatience).count(), [alive] {
      if (auto self = alive.lock()) (*self)->dropStaleTransfers();
    });
  }
  onWritable(id);
}

void Clipboard::onWritable(uint64_t id) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(),
                         [id](const auto& t) { return t->id == id; });
  if (it == transfers_.end()) return;
  Transfer& transfer = **it;
  while (transfer.offset < transfer.bytes->size()) {
    size_t size = std::min(kChunk, transfer.bytes->size() - transfer.offset);
    ssize_t n = write(transfer.fd, transfer.bytes->data() + transfer.offset, size);
    if (n > 0) {
      transfer.offset += static_cast<size_t>(n);
      transfer.lastProgress = SteadyClock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the reader is behind
    break;                                                           // the reader has gone
  }
  endTransfer(id);
}

void Clipboard::endTransfer(uint64_t id) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(),
                         [id](const auto& t) { return t->id == id; });
  if (it == transfers_.end()) return;
  connection_.unwatch((*it)->watch);
  close((*it)->fd);  // end of file: the reader has it all
  transfers_.erase(it);
}

void Clipboard::dropStaleTransfers() {
  auto now = SteadyClock::now();
  std::vector<uint64_t> stale;
  auto next = SteadyClock::time_point::max();
  for (const auto& transfer : transfers_) {
    auto due = transfer->lastProgress + kTransferPatience;
    if (due <= now) {
      stale.push_back(transfer->id);
    } else {
      next = std::min(next, due);
    }
  }
  for (uint64_t id : stale) endTransfer(id);
  if (transfers_.empty()) return;
  std::weak_ptr<Clipboard*> alive = alive_;
  loop_.postAfter(std::chrono::duration<double>(next - now).count(), [alive] {
    if (auto self = alive.lock()) (*self)->dropStaleTransfers();
  });
}

void Clipboard::linger() {
  if (connection_.display() == nullptr) return;
  auto start = SteadyClock::now();
  auto deadline = start + kLinger;
  for (;;) {
    auto now = SteadyClock::now();
    auto quietUntil = std::max(start, lastSend_) + kLingerQuiet;
    bool waitForReaders = owning_ != nullptr && !content_.empty() && now < quietUntil;
    if ((transfers_.empty() && !waitForReaders) || now >= deadline) return;
    auto until = transfers_.empty() ? std::min(deadline, quietUntil) : deadline;
    size_t running = transfers_.size();
    auto sends = lastSend_;
    connection_.pumpUntil([&] { return transfers_.size() != running || lastSend_ != sends; },
                          until);
  }
}

// ---- Reading others' content ----

void Clipboard::catchUp() { connection_.roundtrip(); }

void Clipboard::startReading(std::unique_ptr<Reading> reading) {
  reading->id = ++lastReading_;
  reading->startCount = count_;
  reading->deadline = SteadyClock::now() + std::chrono::milliseconds(kReadingBudgetMs);
  readings_.push_back(std::move(reading));
  askNext(*readings_.back());
}

void Clipboard::askNext(Reading& reading) {
  if (reading.next >= reading.types.size() || (reading.firstOnly && !reading.got.empty())) {
    return finishReading(reading, true);
  }
  if (!reading.offer || reading.offer != current_ || connection_.display() == nullptr) {
    return finishReading(reading, false);  // the selection changed: its offer answers no more
  }
  reading.type = reading.types[reading.next++];
  reading.data.clear();
  // Only our end waits on nothing: the owner's end stays blocking, as owners expect (one that
  // writes until the pipe is full and takes a refusal for the end would cut its data short).
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) return finishReading(reading, false);
  fcntl(pipe[0], F_SETFL, fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
  // The request carries a copy of the write end: ours is closed, so that the owner's closing
  // its copy is the end of the data.
  proto::receive(reading.offer->proxy, reading.type.c_str(), pipe[1]);
  close(pipe[1]);
  connection_.flush();
  reading.fd = pipe[0];
  uint64_t id = reading.id;
  reading.watch = connection_.watch(reading.fd, POLLIN, [this, id](short) { onReadable(id); });
  armTimeout(reading);
}

void Clipboard::armTimeout(Reading& reading) {
  reading.timeout.cancel();
  double wait = platform::answerWait(reading.deadline);
  std::weak_ptr<Clipboard*> alive = alive_;
  uint64_t id = reading.id;
  reading.timeout = loop_.postAfter(wait, [alive, id] {
    auto self = alive.lock();
    if (!self) return;
    Clipboard& clipboard = **self;
    for (auto& reading : clipboard.readings_) {
      if (reading->id != id) continue;
      // Not asked again: one wait per offer whose owner stopped answering.
      reading->offer->hung = true;
      clipboard.finishReading(*reading, false);
      return;
    }
  });
}

void Clipboard::onReadable(uint64_t id) {
  auto it =
      std::find_if(readings_.begin(), readings_.end(), [id](const auto& r) { return r->id == id; });
  if (it == readings_.end()) return;
  Reading& reading = **it;
  char chunk[kChunk];
  for (;;) {
    ssize_t n = read(reading.fd, chunk, sizeof chunk);
    if (n > 0) {
      if (reading.data.size() + static_cast<size_t>(n) > kMaxTypeBytes) {
        return finishReading(reading, false);
      }
      reading.data.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      armTimeout(reading);  // more is coming: another answer's patience
      return;
    }
    if (n < 0) return finishReading(reading, false);
    break;
  }
  // End of file: the owner has given all of this type.
  connection_.unwatch(reading.watch);
  close(reading.fd);
  reading.fd = -1;
  reading.got.emplace_back(reading.type, std::move(reading.data));
  askNext(reading);
}

void Clipboard::finishReading(Reading& reading, bool complete) {
  reading.timeout.cancel();
  if (reading.fd >= 0) {
    connection_.unwatch(reading.watch);
    close(reading.fd);
    reading.fd = -1;
  }
  reading.complete = complete;
  // A change announced while we read makes what was read a mix of two contents.
  connection_.dispatchAvailable();
  if (count_ != reading.startCount || current_ != reading.offer) reading.complete = false;
  auto it = std::find_if(readings_.begin(), readings_.end(),
                         [&](const auto& r) { return r.get() == &reading; });
  std::unique_ptr<Reading> ended = std::move(*it);
  readings_.erase(it);
  ended->finished(*ended);
}

// ---- The pasteboard ----

int64_t Clipboard::changeCount() {
  connection_.dispatchAvailable();
  return count_;
}

int64_t Clipboard::dragChangeCount() { return 0; }

std::optional<int32_t> Clipboard::ownerPid() {
  // The selection as changeCount() last saw it: no new events are read here.
  if (device_ == nullptr || owning_ != nullptr || !current_ || !focusedPid_) return std::nullopt;
  // Content marked as a password manager's is its own copy, whatever has the keyboard.
  const auto& types = current_->types;
  if (std::find(types.begin(), types.end(), kTransientType) != types.end()) return std::nullopt;
  // Asked once per selection: the answer stays the same while the selection does.
  if (!current_->owner) current_->owner = focusedPid_();
  return *current_->owner;
}

void Clipboard::readString(std::function<void(std::optional<std::string>)> done) {
  if (device_ != nullptr) catchUp();
  if (device_ == nullptr || owning_ != nullptr || !current_ || current_->hung) {
    std::optional<std::string> text;
    if (device_ != nullptr && owning_ != nullptr) text = plainText(content_);
    loop_.post([done = std::move(done), text = std::move(text)] { done(text); });
    return;
  }
  auto reading = std::make_unique<Reading>();
  reading->offer = current_;
  reading->firstOnly = true;
  for (std::string_view type : kTextTypes) {
    const auto& offered = current_->types;
    if (std::find(offered.begin(), offered.end(), type) != offered.end()) {
      reading->types.emplace_back(type);
    }
  }
  reading->finished = [this, done = std::move(done)](Reading& r) {
    std::optional<std::string> text = plainText(r.got);
    loop_.post([done, text = std::move(text)] { done(text); });
  };
  startReading(std::move(reading));
}

void Clipboard::takeSnapshot(std::function<void(PasteboardSnapshot)> done) {
  if (device_ != nullptr) catchUp();
  if (device_ == nullptr || owning_ != nullptr || !current_ || current_->hung) {
    PasteboardSnapshot snapshot;
    if (device_ != nullptr && owning_ != nullptr && !content_.empty()) {
      snapshot.items.push_back(PasteboardItem{content_});
    } else if (device_ == nullptr || (owning_ == nullptr && current_ && current_->hung)) {
      // Nothing of the clipboard can be read (no data-control), or its owner stopped answering.
      snapshot.complete = false;
    }
    loop_.post([done = std::move(done), snapshot = std::move(snapshot)] { done(snapshot); });
    return;
  }
  auto reading = std::make_unique<Reading>();
  reading->offer = current_;
  reading->types = current_->types;
  reading->finished = [this, done = std::move(done)](Reading& r) {
    PasteboardSnapshot snapshot;
    snapshot.complete = r.complete;
    if (!r.got.empty()) snapshot.items.push_back(PasteboardItem{std::move(r.got)});
    loop_.post([done, snapshot = std::move(snapshot)] { done(snapshot); });
  };
  startReading(std::move(reading));
}

}  // namespace wistrel::wayland
