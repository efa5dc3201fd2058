// The host-visible AE section of a frame's host metadata: the core's
// state, the active boundaries, the AE input, the exposure tables, faces
// and bodies, the averaging grid with the face histogram, the face and
// flash diagnostics; the lux of a main-flash frame; the copy a second
// output of the frame takes. Every write is bounded by the section's room.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";

struct Section {
    uint8_t* h;
    uint32_t bytes;
    template <class T>
    void put(uint32_t at, T v) const {
        if (at <= bytes && bytes - at >= sizeof v) memcpy(h + at, &v, sizeof v);
    }
    void put(uint32_t at, const void* from, uint32_t n) const {
        if (at <= bytes && bytes - at >= n) memcpy(h + at, from, n);
    }
};

constexpr uint32_t kTableAt = 0xD0, kTableWords = 40;
constexpr uint32_t kLumaAt = 0x254, kLumaEntries = 512, kHistogramEntries = 256;
constexpr uint32_t kFacesAt = 0x178, kFaceBytes = 12, kBodiesAt = 0x1D8, kBodyBytes = 8, kMaxFaces = 8;
constexpr uint32_t kFlashOffLumaAt = 0xC44, kPreflashLumaAt = 0x1044, kMixAt = 0x7F4;
constexpr uint32_t kFlashOffMapAt = 0xE44, kPreflashMapAt = 0x1244;
constexpr uint32_t kSlowSyncBlockAt = 0x146C, kSlowSyncDecisionAt = 0x148C;
constexpr uint32_t kBodyCategory = 1;
constexpr float kFlashShareNoSlowSync = 0.8f, kSlowSyncScale = 0.3f;

// Saturating, NaN as 0: a detection's window or a lux may lie anywhere.
int16_t ToS16(float v) {
    return v != v ? 0 : v <= -32768.0f ? -32768 : v >= 32767.0f ? 32767 : static_cast<int16_t>(v);
}
int32_t ToS32(float v) {
    return v != v ? 0 : v <= -2147483520.0f ? INT32_MIN : v >= 2147483520.0f ? 2147483520 : static_cast<int32_t>(v);
}
uint32_t ToU32(float v) { return !(v > 0) ? 0 : v >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(v); }
int16_t Pixels(float v, uint32_t size) { return ToS16(v * static_cast<float>(size)); }

// Packed u16 maps of Y rows of X values from a 16-column matrix.
template <class T>
void PutMap(const Section& s, uint32_t at, const T (&m)[kAvgGrid][kAvgGrid], uint32_t X, uint32_t Y) {
    for (uint32_t r = 0; r < Y && r < kAvgGrid; ++r)
        for (uint32_t c = 0; c < X && c < kAvgGrid; ++c) s.put(at + 2 * (r * X + c), static_cast<uint16_t>(m[r][c]));
}

// The flash mix matrix at 0x7F4: Y rows (at most 17) of X values.
void PutMix(const Section& s, const uint16_t (&m)[CAEAFE::kMixRows][kAvgGrid], uint32_t X, uint32_t Y) {
    for (uint32_t r = 0; r < Y && r < CAEAFE::kMixRows; ++r)
        for (uint32_t c = 0; c < X && c < kAvgGrid; ++c) s.put<uint16_t>(kMixAt + 2 * (r * X + c), m[r][c]);
}

}  // namespace

// The flash mix matrix's rows (at most 17) of the grid's columns packed
// without gaps into the record's matrix, then the values that go with it.
void CAEAFE::PutTileMatrix(sAEMetaData* md) const {
    const uint32_t X = numTilesX < kAvgGrid ? numTilesX : kAvgGrid, Y = numTilesY < kMixRows ? numTilesY : kMixRows;
    uint16_t flat[kMixRows * kAvgGrid];
    memcpy(flat, md->tileMatrix, sizeof flat);
    for (uint32_t r = 0; r < Y; ++r)
        for (uint32_t c = 0; c < X; ++c) flat[r * X + c] = flashMixMatrix[r][c];
    memcpy(md->tileMatrix, flat, sizeof flat);
    md->brightnessDiffValue = ToU32(flash.weightedPredicted);
    md->brightnessRatio = static_cast<uint16_t>(brightnessRatio);
    memcpy(&md->tileMatrixScale, &ltmFaceAdjRatio, sizeof md->tileMatrixScale);
}

