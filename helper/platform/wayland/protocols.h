// The Wayland protocol extensions the Wayland backend and its test desktop speak, which Debian's
// wayland-protocols does not ship: wlroots' data-control (unstable v1, version 2: the clipboard
// and the primary selection of a seat, without keyboard focus), the virtual keyboard (unstable
// v1) and wlroots' virtual pointer (unstable v1, version 2).
//
// The interfaces are declared here from the protocols' published wire definitions (message
// names, signatures and argument interfaces, in protocol order): what wayland-scanner would
// generate from their XML, written once by hand. Requests are inline functions over the proxy
// calls, events come through listener structs whose members are in event order.
#pragma once

#include <wayland-client.h>

#include <cstdint>

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

extern const wl_interface zwlr_data_control_manager_v1_interface;
extern const wl_interface zwlr_data_control_device_v1_interface;
extern const wl_interface zwlr_data_control_source_v1_interface;
extern const wl_interface zwlr_data_control_offer_v1_interface;
extern const wl_interface zwp_virtual_keyboard_manager_v1_interface;
extern const wl_interface zwp_virtual_keyboard_v1_interface;
extern const wl_interface zwlr_virtual_pointer_manager_v1_interface;
extern const wl_interface zwlr_virtual_pointer_v1_interface;

namespace wistrel::wayland::proto {

inline wl_proxy* proxy(const void* object) {
  return reinterpret_cast<wl_proxy*>(const_cast<void*>(object));
}

// ---- data-control ----

inline zwlr_data_control_source_v1* createDataSource(zwlr_data_control_manager_v1* manager) {
  return reinterpret_cast<zwlr_data_control_source_v1*>(
      wl_proxy_marshal_flags(proxy(manager), 0, &zwlr_data_control_source_v1_interface,
                             wl_proxy_get_version(proxy(manager)), 0, nullptr));
}
inline zwlr_data_control_device_v1* getDataDevice(zwlr_data_control_manager_v1* manager,
                                                  wl_seat* seat) {
  return reinterpret_cast<zwlr_data_control_device_v1*>(
      wl_proxy_marshal_flags(proxy(manager), 1, &zwlr_data_control_device_v1_interface,
                             wl_proxy_get_version(proxy(manager)), 0, nullptr, seat));
}
inline void destroy(zwlr_data_control_manager_v1* manager) {
  wl_proxy_marshal_flags(proxy(manager), 2, nullptr, wl_proxy_get_version(proxy(manager)),
                         WL_MARSHAL_FLAG_DESTROY);
}

struct DataDeviceListener {
  void (*dataOffer)(void* data, zwlr_data_control_device_v1* device,
                    zwlr_data_control_offer_v1* offer);
  void (*selection)(void* data, zwlr_data_control_device_v1* device,
                    zwlr_data_control_offer_v1* offer);  // null: no selection
  void (*finished)(void* data, zwlr_data_control_device_v1* device);
  void (*primarySelection)(void* data, zwlr_data_control_device_v1* device,
                           zwlr_data_control_offer_v1* offer);  // since version 2
};
inline void setSelection(zwlr_data_control_device_v1* device, zwlr_data_control_source_v1* source) {
  wl_proxy_marshal_flags(proxy(device), 0, nullptr, wl_proxy_get_version(proxy(device)), 0, source);
}
inline void destroy(zwlr_data_control_device_v1* device) {
  wl_proxy_marshal_flags(proxy(device), 1, nullptr, wl_proxy_get_version(proxy(device)),
                         WL_MARSHAL_FLAG_DESTROY);
}

struct DataSourceListener {
  void (*send)(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd);
  void (*cancelled)(void* data, zwlr_data_control_source_v1* source);
};
inline void offer(zwlr_data_control_source_v1* source, const char* mimeType) {
  wl_proxy_marshal_flags(proxy(source), 0, nullptr, wl_proxy_get_version(proxy(source)), 0,
                         mimeType);
}
inline void destroy(zwlr_data_control_source_v1* source) {
  wl_proxy_marshal_flags(proxy(source), 1, nullptr, wl_proxy_get_version(proxy(source)),
                         WL_MARSHAL_FLAG_DESTROY);
}

struct DataOfferListener {
  void (*offer)(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType);
};
inline void receive(zwlr_data_control_offer_v1* offer, const char* mimeType, int32_t fd) {
  wl_proxy_marshal_flags(proxy(offer), 0, nullptr, wl_proxy_get_version(proxy(offer)), 0, mimeType,
                         fd);
}
inline void destroy(zwlr_data_control_offer_v1* offer) {
  wl_proxy_marshal_flags(proxy(offer), 1, nullptr, wl_proxy_get_version(proxy(offer)),
                         WL_MARSHAL_FLAG_DESTROY);
}

// ---- virtual keyboard ----

inline zwp_virtual_keyboard_v1* createVirtualKeyboard(zwp_virtual_keyboard_manager_v1* manager,
                                                      wl_seat* seat) {
  return reinterpret_cast<zwp_virtual_keyboard_v1*>(
      wl_proxy_marshal_flags(proxy(manager), 0, &zwp_virtual_keyboard_v1_interface,
                             wl_proxy_get_version(proxy(manager)), 0, seat, nullptr));
}
inline void destroy(zwp_virtual_keyboard_manager_v1* manager) {
  wl_proxy_destroy(proxy(manager));  // the interface has no destructor request
}
// `format` is a wl_keyboard keymap format; the file `fd` holds `size` bytes of keymap.
inline void keymap(zwp_virtual_keyboard_v1* keyboard, uint32_t format, int32_t fd, uint32_t size) {
  wl_proxy_marshal_flags(proxy(keyboard), 0, nullptr, wl_proxy_get_version(proxy(keyboard)), 0,
                         format, fd, size);
}
// `key` is an evdev key code (the keymap's code less 8); `state` a wl_keyboard key state.
inline void key(zwp_virtual_keyboard_v1* keyboard, uint32_t timeMs, uint32_t key, uint32_t state) {
  wl_proxy_marshal_flags(proxy(keyboard), 1, nullptr, wl_proxy_get_version(proxy(keyboard)), 0,
                         timeMs, key, state);
}
inline void modifiers(zwp_virtual_keyboard_v1* keyboard, uint32_t depressed, uint32_t latched,
                      uint32_t locked, uint32_t group) {
  wl_proxy_marshal_flags(proxy(keyboard), 2, nullptr, wl_proxy_get_version(proxy(keyboard)), 0,
                         depressed, latched, locked, group);
}
inline void destroy(zwp_virtual_keyboard_v1* keyboard) {
  wl_proxy_marshal_flags(proxy(keyboard), 3, nullptr, wl_proxy_get_version(proxy(keyboard)),
                         WL_MARSHAL_FLAG_DESTROY);
}

// ---- virtual pointer ----

inline zwlr_virtual_pointer_v1* createVirtualPointer(zwlr_virtual_pointer_manager_v1* manager,
                                                     wl_seat* seat) {
  return reinterpret_cast<zwlr_virtual_pointer_v1*>(
      wl_proxy_marshal_flags(proxy(manager), 0, &zwlr_virtual_pointer_v1_interface,
                             wl_proxy_get_version(proxy(manager)), 0, seat, nullptr));
}
inline void destroy(zwlr_virtual_pointer_manager_v1* manager) {
  wl_proxy_marshal_flags(proxy(manager), 1, nullptr, wl_proxy_get_version(proxy(manager)),
                         WL_MARSHAL_FLAG_DESTROY);
}
// Absolute position: (x, y) of an area xExtent by yExtent that maps onto the outputs.
inline void motionAbsolute(zwlr_virtual_pointer_v1* pointer, uint32_t timeMs, uint32_t x,
                           uint32_t y, uint32_t xExtent, uint32_t yExtent) {
  wl_proxy_marshal_flags(proxy(pointer), 1, nullptr, wl_proxy_get_version(proxy(pointer)), 0,
                         timeMs, x, y, xExtent, yExtent);
}
// `button` is an evdev button code; `state` a wl_pointer button state.
inline void button(zwlr_virtual_pointer_v1* pointer, uint32_t timeMs, uint32_t button,
                   uint32_t state) {
  wl_proxy_marshal_flags(proxy(pointer), 2, nullptr, wl_proxy_get_version(proxy(pointer)), 0,
                         timeMs, button, state);
}
inline void frame(zwlr_virtual_pointer_v1* pointer) {
  wl_proxy_marshal_flags(proxy(pointer), 4, nullptr, wl_proxy_get_version(proxy(pointer)), 0);
}
inline void destroy(zwlr_virtual_pointer_v1* pointer) {
  wl_proxy_marshal_flags(proxy(pointer), 8, nullptr, wl_proxy_get_version(proxy(pointer)),
                         WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace wistrel::wayland::proto
