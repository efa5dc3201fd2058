// The IMX613 driver in its least form (the IMX614's is its own header): what the tuning rules
// ask of the attached sensor (whether a configuration bins or reads SIFR,
// and the sensor's id). Neither has a binning or SIFR mode yet; the class
// instance is the driver the probe made, null when none.
#pragma once
#include <stdint.h>

#include "camera/sensors/imx614/image_sensor_imx614.h"

class CImageSensorIMX613 {
public:
    CImageSensorIMX613() { instance = this; }
    virtual ~CImageSensorIMX613() {
        if (instance == this) instance = nullptr;
    }
    CImageSensorIMX613(const CImageSensorIMX613&) = delete;
    CImageSensorIMX613& operator=(const CImageSensorIMX613&) = delete;

    void BinningModeSupportGet(uint32_t, uint32_t* binning) const {
        if (binning) *binning = 0;
    }
    uint32_t IsSifrOnGet(uint64_t) const { return 0; }
    virtual uint64_t IDGet() const { return 0x613; }

    static CImageSensorIMX613* instance;
};

