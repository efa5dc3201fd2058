// The capture filter's local buffers of a starting channel: raw, SIFR,
// split phase detection, FEP and infrared. Channels 0, 1 and 4 of one
// synchronisation group may share the common buffers; the group's largest
// raw frame then sizes them, and a channel whose compressed layout differs
// from the others' takes its own.
//
// Every buffer request is the flow's, which refuses what its pools cannot
// hold; a refused request fails the whole preparation (-1), so a start
// whose capture has no buffers is not reported done.
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "common/controller/target/CDSControllerBase";
constexpr uint8_t kNoGroup = 0xFF;
constexpr uint64_t kDepthChannel = 5, kIRChannel = 3;
constexpr uint32_t kRawPoolShared = 0, kRawPoolSlaveShare = 3, kRawPoolOwn = 5;
constexpr uint32_t kHwSensorModeNoFEP = 2;
constexpr uint32_t kSplitPDBuffers = 3;
constexpr uint32_t kBootArgRaw = 16, kBootArgRawFullHeight = 1u << 2;
constexpr uint32_t kDefaultMaxWidth = 4224, kDefaultMaxHeight = 3176;

bool shareable(uint64_t ch) { return ch == 0 || ch == 1 || ch == 4; }
uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
uint64_t greater(uint64_t a, uint64_t b) { return a > b ? a : b; }

// The compressed raw's header stride for a frame width.
uint64_t headerStride(uint64_t width) { return ((width + 127) / 128 * 4 + 127) / 128 * 128; }

// A line's bytes in the channel's raw format.
uint64_t lineBytes(const sDSCChannelInfo& r, uint64_t width) {
    if (r.rawFormat == 1 && r.rawPackType == 0) return (width + 15) / 16 * 20;
    return r.rawFormat != 0 ? width * 2 : width;
}

// A height with the SIFR shift applied; the shift is a configuration byte,
// so one past the height's bits leaves nothing.
uint64_t shifted(uint64_t height, uint8_t shift) { return shift < 16 ? height >> shift : 0; }

}  // namespace

// The raw buffers are the capture's own or the group's; the resource
// manager's sharing of them comes with the multi-camera sessions.
bool CDSControllerRilo::RawBuffersShared() const { return false; }

// Raw frame size of the group ch belongs to: (q, r) raised by each member's
// frame; false when a member's compressed layout cannot share with ch's.
bool CDSControllerRilo::GroupRawSize(const sDSCChannelInfo& r, uint32_t mask, bool sifrShared, uint64_t& q, uint64_t& h,
                                     uint64_t& j, uint64_t& i) const {
    const uint64_t s = headerStride(q);
    for (uint64_t c = 0; c < mChannelCount; ++c) {
        const sDSCChannelInfo& o = mChannels[c];
        if (c == r.channel || !(mask >> c & 1) || !o.channelSetUp) continue;
        const bool oSifr = o.dmaCropVerticalOff != 0;
        const bool byRawIn = o.flowType == 3 || oSifr;
        const uint64_t w = byRawIn ? o.rawInWidth : o.sensorOutputRect.width;
        if (byRawIn && o.compression && (o.binning[0] != r.binning[0] || o.binning[1] != r.binning[1])) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Error("ERR: ", kSource, 3296,
                               "COMPRESS EN: Binning mismatch ch %zu (bin %d, %d), ch %zu (bin %d, %d)",
                               static_cast<size_t>(r.channel), r.binning[0], r.binning[1], static_cast<size_t>(c),
                               o.binning[0], o.binning[1]);
            return false;
        }
        if (o.compression && headerStride(w) != s) {
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error("WRN: ", kSource, byRawIn ? 3306 : 3325,
                               "compress hdr stride mismatch, ch %zu stride %u, ch %zu stride %u",
                               static_cast<size_t>(r.channel), static_cast<unsigned>(s), static_cast<size_t>(c),
                               static_cast<unsigned>(headerStride(w)));
            return false;
        }
        q = greater(q, w);
        h = greater(h, byRawIn ? (sifrShared ? o.rawInHeight : shifted(o.rawInHeight, o.dmaCropVerticalOff))
                               : o.sensorOutputRect.height);
        if (sifrShared && oSifr) {
            j = greater(j, o.sifrBufferSize[0]);
            i = greater(i, o.sifrBufferSize[1]);
        }
    }
    return true;
}

