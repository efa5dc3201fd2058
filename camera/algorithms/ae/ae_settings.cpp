// The exposure core's control settings the host's commands reach: the gain
// cap and its floor, the gain cap within the integration, the longest
// integration, the frame-size window, the flicker data and the photometer's
// measurements, and the control record the host reads.
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {

namespace {

constexpr uint32_t kUnity = 256;
constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";

template <class T>
T Smaller(T a, T b) {
    return a < b ? a : b;
}

void Put32(uint8_t* to, unsigned long at, uint64_t v) {
    const uint32_t w = static_cast<uint32_t>(v);
    memcpy(to + at, &w, 4);
}

}  // namespace

// Past the sensor's own gain the cap keeps the excess as the remainder the
// ISP adds; the frame-rate limit never stays above the cap.
void CAEAFE::StageDetectEnableSet(bool) const { CLogger::Log("%s:%d OBSOLETE\n", __func__, __LINE__); }
void CAEAFE::StageDetectEnableGet(bool*) const { CLogger::Log("%s:%d OBSOLETE\n", __func__, __LINE__); }

void CAEAFE::SetGainCap(uint32_t v) {
    if (sensorMaxAnalogGain && v > sensorMaxAnalogGain) {
        maxHighAGC = sensorMaxAnalogGain;
        gainCapRemainder = static_cast<uint32_t>(static_cast<uint64_t>(v) * kUnity / sensorMaxAnalogGain);
    } else {
        maxHighAGC = v;
        gainCapRemainder = kUnity;
    }
    maxAGC = Smaller(maxAGC, maxHighAGC);
    limitsChanged = readoutMode != 0;
}

// The type-4 table's reload asks the sensor tuning, which holds no tables
// here: the table stays as it is.
void CAEAFE::SetGainCapMin(uint32_t v) {
    const uint32_t capped = Smaller(v, maxAGC);
    minAG = capped > kUnity ? capped : kUnity;
}

void CAEAFE::SetMaxGainCapInIntegration(uint32_t v) {
    if (v == 0) {
        maxGainCapInIntegration = 0;
        return;
    }
    const uint32_t floor = minAG > kUnity ? minAG : kUnity;
    maxGainCapInIntegration = v > floor ? v : floor;
}

void CAEAFE::SetMaxIntegrationTime(uint32_t us) {
    maxIntegrationTimeUs = us;
    const uint64_t limit = static_cast<uint64_t>(us) * pixelClock / 1000000;
    maxEITOfOneFrame = Smaller(limit, minExposure + static_cast<uint64_t>(virtFrmWidth) * virtFrmHeight);
    maxIntegration = virtFrmHeight ? Smaller(limit, maxEITOfOneFrame * maxVirtFrmHeight / virtFrmHeight) : 0;
    limitsChanged = readoutMode != 0;
    recomputeRequest = maxIntegrationOverride = true;
}

// Rounded to the nearest microsecond.
uint32_t CAEAFE::GetMaxIntegrationTime() const {
    if (!pixelClock) return 0;
    return static_cast<uint32_t>((maxIntegration * 1000000 + pixelClock / 2) / pixelClock);
}

// The flicker period follows at the next Configure, frame-size window or
// boundary update.
void CAEAFE::SetFlickerDetectionData(uint32_t freq, uint32_t clock) {
    flickerFreq = freq;
    pixelClock = clock;
    pixelClockMHz = clock / 1000000;
}

// A configuration that allows split readout keeps the window in split
// lines too; the sent exposure's readout picks which one runs.
void CAEAFE::SetVirtualFrameSize(uint32_t minHeight, uint32_t maxHeight, uint32_t clock) {
    if (clock) {
        pixelClock = clock;
        pixelClockMHz = clock / 1000000;
    }
    normalMinHeight = minHeight;
    normalMaxHeight = maxHeight;
    const sEITParams& p = Active();
    const bool splitAllowed = p.splitReadoutAllowed && p.splitLineLength;
    if (splitAllowed) {
        splitMinHeight = static_cast<uint32_t>(static_cast<uint64_t>(p.lineLength) * minHeight / p.splitLineLength);
        splitMaxHeight = static_cast<uint32_t>(static_cast<uint64_t>(p.lineLength) * maxHeight / p.splitLineLength);
    }
    const bool split = splitAllowed && sentExposure && sentExposure->splitPdReadout;
    virtFrmHeight = split ? splitMinHeight : minHeight;
    maxVirtFrmHeight = split ? splitMaxHeight : maxHeight;
    limitsChanged = readoutMode != 0;
    Configure();
}

void CAEAFE::Configure() {
    const uint64_t one = minExposure + static_cast<uint64_t>(virtFrmHeight) * virtFrmWidth;
    const uint64_t longest = minExposure + static_cast<uint64_t>(maxVirtFrmHeight) * virtFrmWidth;
    maxEITOfOneFrame = maxIntegrationOverride ? Smaller(maxEITOfOneFrame, one) : one;
    maxIntegration = maxIntegrationOverride ? Smaller(maxIntegration, longest) : longest;
    // A host's 0 Hz would divide: the previous period stays.
    if (flickerFreq < (40u << 16) && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: flickerFreq %f < 40", Name(), flickerFreq / 65536.0);
    flickerPeriod = Period(flickerFreq);
    recomputeRequest = true;
}

// Entries past the count keep what they had; the record has room for two,
// and a larger count keeps two.
void CAEAFE::StoreFlickerMetaData(uint32_t status, uint32_t count, const uint32_t* freq, const uint16_t* first,
                                  const uint16_t* second) {
    if (count > kPhotometerEntries) count = kPhotometerEntries;
    photometer.status = status;
    photometer.count = static_cast<uint16_t>(count);
    for (uint32_t k = 0; k < count; ++k) {
        photometer.freq[k] = freq[k];
        photometer.first[k] = first[k];
        photometer.second[k] = second[k];
    }
}

void CAEAFE::GetControlParam(uint8_t* to) const {
    Put32(to, 0, brightnessConvSpeed);
    Put32(to, 4, stableRangeGoOut);
    Put32(to, 8, outlierClipCnt);
    Put32(to, 12, pixelClock ? maxEITOfOneFrame * 1000 / pixelClock : 0);
    Put32(to, 16, virtFrmWidth);
    Put32(to, 20, virtFrmHeight);
    Put32(to, 24, maxVirtFrmHeight);
    Put32(to, 28, maxAGC);
    Put32(to, 32, maxHighAGC);
    Put32(to, 36, flickerFreq);
    Put32(to, 40, meteringMode);
    Put32(to, 44, luxK);
    Put32(to, 48, luxS);
}

}  // namespace aecore
