/*
 * Drives a proximity ranging chip over I2C: it identifies the chip, reads its factory calibration,
 * configures and trims it, and turns each data-ready interrupt into decoded results for a
 * callback. bringUp fills calib_, on which the later frequency, level, spad and trim steps depend.
 * After that, startRanging arms the interrupt and starts a measurement, and onDataReady disarms
 * it, reads the result and calls back, so each further measurement needs another startRanging.
 * Errors travel as nonzero codes, and several fields mirror chip registers so that unchanged
 * settings need no bus traffic. The same pin serves as data-ready input and as gate output during
 * oscillator trimming, so the two cannot overlap.
 */
#include "alwayson/sensors/proximity/vl62l0.h"

#include <math.h>
#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/proximity/zovaro_log.h"
#include "ziv/device.h"

namespace {

// Leaves the enclosing function with the first nonzero status, so any clean-up further down is
// skipped. Functions that must restore the chip chain their statuses by hand instead.
#define VL_TRY(expr)            \
    do {                        \
        uint32_t s_ = (expr);   \
        if (s_ != 0) return s_; \
    } while (0)

constexpr uint32_t kTuneTarget = 384;
constexpr uint8_t kLevelMax = 42;
constexpr uint32_t kGpioTrimConfig = 2049, kGpioNormalConfig = 2048;
constexpr char kSerialAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZZZ";
constexpr uint8_t kReferenceCandidates[24] = {0x53, 0x56, 0x52, 0x57, 0x51, 0x54, 0x50, 0x55, 0x4D, 0x58, 0x4C, 0x59,
                                              0x49, 0x5C, 0x48, 0x5D, 0x4F, 0x5A, 0x4E, 0x5B, 0x4B, 0x5E, 0x4A, 0x5F};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
// Joins the top two bits of four bytes, the first byte highest: C0, 40, 80, 00 (hex) give 11 01 10
// 00, which is D8.
uint8_t pack_top_bits(const uint8_t b[4]) {
    return uint8_t((b[0] & 0xC0) | ((b[1] >> 2) & 0x30) | ((b[2] >> 4) & 0x0C) | (b[3] >> 6));
}
// A busy wait in microseconds (the kernel's delay counts timebase ticks).
void wait_us(uint64_t us) {
    uint64_t until = Qel_get_current_timestamp() + us;
    while (Qel_get_current_timestamp() < until) ZIV_delay_ticks(1);
}

}  // namespace

// The statistics pointer is used without a null check on failure paths, so it must be valid for as
// long as the driver runs. The gate length is set once here, and runGate's wait relies on the same
// constant.
VL62L0::VL62L0(uint32_t bus, uint16_t pin, ZovaroStatistics* statistics)
    : device_(Qel_i2c_controller(bus), I2CController::kAnySlot, kAddress8, 0x100),
      pin_(pin),
      stats_(statistics),
      gate_(pin) {
    gate_.setLength(kGateUs);
}

// Logs a failure and hands it on without counting it. The failure counters belong to the callers,
// which know what kind of operation was lost.
uint32_t VL62L0::write(uint8_t reg, const uint8_t* data, uint32_t length) {
    uint32_t s = device_.writeRegister(reg, data, length);
    if (s) ZOVARO_LOG(3, "VL62L0", "i2c %s to register %u returned error 0x%X", "write", reg, s);
    return s;
}

uint32_t VL62L0::write8(uint8_t reg, uint8_t value) { return write(reg, &value, 1); }

uint32_t VL62L0::read(uint8_t reg, uint8_t* out, uint32_t length) {
    uint32_t s = device_.readRegister(reg, out, length);
    if (s) ZOVARO_LOG(3, "VL62L0", "i2c %s to register %u returned error 0x%X", "read", reg, s);
    return s;
}

// The source is one-shot and starts no measurement; startRanging arms it for each one. With a null
// loop the source is still initialised, so arming and disarming it work on a set-up object, but it
// is added to no loop.
void VL62L0::attach(RunLoop* loop, ResultCallback callback, void* context) {
    callback_ = callback;
    context_ = context;
    GpioRunLoopEventSource::init(&dataReady_, pin_);
    RunLoopEventSource::setHandler(&dataReady_.base, onDataReady, this);
    GpioRunLoopEventSource::setPolarity(&dataReady_, 0);
    dataReady_.oneShot = 1;
    if (loop) loop->addEventSource(&dataReady_.base.source);
}

