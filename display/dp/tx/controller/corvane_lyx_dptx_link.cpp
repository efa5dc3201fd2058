// Link configuration: lane count, training and quality patterns, the
// link-control flag, FEC, ASSR and drive levels. A link brought up from 0
// lanes tells the port its lane count only once a pattern is on the lanes.
#include <string.h>

#include <iterator>

#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/link/lyx_dp_training_data.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"

using namespace dptx;

namespace {
constexpr uint32_t kTraceLink = 1u << 0, kTracePatterns = 1u << 16;
constexpr uint32_t kPatternReg = 0x688, kAssrReg = 0x614, kFecStatus = 0x918;
// One register holds both kinds of pattern: the training pattern in bits 0 and 1, the low two bits
// of the quality pattern in bits 2 and 3, and its third bit in bit 6. Bit 5 is inverted, so a set
// bit means no scrambling.
constexpr uint32_t kScramblingOff = 1u << 5, kQualityHigh = 1u << 6;
// Bit 4 is inverted too: FEC runs when it is clear. Readiness in bit 5 is separate.
constexpr uint32_t kFecOff = 1u << 4, kFecReady = 1u << 5;
constexpr uint32_t kPatternGapUs = 5;

const char* yesNo(bool b) { return b ? "YES" : "NO"; }

const char* qualityPatternName(uint32_t pattern) {
    static const char* const names[] = {"None",
                                        "D10.2",
                                        "Symbol Error Rate Measurement Pattern",
                                        "PRBS7",
                                        "80-bit custom pattern",
                                        "CP2520 Pattern 1",
                                        "CP2520 Pattern 2",
                                        "CP2520 Pattern 3"};
    return pattern < std::size(names) ? names[pattern] : "Unknown";
}
}  // namespace

// Accepts a null device as a caller without a particular sink, but refuses one that is not
// current. Power is checked second, so a stale device gets kQumbNotReady even when the core is
// off.
uint32_t CorvaneLyxDPTXController::checkLenient(QumbService* device) {
    if (device && device != static_cast<QumbService*>(_device)) return kQumbNotReady;
    return _powered ? 0 : kQumbLowPower;
}

uint32_t CorvaneLyxDPTXController::setLaneCount(QumbService* device, uint32_t lanes) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLenient(device)) return status;
        changeLaneCount(lanes);
        return 0;
    });
}

void CorvaneLyxDPTXController::changeLaneCount(uint32_t lanes) {
    LYX_AV_DEBUG(log_, kTracePatterns, this, "Setting lane count to %d", int(lanes));
    // These bits are held set while the count changes. finishLaneCountChange() clears them again
    // for a nonzero count, so with 0 lanes they stay set.
    setBits(kFuncEn2, 0x83);
    handleSetLaneCount(lanes);
    finishLaneCountChange(lanes);
}

void CorvaneLyxDPTXController::handleSetLaneCount(uint32_t lanes) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return;
    }
    // Going down is never deferred: the port is told at once and an announcement still waiting is
    // dropped.
    if (lanes == 0) {
        _portLaneCountDeferred = 0;
        _port->setLaneCount(0);
        _laneCount = 0;
        return;
    }
    // Going from 0 to 4 lanes sets the flag and leaves the port alone until a pattern is set. A
    // later change from 4 to 2 finds _laneCount at 4, clears the flag and tells the port
    // immediately.
    _portLaneCountDeferred = _laneCount == 0;
    if (!_portLaneCountDeferred) _port->setLaneCount(lanes);
    writeField(kVideoCtl1, 9, 1u << 9, (lanes == 3 || lanes == 5 || lanes == 6) ? 1 : 0);
    setReg(kLaneCountReg, lanes);
    _laneCount = lanes;
}

void CorvaneLyxDPTXController::finishLaneCountChange(uint32_t lanes) {
    if (!lanes) return;
    // Pulses bit 1 of the reset register after the new count is in place. The set must come before
    // the clear, and both must come before the function bits are released.
    setBits(kFuncReset, 1u << 1);
    clearBits(kFuncReset, 1u << 1);
    // Bit 7 is released only when downspread is supported. Otherwise the mask is 0x03 and bit 7
    // stays as changeLaneCount() set it.
    clearBits(kFuncEn2, getSupportsDownspread() ? 0x83u : 0x03u);
}

void CorvaneLyxDPTXController::applyDeferredPortLaneCount() {
    if (!_portLaneCountDeferred || !_port) return;
    // Passes on the count that is current now, not one saved when the change was deferred.
    _port->setLaneCount(_laneCount);
    _portLaneCountDeferred = 0;
}

uint32_t CorvaneLyxDPTXController::getLaneCount(QumbService* device, uint32_t* out) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLenient(device)) return status;
        *out = _laneCount;
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::setTrainingPatternRegister(uint32_t pattern, bool scrambled) {
    if (pattern > 3) return kQumbUnsupported;
    // Writes the whole register, which also clears any quality pattern. TPS2 without scrambling
    // gives 0x20 | 2 = 0x22.
    setReg(kPatternReg, (scrambled ? 0 : kScramblingOff) | pattern);
    return 0;
}

