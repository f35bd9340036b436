// The general pasteboard is the CLIPBOARD selection, the drag pasteboard the XdndSelection.
//
// Change counts: each change of a selection's owner is one change. Our own writes count at once,
// when they are made, and the server's notice of them, which arrives later, is not counted again;
// a newer copy by someone else shows as a notice with another owner. A running clipboard manager
// (the CLIPBOARD_MANAGER owner) that takes the clipboard over offers the content it copied, which
// is no change of content: it is not counted, and the content's maker stays who it was. Content
// is never compared.
//
// Reading others' content never blocks the loop: a reading asks the owner for one target after
// the other, from a window of its own, and goes on as the owner's answers (and the parts of large
// data) arrive as X events. Each answer may take kAnswerPatienceMs, a whole reading
// kReadingBudgetMs; an owner that let an answer time out is not asked again for a while, and a
// reading cut short (no answer in time, a target larger than kMaxTargetBytes, a change of owner
// meanwhile) is incomplete. A reading's window is not used again: an owner's late answer lands in
// it and is dropped with it.
//
// Writing makes us the owner: we keep the content and answer every request for it from the loop,
// through the connection's X listener. On X the content lives with its owner: after a restore we
// ask a running clipboard manager to keep a copy at once (so our content outlives us however we
// end), and when this object goes (at exit) while it owns the clipboard, it hands the content to
// the manager, waiting a bounded time; without a manager the content is gone.
//
// Flavours are named by target (atom names: "UTF8_STRING", "text/html", "image/png"); the whole
// clipboard is one item holding every flavour.
//
// Threads: the loop thread only.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/atspi/holds.h"
#include "platform/platform.h"
#include "platform/posix/clipboard_bounds.h"
#include "platform/x11/connection.h"
#include "platform/x11/selection_transfer.h"

namespace wistrel::x11 {

using platform::kAnswerPatienceMs;
using platform::kReadingBudgetMs;
using platform::kTransientType;
using platform::kTransientValue;

class Clipboard : public platform::Pasteboards {
 public:
  // `holds`: where owners that stopped answering are kept on hold.
  Clipboard(Connection& connection, atspi::Holds& holds, platform::Loop& loop);
  ~Clipboard() override;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  int64_t changeCount() override;
  void readString(std::function<void(std::optional<std::string>)> done) override;
  std::optional<int32_t> ownerPid() override;
  int64_t clearContents() override;
  bool setString(const std::string& text, bool transient) override;
  void takeSnapshot(std::function<void(platform::PasteboardSnapshot)> done) override;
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
  // The owner to read from: None when nobody owns the clipboard, or we do.
  Window currentOwner();
  // True when `window` belongs to the running clipboard manager.
  bool isManagerWindow(Window window);

  // One reading of another owner's content, target after target.
  struct Reading {
    uint64_t id = 0;
    Window requestor = None;
    Window owner = None;
    int64_t startCount = 0;
    bool listFirst = false;  // first ask for TARGETS, then read what it lists
    bool firstOnly = false;  // done at the first target that gives data
    std::vector<Atom> targets;
    size_t next = 0;
    Atom target = None;  // the one asked for now
    bool incremental = false;
    bool typed = false;
    TargetData data;
    std::vector<std::pair<Atom, TargetData>> got;
    bool complete = true;
    SteadyClock::time_point deadline;
    platform::WorkItem timeout;
    std::function<void(Reading&)> finished;  // must only post
  };
  void startReading(std::unique_ptr<Reading> reading);
  void askNext(Reading& reading);
  void armTimeout(Reading& reading);
  void onAnswer(Reading& reading, const XSelectionEvent& answer);
  void onPart(Reading& reading);
  void finishReading(Reading& reading, bool complete);
  Reading* readingFor(Window requestor);
  void retire(Window window);
  void requestSaveByManager();
  void handOverToManager();

  Connection& connection_;
  atspi::Holds& holds_;
  platform::Loop& loop_;
  std::shared_ptr<Clipboard*> alive_;  // what our X listener and our timeouts reach us through
  Window window_ = None;               // owns CLIPBOARD and gets the selection notices
  std::vector<std::unique_ptr<Reading>> readings_;
  uint64_t lastReading_ = 0;
  // Windows of ended readings, destroyed a while later, when no late answer is due any more.
  std::vector<std::pair<Window, SteadyClock::time_point>> retired_;
  Window contentOwner_ = None;  // who made the current content (window_: we did)
  int fixesEventBase_ = -1;     // -1: no XFixes, changes by others are not seen
  int64_t count_ = 0;
  int64_t dragCount_ = 0;
  bool owned_ = false;
  bool awaitingOwnNotice_ = false;
  bool servedSinceOwned_ = false;
  bool saveRequested_ = false;  // the manager was asked to keep what we hold, and has not answered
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

}  // namespace wistrel::x11