void VL62L0::enableInterrupt(bool on) {
    if (on) GpioRunLoopEventSource::arm(&dataReady_);
    else GpioRunLoopEventSource::disarm(&dataReady_);
}

// The condition stops at the first bus error, and a failed read never reaches the comparison. The
// id must match exactly, while any revision from the minimum upward is accepted.
bool VL62L0::probe() {
    uint8_t id = 0, rev = 0;
    if (device_.controller() == nullptr) return false;
    device_.controller()->initialise(0);
    if (write8(4, 0x18) || read(0, &id, 1) || read(1, &rev, 1)) return false;
    return id == kChipId && rev >= kMinRevision;
}

uint32_t VL62L0::oscillatorOn() {
    VL_TRY(write8(113, 0));
    VL_TRY(write8(20, 1));
    VL_TRY(write8(12, 14));
    VL_TRY(write8(197, 1));
    wait_us(17);
    VL_TRY(write8(9, 26));
    wait_us(75);
    return 0;
}

// Undoes oscillatorOn's writes to 9, 197, 12 and 20 in the reverse order. Register 113 is left
// alone; standbySetup gives it its next value.
uint32_t VL62L0::oscillatorOff() {
    VL_TRY(write8(9, 24));
    VL_TRY(write8(197, 0));
    VL_TRY(write8(12, 0));
    return write8(20, 0);
}

uint32_t VL62L0::standbySetup() {
    static constexpr uint8_t kSteps[][2] = {{113, 4}, {12, 14}, {197, 1}, {7, 1}, {8, 1}, {90, 1}, {2, 2}, {19, 0}};
    for (const auto& s : kSteps) VL_TRY(write8(s[0], s[1]));
    return 0;
}

// Soft reset and the fixed set-up both bring-up and wake begin with.
uint32_t VL62L0::powerUpSequence() {
    static constexpr uint8_t kSteps[][2] = {{254, 1}, {254, 0}, {4, 0x18}, {13, 12},
                                            {22, 4},  {3, 6},   {117, 0},  {193, 0}};
    for (const auto& s : kSteps) VL_TRY(write8(s[0], s[1]));
    return oscillatorOn();
}

// The memory is read in four-byte words, while callers give byte addresses. Address 54 with length
// 6 starts at word 13, skips two bytes, takes two, then takes all four of word 14. Callers must
// first switch reading on through registers 5, 39 and 38, as bringUp and rereadSerial do.
uint32_t VL62L0::readNvm(uint8_t address, uint8_t* out, uint32_t length) {
    uint32_t word = address >> 2, skip = address & 3, taken = 0;
    while (taken < length) {
        uint8_t data[4];
        VL_TRY(write8(45, uint8_t(word)));
        VL_TRY(write8(46, 0));
        VL_TRY(write8(46, 1));
        VL_TRY(read(47, data, 4));
        for (uint32_t i = skip; i < 4 && taken < length; ++i) out[taken++] = data[i];
        // Just the first word can begin in the middle; later words are taken from their first
        // byte.
        skip = 0;
        ++word;
    }
    return 0;
}

// Takes candidates in the fixed order of preference until enough are found. Fewer may be available
// than wanted, so refSpadCount records the number actually enabled.
void VL62L0::chooseReferenceSpads(const uint8_t candidates[18], uint8_t wanted) {
    memset(calib_.refSpadMap, 0, sizeof calib_.refSpadMap);
    uint8_t enabled = 0;
    for (uint8_t n : kReferenceCandidates) {
        if (enabled >= wanted) break;
        // Spad n is bit n & 7 of byte n >> 3: 0x53 is 83, hence byte 10, bit 3.
        if (candidates[n >> 3] & (1u << (n & 7))) {
            calib_.refSpadMap[n >> 3] |= uint8_t(1u << (n & 7));
            ++enabled;
        }
    }
    calib_.refSpadCount = enabled;
}

