// platform::Workspace over the simulated desktop: the running applications and the frontmost one.
#include "platform/sim/desktop.h"

namespace wistrel::sim {

namespace {
platform::RunningApp runningApp(int32_t pid, const std::optional<std::string>& bundleId,
                                const std::optional<std::string>& name) {
  return platform::RunningApp{pid, bundleId, name};
}
}  // namespace

std::optional<platform::RunningApp> Desktop::frontmostApplication() {
  count("frontmostApplication");
  if (!frontmost_) return std::nullopt;
  const auto* a = appFor(*frontmost_);
  if (!a) return std::nullopt;
  return runningApp(a->pid, a->bundleId, a->name);
}

std::optional<platform::RunningApp> Desktop::runningApplication(int32_t pid) {
  count("runningApplication");
  const auto* a = appFor(pid);
  if (!a) return std::nullopt;
  return runningApp(a->pid, a->bundleId, a->name);
}

void Desktop::activate(int32_t pid) {
  count("activate");
  const auto* a = appFor(pid);
  if (!a) return;
  activations_.push_back(pid);
  if (a->activateAfterMs <= 0) {
    frontmost_ = pid;
    return;
  }
  loop_.postAfter(a->activateAfterMs / 1000.0, [this, pid] {
    if (appFor(pid)) frontmost_ = pid;
  });
}

void Desktop::setAccessoryActivationPolicy() {
  count("setAccessoryActivationPolicy");
  accessoryPolicy_ = true;
}

}  // namespace wistrel::sim
