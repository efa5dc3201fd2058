// The base switch's multi-camera group rows: the most active slaves and
// frame histories of a group. They act only on the group form of the
// channel word (bit 31): its mask names the targets, or, when empty, the
// session group of the addressed channel does. A channel in no group has
// no group to take.
#include "camera/controller/ds_channel_cmd_rows.h"
#include "camera/device/ic_base.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr uint32_t kGroupForm = 1u << 31, kMaskShift = 16, kMaskBits = 0x7FFF;
constexpr uint8_t kNoGroup = 0xFF;

// The targets' mask, 0 without the group form.
uint32_t targets(const CDSControllerBase& s, const sDSCChannelInfo& r, uint32_t word) {
    if (!(word & kGroupForm)) return 0;
    const uint32_t mask = word >> kMaskShift & kMaskBits;
    if (mask) return mask;
    const uint8_t g = s.SyncGroupGet(r.channel);
    return g == kNoGroup ? 0 : s.SyncGroupMaskGet(g);
}

}  // namespace

int R::MultiCamSlaveProperty(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t mask = targets(s, r, c.Word());
    const uint16_t slaves = c.U16(12);
    uint32_t n = 0, last = r.maxActiveSlaves;
    for (uint64_t ch = 0; ch < CDSControllerBase::kMaxChannels; ++ch) {
        sDSCChannelInfo* t = mask >> ch & 1 ? s.Channel(ch) : nullptr;
        if (!t) continue;
        t->maxActiveSlaves = slaves;
        last = slaves;
        ++n;
    }
    if (c.Word() & kGroupForm) s.SlaveCameraLimitSet(last + 1);
    s.Print("[%s] CH = 0x%zx MultiCam Slave Property: maxNumActiveSlaveCams %d totalChInGroup %d\n", s.Name(),
            static_cast<size_t>(c.Word()), slaves, static_cast<int>(n));
    return 0;
}

int R::MultiCamFrameVault(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t mask = targets(s, r, c.Word());
    const uint16_t vaults = c.U16(12);
    uint32_t n = 0;
    int res = 0;
    if (c.Word() & kGroupForm) r.frameVaultCount = 1;
    for (uint64_t ch = 0; ch < CDSControllerBase::kMaxChannels; ++ch) {
        sDSCChannelInfo* t = mask >> ch & 1 ? s.Channel(ch) : nullptr;
        if (!t) continue;
        t->frameVaultCount = static_cast<uint16_t>(vaults + 1);
        res = t->hIC ? static_cast<int>(t->hIC->UseSingleHeightBuffers4SlavesSet(ch, vaults == 0)) : -1;
        ++n;
    }
    s.Print("[%s] CH = 0x%zx MultiCam FrameVault: maxNumActiveFV %d totalChInGroup %d\n", s.Name(),
            static_cast<size_t>(c.Word()), vaults, static_cast<int>(n));
    return res;
}
