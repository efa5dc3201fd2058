#include "camera/algorithms/ae/ae_channel.h"

#include <string.h>

#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kTileBytes = 64;
// The bracket kinds whose camera blocks each carry their own frames.
constexpr uint8_t kMultiChannelKind = 17, kFlashSequenceKind = 101;

uint16_t Rd16(const uint8_t* p, uint32_t at) { return camera_bytes::get16(p + at); }
uint32_t Rd32(const uint8_t* p, uint32_t at) { return camera_bytes::get32(p + at); }
uint16_t Unit(uint32_t g) { return static_cast<uint16_t>(g ? (g > 65535 ? 65535 : g) : 256); }

}  // namespace

// 1 ms and 40 ms at 1x, then the gain to 16x at 40 ms.
const aecore::sCAEExpGainEntry CAEChannel::kHostTable[kTableEntries] = {
    {1000000, 256, {}}, {40000000, 256, {}}, {40000000, 4096, {}}};

aecore::sEITParams CAEChannel::SimulatedSensorMode() {
    aecore::sEITParams p{};
    p.lineLength = 480;
    p.minFrameHeight = p.maxFrameHeight = 2000;
    p.minExposure = 480;
    p.maxAGC = p.maxHighAGC = 4096;
    p.pixelClock = 24000000;
    p.luxGain = 256;
    p.frameLengthGranularity = 1;
    p.sifrOffsetGranularity = 1;
    p.exposureLineGranularity = 1;
    return p;
}

namespace {

CAEAFE* NewCore(const char* name, CObject* parent, uint8_t channel, bool infrared) {
    if (infrared) return new CAEAFEIR(name, parent, channel);
    return new CAEAFE(name, parent, channel);
}

}  // namespace

CAEChannel::CAEChannel(const char* name, CObject* parent, uint8_t channel, bool infrared)
    : core(*NewCore(name, parent, channel, infrared)) {
    if (infrared) mIR = static_cast<CAEAFEIR*>(&core);
}

CAEChannel::~CAEChannel() { delete &core; }

// The mode's cap is the sensor's own: the boundaries the controller sets
// later (with the tuning's cap) stay within it.
int CAEChannel::Setup(const aecore::sEITParams& mode, const aecore::sCAEExpGainEntry* table, uint32_t count) {
    if (mode.maxHighAGC) core.sensorMaxAnalogGain = mode.maxHighAGC;
    if (core.SetEITBoundaries(0, &mode) || core.UpdateEITBoundaries(0)) return -1;
    if (core.ExposureGainTableSet(core.aeChannel, aecore::kTypeCustomAE, count, table, 1)) return -1;
    sent = core.curExpParams;
    core.sentExposure = nullptr;  // nothing sent yet: the first step starts from the applied exposure
    return 0;
}

bool CAEChannel::Frame(const uint8_t* st, uint32_t size, const sMetaData* meta, ::sAEMetaData* out) {
    if (!out || !Prepare(st, size, meta)) return false;
    core.Process(flickerIn);
    last = {};
    core.GetMetaData(&last, nullptr, nullptr);
    ++frames;
    if (last.updateFlags) {
        sent = core.curExpParams;
        sent.currentEIT = last.currentEIT;
        core.sentExposure = &sent;
        const uint32_t latency = (last.updateFlags & aecore::kFlagLongLatency) ? core.expLatency : core.gainLatency;
        core.curCounter = static_cast<uint16_t>(meta->frameNumber + latency);
    }
    WriteBase(last, out, meta->frameNumber);
    WriteStrobe(last, out);
    return true;
}

bool CAEChannel::Estimate(const uint8_t* st, uint32_t size, const sMetaData* meta) {
    if (!Prepare(st, size, meta)) return false;
    core.EstimateCurrentBrightness();
    return true;
}

void CAEChannel::Sifr(const uint8_t* st, uint32_t size) {
    using namespace stathdr;
    if (!st || size < sizeof(_FE_3A_Stats_Ridez)) return;
    const uint32_t tx = Rd16(st, kTilesAcross), ty = Rd16(st, kTilesDown), at = Rd32(st, kTileOffset);
    if (static_cast<uint64_t>(at) + static_cast<uint64_t>(tx) * ty * kTileBytes > size) return;
    aecore::AE_Stats s{};
    s.tilesX = static_cast<uint16_t>(tx);
    s.tilesY = static_cast<uint16_t>(ty);
    s.windowWidth = Rd16(st, kTileWidth);
    s.windowHeight = Rd16(st, kTileHeight);
    s.tiles = reinterpret_cast<const aecore::_TILE_Stat_Elem*>(st + at);
    core.ProcessSifr(&s);
}

