#include "camera/algorithms/ae/ae_history.h"

#include "camera/frame/capture/exposure_update.h"

namespace aefilter {

void CAEHistory::Add(const ::sAEMetaData& r, uint16_t request, uint16_t counter) {
    sAEHistoryEntry& e = mRing[mCount % kEntries];
    e = {};
    e.request = request;
    e.counter = counter;
    e.bracket = kNoBracket;
    e.frameLength = r.frameLength;
    e.exposure = r.exposure;
    e.analogGain = r.analogGain;
    e.secondGain = r.digitalGain;
    e.ev0 = 256;
    e.gO = r.ispGain ? r.ispGain : 256;
    e.total = ((((r.exposure * e.analogGain) >> 8) * e.secondGain >> 8) * e.gO >> 8) * e.ev0 >> 8;
    e.sifrExposure = r.sifrExposure;
    e.sifrGains[0] = r.sifrAnalogGain;
    e.sifrGains[1] = r.sifrDigitalGain;
    e.readoutOffset = r.sifrReadoutOffset;
    e.sifr = r.sifrRequest;
    e.hdrRatio = r.hdrRatio;
    e.spd = r.splitPD;
    ++mCount;
}

void CAEHistory::Seed(const ::sAEMetaData& applied, uint16_t counter) { Add(applied, 0, counter); }

bool CAEHistory::Update(const ::sAEMetaData& result, uint16_t counter) {
    if (result.updateFlags < 2) return false;
    Add(result, result.updateFlags, counter);
    return true;
}

}  // namespace aefilter
