// The IMX303 module's calibration as its driver decodes it from the NVM:
// the distortion record in the module's two layouts (the first word the
// tag: 0xC301 values as double, 0xC401 as float), five chart blocks each for
// the chart distances 400, 700, 1000, 1500 and 2000 mm, and the field map
// that decodes one NVM field into one record field.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace imx303cal {

constexpr uint32_t kTagC3 = 0xC301, kTagC4 = 0xC401;
constexpr uint32_t kDistortionBytes = 1768;

struct sChartC3 {
    double magOcX, magOcY;
    double focusPfl[5], focusDac[5], focusPflZEstimate[5], focusSensorTemp[5];
    double vaskelH[2], vaskelB[2];  // UT modules only
};
struct sDistortionC3 {
    uint32_t tag;
    double errorReprojectionMean, errorReprojectionMax, efl, radius, ocX, ocY, disOcX, disOcY;
    // Orders 2 to 14.
    double baseInverseOrder[7], dynamicInverseOrder[7], baseOrder[7], dynamicOrder[7];
    // Orders 2 to 16.
    double baseApproxInverseCoef[8], dynamicApproxInverseCoef[8], baseApproxCoef[8], dynamicApproxCoef[8];
    sChartC3 charts[5];
    double calibrationTemperature, projectConstant;
};

struct sChartC4 {
    float magOcX, magOcY;
    float focusPfl[5], focusDac[5], focusApsE[5], focusApsW[5];
    float focusTemps[5][2];  // sensor, driver
    float coilResistanceE[5], coilResistanceW[5], coilTemp[5];
    float vaskelH[2], vaskelB[2];  // UT modules only
};
struct sDistortionC4 {
    uint32_t tag;
    float errorReprojectionMean, errorReprojectionMax, efl, radius, ocX, ocY, disOcX, disOcY;
    // Orders 0 to 14.
    float baseInverseOrder[8], dynamicInverseOrder[8], baseOrder[8], dynamicOrder[8];
    sChartC4 charts[5];
    double calibrationTemperature, projectConstant;
};
static_assert(sizeof(sDistortionC3) <= kDistortionBytes && sizeof(sDistortionC4) <= kDistortionBytes,
              "both layouts fit the distortion record");

// One NVM field: its offset and byte count (1, 2, 4, 6 or 8), where its
// value goes in the record, and how it converts (0 unsigned, 1 sign flag,
// 2 two's complement, 3 unsigned fixed point, all as float; 4 and 5 rules
// 2 and 1 over the whole 64-bit field, as double).
struct sNvmDataMap {
    uint32_t nvm, bytes, out, conversion, intBits, fracBits, exp;
    float scale, offset;
};

// Each entry's field decoded into `out`; an entry past the image or the
// record, of another byte count or conversion, leaves its field as it was
// (its count is answered).
uint32_t ParseDataByMap(const uint8_t* nvm, size_t nvmBytes, void* out, size_t outBytes, const sNvmDataMap* map,
                        size_t count);

}  // namespace imx303cal
