// Standard output and standard error as file descriptors. Each line is written whole: partial
// writes go on where they stopped, and a descriptor that another holder made non-blocking is
// waited on until it is writable again. Once a stream's reader has gone (a closed pipe or socket),
// nothing more is written to it; nothing is reported.
#pragma once

#include "platform/platform.h"

namespace wistrel::platform {

class FdStreams : public Streams {
 public:
  FdStreams(int out, int err) : out_{out}, err_{err} {}
  void writeStdout(std::string_view bytes) override;
  void writeStderr(std::string_view bytes) override;

 private:
  struct Stream {
    int fd = -1;
    bool gone = false;
  };
  static void writeAll(Stream& stream, std::string_view bytes);

  Stream out_;
  Stream err_;
};

}  // namespace wistrel::platform
