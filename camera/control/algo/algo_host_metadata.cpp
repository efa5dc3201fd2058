// What algorithm control adds to a processed frame's host metadata: the
// raw-processing states and knobs it chose, the lux-adaptive section, the
// colour range of the output, the crop and field of view in host
// coordinates, and the summary of a slave camera inside its master's
// buffer. A section is found through its header word; one that is absent
// is skipped, one whose fields would pass the buffer's end (a replayed
// header is the host's) is skipped with a line.
#include <stdint.h>
#include <string.h>

#include "camera/control/algo/algo_bracketing.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/stats/lux_controller.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

// The header: 64 section offsets from byte 20.
constexpr uint32_t kOffsetsAt = 20, kHeaderBytes = kOffsetsAt + 4 * 64;

// Sections by the header byte that holds their offset, and the bytes each
// needs for the fields written here.
constexpr uint32_t kCapture = 0x14, kLux = 0x18, kRaw = 0x30, kColour = 0x34, kKnobs = 0x38, kSlaves = 0x9C,
                   kSlaveSources[4] = {0xE0, 0xDC, 0xD8, 0xEC};
constexpr uint32_t kCaptureBytes = 0x2AC, kLuxBytes = 0x112D, kRawBytes = 0x124, kColourBytes = 0x280,
                   kKnobBytes = 0xB9;

// Section 0x14: the output crop given by the capture, the reported crop and
// field of view.
constexpr uint32_t kCapOutputCropAt = 0x34, kCapFovAt = 0x1B4, kCapReportCropAt = 0x28C, kCapReportFovAt = 0x2A4;
// The finger-occlusion report in section 0x14, written for a frame of a
// camera group (group bits 1-3).
constexpr uint32_t kCapFodValueAt = 0x254, kCapFodScoreAt = 0x258, kCapFodResultAt = 0x25C, kGroupBits = 0xE;
constexpr unsigned long kFodBytes = 9;
// Section 0x18.
constexpr uint32_t kLuxLevelAt = 0x100C, kLuxScaleAt = 0x1010, kLuxSuspendAt = 0x1016, kLuxKindAt = 0x105C,
                   kLuxGdcAt = 0x105D, kLuxGdcStrengthAt = 0x1128, kLuxCarAt = 0x112C;
// Section 0x30.
constexpr uint32_t kRawTfAt = 0x3D, kRawRnfOnAt = 0x3E, kRawDpcAt = 0x3F, kRawKnobAt = 0x42, kRawZeroBiasAt = 0xA8,
                   kRawKindAt = 0xF3, kRawMbnrAt = 0xF4;
// Section 0x34: the channel's word, the colour range (forward matrix, then
// the three output offsets), the HR gain word.
constexpr uint32_t kColourWordAt = 0x00, kColourMatrixAt = 0x06, kColourOffsetsAt = 0x18, kColourHrAt = 0x226,
                   kColourToneAt = 0x229;
constexpr uint32_t kColourWordDefault = 128;
// The colour range of the output before the block set-ups program one:
// full range BT.601.
constexpr uint32_t kColourRangeMode = 0;
constexpr uint16_t kHrGainDefault = 256;
// Section 0x38.
constexpr uint32_t kKnobShAt = 0x02, kKnobCnfAt = 0x05, kKnobNfAt = 0xA2, kKnobLceAt = 0xB8;

// A slave's slot in the master's section 0x9C and the blocks copied into it.
constexpr uint32_t kSlotBytes = 452, kSlots = 4, kSlotValidAt = 0x00, kSlotMstfAt = 0x32, kSlotChannelAt = 0x1B2;
struct sSlaveBlock {
    uint32_t at, bytes, clearAt, clearBytes;
};
constexpr sSlaveBlock kSlaveBlocks[4] = {{184, 104, 186, 1}, {288, 64, 290, 1}, {352, 32, 354, 1}, {384, 48, 384, 2}};

// Where the processing-window service maps: the back end's output domain
// to the sensor's.
constexpr uint32_t kDomainOutput = 5, kDomainSensor = 0;

constexpr uint32_t kCnfTable = 4, kLuxAutomatic = 1;

template <typename T>
void Put(uint8_t* s, uint32_t at, T v) {
    memcpy(s + at, &v, sizeof v);
}
template <typename T>
T Get(const uint8_t* s, uint32_t at) {
    T v;
    memcpy(&v, s + at, sizeof v);
    return v;
}

