// The face-detection path of a channel (disabled 0, enabled 1, started 2)
// and the base switch's face-detection rows (block 0x0D00). The path's
// changes go to the flow's face-detection network and, for the vision
// raw resize, to the capture. The detection window object no layer of
// this firmware installs: the window rows that would drive it are
// refused after their checks, and the offline stop skips it.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"

namespace {

using R = sDSCChannelCmdRows;

constexpr uint32_t kFdDisabled = 0, kFdEnabled = 1, kFdStarted = 2;
constexpr uint32_t kMaskNetwork = 1, kMaskVisionResize = 2;
constexpr uint32_t kHwBytes = 256, kVisionResizeAt = 120;

// Whether the capture has the vision raw resize (hardware word at 120).
int visionResizeCapable(sDSCChannelInfo& r, bool* capable) {
    alignas(8) uint8_t hw[kHwBytes] = {};
    const int res = r.hIC && r.hIC->HwInfoGet(r.channel, reinterpret_cast<sCICHwInfo*>(hw), false) == 0 ? 0 : -1;
    uint32_t word = 0;
    memcpy(&word, hw + kVisionResizeAt, sizeof word);
    *capable = res == 0 && word == 1;
    return res;
}

}  // namespace

int CDSControllerBase::FDEnable(sDSCChannelInfo* r) {
    if (!r || r->faceDetectState != kFdDisabled) return 0;
    const uint32_t mask = r->faceDetectEnableMask;
    if ((mask & (kMaskNetwork | kMaskVisionResize)) && mImageFlow && mImageFlow->FDEnable(r->channel, mask) == 0)
        r->faceDetectState = kFdEnabled;
    bool capable = false;
    const int res = visionResizeCapable(*r, &capable);
    if ((mask & kMaskVisionResize) && capable && r->hIC) {
        r->hIC->VisionRawResizeEnable(r->channel, true);
        mVisionRawResize = true;
    }
    return res;
}

int CDSControllerBase::FDDisable(sDSCChannelInfo* r) {
    if (!r || r->faceDetectState == kFdDisabled) return 0;
    if (r->faceDetectState != kFdEnabled) return -1;  // stopped first
    const uint32_t mask = r->faceDetectEnableMask;
    if (mImageFlow) mImageFlow->FDDisable(r->channel, mask);
    bool capable = false;
    visionResizeCapable(*r, &capable);
    if ((mask & kMaskVisionResize) && capable && r->hIC) {
        r->hIC->VisionRawResizeEnable(r->channel, false);
        mVisionRawResize = false;
    }
    r->faceDetectState = kFdDisabled;
    return 0;
}

int CDSControllerBase::FDStart(sDSCChannelInfo* r) {
    if (r && r->faceDetectState == kFdEnabled && mImageFlow &&
        mImageFlow->FDStart(r->channel, r->faceDetectEnableMask) == 0)
        r->faceDetectState = kFdStarted;
    return 0;
}

// A stop the flow refuses leaves the path started.
int CDSControllerBase::FDStop(sDSCChannelInfo* r) {
    if (!r || r->faceDetectState == kFdDisabled || r->faceDetectState == kFdEnabled) return 0;
    if (r->faceDetectState != kFdStarted) return -1;
    if (mImageFlow && mImageFlow->FDStop(r->channel, r->faceDetectEnableMask) == 0) r->faceDetectState = kFdEnabled;
    return 0;
}

namespace {

uint32_t div0(uint64_t a, uint64_t b) { return b ? static_cast<uint32_t>(a / b) : 0; }

// The reference rectangle the host's thousandths refer to: the preview
// scaler's crop, else the back end's (nothing sets the crop's pointer; the
// preview is what faces are shown on).
sDSCRect reference(const sDSCChannelInfo& r) { return r.previewCrop ? *r.previewCrop : r.besCrop; }

}  // namespace

