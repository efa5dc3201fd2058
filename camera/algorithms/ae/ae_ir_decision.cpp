// The infrared core's exposure decision: the next integration time and
// gains, whether the projector lights the next frame, and the frame's
// metadata with the projector state and the two-frame pair.
#include <string.h>

#include "camera/algorithms/ae/ae_ir_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// Turns the measurement in irAEMeta into the next frame's exposure, gains and projector state.
// SetParamsToMeetTargetEIT hands over to the infrared variant, where calculateNextSettings chooses
// by aeMode and by whether the applied frame was lit, and Apply splits the result into time and
// gain. The outcome is then converted to ticks and lines. GetMetaData later publishes the
// projector state and, if the decision requested it, the two-frame pair, so it relies on the
// decision having run.
uint32_t Min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

// E in 8.8 microseconds at unit gain.
void CAEAFEIR::Apply(float E, uint32_t limit) {
    // Zero, negative and NaN inputs become 0, and huge ones saturate, since converting an
    // out-of-range float to an integer is undefined.
    const uint64_t whole = E > 0 ? (E < 1.8e19f ? static_cast<uint64_t>(E) : UINT64_MAX) : 0;
    uint64_t e = whole >> 8;
    if (e > limit) e = limit;
    irAEMeta.nextAnalogGain = irAEMeta.nextDigitalGain = 256;
    // Gain is used only once the time reaches its limit. With a limit of 3000 us and a demand of
    // 6000 us at unit gain, 1536000 / 3000 gives 512, a gain of two. Below the limit both gains
    // stay at 256.
    if (e == limit) {
        const uint64_t g = e ? static_cast<uint16_t>(whole / e) : 0;
        irAEMeta.nextAnalogGain = static_cast<uint16_t>(g < maxHighAGC ? g : maxHighAGC);
    } else if (e < minExposureUs) {
        e = minExposureUs;
    }
    irAEMeta.nextExposureUs = static_cast<uint32_t>(e);
}

