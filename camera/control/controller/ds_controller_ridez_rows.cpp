// This generation's rows beyond the detection network and the VIO
// configuration: the multi-camera enable that came before the sessions,
// HR, the local tone map's rows, the face-authentication and attention
// arguments, the VIO down-scale factor, the depth engine's output and
// vision-resize rows, body detection and the keypoints. A row whose owner
// is missing answers -1, except the networks' rows, which have nothing to
// do without their network (0).
#include "camera/control/controller/ds_controller_ridez_rows.h"

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/log/logger.h"

namespace {

using Ridez = CDSControllerRidez;
using ridezrows::sRow;

constexpr uint32_t kHrProperty = 0x572, kStaticClutProperty = 0x1404, kBodyProperty = 0x1401;
constexpr uint32_t kTaviArgsProperty = 0x1703, kFdArgsProperty = 0x1902, kAttnEnableProperty = 0x1909;
constexpr uint64_t kFaceChannel = 3, kBodyChannelNone = 2;
constexpr uint16_t kDefaultVioFactor = 0x800;
constexpr uint8_t kMaxPyramidLevels = 4;

const char* Failed(int r) { return sDSCChannelCmdRows::Failed(r); }
CAlgoControl* algoOf(Ridez& s) { return s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr; }
sDSCChannelInfo& recordOf(Ridez& s, sDSCCmd& c) { return *s.Channel(c.Channel()); }

int multiCamEnable(Ridez& s, sDSCCmd& c) { return s.OldMultiCamEnable(recordOf(s, c), c.U8(12) != 0); }

// Capture property 0x572 only for the rear channels' first use case.
int hrEnable(Ridez& s, sDSCCmd& c) {
    sDSCChannelInfo& r = recordOf(s, c);
    const uint32_t useCase = c.U32(12), on = c.U32(16);
    int res = 0;
    if (r.channel != 2 && r.channel != 3 && useCase == 0 && r.hIC)
        res |= r.hIC->PropertyWrite(r.channel, kHrProperty, on) == 0 ? 0 : -1;
    CAlgoControl* a = algoOf(s);
    res |= a ? a->HREnable(r.channel, on != 0, useCase) : -1;
    r.hrEnable = on != 0;
    s.Print("[%s] CH = 0x%x   HR Enable  %u usecase %d %s\n", s.Name(), c.Word(), on, static_cast<int>(useCase),
            Failed(res));
    return res;
}

// 0x2002 suspends the tone map's updates (state 1), 0x2003 resumes them.
int ltmUpdateState(Ridez& s, sDSCCmd& c) {
    CImageFlow* flow = s.ImageFlow();
    const uint64_t ch = c.Channel();
    if (ltm::CLTMRidez* ltm = flow && flow->Ch(ch) ? flow->Ch(ch)->hLTM : nullptr)
        return ltm->StateSet(ch, c.Id() == 0x2002 ? ltm::LTM_STATE_LOCKED : ltm::LTM_STATE_NORMAL, 0);
    return 0;
}

int ltmMetaDataConfig(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    return a ? a->LTMMetaDataConfig(c.Channel(), c.U8(12) != 0) : -1;
}

int ltmStaticClut(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    return a ? a->PropertyWrite(c.Channel(), kStaticClutProperty, c.U8(12)) : -1;
}

CDcnAttnRidez* attention(Ridez& s) { return s.Flow() ? s.Flow()->AttentionGet() : nullptr; }

// The feature reaches the face-authentication group, which keeps nothing.
int taviArgs(Ridez& s, sDSCCmd& c) {
    s.Print("[%s] CH = 0x%x  TAVI ARGS set feature %d\n", s.Name(), c.Word(), c.U16(12));
    s.PropertyWrite(kFaceChannel, kTaviArgsProperty, c.U16(12));
    return 0;
}

// Always the infrared channel's attention network, whatever the message names.
int fdArgs(Ridez& s, sDSCCmd& c) {
    s.Print("[%s] CH = 0x%x FD ARGS set attr %d\n", s.Name(), c.Word(), c.U16(12));
    if (CDcnAttnRidez* n = attention(s)) n->PropertyWrite(kFaceChannel, kFdArgsProperty, c.U16(12));
    return 0;
}

int attnEnable(Ridez& s, sDSCCmd& c) {
    CDcnAttnRidez* n = attention(s);
    if (!n) {
        s.Print("[%s] CH = 0x%x Attn not avaiable \n", s.Name(), c.Word());
        return 0;
    }
    n->PropertyWrite(kFaceChannel, kAttnEnableProperty, c.U8(12));
    s.Print("[%s] CH = 0x%x Attn Enable %d\n", s.Name(), c.Word(), c.U8(12));
    return 0;
}

// The online customisation's parameters are not kept: a cleared record.
int attnOnlineCustom(Ridez& s, sDSCCmd& c) {
    s.Print("[%s] CH = 0x%x FD/MT Online Custom. Enable %d L %d\n", s.Name(), c.Word(), static_cast<int>(c.U32(12)),
            static_cast<int>(c.U32(16)));
    s.Print(" \t version %d attenThreshScale %.1f irDistScale %.1f irDistOffset %.1f \n", 0, 0.0, 0.0, 0.0);
    return 0;
}

// A factor other than 1, 2, 4, 8 or 16 (6.10 fixed point) is taken as 2.
int vioDownScale(Ridez& s, sDSCCmd& c) {
    sDSCChannelInfo& r = recordOf(s, c);
    uint16_t f = c.U16(12);
    uint32_t d = f >> 10;
    if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) {
        CLogger::Print("ERR: unsupported downscale factor=%#x,%d!\n", f, static_cast<int>(d));
        f = kDefaultVioFactor;
        d = f >> 10;
        c.Put<uint16_t>(12, f);
    }
    r.vioMode = f;
    if (!r.auxPyramidEnable) r.auxPyramidLevels = c.U8(14) ? kMaxPyramidLevels : static_cast<uint8_t>(__builtin_ctz(d));
    if (CFlowBase* flow = s.ImageFlow() ? s.ImageFlow()->VideoFlowGet() : nullptr)
        flow->SetVIODownScaleFactor(r.channel, f);
    s.Print("[%s] CH = 0x%zx VIO down scaling factor=%#x,%d bEnableFD=%d\n", s.Name(), static_cast<size_t>(c.Word()), f,
            static_cast<int>(d), c.U8(14));
    return 0;
}