void CDSControllerBase::UpdateFDCrop(sDSCChannelInfo* r) {
    if (!r) return;
    const sDSCRect R = reference(*r);
    const uint64_t px = r->fdWindow[0], py = r->fdWindow[1], pw = r->fdWindow[2], ph = r->fdWindow[3];
    uint32_t x = R.x + div0(uint64_t{R.width} * px, 1000), y = R.y + div0(uint64_t{R.height} * py, 1000);
    uint32_t w = div0(uint64_t{R.width} * pw, 1000), h = div0(uint64_t{R.height} * ph, 1000);
    if (r->fdInputMode == 1) {
        const sDSCRect& k = r->fdCrop;
        const uint32_t sw = r->fdScaled[0], sh = r->fdScaled[1];
        x = div0(uint64_t{sw} * (x > k.x ? x - k.x : 0), k.width);
        y = div0(uint64_t{sh} * (y > k.y ? y - k.y : 0), k.height);
        w = div0(uint64_t{w < k.width ? w : k.width} * sw, k.width);
        h = div0(uint64_t{h < k.height ? h : k.height} * sh, k.height);
    }
    r->fdRect[0] = x & (ChipIDGet() == 4 ? ~3u : ~1u);
    r->fdRect[1] = y & ~1u;
    r->fdRect[2] = (w & ~1u) <= 2 ? 2 : w & ~1u;
    r->fdRect[3] = (h & ~1u) <= 2 ? 2 : h & ~1u;
}

namespace {

int start(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) { return s.FDStart(&r); }
int stop(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) { return s.FDStop(&r); }

// State and capacity, the host's face count, the flow's buffer size to a
// whole cache line.
int configGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint64_t line = CMMU::cacheLineSize ? CMMU::cacheLineSize : 64;
    const uint64_t size = (uint64_t{R::FDBufferBytes(s)} + line - 1) / line * line;
    c.Put<uint32_t>(12, r.faceDetectState);
    c.Put<uint32_t>(16, r.faceDetectCapacity);
    c.Put<uint32_t>(20, r.faceDetectConfig);
    c.Put<uint32_t>(24, static_cast<uint32_t>(size));
    return 0;
}

// The count held to 1..capacity in the message itself; the three switches
// go to the layer's properties.
int configSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t count = c.U32(12);
    if (count < 1) count = 1;
    if (count > r.faceDetectCapacity) count = r.faceDetectCapacity;
    c.Put<uint32_t>(12, count);
    r.faceDetectConfig = count;
    const bool any = c.U8(16) || c.U8(17) || c.U8(18);
    s.PropertyWrite(c.Word(), 0x1B14, any ? 1 : 0);
    s.PropertyWrite(c.Word(), 0x1B19, c.U8(19) == 0);
    s.PropertyWrite(c.Word(), 0x1B18, c.U8(20) == 0);
    return 0;
}

int disable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (s.ImageFlow()) s.ImageFlow()->ConfigZerx(0, c.Word());
    return s.FDDisable(&r);
}

// Requested bit 1: bit 0 as asked plus bit 1; bit 0 alone: 1; neither: 3.
int enable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t asked = c.U8(12);
    r.faceDetectEnableMask = (asked & kMaskVisionResize) ? ((asked & kMaskNetwork) | kMaskVisionResize)
                             : (asked & kMaskNetwork)    ? kMaskNetwork
                                                         : kMaskNetwork | kMaskVisionResize;
    s.Print("[%s] CH = 0x%x   FDEnableMask 0x%x\n", s.Name(), c.Word(), asked);
    if (r.faceDetectEnableMask & kMaskNetwork) {
        s.Print("\033[31mZERX Toggle On\033[39m\n");
        s.PropertyWrite(c.Word(), 0x1419, 1);
        if (s.ImageFlow()) s.ImageFlow()->ConfigZerx(1, c.Word());
    }
    return s.FDEnable(&r);
}

