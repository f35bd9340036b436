#include "core/output.h"

#include <array>

#include "core/json_scan.h"
#include "core/line_reader.h"

namespace wistrel {

namespace {

void writeStdoutLine(State& state, const std::string& line) {
  std::lock_guard lock(state.stdoutLock);
  state.platform.streams.writeStdout(line);
}

}  // namespace

bool appendJsonString(std::string& out, std::string_view text) {
  if (!isWellFormedUtf8(text)) return false;
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out.reserve(out.size() + text.size() + 2);  // more when there are escapes
  out.push_back('"');
  const char* run = text.data();  // the bytes not yet copied start here
  const char* end = text.data() + text.size();
  for (;;) {
    const char* hit = findJsonSpecial(run, end);
    out.append(run, static_cast<size_t>(hit - run));
    if (hit == end) break;
    run = hit + 1;
    auto c = static_cast<unsigned char>(*hit);
    out.push_back('\\');
    switch (c) {
      case '"':
      case '\\':
        out.push_back(static_cast<char>(c));
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
        break;
    }
  }
  out.push_back('"');
  return true;
}

void writeLine(State& state, const Json& obj) {
  std::string line;
  try {
    line = obj.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return;  // invalid UTF-8 somewhere in the record
  }
  line.push_back('\n');
  writeStdoutLine(state, line);
}

void respond(State& state, const std::string& id, bool ok, const std::optional<Json>& data,
             const std::optional<std::string>& error) {
  // Written straight into the line, keys in the order the JSON writer sorts them, so that a long
  // id or error text is copied once, escaped, and nowhere else.
  std::string dataText;
  if (data) {
    try {
      dataText = data->dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
      return;  // invalid UTF-8 somewhere in the record
    }
  }
  std::string line;
  line.reserve(dataText.size() + (error ? error->size() : 0) + id.size() + 48);
  line += '{';
  if (data) {
    line += "\"data\":";
    line += dataText;
    line += ',';
  }
  if (error) {
    line += "\"error\":";
    if (!appendJsonString(line, *error)) return;
    line += ',';
  }
  line += "\"id\":";
  if (!appendJsonString(line, id)) return;
  line += ok ? ",\"ok\":true}\n" : ",\"ok\":false}\n";
  writeStdoutLine(state, line);
}

void stderrLine(platform::Streams& streams, std::string text) {
  text.push_back('\n');
  streams.writeStderr(text);
}

}  // namespace wistrel
