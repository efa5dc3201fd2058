// The common class of the accelerometer, gyroscope and compass services: a
// calibration the host installs (property 11 the matrix, 26 the offset),
// applied while the calibrated output is selected (property 13 clear), and
// every sample published as a 22-byte three-axis record.
#pragma once
#include "alwayson/sensors/axis/axis_record.h"
#include "alwayson/sensors/base/ruvin_sensor.h"
#include "alwayson/sensors/support/sensor_noise.h"

class CorvaneAxisSensor : public RuvinSensor {
public:
    explicit CorvaneAxisSensor(int32_t diagonal);

    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;

    const AxisCalibration& calibration() const { return calibration_; }
    // Test mode 7: noise into the three axes and the timestamp, from a
    // 73-byte argument (byte 4 seeds with the u32 at 5; specs at 9, 25, 41,
    // 57 for the timestamp, x, y, z).
    uint32_t testCommand(uint32_t currentMode, uint32_t newMode, const uint8_t* data, uint64_t size) override;

    // The calibration hooks: the non-zero word that comes with a
    // calibration (the motion sensors take their range from it), and the
    // word answered with it.
    virtual uint32_t applyCalibrationRange(uint32_t) { return 0; }
    virtual uint32_t getCalibrationWord(uint32_t* word) {
        *word = 0;
        return 0;
    }
    // Sample statistics (property 82 switches them, 83 reads or clears
    // them): all u32, the value extremes signed.
    struct Statistics {
        uint32_t samples;
        int32_t minX, maxX, minY, maxY, minZ, maxZ;
        uint32_t minInterval, maxInterval;  // between consecutive timestamps (low 32 bits)
        uint32_t minDelay, maxDelay;        // from a sample's timestamp to its publication
        uint32_t eventSamples;
    };
    static_assert(sizeof(Statistics) == 48, "statistics block");
    const Statistics& statistics() const { return stats_; }
    int32_t calibrationLevel() const { return calLevel_; }
    int32_t calibrationIndex() const { return calIndex_; }

protected:
    // Takes a calibration of `level` (1 property 11, 2 property 39, 3
    // properties 75/76) and sub-index; 0 also when it is ignored.
    uint32_t acceptCalibration(int32_t level, int32_t index, uint32_t word, const int32_t* matrix);
    uint32_t setLevel2(const uint8_t* data, uint64_t length);
    uint32_t setOffset(const uint8_t* data, uint64_t length);
    uint32_t getCalibration(void* out, QelAnswerLength* length);

    // Index 0 samples, index 1 event samples (each with its own sequence).
    void sendSample(uint16_t type, uint64_t timestamp, uint32_t extra, int32_t x, int32_t y, int32_t z,
                    uint32_t index = 0);

    void updateStatistics(uint64_t timestamp, int32_t x, int32_t y, int32_t z, uint32_t index);

    AxisCalibration calibration_;
    uint64_t lastTimestamp_ = 0;
    uint8_t statsEnabled_ = 0;
    Statistics stats_ = {};
    int32_t calLevel_ = -1;
    int32_t calIndex_ = -1;
    uint32_t sequence_[2] = {};
    NoiseSpec noise_[4] = {};  // timestamp, x, y, z
    SensorNoise generator_;
};