bool CAEChannel::Prepare(const uint8_t* st, uint32_t size, const sMetaData* meta) {
    using namespace stathdr;
    if (!st || !meta || size < sizeof(_FE_3A_Stats_Ridez)) {
        ++refused;
        return false;
    }
    const uint32_t tx = Rd16(st, kTilesAcross), ty = Rd16(st, kTilesDown), at = Rd32(st, kTileOffset);
    if (static_cast<uint64_t>(at) + static_cast<uint64_t>(tx) * ty * kTileBytes > size) {
        CLogger::Print("%s: statistics tiles outside the record, frame %u skipped\n", core.Name(), meta->frameNumber);
        ++refused;
        return false;
    }
    mStats = {};
    mStats.tilesX = static_cast<uint16_t>(tx);
    mStats.tilesY = static_cast<uint16_t>(ty);
    // The header holds the tile region's size, not one tile's.
    mStats.windowWidth = Rd16(st, kTileWidth);
    mStats.windowHeight = Rd16(st, kTileHeight);
    mStats.hScale = mStats.vScale = 1;
    mStats.tiles = reinterpret_cast<const aecore::_TILE_Stat_Elem*>(st + at);

    // The exposure the frame was taken with, in the core's ticks.
    mApplied = {};
    mApplied.frameCounter = static_cast<uint16_t>(meta->frameNumber);
    mApplied.exposure = meta->exposureLines
                            ? static_cast<uint64_t>(meta->exposureLines) * core.virtFrmWidth
                            : (static_cast<uint64_t>(core.pixelClock) * meta->exposureUs + 500000) / 1000000;
    mApplied.analogGain = Unit(meta->analogGain);
    mApplied.digitalGain = Unit(meta->sensorDigitalGain);
    mApplied.ispGain = Unit(meta->ispGain);
    mApplied.residualGain = 256;
    mApplied.finalEITFactor = static_cast<uint16_t>(core.evMinusFactor);
    mApplied.luxGain = core.luxGain;
    mInput = {};
    mInput.frameCounter = meta->frameNumber;
    mInput.applied = &mApplied;
    mInput.aeLoop = 1;
    // The group's master names which of a pair's lists are this camera's;
    // a camera in no group is its own.
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const int32_t master = sc ? sc->MasterChannelGet(core.aeChannel) : -1;
    mInput.masterChannel = static_cast<uint8_t>(master >= 0 && master < 6 ? master : core.aeChannel);
    mInput.wbGainR =
        static_cast<uint16_t>(meta->awbGains[0] ? (meta->awbGains[0] > 16383 ? 65535 : meta->awbGains[0] * 4) : 16384);
    mInput.wbGainB =
        static_cast<uint16_t>(meta->awbGains[3] ? (meta->awbGains[3] > 16383 ? 65535 : meta->awbGains[3] * 4) : 16384);
    mInput.statsGain = kStatsGain;
    // The detections' windows are fractions of the picture: its size gives
    // the host section's face and body rectangles in pixels.
    mInput.detections = detections;
    mInput.inputWidth = meta->width;
    mInput.inputHeight = meta->height;
    // No tone-map result reaches a frame yet, so nothing gives an EV-minus
    // factor back: the sensor takes the whole exposure.
    mInput.evMinusReturned = false;

    core.SetStats(&mInput, &mStats);
    core.SetCurrentEITUpdateParam(&mApplied);
    // The record carries its own EIT: a suspend freezes it and the limit
    // flags compare the next exposure with it.
    mApplied.currentEIT = core.curExpParams.currentEIT;
    return true;
}

void CAEChannel::WriteResult(const aecore::sAEMetaDataExt& from, ::sAEMetaData* out, uint32_t frameNumber) const {
    WriteBase(from, out, frameNumber);
    WriteStrobe(from, out);
    if (!from.bracketingActive) return;
    out->bracketActive = 1;
    out->bracketMode = from.bracketKind;
    if (!from.cameraCount) {
        const uint32_t n = from.bracketCount < ::sAEMetaData::kEntries ? from.bracketCount : ::sAEMetaData::kEntries;
        out->entryCount = static_cast<uint8_t>(n);
        for (uint32_t k = 0; k < n; ++k) Entry(from.bracketRecords[k], out->entries[k]);
        return;
    }
    const uint32_t cameras =
        from.cameraCount < ::sAEMetaData::kCameraBlocks ? from.cameraCount : ::sAEMetaData::kCameraBlocks;
    const uint32_t count = from.bracketCount < ::sAEMetaData::kEntries ? from.bracketCount : ::sAEMetaData::kEntries;
    out->cameraBlockCount = static_cast<uint8_t>(cameras);
    for (uint32_t b = 0; b < cameras; ++b) {
        ::sAEMetaData::sCameraBlock& to = out->cameraBlocks[b];
        to.channel = from.cameras[b].channel;
        to.entryCount = static_cast<uint8_t>(count);
        for (uint32_t k = 0; k < count; ++k) Entry(from.cameras[b].entries[k], to.entries[k]);
    }
    // A plain bracket's blocks name the group's other cameras; this
    // camera's frames stay the list.
    if (from.bracketKind == kMultiChannelKind || from.bracketKind == kFlashSequenceKind) return;
    out->entryCount = static_cast<uint8_t>(count);
    for (uint32_t k = 0; k < count; ++k) Entry(from.cameras[0].entries[k], out->entries[k]);
}

