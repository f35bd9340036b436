#include "core/output.h"

namespace wistrel {

void writeLine(State& state, const Json& obj) {
  std::string line;
  try {
    line = obj.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return;  // invalid UTF-8 somewhere in the record
  }
  line.push_back('\n');
  std::lock_guard lock(state.stdoutLock);
  state.platform.streams.writeStdout(line);
}

void respond(State& state, const std::string& id, bool ok, const std::optional<Json>& data,
             const std::optional<std::string>& error) {
  Json record = Json::object();
  record["id"] = id;
  record["ok"] = ok;
  if (data) record["data"] = *data;
  if (error) record["error"] = *error;
  writeLine(state, record);
}

void stderrLine(State& state, std::string text) {
  text.push_back('\n');
  state.platform.streams.writeStderr(text);
}

}  // namespace wistrel