uint32_t CorvaneLyxDPTXController::getTrainingPatternRegister(bool* scrambled) {
    uint32_t value = reg(kPatternReg);
    if (scrambled) *scrambled = !(value & kScramblingOff);
    return value & 3;
}

uint32_t CorvaneLyxDPTXController::setQualityPatternRegister(uint32_t pattern, bool scrambled) {
    if (pattern > 7) return kQumbUnsupported;
    // Splits the 3-bit number around the other fields and clears the training pattern. Pattern 7
    // scrambled gives 0x40 | 3 << 2 = 0x4C, and pattern 6 unscrambled gives 0x20 | 0x40 | 2 << 2 =
    // 0x68.
    setReg(kPatternReg, (scrambled ? 0 : kScramblingOff) | (pattern >= 4 ? kQualityHigh : 0) | (pattern & 3) << 2);
    return 0;
}

uint32_t CorvaneLyxDPTXController::getQualityPatternRegister(bool* scrambled) {
    uint32_t value = reg(kPatternReg);
    if (scrambled) *scrambled = !(value & kScramblingOff);
    // Joins the two parts again: 0x4C has bit 6 set and 3 in bits 2 and 3, which gives 4 | 3 = 7.
    return ((value & kQualityHigh) ? 4u : 0u) | ((value >> 2) & 3);
}

uint32_t CorvaneLyxDPTXController::setTrainingPattern(QumbService* device, uint32_t pattern, bool scrambled) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        LYX_AV_DEBUG(log_, kTracePatterns, this, "training pattern=%s scrambled=%s",
                     LyxDPTrainingPatternString(pattern), yesNo(scrambled));
        uint32_t status = 0;
        if (pattern == kLyxDPPatternTPS1) {
            // TPS1 is reached by way of TPS2, with a short gap after each write, so the lanes see
            // the pattern change even if TPS1 was already set. The first two writes are
            // unscrambled, and only the last uses the caller's choice.
            status = setTrainingPatternRegister(kLyxDPPatternTPS1, false);
            if (!status) QumbDelay(kPatternGapUs, 1000), status = setTrainingPatternRegister(kLyxDPPatternTPS2, false);
            if (!status)
                QumbDelay(kPatternGapUs, 1000), status = setTrainingPatternRegister(kLyxDPPatternTPS1, scrambled);
        } else if (pattern == kLyxDPPatternTPS4) {
            // The two-bit training field cannot hold TPS4, so it is sent as quality pattern 7.
            status = setQualityPatternRegister(7, scrambled);
        } else {
            status = setTrainingPatternRegister(pattern, scrambled);
        }
        // A pattern is now on the lanes, so a port that was kept waiting can be told its lane
        // count. After a refused pattern it goes on waiting.
        if (!status) applyDeferredPortLaneCount();
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::getTrainingPattern(QumbService* device, uint32_t* out) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        // Looks at the quality field first, because TPS4 is stored there. A quality pattern other
        // than 7 leaves the training field at 0, so it reads as no training.
        uint32_t quality = getQualityPatternRegister(nullptr);
        *out = quality == 7 ? quality : getTrainingPatternRegister(nullptr);
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::setQualityPattern(QumbService* device, uint32_t pattern, bool scrambled) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLenient(device)) return status;
        LYX_AV_DEBUG(log_, kTracePatterns, this, "quality pattern=%s scrambled=%s", qualityPatternName(pattern),
                     yesNo(scrambled));
        uint32_t status = setQualityPatternRegister(pattern, scrambled);
        if (!status) applyDeferredPortLaneCount();
        return status;
    });
}

uint32_t CorvaneLyxDPTXController::getQualityPattern(QumbService* device, uint32_t* out) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        *out = getQualityPatternRegister(nullptr);
        return 0;
    });
}

// The link-control flag is the enhanced framing of the DisplayPort model.
uint32_t CorvaneLyxDPTXController::setEnhancedMode(QumbService* device, bool on) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        writeField(kLinkCtl, 3, 1u << 3, on ? 1 : 0);
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::getEnhancedMode(QumbService* device, bool* out) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        *out = (reg(kLinkCtl) >> 3) & 1;
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::setDownspread(QumbService*, bool on) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return kQumbNotReady;
    }
    return _port->setDownspread(on ? 1 : 0);
}

uint32_t CorvaneLyxDPTXController::getDownspread(QumbService*, bool* out) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return kQumbNotReady;
    }
    // Starts at 0, so a failed read that stores nothing yields false together with the error
    // status.
    uint32_t value = 0;
    uint32_t status = _port->getDownspread(&value);
    *out = value != 0;
    return status;
}

