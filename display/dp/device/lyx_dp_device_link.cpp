// The device's link primitives and its cache of the sink's status
// registers. A primitive that changes the link programs the sink first,
// then the transmitter; a pattern starts on the transmitter first and
// stops on the sink first.
#include <string.h>

#include "display/dp/controller/lyx_dp_controller.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/runtime/object/qumb_values.h"

namespace {
constexpr uint32_t kTracePower = 1u << 2, kTraceDump = 1u << 5;
// The pattern register at 0x102 sits directly before the lane registers that start at 0x103.
// commonSetTrainingPatternAndDriveSettings relies on that to send the pattern and the drive levels
// of up to four lanes in one write.
constexpr uint32_t kLinkBwSet = 0x100, kLaneCountSet = 0x101, kTrainingPatternSet = 0x102, kTrainingLaneSet = 0x103;
constexpr uint32_t kDownspreadCtrl = 0x107, kEdpConfigurationSet = 0x10a, kLinkQualLaneSet = 0x10b;
constexpr uint32_t kFecConfiguration = 0x120, kDscEnable = 0x160, kHblankExpansionConfig = 0x3054;
constexpr uint32_t kSinkCount = 0x200, kLaneStatus = 0x202, kSinkStatus = 0x205, kAdjustRequest = 0x206;
constexpr uint32_t kDscStatus = 0x20f, kSymbolErrorCount = 0x210, kFecErrorCount = 0x281, kSetPower = 0x600;
constexpr uint32_t kDscStatusEsi = 0x2011;
constexpr uint32_t kReceiverAlpmConfig = 0x116;
// The lane extension's registers for lanes 4 to 7.
constexpr uint32_t kExtLaneSet = 0x310, kExtLinkQualLaneSet = 0x31c, kExtLaneStatus = 0x32f, kExtAdjustRequest = 0x335;
// The error count base is biased so that base + 2 * lane works with the absolute lane number: lane
// 4 is at 0x33f + 8 = 0x347. The other extension bases point straight at lane 4, so their users
// subtract 4 from the lane or start at offset 0.
constexpr uint32_t kExtSymbolErrorCount = 0x33f, kExtLaneCountSet = 0x35f;
constexpr uint32_t kTraceCaps = 1u << 0;
}  // namespace

// Returns a status rather than a bool, so callers can pass it straight on: 0 means the count is
// usable.
uint32_t LyxDPDevice::laneCountCheck(uint32_t count) {
    return count <= 7 && supportsLaneCount(count) ? 0 : kQumbBadArgument;
}

uint32_t LyxDPDevice::setLinkRate(uint32_t rate) {
    uint8_t value = uint8_t(rate);
    uint32_t status = writeDPCD(kLinkBwSet, &value, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device link rate");
        return status;
    }
    status = dpController_->setLinkRate(this, rate);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller link rate");
    return status;
}

// The count is split between two sink registers when the sink has the lane extension, while the
// controller gets the sum again. For example, 6 becomes base 4 plus extension 2, and 3 becomes 2
// plus 1.
uint32_t LyxDPDevice::setLaneCount(uint32_t count) {
    uint32_t status = laneCountCheck(count);
    if (status) return status;
    uint32_t base = count, extended = 0;
    if (extendedLaneCountControl()) {
        // The standard field carries 1, 2 or 4; the extension the rest.
        if (count == 3) base = 2, extended = 1;
        else if (count >= 5) base = 4, extended = count - 4;
        uint8_t ext = uint8_t(extended);
        LYX_AV_DEBUG(log_, kTraceCaps, this, "KLX-DP laneCount=%u, extLaneCount=%u", base, extended);
        // Written for plain counts as well, with 0, so that an extension left from an earlier
        // wider link does not add to the new base count.
        status = writeDPCD(kExtLaneCountSet, &ext, 1);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device extended lane count");
            return status;
        }
    }
    uint8_t old = 0;
    status = readDPCD(kLaneCountSet, &old, 1);
    if (status) return status;
    // The count field is the low five bits. The top three are kept because bit 7 is the enhanced
    // mode flag that setEnhancedMode owns: 0x84 with a base of 2 becomes 0x82.
    uint8_t value = uint8_t((old & 0xe0) | base);
    status = writeDPCD(kLaneCountSet, &value, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device lane count");
        return status;
    }
    status = dpController_->setLaneCount(this, base + extended);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller lane count");
    return status;
}