// Image capture takes a frame's strobe words with its strobe flag, a
// pattern block with its projector flag, and a sequence frame's pattern
// beside its entry; its projector control then fires within its limits.
void CAEChannel::WriteStrobe(const aecore::sAEMetaDataExt& from, ::sAEMetaData* out) const {
    if (!mIR) return;
    // The cycle's start, its new exposure (the core in mode 5) and its end
    // are image capture's repeating kinds; a pair and a normal frame stay
    // regular results.
    if (from.irSequenceMode == CAEAFEIR::kSequenceRepeat || from.irSequenceMode == CAEAFEIR::kSequenceAeMode5 ||
        from.irSequenceMode == CAEAFEIR::kSequenceEnd)
        out->controlKind = static_cast<int32_t>(from.irSequenceMode);
    if (from.updateFlags & CAEAFEIR::kFlagPatternBlock)
        memcpy(out->strobe, from.irBytes, aecore::sAEMetaDataExt::kPatternBlockBytes);
    else if (from.updateFlags & CAEAFEIR::kFlagIR) memcpy(out->strobe, from.ir.state, sizeof from.ir.state);
    for (uint32_t k = 0; k < ::sAEMetaData::kEntries && k < aecore::sAEMetaDataExt::kBrackets; ++k)
        out->entryStrobeType[k] = from.ir.pattern[k];
}

void CAEChannel::WritePattern(const aecore::sAEMetaDataExt& from, ::sAEMetaDataIR* out) {
    const uint32_t n = from.bracketCount < ::sAEMetaData::kEntries ? from.bracketCount : ::sAEMetaData::kEntries;
    out->entryCount = static_cast<uint8_t>(n);
    for (uint32_t k = 0; k < n; ++k) {
        const aecore::EITUpdateParams& e = from.bracketRecords[k];
        ::sAEMetaDataIR::sPatternEntry& p = out->pattern[k];
        p.exposure = e.exposure;
        p.frameLength = e.vFrameSize;
        p.analogGain = e.analogGain;
        p.ispGain = e.digitalGain;
        p.strobeType = from.ir.pattern[k];
        p.strobeWord[0] = from.ir.patternAux[k];
        p.strobeWord[1] = 0;
    }
}

void CAEChannel::WriteProjectorModes(const aecore::sAEMetaDataExt& from, ::sAEMetaDataIR* out) const {
    if (!mIR || !out) return;
    constexpr uint32_t B = aecore::sAEMetaDataExt::kPatternBlockBytes;
    static_assert(B == ::sAEMetaDataIR::kProjectorModeBytes);
    static_assert(B * (::sAEMetaData::kEntries + 1) <= sizeof from.irBytes);
    const uint32_t n = from.bracketCount < ::sAEMetaData::kEntries ? from.bracketCount : ::sAEMetaData::kEntries;
    for (uint32_t k = 0; k < n; ++k)
        if (from.bracketRecords[k].updateFlags & CAEAFEIR::kFlagPatternBlock)
            memcpy(out->entryProjectorMode[k], from.irBytes + B * (k + 1), B);
}

void CAEChannel::Entry(const aecore::EITUpdateParams& e, ::EITUpdateParams& t) {
    t.updateFlags = e.updateFlags;
    t.frameLength = e.vFrameSize;
    t.exposure = e.exposure;
    t.analogGain = e.analogGain;
    t.ispGain = e.digitalGain;
    t.sifrExposure = e.sifrExposure;
    t.sifrAnalogGain = e.sifrAnalogGain;
    t.sifrIspGain = e.sifrDigitalGain;
    t.sifrReadoutOffset = e.sifrRdOffset;
    t.sifrRequest = static_cast<uint8_t>(e.sifrEnable);
    t.splitPD = e.splitPdReadout;
    t.bracketMode = e.bracketType;
    t.evOffset = e.bracketEVOffset;
    t.bracketIndex = e.bracketBytes[0];
    t.bracketMarks = static_cast<uint8_t>((e.bracketBytes[1] ? 1 : 0) | (e.bracketBytes[2] ? 2 : 0));
}

void CAEChannel::WriteBase(const aecore::sAEMetaData& from, ::sAEMetaData* out, uint32_t frameNumber) {
    *out = {};
    out->updateFlags = from.updateFlags;
    out->frameNumber = static_cast<uint16_t>(frameNumber + 1);
    out->exposure = from.exposure;
    out->analogGain = from.analogGain;
    out->ispGain = from.digitalGain;  // image capture takes it as the digital gain
    out->digitalGain = from.digitalGain;
    out->frameLength = from.vFrameSize;
    out->binningGain = 256;  // 1x: a full update's flags (0x40) name it too
    out->aeStable = from.isStable;
    out->lux = from.lux;
    out->controlKind = 0;
    // The host's manual exposure keeps its ISP gain apart.
    if (from.aeFrameMode == aecore::CAEAFE::kManualFrameMode) {
        out->controlKind = static_cast<int32_t>(from.aeFrameMode);
        out->ispGain = from.ispGain;
    }
}
