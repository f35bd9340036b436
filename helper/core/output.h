// Everything the helper says to the host: JSON lines on standard output, plain lines on standard
// error. Each line is one write; standard-output lines are written under State::stdoutLock.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"

namespace wistrel {

using Json = nlohmann::json;

// Writes `obj` as compact JSON and one 0x0A. A record that cannot be serialised (a string that
// is not valid UTF-8) is dropped without a word.
void writeLine(State& state, const Json& obj);

// The response record {id, ok, data?, error?}: data and error only when given. Written as the
// JSON writer would write the record, without building it.
void respond(State& state, const std::string& id, bool ok, const std::optional<Json>& data = {},
             const std::optional<std::string>& error = {});

// Appends `text` as a JSON string, escaped as the JSON writer escapes it; false (and `out` left
// in an unspecified state) when `text` is not well-formed UTF-8.
bool appendJsonString(std::string& out, std::string_view text);

// Writes `text` and one 0x0A to standard error, unwrapped.
void stderrLine(platform::Streams& streams, std::string text);

}  // namespace wistrel