uint32_t LyxDPDevice::setEnhancedMode(bool on) {
    uint8_t old = 0;
    uint32_t status = readDPCD(kLaneCountSet, &old, 1);
    if (status) return status;
    // Counterpart of the mask in setLaneCount: only bit 7 changes, and the lane count in the low
    // bits survives. The two methods can therefore run in either order.
    uint8_t value = uint8_t((old & 0x7f) | (on ? 0x80 : 0));
    status = writeDPCD(kLaneCountSet, &value, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device enhanced mode");
        return status;
    }
    status = dpController_->setEnhancedMode(this, on);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller enhanced mode");
    return status;
}

uint32_t LyxDPDevice::setDownspread(bool on) {
    uint8_t value = on ? 0x10 : 0x00;
    uint32_t status = writeDPCD(kDownspreadCtrl, &value, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device downspread");
        return status;
    }
    status = dpController_->setDownspread(this, on);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller downspread");
    return status;
}

// Switching off on a sink without ASSR skips the sink register but still reaches the controller,
// so the transmitter is cleared in that case too. Switching on is refused before either side is
// touched.
uint32_t LyxDPDevice::setASSREnabled(bool on) {
    if (supportsASSR(kLyxDPScopeSink)) {
        uint8_t old = 0;
        uint32_t status = readDPCD(kEdpConfigurationSet, &old, 1);
        if (status) return status;
        // Bit 0 is the ASSR enable that isASSREnabled reads back; the other bits of the register
        // are preserved.
        uint8_t value = uint8_t((old & 0xfe) | (on ? 1 : 0));
        status = writeDPCD(kEdpConfigurationSet, &value, 1);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device ASSR mode");
            return status;
        }
    } else if (on) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Device ASSR unsupported");
        return kQumbUnsupported;
    }
    uint32_t status = dpController_->setASSREnabled(this, on);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller ASSR mode");
    return status;
}

// Rate, lane count and drive settings are asked of the controller, so these getters report the
// transmitter's side and cause no DPCD read here.
uint32_t LyxDPDevice::getLinkRate(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    return dpController_->getLinkRate(this, out);
}

uint32_t LyxDPDevice::getLaneCount(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    return dpController_->getLaneCount(this, out);
}

uint32_t LyxDPDevice::getDriveSettings(LyxDPDriveSetting* drive, uint32_t count) {
    if (!drive) return kQumbBadArgument;
    return dpController_->getDriveSettings(this, drive, count);
}

// Reads what the sink asks for during training and unpacks it into one entry per lane. Nothing is
// applied; a caller passes the result to one of the drive setting methods.
uint32_t LyxDPDevice::getRequestedDriveSettings(LyxDPDriveSetting* drive, uint32_t count) {
    if (!drive) return kQumbBadArgument;
    uint32_t status = laneCountCheck(count);
    if (status) return status;
    uint8_t bytes[2] = {};
    // One byte serves two lanes, so one or two lanes need only the first register.
    status = readDPCD(kAdjustRequest, bytes, count > 2 ? 2 : 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Could not read adjustment request registers");
        return status;
    }
    // Stays zero when the extension is absent, so lanes from 4 up then report level 0 for both
    // settings.
    uint8_t ext[2] = {};
    if (extendedLaneCountControl() && count > 4) {
        status = readDPCD(kExtAdjustRequest, ext, sizeof ext);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Could not read KLX-DP extended adjustment request registers");
            return status;
        }
    }
    for (uint32_t i = 0; i < count && i < kLyxDPMaxLanes; ++i) {
        const uint8_t* pair = i < 4 ? bytes : ext;
        // Even lanes use the low nibble and odd lanes the high one; in it, bits 0-1 are the swing
        // and bits 2-3 the pre-emphasis. Lane 5 takes the high nibble of ext[0]; if that byte is
        // 0x90, the nibble is 9, giving swing 1 and pre-emphasis 2.
        uint8_t nibble = uint8_t(pair[(i & 3) / 2] >> ((i & 1) * 4));
        drive[i].voltageSwing = nibble & 3;
        drive[i].preEmphasis = (nibble >> 2) & 3;
    }
    return 0;
}

