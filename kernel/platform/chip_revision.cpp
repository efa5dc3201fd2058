// The chip revision the loader recorded for this image ('SOCR'). A record
// the loader left out, or left at its all-ones default, is no revision.
#include "startup/patchbay.h"
#include "ziv/platform.h"

namespace {
constexpr uint32_t kRevisionUnknown = 0xFFFFFFFFu;
}  // namespace

extern "C" ziv_status_t ZIV_platform_get_chip_revision(uint32_t* revision) {
    if (revision == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (_ziv_patch_ZIV_soc_revision.length == 0) return ZIV_ST_NOT_FOUND;
    uint32_t value = ziv_patch_read(_ziv_patch_ZIV_soc_revision);
    if (value == kRevisionUnknown) return ZIV_ST_NOT_FOUND;
    *revision = value;
    return ZIV_ST_OK;
}