// Needs calib_.nvmRev to be read already, since the revision selects both the byte positions and
// the scale factors. Each trim code is followed by its signed frequency correction, so the highest
// position, 18, uses byte 19, the last of the 20.
void VL62L0::decodeTrim(const uint8_t b[20]) {
    uint8_t rev = calib_.nvmRev[2];
    static constexpr float kLate[4] = {11.91f, 12.09f, 12.83f, 13.09f};
    static constexpr float kEarly[4] = {11.91f, 12.83f, 12.9f, 13.09f};
    calib_.trimCodes[3] = b[4];
    calib_.frequencyCorrection[3] = int8_t(b[5]);
    const uint8_t* codes;
    static constexpr uint8_t kLateCodes[3] = {14, 10, 16}, kRev37Codes[3] = {14, 16, 18}, kEarlyCodes[3] = {4, 4, 4};
    codes = rev > 37 ? kLateCodes : rev == 37 ? kRev37Codes : kEarlyCodes;
    for (unsigned k = 0; k < 3; ++k) {
        calib_.trimCodes[k] = b[codes[k]];
        calib_.frequencyCorrection[k] = int8_t(b[codes[k] + 1]);
    }
    for (unsigned k = 0; k < 4; ++k) {
        calib_.frequencyMHz[k] = rev > 37 ? kLate[k] : kEarly[k];
        // For 12.09 MHz this is 12.09 * 64 / 6, about 128.96 million.
        calib_.pllHz[k] = uint64_t(calib_.frequencyMHz[k] * 64 / 6 * 1000000);
    }
    calib_.levelOffset = b[7] & 0x3F;
    calib_.levelBase = uint8_t(b[6] >> 3);
    // A stored base of zero, meaning b[6] below 8, is replaced by 10. tuneLevel takes its lower
    // limit from this base and writeLevel subtracts it.
    if (calib_.levelBase == 0) calib_.levelBase = 10;
    // The byte is signed: 0xF6 is -10, which gives -5.0 above revision 32 and -2.0 otherwise.
    calib_.rangeOffset = float(int8_t(b[8])) * (rev > 32 ? 0.5f : 0.2f);
}

// The revision bytes come first because the address of the wanted count, decodeTrim and readSerial
// all depend on them. An error part way leaves calib_ partly filled.
uint32_t VL62L0::readCalibration() {
    VL_TRY(readNvm(8, calib_.nvmRev, 4));
    uint8_t rev = calib_.nvmRev[2];
    uint8_t group = 0, raw[20] = {}, candidates[18] = {}, wanted = 0;
    VL_TRY(readNvm(67, &group, 1));
    group >>= 6;
    VL_TRY(readNvm(54, raw, 6));
    // The group says which six bytes of the 18-byte map were stored: group 2 fills bytes 6 to 11.
    // Group 0 leaves no candidates, and then no reference spad is chosen. The bytes are copied,
    // inverted, before raw is reused for the trim data.
    if (group >= 1 && group <= 3)
        for (unsigned i = 0; i < 6; ++i) candidates[6 * (group - 1) + i] = uint8_t(~raw[i]);
    VL_TRY(readNvm(rev <= 38 ? 88 : 69, &wanted, 1));
    VL_TRY(readNvm(36, calib_.goodSpadMap, 18));
    for (auto& b : calib_.goodSpadMap) b = uint8_t(~b);
    VL_TRY(readNvm(60, raw, 20));
    decodeTrim(raw);
    uint8_t one = 0, four[4] = {};
    VL_TRY(readNvm(118, &one, 1));
    calib_.nvm118 = uint8_t(~one & 7);
    VL_TRY(readNvm(96, four, 4));
    calib_.packed96 = pack_top_bits(four);
    VL_TRY(readNvm(92, four, 4));
    calib_.packed92 = pack_top_bits(four);
    VL_TRY(readSerial(calib_.serial));
    chooseReferenceSpads(candidates, wanted);
    return 0;
}

uint32_t VL62L0::readSerial(char out[18]) {
    uint8_t serial[17];
    VL_TRY(readNvm(92, serial, 17));
    // An index past the alphabet reads as its last letter.
    for (unsigned i = 0; i < 17; ++i) {
        unsigned index = serial[i] & 0x3F;
        out[i] = calib_.nvmRev[2] >= 33
                     ? kSerialAlphabet[index < sizeof kSerialAlphabet - 1 ? index : sizeof kSerialAlphabet - 2]
                     : char(index + 0x20);
    }
    out[17] = 0;
    return 0;
}