// Shared body of both drive setting methods. With setPattern false, the pattern and scrambled
// arguments have no effect on the link, because bytes[0] is built but not sent and both controller
// pattern calls are skipped.
uint32_t LyxDPDevice::commonSetTrainingPatternAndDriveSettings(bool setPattern, uint32_t pattern, bool scrambled,
                                                               const LyxDPDriveSetting* drive, uint32_t count) {
    if (!drive) return kQumbBadArgument;
    uint32_t status = laneCountCheck(count);
    if (status) return status;
    // A starting pattern must already be on the wire when the sink is told to look for it. Pattern
    // 0 is the stop case and is left to the end of the method.
    if (setPattern && pattern != 0) {
        status = dpController_->setTrainingPattern(this, pattern, scrambled);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "_controller->setTrainingPattern() ret=0x%08x", status);
            return status;
        }
    }
    // The controller works on a copy, as the caller's array is const. The sink is later told the
    // levels in this copy after the call, together with the per-lane flags the call fills in.
    LyxDPDriveSetting legal[kLyxDPMaxLanes];
    memcpy(legal, drive, count * sizeof *drive);
    bool swing[kLyxDPMaxLanes] = {}, emphasis[kLyxDPMaxLanes] = {};
    status = dpController_->setDriveSettings(this, legal, count, swing, emphasis);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "_controller->setDriveSettings() ret=0x%08x", status);
        return status;
    }
    uint8_t bytes[1 + kLyxDPMaxLanes];
    // Sinks before DPCD 1.4 have a two-bit pattern field, later ones four bits. Bit 5 means
    // scrambling disabled, hence the inverted test.
    bytes[0] = uint8_t((pattern & (getDPCDRevision() < 0x14 ? 0x03 : 0x0f)) | (scrambled ? 0 : 0x20));
    uint32_t lanes = count < 4 ? count : 4;
    // Swing goes to bits 0-1 and pre-emphasis to bits 3-4; bits 2 and 5 tell the sink that the
    // respective maximum is reached. Swing 2 with pre-emphasis 1 and no flags gives 0x0a; swing 3
    // with its flag and no pre-emphasis gives 0x07.
    for (uint32_t i = 0; i < count; ++i)
        bytes[1 + i] = uint8_t(legal[i].voltageSwing | legal[i].preEmphasis << 3 | (swing[i] ? 0x04 : 0) |
                               (emphasis[i] ? 0x20 : 0));
    if (setPattern) {
        // Pattern byte and lane bytes go out together, so the sink does not see a new pattern with
        // old levels. At most four lanes fit before the registers stop being lane settings; the
        // rest go through the extension.
        status = writeDPCD(kTrainingPatternSet, bytes, 1 + lanes);
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to set the device training and adjustment levels");
    } else {
        status = writeDPCD(kTrainingLaneSet, bytes + 1, lanes);
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to set the device adjustment levels");
    }
    if (status) return status;
    if (count > 4 && extendedLaneCountControl()) {
        // Index 5 is lane 4, since bytes[0] holds the pattern.
        status = writeDPCD(kExtLaneSet, bytes + 5, count - 4);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this,
                       "Unable to set KLX-DP extended device training and adjustment levels");
            return status;
        }
    }
    // The transmitter drops the pattern only after the sink has stopped expecting it.
    if (setPattern && pattern == 0) {
        status = dpController_->setTrainingPattern(this, 0, scrambled);
        if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "_controller->setTrainingPattern() ret=0x%08x", status);
    }
    return status;
}

uint32_t LyxDPDevice::setTrainingPatternAndDriveSettings(uint32_t pattern, const LyxDPDriveSetting* drive,
                                                         uint32_t count, bool scrambled) {
    return commonSetTrainingPatternAndDriveSettings(true, pattern, scrambled, drive, count);
}

uint32_t LyxDPDevice::setDriveSettings(const LyxDPDriveSetting* drive, uint32_t count) {
    return commonSetTrainingPatternAndDriveSettings(false, 0, false, drive, count);
}

// Ends training without touching drive levels: just the pattern byte is written. Zero also leaves
// the scrambling-disabled bit clear, which matches the true passed to the controller.
uint32_t LyxDPDevice::clearTrainingPattern() {
    uint8_t zero = 0;
    uint32_t status = writeDPCD(kTrainingPatternSet, &zero, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to set the device training and adjustment levels");
        return status;
    }
    status = dpController_->setTrainingPattern(this, 0, true);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "_controller->clearTrainingPattern() ret=0x%08x", status);
    return status;
}

