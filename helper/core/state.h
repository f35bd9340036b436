// The helper's process-wide state: everything that lives from start-up to the end of the process.
// Touched only on the loop thread, except `stdoutLock`, which guards each standard-output write.
//
// It holds what the whole process shares (the platform, the output lock) and one object per
// feature, each of which owns that feature's state and states its rule at its top: the
// clipboard borrowings (commands/clipboard.h), the focus watch (focus/focus_watch.h) and the
// selection watch (selection/selection_watch.h). Only the dispatcher, which wires commands to the
// features, knows them all: it makes them (core/dispatch.cpp).
#pragma once

#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace wistrel {

struct ClipboardQueue;
struct FocusWatch;
struct SelectionWatch;

struct State {
  explicit State(platform::Platform& p);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  platform::Platform& platform;
  std::mutex stdoutLock;

 private:
  struct Features;
  std::unique_ptr<Features> features_;  // made before the references below point into it

 public:
  ClipboardQueue& clipboard;  // our borrowings of the general pasteboard
  FocusWatch& focus;
  SelectionWatch& selection;
};

}  // namespace wistrel