sBTRect Rect16(const uint8_t* s, uint32_t at) {
    return {Get<uint16_t>(s, at), Get<uint16_t>(s, at + 2), Get<uint16_t>(s, at + 4), Get<uint16_t>(s, at + 6)};
}

void PutRect16(uint8_t* s, uint32_t at, const sBTRect& r) {
    const uint16_t v[4] = {static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.width),
                           static_cast<uint16_t>(r.height)};
    memcpy(s + at, v, sizeof v);
}

}  // namespace

uint8_t* CAlgoControl::HostMetaSection(uint64_t channel, uint8_t* buffer, size_t size, uint32_t headerByte,
                                       uint32_t bytes) const {
    if (!buffer || size < kHeaderBytes) return nullptr;
    const uint32_t at = Get<uint32_t>(buffer, headerByte);
    if (!at) return nullptr;
    // The sections lie in the order of their offsets: one ends where the
    // next begins, the last at the buffer's end.
    uint64_t end = size;
    for (uint32_t h = kOffsetsAt; h < kHeaderBytes; h += 4) {
        const uint32_t other = Get<uint32_t>(buffer, h);
        if (other > at && other < end) end = other;
    }
    const uint64_t room = at < end ? end - at : 0;
    if (room < bytes) {
        CLogger::Print("ALGO ERR: host metadata section %#x of ch %llu at %u does not fit (%u of %llu bytes)\n",
                       headerByte, static_cast<unsigned long long>(channel), at, bytes,
                       static_cast<unsigned long long>(room));
        return nullptr;
    }
    return buffer + at;
}

int CAlgoControl::GenerateLuxAdaptiveParams(uint64_t channel, const sMetaData* meta) {
    sChannelData* c = Ch(channel);
    if (!c || !c->lux || !meta) return 0;
    // A lux of a sensor that measures none (negative or past 16 bits) is
    // held to the controller's range.
    const float lux = meta->lux;
    c->lux->SetLuxLevel(lux <= 0.0f ? 0 : lux >= 65535.0f ? 0xFFFF : static_cast<uint16_t>(lux));
    if (c->noiseColour.laSuspend[kCnfTable]) return 0;
    const CLuxAdaptiveController::sTableControl& t = c->lux->control[kCnfTable];
    c->noiseColour.cnfKnob = t.mode == kLuxAutomatic
                                 ? c->lux->CalculateKnobFromCurrentLux(static_cast<eLATableID>(kCnfTable))
                                 : static_cast<uint8_t>(t.manualLevel);
    return 0;
}

sImageSizes CAlgoControl::ImageSizesOf(uint64_t channel, const sMetaData* meta, bool still) const {
    const sChannelData* c = Ch(channel);
    if (!c || !meta) return {};
    const sBayerSettings& b = c->bayer;
    const sBackEndOutputState& o = c->backEnd;
    sImageSizeInput in{};
    in.width = meta->width, in.height = meta->height;
    // Two-pipe mode is a preview's; the HR capture's colour shift is not
    // kept by any frame yet (0).
    in.twoPipe = !still && b.dualRscl[1], in.still = still;
    in.rawShift = b.dualRscl[0] ? 1 : 0;
    in.fsclSet = b.fsclSizeSet, in.fsclWidth = b.fsclWidth, in.fsclHeight = b.fsclHeight;
    in.yuvReplay = c->yuvReplay, in.output0On = c->m.d.outEnable[0];
    in.output0[0] = o.size0[0], in.output0[1] = o.size0[1], in.output1[0] = o.size1[0], in.output1[1] = o.size1[1];
    return ComputeImageSizes(in);
}

