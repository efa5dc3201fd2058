// vHDR on a channel: a streaming channel whose setting changes gets its
// front-end raw buffers anew (in a synchronised session, its members'
// too), then the noise-reduction buffers and the capture's switch.

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"

namespace {

constexpr uint64_t kFepWidth = 4224 / 2, kFepLines = 3176, kStrideAlign = 64;
constexpr uint32_t kNoSession = 0xFF;

// 16 pixels in 20 bytes for packed 10-bit raw, else one or two bytes a pixel.
uint64_t fepStride(const sDSCChannelInfo& r) {
    const uint64_t s =
        r.rawFormat == 1 && r.rawPackType == 0 ? (kFepWidth + 15) / 16 * 20 : kFepWidth * (r.rawFormat ? 2 : 1);
    return (s + kStrideAlign - 1) / kStrideAlign * kStrideAlign;
}

}  // namespace

// The session's members when the channel is synchronised in one; 0 for
// none (a channel that is synchronised outside any session has no mask).
uint32_t CDSControllerRilo::VhdrSessionMembers(uint64_t ch) const {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const uint8_t session = SyncGroupGet(ch);
    const bool mayJoin = ch == 0 || ch == 1 || ch == 4;
    if (!sc || !mayJoin || !sc->MSSyncGet(static_cast<uint32_t>(ch)) || session == kNoSession) return 0;
    return SyncGroupMaskGet(session);
}

int CDSControllerRilo::VhdrBuffersRebuild(sDSCChannelInfo& r, bool enable) {
    CImageFlowRidez* flow = RiloFlow();
    if (!flow) return -1;
    const uint32_t members = VhdrSessionMembers(r.channel);
    int result = 0;
    if (members) {
        for (uint64_t c = 0; c < kMaxChannels; ++c)
            if ((members >> c & 1) && Channel(c) && Channel(c)->vhdrEnabled) return 0;
        result |= flow->ReturnBufForFEP(r.channel, members);
    } else if (!enable) {
        r.vhdrEnabled = 0;
    }
    result |= flow->ReleaseBufForFEP(r.channel, true);
    const uint64_t lines = r.dmaCropVerticalOff && enable ? kFepLines : kFepLines / 2;
    uint64_t count = 0;
    LocalStreamingBufferCountGet(&r, members != 0, &count, nullptr, nullptr);
    const uint64_t stride = fepStride(r);
    for (uint64_t c = 0; c < kMaxChannels; ++c) {
        const bool mine = members ? (members >> c & 1) != 0 : c == r.channel;
        if (mine && Channel(c))
            result |=
                flow->AllocateBufForFEP(c, stride, kFepWidth, lines, count, static_cast<int>(Channel(c)->flowType));
    }
    return result;
}

int CDSControllerRilo::EnableVHDR(uint64_t ch, bool enable) {
    sDSCChannelInfo* info = Channel(ch);
    if (!info) return -1;
    sDSCChannelInfo& r = *info;
    int result = 0;
    if (r.streaming && enable != (r.vhdrEnabled != 0)) result |= VhdrBuffersRebuild(r, enable);
    r.vhdrEnabled = enable;
    if (enable) {
        if (CImageFlowRidez* flow = RiloFlow())
            result |= flow->RequestMBNRBuffers(ch, r.fesOutputWidth, r.fesOutputHeight);
        if (CAlgoControl* a = Algo()) result |= a->MBNREnable(ch, 1, true, 0) | a->MBNREnable(ch, 1, true, 1);
    }
    if (r.hIC) result |= r.hIC->VHDREnable(ch, enable) ? -1 : 0;
    return result;
}
