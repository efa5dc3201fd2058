// The zoom commands: the host's zoom of one channel or of the dual camera
// (0x810), the multi-camera zoom sorted into synchronised groups (0x3402),
// and the reset to 1.0x. A channel that does not stream keeps the factors
// for its start.

#include <string.h>

#include <algorithm>

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kUnity = 1024, kCommandBytes = 16, kChannelAt = 8, kZoomAt = 12;
constexpr uint32_t kDualBit = 1u << 31;
constexpr uint32_t kCountAt = 8, kEntriesAt = 10, kEntryBytes = 8, kMaxEntries = 6, kGroupMax = 4;
constexpr uint32_t kReplayMode = 2;
// Boot argument 16 bit 1: channel 4 zooms as a group of its own.
constexpr uint32_t kGroupsBootArg = 16, kChannel4AloneBit = 1u << 1;
// The processing windows a zoom names: sensor, DMA, front end, BES, AUX,
// YCC; a multi-camera zoom the BES output DMA crop too.
constexpr uint32_t kZoomWindows = 0x9F, kGroupZoomWindows = 0x809F;

uint16_t get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
uint32_t quot(uint64_t a, uint64_t b) { return b ? static_cast<uint32_t>(a / b) : 0; }

CProcWindowService::sRect rectOf(const sDSCRect& r) { return {r.x, r.y, r.width, r.height}; }

// The windows of a mapping for the processing-window database.
void windowsSet(uint64_t ch, const CDSControllerRilo::sZoomCrops& m, uint32_t mask, uint32_t binning) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (!pw) return;
    CProcWindowService::sWindowSet w = {};
    w.rects[0] = rectOf(m.sensor), w.rects[1] = rectOf(m.dma), w.rects[2] = rectOf(m.fes);
    w.rects[3] = rectOf(m.bes[0]), w.rects[4] = rectOf(m.bes[1]), w.rects[7] = rectOf(m.ycc);
    w.rects[15] = rectOf(m.outDma[0]);
    w.rectMask = mask, w.binning = binning, w.valid = true;
    pw->ProcWindowSet(static_cast<uint32_t>(ch), w);
}

// Which group a channel zooms in: 0 the others, 1 channel 4 alone, 2
// channels 2 and 3.
uint32_t groupOf(uint16_t ch, bool fourAlone) { return ch == 2 || ch == 3 ? 2 : (ch == 4 && fourAlone) ? 1 : 0; }

}  // namespace

int CDSControllerRilo::ProcessZoomCommand(const uint8_t* command, bool forced) {
    if (!command) return -1;
    const uint32_t word = get32(command + kChannelAt);
    const uint64_t ch = word & 0xFFFF;
    const uint32_t z = std::max<uint32_t>(get16(command + kZoomAt), kUnity);
    sDSCChannelInfo* info = Channel(ch);
    if (!info) return -1;
    uint64_t list[2] = {ch, 0};
    uint32_t zooms[2] = {z, z}, count = 1, ratios[2] = {kUnity, kUnity};
    const bool dual = (word & kDualBit) != 0;
    if (dual) {
        if (!Channel(0) || !Channel(1)) return -1;
        // Channel 1 sees the wider field: it zooms only past the ratio C.
        const uint32_t c = info->fovDeltaH;
        const uint32_t z1 = z > c ? quot(uint64_t{z} * kUnity, c) : kUnity;
        const uint64_t ref = z1 > kUnity ? 1 : 0;
        sZoomCrops m;
        if (MapZoomFactor(ref, std::max(z1 > kUnity ? z1 : z, kUnity), forced, &m) != 0) return -1;
        const uint32_t g = quot(uint64_t{info->fesCrop1x.width} * kUnity, m.fes.width);
        const uint32_t h = quot(uint64_t{info->fesCrop1x.height} * kUnity, m.fes.height);
        const sDSCRect* one[2] = {&info->besCrop1x, &info->auxCrop1x};
        for (int k = 0; k < 2; ++k) {
            const uint64_t rx = (uint64_t{quot(uint64_t{one[k]->width} * kUnity, m.bes[k].width)} * g + 512) >> 10;
            const uint64_t ry = (uint64_t{quot(uint64_t{one[k]->height} * kUnity, m.bes[k].height)} * h + 512) >> 10;
            ratios[k] = static_cast<uint32_t>(std::min(rx, ry));
            if (z1 > kUnity) ratios[k] = quot(uint64_t{ratios[k]} * c, kUnity);
        }
        list[0] = 0, list[1] = 1, zooms[0] = z, zooms[1] = z1, count = 2;
    }
    for (uint32_t i = 0; i < count; ++i) {
        sDSCChannelInfo& r = *Channel(list[i]);
        const uint32_t zi = zooms[i];
        if (r.streaming) {
            uint32_t three[3] = {zi, zi, zi};
            ApplyZoomFactor(list[i], three, false, forced, ratios, false);
        } else {
            r.pendingZoom[0] = r.pendingZoom[1] = r.pendingZoom[2] = zi;
            r.pendingPerOutput = 0;
            if (dual) r.pendingRatios[0] = ratios[0], r.pendingRatios[1] = ratios[1];
        }
        sZoomCrops m;
        if (CProcWindowService::instance && MapZoomFactor(list[i], zi, forced, &m) == 0)
            windowsSet(list[i], m, kZoomWindows, info->fesHShift);
        CLogger::Print("[%s] CH = %d  Set Zoom factor [%.2f]\n", Name(), static_cast<int>(list[i]), zi / 1024.0);
    }
    info->zoomReceived = 1;
    return 0;
}

