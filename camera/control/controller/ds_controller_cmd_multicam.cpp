// The base switch's multi-camera group rows: the most active slaves and
// frame histories of a group, its master/slave parameters. They act only on the group form of the
// channel word (bit 31): its mask names the targets, or, when empty, the
// session group of the addressed channel does. A channel in no group has
// no group to take.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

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

namespace {

// The master/slave parameters: preview master (u8 at 12), statistics
// master (u8 at 13) and its mode (u32 at 16), the slave count (u8 at 20,
// at most 4) and 16-byte slave entries from 24 {u8 channel, u32 skip flag
// source at +4, u32 frame-skipping ratio at +8}.
constexpr uint32_t kSlavesAt = 24, kSlaveBytes = 16, kMaxSlaves = 4;
constexpr uint32_t kTenFpsQ8 = 10 * 256;

}  // namespace

// Every channel it names must exist and every slave entry lie inside the
// message, else nothing is applied.
int R::MultiCamMasterSlaveParams(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!(c.Word() & kGroupForm)) return 0;
    const uint8_t preview = c.U8(12), statsMaster = c.U8(13), n = c.U8(20);
    const uint32_t mode = c.U32(16);
    sDSCChannelInfo* master = s.Channel(preview);
    bool named = master && n <= kMaxSlaves && c.Has(kSlavesAt + kSlaveBytes * n);
    for (uint32_t k = 0; named && k < n; ++k) named = s.Channel(c.U8(kSlavesAt + kSlaveBytes * k)) != nullptr;
    if (!named) {
        CLogger::Print("[%s] CH = 0x%x master/slave parameters: master %u, %u slaves in %u bytes refused\n", s.Name(),
                       c.Word(), preview, n, c.length);
        return -1;
    }
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (sc) {
        sc->StatsMasterModeSet(mode);
        sc->StatsMasterSet(statsMaster);
    } else {
        CLogger::Print("No CSystemConfigurator is created yet!\n");
    }
    s.SetRegistrationBypass(preview, r.registrationBypass);
    uint8_t entries[kMaxSlaves * kSlaveBytes] = {};
    memcpy(entries, c.m + kSlavesAt, kSlaveBytes * n);
    uint32_t tnr = 1;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = kSlavesAt + kSlaveBytes * k;
        sDSCChannelInfo& slave = *s.Channel(c.U8(at));
        uint32_t ratio = c.U32(at + 8);
        slave.skippingEnabled = s.mMsSync && ratio == 0;
        if (slave.skippingEnabled) ratio = (master->maxFrameRateAllowed + kTenFpsQ8 - 1) / kTenFpsQ8;
        slave.frameSkipRatio = ratio;
        s.SetRegistrationBypass(slave.channel, true);
        tnr += c.U32(at + 4) == 0;
    }
    sCICMasterParams params = {};
    params.bytes[0] = preview;
    memcpy(params.bytes + 4, &mode, sizeof mode);
    const int res = r.hIC ? static_cast<int>(r.hIC->MasterSlaveParamsSet(
                                r.channel, params, n, reinterpret_cast<sCIspMultiCamSlaveConfig*>(entries)))
                          : -1;
    if (sc) {
        sc->MasterChannelSet(static_cast<uint32_t>(r.channel), preview);
        sc->Master3AChannelSet(static_cast<uint32_t>(r.channel), mode ? statsMaster : preview);
    }
    if (res == 0) s.PipelineFrequencyRequest(&r);
    if (master->streaming) MasterSlaveRegistration(s, *master, c, n);
    s.Print("[%s] CH = 0x%zx previewMaster %d statsMasterMode %d statsMasterCh %d totalSlave %d tnrChCnt %d\n",
            s.Name(), static_cast<size_t>(c.Word()), preview, static_cast<int>(mode), statsMaster, n,
            static_cast<int>(tnr));
    return res;
}

// The registration of a streaming master and its slaves, taken anew.
void R::MasterSlaveRegistration(CDSControllerBase& s, sDSCChannelInfo& master, const sDSCCmd& c, uint32_t n) {
    sDSCChannelInfo* group[1 + kMaxSlaves] = {&master};
    for (uint32_t k = 0; k < n; ++k) group[1 + k] = s.Channel(c.U8(kSlavesAt + kSlaveBytes * k));
    for (uint32_t k = 0; k <= n; ++k) s.ReleaseRegistrationResource(group[k]->channel);
    for (uint32_t k = 0; k <= n; ++k) {
        sDSCChannelInfo& g = *group[k];
        const bool held = s.AcquireRegistrationResource(g.channel) == 0;
        if (g.hIC)
            g.hIC->RegistrationEnable(g.channel, held ? g.registrationMode : 0, held ? master.registrationScheme : 0);
    }
}