int CDSControllerRilo::ImageCaptureInit(uint64_t ch, uint32_t) {
    sDSCChannelInfo* r = Channel(ch);
    CImageFlowRidez* flow = RiloFlow();
    if (!r || !flow) return 0;
    const bool sifrOn = r->dmaCropVerticalOff != 0;
    uint64_t sifrW = sifrOn ? r->sifrBufferSize[0] : 0, sifrH = sifrOn ? r->sifrBufferSize[1] : 0;
    uint64_t q = r->contextSwitchMode ? r->contextSwitchRawWidth : 0,
             h = r->contextSwitchMode ? r->contextSwitchRawHeight : 0;

    const uint8_t g = mSyncGroup[ch];
    const uint32_t mask = g == kNoGroup || g >= 3 ? 0 : mSyncGroupMask[g];
    bool sifrShared = sifrOn;
    if ((mask >> ch & 1) && shareable(ch))
        for (uint64_t c = 0; c < mChannelCount; ++c)
            if (c != ch && c != kDepthChannel && (mask >> c & 1) && mChannels[c].channelSetUp &&
                mChannels[c].dmaCropVerticalOff != r->dmaCropVerticalOff)
                sifrShared = false;

    if (r->channelSetUp && (r->multiCamBit || r->flowType == 1 || r->flowType == 3)) {
        const bool rawIn = sifrShared || r->flowType == 3 || sifrOn;
        q = greater(q, rawIn ? r->rawInWidth : r->sensorOutputRect.width);
        h = greater(h, sifrOn && !sifrShared ? r->rawInHeight / 2u
                       : rawIn               ? r->rawInHeight
                                             : r->sensorOutputRect.height);
    }
    const bool matched = mask == 0 || !shareable(ch) || GroupRawSize(*r, mask, sifrShared, q, h, sifrW, sifrH);

    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const bool sharing = sc && sc->MSSyncGet(static_cast<uint32_t>(ch)) && shareable(ch) && matched;
    uint64_t fepCount = 0, extraCount = 0, sifrCount = 0;
    const uint64_t n = LocalStreamingBufferCountGet(r, sharing, &fepCount, &extraCount, &sifrCount);
    const uint64_t v = (sharing ? GetNumberOfChannelsInSync(ch) : 1) * r->cameraControlByte;
    flow->EnableCommonHRBuffer(ch, sharing);
    flow->EnableCommonFEPBuffer(ch, sharing);
    const uint32_t rawPool = sharing ? kRawPoolShared : kRawPoolOwn;
    const bool vhdr = sharing ? (mChannels[0].vhdrEnabled || mChannels[1].vhdrEnabled || mChannels[4].vhdrEnabled)
                              : r->vhdrEnabled != 0;
    flow->ThumbnailBufCountSet(ch, n);

    bool failed = false;
    if (q && h && r->channelSetUp)
        failed = LocalRawRequests(*r, {q, h, n, v, extraCount, sifrCount, rawPool, sifrOn, sifrShared, vhdr}) != 0;
    if (r->splitPDEnable)
        failed |= flow->AllocateBufForSplitPD(ch, r->splitPDSize, r->splitPDWord, kSplitPDBuffers) != 0;
    int sifrResult = 0;
    if (sifrOn) {
        failed |= flow->AllocateBufForSifr(ch, sifrW, sifrH) != 0;
        sifrResult = r->hIC ? static_cast<int>(r->hIC->InitSifrBufferConfig(ch)) : 0;
    }
    if (r->hwSensorMode != kHwSensorModeNoFEP) {
        const uint64_t width = (sc ? sc->MaxChannelFrameWidth() : kDefaultMaxWidth) / 2,
                       height = sc ? sc->MaxChannelFrameHeight() : kDefaultMaxHeight;
        const uint64_t count = RawBuffersShared() && vhdr && sifrOn ? fepCount * 2 : fepCount;
        failed |=
            flow->AllocateBufForFEP(ch, alignUp(lineBytes(*r, width), 64), width, height >> (vhdr && sifrOn ? 0 : 1),
                                    count, static_cast<int>(r->flowType)) != 0;
    }
    if (ch == kIRChannel) failed |= flow->AllocateBufForIR() != 0;
    if (failed) {
        CLogger::Print("[%s] ch %llu: the capture's local buffers were not all laid\n", Name(),
                       static_cast<unsigned long long>(ch));
        return -1;
    }
    return sifrResult;
}

int CDSControllerRilo::LocalRawRequests(sDSCChannelInfo& r, const sLocalRawPlan& p) {
    CImageFlowRidez* flow = RiloFlow();
    const uint64_t ch = r.channel;
    flow->LocalRawPoolSelect(ch, p.rawPool);
    const bool compressed = r.compression != 0;
    uint64_t q = p.width, alignment = 64, bytes = lineBytes(r, q);
    if (compressed) {
        q = alignUp(q, 128);
        alignment = 128;
        bytes = q * RawPixelCountGet(r.rawFormat) / 8;
    }
    const uint64_t stride = alignUp(bytes, alignment);
    if (p.sifrOn && r.sifrControl == 1 && r.vhdrEnabled && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, 3423, "ch %zu SIFR ctrl %d, Skip %d)", static_cast<size_t>(ch), 1, 1);
    const uint64_t full = p.height;
    uint64_t l1 = p.sifrShared && !p.vhdr && r.sifrControl == 1 ? full / 2 : full;
    uint64_t ls = p.sifrShared && p.sifrOn ? full / 2 : full;
    if (r.rawReprocessMode == 2 && (CSystemConfigurator::BootArgGet(kBootArgRaw) & kBootArgRawFullHeight))
        l1 = ls = full;
    const bool still = l1 != full && r.cameraControlByte;
    auto request = [&](uint64_t lines, uint64_t count, bool stillSet, bool slaveShare) {
        return flow->ImageCaptureLocalRawOutEnable(ch, stride, q, lines, count, compressed, stillSet, slaveShare) != 0;
    };
    if (RawBuffersShared())
        return request(ls, p.sifrCount + p.count + (still ? p.stillCount : 0), false, false) ? -1 : 0;
    bool failed = false;
    if (r.multiCamWords[1] == 1 && p.sifrShared && p.extraCount) {
        failed |= request(l1, p.count > p.extraCount ? p.count - p.extraCount : 0, false, false);
        const CSystemConfigurator* sc = CSystemConfigurator::instance;
        const int32_t master = sc ? sc->MasterChannelGet(static_cast<uint32_t>(ch)) : -1;
        if (master >= 0 && static_cast<uint64_t>(master) != ch) flow->LocalRawPoolSelect(ch, kRawPoolSlaveShare);
        failed |= request(full / 2, p.extraCount, false, true);
    } else {
        failed |= request(l1, p.count, false, false);
    }
    if (still) failed |= request(full, p.stillCount, true, false);
    return failed ? -1 : 0;
}
