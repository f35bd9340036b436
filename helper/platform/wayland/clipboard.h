// The general pasteboard is the seat's clipboard (its selection), reached through wlroots'
// data-control protocol, which needs no keyboard focus. Content is a list of media types, each
// with its bytes; the whole clipboard is one item holding every type.
//
// Change counts: each new selection the compositor announces is one change. Our own writes
// count at once, when they are made; the compositor's announcement of them, which arrives later,
// is not counted again (a sync request after each write marks where its announcement ends).
// Content is never compared. Drags are not visible through data-control: the drag change count
// stays as it is.
//
// The compositor does not say who made a selection. Its core protocol lets only the client with
// the keyboard set one (with the serial of an input event it got), so the owner of another's
// selection is taken to be the application that has the keyboard (`focusedPid`) when ownerPid()
// is first asked about that selection; without `focusedPid` none is known. A data-control client
// (a clipboard manager, a command-line copy) sets selections without the keyboard: its selection
// is taken for the focused application's, unless it carries the password-manager mark
// (kTransientType), which no application's copy stroke makes: then its owner is not known.
//
// Reading others' content never blocks the loop: a reading asks the selection's offer for one
// type after the other, each through a pipe the owner writes into, and goes on as the bytes
// arrive on the loop. Each answer may take kAnswerPatienceMs, a whole reading kReadingBudgetMs;
// an offer that let an answer time out is not asked again, and a reading cut short (no answer in
// time, a type larger than kMaxTypeBytes, a change of the selection meanwhile) is incomplete.
//
// Writing makes us the owner: we keep the content and write it into every pipe a reader hands
// us, from the loop. The content lives with us: when this object goes (at exit) while it owns
// the clipboard, it first serves the readers that come at once (a clipboard manager copies each
// new selection as it appears), for a bounded time; then the compositor clears the clipboard,
// and without a clipboard manager the content is gone.
//
// Threads: the loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/clipboard_bounds.h"
#include "platform/wayland/connection.h"

namespace wistrel::wayland {

using platform::kAnswerPatienceMs;
using platform::kMaxTypeBytes;
using platform::kReadingBudgetMs;
using platform::kTransientType;
using platform::kTransientValue;

class Clipboard : public platform::Pasteboards {
 public:
  // The process of the application that has the keyboard now, if known.
  using FocusedPid = std::function<std::optional<int32_t>()>;
  Clipboard(Connection& connection, platform::Loop& loop, FocusedPid focusedPid = {});
  ~Clipboard() override;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // False without a compositor that offers data-control on a seat: nothing can be read or
  // written then (snapshots are incomplete, writes fail).
  bool available() const { return device_ != nullptr; }

  int64_t changeCount() override;
  void readString(std::function<void(std::optional<std::string>)> done) override;
  std::optional<int32_t> ownerPid() override;
  int64_t clearContents() override;
  bool setString(const std::string& text, bool transient) override;
  void takeSnapshot(std::function<void(platform::PasteboardSnapshot)> done) override;
  int64_t restore(const platform::PasteboardSnapshot& snapshot) override;
  int64_t dragChangeCount() override;
  // Each new primary selection the compositor announces (we never set one) is posted to every
  // observer; a primary selection emptied is not.
  std::optional<platform::ObserverToken> addPrimaryObserver(std::function<void()> handler) override;
  void removePrimaryObserver(platform::ObserverToken token) override;

 private:
  using Flavours = std::vector<std::pair<std::string, std::string>>;
  struct Offer;
  struct Source;
  struct Reading;
  struct Transfer;

  // Events of the data device.
  void onDataOffer(zwlr_data_control_offer_v1* offer);
  void onSelection(zwlr_data_control_offer_v1* offer);
  void onPrimarySelection(zwlr_data_control_offer_v1* offer);
  void onFinished();
  void onOwnWriteAnnounced();
  // Events of our sources.
  void onSend(Source& source, const char* mimeType, int fd);
  void onCancelled(Source& source);

  // Makes us the owner of the content now in content_: a new source, set as the selection.
  // With `newChange` the write counts as a change of its own.
  void takeOwnership(bool newChange);
  // Handles what the compositor has said up to now (a copy the user has just made included).
  void catchUp();

  void startReading(std::unique_ptr<Reading> reading);
  void askNext(Reading& reading);
  void armTimeout(Reading& reading);
  void onReadable(uint64_t id);
  void finishReading(Reading& reading, bool complete);

  void startTransfer(int fd, std::shared_ptr<const std::string> bytes);
  void onWritable(uint64_t id);
  void endTransfer(uint64_t id);
  void dropStaleTransfers();
  // At exit: serves the readers that come while we still own the clipboard, a bounded time.
  void linger();

  Connection& connection_;
  platform::Loop& loop_;
  FocusedPid focusedPid_;
  std::shared_ptr<Clipboard*> alive_;  // what our timeouts reach us through
  zwlr_data_control_device_v1* device_ = nullptr;

  std::shared_ptr<Offer> pendingOffer_;           // announced, its selection event not yet come
  std::shared_ptr<Offer> current_;                // the selection's offer; null: none, or ours
  std::vector<std::unique_ptr<Source>> sources_;  // ours, until the compositor cancels each
  Source* owning_ = nullptr;                      // the source that is the selection, if ours
  Flavours content_;                              // what owning_ offers
  bool servedSinceOwned_ = false;

  std::map<platform::ObserverToken, std::function<void()>> primaryObservers_;
  platform::ObserverToken nextObserver_ = 1;

  int64_t count_ = 0;
  // Own writes whose announcement has not ended yet, and the selections announced since the
  // last one ended.
  int writesInFlight_ = 0;
  int announcedSince_ = 0;
  std::vector<wl_callback*> writeSyncs_;

  std::vector<std::unique_ptr<Reading>> readings_;
  uint64_t lastReading_ = 0;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  uint64_t lastTransfer_ = 0;
  SteadyClock::time_point lastSend_{};
};

}  // namespace wistrel::wayland