uint32_t VL62L0::rereadSerial(char out[18]) {
    VL_TRY(write8(5, 4));
    VL_TRY(write8(39, 1));
    wait_us(50);
    VL_TRY(write8(38, 1));
    // From here the read-out is switched off again even if reading failed, and the read error
    // takes precedence over one from switching off. The stored serial changes only after a good
    // read.
    uint32_t s = readSerial(out);
    uint32_t off = write8(38, 0);
    if (off == 0) off = write8(39, 0);
    if (off == 0) off = write8(5, 9);
    if (s == 0) memcpy(calib_.serial, out, sizeof calib_.serial);
    return s ? s : off;
}

// Used by both bring-up and wake. It returns trimCode_ to the factory code and the chip to the
// factory spad map, so a trim result or a host map has to be applied again after wake.
uint32_t VL62L0::loadCalibration() {
    VL_TRY(write(78, calib_.refSpadMap, 6));
    VL_TRY(write(72, calib_.refSpadMap + 6, 6));
    VL_TRY(write(84, calib_.refSpadMap + 12, 6));
    VL_TRY(write(54, calib_.goodSpadMap, 18));
    trimCode_ = calib_.trimCodes[frequencyIndex_];
    VL_TRY(write8(52, trimCode_));
    VL_TRY(write8(15, 0x90));
    return write8(53, 7);
}

uint32_t VL62L0::bootCheck() {
    uint8_t status[2] = {};
    VL_TRY(write8(5, 1));
    wait_us(750);
    VL_TRY(read(148, status, 2));
    // The check fails only when bit 0x20 is set in both bytes; one alone passes.
    if ((status[0] & 0x20) && (status[1] & 0x20)) return kBootCheckFailed;
    return 0;
}

void VL62L0::computeUnits() {
    for (unsigned k = 0; k < 4; ++k) {
        // A correction counts ten-thousandths: 25 gives a ratio of 1.0025. The time unit is 1/64
        // of a period in microseconds, about 0.00129 at 12.09 MHz, and the test below keeps a zero
        // frequency from dividing.
        frequencyRatio_[k] = 1 + calib_.frequencyCorrection[k] / 10000.0f;
        if (calib_.frequencyMHz[k] > 0) timeUnit_[k] = frequencyRatio_[k] / calib_.frequencyMHz[k] / 64;
    }
}

// Selects one segment at a time through a one-bit mask and samples its two thermal counts. Fine 3
// and coarse 40 give a count of 43 and a value of 40.3999. The last mask stays in register 112
// until configureRanging writes 0xFF.
uint32_t VL62L0::measureSegments() {
    for (unsigned i = 0; i < 8; ++i) {
        uint8_t thermal[2] = {};
        VL_TRY(write8(112, uint8_t(1u << i)));
        VL_TRY(write8(22, 0));
        VL_TRY(write8(90, 1));
        wait_us(5);
        VL_TRY(write8(90, 0));
        VL_TRY(read(166, thermal, 2));
        segmentCount_[i] = uint8_t(thermal[0] + thermal[1]);
        segmentValue_[i] = thermal[0] * 0.1333f + thermal[1];
    }
    return 0;
}

uint32_t VL62L0::bringUp() {
    VL_TRY(powerUpSequence());
    VL_TRY(write8(5, 4));
    VL_TRY(write8(39, 1));
    wait_us(50);
    VL_TRY(write8(38, 1));
    VL_TRY(readCalibration());
    VL_TRY(write8(38, 0));
    VL_TRY(write8(39, 0));
    VL_TRY(write8(5, 9));
    VL_TRY(loadCalibration());
    ZOVARO_LOG(5, "VL62L0", "rev ctrl: %x %x %x %x", calib_.nvmRev[0], calib_.nvmRev[1], calib_.nvmRev[2],
               calib_.nvmRev[3]);
    VL_TRY(bootCheck());
    VL_TRY(write8(5, 9));
    // The host map starts as the factory map, so choosing the host source before setHostSpadMap
    // still writes a filled map.
    memcpy(hostSpadMap_, calib_.goodSpadMap, sizeof hostSpadMap_);
    computeUnits();
    // Set before the segments are measured, so an error there still leaves the chip marked awake.
    asleep_ = 0;
    return measureSegments();
}