void CAlgoControl::FODDataProcess(uint64_t, const void* data, unsigned long length) {
    if (!data || length < kFodBytes) {
        CLogger::Print("ALGO ERR: finger-occlusion result of %lu bytes\n", length);
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mFod = {Get<uint16_t>(p, 0), Get<float>(p, 4), p[8]};
    // A member of the synchronised processing (MS control) belongs to the
    // pair too: nothing else marks a channel's pair flag.
    for (uint32_t i = 0; i < mChannels; ++i)
        if (mCh[i].m.d.inSyncPair || mCh[i].msMember) mCh[i].fodPending = true;
}

bool CAlgoControl::FODReportPending(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c && c->fodPending;
}

void CAlgoControl::DataProcessor(unsigned long input, unsigned long length, void* data) {
    const unsigned long channel = InputChannelGet(input);
    if (input == InputIndexGet(channel, 1, kInFOD)) FODDataProcess(channel, data, length);
}

void CAlgoControl::UpdateHostMetaData(uint64_t channel, uint8_t* buffer, size_t size, const sMetaData* meta,
                                      uint32_t kind, uint8_t groupMask) {
    sChannelData* c = Ch(channel);
    if (!c || !buffer) return;
    const uint32_t useCase = kind < sNoiseColour::kUseCases ? kind : 0;
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kRaw, kRawBytes)) {
        const sBayerSettings& b = c->bayer;
        // The enables as the commands set them, which bypass the blocks alike.
        Put<uint8_t>(s, kRawRnfOnAt, b.rnfEnable);
        Put<uint8_t>(s, kRawKnobAt, b.rnfKnobWorking);
        memcpy(s + kRawMbnrAt, b.mbnr, sizeof b.mbnr);
        // A bracket frame takes its entry's noise reduction in its kind's
        // record.
        uint32_t bracket = 0;
        if (meta && algoctl::BracketEntryOf(c->general.bracketing, *meta, &bracket))
            algoctl::BracketMbnr(c->general.bracketing, bracket, s + kRawMbnrAt + useCase * sizeof b.mbnr[0]);
        Put<uint8_t>(s, kRawKindAt, static_cast<uint8_t>(kind));
        Put<uint16_t>(s, kRawZeroBiasAt, b.zeroBias);
        Put<uint8_t>(s, kRawDpcAt, b.dpcEnable);
        Put<uint8_t>(s, kRawTfAt, c->m.d.tfEnabled && kind != 0);
        HostMetaRawBlocks(channel, *c, s, meta);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kKnobs, kKnobBytes)) {
        const sNoiseColour& n = c->noiseColour;
        Put<uint8_t>(s, kKnobShAt, n.shKnob[useCase]);
        Put<uint8_t>(s, kKnobCnfAt, n.cnfKnob);
        Put<uint8_t>(s, kKnobNfAt, n.nfKnob);
        Put<uint8_t>(s, kKnobLceAt, n.lceKnob[useCase]);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kLux, kLuxBytes)) {
        uint16_t level = 0;
        eLuxScale scale = kLuxScaleLinear;
        if (c->lux) c->lux->GetLuxLevel(level), c->lux->GetLuxScale(&scale);
        Put<uint32_t>(s, kLuxLevelAt, level);
        Put<uint32_t>(s, kLuxScaleAt, scale != kLuxScaleLinear);
        for (uint32_t t = 0; t < sNoiseColour::kLaTables; ++t)
            Put<uint16_t>(s, kLuxSuspendAt + 2 * t, c->noiseColour.laSuspend[t]);
        Put<uint8_t>(s, kLuxKindAt, static_cast<uint8_t>(kind));
        Put<uint8_t>(s, kLuxGdcAt, c->m.d.gdcOnPass);
        Put<float>(s, kLuxGdcStrengthAt, c->gdcMeta.maxStrength);
        Put<uint8_t>(s, kLuxCarAt, c->m.d.carThisFrame);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kColour, kColourBytes)) {
        sCLRProcColorRangeSetting range;
        MapColorRange(kColourRangeMode, &range);
        AppliedColourRange(channel, range.forward, range.outputOffset);
        Put<uint32_t>(s, kColourWordAt, kColourWordDefault);
        memcpy(s + kColourMatrixAt, range.forward, sizeof range.forward);
        memcpy(s + kColourOffsetsAt, range.outputOffset, sizeof range.outputOffset);
        Put<uint16_t>(s, kColourHrAt, kHrGainDefault);
        HostMetaColourBlocks(channel, *c, s);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kCapture, kCaptureBytes)) {
        const sBTRect sensor = meta ? sBTRect{meta->crop[0], meta->crop[1], meta->crop[2], meta->crop[3]} : sBTRect{};
        sBTRect crop = Rect16(s, kCapOutputCropAt), fov = Rect16(s, kCapFovAt);
        if (c->general.camMode == 2) {
            crop = fov = sensor;
        } else if (c->general.camMode == 1) {
            crop = fov = {sensor.x, sensor.y, meta ? meta->width : 0u, meta ? meta->height : 0u};
        } else {
            if (kind == 0 && c->backEnd.virtualCropEnable) crop = VirtualCropInProcessing(channel, meta);
            if (kind == 0 && c->properties.visionFlags) crop = VisionControlCrop(crop);
            crop = ToSensor(channel, crop, sensor, meta, kind != 0);
            fov = ToSensor(channel, fov, sensor, meta, kind != 0);
        }
        PutRect16(s, kCapReportCropAt, crop);
        PutRect16(s, kCapReportFovAt, fov);
        if (kind != 0) HostMetaStillCrop(s, meta);
        // The finger-occlusion result of a grouped frame; none otherwise.
        if (c->fodPending && (groupMask & kGroupBits)) {
            Put<uint32_t>(s, kCapFodValueAt, mFod.value);
            const double fixed = static_cast<double>(mFod.score) * 65536.0;
            Put<int32_t>(s, kCapFodScoreAt,
                         fixed >= 2147483647.0    ? INT32_MAX
                         : fixed <= -2147483648.0 ? INT32_MIN
                                                  : static_cast<int32_t>(fixed));
            Put<uint8_t>(s, kCapFodResultAt, mFod.result);
            c->fodPending = false;
        } else {
            memset(s + kCapFodValueAt, 0, kCapFodResultAt + 1 - kCapFodValueAt);
        }
    }
    HostMetaFrameSections(channel, *c, buffer, size, meta, kind);
}

