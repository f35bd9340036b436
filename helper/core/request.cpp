#include "core/request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/json_scan.h"

namespace wistrel {

namespace {

// Every key the dispatcher or a command reads.
constexpr std::array<std::string_view, 8> kRequestKeys = {
    "id", "cmd", "text", "start", "length", "intervalMs", "ownerPid", "pid"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}

// Hex digit values; any other byte has bit 16 set, so that four lookups can be combined at once.
constexpr std::array<uint32_t, 256> kHexDigits = [] {
  std::array<uint32_t, 256> table{};
  table.fill(0x10000);
  for (uint32_t i = 0; i < 10; ++i) table['0' + i] = i;
  for (uint32_t i = 0; i < 6; ++i) {
    table['a' + i] = 10 + i;
    table['A' + i] = 10 + i;
  }
  return table;
}();

// Four hex digits at p (p + 4 <= end is checked by the caller), or -1.
int32_t hex4(const char* p) {
  auto digit = [p](int i) { return kHexDigits[static_cast<unsigned char>(p[i])]; };
  uint32_t value = (digit(0) << 12) | (digit(1) << 8) | (digit(2) << 4) | digit(3);
  return (value & 0xFFFF0000u) != 0 ? -1 : static_cast<int32_t>(value);
}

constexpr std::array<char, 256> kSimpleEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

char* encodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Checks the body of a string from p (just after its opening quote) and returns the position
// after its closing quote, or null when the string is not valid. With kWrite, the decoded bytes
// go to `w`, which has room for as many bytes as the body has: decoding never lengthens.
template <bool kWrite>
const char* readString(const char* p, const char* end, char*& w) {
  for (;;) {
    const char* hit = findJsonSpecial(p, end);
    if (hit == end) return nullptr;
    if constexpr (kWrite) {
      std::memcpy(w, p, static_cast<size_t>(hit - p));
      w += hit - p;
    }
    p = hit + 1;
    if (*hit == '"') return p;
    if (*hit != '\\') return nullptr;  // a raw control character
    // One escape, then any that follow it directly, without going back to the scan.
    for (;;) {
      if (p == end) return nullptr;
      char kind = *p++;
      if (kind == 'u') {
        if (end - p < 4) return nullptr;
        int32_t cp = hex4(p);
        if (cp < 0) return nullptr;
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          if (cp >= 0xDC00) return nullptr;  // a low surrogate alone
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return nullptr;
          int32_t low = hex4(p + 2);
          if (low < 0xDC00 || low > 0xDFFF) return nullptr;
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if constexpr (kWrite) w = encodeUtf8(static_cast<uint32_t>(cp), w);
      } else {
        char c = kSimpleEscapes[static_cast<unsigned char>(kind)];
        if (c == 0) return nullptr;
        if constexpr (kWrite) *w++ = c;
      }
      if (p == end || *p != '\\') break;
      ++p;
    }
  }
}

// Checks a string, from just after its opening quote; leaves p after the closing quote.
bool skipString(const char*& p, const char* end) {
  char* unused = nullptr;
  p = readString<false>(p, end, unused);
  return p != nullptr;
}

// The first quote in [p, end) that no backslash escapes: the end of a valid string body that
// starts at p. `end` when there is none.
const char* closingQuote(const char* p, const char* end) {
  const char* from = p;
  for (;;) {
    auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
    if (quote == nullptr) return end;
    const char* b = quote;
    while (b > p && b[-1] == '\\') --b;
    if ((quote - b) % 2 == 0) return quote;
    from = quote + 1;
  }
}

// Reads a string, from just after its opening quote, into `out`; leaves p after the closing
// quote. A string without escapes is copied in one piece.
bool takeString(const char*& p, const char* end, std::string& out) {
  const char* hit = findJsonSpecial(p, end);
  if (hit < end && *hit == '"') {
    out.assign(p, hit);
    p = hit + 1;
    return true;
  }
  out.resize(static_cast<size_t>(closingQuote(p, end) - p));
  char* w = out.data();
  const char* after = readString<true>(p, end, w);
  if (after == nullptr) return false;
  out.resize(static_cast<size_t>(w - out.data()));
  p = after;
  return true;
}

// A number as JSON reads it. Whole numbers that fit 64 bits are integers (unsigned when not
// negative); any other number is a double, and one whose magnitude a double cannot hold makes
// the line invalid.
struct Number {
  enum class Kind { Signed, Unsigned, Floating } kind = Kind::Signed;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};

// The significant digits of a number (at most kMaxDigits of them, then a nonzero digit standing
// for any nonzero digit left out) and the decimal exponent of the first: enough to round it to a
// double exactly as if every digit were read.
constexpr size_t kMaxDigits = 800;

double toDouble(bool negative, const char* intBegin, const char* intEnd, const char* fracBegin,
                const char* fracEnd, int64_t firstExponent) {
  std::string digits;
  bool dropped = false;
  auto take = [&](const char* from, const char* to) {
    for (const char* q = from; q < to; ++q) {
      if (digits.size() < kMaxDigits) {
        digits.push_back(*q);
      } else if (*q != '0') {
        dropped = true;
      }
    }
  };
  // The first digit kept is the first nonzero one (an integer part is "0" or has no leading 0).
  if (*intBegin != '0') {
    take(intBegin, intEnd);
    take(fracBegin, fracEnd);
  } else {
    const char* first = fracBegin;
    while (first < fracEnd && *first == '0') ++first;
    take(first, fracEnd);
  }
  std::string text = negative ? "-0." : "0.";
  text += digits;
  if (dropped) text.push_back('1');
  text += 'e';
  text += std::to_string(firstExponent + 1);
  return std::strtod(text.c_str(), nullptr);
}

bool readNumber(const char*& p, const char* end, Number* out) {
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* intBegin = p;
  if (p < end && *p == '0') {
    ++p;
  } else if (p < end && *p >= '1' && *p <= '9') {
    while (p < end && isDigit(*p)) ++p;
  } else {
    return false;
  }
  const char* intEnd = p;
  const char* fracBegin = p;
  const char* fracEnd = p;
  bool whole = true;
  if (p < end && *p == '.') {
    whole = false;
    fracBegin = ++p;
    while (p < end && isDigit(*p)) ++p;
    fracEnd = p;
    if (fracEnd == fracBegin) return false;
  }
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    whole = false;
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    const char* digits = p;
    while (p < end && isDigit(*p)) {
      if (exponent < 1'000'000'000'000'000) exponent = exponent * 10 + (*p - '0');  // saturates
      ++p;
    }
    if (p == digits) return false;
    if (negativeExponent) exponent = -exponent;
  }

  if (whole && intEnd - intBegin <= 20) {
    uint64_t value = 0;
    bool fits = true;
    for (const char* q = intBegin; q < intEnd && fits; ++q) {
      fits = !__builtin_mul_overflow(value, 10u, &value) &&
             !__builtin_add_overflow(value, static_cast<uint64_t>(*q - '0'), &value);
    }
    if (fits && negative && value <= (uint64_t{1} << 63)) {
      if (out) {
        out->kind = Number::Kind::Signed;
        out->i = value == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(value);
      }
      return true;
    }
    if (fits && !negative) {
      if (out) {
        out->kind = Number::Kind::Unsigned;
        out->u = value;
      }
      return true;
    }
  }

  // A double. Its decimal exponent (of the first significant digit) tells whether it is finite:
  // below 308 it is, above it is not, at 308 the digits decide.
  const char* first = intBegin;
  while (first < intEnd && *first == '0') ++first;
  int64_t firstExponent = 0;
  bool zero = false;
  if (first < intEnd) {
    firstExponent = (intEnd - first - 1) + exponent;
  } else {
    const char* q = fracBegin;
    while (q < fracEnd && *q == '0') ++q;
    zero = q == fracEnd;
    firstExponent = -(q - fracBegin + 1) + exponent;
  }
  if (zero) {
    if (out) *out = Number{Number::Kind::Floating, 0, 0, negative ? -0.0 : 0.0};
    return true;
  }
  if (firstExponent > 308) return false;
  if (firstExponent < 308 && out == nullptr) return true;
  double value = toDouble(negative, intBegin, intEnd, fracBegin, fracEnd, firstExponent);
  if (std::isinf(value)) return false;
  if (out) *out = Number{Number::Kind::Floating, 0, 0, value};
  return true;
}

// One bit per open container: set for an object.
class ContainerStack {
 public:
  bool empty() const { return depth_ == 0; }
  size_t depth() const { return depth_; }
  bool inObject() const { return (bits_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1; }
  void push(bool object) {
    if (depth_ / 64 >= bits_.size()) bits_.push_back(0);
    uint64_t bit = uint64_t{1} << (depth_ % 64);
    bits_[depth_ / 64] = object ? (bits_[depth_ / 64] | bit) : (bits_[depth_ / 64] & ~bit);
    ++depth_;
  }
  void pop() { --depth_; }

 private:
  std::vector<uint64_t> bits_;
  size_t depth_ = 0;
};

class Parser {
 public:
  Parser(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  bool parse() {
    p_ = skipBlanks(p_, end_);
    if (p_ == end_ || *p_ != '{') return false;  // only an object is a request
    ++p_;
    stack_.push(true);
    if (!objectStart()) return false;
    for (;;) {
      // After a value: a separator, the end of a container, or the end of the line.
      p_ = skipBlanks(p_, end_);
      if (stack_.empty()) return p_ == end_;
      if (p_ == end_) return false;
      char c = *p_++;
      if (stack_.inObject()) {
        if (c == '}') {
          stack_.pop();
        } else if (c != ',' || !member()) {
          return false;
        }
      } else if (c == ']') {
        stack_.pop();
      } else if (c != ',' || !value()) {
        return false;
      }
    }
  }

  Json result = Json::object();

 private:
  // Just after '{': either '}' or the first member.
  bool objectStart() {
    p_ = skipBlanks(p_, end_);
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      stack_.pop();
      return true;
    }
    return member();
  }

