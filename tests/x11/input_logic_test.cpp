// The parts of the X11 backend's input that need no display: click counting, the desktop's
// click settings, and the record of the helper's own strokes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/clicks.h"
#include "platform/x11/keyboard.h"

namespace wistrel::x11 {
namespace {

struct Press {
  uint32_t time;
  int x;
  int y;
};

struct ClickCase {
  const char* name;
  std::vector<Press> presses;
  std::vector<int64_t> counts;
};

TEST(ClickCounter, CountsLikeTheToolkitWithTheDefaultSettings) {
  const ClickCase cases[] = {
      {"a second press soon and close is a double click", {{1000, 10, 10}, {1399, 15, 5}}, {1, 2}},
      {"one pixel too far is not", {{1000, 10, 10}, {1100, 16, 10}}, {1, 1}},
      {"the double-click time itself is too late", {{1000, 10, 10}, {1400, 10, 10}}, {1, 1}},
      {"a third press within twice the time of the first and close to it is a triple click",
       {{0, 10, 10}, {100, 14, 10}, {799, 5, 15}},
       {1, 2, 3}},
      {"a quick press on another word after a double click starts a new series",
       {{0, 10, 10}, {100, 10, 10}, {300, 200, 10}, {400, 200, 10}},
       {1, 2, 1, 2}},
      {"twice the time is too late for a triple click",
       {{0, 10, 10}, {100, 10, 10}, {800, 10, 10}},
       {1, 2, 1}},
      {"after a triple click the count starts again",
       {{0, 10, 10}, {50, 10, 10}, {100, 10, 10}, {150, 10, 10}, {200, 10, 10}},
       {1, 2, 3, 1, 2}},
      {"a press soon after a single one far away starts a new series",
       {{0, 10, 10}, {100, 200, 10}, {200, 200, 10}},
       {1, 1, 2}},
      {"the server's clock wrapping around in between",
       {{4294967000u, 10, 10}, {100, 10, 10}},
       {1, 2}},
  };
  for (const auto& c : cases) {
    ClickCounter counter;
    std::vector<int64_t> counts;
    for (const Press& p : c.presses) counts.push_back(counter.press(p.time, p.x, p.y, {}));
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

TEST(ClickCounter, FollowsTheDesktopsSettingsAndStartsOverAfterReset) {
  ClickSettings slowAndWide{1000, 40};
  ClickCounter counter;
  EXPECT_EQ(counter.press(0, 0, 0, slowAndWide), 1);
  EXPECT_EQ(counter.press(900, 40, -40, slowAndWide), 2);
  counter.reset();
  EXPECT_EQ(counter.press(950, 40, -40, slowAndWide), 1);
}

// An XSETTINGS property: the byte order, the serial, then each setting.
class SettingsBlob {
 public:
  explicit SettingsBlob(bool bigEndian) : big_(bigEndian) {
    bytes_ += static_cast<char>(big_ ? 1 : 0);
    bytes_ += std::string(3, '\0');
    u32(7);  // serial
    u32(0);  // the count, set by done()
  }
  SettingsBlob& integer(const std::string& name, int32_t value) {
    header(0, name);
    u32(static_cast<uint32_t>(value));
    ++count_;
    return *this;
  }
  SettingsBlob& string(const std::string& name, const std::string& value) {
    header(1, name);
    u32(static_cast<uint32_t>(value.size()));
    padded(value);
    ++count_;
    return *this;
  }
  SettingsBlob& color(const std::string& name) {
    header(2, name);
    bytes_ += std::string(8, '\x7f');
    ++count_;
    return *this;
  }
  std::string done() const {
    std::string out = bytes_;
    std::string count = encode(count_, 4);
    out.replace(8, 4, count);
    return out;
  }

 private:
  std::string encode(uint32_t value, int size) const {
    std::string out;
    for (int i = 0; i < size; ++i) {
      int shift = 8 * (big_ ? size - 1 - i : i);
      out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
  }
  void u32(uint32_t value) { bytes_ += encode(value, 4); }
  void padded(const std::string& text) {
    bytes_ += text;
    bytes_ += std::string((4 - text.size() % 4) % 4, '\0');
  }
  void header(int type, const std::string& name) {
    bytes_ += static_cast<char>(type);
    bytes_ += '\0';
    bytes_ += encode(static_cast<uint32_t>(name.size()), 2);
    padded(name);
    u32(3);  // serial of the last change
  }
  bool big_;
  std::string bytes_;
  uint32_t count_ = 0;
};

TEST(ClickSettingsProperty, ReadsBothSettingsInEitherByteOrderPastOtherSettings) {
  for (bool big : {false, true}) {
    std::string blob = SettingsBlob(big)
                           .string("Net/ThemeName", "Adwaita-dark")
                           .color("Gtk/Color")
                           .integer("Net/DoubleClickTime", 250)
                           .integer("Gtk/CursorBlinkTime", 1200)
                           .integer("Net/DoubleClickDistance", 12)
                           .done();
    EXPECT_EQ(parseClickSettings(blob), (ClickSettings{250, 12})) << (big ? "MSB" : "LSB");
  }
}

TEST(ClickSettingsProperty, KeepsTheDefaultsForWhatIsMissingMalformedOrOutOfRange) {
  ClickSettings defaults{400, 5};
  std::string onlyTime = SettingsBlob(false).integer("Net/DoubleClickTime", 300).done();
  EXPECT_EQ(parseClickSettings(onlyTime, defaults), (ClickSettings{300, 5}));
  std::string absurd = SettingsBlob(false)
                           .integer("Net/DoubleClickTime", 0)
                           .integer("Net/DoubleClickDistance", -3)
                           .done();
  EXPECT_EQ(parseClickSettings(absurd, defaults), defaults);
  std::string full = SettingsBlob(true)
                         .integer("Net/DoubleClickDistance", 9)
                         .integer("Net/DoubleClickTime", 700)
                         .done();
  // Cut anywhere inside the second setting: the first still counts, nothing is read past the end.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    ClickSettings read = parseClickSettings(full.substr(0, cut), defaults);
    EXPECT_EQ(read.timeMs, 400u) << cut;
    EXPECT_TRUE(read.distance == 5 || read.distance == 9) << cut;
  }
  EXPECT_EQ(parseClickSettings(full, defaults), (ClickSettings{700, 9}));
  // A count far beyond the settings present ends at the last one.
  std::string lying = full;
  lying[8] = '\x7f';
  EXPECT_EQ(parseClickSettings(lying, defaults), (ClickSettings{700, 9}));
}

TEST(OwnStrokes, MatchSerialKeyAndDirectionOnceEach) {
  OwnStrokes own;
  own.add(10, 54, true);  // not watching: nothing comes back, nothing is kept
  EXPECT_EQ(own.size(), 0u);
  own.setWatching(true);
  own.add(10, 54, true);
  own.add(11, 54, false);
  EXPECT_FALSE(own.take(10, 55, true));   // another key in the same request's time
  EXPECT_FALSE(own.take(10, 54, false));  // the other direction
  EXPECT_TRUE(own.take(10, 54, true));
  EXPECT_FALSE(own.take(10, 54, true));  // each event of ours comes once
  EXPECT_FALSE(own.take(11, 54, true));
  EXPECT_TRUE(own.take(11, 54, false));
  EXPECT_EQ(own.size(), 0u);
}

TEST(OwnStrokes, ForgetWhatEarlierRequestsDidNotBringAndStayBounded) {
  OwnStrokes own;
  own.setWatching(true);
  own.add(20, 50, false);
  own.add(21, 37, true);
  own.forget(20, 50, false);  // a release that made no event
  EXPECT_FALSE(own.take(20, 50, false));
  own.add(22, 50, true);
  // An event of a later request: whatever earlier requests made has come before it.
  EXPECT_FALSE(own.take(23, 38, true));
  EXPECT_EQ(own.size(), 0u);
  for (unsigned long serial = 100; serial < 1100; ++serial) own.add(serial, 40, true);
  EXPECT_LE(own.size(), 256u);
  EXPECT_TRUE(own.take(1099, 40, true));
  // A stroke made while watching, whose event is read after watching stopped and started again.
  own.add(1200, 40, true);
  own.setWatching(false);
  own.add(1201, 40, false);  // not watching: not remembered
  own.setWatching(true);
  EXPECT_TRUE(own.take(1200, 40, true));
  EXPECT_FALSE(own.take(1201, 40, false));
}

}  // namespace
}  // namespace wistrel::x11