// The detector's input: both sides non-zero (the window's aspect divides
// by them) and within the record's 16 bits.
int inputSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t w = c.U32(12), h = c.U32(16);
    if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) {
        CLogger::Print("[%s] CH = 0x%x   FD Input %u x %u refused\n", s.Name(), c.Word(), w, h);
        return -1;
    }
    r.fdInputWidth = static_cast<uint16_t>(w);
    r.fdInputHeight = static_cast<uint16_t>(h);
    s.Print("[%s] CH = 0x%x   FD Input Set %s\n", s.Name(), c.Word(), "");
    return 0;
}

int orientation(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return r.hIC && r.hIC->SetImageOrientation(r.channel, static_cast<int32_t>(c.U32(12))) == 0 ? 0 : -1;
}

int offlineStart(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    s.FDEnable(&r);
    return s.FDStart(&r);
}

int offlineStop(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    s.FDStop(&r);
    return s.FDDisable(&r);
}

// A window in thousandths: inside 0..1000 with a size, else status 2 and
// result 1; before a configuration status 2 and result 0. A valid window
// is kept, but the window object that would size the detector's input
// does not exist: -1 with a line.
int windowSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t x = c.U16(12), y = c.U16(14), w = c.U16(16), h = c.U16(18);
    if (x > 999 || y > 999 || w == 0 || h == 0 || w > 1000 || h > 1000 || x + w > 1000 || y + h > 1000) {
        c.status = 2;
        return 1;
    }
    if (r.configIndex == CDSControllerBase::kNoConfig) {
        c.status = 2;
        return 0;
    }
    r.fdWindow[0] = static_cast<uint16_t>(x), r.fdWindow[1] = static_cast<uint16_t>(y);
    r.fdWindow[2] = static_cast<uint16_t>(w), r.fdWindow[3] = static_cast<uint16_t>(h);
    r.fdInputMode = 0;
    s.UpdateFDCrop(&r);
    CLogger::Print("[%s] CH = 0x%x   FD window [%u %u %u %u] kept: no window object to size the input\n", s.Name(),
                   c.Word(), x, y, w, h);
    return -1;
}

// The window in pixels back in thousandths of the reference rectangle
// (from the cropped and scaled image first in input mode 1).
int windowGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    if (r.configIndex == CDSControllerBase::kNoConfig) {
        c.status = 2;
        return 0;
    }
    uint64_t x = r.fdRect[0], y = r.fdRect[1], w = r.fdRect[2], h = r.fdRect[3];
    if (r.fdInputMode == 1) {
        const sDSCRect& k = r.fdCrop;
        const uint32_t sw = r.fdScaled[0], sh = r.fdScaled[1];
        x = div0(x * k.width, sw) + uint64_t{k.x};
        y = div0(y * k.height, sh) + uint64_t{k.y};
        w = div0(uint64_t{k.width} * w, sw);
        h = div0(uint64_t{k.height} * h, sh);
    }
    const sDSCRect R = reference(r);
    const auto permille = [](uint64_t v, uint64_t at, uint64_t size) {
        return v > at ? static_cast<uint16_t>(div0((v - at) * 1000, size)) : uint16_t{0};
    };
    c.Put<uint16_t>(12, permille(x, R.x, R.width));
    c.Put<uint16_t>(14, permille(y, R.y, R.height));
    c.Put<uint16_t>(16, static_cast<uint16_t>(div0(w * 1000, R.width)));
    c.Put<uint16_t>(18, static_cast<uint16_t>(div0(h * 1000, R.height)));
    return 0;
}

// A plane of the host's frame, whole in the shared region.
bool sharedPlane(CDSControllerBase& s, const char* what, uint32_t address, uint32_t size) {
    if (address && size && CSystemConfigurator::InHostShared(address, size)) return true;
    CLogger::Print("[%s] FD offline: %s at %#x (%u bytes) is not in shared memory\n", s.Name(), what, address, size);
    return false;
}

void release(CBuffer* b) {
    if (b) b->Release(false, false);
}

