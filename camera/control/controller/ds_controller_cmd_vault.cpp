// Channel commands of the flow's frame vault and algorithm control. The
// frame vault is the flow's history of recent
// frames: its depth, snapshots of up to eight frames, attaching an older
// frame's raw data, suspending its queue, the time range it holds and the
// frames it enqueues. A channel whose flow has no frame vault answers -1.
// A snapshot also counts a time-lapse snap on the overlay.
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/flow/image_flow.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr uint16_t kMaxSnapShotFrames = 8;
// A snapshot taken while a bracketing mode is pending marks its request
// tag's bit 17, the history's cue to count its bracket.
constexpr uint32_t kFramesAt = 30, kNoBracketing = 0xFF, kBracketTag = 0x20000, kAttachProperty = 0xD00;

CFrameVault* vault(CDSControllerBase& s) { return s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr; }

}  // namespace

int R::VaultDepthSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t depth = c.U16(12);
    r.frameVaultDepth = depth;
    CFrameVault* fv = vault(s);
    const int res = fv ? fv->DepthSet(c.Word(), depth, c.U16(14)) : -1;
    s.Print("[%s] CH = 0x%x   Frame Vault Depth Set [%u %u] %s\n", s.Name(), c.Word(), depth, c.U16(14), Failed(res));
    return res;
}

// At most eight frames, each two bytes after the fixed fields: more is
// refused before anything is read past them.
int R::VaultCaptureNow(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t count = c.U16(14);
    if (count > kMaxSnapShotFrames || !c.Has(kFramesAt + 2u * count)) {
        CLogger::Print("[%s] CH = 0x%x FV snapshot of %u frames refused (%u at most, %u bytes)\n", s.Name(), c.Word(),
                       count, kMaxSnapShotFrames, c.length);
        return -1;
    }
    // Retain, count, selection, time stamp, the bracket tag, request type,
    // then each frame's queue index and capture type; the bracketing mode
    // field stays 0.
    CFrameVault::sFrameVaultSnapShot q = {};
    q.reuse = c.U16(12);
    q.numOfReqFrames = count;
    q.selection = c.U16(16);
    q.pts = c.U64(20);
    q.tag = r.bracketingMode != kNoBracketing ? kBracketTag : 0;
    q.indexMode = c.U16(28);
    for (uint16_t k = 0; k < count; ++k) {
        q.index[k] = static_cast<int8_t>(c.U8(kFramesAt + 2u * k));
        q.frameType[k] = c.U8(kFramesAt + 2u * k + 1);
    }
    CFrameVault* fv = vault(s);
    int res = fv ? fv->SnapShot(c.Word(), &q) : -1;
    // A request the history could not serve (nothing held, a capture in
    // progress) sends no still: the host must not wait for one.
    if (res == 0 && q.status != 0) {
        CLogger::Print("[%s] CH = 0x%x FV snapshot not served (status %u)\n", s.Name(), c.Word(), q.status);
        res = -1;
    }
    r.bracketingMode = kNoBracketing;
    COverlayService::Get()->setTimelapseSnap(static_cast<unsigned>(r.channel));
    s.Print("[%s] CH = 0x%x FV retain %u Frames %u mode %u type %u %s\n", s.Name(), c.Word(), q.reuse, count, q.tag,
            q.indexMode, Failed(res));
    return res;
}

int R::VaultAttachOldFrame(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    CFrameVault* fv = vault(s);
    const int res = fv ? fv->PropertyWrite(c.Word(), kAttachProperty, c.U16(12)) : -1;
    s.Print("[%s] CH = 0x%x   Frame Vault Attach Raw/Meta  [%u] %s\n", s.Name(), c.Word(), c.U16(12), Failed(res));
    return res;
}

int R::VaultSuspendQueue(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    CFrameVault* fv = vault(s);
    const int res = fv ? fv->SuspendQueue(c.Word(), c.U16(12)) : -1;
    s.Print("[%s] CH = 0x%x   Frame Vault Suspend Queue [%u] %s\n", s.Name(), c.Word(), c.U16(12), Failed(res));
    return res;
}

int R::VaultPtsRangeGet(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    CFrameVault* fv = vault(s);
    uint64_t first = 0, last = 0;
    const int res = fv ? fv->PTSRangeGet(c.Word(), &first, &last) : -1;
    c.Put<uint64_t>(12, first);
    c.Put<uint64_t>(20, last);
    return res;
}

int R::MinFrameSkippingRatio(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t ratio = c.U32(12);
    r.minFrameSkipRatio = ratio;
    if (CFrameVault* fv = vault(s)) fv->EnqueueFrameEnable(r.channel, ratio < 2, (c.Word() >> 31) != 0);
    s.Print("[%s] CH = 0x%x Min Frame Skipping Ratio Master [%u] %s\n", s.Name(), c.Word(), ratio, "");
    return 0;
}

// ---- the algorithm control

CAlgoControl* R::Algo(CDSControllerBase& s) { return s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr; }

int R::ReprocessingGo(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    CAlgoControl* a = Algo(s);
    return a ? a->ReProcessingGo(r.channel) : -1;
}

int R::MetaDataRequired(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t useCase = c.U32(12);
    const uint16_t fields = c.U16(16), on = c.U16(18);
    if (CAlgoControl* a = Algo(s)) a->SetMetaDataRequired(r.channel, fields, on != 0, useCase);
    s.Print("[%s] CH = %zu Set Meta Data Required %#x, en=%d, %d\n", s.Name(), static_cast<size_t>(r.channel), fields,
            on, static_cast<int>(useCase));
    return 0;
}

int R::RawProcessStillFlow(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    constexpr uint32_t kStillFlowProperty = 0x1417;
    if (CAlgoControl* a = Algo(s)) a->PropertyWrite(c.Word(), kStillFlowProperty, c.U32(12));
    return 0;
}

int R::YuvReplayEnable(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    const bool on = c.U8(12) != 0;
    if (CAlgoControl* a = Algo(s)) a->YUVReplayEnable(c.Word(), on);
    s.Print("[%s] CH = 0x%zx YUV replay enable=%d\n", s.Name(), static_cast<size_t>(c.Word()), on ? 1 : 0);
    return 0;
}
