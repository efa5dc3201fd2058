/*
 * Finds and runs the light sensor and turns its samples into light reports. After start(), the
 * sensor controller runs a prepared bus sequence on each sensor interrupt; its completion only
 * signals the run loop, where handleInterrupt() collects results and handleSample() compensates,
 * ranges and reports them. Settings are held in enableReg_, integTimeReg_ and analogGainReg_ and
 * reach the chip when setSensorEnabled(true) writes them, so a gain or time change runs as off,
 * update, on. start() clears the calibration, so it has to be loaded afterwards; without it,
 * samples are reported only in test mode.
 */
#include "alwayson/sensors/light/als_vd6286.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"

namespace {

constexpr uint8_t kRegGain = 0x33, kRegIntegration = 0x34, kRegEnable = 0x38, kRegSample = 0x42;
constexpr uint8_t kRegOffsets = 0x60, kRegOtherPart = 0x92, kRegIdentity = 0xDF, kRegDeviceId = 0xE0;
constexpr uint8_t kStatusReady = 0x02, kStatusSaturated = 0x04;
constexpr uint32_t kProbeReads = 10;
constexpr uint32_t kSaturatedCompensated = 0xFFFFFFFF;
constexpr float kSaturatedKelvin = 6504.0f;
constexpr uint32_t kShortIntervalUs = 100000;
constexpr uint16_t kNoPin = 0xFFFF;

// Thousandths for the debug lines, held within an int.
int milli(float x) {
    // Converting a float outside the int range is undefined, so NaN becomes 0 and large values
    // stick at the ends. 2147483520 is the largest float below 2^31, which makes it the last one
    // that converts. An x of 1.5 gives 1500.
    const float m = x * 1000.0f;
    if (m != m) return 0;
    if (m <= -2147483520.0f) return INT32_MIN;
    return m >= 2147483520.0f ? INT32_MAX : int(m);
}

}  // namespace

