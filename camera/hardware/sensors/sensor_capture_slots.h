// How the drivers answer the capture's slots of the sensor base: the
// black-level readings as five words each, and the readout window as the
// rows the capture names.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

// The signed readings as they are (two's complement).
inline void BlackLevelWords(const int32_t* in, uint32_t* out) {
    if (!out) return;
    for (int i = 0; i < 5; ++i) out[i] = static_cast<uint32_t>(in[i]);
}

// The output rows of the capture's window `first` to `last`: it starts the
// digital crop's rows early. 0 when no row is left.
inline uint16_t CaptureWindowRows(const CImageSensor& sensor, uint16_t first, uint16_t last) {
    uint16_t cropX = 0, cropY = 0;
    sensor.SensorDigitalCropGet(&cropX, &cropY);
    const uint32_t rows = last >= first ? uint32_t{last} - first + 1 : 0;
    return rows > cropY ? static_cast<uint16_t>(rows - cropY) : 0;
}