// Either output on lays the depth buffers and bypasses registration;
// both off leaves the bypass as it was.
int pdeOutputEnable(Ridez& s, sDSCCmd& c) {
    sDSCChannelInfo& r = recordOf(s, c);
    const bool a = c.U8(12) != 0, b = c.U8(13) != 0;
    CImageFlowRidez* flow = s.Flow();
    CAlgoControl* algo = algoOf(s);
    CFrameVault* fv = s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr;
    if (!flow || !algo || !fv) return -1;
    r.pdeOutputEnable = a || b;
    if (a || b) {
        flow->AllocatePDEBuffers();
        s.SetRegistrationBypass(r.channel, true);
    }
    algo->PDEEnable(r.channel, a, b);
    return fv->PDEEnable(r.channel, a, b);
}

int pdeCropSet(Ridez& s, sDSCCmd& c) {
    const sBTRect crop = {c.U32(12), c.U32(16), c.U32(20), c.U32(24)};
    CAlgoControl* a = algoOf(s);
    return a ? a->VisionResCropSet(c.Channel(), &crop, 0) : -1;
}

int pdeOutputSize(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    return a ? a->VisionResSizeSet(c.Channel(), c.U16(12), c.U16(14), 0) : -1;
}

// The flow's own body-detection step does nothing here.
int bodyDetection(Ridez& s, sDSCCmd& c) {
    if (c.Channel() == kBodyChannelNone) return 0;
    CAlgoControl* a = algoOf(s);
    return a ? a->PropertyWrite(c.Channel(), kBodyProperty, c.U32(12)) : -1;
}

int keypointConfigSet(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    return a ? a->KeyPointConfigSet(c.Channel(), c.U16(12), c.U16(14), c.U16(16), c.U16(18)) : -1;
}

int keypointEnableSet(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    return a ? a->KeyPointEnableSet(c.Channel(), c.U8(12) != 0) : -1;
}

