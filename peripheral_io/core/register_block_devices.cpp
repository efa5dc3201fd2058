// Register-block devices ("fabric", "PMGR_AON"): a window and nothing else.
// Their control operation accepts start and answers 0x80000003 to anything
// else; callers reach the registers through the window once it is mapped.
#include "peripheral_io/core/devices.h"

namespace vorio {

namespace {

ziv_status_t registerBlockControl(_ziv_device*, uint32_t op, uint64_t, void*) {
    return op == ZIV_DEV_START ? ZIV_ST_OK : ZIV_ST_NOT_IMPLEMENTED;
}

const ziv_method_t kRegisterBlockMethods[] = {ZIV_METHOD(registerBlockControl)};

_ziv_device gFabric = {kRegisterBlockMethods, {}};
_ziv_device gPmgrAon = {kRegisterBlockMethods, {}};

}  // namespace

_ziv_device* const fabricDevice = &gFabric;
_ziv_device* const pmgrAonDevice = &gPmgrAon;

}  // namespace vorio
