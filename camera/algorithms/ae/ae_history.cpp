#include "camera/algorithms/ae/ae_history.h"

#include "camera/frame/capture/exposure_update.h"

namespace aefilter {

namespace {

void Total(sAEHistoryEntry& e) {
    e.total = ((((e.exposure * e.analogGain) >> 8) * e.secondGain >> 8) * e.gO >> 8) * e.ev0 >> 8;
}

// An exposure result and a bracket frame share their field names but for
// the second gain and the SIFR readout's: those come in by value.
template <typename R>
void Fill(sAEHistoryEntry& e, const R& r, uint16_t request, uint16_t counter, uint8_t bracket, uint16_t second,
          uint16_t sifrSecond, float hdrRatio) {
    e.request = request;
    e.counter = counter;
    e.bracket = bracket;
    e.frameLength = r.frameLength;
    e.exposure = r.exposure;
    e.analogGain = r.analogGain;
    e.secondGain = second;
    e.ev0 = 256;
    e.gO = r.ispGain ? r.ispGain : 256;
    Total(e);
    e.sifrExposure = r.sifrExposure;
    e.sifrGains[0] = r.sifrAnalogGain;
    e.sifrGains[1] = sifrSecond;
    e.readoutOffset = r.sifrReadoutOffset;
    e.sifr = r.sifrRequest;
    e.hdrRatio = hdrRatio;
    e.spd = r.splitPD;
}

}  // namespace

sAEHistoryEntry& CAEHistory::Next() {
    sAEHistoryEntry& e = mRing[mCount++ % kEntries];
    e = {};
    return e;
}

void CAEHistory::Add(const ::sAEMetaData& r, uint16_t request, uint16_t counter) {
    Fill(Next(), r, request, counter, kNoBracket, r.digitalGain, r.sifrDigitalGain, r.hdrRatio);
}

// A frame's one digital gain stands for both the second gain and gO, as
// a result's does.
const sAEHistoryEntry& CAEHistory::AddBracket(const ::EITUpdateParams& f, uint16_t request, uint16_t counter,
                                              uint8_t type, float hdrRatio) {
    sAEHistoryEntry& e = Next();
    Fill(e, f, request, counter, type, f.ispGain, f.sifrIspGain, hdrRatio);
    return e;
}

const sAEHistoryEntry& CAEHistory::Append(const sAEHistoryEntry& from, uint16_t counter) {
    const sAEHistoryEntry copy = from;  // `from` may be the slot reused
    sAEHistoryEntry& e = Next();
    e = copy;
    e.counter = counter;
    return e;
}

void CAEHistory::Seed(const ::sAEMetaData& applied, uint16_t counter, int groupSifr, uint32_t fixedOffset) {
    Add(applied, 0, counter);
    sAEHistoryEntry& e = mRing[(mCount - 1) % kEntries];
    if (groupSifr != 1 || e.sifr) return;
    e.sifr = 1;
    if (e.sifrExposure && e.sifrGains[0] && e.sifrGains[1] && e.readoutOffset) return;
    e.sifrExposure = e.exposure / 4;
    e.sifrGains[0] = e.sifrGains[1] = 256;
    e.readoutOffset = fixedOffset;
}

bool CAEHistory::Update(const ::sAEMetaData& result, uint16_t counter) {
    if (result.updateFlags < 2) return false;
    Add(result, result.updateFlags, counter);
    return true;
}

}  // namespace aefilter