uint32_t LyxDPDevice::setQualityPattern(uint32_t pattern, bool scrambled) {
    uint32_t status = dpController_->setQualityPattern(this, pattern, scrambled);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller quality pattern");
        return status;
    }
    uint8_t value;
    // From DPCD 1.2 each lane has its own quality pattern register, and all the lanes the sink has
    // registers for are written, whatever the current lane count. A failure partway leaves the
    // earlier lanes set.
    if (getDPCDRevision() >= 0x12) {
        uint32_t lanes = extendedLaneCountControl() ? 8 : 4;
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            uint8_t p = uint8_t(pattern);
            uint32_t address = lane < 4 ? kLinkQualLaneSet + lane : kExtLinkQualLaneSet + lane - 4;
            status = writeDPCD(address, &p, 1);
            if (status) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "error 0x%08x writing LINK_QUAL_LANE%u_SET", status, lane);
                return status;
            }
        }
        // The training pattern field is written as 0 here, so the register carries just the
        // scrambling bit.
        value = scrambled ? 0x00 : 0x20;
    } else {
        // Older sinks keep the quality pattern in bits 2-3 of the training register. Pattern 1
        // unscrambled gives 0x04 | 0x20 = 0x24.
        value = uint8_t((pattern & 3) << 2 | (scrambled ? 0 : 0x20));
    }
    status = writeDPCD(kTrainingPatternSet, &value, 1);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "error 0x%08x writing TRAINING_PATTERN_SET", status);
    return status;
}

// Patterns 0, 2, 5, 6 and 7 are sent scrambled unless the controller inhibits scrambling; 1, 3, 4
// and values above 7 go out unscrambled.
uint32_t LyxDPDevice::setQualityPatternAutoScramble(uint32_t pattern) {
    bool scrambled = pattern <= 7 && !dpController_->isScramblingInhibited() &&
                     (pattern == 0 || pattern == 2 || pattern == 5 || pattern == 6 || pattern == 7);
    return setQualityPattern(pattern, scrambled);
}

// Unpacks two bytes into four entries, two lanes per byte, keeping the low three bits of each
// nibble: clock recovery, equalization and symbol lock. A lane with all three reads 7. Four
// entries are written whatever the lane count, so lanes needs room for firstLane + 4.
void LyxDPDevice::cacheLanes(const uint8_t* bytes, uint32_t firstLane, uint32_t* lanes) {
    for (uint32_t i = 0; i < 4; ++i) lanes[firstLane + i] = (bytes[i / 2] >> ((i & 1) * 4)) & 7;
}

uint32_t LyxDPDevice::updateLinkStatus() {
    uint8_t bytes[3];
    // Covers 0x202 to 0x204: two bytes of lane status followed by the alignment byte.
    uint32_t status = readDPCD(kLaneStatus, bytes, sizeof bytes);
    if (status) return status;
    LYX_AV_DEBUG(log_, kTraceDump, this, "Link Status Field (DPCD %05Xh): %02x %02x %02x", kLaneStatus, bytes[0],
                 bytes[1], bytes[2]);
    alignStatus_ = bytes[2];
    cacheLanes(bytes, 0, laneStatus_);
    if (!extendedLaneCountControl()) return 0;
    uint8_t ext[2];
    // Lanes 0-3 and the alignment are already stored at this point, so a failure here leaves them
    // new and lanes 4-7 as they were.
    status = readDPCD(kExtLaneStatus, ext, sizeof ext);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Could not read KLX-DP extended lane status mask registers");
        return status;
    }
    cacheLanes(ext, 4, laneStatus_);
    return 0;
}

// Refreshes the non-ESI half of the cache that the plain getters return. The steps store as they
// go, so an error return can leave the cache partly updated.
uint32_t LyxDPDevice::updateLinkSinkDeviceStatus() {
    uint8_t bytes[2];
    uint32_t status = readDPCD(kSinkCount, bytes, sizeof bytes);
    if (status) return status;
    LYX_AV_DEBUG(log_, kTraceDump, this, "Sink Device Status Field (DPCD %05Xh): %02x %02x", kSinkCount, bytes[0],
                 bytes[1]);
    // The count is split: bits 0-5 are its low part and bit 7 is its bit 6, while bit 6 of the
    // register is not part of it. A raw 0x81 therefore means 65 sinks.
    sinkCount_ = (bytes[0] & 0x3f) | ((bytes[0] >> 7) & 1) << 6;
    irqVector_ = bytes[1];
    status = readDPCD(kSinkStatus, &sinkStatus_, 1);
    if (status) return status;
    LYX_AV_DEBUG(log_, kTraceDump, this, "SINK_STATUS (DPCD 000205h): %02x", sinkStatus_);
    status = updateLinkStatus();
    if (status) return status;
    // Bit 6 reports a change at a downstream port, so the capability bytes are read again. The
    // test needs the alignment byte that updateLinkStatus has just stored.
    if (alignStatus_ & 0x40) {
        uint8_t caps[8];
        status = readDPCD(0x000, caps, sizeof caps);
        if (status) return status;
        updateDFPCapabilities(caps);
    }
    if (supportsDSC(kLyxDPScopeSink)) {
        status = readDPCD(kDscStatus, &dscStatus_, 1);
        if (status) return status;
        // The register is acknowledged as soon as it was non-zero; dscStatus_ then holds what was
        // reported, until the next refresh overwrites it.
        if (dscStatus_) clearDSCStatus(true, false);
    }
    return 0;
}