#define ALS_LOG(fmt, ...) Qel_log(3, "ALSVD6286", __LINE__, "[ALS%u] %s: " fmt, instance_, __func__, ##__VA_ARGS__)
#define ALS_DEBUG(fmt, ...)                              \
    do {                                                 \
        if (logLevel_ >= 7) ALS_LOG(fmt, ##__VA_ARGS__); \
    } while (0)
// The ranging's lines, under the method that decides.
#define ALS_RANGING(fmt, ...)                                                                                      \
    do {                                                                                                           \
        if (logLevel_ >= 7)                                                                                        \
            Qel_log(3, "ALSVD6286", __LINE__, "[ALS%u] %s: " fmt, instance_, "updateDynamicIntegrationParameters", \
                    ##__VA_ARGS__);                                                                                \
    } while (0)

// The base class is constructed before bus_, so at that point it can keep the pointer but must not
// use the object behind it. The shift turns the 7-bit address into its 8-bit form, for example
// 0x20 into 0x40.
ALSVD6286::ALSVD6286(uint32_t instance, const char* bus, uint8_t address, uint8_t registerChannel,
                     uint8_t sampleChannel)
    : ALSRadezColorDriver(instance, &bus_),
      bus_(bus, uint8_t(address << 1), registerChannel, sampleChannel, kNoPin, 0) {
    als_calibration_clear(&calibration_);
}

uint32_t ALSVD6286::probe() {
    SCMController* scm = bus_.controller();
    if (scm == nullptr) return kQelUnsupported;
    bus_.open();
    scm->armTrigger(bus_.sequence(1), 0);
    uint8_t other = 0;
    // The mask ignores the two lowest bits, so 0xE8 to 0xEB all mean that a different part answers
    // at this address. A failed read is treated the same way.
    if (bus_.readRegister(kRegOtherPart, &other, 1) != 0 || (other & 0xFC) == 0xE8) {
        Qel_log(3, "ALSVD6286", __LINE__, "[ALS%u] %s device %sfound.", instance_, "VD6286", "NOT ");
        return kQelUnsupported;
    }
    uint8_t identity = 0;
    uint32_t status = kQelUnsupported;
    // The identity read is retried up to ten times and stops at the first success. The loop is
    // entered only because status starts out as an error.
    for (uint32_t i = 0; i < kProbeReads && status != 0; ++i) status = bus_.readRegister(kRegIdentity, &identity, 1);
    if (status != 0) {
        Qel_log(3, "ALSVD6286", __LINE__, "[ALS%u] %s device %sfound.", instance_, "VD6286", "NOT ");
        return kQelUnsupported;
    }
    status = kQelUnsupported;
    // Two identity ranges are accepted, 0x00 to 0x03 and 0x1C to 0x1F. The part counts as found
    // only if the device id can be read too; a failed read leaves the id at zero rather than half
    // filled.
    if (identity <= 0x03 || (identity >= 0x1C && identity <= 0x1F)) {
        status = bus_.readRegister(kRegDeviceId, &deviceId_, 4);
        if (status != 0) deviceId_ = 0;
    } else {
        Qel_log(3, "ALSVD6286", __LINE__, "[ALS%u] %s - probed HW is not VD6286 (0x%x)\n", instance_, "probe",
                identity);
    }
    found_ = status == 0;
    Qel_log(3, "ALSVD6286", __LINE__, "[ALS%u] %s device %sfound.", instance_, "VD6286", found_ ? "" : "NOT ");
    return status;
}

uint32_t ALSVD6286::priority(uint32_t*) { return probe(); }

uint32_t ALSVD6286::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    uint32_t status = ALSRadezColorDriver::init(runLoop, row);
    ALS_DEBUG("result = 0x%x\n", status);
    return status;
}

// Puts the driver back into its uncalibrated starting state without touching the chip. The gain
// register value is looked up from the fresh ranging state, so the two agree from the first enable
// on.
void ALSVD6286::resetFields() {
    sampleCounter_ = 0;
    constant30_ = 1;
    constant46_ = 5;
    channelCount_ = kAlsChannels;
    memset(overrideValueTable_, 0, sizeof overrideValueTable_);
    memset(overrideFlagTable_, 0, sizeof overrideFlagTable_);
    overrideValues_ = overrideValueTable_;
    overrideFlags_ = overrideFlagTable_;
    als_calibration_clear(&calibration_);
    ranging_ = AlsRanging{};
    powerOn_ = wakeHintMode_ = 0;
    logLevel_ = 0;
    enableReg_ = 0;
    integTimeReg_ = kStartIntegration;
    analogGainReg_ = uint8_t(kAlsGainRegister[ranging_.gain]);
    syncMode_ = autoZero_ = 0;
    memset(autoZeroOffsets_, 0, sizeof autoZeroOffsets_);
    reportInterval_ = 0;
}

uint32_t ALSVD6286::start(RunLoop* runLoop) {
    // The handler is in place before the source joins the run loop and before the sequence is
    // armed, so the first completion already has somewhere to go.
    RunLoopEventSource::setHandler(&sampleSource_, onSamples, this);
    if (runLoop) runLoop->addEventSource(&sampleSource_.source);
    SCMController* scm = bus_.controller();
    // The sequence writes the sample register number, then reads 16 bytes: one status byte and
    // three bytes for each of five channels.
    sampleSegments_[0] = ScmSegment::inlined(kScmRegisterRead, kRegSample, 1);
    sampleSegments_[1] = ScmSegment::read(sampleBlock_, sizeof sampleBlock_);
    // One result per completion: every sensor interrupt signals the run loop.
    if (scm && found_) {
        // Armed only for a part that probe() has found. handleInterrupt() refuses to run until
        // sampling_ is set here.
        scm->runOnTrigger(bus_.sequence(1), sampleSegments_, onSampleCompletion, this, 2, 1, 0);
        sampling_ = true;
    }
    resetFields();
    // The sensor is switched off while it is configured and stays off after start(); a report
    // interval or a wake-up turns it on.
    writeReg(kRegEnable, 0x00);
    writeReg(0x32, 0x04);
    writeReg(0x36, 0x02);
    writeReg(0x31, 0xBE);
    setDeviceInfo(deviceId_, "Pyrell", "VD6286", "0");
    return 0;
}

void ALSVD6286::setDeviceInfo(uint32_t identifier, const char* codename, const char* part, const char* revision) {
    deviceId_ = identifier;
    codename_ = codename;
    partName_ = part;
    revision_ = revision;
}

uint32_t ALSVD6286::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (data == nullptr || length == 0) return kQelBadArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (id) {
        case 0: {
            if (length < 4) return kQelBadArgument;
            uint32_t interval = 0;
            memcpy(&interval, data, 4);
            ALS_LOG("set report interval %d X, _wakeHintMode = %d", int(interval), wakeHintMode_);
            // While a wake-up measurement is running, a new non-zero interval is accepted but not
            // applied. Zero still gets through, so the sensor can be stopped at any time.
            if (interval != 0 && wakeHintMode_) return 0;
            // An interval that gives the integration register already in use does not restart a
            // running sensor, and reportInterval_ then keeps its earlier value.
            if (interval != 0 && powerOn_ && als_integration_register(interval) == integTimeReg_) return 0;
            if (interval == 0) {
                setSensorEnabled(false);
                sampleCounter_ = 0;
                wakeHintMode_ = 0;
            } else {
                setALSReportInterval(interval);
            }
            updatePowerState();
            return 0;
        }
        case 7: {
            if (length < 4) return kQelBadArgument;
            if (!testMode_) return 0;
            uint32_t mask = 0;
            memcpy(&mask, data, 4);
            uint8_t gain = 0;
            // The highest set bit from 9 down to 1 becomes the gain index: a mask of 0x18 has bits
            // 3 and 4 set and selects 4. With none of them set the index is 0.
            for (uint8_t bit = 9; bit >= 1; --bit)
                if (mask & (1u << bit)) {
                    gain = bit;
                    break;
                }
            ALS_LOG("- newGain = 2^%d\n", gain);
            ranging_.gain = gain;
            updateGain();
            return 0;
        }
        case 13:
            testMode_ = bytes[0];
            // Entering and leaving test mode both return to the reference gain. Only the held
            // values change here; the chip gets them at the next enable.
            ranging_.gain = calibration_.referenceGain;
            analogGainReg_ = uint8_t(kAlsGainRegister[ranging_.gain]);
            ALS_LOG("test mode turned X %s \n", testMode_ ? "on" : "off");
            return 0;
        case 228:
            syncMode_ = bytes[0];
            ALS_LOG("SYNC mode turned %s \n", syncMode_ ? "on" : "off");
            // The sync setting only selects the enable value, so a running sensor has to be cycled
            // for it to take effect.
            if (powerOn_) {
                setSensorEnabled(false);
                setSensorEnabled(true);
            }
            return 0;
        case 229:
            autoZero_ = bytes[0];
            ALS_LOG("AZ offsets reporting turned %s \n", autoZero_ ? "on" : "off");
            return 0;
        default: return ALSRadezColorDriver::setProperty(id, data, length, client);
    }
}