int keypointConfigGet(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    uint16_t v[4] = {};
    const int res = a ? a->KeyPointConfigGet(c.Channel(), &v[0], &v[1], &v[2], &v[3]) : -1;
    for (uint32_t k = 0; k < 4; ++k) c.Put<uint16_t>(12 + 2 * k, v[k]);
    s.Print("[%s] CH = 0x%x   Keypoint Config Get %u, %u, %u, %u %s\n", s.Name(), c.Word(), v[0], v[1], v[2], v[3],
            Failed(res));
    return res;
}

int keypointEnableGet(Ridez& s, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    bool on = false;
    const int res = a ? a->KeyPointEnableGet(c.Channel(), &on) : -1;
    c.Put<uint8_t>(12, on);
    s.Print("[%s] CH = 0x%x   Keypoint Enable Get %u %s\n", s.Name(), c.Word(), on ? 1u : 0u, Failed(res));
    return res;
}

constexpr sRow kRows[] = {
    {0x12C, 13, multiCamEnable},
    {0x1005, 20, hrEnable},
    {0x2002, 12, ltmUpdateState},
    {0x2003, 12, ltmUpdateState},
    {0x2005, 13, ltmMetaDataConfig},
    {0x2006, 13, ltmStaticClut},
    {0x3005, 14, taviArgs},
    {0x3006, 14, fdArgs},
    {0x3008, 13, attnEnable},
    {0x3009, 20, attnOnlineCustom},
    {0x3107, 15, vioDownScale},
    {0x5003, 14, pdeOutputEnable},
    {0x5004, 28, pdeCropSet},
    {0x5005, 16, pdeOutputSize},
    {0x5006, 16, bodyDetection},
    {0x500A, 20, keypointConfigSet},
    {0x500B, 13, keypointEnableSet},
    {0x500C, 20, keypointConfigGet},
    {0x500D, 13, keypointEnableGet},
    {0x8415, 44, ridezrows::FocusNow},
    {0x8411, 16, ridezrows::FocusPixelsControl},
    {0x8413, 12, ridezrows::FocusHint},
    {0x8414, 13, ridezrows::FocusTrackingEnable},
};

}  // namespace

const sRow* ridezrows::Find(uint16_t id) {
    for (const sRow& r : kRows)
        if (r.id == id) return &r;
    const sRow* vio = FindVio(id);
    return vio ? vio : FindExposureDepth(id);
}

// A channel in no group (0xFF) has no group mask to join.
int CDSControllerRidez::OldMultiCamEnable(sDSCChannelInfo& r, bool enable) {
    constexpr uint8_t kRearGroups[kMaxChannels] = {0, 0, 1, 1, 0, 0xFF},
                      kFrontGroups[kMaxChannels] = {1, 1, 0, 0, 1, 0xFF};
    constexpr uint8_t kNoGroup = 0xFF;
    if (mMultiCamSession) {
        CLogger::Print("WRN: MultiCamSession Active, ignore old API, Cnt %d activeChMask %x\n",
                       static_cast<int>(mSessionChannelCount), mSessionChannelMask);
        return 0;
    }
    r.multiCamEnable = enable;
    const uint32_t m = 1u << r.channel;
    if (!enable) {
        if (mSessionChannelMask & m) mSessionChannelMask &= ~m, --mSessionChannelCount;
        return 0;
    }
    if (mSessionChannelMask & m) return 0;
    mSessionChannelMask |= m;
    if (mSessionChannelCount++ == 0) {
        const uint8_t* groups = r.channel == 2 || r.channel == 3 ? kFrontGroups : kRearGroups;
        for (uint32_t i = 0; i < kMaxChannels; ++i) mSyncGroup[i] = groups[i];
        return 0;
    }
    for (uint32_t i = 0; i < kMaxChannels; ++i)
        if ((mSessionChannelMask >> i & 1) && mSyncGroup[i] != kNoGroup) mSyncGroupMask[mSyncGroup[i]] |= 1u << i;
    // The 3A filters keep no session of their own yet: the request is
    // noted on each, the white balance's answer standing for both.
    CImageFlow* flow = ImageFlow();
    int res = 0;
    if (CAEBase* ae = flow ? flow->AEGet(r.channel) : nullptr) res = ae->Note("MultiCamSessionSet", r.channel, 2);
    if (CAWBBase* awb = flow ? flow->AWBGet(r.channel) : nullptr) res = awb->Note("MultiCamSessionSet", r.channel, 2);
    return res;
}
