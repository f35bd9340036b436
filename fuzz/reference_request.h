// The request reading the parser must agree with, written the slow and obvious way: the JSON
// library's own strict parser, through a filter that keeps what parseRequest keeps. Used by the
// differential fuzz target only.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wistrel::fuzz {

class ReferenceFilter : public nlohmann::json_sax<nlohmann::json> {
 public:
  using Json = nlohmann::json;
  bool null() override { return keep(nullptr); }
  bool boolean(bool value) override { return keep(value); }
  bool number_integer(number_integer_t value) override { return keep(value); }
  bool number_unsigned(number_unsigned_t value) override { return keep(value); }
  bool number_float(number_float_t value, const string_t&) override { return keep(value); }
  bool string(string_t& value) override { return keep(std::move(value)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    static constexpr std::array<std::string_view, 8> kKeys = {
        "id", "cmd", "text", "start", "length", "intervalMs", "ownerPid", "pid"};
    wanted_ = false;
    if (depth_ != 1) return true;
    for (std::string_view k : kKeys) {
      if (k == name) {
        wanted_ = true;
        key_ = name;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  Json result = Json::object();
  bool sawObject = false;

 private:
  template <class T>
  bool keep(T&& value) {
    if (depth_ == 1 && wanted_) result[key_] = std::forward<T>(value);
    return true;
  }
  bool open() {
    if (depth_ == 0) {
      sawObject = true;
    } else if (depth_ == 1 && wanted_) {
      result[key_] = nullptr;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool wanted_ = false;
  std::string key_;
};

// The kept keys of a request line, or none when it is not a JSON object. The library reads a
// NUL byte as the end of its input; in JSON it is neither whitespace nor allowed raw in a
// string, so a line holding one is not a JSON object.
inline std::optional<nlohmann::json> referenceRequest(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || line[first] != '{') return std::nullopt;
  ReferenceFilter filter;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(line.begin(), line.end(), &filter,
                                   nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!ok || !filter.sawObject) return std::nullopt;
  return std::move(filter.result);
}

}  // namespace wistrel::fuzz