float CAEAFE::SlowSyncFlashOffWeight(float F) {
    if (F <= 10) return 1.0f;
    if (F < 20) return 1.0f - 0.7f * (F - 10) / 10;
    if (F <= 800) return 0.3f;
    if (F < 1000) return 0.3f * (1000 - F) / 200;
    return 0.0f;
}

// The preflash snapshot keeps no non-filtered face weight, so the face
// lux's weighting of a slow-sync frame does not apply.
void CAEAFE::EstimateFlashLux(sAEMetaData* meta) {
    const float F = flash.flashOff.luxEstimate, P = flash.preflash.luxEstimate;
    uint32_t lux;
    if (P < F) {
        lux = flash.flashOff.luxLevel;
    } else {
        const float D = (P - F) * (static_cast<float>(flash.r1) / 256) * (static_cast<float>(flash.r2) / 256);
        if (!flash.slowSyncInUse) {
            lux = ToU32(F + kFlashShareNoSlowSync * D + 0.5f);
        } else {
            const float w1 = SlowSyncFlashOffWeight(F);
            const float v = static_cast<float>(ToU32(F + w1 * D + 0.5f)) * kSlowSyncScale;
            lux = ToU32(v > P ? v : P);
        }
    }
    if (lux > 65535) lux = 65535;
    flashLux = lux;
    if (meta) meta->lux = static_cast<float>(lux);
}

void CAEAFE::CopyHostMetaData(uint8_t* dst, const uint8_t* src) {
    if (!dst || !src) return;
    constexpr uint32_t kWords[] = {0x68C, 0x6A0, 0x23C};
    for (uint32_t at : kWords) memcpy(dst + at, src + at, 4);
    memcpy(dst + 0x14, src + 0x14, 16);
    memcpy(dst + 0x0A, src + 0x0A, 2);
}

// Another camera's frame off the AE loop takes this core's stability,
// ratios and, while its flash exposure is applied, the flash's matrices
// and lux, in the fields and widths of its own section.
void CAEAFE::GetCrossChannelMetaData(sAEMetaData* md, uint8_t* host, uint32_t bytes) const {
    if (!md) return;
    const Section s{host, host ? bytes : 0};
    md->isStable = isStable;
    md->brightnessRatio = static_cast<uint16_t>(brightnessRatio);
    memcpy(&md->tileMatrixScale, &ltmFaceAdjRatio, sizeof md->tileMatrixScale);
    s.put<uint16_t>(0x14CC, static_cast<uint16_t>(brightnessRatio));
    s.put<int16_t>(0x1468, ToS16(ltmFaceAdjRatio * 256));
    if (!flash.applied) return;
    const uint32_t X = numTilesX < kAvgGrid ? numTilesX : kAvgGrid, Y = numTilesY < kMixRows ? numTilesY : kMixRows;
    if (Y) {
        PutTileMatrix(md);
        PutMix(s, flashMixMatrix, X, Y);
        if (X) {
            PutMap(s, kFlashOffLumaAt, flash.flashOffLuma, X, Y);
            PutMap(s, kPreflashLumaAt, flash.preflashLuma, X, Y);
        }
    }
    md->brightnessDiffValue = ToU32(flash.weightedPredicted);
    md->lux = static_cast<float>(flashLux);
    s.put<uint32_t>(0x24, flashLux);
}