  // A key, ':' and the start of its value.
  bool member() { return memberKey() && value(); }

  // A key and ':'.
  bool memberKey() {
    p_ = skipBlanks(p_, end_);
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    wanted_ = false;
    if (stack_.depth() == 1) {
      const char* begin = p_;
      if (!skipString(p_, end_)) return false;
      std::string_view raw(begin, static_cast<size_t>(p_ - 1 - begin));
      // Every kept key is ASCII of at most 10 bytes, so at most 60 bytes when fully escaped.
      if (raw.size() <= 60) {
        const char* at = begin;
        if (raw.find('\\') == std::string_view::npos) {
          key_ = raw;
        } else if (!takeString(at, end_, key_)) {
          return false;
        }
        wanted_ = std::find(kRequestKeys.begin(), kRequestKeys.end(), key_) != kRequestKeys.end();
      }
    } else if (!skipString(p_, end_)) {
      return false;
    }
    p_ = skipBlanks(p_, end_);
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  // A scalar value whole, or the opening of a container (closed later by parse()).
  // A container's first value is read by going round again, so nesting costs no stack.
  bool value() {
    for (;;) {
      p_ = skipBlanks(p_, end_);
      if (p_ == end_) return false;
      bool keep = wanted_ && stack_.depth() == 1;
      wanted_ = false;
      switch (*p_) {
        case '{':
        case '[': {
          if (keep) result[key_] = nullptr;  // a container where an argument was expected: absent
          bool object = *p_++ == '{';
          stack_.push(object);
          p_ = skipBlanks(p_, end_);
          if (p_ < end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            stack_.pop();
            return true;
          }
          if (object && !memberKey()) return false;
          continue;
        }
        case '"': {
          ++p_;
          if (!keep) return skipString(p_, end_);
          std::string text;
          if (!takeString(p_, end_, text)) return false;
          result[key_] = std::move(text);
          return true;
        }
        case 't':
          return literal("true", keep, Json(true));
        case 'f':
          return literal("false", keep, Json(false));
        case 'n':
          return literal("null", keep, Json(nullptr));
        default: {
          if (!keep) return readNumber(p_, end_, nullptr);
          Number n;
          if (!readNumber(p_, end_, &n)) return false;
          switch (n.kind) {
            case Number::Kind::Signed:
              result[key_] = n.i;
              break;
            case Number::Kind::Unsigned:
              result[key_] = n.u;
              break;
            case Number::Kind::Floating:
              result[key_] = n.d;
              break;
          }
          return true;
        }
      }
    }
  }

  bool literal(std::string_view word, bool keep, Json value) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    if (keep) result[key_] = std::move(value);
    return true;
  }

  const char* p_;
  const char* end_;
  ContainerStack stack_;
  bool wanted_ = false;  // the value that comes next is kept, under key_
  std::string key_;
};

}  // namespace

std::optional<Json> parseRequest(std::string_view line) {
  Parser parser(line);
  if (!parser.parse()) return std::nullopt;
  return std::move(parser.result);
}

}  // namespace wistrel