// Tries the write up to three times, with a 1 ms pause after each, the successful one included.
// asleep_ changes only on success, so a failed call can be repeated.
uint32_t VL62L0::sleep() {
    if (asleep_) return 0;
    VL_TRY(write8(113, 0));
    uint32_t s = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        s = write8(17, 3);
        wait_us(1000);
        if (s == 0) break;
    }
    if (s == 0) asleep_ = 1;
    return s;
}

uint32_t VL62L0::wake() {
    if (!asleep_) return 0;
    bool found = false;
    for (int attempt = 0; attempt < 30 && !found; ++attempt) {
        uint8_t id = 0;
        // The results of these two writes are ignored, since a sleeping chip may not answer; the
        // id read decides. Thirty attempts of just over 1 ms each bound the wait to some 32 ms
        // plus bus time.
        write8(17, 0);
        wait_us(70);
        write8(4, 0x18);
        found = read(0, &id, 1) == 0 && id == kChipId;
        wait_us(1000);
    }
    if (!found) return kNotFound;
    VL_TRY(powerUpSequence());
    VL_TRY(loadCalibration());
    VL_TRY(bootCheck());
    VL_TRY(write8(5, 9));
    // Cleared last, so a failure in any earlier step lets the next call run the whole wake
    // sequence again.
    asleep_ = 0;
    return 0;
}

void VL62L0::setHostSpadMap(const uint8_t map[18]) { memcpy(hostSpadMap_, map, sizeof hostSpadMap_); }

// setHostSpadMap merely stores its map; this call is what sends the chosen one to the chip.
uint32_t VL62L0::applySpadMap() { return write(54, spadSource_ ? hostSpadMap_ : calib_.goodSpadMap, 18); }

// Zero selects the default for the current frequency, so the frequency should be applied first.
// The mirror is updated after the write succeeds, which lets a failed setting be tried again
// rather than skipped as unchanged.
uint32_t VL62L0::applyPulseSetting(uint16_t value) {
    if (value == 0) value = kDefaultPulse[frequencyIndex_];
    if (value == pulseSetting_) return 0;
    uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    VL_TRY(write(109, bytes, 2));
    pulseSetting_ = value;
    return 0;
}

// Any value other than 1 selects the second configuration and is recorded as 8. The fields change
// before the write, so they hold the new values even if it fails.
uint32_t VL62L0::applyRangingConfig(uint8_t config) {
    bool short_config = config == 1;
    rangingA_ = short_config ? 1024 : 2048;
    rangingB_ = short_config ? 10 : 8;
    rangingConfig_ = short_config ? 1 : 8;
    return write8(29, short_config ? 10 : 0x38);
}

// The index is masked to the four table entries, so 5 means 1. Ratio and trim code go back to
// factory values here, so a trim must follow this call to last.
uint32_t VL62L0::applyFrequency(uint8_t index) {
    frequencyIndex_ = index & 3;
    computeUnits();
    trimCode_ = calib_.trimCodes[frequencyIndex_];
    return write8(52, trimCode_);
}

// Above 255 the low byte goes to all six registers, so 0x0107 writes 7 to each. Up to 255 the
// fixed values 3, 5 and 0 are written, whatever the number.
uint32_t VL62L0::applyEmitterSetting(uint16_t value) {
    uint8_t high = value > 255, low = uint8_t(value);
    if (high == emitterHigh_ && low == emitterLow_) return 0;
    uint8_t pair36[2] = {3, 3}, pair96[2] = {5, 5}, pair34[2] = {0, 0};
    if (high) pair36[0] = pair36[1] = pair96[0] = pair96[1] = pair34[0] = pair34[1] = low;
    VL_TRY(write(36, pair36, 2));
    VL_TRY(write(96, pair96, 2));
    VL_TRY(write(34, pair34, 2));
    emitterHigh_ = high;
    emitterLow_ = low;
    return 0;
}

