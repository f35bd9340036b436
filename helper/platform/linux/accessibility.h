// The accessibility service over the desktop's accessibility bus. Attribute names are the
// helper's; each is answered from the object's roles, states and interfaces. Text ranges are
// converted between the bus's characters and the helper's UTF-16 units in every read and write,
// and geometry is in root-window coordinates, which is the helper's accessibility space.
#pragma once

#include <atspi/atspi.h>

#include <map>
#include <string>

#include "platform/linux/connection.h"
#include "platform/platform.h"

namespace wistrel::linuxdesk {

class Accessibility : public platform::Accessibility {
 public:
  explicit Accessibility(Connection& connection) : connection_(connection) {}
  ~Accessibility() override;

  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  platform::AXElement createApplication(int32_t pid) override;
  platform::AXElement createSystemWide() override;
  platform::AXError copyAttributeValue(const platform::AXElement& element,
                                       const std::string& attribute, platform::Value& out) override;
  platform::AXError copyParameterizedAttributeValue(const platform::AXElement& element,
                                                    const std::string& attribute,
                                                    const platform::Value& parameter,
                                                    platform::Value& out) override;
  platform::AXError copyElementAtPosition(const platform::AXElement& systemWide, float x, float y,
                                          platform::AXElement& out) override;
  platform::AXError setAttributeValue(const platform::AXElement& element,
                                      const std::string& attribute,
                                      const platform::Value& value) override;
  platform::AXError getPid(const platform::AXElement& element, int32_t& pid) override;
  bool equal(const platform::AXElement& a, const platform::AXElement& b) override;
  std::optional<platform::Value> createRangeValue(int64_t location, int64_t length) override;

  // The application's root object on the bus (a new reference), or null.
  AtspiAccessible* applicationRoot(int32_t pid);
  // The role of an object as the bus names it, for other services of this backend.
  AtspiRole rawRole(AtspiAccessible* accessible);

 private:
  Connection& connection_;
  std::map<int32_t, AtspiAccessible*> roots_;  // owned references
  std::map<std::string, int32_t, std::less<>> pidsByBusName_;
};

}  // namespace wistrel::linuxdesk
