// Standard output and standard error as file descriptors: each line is handed to the kernel at
// once, retried until written whole. Write errors (a closed pipe) are not reported.
#pragma once

#include "platform/platform.h"

namespace wistrel::platform {

class FdStreams : public Streams {
 public:
  FdStreams(int out, int err) : out_(out), err_(err) {}
  void writeStdout(std::string_view bytes) override;
  void writeStderr(std::string_view bytes) override;

 private:
  int out_;
  int err_;
};

}  // namespace wistrel::platform