// Copies cached values, as do the status getters that follow; none of them reads the sink. They
// are as fresh as the last updateLinkSinkDeviceStatus, or updateLinkStatus for lanes and
// alignment.
uint32_t LyxDPDevice::getLaneStatus(uint32_t* out, uint32_t count) {
    if (!out) return kQumbBadArgument;
    uint32_t status = laneCountCheck(count);
    if (status) return status;
    memcpy(out, laneStatus_, count * sizeof *out);
    return 0;
}

uint32_t LyxDPDevice::getLaneAlignStatus(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = alignStatus_;
    return 0;
}

uint32_t LyxDPDevice::getDeviceServiceIRQVector(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = irqVector_;
    return 0;
}

uint32_t LyxDPDevice::getSinkStatus(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = sinkStatus_;
    return 0;
}

uint32_t LyxDPDevice::getSinkCount(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    *out = sinkCount_;
    return 0;
}

// The sink resets these counters when they are read, so the reads are the clearing and the bytes
// are dropped.
uint32_t LyxDPDevice::clearSymbolErrorCounts() {
    uint8_t counts[8];
    uint32_t status = readDPCD(kSymbolErrorCount, counts, sizeof counts);
    if (status || !extendedLaneCountControl()) return status;
    return readDPCD(kExtSymbolErrorCount + 8, counts, sizeof counts);
}

uint32_t LyxDPDevice::getSymbolErrorCount(uint32_t lane, uint32_t* out) {
    if (!out) return kQumbBadArgument;
    uint32_t lanes = getMaxLaneCount(kLyxDPScopeLink);
    if (lane >= lanes || lane >= kLyxDPMaxLanes) return kQumbBadArgument;
    uint8_t bytes[2];
    uint32_t address = lane < 4 ? kSymbolErrorCount + 2 * lane : kExtSymbolErrorCount + 2 * lane;
    uint32_t status = readDPCD(address, bytes, 2);
    if (status) return status;
    *out = (bytes[1] & 0x80) ? uint32_t(bytes[0] | (bytes[1] & 0x7f) << 8) : 0;
    return 0;
}

// A sink without FEC refuses only the request to switch on; switching off still goes to the
// controller.
uint32_t LyxDPDevice::setFECReady(bool on) {
    if (supportsFEC(kLyxDPScopeSink)) {
        // The whole register is replaced, so the error counter and lane selected by
        // setFECErrorCountConfig go back to 0.
        uint8_t value = on ? 1 : 0;
        uint32_t status = writeDPCD(kFecConfiguration, &value, 1);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed DPCD write");
            return status;
        }
    } else if (on) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Device FEC unsupported");
        return kQumbUnsupported;
    }
    uint32_t status = dpController_->setFECReady(this, on);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller FEC Ready");
    return status;
}

uint32_t LyxDPDevice::setFECSymbol(uint32_t symbol) {
    uint32_t status = dpController_->setFECSymbol(this, symbol);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set controller FEC symbol");
    return status;
}

// The controller is what gets switched. On the sink this only selects error counter 3, or 0 when
// off, and leaves the ready bit alone.
uint32_t LyxDPDevice::setFECDecodeEnabled(bool on) {
    uint32_t status = dpController_->setFECEnabled(this, on);
    if (status) return status;
    return supportsFEC(kLyxDPScopeSink) ? setFECErrorCountConfig(on ? 3 : 0, 0) : 0;
}

