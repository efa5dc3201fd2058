// The exposure and frame timing a synchronised slave camera takes from its
// master: the frame length that keeps the slave's frames beside the
// master's (3 lines shorter when the master's sync line paces it, 3 longer
// when it runs free), and the exposure scaled by the AE ratio between the
// two cameras, bounded by the slave's frame, its anti-flicker period and
// its largest gain.
#pragma once
#include <stdint.h>

#include "camera/frame/capture/exposure_update.h"

class CImageSensor;

namespace mssync {

constexpr uint32_t kSyncLineMargin = 3;
// The exposure above which camera 1 as frame master keeps its slaves'
// exposure as it is (8.2 ms of slave clock).
constexpr uint32_t kLongExposureUs = 8200;

// The slave's frame length (lines) and exposure clocks from the master's
// record `m` (exposure in master clocks, frame length in master lines) into
// `s`: exposure and SIFR exposure rescaled by the clocks, the frame length
// from the master's frame time (at least the slave's shortest frame), the
// SIFR readout offset rescaled to the new length.
void AdjustSlaveTiming(const CImageSensor& master, const CImageSensor& slave, bool hardwarePaced, sAEMetaData* s);

struct sMatchLimits {
    float splitRatio = 1.0f;
    bool frameMasterIsCamera1 = false;
    uint32_t maxExposureUs = 0;  // 0: none
    uint32_t maxGain = 0;        // 8.8 product of the three stages, 0: none
    uint32_t flickerWord = 0;    // the master's anti-flicker word, 0: none
    // The group's frame rate (8.8 fps): below 59 fps the SIFR readout
    // window is the longer one.
    uint32_t frameRateQ8 = 0;
    // The slave's own frames run SIFR: a master record with SIFR words
    // then splits the slave's exposure too.
    bool slaveSifr = false;
    // The rear pair's form: no window by rate, the readout offset the
    // master's rescaled to the slave's lines, no margin lines.
    bool rearPair = false;
};

// The SIFR readout windows by the group's rate, and the rate between them.
constexpr uint32_t kSifrWindowSlowUs = 16085, kSifrWindowFastUs = 7800, kSifrWindowRateQ8 = 0x3B00;
constexpr float kSifrShare = 0.25f;

// The SIFR exposure and gains of `s` for a share `ratio` of its exposure
// (ticks) and analogue gain: whole `unit`s where the share is at least
// one, blended below it, at most `maxExposure`; the digital gain as the
// normal one's.
void SetSifrParam(sAEMetaData* s, float ratio, uint64_t maxExposure, uint64_t unit);

// The slave's exposure from the master's record `m` and the ratio of the
// slave's AE ratio to the master's: `s` takes the master's timing (above)
// and the exposure and gains that give the master's brightness times the
// ratio. A ratio at or below 0, or not a number, is taken as 1.
void ExposureMatching(const CImageSensor& master, const CImageSensor& slave, const sAEMetaData& m, sAEMetaData* s,
                      float ratio, bool hardwarePaced, const sMatchLimits& limits);

}  // namespace mssync
