// The IMX613's mode tables and register-setting variants. A variant holds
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

struct sImx613Variant {
    const sSensorRegUpdate* entries;  // modes, then the common stream
    uint32_t modes;
    uint32_t version;
    const char* name;
};

struct sImx613Readout {
    uint16_t xStart, xEnd, yStart, yEnd;
    uint16_t cropX, cropY;
    uint16_t value;
    uint16_t rowAlign;
};

namespace imx613cfg {

// The six modes of sensor revisions 0 and 1, or of revision 2 and above.
const sSensorConfigEntry* Modes(bool es2, uint32_t* count);
// Fine integration time in pixel clocks; 0 outside the table.
uint32_t FineIntegration(int32_t mode);
// The readout window of a mode; null above 5.
const sImx613Readout* Readout(int32_t mode);

// The register streams: TN modules, TY modules of revisions 0-1 and 2 on.
enum eVariant : uint32_t { eTN = 0, eTY, eTYES2, eVariants };
const sImx613Variant& Variant(eVariant v);

}  // namespace imx613cfg
