// The IMX603's mode tables and register-setting variants. A variant holds
// one stream per mode and, at the index equal to the number of modes, the
// common stream; its version word prints as major.minor.patch from bytes
// 2, 1 and 0.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

struct sSensorRegUpdate {
    const sSensorRegister* stream;
    uint32_t count;
    const char* name;
};

struct sImx603Variant {
    const sSensorRegUpdate* entries;  // modes, then the common stream
    uint32_t modes;
    uint32_t version;
    const char* name;
};

struct sImx603Readout {
    uint16_t xStart, xEnd, yStart, yEnd;
    uint16_t cropX, cropY;
    uint16_t value;
    uint16_t rowAlign;
};

namespace imx603cfg {

// The first table (10 modes) and the second (8 modes, project version 0).
const sSensorConfigEntry* Modes(bool second, uint32_t* count);
// Fine integration time in pixel clocks; 0 outside the table.
uint32_t FineIntegration(bool second, int32_t mode);
// The readout window of a mode of the first table; null above 9.
const sImx603Readout* Readout(int32_t mode);

enum eVariant : uint32_t { eTN = 0, eTY, eWiZTN, eWiZTNES2, eWiZTY, eVariants };
const sImx603Variant& Variant(eVariant v);

}  // namespace imx603cfg
