// ktr of the power-management core: with DOCK the sampler's codes leave
// through the auxiliary output, each packet marked when the one before it
// could not be sent.
#include "powermgmt/core/zura.h"
#include "ziv/ktr.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kSamplerCodes = 0x86b00000u;
constexpr uint32_t kLostMarker = 0x500500;

struct DockPacket {
    uint64_t time;
    uint32_t code;
    uint32_t marker;
    uint32_t record[4];
};
static_assert(sizeof(DockPacket) == 32);

uint32_t g_marker;

}  // namespace

void zura_ktr(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    if (zura_patch.dock && code >= kSamplerCodes) {
        DockPacket p{ZIV_timebase_get_time(ZIV_DEV_TIMEBASE),
                     code,
                     g_marker,
                     {uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)}};
        g_marker = zura_aux_write(zura_patch.dock, &p, sizeof p) ? 0 : kLostMarker;
        return;
    }
    _ziv_ktr_record4(code, uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d));
}