uint32_t LyxDPDevice::setFECErrorCountConfig(uint32_t selection, uint32_t lane) {
    uint32_t status = kQumbBadArgument;
    uint8_t old = 0;
    if (selection < 6 && lane < 4) status = readDPCD(kFecConfiguration, &old, 1);
    if (status == 0) {
        // The mask keeps bit 0, the ready flag, and bits 6-7. Selection goes to bits 1-3 and lane
        // to bits 4-5: ready with selection 3 and lane 2 gives 0x01 | 0x06 | 0x20 = 0x27.
        uint8_t value = uint8_t((old & 0xc1) | selection << 1 | lane << 4);
        status = writeDPCD(kFecConfiguration, &value, 1);
    }
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

// The sink exposes one counter at a time, so it is selected first and then read. The selection
// stays in place afterwards. Selection 0 picks no counter and is refused.
uint32_t LyxDPDevice::getFECErrorCount(uint32_t selection, uint32_t lane, uint32_t* out) {
    if (!out || selection == 0) return kQumbBadArgument;
    *out = 0;
    if (uint32_t status = setFECErrorCountConfig(selection, lane)) return status;
    uint8_t bytes[2];
    uint32_t status = readDPCD(kFecErrorCount, bytes, 2);
    if (status) return status;
    *out = (bytes[1] & 0x80) ? uint32_t(bytes[0] | (bytes[1] & 0x7f) << 8) : 0;
    return 0;
}

// Bit 0 of one DPCD register, the enable bit of the sink's settings.
uint32_t LyxDPDevice::readEnableBit(uint32_t address, bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(address, &value, 1);
    if (status == 0) *out = value & 1;
    return status;
}

uint32_t LyxDPDevice::isDSCEnabled(bool* out) { return readEnableBit(kDscEnable, out); }

uint32_t LyxDPDevice::isASSREnabled(bool* out) { return readEnableBit(kEdpConfigurationSet, out); }

uint32_t LyxDPDevice::isHorizontalBlankingExpansionEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t bytes[2] = {};
    uint32_t status = readDPCD(kHblankExpansionConfig, bytes, 2);
    if (status == 0) *out = bytes[0] || bytes[1];
    return status;
}

// Programs the sink alone; unlike the FEC and ASSR setters, it makes no controller call.
uint32_t LyxDPDevice::setDSCEnabled(bool on) {
    if (!supportsDSC(kLyxDPScopeSink)) {
        if (!on) return 0;
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Device DSC unsupported");
        return kQumbUnsupported;
    }
    uint8_t value = on ? 1 : 0;
    uint32_t status = writeDPCD(kDscEnable, &value, 1);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed DPCD write");
    return status;
}

// Acknowledges the status by writing ones to bits 0-2, in the legacy register, the ESI one, or
// both. Write errors are dropped and 0 is returned, so a failed acknowledgement does not fail the
// status refresh that called it.
uint32_t LyxDPDevice::clearDSCStatus(bool legacy, bool esi) {
    if (!supportsDSC(kLyxDPScopeSink)) return 0;
    uint8_t clear = 0x07;
    if (legacy) writeDPCD(kDscStatus, &clear, 1);
    if (esi) writeDPCD(kDscStatusEsi, &clear, 1);
    return 0;
}

uint32_t LyxDPDevice::readOUI(uint32_t which, uint8_t out[3]) {
    if (!out) return kQumbBadArgument;
    memset(out, 0, 3);
    // Index 0 is the sink's block, 1 the branch device's and 2 the source's. readDeviceID uses the
    // same order, with the identification string three bytes after each OUI.
    static constexpr uint32_t kAddresses[] = {0x400, 0x500, 0x300};
    if (which > 2) return kQumbBadArgument;
    return readDPCD(kAddresses[which], out, 3);
}

uint32_t LyxDPDevice::readDeviceID(uint32_t which, QumbString** out) {
    if (!out) return kQumbBadArgument;
    *out = nullptr;
    static constexpr uint32_t kAddresses[] = {0x403, 0x503, 0x303};
    if (which > 2) return kQumbBadArgument;
    // Six bytes are read into seven, so the last one stays zero and terminates a name that fills
    // the field. A shorter name ends at its first zero byte.
    char id[7] = {};
    uint32_t status = readDPCD(kAddresses[which], id, 6);
    if (status) return status;
    *out = QumbString::withCString(id);
    return *out ? 0 : kQumbNoMemory;
}

uint32_t LyxDPDevice::isSinkPoweredOn(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kSetPower, &value, 1);
    if (status == 0) *out = value == 1;
    return status;
}

