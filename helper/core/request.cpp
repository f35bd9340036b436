#include "core/request.h"

#include <array>
#include <cstddef>
#include <string>

namespace wistrel {

namespace {

// Every key the dispatcher or a command reads.
constexpr std::array<std::string_view, 8> kRequestKeys = {
    "id", "cmd", "text", "start", "length", "intervalMs", "ownerPid", "pid"};

class RequestFilter : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return keep(nullptr); }
  bool boolean(bool value) override { return keep(value); }
  bool number_integer(number_integer_t value) override { return keep(value); }
  bool number_unsigned(number_unsigned_t value) override { return keep(value); }
  bool number_float(number_float_t value, const string_t&) override { return keep(value); }
  bool string(string_t& value) override { return keep(std::move(value)); }
  bool binary(binary_t&) override { return false; }  // never produced by the JSON parser

  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    wanted_ = false;
    if (depth_ != 1) return true;
    for (std::string_view k : kRequestKeys) {
      if (k == name) {
        wanted_ = true;
        key_ = std::move(name);
        break;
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
      result[key_] = nullptr;  // a container where an argument was expected: absent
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

}  // namespace

std::optional<Json> parseRequest(std::string_view line) {
  // Only an object is a request: after leading whitespace the line must open one.
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || line[first] != '{') return std::nullopt;
  RequestFilter filter;
  bool ok = false;
  try {
    ok = Json::sax_parse(line.begin(), line.end(), &filter, Json::input_format_t::json,
                         /*strict=*/true);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (!ok || !filter.sawObject) return std::nullopt;
  return std::move(filter.result);
}

}  // namespace wistrel