uint32_t ALSVD6286::setSensorEnabled(bool on) {
    if (!on) {
        enableReg_ = 0;
        uint32_t status = writeReg(kRegEnable, 0);
        // powerOn_ follows the chip and not the request: it is cleared only after the write has
        // succeeded, and set below only after all three writes have.
        if (status == 0) powerOn_ = 0;
        return status;
    }
    // Both enable values contain the ASIEN bit, so every enable also undoes an earlier
    // setAsien(false).
    enableReg_ = syncMode_ ? kEnableSync : kEnableOn;
    // Time and gain are written before the enable register, so that the first measurement already
    // runs with them. The first failing write ends the chain.
    uint32_t status = writeReg(kRegIntegration, integTimeReg_);
    if (status == 0) status = writeReg(kRegGain, analogGainReg_);
    if (status == 0) status = writeReg(kRegEnable, enableReg_);
    if (status != 0) return status;
    ALS_LOG("_enableReg=0x%x _integTimeReg=0x%x, _analogGainReg=0x%x", enableReg_, integTimeReg_, analogGainReg_);
    powerOn_ = 1;
    return 0;
}

// Changes the ranging index and the register value together but writes nothing to the chip; the
// caller has to enable the sensor afterwards.
void ALSVD6286::selectGain(uint8_t index) {
    ranging_.gain = index;
    analogGainReg_ = uint8_t(kAlsGainRegister[index]);
}