uint32_t VL62L0::configureRanging() {
    VL_TRY(oscillatorOff());
    levelMask_ = 0xFF;
    VL_TRY(write8(112, 0xFF));
    VL_TRY(standbySetup());
    static constexpr uint8_t kSteps[][2] = {{14, 11}, {6, 5},  {36, 3}, {37, 3}, {196, 0x45}, {24, 3}, {23, 0x3E},
                                            {93, 2},  {94, 5}, {95, 1}, {98, 2}, {99, 2},     {96, 5}, {97, 5}};
    for (const auto& s : kSteps) VL_TRY(write8(s[0], s[1]));
    static constexpr uint8_t kTiming[2] = {0x09, 0x82};
    VL_TRY(write(107, kTiming, 2));
    VL_TRY(write(104, kTiming, 2));
    pulseSetting_ = kDefaultPulse[frequencyIndex_];
    uint8_t pulse[2] = {uint8_t(pulseSetting_ >> 8), uint8_t(pulseSetting_)};
    VL_TRY(write(109, pulse, 2));
    VL_TRY(write8(100, 12));
    uint8_t status = 0;
    VL_TRY(read(148, &status, 1));
    // The starting level is set only while status bit 0x40 is clear; otherwise level_ keeps its
    // earlier value.
    if (!(status & 0x40)) {
        level_ = uint8_t(calib_.levelBase + calib_.levelOffset);
        VL_TRY(write8(102, level_));
    }
    return 0;
}

// While tuning, the register takes the level relative to the base: level 15 over base 10 sends 5,
// followed by 22.
uint32_t VL62L0::writeLevel(uint8_t level) {
    uint8_t bytes[2] = {uint8_t(level - calib_.levelBase), 22};
    return write(102, bytes, 2);
}

uint32_t VL62L0::readLevelReading(uint32_t* reading) {
    uint8_t bytes[4] = {};
    wait_us(1037);
    VL_TRY(read(154, bytes, 4));
    *reading = be32(bytes);
    return 0;
}

// Searches for the level whose reading sits just above the target, using a temporary pulse
// setting. It relies on readings rising with the level, and it moves at most ten steps from the
// clamped start.
uint32_t VL62L0::tuneLevel() {
    static constexpr uint8_t kTunePulse[2] = {0x00, 0x15};
    uint32_t s = write(109, kTunePulse, 2);
    uint8_t floor = uint8_t(calib_.levelBase + 1);
    if (level_ < floor) level_ = floor;
    if (level_ > kLevelMax) level_ = kLevelMax;
    uint32_t reading = kTuneTarget;
    if (s == 0) s = writeLevel(level_);
    if (s == 0) s = readLevelReading(&reading);
    if (s == 0 && reading > kTuneTarget) {
        for (int i = 0; i < 10 && s == 0 && calib_.levelBase < level_ && reading > kTuneTarget; ++i) {
            --level_;
            s = writeLevel(level_);
            if (s == 0) s = readLevelReading(&reading);
        }
        // The downward search stops one level too low, so go back up. If 20, 19 and 18 read 400,
        // 390 and 380, the result is 19. This also keeps the level above the base when the search
        // reaches it.
        ++level_;
    } else if (s == 0 && reading < kTuneTarget) {
        for (int i = 0; i < 10 && s == 0 && level_ <= 41 && reading < kTuneTarget; ++i) {
            ++level_;
            s = writeLevel(level_);
            if (s == 0) s = readLevelReading(&reading);
        }
    }
    if (s) stats_->countFailure(kZovaroFailureLevel);
    uint8_t pulse[2] = {uint8_t(pulseSetting_ >> 8), uint8_t(pulseSetting_)};
    uint8_t status = 0;
    // Runs after a failed search too: the temporary pulse would otherwise remain while
    // pulseSetting_ claims the normal one, and applyPulseSetting would skip the correction. The
    // search's error is returned first.
    uint32_t finish = write(109, pulse, 2);
    if (finish == 0) finish = read(148, &status, 1);
    if (finish == 0) finish = write8(102, level_);
    return s ? s : finish;
}