// Apply writes to the member irAEMeta, so m has to point to that same record for the results to
// meet.
void CAEAFEIR::calculateNextSettings(irAEMetaData* m) {
    // A limits the time of an unlit frame; L additionally respects the projector's longest
    // exposure and limits a lit one.
    const uint32_t A = Min32(ExposureToExpTimeUS(static_cast<uint32_t>(maxIntegration)), maxIntegrationTimeUs);
    const uint32_t P = applied.projectorMaxExposureUs, L = Min32(P, A);
    minExposureUs = minExposureUsSetting ? minExposureUsSetting : P / 5;
    // Both are in 256ths of a microsecond at unit gain, as Apply expects. With eitUs 1000,
    // brightness 24 and target 48, Etgt stands for 2000 us. The floor of 1 prevents a division by
    // zero on a black frame.
    const float Ecur = m->eitUs * 256;
    const float Etgt = Ecur * static_cast<float>(m->targetBrightness) /
                       static_cast<float>(m->usedBrightness > 1 ? m->usedBrightness : 1);
    const bool lit = applied.strobeType == kStrobeProjector;
    switch (aeMode) {
        case 2:
            // Brightness measured under the projector does not tell what an unlit frame needs, so
            // a lit frame only holds the current exposure here.
            Apply(lit ? Ecur : Etgt, lit ? L : A);
            m->nextProjectorLevel = 0;
            break;
        case 3:
        case 6:
        case 7:
        case 8:
            // The reverse of mode 2: only lit frames move towards the target. An unlit one holds
            // the exposure and, in modes 6 and 7, requests the pair that WritePair emits.
            Apply(lit ? Etgt : Ecur, L);
            if (!lit) {
                altPairPending = aeMode == 6 || aeMode == 7;
                altPairType18 = aeMode == 7;
            }
            m->nextProjectorLevel = static_cast<uint16_t>(m->projectorLevelForced);
            break;
        case 4:
            if (lit) {
                // The lit result goes to the second exposure and must be copied out before the
                // next Apply overwrites the record. The next frame itself holds the current
                // exposure, unlit.
                Apply(Etgt, L);
                secondExposureUs = m->nextExposureUs;
                secondAnalogGain = m->nextAnalogGain;
                secondDigitalGain = 256;
                secondExposureValid = 1;
            }
            Apply(Ecur, L);
            m->nextProjectorLevel = 0;
            break;
        case 5:
            Apply(Etgt, L);
            // This mode keeps a lit projector on but does not switch it on from an unlit frame.
            m->nextProjectorLevel = static_cast<uint16_t>(lit ? m->projectorLevelForced : 0);
            break;
        default:
            if (lit) {
                // The projector stays on while the target still needs at least the minimum
                // exposure. With a projector limit of 3000 us and no setting, that is 600 us;
                // below it the scene is bright enough to go unlit.
                if (Etgt >= static_cast<float>(minExposureUs) * 256 || m->decisionCount <= m->lastSwitchOnStep) {
                    Apply(Etgt, L);
                    m->nextProjectorLevel = static_cast<uint16_t>(m->projectorLevelAuto);
                } else {
                    Apply(Ecur, A);
                    m->nextProjectorLevel = 0;
                }
            } else if (Etgt < static_cast<float>(static_cast<uint32_t>(maxHighAGC * A))) {
                Apply(Etgt, A);
                m->nextProjectorLevel = 0;
            } else {
                // Reached when even the longest unlit time at the highest gain falls short. For A
                // = 16666 and a gain limit of 2048 that is 133328 us at unit gain. The first lit
                // frame starts at the full time L with unit gain.
                m->lastSwitchOnStep = m->decisionCount;
                Apply(static_cast<float>(L) * 256, L);
                m->nextProjectorLevel = static_cast<uint16_t>(m->projectorLevelAuto);
            }
            break;
    }
    if (aeMode != 4) secondExposureValid = 0;
    ++m->decisionCount;
}

uint32_t CAEAFEIR::FrameUs(uint32_t lines) const {
    if (!pixelClock) return 0;
    const uint32_t ticks = lines * virtFrmWidth;  // 32 bits, as the sensor's counter
    return static_cast<uint32_t>((static_cast<uint64_t>(ticks) * 1000000 + pixelClock / 2) / pixelClock);
}

// The lines that give the projector its rest between two lit frames.
uint32_t CAEAFEIR::SpacingLines(uint32_t frameUs, uint32_t exposureUs) const {
    // The gap between lit periods counts the frame without its new exposure, plus the applied
    // exposure. A gap of 16000 us lacks 500 us, or 81000 ticks; at a width of 1800 that is 45
    // lines, and the added one rounds up.
    const uint32_t g = frameUs - exposureUs + irAEMeta.appliedExposureUs;
    if (g > kSpacingUs - 1 || !virtFrmWidth) return 0;
    const uint64_t t = (static_cast<uint64_t>(kSpacingUs - g) * pixelClock + 500000) / 1000000;
    return static_cast<uint16_t>(t / virtFrmWidth + 1);
}

void CAEAFEIR::SetParamsToMeetTargetEIT(uint64_t, uint32_t, EITUpdateParams* r, bool, bool, uint32_t, float, int32_t,
                                        int64_t) {
    SetParamsToMeetTargetEITForIR(r);
}

