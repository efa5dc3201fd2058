/*
 * Runs one channel's white balance for each frame and fills the frame's result record. Frame first
 * lets Inputs check the arguments and load the core with statistics, flash state and frame rate;
 * Step then runs the core, projects the flash white point and writes the record. Step relies on
 * what Inputs has just put into the core, so the two must run in that order for the same frame.
 * The core carries gains and flash results between the steps, while the previous frame number
 * carries over from frame to frame.
 */
#include "camera/algorithms/awb/awb_channel.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

// Both records are cleared first, so each field not named here is zero.
void CAWBChannel::SystemColourConfig(sAWBCSCCopy* csc, sAWBColorHistCopy* hist) {
    *csc = {};
    csc->lumaWeight[1] = 1;
    csc->chroma[0][0] = 4096;
    csc->chroma[1][2] = 4096;
    csc->offset[0] = csc->offset[1] = 126;  // 16384 / 65536 x (126 - 64) = 15.5
    *hist = {};
    hist->axisScale[0] = hist->axisScale[1] = 16384;
}

// Configuring here puts the colour conversion and histogram set-up in the core before the first
// frame.
CAWBChannel::CAWBChannel(const char* name, CObject* parent) : core(name, parent) { Configure(); }

void CAWBChannel::Configure() {
    sAWBCSCCopy csc;
    sAWBColorHistCopy hist;
    SystemColourConfig(&csc, &hist);
    core.UpdateCSCConfig(&csc);
    core.UpdateColorHistConfig(&hist);
}

// On false nothing but the `refused` count has changed: `out`, the core and the previous frame
// number are as before.
bool CAWBChannel::Frame(const uint8_t* stats, uint32_t size, const sMetaData* meta, sAWBMetaData* out, bool hold,
                        const uint32_t* flashOffLux, uint8_t* shared) {
    if (!Inputs(stats, size, meta, out, flashOffLux)) return false;
    Step(*meta, out, hold, flashOffLux, shared);
    return true;
}

bool CAWBChannel::Inputs(const uint8_t* stats, uint32_t size, const sMetaData* meta, sAWBMetaData* out,
                         const uint32_t* flashOffLux) {
    if (!stats || !meta || !out || size < sizeof(_FE_3A_Stats_Ridez)) {
        ++refused;
        return false;
    }
    core.SetMultiCamFlag(0);
    core.SetStats(reinterpret_cast<const _FE_3A_Stats_Ridez*>(stats), nullptr, size);
    // Non-null lux values mark a flash frame. They are capped at 65535 because a bare cast to 16
    // bits would wrap a bright value to a small one.
    if (flashOffLux) {
        const auto held = [](uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); };
        core.SetFlashStateForHistAWB(1, held(flashOffLux[0]), held(flashOffLux[1]), held(flashOffLux[2]));
    } else {
        core.SetFlashStateForHistAWB(0, 0, 0, 0);
    }
    // The rate the white balance runs at: the frames since the last one it
    // ran on divide the sensor's (the first frame after a start has none).
    uint64_t rate = meta->frameRateQ8 ? meta->frameRateQ8 : kDefaultFrameRate;
    // At a rate of 7680 (30 frames a second), frames 10 and 12 are two apart and give 3840, or 15.
    // A repeated or lower frame number skips the division, which avoids dividing by zero, and
    // keeps the sensor's full rate.
    if (previousSeen && previousFrame < meta->frameNumber)
        rate = rate * 256 / (meta->frameNumber - previousFrame) / 256;
    previousFrame = meta->frameNumber, previousSeen = true;
    core.SetFrameRateForHistAWB(static_cast<uint16_t>(rate > 65535 ? 65535 : rate));
    return true;
}

