// The touch service's report descriptor (HID report-descriptor items).
#include "alwayson/hub/touch/touch_service.h"

namespace {

// One position report: a one-bit byte field (press 1, release 0) as a
// relative input, then X and Y of Generic Desktop, 0 to 32768 in 16 bits.
#define TOUCH_POSITION_REPORT(id)                                            \
    0x85, id,                         /* Report ID */                        \
        0x09, 0x32,                   /* Usage (In Range) */                 \
        0x09, 0x42,                   /* Usage (Tip Switch) */               \
        0x15, 0x00,                   /* Logical Minimum (0) */              \
        0x25, 0x01,                   /* Logical Maximum (1) */              \
        0x75, 0x08,                   /* Report Size (8) */                  \
        0x95, 0x01,                   /* Report Count (1) */                 \
        0x81, 0x06,                   /* Input (Data, Variable, Relative) */ \
        0x05, 0x01,                   /* Usage Page (Generic Desktop) */     \
        0x09, 0x30,                   /* Usage (X) */                        \
        0x09, 0x31,                   /* Usage (Y) */                        \
        0x15, 0x00,                   /* Logical Minimum (0) */              \
        0x27, 0x00, 0x80, 0x00, 0x00, /* Logical Maximum (32768) */          \
        0x35, 0x00,                   /* Physical Minimum (0) */             \
        0x47, 0x00, 0x80, 0x00, 0x00, /* Physical Maximum (32768) */         \
        0x65, 0x11,                   /* Unit (centimetre) */                \
        0x55, 0x0E,                   /* Unit Exponent (-2) */               \
        0x75, 0x10,                   /* Report Size (16) */                 \
        0x95, 0x02,                   /* Report Count (2) */                 \
        0x81, 0x02,                   /* Input (Data, Variable, Absolute) */ \
        0x65, 0x00,                   /* Unit (none) */                      \
        0x55, 0x00,                   /* Unit Exponent (0) */                \
        0x05, 0x0D                    /* Usage Page (Digitizers) */

constexpr uint8_t kDescriptor[] = {
    0x05,
    0x0D,  // Usage Page (Digitizers)
    0x09,
    0x01,  // Usage (Digitizer)
    0xA1,
    0x01,  // Collection (Application)
    0x09,
    0x35,
    0xA1,
    0x00,  // Usage (0x35), Collection (Physical): tap-to-wake
    TOUCH_POSITION_REPORT(0x90),
    0xC0,
    0x09,
    0x02,
    0xA1,
    0x00,  // Usage (Pen), Collection (Physical): pen position
    TOUCH_POSITION_REPORT(0x92),
    0xC0,
    0x06,
    0x60,
    0xFF,  // Usage Page (vendor 0xFF60)
    0x09,
    0x03,
    0xA1,
    0x00,  // Usage (0x03), Collection (Physical): touch status
    0x65,
    0x00,
    0x55,
    0x00,  // Unit (none), Unit Exponent (0)
    0x85,
    0x93,
    0x09,
    0x01,
    0x15,
    0x00,
    0x26,
    0xFF,
    0x00,
    0x75,
    0x08,
    0x95,
    0x01,
    0x81,
    0x02,
    0xC0,
    0x05,
    0x20,  // Usage Page (Sensors)
    0x09,
    0x01,
    0xA1,
    0x00,  // Usage (0x01), Collection (Physical): device state
    0x65,
    0x00,
    0x55,
    0x00,  // Unit (none), Unit Exponent (0)
    0x85,
    0xD0,
    0x09,
    0x01,
    0x15,
    0x00,
    0x25,
    0x02,
    0x75,
    0x08,
    0x95,
    0x01,
    0x82,
    0x22,
    0x01,
    0xC0,
    0xC0,  // End Collection (Application)
};

}  // namespace

const uint8_t* RadezTouchService::reportDescriptor(uint32_t* length) {
    *length = sizeof kDescriptor;
    return kDescriptor;
}

static_assert(sizeof kDescriptor == RadezTouchService::kDescriptorBytes, "the report descriptor is 174 bytes");
