// The core's debug overlay: the exposure it runs (primary and SIFR), the
// scene it meters and its face-exposure values, the frame period and the
// metering window; and at a restart the two weight maps it meters with.
#include "camera/algorithms/ae/ae_core.h"
#include "camera/frame/overlay/overlay_service.h"

namespace aecore {
namespace {

// One of these three bits is enough for the exposure record to be built and sent.
constexpr uint32_t kOverlayAEFlags = eDebugOverlay_flagAE | eDebugOverlay_flagFDAE | eDebugOverlay_flagFDAETracking;
// Tested against the core's own debugFlags, not against the flags of the overlay service.
constexpr uint32_t kDebugWeightOverlays = 1u << 5;
constexpr uint32_t kOverlayChannels = 5;

}  // namespace

// The two maps have different element widths, so the type tag given with each must follow its
// array: 32 bits for tileWeights, 16 for centerWeightFDAE.
void CAEAFE::SendWeightMaps() {
    SendMap("customWindowWeights", tileWeights, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32,
            eDebugOverlay_mapPlain);
    SendMap("centerWeightFDAE", centerWeightFDAE, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU16,
            eDebugOverlay_mapPlain);
}

void CAEAFE::SendOverlayData() {
    COverlayService* o = COverlayService::instance;
    // Channels 5 and up, or a missing service, send nothing; this check must stay ahead of the
    // first use of the service.
    if (aeChannel >= kOverlayChannels || !o) return;
    const uint32_t flags = o->Flags();
    const int ch = aeChannel;
    const EITUpdateParams& e = curExpParams;
    // A pixel clock of 0 is taken as 1, so that the divisions below stay finite.
    const float clock = pixelClock ? static_cast<float>(pixelClock) : 1.0f;
    if (flags & kOverlayAEFlags) {
        sDebugOverlay_ae r{};
        r.avg = static_cast<int32_t>(meteredBrightness);
        r.tgt = static_cast<int32_t>(targetSceneBrightness);
        r.valid = e.currentEIT;
        r.exposure = static_cast<float>(e.exposure) / clock;
        r.word0 = e.exposure;
        // The divisor is 256 cubed: three gains of 256 show as 1.0. The SIFR gain has two factors
        // and divides by 256 squared. The product is formed in double, where it cannot wrap as an
        // integer would.
        r.gain = static_cast<float>(static_cast<double>(e.analogGain) * e.digitalGain * e.residualGain / 16777216.0);
        r.field0 = static_cast<uint64_t>(e.sifrWeight * static_cast<float>(e.currentEIT));
        r.sifrExposure = static_cast<float>(e.sifrExposure) / clock;
        r.word1 = e.sifrExposure;
        r.sifrGain = static_cast<float>(static_cast<double>(e.sifrAnalogGain) * e.sifrDigitalGain / 65536.0);
        r.lux = luxEstimate;
        // The frequency is held in 65536ths.
        r.flicker = static_cast<float>(flickerFreq) / 65536.0f;
        r.damp = e.sifrWeight;
        r.carried[0] = e.sifrEnable;
        r.carried[1] = e.leaveSplitReadout;
        r.carried[2] = e.sifrTurningOff;
        r.carried[3] = e.sifrRdOffset;
        // Two counters share one word: 3 detections and 1 loss give 0x30001.
        r.carried[4] = static_cast<uint32_t>(fd.state.detectionCount) << 16 | fd.state.lossCount;
        // computeExposureParameters numbers its debug words like this: 0 face average, 5 scene
        // target, 7 final blend, 8 and 9 the blended average and target.
        r.faceAvg = fd.debug.w[0];
        r.sceneTgt = fd.debug.w[5];
        r.faceFactor = fd.debug.w[7];
        r.sceneAvg = fd.debug.w[8];
        r.faceTgt = fd.debug.w[9];
        r.ltmFactor = ltmFaceAdjRatio;
        o->setAEData(ch, r);
    }
    // Lines times line width over the clock: 3000 x 4000 / 360000000 gives 0.033.
    if ((flags & eDebugOverlay_flagFPS) && sentExposure)
        o->setFramePeriod(ch, static_cast<float>(static_cast<double>(sentExposure->vFrameSize) * virtFrmWidth / clock));
    if (debugFlags & kDebugWeightOverlays)
        o->setLut(ch, "logHistY+scA", fd.state.histogram, 256, eDebugOverlay_genU16, eDebugOverlay_lutLogBars,
                  static_cast<int>(curSceneBrightnessEstimate));
    if (flags && aeInput && aeInput->region) {
        const uint32_t* p = aeInput->region;
        const uint32_t w = aeInput->inputWidth, h = aeInput->inputHeight;
        // The region is in thousandths of the input: 500 of a width of 1920 gives 960. The 64-bit
        // product keeps large values from wrapping before the division.
        const uint32_t roi[4] = {static_cast<uint32_t>(static_cast<uint64_t>(p[0]) * w / 1000),
                                 static_cast<uint32_t>(static_cast<uint64_t>(p[1]) * h / 1000),
                                 static_cast<uint32_t>(static_cast<uint64_t>(p[2]) * w / 1000),
                                 static_cast<uint32_t>(static_cast<uint64_t>(p[3]) * h / 1000)};
        o->setDisplayRect(ch, roi, aeInput->frameCounter);
    }
}

}  // namespace aecore
