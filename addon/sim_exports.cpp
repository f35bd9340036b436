// Test build only: the `sim` export, which stands in for the platform's menus in tests. It creates
// local menus, posts tracking notifications to the module's centre from the calling thread or from
// a thread of its own, destroys menus and reads their titles. Menus are named by small integer ids.
//
//   sim.createMenu([parentId]) -> id      a menu, a submenu of parentId when given
//   sim.addItem(id, title)                appends an item
//   sim.beginTracking(id[, onOtherThread]) / sim.endTracking(id[, onOtherThread])
//   sim.destroyMenu(id) -> boolean        drops the sim's reference; true when the menu is gone
//   sim.titles(id) -> string[]            the items' titles in menu order
//
// Misuse (an unknown id, a missing argument) throws, unlike retitle.
#include <node_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "tracking.h"

namespace galvish {
namespace {

struct Sim {
  explicit Sim(ProcessState& processState) : state(processState) {}
  ProcessState& state;
  std::unordered_map<uint32_t, std::shared_ptr<LocalMenu>> menus;  // the layer's own references
  uint32_t nextId = 1;
};

struct Args {
  napi_env env;
  Sim* sim = nullptr;
  size_t count = 3;
  napi_value values[3] = {nullptr, nullptr, nullptr};

  Args(napi_env e, napi_callback_info info) : env(e) {
    void* data = nullptr;
    napi_get_cb_info(env, info, &count, values, nullptr, &data);
    sim = static_cast<Sim*>(data);
  }

  bool has(size_t index) const {
    if (index >= count) return false;
    napi_valuetype type = napi_undefined;
    napi_typeof(env, values[index], &type);
    return type != napi_undefined;
  }

  // Throws and answers null for an argument that is not the id of a live sim menu.
  std::shared_ptr<LocalMenu> menu(size_t index) const {
    uint32_t id = 0;
    if (index < count && napi_get_value_uint32(env, values[index], &id) == napi_ok) {
      auto found = sim->menus.find(id);
      if (found != sim->menus.end()) return found->second;
    }
    napi_throw_error(env, nullptr, "sim: not the id of a live menu");
    return nullptr;
  }

  std::optional<std::string> string(size_t index) const {
    size_t length = 0;
    if (index < count &&
        napi_get_value_string_utf8(env, values[index], nullptr, 0, &length) == napi_ok) {
      std::string text(length + 1, '\0');
      napi_get_value_string_utf8(env, values[index], text.data(), text.size(), &length);
      text.resize(length);
      return text;
    }
    napi_throw_type_error(env, nullptr, "sim: expected a string");
    return std::nullopt;
  }

  bool flag(size_t index) const {
    bool value = false;
    if (has(index)) napi_get_value_bool(env, values[index], &value);
    return value;
  }
};

napi_value undefined(napi_env env) {
  napi_value value = nullptr;
  napi_get_undefined(env, &value);
  return value;
}

napi_value createMenu(napi_env env, napi_callback_info info) {
  Args args(env, info);
  std::shared_ptr<LocalMenu> parent;
  if (args.has(0) && !(parent = args.menu(0))) return nullptr;
  const uint32_t id = args.sim->nextId++;
  args.sim->menus.emplace(id, std::make_shared<LocalMenu>(parent));
  napi_value result = nullptr;
  napi_create_uint32(env, id, &result);
  return result;
}

napi_value addItem(napi_env env, napi_callback_info info) {
  Args args(env, info);
  auto menu = args.menu(0);
  if (!menu) return nullptr;
  auto title = args.string(1);
  if (!title) return nullptr;
  menu->addItem(std::move(*title));
  return undefined(env);
}

void post(Sim& sim, MenuNotification name, const std::shared_ptr<Menu>& menu, bool onOtherThread) {
  if (onOtherThread) {
    std::thread poster([&] { sim.state.center.post(name, menu); });
    poster.join();
  } else {
    sim.state.center.post(name, menu);
  }
}

napi_value beginTracking(napi_env env, napi_callback_info info) {
  Args args(env, info);
  auto menu = args.menu(0);
  if (!menu) return nullptr;
  post(*args.sim, MenuNotification::didBeginTracking, menu, args.flag(1));
  return undefined(env);
}

napi_value endTracking(napi_env env, napi_callback_info info) {
  Args args(env, info);
  auto menu = args.menu(0);
  if (!menu) return nullptr;
  post(*args.sim, MenuNotification::didEndTracking, menu, args.flag(1));
  return undefined(env);
}

napi_value destroyMenu(napi_env env, napi_callback_info info) {
  Args args(env, info);
  std::weak_ptr<LocalMenu> menu = args.menu(0);
  if (menu.expired()) return nullptr;
  uint32_t id = 0;
  napi_get_value_uint32(env, args.values[0], &id);
  args.sim->menus.erase(id);
  napi_value result = nullptr;
  napi_get_boolean(env, menu.expired(), &result);
  return result;
}

napi_value titles(napi_env env, napi_callback_info info) {
  Args args(env, info);
  auto menu = args.menu(0);
  if (!menu) return nullptr;
  const auto items = menu->itemArray();
  napi_value array = nullptr;
  napi_create_array_with_length(env, items.size(), &array);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string title = items[i]->title();
    napi_value text = nullptr;
    napi_create_string_utf8(env, title.data(), title.size(), &text);
    napi_set_element(env, array, static_cast<uint32_t>(i), text);
  }
  return array;
}

}  // namespace

void addSimExports(napi_env env, napi_value exports, ProcessState& state) {
  auto* sim = new Sim(state);
  napi_set_instance_data(
      env, sim, [](napi_env, void* data, void*) { delete static_cast<Sim*>(data); }, nullptr);

  struct Entry {
    const char* name;
    napi_callback callback;
  };
  static constexpr Entry kFunctions[] = {
      {"createMenu", createMenu},   {"addItem", addItem},         {"beginTracking", beginTracking},
      {"endTracking", endTracking}, {"destroyMenu", destroyMenu}, {"titles", titles},
  };
  napi_value object = nullptr;
  napi_create_object(env, &object);
  for (const Entry& entry : kFunctions) {
    napi_value function = nullptr;
    napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, sim, &function);
    napi_set_named_property(env, object, entry.name, function);
  }
  napi_set_named_property(env, exports, "sim", object);
}

}  // namespace galvish
