// The brightness model's calibration record: filled from the
// "brightness-service" node's properties (17 of them flagged, all required)
// and, in the DAC-code model, from the built-in defaults of the board.
#pragma once
#include <stddef.h>
#include <stdint.h>

class QumbDictionary;

struct BacklightCalibration {
    int32_t lMaxProduct, lMidProduct, lMinProduct;  // 16.16 nits
    int32_t nits2mA[3];                             // 16.16: square, linear, constant terms
    const uint8_t* mA2DACPart1;                     // 16-bit codes, in the property's bytes
    uint16_t part1Entries;
    int32_t part1MaxCurrent;  // 16.16 mA
    const uint8_t* mA2DACPart2;
    uint16_t part2Entries;
    int32_t part2MaxCurrent;  // 16.16 mA; the hardware's maximum current
    int32_t calibratedMaxCurrent, calibratedMidCurrent;
    int32_t mA2Nits[3];
    uint32_t iDAC2mAEntries;
    const uint8_t* iDAC2mA;
    double a2, a1, a0;  // nits to code, of the relative luminance
    double b2, b1, b0;  // code to nits
    uint16_t maxiDAC, miniDAC, midiDAC, nitsAtMaxCode;
    uint32_t maxCode;
    uint32_t transportType;
};

constexpr size_t kBacklightCalibrationFlags = 17;

// One property into the record: sets its flag when the key is flagged and
// its value has the right size; logs a wrong size. Other keys are ignored.
void parseBrightnessProperty(BacklightCalibration* record, bool* flags, bool dacCodeModel, const char* key,
                             const void* bytes, size_t length, bool isData, const char* valueClass);

// The DAC-code model's defaults: set B for "DispTargetK47", else set A.
void applyDacCodeDefaults(BacklightCalibration* record, bool setB);

// The 16-bit code at `index` of a table in property bytes.
uint16_t calibration_code(const uint8_t* table, uint32_t index);
