// The host's manual exposure: taken only while AE is suspended, applied by
// the next frame's step as the exposure the sensor gets (a frame of the
// requested rate, or of free length for rate 0) and marked in the next
// record (frame mode 258, the request's ISP gain and frame value).
#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";
constexpr uint64_t kRateUs = 256000000;  // a frame's microseconds times its 8.8 rate

}  // namespace

bool CAEAFE::SetManualAERequest(const ManualAESetting& s) {
    if (!aeSuspended) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, __LINE__, "%s: manual settings ignored.", Name());
        return false;
    }
    manualRequest = s;
    manualPending = true;
    return true;
}

// The request's rate within the configuration's; 0 (also after the clamp)
// leaves the frame length free at the slowest rate.
uint32_t CAEAFE::ManualFrameRate(bool* free) const {
    const sEITParams& p = Active();
    const uint32_t lo = p.frameRateMin, hi = p.frameRateMax;
    uint32_t rate = manualRequest.frameRate;
    *free = rate == 0;
    if (*free) return lo;
    if (rate < lo || rate > hi) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, __LINE__, "%s: requested frame rate %d, not supported in range (%d, %d)",
                           Name(), static_cast<int>(rate), static_cast<int>(lo), static_cast<int>(hi));
        rate = rate < lo ? lo : hi;
        *free = rate == 0;
    }
    return rate;
}

void CAEAFE::ManualPath() {
    const sEITParams& p = Active();
    EITUpdateParams& e = curExpParams;
    brightnessRatio = 256;
    bool free = false;
    const uint32_t rate = ManualFrameRate(&free);
    // A configuration without rates bounds only by the request.
    const uint64_t frameUs = rate ? kRateUs / rate : manualRequest.iTimeUs;
    const uint64_t t = frameUs < manualRequest.iTimeUs ? frameUs : manualRequest.iTimeUs;
    e.exposure = static_cast<uint32_t>((static_cast<double>(pixelClock) * static_cast<double>(t)) / 1e6 + 0.5);
    const uint64_t line = p.lineLength ? p.lineLength : (virtFrmWidth ? virtFrmWidth : 1);
    const uint64_t sifrUs = pixelClock ? static_cast<uint64_t>(fixedSifrRdOffset) * line * 1000000 / pixelClock : 0;
    const sAEMetaData* applied = aeInput ? aeInput->applied : nullptr;
    const bool sifr = applied && applied->hdrReadout && frameUs >= t + sifrUs;
    if (sifr) {
        const uint64_t offset =
            fixedSifrRdOffset > p.exposureOverhead ? (fixedSifrRdOffset - p.exposureOverhead) * line : 0;
        e.sifrExposure = e.exposure / 4 < offset ? e.exposure / 4 : offset;
        e.sifrRdOffset = fixedSifrRdOffset;
        e.sifrEnable = 1;
        e.splitPdReadout = 0;
    } else {
        e.sifrExposure = 0;
        e.sifrRdOffset = 0;
        e.sifrEnable = 0;
        e.splitPdReadout = p.splitReadoutAllowed && readoutPolicy != 1;
    }
    const bool split = e.splitPdReadout && p.splitLineLength && splitMaxHeight;
    maxVirtFrmHeight = split ? splitMaxHeight : normalMaxHeight;
    virtFrmHeight = split ? splitMinHeight : normalMinHeight;
    virtFrmWidth = split ? p.splitLineLength : static_cast<uint32_t>(line);
    const uint64_t width = virtFrmWidth ? virtFrmWidth : 1;
    const uint64_t frameLines = rate ? static_cast<uint64_t>(pixelClock) * 256 / rate / width : 0xFFFFFFFFu;
    if (free) {
        uint64_t lines = e.exposure / width + exposureMarginLines + (e.sifrEnable ? fixedSifrRdOffset : 0);
        if (lines < virtFrmHeight) lines = virtFrmHeight;
        e.vFrameSize = static_cast<uint32_t>(lines < frameLines ? lines : frameLines);
    } else {
        e.vFrameSize = static_cast<uint32_t>(frameLines);
    }
    e.sifrWeight = 1.0f;
    e.auxGain = 256;
    // A gain of 0 is taken as 1x: the sensor has no gain of 0.
    e.analogGain = manualRequest.analogGain ? manualRequest.analogGain : 256;
    e.digitalGain = manualRequest.digitalGain ? manualRequest.digitalGain : 256;
    e.sifrAnalogGain = e.sifrEnable ? e.analogGain : 0;
    e.sifrDigitalGain = e.sifrEnable ? e.digitalGain : 0;
    if (sentExposure) e.sensorModeByte = sentExposure->sensorModeByte;
    e.residualGain = 256;
    e.currentEIT = (((e.exposure * e.analogGain) >> 8) * e.digitalGain >> 8) * evMinusFactor >> 8;
    e.updateFlags = kFlagsFull;
    isStable = true;
    brightAtLimit = darkAtLimit = false;
}

}  // namespace aecore
