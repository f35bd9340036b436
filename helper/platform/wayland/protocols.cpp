#include "platform/wayland/protocols.h"

// Each message: its name, its signature (an optional leading version it came with; per argument
// '?' for nullable, then i int, u uint, f fixed, s string, o object, n new object, a array,
// h file descriptor) and, per argument, the interface of an object argument or null.

namespace {

const wl_interface* const kNone[5] = {};

// data-control
const wl_interface* const kCreateSourceTypes[] = {&zwlr_data_control_source_v1_interface};
const wl_interface* const kGetDeviceTypes[] = {&zwlr_data_control_device_v1_interface,
                                               &wl_seat_interface};
const wl_interface* const kSourceTypes[] = {&zwlr_data_control_source_v1_interface};
const wl_interface* const kOfferTypes[] = {&zwlr_data_control_offer_v1_interface};

const wl_message kManagerRequests[] = {
    {"create_data_source", "n", const_cast<const wl_interface**>(kCreateSourceTypes)},
    {"get_data_device", "no", const_cast<const wl_interface**>(kGetDeviceTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNone)},
};
const wl_message kDeviceRequests[] = {
    {"set_selection", "?o", const_cast<const wl_interface**>(kSourceTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNone)},
    {"set_primary_selection", "2?o", const_cast<const wl_interface**>(kSourceTypes)},
};
const wl_message kDeviceEvents[] = {
    {"data_offer", "n", const_cast<const wl_interface**>(kOfferTypes)},
    {"selection", "?o", const_cast<const wl_interface**>(kOfferTypes)},
    {"finished", "", const_cast<const wl_interface**>(kNone)},
    {"primary_selection", "2?o", const_cast<const wl_interface**>(kOfferTypes)},
};
const wl_message kSourceRequests[] = {
    {"offer", "s", const_cast<const wl_interface**>(kNone)},
    {"destroy", "", const_cast<const wl_interface**>(kNone)},
};
const wl_message kSourceEvents[] = {
    {"send", "sh", const_cast<const wl_interface**>(kNone)},
    {"cancelled", "", const_cast<const wl_interface**>(kNone)},
};
const wl_message kOfferRequests[] = {
    {"receive", "sh", const_cast<const wl_interface**>(kNone)},
    {"destroy", "", const_cast<const wl_interface**>(kNone)},
};
const wl_message kOfferEvents[] = {
    {"offer", "s", const_cast<const wl_interface**>(kNone)},
};

// virtual keyboard
const wl_interface* const kCreateKeyboardTypes[] = {&wl_seat_interface,
                                                    &zwp_virtual_keyboard_v1_interface};
const wl_message kKeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(kCreateKeyboardTypes)},
};
const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(kNone)},
    {"key", "uuu", const_cast<const wl_interface**>(kNone)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(kNone)},
    {"destroy", "1", const_cast<const wl_interface**>(kNone)},
};

// virtual pointer
const wl_interface* const kCreatePointerTypes[] = {&wl_seat_interface,
                                                   &zwlr_virtual_pointer_v1_interface};
const wl_interface* const kCreatePointerWithOutputTypes[] = {
    &wl_seat_interface, &wl_output_interface, &zwlr_virtual_pointer_v1_interface};
const wl_message kPointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(kCreatePointerTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNone)},
    {"create_virtual_pointer_with_output", "2?o?on",
     const_cast<const wl_interface**>(kCreatePointerWithOutputTypes)},
};
const wl_message kPointerRequests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(kNone)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(kNone)},
    {"button", "uuu", const_cast<const wl_interface**>(kNone)},
    {"axis", "uuf", const_cast<const wl_interface**>(kNone)},
    {"frame", "", const_cast<const wl_interface**>(kNone)},
    {"axis_source", "u", const_cast<const wl_interface**>(kNone)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(kNone)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(kNone)},
    {"destroy", "", const_cast<const wl_interface**>(kNone)},
};

}  // namespace

const wl_interface zwlr_data_control_manager_v1_interface = {
    "zwlr_data_control_manager_v1", 2, 3, kManagerRequests, 0, nullptr};
const wl_interface zwlr_data_control_device_v1_interface = {
    "zwlr_data_control_device_v1", 2, 3, kDeviceRequests, 4, kDeviceEvents};
const wl_interface zwlr_data_control_source_v1_interface = {
    "zwlr_data_control_source_v1", 1, 2, kSourceRequests, 2, kSourceEvents};
const wl_interface zwlr_data_control_offer_v1_interface = {
    "zwlr_data_control_offer_v1", 1, 2, kOfferRequests, 1, kOfferEvents};
const wl_interface zwp_virtual_keyboard_manager_v1_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, kKeyboardManagerRequests, 0, nullptr};
const wl_interface zwp_virtual_keyboard_v1_interface = {"zwp_virtual_keyboard_v1", 1, 4,
                                                        kKeyboardRequests,         0, nullptr};
const wl_interface zwlr_virtual_pointer_manager_v1_interface = {
    "zwlr_virtual_pointer_manager_v1", 2, 3, kPointerManagerRequests, 0, nullptr};
const wl_interface zwlr_virtual_pointer_v1_interface = {"zwlr_virtual_pointer_v1", 2, 9,
                                                        kPointerRequests,          0, nullptr};
