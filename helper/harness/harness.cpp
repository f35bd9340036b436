#include "harness/harness.h"

#include "core/lifecycle.h"

namespace wistrel::sim {

Harness::Harness() : desk(loop), platform(desk.platform(streams)), state(platform) {
  loop.watchInput([this](std::string_view bytes) { onInputBytes(state, reader, bytes); },
                  [this] { onInputEnd(state); });
}

void Harness::start() {
  startHelper(state);
  loop.runDue();
}

void Harness::feed(std::string_view bytes) { loop.arrive(std::string(bytes)); }

void Harness::feedEof() { loop.arriveEnd(); }

void Harness::signalEnd() {
  loop.post([this] { endHelper(state); });
  loop.runDue();
}

void Harness::endProcess() {
  if (!exited() || processEnded_) return;
  processEnded_ = true;
  finishHelper(state);
  desk.helperEnded();
}

void Harness::send(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  write(bytes);
}

void Harness::write(std::string_view bytes) {
  feed(bytes);
  loop.runDue();
}

void Harness::eof() {
  feedEof();
  loop.runDue();
}

}  // namespace wistrel::sim