uint32_t VL62L0::runGate(uint32_t* cycles, uint64_t* ticks) {
    uint32_t s = gate_.start(1);
    if (s) {
        ZOVARO_LOG(3, "VL62L0", "Generation of Pulse returned error: 0x%X", s);
        return s;
    }
    // Waits 100 us beyond the gate so that the count is finished when read. At about 12 MHz a 1 ms
    // gate gives some 12,000 cycles, well within the 16-bit counter.
    wait_us(kGateUs + 100);
    uint8_t count[2] = {};
    VL_TRY(read(171, count, 2));
    *cycles = uint32_t(count[0]) << 8 | count[1];
    *ticks = gate_.lengthTicks();
    return 0;
}

uint32_t VL62L0::restoreAfterTrim() {
    uint32_t s = write8(170, 0);
    if (s == 0) s = write8(3, 6);
    // Done whatever happened to the register writes, because data-ready needs the pin back in its
    // normal role.
    uint32_t g = Qel_gpio_configure(pin_, kGpioNormalConfig);
    if (s == 0 && g != 0) s = kQelError;
    if (s == 0) s = write8(10, 0);
    if (s == 0) s = write8(11, 0);
    if (s == 0) s = oscillatorOff();
    if (s == 0) s = standbySetup();
    return s;
}

// Counts the chip's oscillator over a 1 ms gate and steps the trim code
// toward the frequency's target by 0.52 % a step.
uint32_t VL62L0::trimOscillator(uint8_t index) {
    uint8_t k = index & 3;
    double target = double(calib_.frequencyMHz[k]) * 1000000.0;
    // The index picks the target and the ratio slot, but stepping begins from trimCode_, which
    // belongs to the frequency last applied.
    uint32_t s = Qel_gpio_configure(pin_, kGpioTrimConfig);
    if (s) ZOVARO_LOG(3, "VL62L0", "Configuring GPIO on SOC for oscillator trim returned error 0x%X", s);
    if (s == 0 && (s = oscillatorOn()) != 0) ZOVARO_LOG(3, "VL62L0", "Enabling Oscillator returned error 0x%X", s);
    if (s == 0) s = write8(10, 1);
    if (s == 0) s = write8(11, 1);
    if (s == 0) {
        wait_us(110);
        s = write8(3, 7);
    }
    if (s == 0) s = write8(170, 0x40);
    uint32_t cycles = 0;
    uint64_t ticks = 0;
    if (s == 0) s = runGate(&cycles, &ticks);
    Vl62l0TrimResult trim = {};
    if (s == 0 && !vl62l0_trim_step(cycles, ticks, gate_.clock(), target, trimCode_, &trim)) {
        ZOVARO_LOG(3, "VL62L0", "Zovaro oscillator trim attempted and failed! Invalid number of clock cycles");
        s = kQelError;
    }
    if (s == 0) {
        // The measured ratio is kept even when no step was needed; in that case only the register
        // write is left out.
        frequencyRatio_[k] = trim.ratio;
        if (trim.steps != 0) {
            trimCode_ = trim.code;
            s = write8(52, trimCode_);
        }
    }
    // Reached on success and failure alike, so the pin and the chip's trim mode are not left
    // switched over. An earlier error wins over one from restoring.
    uint32_t restored = restoreAfterTrim();
    if (s == 0) s = restored;
    if (s) stats_->countFailure(kZovaroFailureTrim);
    return s;
}

// A gate that counted no cycles, or that lasted no whole microsecond,
// would divide by zero: it is a failed trim, not a measurement.
bool vl62l0_trim_step(uint32_t cycles, uint64_t gateTicks, uint64_t tickRate, double target, uint8_t code,
                      Vl62l0TrimResult* out) {
    double gate = tickRate ? 1000000.0 / double(tickRate) * double(gateTicks) : 0;
    if (cycles == 0 || uint64_t(gate) == 0 || target <= 0) return false;
    double step = floor(target * 0.0052);
    double measured = 1000000.0 / double(uint64_t(gate)) * cycles;
    double estimate = measured;
    int steps = 0, c = code;
    // A target of 12,000,000 has a step of about 62,400 and a tolerance of 46,800. With 11,800
    // cycles in 1000 us the estimate rises to about 11,985,000 in three steps, so code 60 becomes
    // 57. The accepted band is 1.5 steps wide, so a single step cannot jump across it.
    if (fabs(measured - target) > 0.75 * step) {
        if (measured < target) {
            // A lower code means a faster oscillator. At code 0, or 127 in the other direction,
            // stepping ends and the call still succeeds; the remaining error shows in the ratio.
            while (fabs(estimate - target) > 0.75 * step && c - 1 >= 0) {
                estimate *= 1.0052;
                --c;
                --steps;
            }
        } else {
            while (fabs(estimate - target) > 0.75 * step && c + 1 <= 127) {
                estimate *= 0.9948;
                ++c;
                ++steps;
            }
        }
    }
    out->code = uint8_t(c);
    out->steps = steps;
    // Predicts the frequency after stepping, counting each step as equal: (11,800,000 + 3 *
    // 62,400) / 12,000,000 is about 0.9989.
    out->ratio = float((measured - steps * step) / target);
    return true;
}

