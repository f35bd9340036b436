// What both Linux clipboards promise about content they carry for or read from other programs,
// whatever the protocol: the mark that keeps the helper's passing text out of clipboard managers,
// and the bounds on reading another program's content (each answer, the whole reading, one type).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace wistrel::platform {

// The type that marks content clipboard managers should not keep, and its value.
inline constexpr const char* kTransientType = "x-kde-passwordManagerHint";
inline constexpr const char* kTransientValue = "secret";

// How long one answer of an owner, and a whole reading of its content, may take; the most bytes
// one type may have.
inline constexpr int kAnswerPatienceMs = 1000;
inline constexpr int kReadingBudgetMs = 4000;
inline constexpr size_t kMaxTypeBytes = size_t{64} << 20;

// How long to wait for an owner's next answer, in seconds: its patience, cut to what is left of
// the reading's budget (which ends at `deadline`).
inline double answerWait(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
  return std::clamp(left, 0.0, kAnswerPatienceMs / 1000.0);
}

}  // namespace wistrel::platform
