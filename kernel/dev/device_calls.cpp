// Short calls of device method slots (the contract is in ziv/device_calls.h).
#include "ziv/device_calls.h"

namespace {

constexpr unsigned kSlot2 = 2, kSlot3 = 3, kApplySlot = 4, kConvertSlot = 6;
constexpr uint64_t kLineOn = 2, kLineOff = 0;

// The slot's entry is called as a ziv_device_pair_fn, so the device kind must hold a function of
// that signature there; its status is returned unchanged.
ziv_status_t pair(_ziv_device* device, unsigned slot, uint64_t first, uint64_t second) {
    return ZIV_DEVICE_METHOD(device, slot, ziv_device_pair_fn)(device, first, second);
}

}  // namespace

extern "C" {

ziv_status_t ZIV_device_call2(_ziv_device* device, uint64_t first, uint64_t second) {
    return pair(device, kSlot2, first, second);
}
ziv_status_t ZIV_device_call3(_ziv_device* device, uint64_t first, uint64_t second) {
    return pair(device, kSlot3, first, second);
}
ziv_status_t ZIV_device_call2_line_on(_ziv_device* device, uint32_t line) {
    return pair(device, kSlot2, line, kLineOn);
}
ziv_status_t ZIV_device_call3_line_on(_ziv_device* device, uint32_t line) {
    return pair(device, kSlot3, line, kLineOn);
}
ziv_status_t ZIV_device_call2_line_off(_ziv_device* device, uint32_t line) {
    return line == 0 ? ZIV_ST_NOTHING_TO_DO : pair(device, kSlot2, line, kLineOff);
}
ziv_status_t ZIV_device_call3_line_off(_ziv_device* device, uint32_t line) {
    return line == 0 ? ZIV_ST_NOTHING_TO_DO : pair(device, kSlot3, line, kLineOff);
}

ziv_status_t ZIV_device_convert_and_apply(_ziv_device* device, int64_t value) {
    // Must precede the unsigned cast, which would turn -1 into 2^64 - 1; zero is still converted
    // and applied.
    if (value < 0) return ZIV_ST_NOTHING_TO_DO;
    uint64_t converted =
        ZIV_DEVICE_METHOD(device, kConvertSlot, ziv_device_convert_fn)(device, static_cast<uint64_t>(value));
    // Slot 6's result goes to slot 4 unchecked, and only slot 4 supplies the status.
    return ZIV_DEVICE_METHOD(device, kApplySlot, ziv_device_apply_fn)(device, converted);
}

}  // extern "C"
