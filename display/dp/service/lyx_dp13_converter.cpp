// The 1.3 service's protocol-converter control: HDMI or DVI output, the
// converter's own EDID processing and scrambling turned off, forced
// scrambling, and the converter's HDMI character-error levels.
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_cec.h"
#include "display/dp/service/lyx_dp_service_variants.h"

namespace {
constexpr uint32_t kCharacterErrorCaps = 0x3030, kCharacterErrors = 0x3031;
constexpr uint32_t kConverterControl0 = 0x3050, kConverterControl1 = 0x3051;
constexpr uint8_t kEDIDProcessingDisable = 1u << 1, kAutonomousScramblingDisable = 1u << 2, kForceScrambling = 1u << 3;
constexpr uint32_t kTransportDVI = 2;
constexpr uint32_t kLinkStatusChanged = 0x08;
}  // namespace

// Runs from the base start. The result decides the start, so either register failing to read ends
// it. Bit 0 of the second byte becomes characterErrorsSupported_, which gates the character-error
// methods below.
uint32_t LyxDP13Service::checkStartConditions() {
    uint8_t cec = 0, errors = 0;
    if (uint32_t status = readDPCD(kLyxDPCECCapability, &cec, 1)) return status;
    cecTunnelingCapable_ = cec & 1;
    if (uint32_t status = readDPCD(kCharacterErrorCaps, &errors, 1)) return status;
    characterErrorsSupported_ = errors & 1;
    return 0;
}

// Read-modify-write, so the other bits of 0x3051 keep their state, and a failed read returns
// before anything is written. With 0x02 in the register and bit 0x04, on writes 0x06 and off
// writes 0x02 again.
uint32_t LyxDP13Service::setConverterControlBit(uint8_t bit, bool on) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(kConverterControl1, &value, 1)) return status;
    value = uint8_t(on ? value | bit : value & ~bit);
    return writeDPCD(kConverterControl1, &value, 1);
}

// Stops at the first failure, so the scrambling bit is left alone when the EDID bit could not be
// set. A non-zero result makes start() fail.
uint32_t LyxDP13Service::initializeProtocolConverter() {
    if (uint32_t status = setHDMIEDIDProcessingDisabled(true)) return status;
    return setHDMIAutonomousScramblingDisabled(true);
}

uint32_t LyxDP13Service::setHDMIEDIDProcessingDisabled(bool on) {
    return setConverterControlBit(kEDIDProcessingDisable, on);
}

uint32_t LyxDP13Service::setHDMIAutonomousScramblingDisabled(bool on) {
    return setConverterControlBit(kAutonomousScramblingDisable, on);
}

// The converter test comes before the pointer test, so a sink that is no converter answers
// kQumbUnsupported even for a null out. On a failed read *out keeps its old value.
uint32_t LyxDP13Service::getHDMIForceScrambling(uint8_t* out) {
    if (!isProtocolConverter_) return kQumbUnsupported;
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kConverterControl1, &value, 1);
    if (status == 0) *out = (value & kForceScrambling) ? 1 : 0;
    return status;
}

uint32_t LyxDP13Service::setHDMIForceScrambling(bool on) {
    if (!isProtocolConverter_) return kQumbUnsupported;
    return setConverterControlBit(kForceScrambling, on);
}

// Sources other than 0 succeed here without reaching the base class. For source 0 the base prepare
// must succeed before the output mode is written; a transport other than DVI selects HDMI (1).
uint32_t LyxDP13Service::devicePrepareLink(LyxAVLinkRecord* link, uint32_t source) {
    if (source != 0) return 0;
    if (uint32_t status = LyxDPService::devicePrepareLink(link, source)) return status;
    if (!isProtocolConverter_) return 0;
    uint8_t hdmi = getTransport(2) != kTransportDVI ? 1 : 0;
    return writeDPCD(kConverterControl0, &hdmi, 1);
}

uint32_t LyxDP13Service::getHDMILinkStatusMonitoringEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    *out = characterErrorsSupported_;
    return 0;
}

// Writes nothing for on or off: the answer just tells whether the converter has the error levels.
uint32_t LyxDP13Service::setHDMILinkStatusMonitoringEnabled(bool) {
    return characterErrorsSupported_ ? 0 : kQumbUnsupported;
}

uint32_t LyxDP13Service::readHDMICharacterErrorCounters(uint32_t counts[3]) {
    // Starting from kQumbUnsupported sends a converter without the levels down the same
    // log-and-return path as a failed read; counts is then left untouched.
    uint32_t status = kQumbUnsupported;
    uint8_t levels[3] = {};
    if (characterErrorsSupported_) status = readDPCD(kCharacterErrors, levels, 3);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    // The highest of the three low bits wins and becomes a representative count: 0x01 gives 4,
    // 0x03 gives 11, 0x05 gives 101 and 0x00 gives 0.
    for (uint32_t i = 0; i < 3; ++i) counts[i] = (levels[i] & 4) ? 101 : (levels[i] & 2) ? 11 : (levels[i] & 1) ? 4 : 0;
    return 0;
}

// The base class's state is reset first, then the three levels are read and dropped; the caller
// gets just the status of that read.
uint32_t LyxDP13Service::hdmiCharacterErrorDetectionReset() {
    if (!characterErrorsSupported_) return kQumbUnsupported;
    LyxAVService::hdmiCharacterErrorDetectionReset();
    uint8_t levels[3];
    return readDPCD(kCharacterErrors, levels, 3);
}

uint32_t LyxDP13Service::handleIRQHDMILinkStatusChanged() {
    // Acknowledged before the support test, so the interrupt bit is also answered for a converter
    // without error levels.
    acknowledgeLinkServiceIRQ(kLinkStatusChanged);
    if (!characterErrorsSupported_) return 0;
    uint32_t counts[3] = {};
    uint32_t status = readHDMICharacterErrorCounters(counts);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
        return status;
    }
    // The first two counts travel in one 64-bit word, the second in the upper half: 4 and 11
    // become 0x0000000b00000004. The cast must come before the shift, as a 32-bit value cannot be
    // shifted by 32.
    hdmiCharacterErrorDetectionUpdate(uint64_t(counts[1]) << 32 | counts[0], counts[2]);
    return 0;
}