uint32_t ALSVD6286::setALSReportInterval(uint32_t t) {
    ALS_LOG("setting report interval %u us\n", t);
    setSensorEnabled(false);
    // A boost level was chosen for the old interval, so a new interval starts again without one.
    ranging_.boost = 0;
    reportInterval_ = t;
    integTimeReg_ = als_integration_register(t);
    const AlsCalibration& c = calibration_;
    if (testMode_) {
        ranging_.boostMax = 2;
    } else if (c.calibrated) {
        // Calibration splits the intervals into three modes. With referenceMs 400 and
        // shortIntervalMs 150, 400000 us selects mode 3, 200000 us mode 2 and 120000 us mode 1.
        // The 64-bit products keep the conversion to microseconds from wrapping. The shorter the
        // interval, the fewer boost levels are allowed: 2, then 1, then 0.
        if (t == 0) {
            mode_ = 0;
        } else if (uint64_t(t) >= uint64_t(c.referenceMs) * 1000) {
            mode_ = 3;
            selectGain(c.referenceGain);
            ranging_.boostMax = 2;
        } else if (uint64_t(t) < uint64_t(c.shortIntervalMs) * 1000) {
            mode_ = 1;
            selectGain(c.mode1Gain);
            ranging_.boostMax = 0;
            // Below 100 ms a fixed register value replaces the one computed from the interval.
            if (t < kShortIntervalUs) integTimeReg_ = kShortIntegration;
        } else {
            mode_ = 2;
            selectGain(c.mode2Gain);
            ranging_.boostMax = 1;
        }
    }
    ranging_.mode = mode_;
    // Has to follow the gain selection above, since the low threshold is derived from the gain
    // index.
    updateDynamicGainThresholds();
    ALS_LOG("_integTimeReg = 0x%x", integTimeReg_);
    return setSensorEnabled(true);
}

void ALSVD6286::updateDynamicGainThresholds() {
    ranging_.updateThresholds(calibration_.referenceGain);
    ALS_DEBUG("high threshold=%d, low threshold=%d \n", ranging_.high, ranging_.low);
}

void ALSVD6286::updateGain() {
    updateDynamicGainThresholds();
    setSensorEnabled(false);
    // The index is limited to the table here because it also comes from outside, through property
    // 7. The new value reaches the chip with the enable below.
    analogGainReg_ = uint8_t(kAlsGainRegister[ranging_.gain < kAlsGains ? ranging_.gain : kAlsGains - 1]);
    ALS_DEBUG("setting gain %d register 0x%x", ranging_.gain, analogGainReg_);
    setSensorEnabled(true);
}

void ALSVD6286::updateIntegrationTime() {
    setSensorEnabled(false);
    // The level is held within 0 to 2, the entries used in the boost table. A factor of 2 at an
    // interval of 100000 us asks for 200000 us. The gain stays as it is, so the thresholds need no
    // update.
    int32_t level = ranging_.boost < 0 ? 0 : ranging_.boost > 2 ? 2 : ranging_.boost;
    uint64_t t = uint64_t(calibration_.boost[level] * float(reportInterval_));
    integTimeReg_ = als_integration_register(t);
    ALS_DEBUG("Update integration time %d", int(t));
    setSensorEnabled(true);
}

uint32_t ALSVD6286::boostedIntegrationUs(int32_t level) const {
    level = level < 0 ? 0 : level > 2 ? 2 : level;
    // Converts to the register value and back, so the log shows the time the chip can really be
    // set to and not the one requested.
    return als_integration_us(als_integration_register(uint64_t(calibration_.boost[level] * float(reportInterval_))));
}

bool ALSVD6286::updateDynamicIntegrationParameters(const uint16_t channels[kAlsChannels], bool saturated) {
    AlsRanging::Change change = ranging_.update(calibration_, channels, saturated);
    // The notes are logged before the change is applied, so each decision appears ahead of the
    // register lines it causes. The next update() discards them.
    for (uint8_t i = 0; i < ranging_.noteCount; ++i) logRanging(ranging_.notes[i]);
    if (change == AlsRanging::kGain) updateGain();
    if (change == AlsRanging::kIntegration) updateIntegrationTime();
    return change != AlsRanging::kNone;
}

