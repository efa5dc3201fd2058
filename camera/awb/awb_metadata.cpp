// The frame's white-balance record: the gains before and after the colour
// calibration, their range, the colour matrix in the output colour space,
// the colour temperature, stability and the lux inputs.
#include <string.h>

#include "camera/awb/awb_core.h"

void CAWBAFE::GetMetaData(sAWBMetaData* m, void* shared) {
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
    m->state = 5;
    const uint16_t pre[4] = {u16(wbGain[0]), u16(wbGain[1]), u16(wbGain[1]), u16(wbGain[2])};
    const uint16_t fin[4] = {u16(finalGain[0]), u16(finalGain[1]), u16(finalGain[1]), u16(finalGain[2])};
    memcpy(m->preGain, pre, sizeof pre);
    memcpy(m->gain, fin, sizeof fin);
    uint32_t lo = fin[0], hi = fin[0];
    for (uint16_t g : fin) lo = g < lo ? g : lo, hi = g > hi ? g : hi;
    m->gainRange = u16(lo ? hi * 4096 / lo : 0);
    for (int i = 0; i < 4; ++i) m->normGain[i] = u16(m->gainRange ? fin[i] * 4096u / m->gainRange : 0);
    m->gainUnit = 0x4000;
    m->manualGainTag = manualGainTag;
    m->manualCctTag = manualCctTag;
    m->colorSpace = rgbColorSpace;
    m->altGainValid = spatialCcmEnable;
    m->flashGainValid = 0;
    m->sharedPresent = shared != nullptr;
    int32_t out[3][3];
    memcpy(out, ccm, sizeof out);
    RGBColorSpaceConversion(rgbColorSpace, out);
    for (int k = 0; k < 9; ++k) m->ccm[k] = static_cast<int16_t>(out[k / 3][k % 3] & 0xFFFF);
    m->cct = cct;
    m->cctForRgb = static_cast<uint16_t>(cctForRgb);
    m->colorCalGain[0] = cal[0];
    m->colorCalGain[1] = cal[1];
    m->stable = stable;
    m->lowStatsUsed = internal.lowStatsUsed;
    m->tileHistogram = tileHistogram;
    for (int i = 0; i < 3; ++i) m->wbGain[i] = u16(wbGain[i]);
    m->luxLevel = luxLevel;
    m->luxP25 = luxP25;
    m->luxP75 = luxP75;
    for (int i = 0; i < 3; ++i) m->flashLux[i] = flashLux[i];
    memcpy(m->rawHistMean, rawHistMean, sizeof rawHistMean);
    m->estimateValid = internal.estimateValid;
    memcpy(m->grayWorldGain, grayWorldGain, sizeof grayWorldGain);
    memcpy(m->rgbOfCct, rgbOfCct, sizeof rgbOfCct);
    m->rawWhitePoint[0] = static_cast<uint32_t>(internal.rawWhitePoint[0] * 4096);
    m->rawWhitePoint[1] = static_cast<uint32_t>(internal.rawWhitePoint[1] * 4096);
    m->spare = 0;
    for (int i = 0; i < 4; ++i) m->calBias[i] = static_cast<uint16_t>(sensorCalBias[i] ? (1u << 28) / sensorCalBias[i] : 0);
    m->digitalFlashValid = 0;
}
