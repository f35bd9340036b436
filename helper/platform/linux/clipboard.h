// The general pasteboard is the CLIPBOARD selection, the drag pasteboard the XdndSelection.
//
// Change counts: each change of a selection's owner is one change. Our own writes count at once,
// when they are made, and the server's notice of them, which arrives later, is not counted again;
// a newer copy by someone else shows as a notice with another owner. Content is never compared.
//
// Reading asks the owner for a target and waits a bounded time (kReplyTimeoutMs for each answer,
// also for each part of large data); an owner that let a read time out is not asked again for a
// while. Writing makes us the owner: we keep the content and answer every request for it from
// the loop, through the connection's X listener. On X the content lives with its owner: when this
// object goes (at exit) while it owns the clipboard, it hands the content to a running clipboard
// manager, if there is one; without one the content is gone.
//
// Flavours are named by target (atom names: "UTF8_STRING", "text/html", "image/png"); the whole
// clipboard is one item holding every flavour.
//
// Threads: the loop thread only.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/connection.h"
#include "platform/linux/selection_transfer.h"
#include "platform/platform.h"

namespace wistrel::linuxdesk {

// The target that marks content clipboard managers should not keep, and its value.
inline constexpr const char* kTransientTarget = "x-kde-passwordManagerHint";
inline constexpr const char* kTransientValue = "secret";

class Clipboard : public platform::Pasteboards {
 public:
  explicit Clipboard(Connection& connection);
  ~Clipboard() override;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  int64_t changeCount() override;
  std::optional<std::string> string() override;
  int64_t clearContents() override;
  bool setString(const std::string& text, bool transient) override;
  platform::PasteboardSnapshot snapshot() override;
  int64_t restore(const platform::PasteboardSnapshot& snapshot) override;
  int64_t dragChangeCount() override;

 private:
  struct Flavour {
    std::string name;
    Atom target = None;
    std::shared_ptr<const TargetData> data;
  };

  void createWindows();
  // Every event that concerns this clipboard, from the loop or from one of our own waits.
  bool concernsUs(const XEvent& event) const;
  void onEvent(const XEvent& event);
  bool isCountEvent(const XEvent& event) const;
  void onCountEvent(const XEvent& event);
  void takeQueuedCountEvents();
  // Makes us the owner of the content now in content_; one change, counted at once.
  void takeOwnership();
  void serve(const XSelectionRequestEvent& request);
  std::shared_ptr<const TargetData> convert(Atom target);
  bool serveMultiple(const XSelectionRequestEvent& request);
  // The owner to read from, or None (no owner, or one that stopped answering lately).
  Window readableOwner();
  ReadStatus read(Window owner, Atom target, SteadyClock::time_point deadline, TargetData& out);
  void handOverToManager();

  Connection& connection_;
  std::shared_ptr<Clipboard*> alive_;  // what our X listener reaches us through
  Window window_ = None;               // owns CLIPBOARD and gets the selection notices
  Window readWindow_ = None;  // asks others for their content; replaced after a read times out
  int fixesEventBase_ = -1;   // -1: no XFixes, changes by others are not seen
  int64_t count_ = 0;
  int64_t dragCount_ = 0;
  bool owned_ = false;
  bool awaitingOwnNotice_ = false;
  bool servedSinceOwned_ = false;
  Time ownedSince_ = CurrentTime;
  std::vector<Flavour> content_;
  // How the targets we read travelled (type and format), so restored data travels the same way.
  std::map<std::string, std::pair<Atom, int>, std::less<>> knownTypes_;
  OutgoingTransfers transfers_;

  Atom clipboard_ = None;
  Atom xdnd_ = None;
  Atom targets_ = None;
  Atom multiple_ = None;
  Atom timestamp_ = None;
  Atom atomPair_ = None;
  Atom utf8_ = None;
  Atom plainUtf8_ = None;
  Atom text_ = None;
  Atom readProperty_ = None;
};

}  // namespace wistrel::linuxdesk