constexpr R::sRow kFDRows[] = {
    {0xD00, 12, start},        {0xD01, 12, stop},         {0xD02, 28, configGet},   {0xD03, 21, configSet},
    {0xD04, 12, disable},      {0xD05, 13, enable},       {0xD06, 20, inputSet},    {0xD07, 16, orientation},
    {0xD08, 80, R::FDOffline}, {0xD09, 12, offlineStart}, {0xD0A, 12, offlineStop}, {0xD0C, 20, windowSet},
    {0xD0D, 20, windowGet},
};

}  // namespace

const R::sRow* R::FindFDRow(uint16_t id) {
    for (const sRow& r : kFDRows)
        if (r.id == id) return &r;
    return nullptr;
}

// The frame (kind 0: two planes, code 262; kind 1: one plane, code 261)
// and the output wrapped from shared memory, a metadata buffer of the
// channel's naming the frame's kind, all three to the flow's offline
// input. Another kind would post no frame, and a plane outside the shared
// region no buffer at all: -1, nothing posted.
int R::FDOffline(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint64_t kHeader = 0x20000A0;
    constexpr uint32_t kMetaBytes = 13032, kKindAt = 120, kExtraAt = 120;
    const uint32_t kind = c.U32(16);
    if (kind > 1) {
        CLogger::Print("[%s] CH = 0x%x   FD offline: input kind %u refused\n", s.Name(), c.Word(), kind);
        return -1;
    }
    const uint32_t planes = kind == 0 ? 2 : 1;
    const uint32_t at[2] = {c.U32(24), c.U32(44)}, size[2] = {c.U32(28), c.U32(48)}, stride[2] = {c.U32(32), c.U32(52)};
    for (uint32_t p = 0; p < planes; ++p)
        if (!sharedPlane(s, "input plane", at[p], size[p])) return -1;
    if (!sharedPlane(s, "output", c.U32(64), c.U32(68))) return -1;
    if (!s.mDummyPool || !r.controllerMetaPool || !r.pipeOfflineFD) return -1;
    const void* a[2] = {reinterpret_cast<const void*>(static_cast<uintptr_t>(at[0])),
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(at[1]))};
    const unsigned long sz[2] = {size[0], size[1]}, st[2] = {stride[0], stride[1]};
    CBuffer* input = s.mDummyPool->BufferLink(c.U64(36), planes, a, sz, st, nullptr);
    const void* o[1] = {reinterpret_cast<const void*>(static_cast<uintptr_t>(c.U32(64)))};
    const unsigned long osz[1] = {c.U32(68)}, ost[1] = {1};
    CBuffer* output = s.mDummyPool->BufferLink(c.U64(72), 1, o, osz, ost, nullptr);
    CBuffer* meta = r.controllerMetaPool->Get(0);
    int res = -1;
    if (input && output && meta && meta->BlockSize(0) >= kMetaBytes) {
        auto* m = static_cast<uint8_t*>(meta->BlockAddress(0));
        meta->PayloadSet(kMetaBytes);
        memset(m, 0, kMetaBytes);
        const uint32_t one = 1;
        const uint16_t code = kind == 0 ? 262 : 261;
        memcpy(m + 4, &one, sizeof one);
        memcpy(m + kKindAt, &code, sizeof code);
        ruzMsg msg = {};
        msg.header = kHeader;
        const uint64_t three = 3;
        CBuffer* buffers[3] = {input, meta, output};
        memcpy(msg.body, &three, sizeof three);
        memcpy(msg.body + 8, buffers, sizeof buffers);
        const uint16_t hw[2] = {c.U16(12), c.U16(14)};
        memcpy(msg.body + kExtraAt, &one, sizeof one);
        memcpy(msg.body + kExtraAt + 4, hw, sizeof hw);
        res = r.pipeOfflineFD->Post(&msg, 0) == 0 ? 0 : -1;
    }
    release(input);
    release(meta);
    release(output);
    return res;
}