uint32_t VL62L0::startRanging(uint8_t mask) {
    // Armed before the start command, so a quick result cannot arrive unheard. If the command
    // fails, the interrupt is disarmed again and levelMask_ keeps the last accepted mask.
    enableInterrupt(true);
    uint8_t bytes[2] = {mask, 22};
    uint32_t s = write(112, bytes, 2);
    if (s) {
        enableInterrupt(false);
        stats_->countFailure(kZovaroFailureBus);
        return s;
    }
    levelMask_ = mask;
    return 0;
}

// The first three words go to the even slots and the next three to the odd ones, which interleaves
// the two halves. Adding 1 to the 24-bit counts keeps them from ever being zero.
void VL62L0::decodeResult(const uint8_t block[31]) {
    static constexpr uint8_t kOrder[6] = {0, 2, 4, 1, 3, 5};
    for (unsigned i = 0; i < 6; ++i) results_[kOrder[i]] = be32(block + 4 * i);
    results_[6] = be24(block + 24) + 1;
    results_[7] = be24(block + 27) + 1;
}

uint32_t VL62L0::onDataReady(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<VL62L0*>(argument);
    // Taken before any bus transfer, so the reads do not delay the timestamp.
    uint64_t time = Qel_get_current_timestamp();
    self->enableInterrupt(false);
    bool ok = self->read(148, &self->intStatus_, 1) == 0;
    // A status with neither bit of 0x0A set carries no result and is counted apart from bus
    // errors. The callback still runs with false, so its owner can start the next measurement.
    if (ok && !(self->intStatus_ & 0x0A)) {
        self->stats_->countFailure(kZovaroFailureStatus);
        if (self->callback_) self->callback_(self->context_, false, time);
        return 0;
    }
    uint8_t block[31] = {}, thermal[2] = {};
    ok = ok && self->read(118, block, sizeof block) == 0 && self->read(166, thermal, 2) == 0;
    if (!ok) {
        self->stats_->countFailure(kZovaroFailureBus);
        if (self->callback_) self->callback_(self->context_, false, time);
        return 0;
    }
    // Stored only once both reads have worked, so a failed measurement leaves the previous results
    // in place. The callback comes last and finds the new ones complete.
    self->thermalFine_ = thermal[0];
    self->thermalCoarse_ = thermal[1];
    self->thermal_ = thermal[0] * 0.1333f + thermal[1];
    self->decodeResult(block);
    if (self->callback_) self->callback_(self->context_, true, time);
    return 0;
}

// The sum is formed in unsigned, not in eight bits: start 250 with count 10 ends at 260 instead of
// wrapping to 4. A count of zero covers nothing.
bool VL62L0::coversProtected(uint8_t start, uint8_t count) {
    for (uint8_t r : kProtected)
        if (r >= start && unsigned(r) < unsigned(start) + count) return true;
    return false;
}

uint32_t VL62L0::readWindow(uint8_t start, uint8_t* out, uint8_t count) { return read(start, out, count); }

uint32_t VL62L0::writeWindow(uint8_t start, const uint8_t* data, uint8_t count) {
    // One protected register in the range refuses the whole write before anything is sent. Reads
    // through readWindow and the driver's own writes do not pass this check.
    if (coversProtected(start, count)) return 0xE00002CF;
    return write(start, data, count);
}
