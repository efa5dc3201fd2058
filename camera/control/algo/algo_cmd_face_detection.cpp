// The face-detection output commands: the channel's enable, the block's
// output size (the driver reports the map sizes it gives), its input
// picture and crop, the map sizes as kept and as the driver would give them
// for another geometry, and the input-format switch. Each handler checks
// the payload's size against its shape before it reads a field; a refused
// command changes nothing. The enable alone has a facade; the others take
// their map-size answers through the caller's pointers, skipping null ones.
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

enum : uint32_t {
    kOpFDEnable = 178,
    kOpOutputSize = 179,
    kOpCropRegion = 180,
    kOpMapSizeGet = 181,
    kOpMapSizeQuery = 182,
    kOpBeifFormat = 183,
    kOpReset = 217,
};

constexpr uint32_t kRectBytes = 16, kPointerBytes = 8;
// The output size's fields lie at payload bytes 16 and 20, past the head.
constexpr uint32_t kOutputWidthAt = 16 - kChannelHead, kOutputHeightAt = 20 - kChannelHead;
// A shift of the input width by more than its bits leaves nothing.
constexpr uint8_t kMaxHalving = 16;

struct sShape {
    uint32_t op, bytes;
};
constexpr sShape kShapes[] = {
    {kOpFDEnable, 1},
    {kOpOutputSize, kOutputHeightAt + 2},
    {kOpCropRegion, 4 + kRectBytes + 3},
    {kOpMapSizeGet, 4 * kPointerBytes},
    {kOpMapSizeQuery, 4 + kRectBytes + 4 + 4 * kPointerBytes},
    {kOpBeifFormat, 8},
};

using algocmd::sArgs;
using sState = CAlgoControl::sFaceDetection;

// The block's processing sizes are twice the output's, within 16 bits.
uint16_t Doubled(uint16_t n) { return static_cast<uint16_t>((n % 32768u) * 2u); }

sBTRect RectAt(const sArgs& a, size_t at) {
    return {a.at<uint32_t>(at), a.at<uint32_t>(at + 4), a.at<uint32_t>(at + 8), a.at<uint32_t>(at + 12)};
}

// The caller's four answer slots, from offset `at`.
struct sSlots {
    uint16_t* m[4];
};
sSlots SlotsAt(const sArgs& a, size_t at) {
    sSlots s{};
    for (uint32_t i = 0; i < 4; ++i)
        s.m[i] = static_cast<uint16_t*>(const_cast<void*>(a.address(at + i * kPointerBytes)));
    return s;
}

bool Supported() {
    const CSystemConfigurator* sys = CSystemConfigurator::instance;
    return !sys || sys->IsHWBlockSupported(0) != 0;
}

void CmdSetFDOutputSize(sState& s, CISPAHFDDrv* drv, const sArgs& a) {
    if (!drv) return;
    const uint16_t w = a.at<uint16_t>(kOutputWidthAt), h = a.at<uint16_t>(kOutputHeightAt);
    drv->SetPREOutputSize(w, h, Doubled(w), Doubled(h), &s.mapSize[0], &s.mapSize[1], &s.mapSize[2], &s.mapSize[3]);
    s.mapSizeWord = drv->GetPREMapSize();
}

// Halves a coordinate for the half-width read, kept even.
uint32_t HalfEven(uint32_t v) { return static_cast<uint32_t>((static_cast<int32_t>(v) >> 1) & ~1); }

void CmdSetFDCropRegion(sState& s, CISPAHFDDrv* drv, const sArgs& a) {
    s.inputWidth = a.at<uint16_t>(0), s.inputHeight = a.at<uint16_t>(2);
    s.crop = RectAt(a, 4);
    const uint8_t halving = a.at<uint8_t>(22);
    sBTRect c = s.crop;
    if (halving) c.x = HalfEven(c.x), c.width = HalfEven(c.width);
    const uint8_t shift = halving < kMaxHalving ? halving : kMaxHalving;
    if (drv)
        drv->SetInputPictureSize(static_cast<uint16_t>(s.inputWidth >> shift), s.inputHeight, c.x, c.y, c.width,
                                 c.height);
    s.cropValue = a.at<uint16_t>(20), s.halving = halving;
}

void CmdQueryFDMapSize(const CISPAHFDDrv* drv, const sArgs& a) {
    if (!drv) return;
    const sBTRect r = RectAt(a, 4);
    const uint16_t c = a.at<uint16_t>(20), d = a.at<uint16_t>(22);
    const sSlots m = SlotsAt(a, 24);
    drv->GetActualMapSize(a.at<uint16_t>(0), a.at<uint16_t>(2), &r, c, d, Doubled(c), Doubled(d), m.m[0], m.m[1],
                          m.m[2], m.m[3]);
}

void CmdFDEnable(sState& s, const sArgs& a) { s.enable = Supported() ? a.at<uint8_t>(0) : 0; }

void CmdGetFDMapSize(const sState& s, const sArgs& a) {
    const sSlots m = SlotsAt(a, 0);
    for (uint32_t i = 0; i < 4; ++i)
        if (m.m[i]) memcpy(m.m[i], &s.mapSize[i], sizeof s.mapSize[i]);
}

void CmdBEIFPixelFormatSet(sState& s, const sArgs& a) { s.beifFormat = a.at<uint64_t>(0); }

void Handle(sState& s, CISPAHFDDrv* drv, uint32_t op, const sArgs& a) {
    switch (op) {
        case kOpFDEnable: CmdFDEnable(s, a); break;
        case kOpOutputSize: CmdSetFDOutputSize(s, drv, a); break;
        case kOpCropRegion: CmdSetFDCropRegion(s, drv, a); break;
        case kOpMapSizeGet: CmdGetFDMapSize(s, a); break;
        case kOpMapSizeQuery: CmdQueryFDMapSize(drv, a); break;
        case kOpBeifFormat: CmdBEIFPixelFormatSet(s, a); break;
        default: break;
    }
}

}  // namespace

int CAlgoControl::FDEnable(uint64_t ch, bool enable) {
    uint8_t bytes[kChannelHead + 1] = {};
    memcpy(bytes, &ch, sizeof ch);
    bytes[8] = 1, bytes[kChannelHead] = enable;
    return Request(kOpFDEnable, bytes, sizeof bytes);
}

const CAlgoControl::sFaceDetection* CAlgoControl::FaceDetection(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->faceDetection : nullptr;
}

bool CAlgoControl::CmdFaceDetection(uint32_t op, unsigned long length, uint8_t* p) {
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    if (op == kOpReset) {
        if (c) FaceDetectionDefaults(c->faceDetection);
        return false;
    }
    const sShape* shape = algocmd::FindShape(kShapes, op);
    if (!shape) return false;
    const char* why = !p || length < kChannelHead + shape->bytes ? "short payload" : !c ? "no channel" : nullptr;
    if (why) {
        CLogger::Print("ALGO ERR: face-detection command %u refused (%s; ch %llu, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), length);
        return true;
    }
    Handle(c->faceDetection, FDDriver(channel), op, sArgs{p + kChannelHead});
    return true;
}