// The level is reduced to on or off: any non-zero value writes 1, the normal operating state, and
// 0 writes 2, the power-down state. isSinkPoweredOn accepts exactly 1 as on.
uint32_t LyxDPDevice::setPower(uint32_t level) {
    LYX_AV_DEBUG(log_, kTracePower, this, "setting power level = %d", int(level));
    uint8_t value = level ? 1 : 2;
    return writeDPCD(kSetPower, &value, 1);
}

uint32_t LyxDPDevice::suspendLinkIfActive() {
    uint32_t lanes = 0;
    uint32_t status = dpController_->getLaneCount(this, &lanes);
    if (status) return status;
    // A lane count of 0 means that no link is up; no message is posted then.
    if (lanes == 0) return 0;
    post(kLyxDPMessageLinkSuspending, 0);
    // On failure the suspending message has already gone out and no suspended message follows, so
    // a listener must not count on getting the pair.
    status = dpController_->suspendLink(this);
    if (status) return status;
    post(kLyxDPMessageLinkSuspended, 0);
    return 0;
}

uint32_t LyxDPDevice::updateESIStatus() {
    uint8_t b[14];
    // One read covers 0x2002 to 0x200f: sink count, two service vectors, the link service vector,
    // six embedded bytes, two lane status bytes, alignment and sink status. The DSC status at
    // 0x2011 lies outside and is read separately.
    uint32_t status = readDPCD(0x2002, b, sizeof b);
    if (status) return status;
    sinkCountESI_ = (b[0] & 0x3f) | ((b[0] >> 7) & 1) << 6;
    esi0_ = b[1];
    esi1_ = b[2];
    linkServiceESI0_ = b[3];
    cacheLanes(b + 10, 0, laneStatusESI_);
    alignStatusESI_ = b[12];
    sinkStatusESI_ = b[13];
    // The embedded bytes are kept just for location 1. The embedded getters make the same test, so
    // they refuse instead of returning stale bytes.
    if (getLocation() == 1) memcpy(embeddedESI_, b + 4, sizeof embeddedESI_);
    if (supportsDSC(kLyxDPScopeSink)) {
        status = readDPCD(kDscStatusEsi, &dscStatusESI_, 1);
        if (status) return status;
        if (dscStatusESI_) clearDSCStatus(false, true);
    }
    return 0;
}

uint32_t LyxDPDevice::getSinkCountESI(uint32_t* out) {
    if (!out) return kQumbBadArgument;
    *out = sinkCountESI_;
    return 0;
}

uint32_t LyxDPDevice::getDeviceServiceIRQVectorESI(uint16_t* out) {
    // ESI1 forms the high byte: 0x02 in ESI0 and 0x01 in ESI1 give 0x0102.
    if (!out) return kQumbBadArgument;
    *out = uint16_t(esi0_ | esi1_ << 8);
    return 0;
}

uint32_t LyxDPDevice::getLinkServiceIRQVectorESI(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = linkServiceESI0_;
    return 0;
}

uint32_t LyxDPDevice::getDSCStatus(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = uint8_t(dscStatusESI_ | dscStatus_);
    return 0;
}

uint32_t LyxDPDevice::getLaneStatusESI(uint32_t* out, uint32_t count) {
    if (!out || count > getMaxLaneCount(kLyxDPScopeLink) || count > kLyxDPMaxLanes) return kQumbBadArgument;
    for (uint32_t i = 0; i < count && i < 4; ++i) out[i] = laneStatusESI_[i];
    // The ESI block describes four lanes. Higher lanes come from laneStatus_, which
    // updateLinkStatus fills, so updateESIStatus alone does not refresh them.
    for (uint32_t i = 4; i < count; ++i) out[i] = extendedLaneCountControl() ? laneStatus_[i] : 0;
    return 0;
}

uint32_t LyxDPDevice::getLaneAlignStatusESI(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = alignStatusESI_;
    return 0;
}

uint32_t LyxDPDevice::getSinkStatusESI(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    *out = sinkStatusESI_;
    return 0;
}

uint32_t LyxDPDevice::getEmbeddedStatusESI0(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    if (getLocation() != 1) return kQumbUnsupported;
    *out = embeddedESI_[0];
    return 0;
}

uint32_t LyxDPDevice::getEmbeddedStatusESI1(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    if (getLocation() != 1) return kQumbUnsupported;
    *out = embeddedESI_[1];
    return 0;
}

