// The entry points that Node.js looks up in the built module. Loaded here without Node.js: lazy
// binding leaves the module's Node-API imports unresolved until called, and neither entry point
// below is called in a way that reaches them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ModuleEntryPoints, DeclaresNodeApiVersion8AndHasARegisterFunction) {
  void* module = dlopen(GALVISH_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();

  using GetVersion = int32_t (*)();
  auto getVersion =
      reinterpret_cast<GetVersion>(dlsym(module, "node_api_module_get_api_version_v1"));
  ASSERT_NE(getVersion, nullptr);
  EXPECT_EQ(getVersion(), 8);
  EXPECT_NE(dlsym(module, "napi_register_module_v1"), nullptr);

  dlclose(module);
}

}  // namespace
