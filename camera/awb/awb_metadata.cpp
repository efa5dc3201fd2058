// The frame's white-balance record: the gains before and after the colour
// calibration, their range, the colour matrix in the output colour space,
// the colour temperature, stability and the lux inputs.
#include <string.h>

#include "camera/awb/awb_core.h"

// Of the record, what image capture and algorithm control take: state,
// gains before and after the calibration, the matrix in the output colour
// space, the colour temperature and stability. The rest stays 0 until its
// readers exist.
void CAWBAFE::GetMetaData(sAWBMetaData* m, void*) {
    if (!m) return;
    uint16_t cal[2] = {colorCalGain[0], colorCalGain[1]};
    if (!colorCalGainManual) {
        GetNewCSensorCalGains(&cal[0], &cal[1], cct, sensorCalBias);
        colorCalGain[0] = cal[0];
        colorCalGain[1] = cal[1];
    }
    const auto calibrated = [](uint32_t g, uint32_t c) {
        const uint64_t v = (static_cast<uint64_t>(g) * c) >> 14;
        return static_cast<uint32_t>(v > 65535 ? 65535 : v);
    };
    finalGain[0] = calibrated(wbGain[0], cal[0]);
    finalGain[1] = wbGain[1];
    finalGain[2] = calibrated(wbGain[2], cal[1]);
    const auto u16 = [](uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); };
    *m = {};
    m->state = 5;
    const uint16_t pre[4] = {u16(wbGain[0]), u16(wbGain[1]), u16(wbGain[1]), u16(wbGain[2])};
    const uint16_t fin[4] = {u16(finalGain[0]), u16(finalGain[1]), u16(finalGain[1]), u16(finalGain[2])};
    memcpy(m->preGain, pre, sizeof pre);
    memcpy(m->gain, fin, sizeof fin);
    int32_t out[3][3];
    memcpy(out, ccm, sizeof out);
    RGBColorSpaceConversion(rgbColorSpace, out);
    for (int k = 0; k < 9; ++k) m->ccm[k] = static_cast<int16_t>(out[k / 3][k % 3] & 0xFFFF);
    m->cct = cct;
    m->stable = stable;
}
