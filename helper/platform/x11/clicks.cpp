#include "platform/x11/clicks.h"

#include <cstdlib>
#include <optional>

namespace wistrel::x11 {

namespace {

// Reads the XSETTINGS layout: a byte-order byte, 3 pad, a serial, the number of settings, then
// per setting its type (0 integer, 1 string, 2 colour), a pad, the name's length and the name
// padded to 4, the serial of its last change, and its value.
class Reader {
 public:
  Reader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  bool skip(size_t n) {
    if (n > bytes_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  std::optional<uint32_t> u32() { return number(4); }
  std::optional<uint32_t> u16() { return number(2); }
  std::optional<uint32_t> u8() { return number(1); }
  std::optional<std::string_view> text(size_t n) {
    if (n > bytes_.size() - pos_) return std::nullopt;
    std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    if (!skip((4 - n % 4) % 4)) return std::nullopt;
    return s;
  }

 private:
  std::optional<uint32_t> number(size_t n) {
    if (n > bytes_.size() - pos_) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
      auto byte = static_cast<uint8_t>(bytes_[pos_ + (bigEndian_ ? i : n - 1 - i)]);
      value = (value << 8) | byte;
    }
    pos_ += n;
    return value;
  }
  std::string_view bytes_;
  size_t pos_ = 0;
  bool bigEndian_;
};

}  // namespace

ClickSettings parseClickSettings(std::string_view property, ClickSettings defaults) {
  ClickSettings settings = defaults;
  if (property.size() < 12) return settings;
  Reader reader(property, property[0] != 0);
  reader.skip(8);  // byte order, pad, serial
  auto count = reader.u32();
  for (uint32_t i = 0; count && i < *count; ++i) {
    auto type = reader.u8();
    if (!type || !reader.skip(1)) break;
    auto nameLength = reader.u16();
    if (!nameLength) break;
    auto name = reader.text(*nameLength);
    if (!name || !reader.skip(4)) break;
    if (*type == 0) {
      auto raw = reader.u32();
      if (!raw) break;
      auto value = static_cast<int32_t>(*raw);
      if (*name == "Net/DoubleClickTime" && value > 0 && value <= 10000) {
        settings.timeMs = static_cast<uint32_t>(value);
      } else if (*name == "Net/DoubleClickDistance" && value >= 0 && value <= 1000) {
        settings.distance = value;
      }
    } else if (*type == 1) {
      auto length = reader.u32();
      if (!length || !reader.text(*length)) break;
    } else if (*type == 2) {
      if (!reader.skip(8)) break;
    } else {
      break;
    }
  }
  return settings;
}

int64_t ClickCounter::press(uint32_t timeMs, int x, int y, const ClickSettings& settings) {
  // Unsigned differences: the server's time wraps around every 49 days.
  if (count_ == 2 && timeMs - first_ < 2 * settings.timeMs &&
      std::abs(x - firstX_) <= settings.distance && std::abs(y - firstY_) <= settings.distance) {
    count_ = 3;
  } else if (count_ == 1 && timeMs - last_ < settings.timeMs &&
             std::abs(x - lastX_) <= settings.distance &&
             std::abs(y - lastY_) <= settings.distance) {
    count_ = 2;
  } else {
    count_ = 1;
    first_ = timeMs;
    firstX_ = x;
    firstY_ = y;
  }
  last_ = timeMs;
  lastX_ = x;
  lastY_ = y;
  return count_;
}

}  // namespace wistrel::x11