void CAEAFEIR::SetParamsToMeetTargetEITForIR(EITUpdateParams* r) {
    // Returns before the decision, so a null result does not advance the decision count or touch
    // the pair request.
    if (!r) return;
    const uint32_t H = virtFrmHeight;
    calculateNextSettings(&irAEMeta);
    irAEMetaData& m = irAEMeta;
    // Apply raises short times to minExposureUs, and a configured minimum may exceed the
    // projector's limit. This second cap keeps a lit exposure within that limit.
    if (m.nextProjectorLevel && aeMode != 2) m.nextExposureUs = Min32(m.nextExposureUs, applied.projectorMaxExposureUs);
    const uint32_t ticks = UsToTicks(m.nextExposureUs);
    r->exposure = ticks;
    const uint32_t q = virtFrmWidth ? ticks / virtFrmWidth : 0;
    // The frame grows with a long exposure but is never shorter than virtFrmHeight. The
    // projector's spacing is added after the cap, so maxVirtFrmHeight does not cut it.
    r->vFrameSize = Min32(q > H ? q : H, maxVirtFrmHeight);
    r->sifrEnable = 0;
    r->sifrTurningOff = 0;
    if (m.nextProjectorLevel) r->vFrameSize += SpacingLines(FrameUs(r->vFrameSize), m.nextExposureUs);
    r->analogGain = m.nextAnalogGain;
    r->digitalGain = m.nextDigitalGain;
    r->residualGain = 256;
    // Has to follow the exposure and gain assignments, as it is computed from them.
    r->currentEIT = ComputeEIT(*r, evMinusFactor);
    r->updateFlags = kFlagsIR;
    const sAEMetaData* a = aeInput ? aeInput->applied : nullptr;
    // The full flags are used when the exposure differs from the applied one or a recompute is
    // requested. A change of gain alone does not select them, and mode 8 never does.
    if (aeMode != 8 && ((a && a->exposure != r->exposure) || recomputeRequest)) r->updateFlags = kFlagsIRFull;
}

void CAEAFEIR::WritePair(sAEMetaDataExt* ext, uint32_t F) {
    sAEMetaDataExt::sIRArea& ir = ext->ir;
    ir.pattern[0] = 6;
    ir.probePattern[0] = ir.patternAux[0] = 0;
    ir.probeNumber[0] = kNoProbe;
    // This is a reference, so the core's current parameters change too: they end with the second
    // frame's exposure and unit gains. Both records share the frame length and gains; the first
    // uses the integration time of patterns 6 and 7.
    EITUpdateParams& c = curExpParams;
    c.updateFlags = static_cast<uint16_t>(F);
    c.vFrameSize = ext->vFrameSize;
    c.exposure = UsToTicks(applied.patternExposureUs[1]);
    c.analogGain = c.digitalGain = 256;
    ext->bracketRecords[0] = c;
    ext->bracketRecords[0].bracketType = altPairType18 ? 18 : 255;
    ir.pattern[1] = kStrobeProjector;
    ir.probePattern[1] = ir.patternAux[1] = 0;
    ir.probeNumber[1] = kNoProbe;
    c.exposure = ext->exposure;
    ext->bracketRecords[1] = c;
    ext->bracketRecords[1].bracketType = 255;
    ext->bracketCount = 2;
    // Clearing the request makes each one produce a single pair.
    altPairPending = altPairType18 = 0;
}

void CAEAFEIR::Log(const sAEMetaDataExt& ext, uint32_t F) const {
    if (!pixelClock) return;
    const auto ms = [this](uint64_t ticks) {
        return static_cast<double>((ticks * 1000000 + pixelClock / 2) / pixelClock) / 1000;
    };
    const auto frameMs = [this, &ms](uint32_t lines) { return ms(static_cast<uint64_t>(lines) * virtFrmWidth); };
    if (ext.bracketCount) {
        for (uint32_t i = 0; i < 2; ++i) {
            const EITUpdateParams& b = ext.bracketRecords[i];
            CLogger::Log(i == 0
                             ? "AE-IR:AE#0 (0x%x, %d)(ec %d), exp %.3f(%llu), vTime %.3f, ag 0x%x, aemode %u, ir %u\n"
                             : "AE-IR:AE#1 (0x%x, %d)(ec %d), exp %.3f(%llu), vTime %.3f, ag 0x%x, aemode %u, ir %u\n",
                         b.updateFlags, static_cast<int>(ext.irSequenceMode), ext.bracketCount, ms(b.exposure),
                         static_cast<unsigned long long>(b.exposure), frameMs(b.vFrameSize), b.analogGain, aeMode,
                         ext.ir.pattern[i]);
        }
        return;
    }
    CLogger::Log("AE-IR:AE# (0x%x, %d), exp %.3f(%llu), vTime %.3f, ag 0x%x, aemode %u, ir %u\n", F,
                 static_cast<int>(ext.irSequenceMode), ms(ext.exposure), static_cast<unsigned long long>(ext.exposure),
                 frameMs(ext.vFrameSize), ext.analogGain, aeMode, ext.ir.state[0]);
}