uint32_t CorvaneLyxDPTXController::setFECReady(QumbService* device, bool ready) {
    return gateChecked(__func__, device, [&]() -> uint32_t {
        if (ready && !supportsFEC()) return kQumbUnsupported;
        // Value 3 sets both ready and off, so becoming ready does not yet start FEC. Value 1
        // clears ready and keeps off set, which also stops FEC that was running.
        writeField(kFuncEn2, 4, 0x30, ready ? 3 : 1);
        LYX_AV_DEBUG(log_, kTraceLink, this, "FEC_READY set to %s", ready ? "ready" : "not ready");
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::setFECEnabled(QumbService* device, bool enable) {
    return gateChecked(__func__, device, [&]() -> uint32_t {
        if (enable && !supportsFEC()) return kQumbUnsupported;
        // Enabling requires an earlier setFECReady(true), whose bit is read back from the
        // register. Disabling has no such condition.
        if (enable && !(reg(kFuncEn2) & kFecReady)) return kQumbBadArgument;
        writeField(kFuncEn2, 4, kFecOff, enable ? 0 : 1);
        LYX_AV_DEBUG(log_, kTraceLink, this, "FEC %s", enable ? "enabled" : "disabled");
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::setFECSymbol(QumbService* device, uint32_t standard) {
    return gateChecked(__func__, device, [&]() -> uint32_t {
        if (!supportsFEC()) return kQumbUnsupported;
        writeField(kLinkCtl, 9, 1u << 9, standard ? 1 : 0);
        LYX_AV_DEBUG(log_, kTraceLink, this, "FEC 4th symbol %s",
                     standard ? "K30.7/K23.7 (standard)" : "K28.1 (nonstandard)");
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::getFECEnabled(QumbService*, bool* out) {
    return gate([&]() -> uint32_t {
        *out = _powered && (reg(kFecStatus) & 1);
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::setASSREnabled(QumbService* device, bool enable) {
    return gateChecked(__func__, device, [&]() -> uint32_t {
        // Turning off a feature that does not exist counts as success, so callers can disable it
        // without asking first.
        if (!supportsASSR()) return enable ? kQumbUnsupported : 0;
        writeField(kAssrReg, 0, 1, enable ? 1 : 0);
        LYX_AV_DEBUG(log_, kTraceLink, this, "ASSR %s", enable ? "enabled" : "disabled");
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::getASSREnabled(bool* out) {
    return gate([&]() -> uint32_t {
        *out = _powered && (reg(kAssrReg) & 1);
        return 0;
    });
}

// Drive settings pass to the port for the current lane count only; without a
// port there is nothing to set.
uint32_t CorvaneLyxDPTXController::toMatchedPort(const char* method, QumbService* device, uint32_t lanes,
                                                 const std::function<uint32_t()>& call) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkLenient(device)) return status;
        // The caller's array has to match the active lanes exactly. With 4 lanes running, a
        // request for 2 is refused and the port is not called.
        if (lanes != _laneCount) return kQumbBadArgument;
        if (!_port) {
            if (log_.wants(kLyxAVLogWarning)) __LyxAVLogMessage(this, method, nullptr, 0, "Port not matched");
            return 0;
        }
        return call();
    });
}

uint32_t CorvaneLyxDPTXController::applyDriveSettings(QumbService* device, const LyxDPDriveSetting* drive,
                                                      uint32_t lanes, bool*, bool*) {
    // The lambda can use _port without a test, because toMatchedPort() has already returned if it
    // is null.
    return toMatchedPort(__func__, device, lanes, [&] { return _port->setDriveSettings(drive, lanes); });
}

uint32_t CorvaneLyxDPTXController::getDriveSettings(QumbService* device, LyxDPDriveSetting* drive, uint32_t lanes) {
    return toMatchedPort(__func__, device, lanes, [&] { return _port->getDriveSettings(drive, lanes); });
}

uint32_t CorvaneLyxDPTXController::getCurrentTrainingData(QumbService* device, LyxDPLinkTrainingData* out) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        // Cleared before the lane test, so a caller that gets kQumbNotConnected holds zeros and no
        // old values. A failed device check returns earlier and leaves the record untouched.
        memset(out, 0, sizeof *out);
        if (_laneCount == 0) return kQumbNotConnected;
        out->laneCount = _laneCount;
        uint32_t code = 0;
        // Reuses the public query while already under the gate. An error here ends the call with
        // the record partly filled, so its contents count only with status 0.
        if (uint32_t status = getLinkRate(device, &code)) return status;
        out->linkRate = uint8_t(code);
        out->enhancedMode = (reg(kLinkCtl) >> 3) & 1;
        bool spread = false;
        if (uint32_t status = getDownspread(device, &spread)) return status;
        out->downspread = spread;
        out->fecEnabled = reg(kFecStatus) & 1;
        // A lane's levels that could not be read are not reported as read.
        if (_port) return _port->getDriveSettings(out->driveSettings, _laneCount);
        return 0;
    });
}

uint32_t CorvaneLyxDPTXController::suspendLink(QumbService* device) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        LYX_AV_DEBUG(log_, kTraceLink, this, "Suspending Link");
        // Drops the link rate to code 0 and leaves _laneCount as it was, so a later lane count
        // change is not treated as coming up from 0.
        return setLinkRateInternal(0);
    });
}