void CAWBChannel::Step(const sMetaData& meta, sAWBMetaData* out, bool hold, const uint32_t* flashOffLux,
                       uint8_t* shared) {
    sAWBFrameInput f{};
    f.frameNumber = meta.frameNumber;
    f.channel = static_cast<uint32_t>(meta.channel);
    // A gain of zero is replaced by 256, so the core is not handed a zero gain.
    f.analogGain = meta.analogGain ? meta.analogGain : 256;
    f.digitalGain = meta.sensorDigitalGain ? meta.sensorDigitalGain : 256;
    f.ispGain = meta.ispGain ? meta.ispGain : 256;
    f.exposure = meta.exposureLines;
    // A lux that is not finite or not positive becomes 0 here, while PhotometerStep below gets the
    // value as it came.
    f.aeLux = isfinite(meta.lux) && meta.lux > 0 ? meta.lux : 0;
    f.awbRestore = meta.awbHandOver;
    // The frame record names no digital-flash frame: `f.digitalFlash` stays 0.
    if (!hold) core.Process(&f);
    core.PhotometerStep(meta.lux);
    // Cleared for each frame because MainFlashWhitePoint runs on flash frames only; otherwise
    // FlashResult would report an old capture again.
    core.mainFlashResult = 0;
    if (flashOffLux) MainFlashWhitePoint(meta);
    // The filter's part of the record is the only one that outlives the clearing, so it is set
    // aside and put back before the core fills in the rest.
    const sAWBFilterTail filter = out->filter;
    *out = {};
    out->filter = filter;
    core.GetMetaData(out, shared);
    if (hold) out->state = 0;
    // Must follow GetMetaData: it reads the calibration gains from the record, which was zeroed
    // just above.
    FlashResult(out, shared);
    ++frames;
}

bool CAWBChannel::ProjectedLED(uint32_t type) { return (type >= 1 && type <= 3) || (type >= 6 && type <= 11); }

// The main-flash capture of a type-10 LED keeps the ambient gains: its
// flash result reaches the record apart.
void CAWBChannel::MainFlashWhitePoint(const sMetaData& meta) {
    constexpr uint32_t kCaptureLED = 10;
    constexpr uint16_t kFlashJustOn = 3;
    // Decided before the early return below. Type 10 is also a projected type, so its capture goes
    // on to the projection unless the flash is skipped.
    core.mainFlashResult =
        meta.flashCapture && meta.flashMode == kCaptureLED && core.flashState == kFlashJustOn && !meta.flashSkip;
    if (!ProjectedLED(meta.flashMode) || meta.flashSkip) return;
    awbflash::sPerModuleLEDCalibData calib{};
    calib.valid = meta.ledCalibValid;
    calib.led1RG = meta.ledCalib[0], calib.led1BG = meta.ledCalib[1];
    calib.led2RG = meta.ledCalib[2], calib.led2BG = meta.ledCalib[3];
    // Without a projection neither the count nor the log line is made.
    if (!core.ProjectFlash(meta.flashStrength, meta.flashLedRatio, meta.flashMode, calib)) return;
    ++projected;
    CLogger::Print(
        "%s: flash white point, LED type %u at %.2f (ratio %.2f): share %.3f, gains R %u B %u, "
        "flash R %u B %u\n",
        core.Name(), static_cast<unsigned>(meta.flashMode), static_cast<double>(meta.flashStrength),
        static_cast<double>(meta.flashLedRatio), static_cast<double>(core.flashWp.flashShare),
        static_cast<unsigned>(core.wbGain[0]), static_cast<unsigned>(core.wbGain[2]),
        static_cast<unsigned>(core.flashWp.flashWpGain[0]), static_cast<unsigned>(core.flashWp.flashWpGain[2]));
}

void CAWBChannel::FlashResult(sAWBMetaData* out, uint8_t* shared) const {
    if (!core.mainFlashResult) return;
    // Applies a 2.14 calibration gain: 8192 with 20480 (1.25) gives 10240. The product is formed
    // in 64 bits so it cannot overflow before the shift, and the result is capped to fit 16 bits.
    const auto calibrated = [](uint32_t g, uint32_t c) {
        const uint64_t v = (static_cast<uint64_t>(g) * c) >> 14;
        return static_cast<uint16_t>(v > 65535 ? 65535 : v);
    };
    const uint32_t* g = core.flashWp.flashWpGain;
    // Order is R, G, G, B, with green left uncalibrated; the host's copy below leaves out the
    // second green by taking entries 0, 1 and 3.
    const uint16_t gains[4] = {calibrated(g[0], out->colorCalGain[0]), static_cast<uint16_t>(g[1]),
                               static_cast<uint16_t>(g[1]), calibrated(g[2], out->colorCalGain[1])};
    out->flashGainValid = 1;
    out->altGainValid = 1;
    out->flashShare = core.flashWp.flashShare;
    memcpy(out->flashGain, gains, sizeof gains);
    // The host's section is optional; the record already has the flash result by now.
    if (!shared) return;
    // The host's section: R, G, B at 564 and its flag at 812.
    const uint16_t rgb[3] = {gains[0], gains[1], gains[3]}, written = 1;
    memcpy(shared + 564, rgb, sizeof rgb);
    memcpy(shared + 812, &written, sizeof written);
}