void CAEAFEIR::GetMetaData(sAEMetaData* md, void* sharedAE, sCIspMetaDataSharedCTMStats*) {
    if (!md) return;
    auto* ext = static_cast<sAEMetaDataExt*>(md);
    // The sentinel stands for the projector's longest exposure and is replaced before the core's
    // GetMetaData runs.
    if (manualRequest.iTimeUs == kManualSentinelUs) manualRequest.iTimeUs = applied.projectorMaxExposureUs;
    CAEAFE::GetMetaData(md, sharedAE, nullptr);
    const uint32_t F = md->updateFlags;
    // A raw pattern block takes precedence over the decided projector state when both flags are
    // set.
    if (F & kFlagPatternBlock) {
        memcpy(ext->irBytes, patternBlock, sizeof patternBlock);
    } else if (F & kFlagIR) {
        const uint32_t s = aeMode == 2 ? 0 : irAEMeta.nextProjectorLevel ? kStrobeProjector : kStrobeNone;
        ext->ir.state[0] = s;
        ext->ir.state[1] = ext->ir.state[2] = 0;
        ext->ir.state[3] = 0xFFFFFFFF;
    }
    ext->irModeWord = taviMode;
    // Mode 5 is tested first, so a pending pair is not consumed while it is active.
    if (aeMode == 5) {
        ext->irSequenceMode = kSequenceAeMode5;
    } else if (altPairPending) {
        ext->irSequenceMode = kSequencePair;
        WritePair(ext, F);
    } else {
        ext->irSequenceMode = kSequenceNormal;
    }
    if (md->updateFlags) Log(*ext, md->updateFlags);
    ext->irAEMode = aeMode;
    if (sharedAE) HostValues(static_cast<uint8_t*>(sharedAE));
}

// The record must hold irhost::kBytes bytes. Four words of all ones mean that there is no face;
// otherwise they hold the first face's unscaled box.
void CAEAFEIR::HostValues(uint8_t* h) const {
    const auto put = [h](uint32_t at, uint32_t v) { memcpy(h + at, &v, 4); };
    put(irhost::kFaceStatusAt, irFaceStatus);
    put(irhost::kModeAt, taviMode);
    put(irhost::kFdStatusAt, taviFdStatus);
    put(irhost::kRequestAt, taviRequestWord);
    for (uint32_t i = 0; i < 4; ++i) put(irhost::kFaceAt + 4 * i, 0xFFFFFFFF);
    if (fd.descr.w[6])
        for (uint32_t i = 0; i < 4; ++i) put(irhost::kFaceAt + 4 * i, static_cast<uint32_t>(fd.rects[0][i]));
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid,
                   cols = numTilesX < kAvgGrid ? numTilesX : kAvgGrid;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint16_t v = static_cast<uint16_t>(lowResLuma[r][c]);
            // Rows are packed by the columns in use, two bytes per tile: with 12 columns the
            // second row starts 24 bytes after the first.
            memcpy(h + irhost::kLumaAt + 2 * (r * cols + c), &v, 2);
        }
    put(irhost::kP90At, static_cast<uint32_t>(irAEMeta.histP90Index));
}

}  // namespace aecore
