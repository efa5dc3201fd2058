// VL62L0: the register-level driver of the time-of-flight proximity
// sensor (8-bit address 0xB0 on the always-on bus, 16-bit values most
// significant byte first). It probes the chip, reads its NVM into a
// calibration block, brings it up and puts it to sleep, applies the
// per-scan settings, starts a ranging and reads the result when the
// data-ready line (a GPIO event source on the run loop) fires, tunes the
// emitter level and trims the oscillator against a GPIO gate.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/gpio_source.h"
#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/sensors/proximity/gpio_pulse.h"
#include "alwayson/sensors/proximity/zovaro_statistics.h"

struct Vl62l0Calibration {
    uint8_t nvmRev[4];
    uint8_t goodSpadMap[18];
    uint8_t refSpadMap[18];
    uint8_t refSpadCount;
    uint8_t trimCodes[4];
    int8_t frequencyCorrection[4];
    float rangeOffset;
    uint8_t levelOffset;
    uint8_t levelBase;
    float frequencyMHz[4];
    uint64_t pllHz[4];
    uint8_t packed96, packed92, nvm118;
    char serial[18];
};

// One oscillator trim step from a gate: false when the gate counted no
// cycles or lasted less than a microsecond (nothing is changed).
struct Vl62l0TrimResult {
    uint8_t code;
    int steps;
    float ratio;
};
bool vl62l0_trim_step(uint32_t cycles, uint64_t gateTicks, uint64_t tickRate, double target, uint8_t code,
                      Vl62l0TrimResult* out);

class VL62L0 {
public:
    using ResultCallback = void (*)(void* context, bool success, uint64_t timeUs);
    static constexpr uint8_t kAddress8 = 0xB0;
    static constexpr uint8_t kChipId = 0xD0, kMinRevision = 0x11;
    static constexpr uint32_t kNotFound = 0xE00002C0, kBootCheckFailed = 0xE00002E9;
    static constexpr uint8_t kProtected[15] = {0x09, 0x15, 0x16, 0x17, 0x1D, 0x34, 0x35, 0x5D,
                                               0x5E, 0x5F, 0x64, 0x6D, 0x6E, 0xA8, 0xA9};
    static constexpr uint16_t kDefaultPulse[4] = {0x028A, 0x028C, 0x0296, 0x0297};
    static constexpr uint32_t kGateUs = 1000;

    VL62L0(uint32_t bus, uint16_t pin, ZovaroStatistics* statistics);

    // The data-ready source on `loop`; results go to `callback`.
    void attach(RunLoop* loop, ResultCallback callback, void* context);
    bool probe();
    // Bring-up after a probe: 0, the boot check's 0xE00002E9, or a bus error.
    uint32_t bringUp();
    uint32_t readNvm(uint8_t address, uint8_t* out, uint32_t length);
    // The serial read again from the NVM (17 characters and a zero).
    uint32_t rereadSerial(char out[18]);
    uint32_t sleep();
    uint32_t wake();
    void setSegmentMask(uint8_t mask) { levelMask_ = mask; }
    uint32_t applySpadMap();
    uint32_t applyPulseSetting(uint16_t value);
    uint32_t applyRangingConfig(uint8_t config);
    uint32_t applyFrequency(uint8_t index);
    uint32_t applyEmitterSetting(uint16_t value);
    uint32_t configureRanging();
    uint32_t tuneLevel();
    uint32_t trimOscillator(uint8_t index);
    uint32_t startRanging(uint8_t mask);
    void enableInterrupt(bool on);
    // The debug register window: refused (0xE00002CF) over a protected register.
    uint32_t readWindow(uint8_t start, uint8_t* out, uint8_t count);
    uint32_t writeWindow(uint8_t start, const uint8_t* data, uint8_t count);
    static bool coversProtected(uint8_t start, uint8_t count);

    const Vl62l0Calibration& calibration() const { return calib_; }
    const uint32_t* results() const { return results_; }
    float thermal() const { return thermal_; }
    uint8_t intStatus() const { return intStatus_; }
    float timeUnit(uint8_t k) const { return timeUnit_[k & 3]; }
    float frequencyRatio(uint8_t k) const { return frequencyRatio_[k & 3]; }
    uint8_t frequencyIndex() const { return frequencyIndex_; }
    uint8_t trimCode() const { return trimCode_; }
    uint8_t level() const { return level_; }
    uint8_t levelMask() const { return levelMask_; }
    uint16_t pulseSetting() const { return pulseSetting_; }
    uint16_t rangingA() const { return rangingA_; }
    uint16_t rangingB() const { return rangingB_; }
    uint8_t rangingConfig() const { return rangingConfig_; }
    bool asleep() const { return asleep_ != 0; }
    uint8_t segmentCount(unsigned i) const { return segmentCount_[i & 7]; }
    float segmentValue(unsigned i) const { return segmentValue_[i & 7]; }
    void setSpadSource(uint8_t source) { spadSource_ = source; }
    void setHostSpadMap(const uint8_t map[18]);
    const uint8_t* hostSpadMap() const { return hostSpadMap_; }
    GpioPulse& gate() { return gate_; }

private:
    uint32_t write8(uint8_t reg, uint8_t value);
    uint32_t write(uint8_t reg, const uint8_t* data, uint32_t length);
    uint32_t read(uint8_t reg, uint8_t* out, uint32_t length);
    uint32_t powerUpSequence();
    uint32_t oscillatorOn();
    uint32_t oscillatorOff();
    uint32_t standbySetup();
    uint32_t loadCalibration();
    uint32_t bootCheck();
    uint32_t readCalibration();
    uint32_t readSerial(char out[18]);
    void chooseReferenceSpads(const uint8_t candidates[18], uint8_t wanted);
    void decodeTrim(const uint8_t b[20]);
    void computeUnits();
    uint32_t measureSegments();
    uint32_t writeLevel(uint8_t level);
    uint32_t readLevelReading(uint32_t* reading);
    uint32_t runGate(uint32_t* cycles, uint64_t* ticks);
    uint32_t restoreAfterTrim();
    void decodeResult(const uint8_t block[31]);
    static uint32_t onDataReady(void* argument, RunLoopEventSource* source);

    I2CSlaveDevice device_;
    uint16_t pin_;
    ZovaroStatistics* stats_;
    GpioRunLoopEventSource dataReady_ = {};
    GpioPulse gate_;
    ResultCallback callback_ = nullptr;
    void* context_ = nullptr;
    Vl62l0Calibration calib_ = {};
    uint8_t frequencyIndex_ = 3, trimCode_ = 0, levelMask_ = 0xFF, level_ = 0, asleep_ = 0;
    uint16_t rangingA_ = 2048, rangingB_ = 8;
    uint8_t rangingConfig_ = 8;
    uint16_t pulseSetting_ = 0;
    uint8_t emitterHigh_ = 0xFF, emitterLow_ = 0xFF;
    uint8_t spadSource_ = 0;
    uint8_t hostSpadMap_[18] = {};
    uint32_t results_[8] = {};
    uint8_t thermalFine_ = 0, thermalCoarse_ = 0;
    float thermal_ = 0;
    uint8_t intStatus_ = 0;
    float timeUnit_[4] = {};
    float frequencyRatio_[4] = {1, 1, 1, 1};
    uint8_t segmentCount_[8] = {};
    float segmentValue_[8] = {};
};
