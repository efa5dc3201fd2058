// SPMI controller ("dev_spmi_controller"): the control method of the
// controller device; the version's start programs the block.
#include "spmi/spmi_controller.h"

namespace {

ziv_status_t controller_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_DEV_START: return _ziv_spmi_controller_v2_start(reinterpret_cast<ZIV_dev_spmi_controller*>(device));
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SPMI_CONTROLLER_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"),
               used)) extern const ziv_method_t ZIV_dev_spmi_controller_v2_dispatch[ZIV_SPMI_CONTROLLER_SLOTS] = {
    ZIV_METHOD(controller_control),
};

}  // extern "C"