// The factor is at least 1.0x, written back. With the AUX scaler on the
// BES output the zoom is a one-entry multi-camera zoom; else the command
// is kept (for the dual camera as channels 0's and 1's too).
int CDSControllerRilo::ZoomFactorSet(sDSCChannelInfo& r, uint8_t* message) {
    const uint16_t z = std::max<uint16_t>(get16(message + kZoomAt), kUnity);
    memcpy(message + kZoomAt, &z, sizeof z);
    if (r.rawReprocessMode == kReplayMode) r.resetZoomFlag = 0;
    const bool forced = !r.streaming;
    if (r.auxCascade) {
        uint8_t multi[kEntriesAt + kEntryBytes] = {};
        memcpy(multi, message, kChannelAt);
        const uint16_t v[5] = {1, static_cast<uint16_t>(r.channel), z, z, z};
        memcpy(multi + kCountAt, v, sizeof v);
        return ProcessMulitCamZoomCommand(multi, 1, &forced);
    }
    memcpy(r.zoomCommand, message, kCommandBytes);
    if (get32(message + kChannelAt) & kDualBit)
        for (uint64_t c : {0, 1})
            if (sDSCChannelInfo* d = Channel(c)) memcpy(d->zoomCommand, message, kCommandBytes);
    ProcessZoomCommand(message, forced);
    return 0;
}

namespace {

// Channels 2 and 3 zoom as one group, the others as another (channel 4
// alone when the boot argument asks): a message past six entries, naming
// a channel past 5 or more than four of one group is no zoom the groups
// can carry.
bool multiCamZoomFits(const uint8_t* message, uint32_t entries, bool fourAlone) {
    if (entries > kMaxEntries) return false;
    uint32_t n[3] = {};
    for (uint32_t k = 0; k < entries; ++k) {
        const uint16_t ch = get16(message + kEntriesAt + kEntryBytes * k);
        if (ch >= CDSControllerBase::kMaxChannels) return false;
        ++n[groupOf(ch, fourAlone)];
    }
    return n[0] <= kGroupMax && n[1] <= kGroupMax && n[2] <= kGroupMax;
}

}  // namespace

int CDSControllerRilo::ProcessMulitCamZoomCommand(uint8_t* message, uint32_t entries, const bool* forced) {
    uint32_t arg = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(kGroupsBootArg, &arg) != 0) arg = 0;
    const bool fourAlone = (arg & kChannel4AloneBit) != 0;
    if (!message || !multiCamZoomFits(message, entries, fourAlone)) return -1;
    sSyncGroupZoomFactor groups[3] = {};
    for (uint32_t k = 0; k < entries; ++k) {
        uint8_t* e = message + kEntriesAt + kEntryBytes * k;
        uint16_t v[4];
        memcpy(v, e, sizeof v);
        for (uint32_t i = 1; i < 4; ++i) v[i] = std::max<uint16_t>(v[i], kUnity);
        memcpy(e, v, sizeof v);
        sDSCChannelInfo* r = Channel(v[0]);
        if (!r) continue;
        r->lastMultiCamZoom = {v[0], {v[1], v[2], v[3]}, 1};
        if (r->rawReprocessMode == kReplayMode) r->resetZoomFlag = 0;
        sSyncGroupZoomFactor& g = groups[groupOf(v[0], fourAlone)];
        g.channel[g.count] = v[0];
        for (int i = 0; i < 3; ++i) g.zoom[g.count][i] = v[i + 1];
        g.forced[g.count] = forced && forced[k];
        ++g.count;
        if (k + 1 == entries) r->zoomReceived = 1;
    }
    for (sSyncGroupZoomFactor& g : groups)
        if (g.count) ProcessSyncGroupZoomCommand(&g);
    return 0;
}