// A preview's output crop under the virtual output crop: the crop's
// margins and size scaled from its full size into the processing size.
sBTRect CAlgoControl::VirtualCropInProcessing(uint64_t channel, const sMetaData* meta) const {
    const sChannelData* c = Ch(channel);
    if (!c) return {};
    const sCIspRect& v = c->backEnd.virtualCrop;
    const uint32_t fw = v.width + 2 * v.x, fh = v.height + 2 * v.y;
    const sImageSizes sizes = ImageSizesOf(channel, meta, false);
    const auto scale = [](uint32_t value, uint32_t size, uint32_t full) {
        return full ? static_cast<uint32_t>(static_cast<uint64_t>(value) * size / full) : 0u;
    };
    const uint32_t pw = sizes.processing[0], ph = sizes.processing[1];
    return {scale(v.x, pw, fw), scale(v.y, ph, fh), scale(v.width, pw, fw), scale(v.height, ph, fh)};
}

// From the back end's output to the sensor's coordinates (where the
// processing-window service maps), no larger than the sensor crop.
sBTRect CAlgoControl::ToSensor(uint64_t channel, const sBTRect& r, const sBTRect& sensor, const sMetaData* meta,
                               bool still) const {
    sBTRect out = r;
    if (CProcWindowService* pw = CProcWindowService::instance) {
        const CProcWindowService::sRect in{r.x, r.y, r.width, r.height};
        CProcWindowService::sRect mapped{};
        if (pw->MapAbsoluteRect(static_cast<uint32_t>(channel), kDomainOutput, kDomainSensor, &in, &mapped,
                                meta ? meta->frameNumber : 0, still, false, false) == 0)
            out = {mapped.x, mapped.y, mapped.width, mapped.height};
    }
    if (out.width > sensor.width) out.width = sensor.width;
    if (out.height > sensor.height) out.height = sensor.height;
    return out;
}

void CAlgoControl::FillSlaveMetaData(uint8_t* master, size_t masterSize, uint8_t* slave, size_t slaveSize,
                                     uint64_t channel, uint32_t slot) {
    if (!master || !slave) return;
    if (slot >= kSlots) {
        CLogger::Print("ALGO ERR: slave metadata slot %u of ch %llu\n", slot, static_cast<unsigned long long>(channel));
        return;
    }
    if (uint8_t* m = HostMetaSection(channel, master, masterSize, kColour, kColourBytes))
        if (uint8_t* s = HostMetaSection(channel, slave, slaveSize, kColour, kColourBytes))
            s[kColourToneAt] = m[kColourToneAt];
    uint8_t* section = HostMetaSection(channel, master, masterSize, kSlaves, (slot + 1) * kSlotBytes);
    if (!section) return;
    uint8_t* t = section + slot * kSlotBytes;
    const sChannelData* c = Ch(channel);
    Put<uint16_t>(t, kSlotValidAt, 1);
    Put<uint16_t>(t, kSlotChannelAt, static_cast<uint16_t>(channel));
    Put<uint8_t>(t, kSlotMstfAt, c && c->noiseColour.mstfActive[0] ? 0 : 1);
    for (uint32_t k = 0; k < 4; ++k) {
        const sSlaveBlock& b = kSlaveBlocks[k];
        if (const uint8_t* from = HostMetaSection(channel, slave, slaveSize, kSlaveSources[k], b.bytes))
            memcpy(t + b.at, from, b.bytes);
        else memset(t + b.clearAt, 0, b.clearBytes);
    }
}
