// The auxiliary output pair: one channel, chosen by DOCK or TGPH, carries
// packets of at most 64 bytes to whoever listens on the other side.
#include <string.h>

#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"

namespace cc = core_chip;

namespace {

bool g_enabled[cc::kAuxChannels];

_ziv_device* channel_device(uint32_t channel) {
    if (channel < 1 || channel > cc::kAuxChannels) return nullptr;
    _ziv_device* d = pm_config.aux_out[channel - 1];
    return d && ZIV_dev_is_mapped(d) && g_enabled[channel - 1] ? d : nullptr;
}

}  // namespace

bool zura_aux_start(uint32_t channel) {
    if (channel < 1 || channel > cc::kAuxChannels) return false;
    _ziv_device* d = pm_config.aux_out[channel - 1];
    zura_start_device(d);
    if (!d || !ZIV_dev_is_mapped(d)) return false;
    uint64_t control = d->rdi.base + cc::kAuxControl;
    ZIV_reg_write32(control, ZIV_reg_read32(control) | cc::kAuxEnable);
    g_enabled[channel - 1] = true;
    return true;
}

extern "C" bool zura_aux_write(uint32_t channel, const void* data, uint32_t bytes) {
    _ziv_device* d = channel_device(channel);
    if (!d || !data || bytes == 0 || bytes > cc::kAuxPacketMax) return false;
    if (ZIV_reg_read32(d->rdi.base + cc::kAuxStatus) & cc::kAuxFull) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t at = 0; at < bytes; at += 4) {
        uint32_t word = 0;
        memcpy(&word, p + at, bytes - at < 4 ? bytes - at : 4);
        ZIV_reg_write32(d->rdi.base + cc::kAuxData, word);
    }
    ZIV_reg_write32(d->rdi.base + cc::kAuxCommit, bytes);
    return true;
}