int CDSControllerRilo::ProcessSyncGroupZoomCommand(sSyncGroupZoomFactor* group) {
    if (!group) return -1;
    const uint32_t unity[2] = {kUnity, kUnity};
    const int result = ApplySynchronziedZoomFactor(group, unity);
    for (uint32_t i = 0; i < group->count && i < kGroupMax; ++i) {
        sDSCChannelInfo* r = Channel(group->channel[i]);
        if (!r) continue;
        const uint16_t* z = group->zoom[i];
        if (!r->streaming) {
            for (int k = 0; k < 3; ++k) r->pendingZoom[k] = z[k];
            r->pendingPerOutput = 1;
        }
        uint32_t three[3] = {z[0], z[1], z[2]};
        sZoomCrops m;
        if (CProcWindowService::instance && MapPerOutputZoomFactor(r->channel, three, group->forced[i], &m) == 0)
            windowsSet(r->channel, m, kGroupZoomWindows, r->fesHShift);
        CLogger::Print("[%s] CH = %d  Set multi-cam zoom factor [BES %.2f AUX %.2f YCC %.2f]\n", Name(),
                       group->channel[i], z[0] / 1024.0, z[1] / 1024.0, z[2] / 1024.0);
    }
    return result;
}

int CDSControllerRilo::Set1xZoomFactor(uint64_t ch) {
    sDSCChannelInfo* info = Channel(ch);
    if (!info) return -1;
    sDSCChannelInfo& r = *info;
    r.sensorCrop = r.dmaCrop = {0, 0, r.rawWidth, r.rawHeight};
    r.fesCrop = r.fesCrop1x = {0, 0, static_cast<uint32_t>(r.rawWidth >> r.fesHShift), r.rawHeight};
    r.besCrop1x = r.besCrop, r.auxCrop1x = r.auxCrop;
    r.pendingZoom[0] = r.pendingZoom[1] = r.pendingZoom[2] = kUnity;
    if (r.hIC) {
        sBTRect fes = {r.fesCrop.x, r.fesCrop.y, r.fesCrop.width, r.fesCrop.height};
        r.hIC->Zoom1xFESCropSet(ch, &fes);
    }
    CImageFlowRidez* flow = RiloFlow();
    if (CAlgoControl* a = flow ? flow->AlgoControlGet() : nullptr) {
        const sBTRect bes = {r.besCrop1x.x, r.besCrop1x.y, r.besCrop1x.width, r.besCrop1x.height};
        const sBTRect aux = {r.auxCrop1x.x, r.auxCrop1x.y, r.auxCrop1x.width, r.auxCrop1x.height};
        a->Zoom1xCropSet(ch, &bes, 0);
        a->Zoom1xCropSet(ch, &aux, 1);
    }
    return 0;
}

// A streaming channel's zoom after its outputs changed: the group's
// members' last multi-camera factors (a member without one at 1.0x), or
// the stored command; nothing before a zoom was ever set.
int CDSControllerRilo::ZoomReapply(sDSCChannelInfo& r) {
    if (!r.streaming) return 0;
    const uint8_t g = SyncGroupGet(r.channel);
    const uint32_t mask = g < 3 ? SyncGroupMaskGet(g) : 0;
    if (mask & (1u << r.channel)) {
        uint8_t multi[kEntriesAt + kEntryBytes * kMaxEntries] = {};
        bool notStreaming[kMaxEntries] = {};
        uint16_t n = 0;
        for (uint64_t c = 0; c < kMaxChannels && n < kGroupMax; ++c) {
            const sDSCChannelInfo* m = (mask & (1u << c)) ? Channel(c) : nullptr;
            if (!m) continue;
            const bool has = m->lastMultiCamZoom.valid != 0;
            const uint16_t v[4] = {static_cast<uint16_t>(c), has ? m->lastMultiCamZoom.zoom[0] : uint16_t{kUnity},
                                   has ? m->lastMultiCamZoom.zoom[1] : uint16_t{kUnity},
                                   has ? m->lastMultiCamZoom.zoom[2] : uint16_t{kUnity}};
            memcpy(multi + kEntriesAt + kEntryBytes * n, v, sizeof v);
            notStreaming[n++] = !m->streaming;
        }
        memcpy(multi + kCountAt, &n, sizeof n);
        return ProcessMulitCamZoomCommand(multi, n, notStreaming);
    }
    if (!r.zoomReceived) return 0;
    return ProcessZoomCommand(r.zoomCommand, true);
}