uint32_t LyxDPDevice::getEmbeddedStatusESI2(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    if (getLocation() != 1) return kQumbUnsupported;
    *out = embeddedESI_[2];
    return 0;
}

uint32_t LyxDPDevice::getEmbeddedStatusESI3(uint16_t* out) {
    if (!out) return kQumbBadArgument;
    if (getLocation() != 1) return kQumbUnsupported;
    *out = uint16_t(embeddedESI_[3] | embeddedESI_[4] << 8);
    return 0;
}

uint32_t LyxDPDevice::getEmbeddedStatusESI4(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    if (getLocation() != 1) return kQumbUnsupported;
    *out = embeddedESI_[5];
    return 0;
}

// Yields no duration: byte 0 of the record becomes 1 if the sink's power register reads 1,
// otherwise 0. The record is left alone when the read fails.
uint32_t LyxDPDevice::getDataLatency(LyxAVLinkRecord* link) {
    if (!link) return kQumbBadArgument;
    bool on = false;
    uint32_t status = isSinkPoweredOn(&on);
    if (status == 0) link->data.bytes[0] = on ? 1 : 0;
    return status;
}

uint32_t LyxDPDevice::getHorizontalBlankingExpansionBufferSize(uint32_t bitsPerPixel) {
    if (!hblankCapable_) return 0;
    uint32_t size = hblankSize_;
    // Unless the size is given per port it is per lane, so it is scaled by the trained lane count:
    // 1024 on four lanes gives 4096.
    if (!hblankPerPort_) {
        LyxDPLinkTrainingData current{};
        if (getCurrentTrainingData(&current)) return size;
        size *= current.laneCount;
    }
    // A size in bytes is converted to whole pixels, rounding down: 4096 bytes at 24 bits per pixel
    // give 1365. A depth of 0 yields 0 instead of a division by zero.
    if (hblankBytes_) return bitsPerPixel ? size * 8 / bitsPerPixel : 0;
    return size;
}

uint32_t LyxDPDevice::getALPMEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    return gated([&]() -> uint32_t {
        if (!supportsALPM(kLyxDPScopeSink)) return kQumbUnsupported;
        *out = alpmEnabled_;
        return 0;
    });
}

uint32_t LyxDPDevice::setALPMEnabled(bool on) {
    return gated([&]() -> uint32_t {
        if (!supportsALPM(kLyxDPScopeLink)) return on ? kQumbUnsupported : 0;
        auto sinkStep = [&]() -> uint32_t {
            uint8_t config = 0;
            if (uint32_t status = readDPCD(kReceiverAlpmConfig, &config, 1)) return status;
            config = uint8_t(on ? config | 1 : config & ~1u);
            return writeDPCD(kReceiverAlpmConfig, &config, 1);
        };
        auto transmitterStep = [&] { return dpController_->setALPMEnabled(this, on); };
        // The sink is enabled before the transmitter and disabled after it, so the transmitter
        // does not use ALPM towards a sink that is not set up for it. If the second step fails,
        // the first stays applied and alpmEnabled_ keeps its old value.
        uint32_t status = on ? sinkStep() : transmitterStep();
        if (status == 0) status = on ? transmitterStep() : sinkStep();
        if (status == 0) alpmEnabled_ = on;
        return status;
    });
}

// From here down the calls are forwarded to the controller and tolerate its absence, answering
// false, 0, nullptr or kQumbNotReady. The link primitives earlier use dpController_ directly and
// need it to be set.
bool LyxDPDevice::supportsAgileTapChange() { return dpController_ && dpController_->supportsAgileTapChange(this); }

uint64_t LyxDPDevice::getRequiredLaneRate(const LyxAVVideoLinkData& link) {
    return dpController_ ? dpController_->getRequiredLaneRate(this, link) : 0;
}

LyxDPAgileLinkRateTable* LyxDPDevice::copyAgileLinkRateTable() {
    return dpController_ ? dpController_->copyAgileLinkRateTable(this) : nullptr;
}

uint32_t LyxDPDevice::setAgileLinkRateRanges(const LyxDPLinkRateRange* ranges, uint32_t count, uint32_t filter) {
    return dpController_ ? dpController_->setAgileLinkRateRanges(this, ranges, count, filter) : kQumbNotReady;
}

uint32_t LyxDPDevice::updateLinkRate(uint32_t row, uint32_t address, const uint8_t* data, uint32_t length) {
    return dpController_ ? dpController_->updateLinkRate(this, row, address, data, length) : kQumbNotReady;
}
