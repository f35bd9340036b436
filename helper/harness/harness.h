// One helper on a simulated desktop and virtual time, wired as the executable wires it: input goes
// through the same LineReader and handleLine, output through the same writeLine and stderrLine,
// into recorded streams. For unit tests of whole commands and for the scenario runner.
//
//   Harness h;
//   h.desk.setTrusted(true);
//   h.start();                                    // the ready line
//   h.send(R"({"id":"1","cmd":"check-permission"})");
//   EXPECT_EQ(h.nextStdout(), R"({"data":{"trusted":true},"id":"1","ok":true})");
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/line_reader.h"
#include "core/state.h"
#include "platform/sim/desktop.h"
#include "platform/sim/recording_streams.h"
#include "platform/virtual_loop.h"

namespace wistrel::sim {

class Harness {
 public:
  Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  platform::VirtualLoop loop;
  Desktop desk;  // empty and untrusted until the test builds it
  RecordingStreams streams;
  platform::Platform platform;
  State state;
  LineReader reader;

  // Start-up: the ready line on standard error; then every due task runs.
  void start();
  // These hand input to the helper as one read, which the loop reads as the real loop reads
  // standard input, and then run every due task.
  void send(std::string_view line);  // the line and 0x0A
  void write(std::string_view bytes);
  void eof();
  // As write, without running anything: what arrives in one read before the loop wakes; the loop
  // reads it when it next runs.
  void feed(std::string_view bytes);
  void feedEof();
  // A signal that asks the process to end (SIGTERM, SIGHUP, SIGINT); then every due task runs.
  void signalEnd();
  // Once the loop has ended: what the executable does after its loop (the borrowing in flight is
  // given back), then the process is gone for the desktop. Does nothing before, or twice.
  void endProcess();
  void advance(double ms) { loop.advance(ms); }
  void runDue() { loop.runDue(); }

  std::optional<std::string> nextStdout() { return streams.nextStdout(); }
  std::optional<std::string> nextStderr() { return streams.nextStderr(); }
  bool exited() const { return loop.terminated(); }

 private:
  bool processEnded_ = false;
};

}  // namespace wistrel::sim