// Integration-time lines give the times of the two boost levels.
void ALSVD6286::logRanging(const AlsRangingNote& n) {
    // The order of the values depends on the kind and is listed beside each enumerator; the
    // formats below rely on it.
    const int32_t* v = n.v;
    switch (n.kind) {
        case AlsRangingNote::kSaturationCancelBoost:
            ALS_RANGING("saturation - cancel integration time boost (%d -> %d us) \n", int(boostedIntegrationUs(v[0])),
                        int(boostedIntegrationUs(v[1])));
            break;
        case AlsRangingNote::kSaturationLowerGain:
            ALS_RANGING("saturation decrease gain (%d -> %d) \n", v[0], v[1]);
            break;
        case AlsRangingNote::kShortenIntegration:
            ALS_RANGING("decrease integration time (%u -> %u) \n", boostedIntegrationUs(v[0]),
                        boostedIntegrationUs(v[1]));
            break;
        case AlsRangingNote::kLengthenIntegration:
            ALS_RANGING("increase integration time (%u -> %u) \n", boostedIntegrationUs(v[0]),
                        boostedIntegrationUs(v[1]));
            break;
        case AlsRangingNote::kLengtheningRefused:
            ALS_RANGING("increase of integration time refused - could backfire (%d->%d) \n",
                        int(boostedIntegrationUs(v[0])), int(boostedIntegrationUs(v[1])));
            break;
        case AlsRangingNote::kHighCrossed:
            ALS_RANGING("crossed high threshold - gain switched %d->%d \n", v[0], v[1]);
            break;
        case AlsRangingNote::kSmallestAboveLow:
            ALS_RANGING("min channel > low threshold (%d > %d) -> decrease gain - %d->%d \n", v[0], v[1], v[2], v[3]);
            break;
        case AlsRangingNote::kBoostRefused:
            ALS_RANGING("integration time change refused - [%d] could cross threshold (%d->%d) \n", v[0], v[1], v[2]);
            break;
        case AlsRangingNote::kGainRefused:
            ALS_RANGING("gain change refused - [%d] could cross threshold (%d->%d) \n", v[0], v[1], v[2]);
            break;
        case AlsRangingNote::kSnapshotMoved:
            ALS_RANGING("more than %d percent change (diff: %d) on channel %d -> allow gain to be switched", v[0], v[1],
                        v[2]);
            break;
        case AlsRangingNote::kOscillationRefused:
            ALS_RANGING(
                "gain change (%d->%d) refused - (ch[%d]=%d < %d) could cause gain oscillation (num of skipped "
                "attempts = %d)",
                v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case AlsRangingNote::kLowCrossed:
            ALS_RANGING("crossed low threshold - gain switched %d->%d (ch[%d]=%d < %d)", v[0], v[1], v[2], v[3], v[4]);
            break;
    }
}

uint32_t ALSVD6286::loadALSCalibrationData(const void* data, uint64_t length) {
    // The size must match exactly. A rejected blob returns before dynamicRanging_ is set, so it
    // cannot switch ranging on.
    if (data == nullptr || length != kAlsCalibrationBytes) {
        if (logLevel_ >= 3) ALS_LOG("Unexpected calibration data size %d.", int(length));
        return kQelError;
    }
    uint32_t status = als_calibration_load(&calibration_, data, length);
    if (status != 0) {
        if (logLevel_ >= 3)
            ALS_LOG("Unexpected number of channels (%d) in calibration data.", static_cast<const uint8_t*>(data)[26]);
        return status;
    }
    // Entry k + 1 is the factor for a nominal gain of 2 << k, so k = 0 logs the step from 1x to
    // 2x.
    for (uint32_t c = 0; c < kAlsChannels; ++c)
        for (uint32_t k = 0; k + 1 < kAlsGains; ++k)
            ALS_DEBUG("Gain[1x->%dx] scale factor channel[%d]: %d/1000", 2 << k, int(c),
                      milli(calibration_.gainFactor[c][k + 1]));
    // From here on samples can change gain and integration time. The gain for the current
    // interval's mode is not selected here but in the next setALSReportInterval().
    dynamicRanging_ = 1;
    ALS_LOG("ALS sensor is calibrated \n");
    return 0;
}

uint32_t ALSVD6286::setAsien(bool on) {
    uint8_t value = on ? uint8_t(enableReg_ | kAsien) : uint8_t(enableReg_ & ~kAsien);
    uint32_t status = writeReg(kRegEnable, value);
    // The held value changes only when the write succeeds, so after a failure handleSample() still
    // sees the old bit and tries again. Clearing the bit in 0x23 gives 0x03.
    if (status == 0) enableReg_ = value;
    ALS_DEBUG("%ssuccessfully %s ASIEN\n", status ? "un" : "", on ? "enabled" : "disabled");
    return status;
}

void ALSVD6286::readOffsets() {
    uint8_t raw[2 * kAlsChannels] = {};
    if (bus_.readRegister(kRegOffsets, raw, sizeof raw) == 0)
        for (uint32_t c = 0; c < kAlsChannels; ++c) {
            // Each offset is little-endian sign and magnitude, with the sign in bit 9 and the
            // magnitude in the nine bits below. Bytes 0x05 0x02 make 0x205, which is -5. If the
            // read fails, the previous offsets remain.
            uint16_t w = uint16_t(raw[2 * c] | raw[2 * c + 1] << 8);
            int16_t magnitude = int16_t(w & 0x1FF);
            autoZeroOffsets_[c] = (w & 0x200) ? int16_t(-magnitude) : magnitude;
        }
    ALS_DEBUG("CH0: %d CH1: %d CH2: %d CH3: %d CH4: %d\n", autoZeroOffsets_[0], autoZeroOffsets_[1],
              autoZeroOffsets_[2], autoZeroOffsets_[3], autoZeroOffsets_[4]);
}

float ALSVD6286::luxCalculation(const uint32_t raw[kAlsChannels], uint8_t gain, float v[kAlsChannels]) {
    // Uses the integration register as it stands, so it has to run before ranging changes it for
    // the next sample.
    const float lux = als_compensate(calibration_, raw, gain, integTimeReg_, v);
    const uint32_t cycles = als_integration_steps(integTimeReg_), reference = als_reference_steps(calibration_);
    ALS_DEBUG("integCycles=%u referenceIntegCycles=%u scaleForIntegrationTime=%d/1000 \n", cycles, reference,
              int(reference * 1000 / cycles));
    ALS_DEBUG("lux=%d (CH0=%d CH1=%d CH2=%d CH3=%d CH4=%d)/1000 \n", milli(lux), milli(v[0]), milli(v[1]), milli(v[2]),
              milli(v[3]), milli(v[4]));
    return lux;
}

// One sample: `stop` ends the call (a setting changed, or an ASIEN write
// failed with `result` 1).
void ALSVD6286::handleSample(const uint8_t* block, uint64_t timestamp, bool* stop, uint32_t* result) {
    Sample s = {};
    s.timestamp = timestamp;
    s.status = block[0];
    uint32_t raw[kAlsChannels];
    for (uint32_t c = 0; c < kAlsChannels; ++c) {
        const uint8_t* p = block + 1 + 3 * c;
        // Channels arrive high byte first with 22 valid bits: 0x01 0x02 0x03 gives 66051.
        // Overrides replace the value before the saturation check, so an override of 0xFFFF also
        // forces the saturated path.
        raw[c] = uint32_t(p[0] & 0x3F) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (overrideFlags_ && overrideFlags_[c]) raw[c] = overrideValues_[c];
    }
    // A block with neither flag holds no finished measurement and is dropped without a report.
    if ((s.status & (kStatusReady | kStatusSaturated)) == 0) return;
    bool saturated = (s.status & kStatusSaturated) != 0;
    for (uint32_t c = 0; c < kAlsChannels; ++c)
        if (raw[c] == 0xFFFF) {
            ALS_DEBUG("digital saturation detected on channel %d\n", int(c));
            saturated = true;
        }
    // Gain and integration time are recorded before ranging runs, because the report must describe
    // the settings this sample was taken with.
    uint8_t gain = ranging_.gain < kAlsGains ? ranging_.gain : kAlsGains - 1;
    s.gain = kAlsNominalGain[gain];
    s.integrationUs = getIntegrationTime();
    uint16_t channels16[kAlsChannels];
    // Ranging works on 16 bits, so larger counts are capped and not wrapped: 70000 becomes 65535
    // and still looks bright.
    for (uint32_t c = 0; c < kAlsChannels; ++c) channels16[c] = uint16_t(raw[c] > 0xFFFF ? 0xFFFF : raw[c]);
    if (!saturated) {
        // ASIEN is off only after a saturated report, and the first unsaturated sample turns it on
        // again. If that fails, the sample is given up and the collecting loop ends.
        if (!(enableReg_ & kAsien) && setAsien(true) != 0) {
            *stop = true;
            *result = 1;
            return;
        }
        float v[kAlsChannels] = {};
        if (calibration_.calibrated) s.lux = luxCalculation(raw, gain, v);
        float kelvin = 0;
        if (als_colour_temperature(calibration_, v, &kelvin)) s.kelvin = kelvin;
        for (uint32_t c = 0; c < kAlsChannels; ++c)
            s.channels[c] = calibration_.calibrated && !rawReporting_ ? uint32_t(v[c]) : raw[c];
        if (dynamicRanging_) {
            // The snapshot comes first, so the first sample after a gain decrease is compared with
            // itself and cannot raise the gain straight back. The sample is still reported even if
            // ranging changes a setting for the next one.
            ranging_.takeSnapshot(raw);
            updateDynamicIntegrationParameters(channels16, false);
        }
    } else {
        // If ranging could still back off, the clipped sample is dropped and measuring goes on
        // with the new setting. Maximum lux is reported only when no setting is left to lower, or
        // when ranging is off.
        if (dynamicRanging_ && updateDynamicIntegrationParameters(channels16, true)) {
            *stop = true;
            return;
        }
        ALS_DEBUG("full saturation, report maximum lux \n");
        if ((enableReg_ & kAsien) && setAsien(false) != 0) {
            *stop = true;
            *result = 1;
            return;
        }
        for (uint32_t c = 0; c < kAlsChannels; ++c)
            s.channels[c] = calibration_.calibrated ? (rawReporting_ ? 0xFFFFu : kSaturatedCompensated) : raw[c];
        if (calibration_.calibrated) s.lux = kAlsMaxLux;
        s.kelvin = kSaturatedKelvin;
    }
    // Ranging has already seen the sample by now; only the report is withheld without calibration.
    if (!calibration_.calibrated && !testMode_) return;
    if (autoZero_) {
        readOffsets();
        memcpy(s.offsets, autoZeroOffsets_, sizeof s.offsets);
    }
    sendLightReport(s);
    // The wake-up measurement is finished once a sample has been reported, and from then on new
    // intervals are applied again.
    wakeHintMode_ = 0;
}

uint32_t ALSVD6286::handleInterrupt() {
    SCMController* scm = bus_.controller();
    ScmSequence* sequence = bus_.sequence(1);
    if (scm == nullptr || sequence == nullptr || !sampling_) return 1;
    uint32_t result = 0;
    bool stop = false;
    uint64_t timestamp = 0;
    // One signal may stand for several completed sequences, so results are collected until none is
    // left or a sample asks to stop. Each one overwrites sampleBlock_, so it must be fully handled
    // before the next is fetched.
    while (!stop && scm->collectResult(sequence, sampleSegments_, 2, 0, &timestamp))
        handleSample(sampleBlock_, timestamp, &stop, &result);
    // Re-armed on every exit, or the sensor would never sample again.
    scm->completionRearm(sequence);
    ALS_DEBUG("result: %u (status=0x%x)\n", result, sampleBlock_[0]);
    return result;
}

void ALSVD6286::onSampleCompletion(void* argument, uint32_t) {
    // Does no bus work itself; it hands over to onSamples(), which the run loop calls.
    static_cast<ALSVD6286*>(argument)->sampleSource_.signal();
}

uint32_t ALSVD6286::onSamples(void* argument, RunLoopEventSource*) {
    static_cast<ALSVD6286*>(argument)->handleInterrupt();
    return 0;
}

void ALSVD6286::alsWakeUpCallback() {
    ALS_LOG("ALS WAKEUP _powerON = %d, _wakeHintMode = %d", powerOn_, wakeHintMode_);
    // A wake-up needs calibration for its interval, and it leaves a running sensor or a wake-up
    // already in progress alone.
    if (!calibration_.calibrated || wakeHintMode_ || powerOn_) return;
    // Set before the sensor starts, so that intervals requested from now on are held off until the
    // first report.
    wakeHintMode_ = 1;
    setALSReportInterval(uint32_t(calibration_.wakeIntervalMs) * 1000);
    updatePowerState();
}
