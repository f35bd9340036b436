// The accessibility bus where there is none to reach, and the holds on applications that stopped
// answering, on a clock of the test's own.
#include "platform/atspi/bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/atspi/holds.h"
#include "platform/atspi/private_bus.h"

namespace wistrel::atspi {
namespace {

// Sets an environment variable for one test, or unsets it, and puts back what it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr const char* kNowhere = "unix:path=/nonexistent/wistrel-no-such-bus";

TEST(PrivateBus, NoAddressOrNoListenerGivesNoConnection) {
  EXPECT_EQ(openPrivateBus(nullptr, true), nullptr);
  EXPECT_EQ(openPrivateBus("", false), nullptr);
  EXPECT_EQ(openPrivateBus(kNowhere, true), nullptr);
  EXPECT_EQ(openPrivateBus("not an address", false), nullptr);
  closePrivateBus(nullptr);  // nothing to close
}

TEST(Bus, WithoutABusToReachItIsNotReadyAndAsksTheWindowSystemAtMostOnceASecond) {
  ScopedEnv atspi("AT_SPI_BUS_ADDRESS", nullptr);
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", nullptr);
  int asked = 0;
  Bus bus([&]() -> std::optional<std::string> {
    ++asked;
    return std::string(kNowhere);
  });
  EXPECT_FALSE(bus.accessibilityReady());
  EXPECT_EQ(asked, 1);
  // Asked again at once: the last attempt is too recent to try again.
  EXPECT_FALSE(bus.accessibilityReady());
  EXPECT_FALSE(bus.registryAnswers());
  EXPECT_EQ(asked, 1);
  // The library was never set up on a bus that is not there.
  EXPECT_EQ(getenv("AT_SPI_BUS_ADDRESS"), nullptr);
  bus.enableAccessibilitySwitch();  // no session bus: nothing to send, nothing waits
}

TEST(Holds, AnApplicationIsRefusedForTheHoldOnlyAndOthersNotAtAll) {
  double now = 100;
  Holds holds([&] { return now; });
  EXPECT_FALSE(holds.unresponsive(":1.7"));
  holds.noteTimeout(":1.7");
  // Over the bus without a connection to ping it by: a hold for the whole time all the same.
  holds.noteTimeout(":1.9", nullptr);
  EXPECT_TRUE(holds.unresponsive(":1.7"));
  EXPECT_TRUE(holds.unresponsive(":1.9"));
  EXPECT_FALSE(holds.unresponsive(":1.8"));
  now += kUnresponsiveHoldSeconds - 0.01;
  EXPECT_TRUE(holds.unresponsive(":1.7"));
  // Another timeout within the hold starts it over.
  holds.noteTimeout(":1.9", nullptr);
  now += 0.02;
  EXPECT_FALSE(holds.unresponsive(":1.7"));
  EXPECT_TRUE(holds.unresponsive(":1.9"));
  now += kUnresponsiveHoldSeconds;
  EXPECT_FALSE(holds.unresponsive(":1.9"));
  // Once over, a hold is gone: a later timeout holds again.
  holds.noteTimeout(":1.7");
  EXPECT_TRUE(holds.unresponsive(":1.7"));
  holds.clear();
  EXPECT_FALSE(holds.unresponsive(":1.7"));
}

}  // namespace
}  // namespace wistrel::atspi
