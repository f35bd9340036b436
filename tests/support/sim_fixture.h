// A helper process on the simulated desktop and virtual time, for unit tests: the State, the
// desktop to build the world with, and the lines the helper wrote.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "platform/sim/desktop.h"
#include "platform/virtual_loop.h"

namespace wistrel::testing {

// Standard output and standard error, kept write by write (unlike sim::RecordingStreams, which
// splits lines), so tests can see that every line is written whole in one write.
class CapturedStreams : public platform::Streams {
 public:
  void writeStdout(std::string_view bytes) override { out.emplace_back(bytes); }
  void writeStderr(std::string_view bytes) override { err.emplace_back(bytes); }
  std::vector<std::string> out;
  std::vector<std::string> err;
};

class SimTest : public ::testing::Test {
 protected:
  SimTest() : desk(loop), platform(desk.platform(streams)), state(platform) {
    desk.setTrusted(true);
    desk.setScreens({{{0, 0}, {1440, 900}}});
  }

  // The standard-output lines written since the last call, parsed.
  std::vector<nlohmann::json> takeLines() {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : streams.out) {
      EXPECT_EQ(line.back(), '\n') << line;
      lines.push_back(nlohmann::json::parse(line));
    }
    streams.out.clear();
    return lines;
  }

  platform::VirtualLoop loop;
  CapturedStreams streams;
  sim::Desktop desk;
  platform::Platform platform;
  State state;
};

}  // namespace wistrel::testing
