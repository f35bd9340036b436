// Node-API entry points of the galvish module and its one function, retitle.
#include <node_api.h>

#include <optional>
#include <string>

#include "tracking.h"

namespace galvish {

#ifdef GALVISH_TEST_BUILD
// sim_exports.cpp, compiled into the test build only.
void addSimExports(napi_env env, napi_value exports, ProcessState& state);
#endif

namespace {

// Created, with its observers added, by the first registration in the process; modules loaded by
// worker threads share it. Never destroyed: the observers live as long as the process does.
ProcessState& processState() {
  static ProcessState* const state = [] {
    auto* created = new ProcessState();
    watchMenuTracking(created->center, created->trackedMenu);
    return created;
  }();
  return *state;
}

// The value as UTF-8 text, or none when it is not a string.
std::optional<std::string> stringArg(napi_env env, napi_value value) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return std::nullopt;
  std::string buffer(length + 1, '\0');
  size_t copied = 0;
  napi_get_value_string_utf8(env, value, buffer.data(), buffer.size(), &copied);
  buffer.resize(copied);
  return buffer;
}

// retitle(title, newTitle) -> boolean. Never throws into JavaScript.
napi_value retitle(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);

  bool renamed = false;
  try {
    std::optional<std::string> title;
    std::optional<std::string> newTitle;
    if (argc == 2) {
      title = stringArg(env, argv[0]);
      newTitle = stringArg(env, argv[1]);
    }
    renamed = retitleMenu(processState().trackedMenu, title, newTitle);
  } catch (...) {
    // Only allocation can fail here (a text too large to copy); no C++ exception may cross into
    // the JavaScript engine.
    renamed = false;
  }

  napi_value result = nullptr;
  napi_get_boolean(env, renamed, &result);
  return result;
}

}  // namespace
}  // namespace galvish

// Defines node_api_module_get_api_version_v1 (answering NAPI_VERSION, 8) and
// napi_register_module_v1.
NAPI_MODULE_INIT() {
  [[maybe_unused]] galvish::ProcessState& state = galvish::processState();

  napi_value function = nullptr;
  napi_create_function(env, "retitle", NAPI_AUTO_LENGTH, galvish::retitle, nullptr, &function);
  napi_set_named_property(env, exports, "retitle", function);

#ifdef GALVISH_TEST_BUILD
  galvish::addSimExports(env, exports, state);
#endif
  return exports;
}
