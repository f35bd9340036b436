// Standard output and error kept in memory, line by line, for tests and the scenario runner.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace wistrel::sim {

class RecordingStreams : public platform::Streams {
 public:
  enum class Stream { Stdout, Stderr };
  // Called with each complete line (without its 0x0A) as it is written.
  using Observer = std::function<void(Stream, std::string_view line)>;

  void writeStdout(std::string_view bytes) override { append(out_, bytes, Stream::Stdout); }
  void writeStderr(std::string_view bytes) override { append(err_, bytes, Stream::Stderr); }
  void observe(Observer observer) { observer_ = std::move(observer); }

  // The next line not yet taken, if any.
  std::optional<std::string> nextStdout() { return next(out_); }
  std::optional<std::string> nextStderr() { return next(err_); }
  size_t unreadStdout() const { return out_.lines.size() - out_.read; }
  size_t unreadStderr() const { return err_.lines.size() - err_.read; }
  // Every line written so far, taken or not.
  const std::vector<std::string>& stdoutLines() const { return out_.lines; }
  const std::vector<std::string>& stderrLines() const { return err_.lines; }
  // Bytes written after the last 0x0A.
  const std::string& stdoutPartial() const { return out_.partial; }

 private:
  struct Lines {
    std::vector<std::string> lines;
    size_t read = 0;
    std::string partial;
  };
  void append(Lines& lines, std::string_view bytes, Stream stream) {
    for (char c : bytes) {
      if (c != '\n') {
        lines.partial.push_back(c);
        continue;
      }
      lines.lines.push_back(std::move(lines.partial));
      lines.partial.clear();
      if (observer_) observer_(stream, lines.lines.back());
    }
  }
  static std::optional<std::string> next(Lines& lines) {
    if (lines.read >= lines.lines.size()) return std::nullopt;
    return lines.lines[lines.read++];
  }

  Lines out_;
  Lines err_;
  Observer observer_;
};

}  // namespace wistrel::sim