void CAEAFE::GetHostMetaData(uint8_t* h, uint32_t bytes) {
    if (!h) return;
    const Section s{h, bytes};
    const AE_Input* in = aeInput;
    const bool loop = in && in->aeLoop, flashFrame = in && in->flashFrame, skip = in && in->hostSkip;
    const sEITParams& p = Active();
    const sAEMetaData* applied = in ? in->applied : nullptr;
    if (loop) s.put<uint32_t>(0x10, isStable);
    s.put<uint32_t>(0x14, flickerFreq);
    s.put<uint32_t>(0x18, flickerChanged);
    s.put<uint32_t>(0x1C, curSceneBrightnessEstimate);
    s.put<uint32_t>(0x20, targetSceneBrightness);
    s.put<uint32_t>(0x24, flashFrame ? flashLux : luxRounded[0]);
    s.put<uint32_t>(0x28, p.lineLength);
    s.put<uint32_t>(0x2C, p.splitLineLength);
    s.put<uint32_t>(0x30, p.minFrameHeight);
    s.put<uint32_t>(0x34, p.maxFrameHeight);
    s.put<uint32_t>(0x38, p.minExposure);
    s.put<uint32_t>(0x3C, p.maxAGC);
    s.put<uint32_t>(0x40, GetGainCap());
    s.put<uint32_t>(0x44, maxIntegrationOverride ? maxIntegrationTimeUs : 0);
    s.put<uint32_t>(0x48, p.pixelClock);
    s.put<uint32_t>(0x4C, p.luxGain);
    s.put<uint32_t>(0x50, p.frameRateMax);
    s.put<uint32_t>(0x54, p.frameRateMin);
    s.put<uint32_t>(0x58, p.baseIntegration);
    s.put<uint32_t>(0x5C, p.readoutOverhead);
    s.put<uint16_t>(0x60, p.minSifrOffset);
    s.put<uint16_t>(0x62, p.exposureOverhead);
    s.put<uint8_t>(0x64, static_cast<uint8_t>(p.sifrOffsetGranularity));
    s.put<uint8_t>(0x65, p.frameLengthGranularity);
    s.put<uint8_t>(0x66, static_cast<uint8_t>(p.exposureLineGranularity));
    s.put<uint8_t>(0x67, static_cast<uint8_t>(p.hdrReadoutMode | (p.splitReadoutAllowed << 1) | (videoFormatFlag << 2) |
                                              (evMinusEnable << 3)));
    s.put<uint32_t>(0x68, evMinusTarget);
    s.put<uint32_t>(0x6C, normalMinHeight);
    s.put<uint32_t>(0x70, normalMaxHeight);
    s.put<uint32_t>(0x74, stableRangeGoOut);
    s.put<uint32_t>(0x78, stableRangeGoIn);
    s.put<uint32_t>(0x7C, luxK);
    s.put<uint32_t>(0x80, luxS);
    s.put(0x84, fdMetering, kFDMeteringBytes);
    s.put<uint8_t>(0x9C, gainConvSpeedL2S);
    s.put<uint8_t>(0x9D, gainConvSpeedS2L);
    s.put<uint8_t>(0x9E, applied ? applied->splitPdReadout : 0);
    const sExposureGainLUT* main = expGainTable[kTypeCustomAE];
    const sExposureGainLUT* sifr = sifrExpGainTable[kTypeCustomAE];
    const bool ownSifr = sifr && sifr != main;
    s.put<uint8_t>(0x9F, main ? main->kind : 0);
    s.put<uint8_t>(0xA0, kTypeCustomAE);
    s.put<uint8_t>(0xA1, static_cast<uint8_t>(main ? main->count : 0));
    s.put<uint8_t>(0xA2, 0);
    s.put<uint8_t>(0xA3, static_cast<uint8_t>(ownSifr ? sifr->count : 0));
    s.put<uint32_t>(0xA4, static_cast<uint32_t>(applied ? applied->exposure : 0));
    s.put<uint32_t>(0xA8, static_cast<uint32_t>(applied ? applied->sifrExposure : 0));
    if (in) {
        s.put<uint8_t>(0xAC, in->masterChannel);
        s.put<uint8_t>(0xAD, in->master3AChannel);
        s.put<uint8_t>(0xAE, in->aeLoop);
        s.put<uint8_t>(0xAF, in->teleMatching);
        s.put<uint16_t>(0xB0, in->wbGainR);
        s.put<uint16_t>(0xB2, in->wbGainB);
        s.put<uint32_t>(0xB4, in->statsGain);
        s.put<uint32_t>(0xC8, in->inputWidth);
        s.put<uint32_t>(0xCC, in->inputHeight);
    }
    const uint32_t* region = in && in->region ? in->region : savedRegion;
    for (uint32_t k = 0; k < 4; ++k) s.put<uint32_t>(0xB8 + 4 * k, region[k]);
    // The exposure tables: the main table's pairs, then its own SIFR
    // table's while they fit.
    uint32_t words = 0;
    const auto pairs = [&](const sExposureGainLUT& t) {
        for (uint32_t i = 0; i < t.count && i < kTableEntries && words + 1 < kTableWords; ++i, words += 2) {
            s.put<uint32_t>(kTableAt + 4 * words, static_cast<uint32_t>(t.entries[i].integrationNs));
            s.put<uint32_t>(kTableAt + 4 * (words + 1), t.entries[i].gain);
        }
    };
    if (main) pairs(*main);
    if (ownSifr) pairs(*sifr);
    if (words >= kTableWords && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: exposure table size (%d) too large!", Name(),
                       static_cast<int>(words));
    s.put<float>(0x170, pixelClock ? static_cast<float>(sifrTurnoffEIT) / static_cast<float>(pixelClock) : 0.0f);
    // Faces and bodies of the frame's detection result.
    const sDetectionNode* node = in ? in->detections : nullptr;
    uint8_t faces = 0, bodies = 0;
    s.put<uint8_t>(0x174, static_cast<uint8_t>(node ? node->zerxID : 0));
    if (node) {
        const uint32_t W = in->inputWidth, H = in->inputHeight;
        const uint32_t n = node->faceCount < kMaxFaces ? node->faceCount : kMaxFaces;
        for (; faces < n; ++faces) {
            const _sROIItem& f = node->faces[faces];
            const uint32_t at = kFacesAt + kFaceBytes * faces;
            s.put<int16_t>(at, Pixels(f.window.x, W));
            s.put<int16_t>(at + 2, Pixels(f.window.y, H));
            s.put<int16_t>(at + 4, Pixels(f.window.w, W));
            s.put<int16_t>(at + 6, Pixels(f.window.h, H));
            s.put<uint8_t>(at + 8, static_cast<uint8_t>(f.Id));
            s.put<uint8_t>(at + 9, f.frt && !f.unmatch ? 1 : 0);
            const int16_t roll = ToS16(roundf(f.roll / 30.0f));
            s.put<int8_t>(at + 10, static_cast<int8_t>(roll < -128 ? -128 : roll > 127 ? 127 : roll));
        }
        for (uint32_t i = 0; i < sDetectionNode::kObjects && bodies < kMaxFaces; ++i) {
            const _sROIItemObject& o = node->objects[i];
            if (o.category != kBodyCategory) continue;
            const uint32_t at = kBodiesAt + kBodyBytes * bodies++;
            s.put<int16_t>(at, Pixels(o.window.x, W));
            s.put<int16_t>(at + 2, Pixels(o.window.y, H));
            s.put<int16_t>(at + 4, Pixels(o.window.w, W));
            s.put<int16_t>(at + 6, Pixels(o.window.h, H));
        }
    }
    s.put<uint8_t>(0x175, faces);
    s.put<uint8_t>(0x176, bodies);
    s.put<uint32_t>(0x23C, exposureMode);
    s.put<uint32_t>(0x240, 0);
    s.put<uint32_t>(0x244, frameAtMaxLength);
    s.put<uint32_t>(0x248, maxGainReached);
    s.put<uint16_t>(0x24C, exposureBiasRequest);
    s.put<uint16_t>(0x24E, static_cast<uint16_t>(meteringMode));
    const uint32_t X = numTilesX < kAvgGrid ? numTilesX : kAvgGrid, Y = numTilesY < kAvgGrid ? numTilesY : kAvgGrid;
    s.put<uint8_t>(0x250, static_cast<uint8_t>(X));
    s.put<uint8_t>(0x251, static_cast<uint8_t>(Y));
    s.put<uint16_t>(0x252, tilesMatrixMetaData);
    // The averaging grid's luma, then the face histogram.
    if (X && Y) {
        const uint32_t n = X * Y;
        PutMap(s, kLumaAt, lowResLuma, X, Y);
        const uint32_t rest = kLumaEntries - n, take = rest < kHistogramEntries ? rest : kHistogramEntries;
        s.put(kLumaAt + 2 * n, fd.state.histogram, 2 * take);
    }
    s.put(0x654, &fd.debug, sizeof fd.debug);
    s.put<uint64_t>(0x684, prevEIT);
    s.put<uint32_t>(0x68C, prevSceneBrightness);
    s.put<uint32_t>(0x690, aeSuspended);
    s.put<uint16_t>(0x694, static_cast<uint16_t>(aeMode));
    s.put<uint16_t>(0x696, static_cast<uint16_t>(aeModeEIT ? prevEIT * 256 / aeModeEIT : 0));
    s.put<uint64_t>(0x698, aeModeEIT);
    s.put<int32_t>(0x6A0, static_cast<int32_t>(ToU32(brightMean + 0.5f)));
    s.put<uint32_t>(0x6A8, maxTileChange);
    s.put<uint32_t>(0x6B8, luxRounded[1]);
    s.put<uint32_t>(0x6BC, luxRounded[2]);
    for (uint32_t k = 0; k < 55; ++k) {
        uint32_t v = fd.bodyDebug.w[k];
        if (k == 2) v = fdNonFilter.faceWeight;
        if (k == 4) v = fdNonFilter.faceAverage;
        s.put<uint32_t>(0x6D4 + 4 * k, v);
    }
    for (uint32_t k = 0; k < photometer.count && k < kPhotometerEntries; ++k) {
        s.put<uint32_t>(0x7B0 + 4 * k, photometer.freq[k]);
        s.put<uint16_t>(0x7B8 + 2 * k, photometer.first[k]);
        s.put<uint16_t>(0x7BC + 2 * k, photometer.second[k]);
    }
    s.put<uint16_t>(0x7C0, static_cast<uint16_t>(photometer.status));
    s.put<uint32_t>(0x7C4, fd.bodyDebug.w[55]);
    s.put<uint32_t>(0x7C8, flashFaceCount);
    const auto trunc = [](float v) { return ToU32(v); };
    s.put<uint32_t>(0x7CC, flash.flashOff.sceneBrightness);
    s.put<uint32_t>(0x7D0, trunc(flash.flashOffBrightness));
    s.put<uint32_t>(0x7D4, flash.preflash.sceneBrightness);
    s.put<uint32_t>(0x7D8, trunc(flash.preflashBrightness));
    s.put<uint32_t>(0x7DC, trunc(flash.predicted));
    s.put<uint32_t>(0x7E0, flash.target);
    s.put<uint32_t>(0x7E4, flashLux);
    s.put<uint32_t>(0x7E8, flash.flashOffFaceCount);
    s.put<int32_t>(0x7EC, motionVector[0] * 2);
    s.put<int32_t>(0x7F0, motionVector[1] * 64 / 24);
    // The flash mix matrix's rows (at most 17), then on a flash frame the
    // flash-off and preflash luma matrices and statistics maps.
    if (loop && Y) PutMix(s, flashMixMatrix, X, Y);
    if (loop && flashFrame && X && Y) {
        PutMap(s, kFlashOffLumaAt, flash.flashOffLuma, X, Y);
        PutMap(s, kFlashOffMapAt, flash.flashOffHighlights, X, Y);
        PutMap(s, kPreflashLumaAt, flash.preflashLuma, X, Y);
        PutMap(s, kPreflashMapAt, flash.preflashHighlights, X, Y);
    }
    if (!skip) s.put<uint32_t>(0xBF8, flash.slowSyncInUse);
    // The slow-sync decision's setting and report.
    const sSlowSyncReport& q = slowSyncReport;
    const float us = pixelClock ? 1000000.0f / static_cast<float>(pixelClock) : 0.0f;
    s.put<int32_t>(0xBFC, ToS32(q.flashTime * us));
    s.put<int32_t>(0xC00, ToS32(q.exposure * us));
    s.put<uint32_t>(0xC04, static_cast<uint32_t>(q.gain));
    const int order[8] = {1, 3, 0, 2, 6, 7, 4, 5};
    for (int k = 0; k < 8; ++k) s.put<int32_t>(0xC08 + 4 * k, ToS32(k < 4 ? q.r[order[k]] * 1000 : q.r[order[k]]));
    s.put<uint32_t>(0xC28, 0);
    s.put<uint64_t>(0xC2C, 0);
    s.put<uint16_t>(0xC34, 0);
    s.put<int32_t>(0x1448, ToS32(q.r[8] * 1000));
    s.put<int32_t>(0x144C, ToS32(q.r[9] * 1000));
    s.put<uint32_t>(0x145C, trunc(flash.weightedPredicted));
    // The report block (its five floats and a zero word) and, on a flash
    // frame, the decision record with this frame's counter.
    for (uint32_t k = 0; k < 5; ++k) s.put<float>(kSlowSyncBlockAt + 4 * k, q.block[k]);
    s.put<uint32_t>(kSlowSyncBlockAt + 20, 0);
    slowSyncReport.decision[kDecisionFrameWord] = in ? in->frameCounter : 0;
    slowSyncReport.decision[kDecisionFrameWord + 1] = 0;
    if (flashFrame)
        for (uint32_t k = 0; k < 16; ++k) s.put<uint32_t>(kSlowSyncDecisionAt + 4 * k, q.decision[k]);
    if (!skip && loop) s.put<int16_t>(0x1468, ToS16(ltmFaceAdjRatio * 256));
    if (loop) s.put<uint16_t>(0x14CC, static_cast<uint16_t>(brightnessRatio));
    s.put<uint16_t>(0x0A, 1);
}

}  // namespace aecore
