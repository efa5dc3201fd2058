// The programmable DisplayPort-to-HDMI converter: its control register,
// the set-up its firmware needs, HDMI info frames written through it and
// confirmed by its interrupt, and DDC transfers retried while it is busy.
#include <string.h>

#include "display/av/log/lyx_av_names.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_converter.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/workloop/qumb_workloop.h"

// Drives the converter through DPCD registers on top of the base DisplayPort service. The probe
// scores a device, start publishes the scrambling state, and initializeProtocolConverter prepares
// the registers and reads the firmware flags. An info frame write claims busy_, sends one block
// and sleeps on completion_ until handleIRQSinkSpecific or willTerminate wakes it, or the wait
// runs out. Frames for the converter are read back from cache_, not from its registers. DDC and
// EDID transfers are left to the base service and repeated while it reports busy.
QUMB_DEFINE_CLASS(CorvaneLyxMCDP29XX, LyxDP13Service)

namespace {
constexpr uint32_t kTraceInfoFrames = 0x80;
constexpr uint32_t kSinkSpecificStatus = 0x50f, kControl = 0x52e, kGPIODirection = 0x530, kCECWakeMask = 0x53a,
                   kCECWakeStatus = 0x53b, kSetUp = 0x53f, kScramblingStatus = 0x54d, kCSCControl = 0x57e,
                   kCoefficientsDone0 = 0x57f, kCoefficientsDone1 = 0x580, kMatrix = 0x588, kCoefficients0 = 0x5ac,
                   kCoefficients1 = 0x5b6, kInfoFrameBlock = 0x5c0, kSetPower = 0x600;
// Bits of kSinkSpecificStatus, except the last, which is the interrupt bit handed to
// acknowledgeIRQ.
constexpr uint8_t kInfoFrameWritten = 0x04, kScramblingChanged = 0x10, kSinkSpecificIRQ = 0x40;
constexpr uint8_t kForceScrambling = 0x04, kScramblingOff = 0x80;
constexpr uint32_t kCharacterErrorControl = 0x566;
constexpr uint8_t kCharacterErrorsOff = 0x02;
// kPending is the value completion_ holds while a write is unconfirmed; the other two are returned
// to callers.
constexpr uint32_t kPending = 0xe0000001, kStatusNoDevice = 0xe00002c0, kStatusOffline = 0xe00002d7;
constexpr uint64_t kInfoFrameWaitUs = 800000;
constexpr uint32_t kTransportDVI = 2;

// BT.709 RGB to YCbCr in 1/4096: rows Y, Cb, Cr; columns G, B, R.
constexpr int16_t kMatrixBT709[9] = {2929, 295, 870, -1578, 2048, -469, -1860, -187, 2048};
constexpr int16_t kCoefficientBlock[5] = {0, 2048, 2048, 0, 0};

// Writes 2 * N bytes, low byte first, so out must have room for them. Negative values go out in
// two's complement: -1578 is 0xf9d6 and becomes d6 f9.
template <size_t N>
void littleEndian(const int16_t (&values)[N], uint8_t* out) {
    for (size_t i = 0; i < N; ++i) {
        out[2 * i] = uint8_t(values[i]);
        out[2 * i + 1] = uint8_t(uint16_t(values[i]) >> 8);
    }
}
}  // namespace

// A device must report the OUI 0xffffff and the exact branch name to score 30000. With another
// name the score passed to LyxDPConverterMatched is 0; with another OUI that call is not reached.
// The string is only a cast of id, so the one release covers both.
uint32_t CorvaneLyxMCDP29XXProbe(QumbService* provider, void*) {
    LyxDPDevice* d = qumb_cast<LyxDPDevice>(provider);
    if (!d || d->getConverterOUI() != 0xffffff) return 0;
    QumbObject* id = provider->copyProperty("BranchDeviceID");
    QumbString* s = qumb_cast<QumbString>(id);
    uint32_t score = s && s->isEqualTo("pHDMIf") ? 30000 : 0;
    qumb_release(id);
    return LyxDPConverterMatched(score);
}

bool CorvaneLyxMCDP29XX::start(QumbService* provider) {
    if (!qumb_cast<LyxDPDevice>(provider)) return false;
    sinkScrambling_ = false;
    if (!LyxDP13Service::start(provider)) return false;
    uint32_t factory = 0;
    if (!LyxExpert::sharedInstance()) {
        QUMB_LOG(kQumbLogNote, "corvane_lyx_mcdp29xx", "[Qumb]Unable to find LyxExpert");
    } else if (parse_boot_arg("dongle-factory-mode", &factory, 4) && factory == 1) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Enabling dongle-factory-mode\n");
        // This replaces the whole control register instead of changing single bits: 0xfb sets
        // kScramblingOff (0x80) and leaves kForceScrambling (0x04) clear. A failed write is only
        // logged, and start goes on.
        uint8_t mode = 0xfb;
        if (uint32_t status = writeDPCD(kControl, &mode, 1))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to enable dongle-factory-mode, ret=0x%0x\n", status);
    }
    // The two serializers capture this and read the members when they run, so the properties show
    // current values, not those at start.
    QumbSerializer* state =
        QumbSerializer::create([this](QumbSerialize* s) { return LyxAVSerializeBool(s, sinkScrambling_); });
    QumbSerializer* count =
        QumbSerializer::create([this](QumbSerialize* s) { return LyxAVSerializeNumber(s, sinkScramblingEvents_); });
    bool ok = state && count;
    if (ok) {
        setProperty("sinkScramblingState", state);
        setProperty("sinkScramblingErrorCount", count);
    } else {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create serializer for Power");
    }
    qumb_release(state);
    qumb_release(count);
    return ok;
}

// Bit 0 of the device state counts as absent, even while the device object is still there.
bool CorvaneLyxMCDP29XX::devicePresent() { return dpDevice() && !(dpDevice()->getState() & 1); }

// Once the device is gone no interrupt can be expected to confirm a write, so a sleeping writer is
// given kStatusNoDevice at once instead of waiting out its 800 ms. Writers queued on busy_ are
// woken too; they test busy_ again, then find the device absent. This runs before the base service
// begins its own termination.
void CorvaneLyxMCDP29XX::willTerminate(QumbService* provider) {
    if (!devicePresent() && getWorkloop())
        gated([this]() -> uint32_t {
            if (waiting_) {
                completion_ = kStatusNoDevice;
                getWorkloop()->wakeup(&completion_, 0);
            }
            getWorkloop()->wakeup(&busy_, 0);
            return 0;
        });
    LyxDP13Service::willTerminate(provider);
}

// Read, change, write back: the register's other bits are kept, and a failed read leaves it
// unwritten.
uint32_t CorvaneLyxMCDP29XX::setBits(uint32_t address, uint8_t bits) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(address, &value, 1)) return status;
    value = uint8_t(value | bits);
    return writeDPCD(address, &value, 1);
}

// The force and off bits share this register, so each is changed without disturbing the other.
// Clearing 0x80 in 0x84, for example, writes 0x04.
uint32_t CorvaneLyxMCDP29XX::setControlBit(uint8_t bit, bool on) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(kControl, &value, 1)) return status;
    value = uint8_t(on ? value | bit : value & ~bit);
    return writeDPCD(kControl, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::getHDMIForceScrambling(uint8_t* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kControl, &value, 1);
    if (status == 0) *out = (value & kForceScrambling) ? 1 : 0;
    return status;
}

uint32_t CorvaneLyxMCDP29XX::setHDMIForceScrambling(bool on) {
    uint32_t status = setControlBit(kForceScrambling, on);
    // The published state follows the request only once the register write has succeeded; later
    // interrupts update it from the converter's own status.
    if (status == 0) sinkScrambling_ = on;
    return status;
}

// The register bit switches scrambling off, hence the inversion: enabling clears 0x80, and
// getHDMIScramblingEnabled inverts it again.
uint32_t CorvaneLyxMCDP29XX::setHDMIScramblingEnabled(bool on) { return setControlBit(kScramblingOff, !on); }

uint32_t CorvaneLyxMCDP29XX::getHDMIScramblingEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kControl, &value, 1);
    if (status == 0) *out = !(value & kScramblingOff);
    return status;
}

uint32_t CorvaneLyxMCDP29XX::getHDMILinkStatusMonitoringEnabled(bool* out) {
    if (!out) return kQumbBadArgument;
    uint8_t value = 0;
    uint32_t status = readDPCD(kCharacterErrorControl, &value, 1);
    if (status == 0) *out = !(value & kCharacterErrorsOff);
    return status;
}

// kCharacterErrorsOff is also a disabling bit, so turning monitoring on clears it and turning it
// off sets it.
uint32_t CorvaneLyxMCDP29XX::setHDMILinkStatusMonitoringEnabled(bool on) {
    uint8_t value = 0;
    if (uint32_t status = readDPCD(kCharacterErrorControl, &value, 1)) return status;
    value = uint8_t(on ? value & ~kCharacterErrorsOff : value | kCharacterErrorsOff);
    return writeDPCD(kCharacterErrorControl, &value, 1);
}

uint32_t CorvaneLyxMCDP29XX::writeSourceOUI() {
    uint32_t status = LyxDP13Service::writeSourceOUI();
    // Holds the caller for 10 ms after a successful write, so whatever follows reaches the
    // converter only after that pause. A failed write returns without the delay.
    if (status == 0) QumbBusyWaitMicroseconds(10000);
    return status;
}

uint32_t CorvaneLyxMCDP29XX::setUpCEC() {
    uint8_t events = 0, zero = 0, on = 1;
    if (uint32_t status = readDPCD(kCECWakeStatus, &events, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to read CEC event status, ret=%08x\n", status);
        return status;
    }
    LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "CEC event mask = %08x\n", events);
    // The steps run in this order and stop at the first failure. The wake mask is zeroed before
    // the status is cleared, and the status is cleared by writing back the bits just read, so an
    // event that was not in that read is not named in the write. Setting 0x600 to 1 then selects
    // the normal power state.
    const struct {
        uint32_t address;
        const uint8_t* value;
        const char* failure;
    } steps[] = {{kCECWakeMask, &zero, "Unable to clear CEC wake event mask, ret=%08x\n"},
                 {kCECWakeStatus, &events, "Unable to clear CEC wake event status, ret=%08x\n"},
                 {kSetPower, &on, "Unable to set power state ret=%08x\n"}};
    for (const auto& s : steps)
        if (uint32_t status = writeDPCD(s.address, s.value, 1)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, s.failure, status);
            return status;
        }
    return 0;
}

// Each table is written in full before its own control bits are set, and a failure stops the
// sequence, so those bits are not set for a table whose write failed. The same 10-byte block goes
// to both coefficient areas, which adjoin: 0x5ac + 10 = 0x5b6.
uint32_t CorvaneLyxMCDP29XX::writeConversionTables() {
    uint8_t matrix[18], block[10];
    littleEndian(kMatrixBT709, matrix);
    littleEndian(kCoefficientBlock, block);
    if (uint32_t status = writeDPCD(kMatrix, matrix, sizeof matrix)) return status;
    if (uint32_t status = setBits(kCSCControl, 0x82)) return status;
    if (uint32_t status = writeDPCD(kCoefficients0, block, sizeof block)) return status;
    if (uint32_t status = setBits(kCoefficientsDone0, 0x80)) return status;
    if (uint32_t status = writeDPCD(kCoefficients1, block, sizeof block)) return status;
    return setBits(kCoefficientsDone1, 0x80);
}

void CorvaneLyxMCDP29XX::readFirmwareFlags() {
    uint32_t major = 0, minor = 0;
    // A failed read leaves both flags as they were. The flags overlap: 1.124 sets only
    // pixelAttributeFirmware_, 1.125 and 2.9 set both, and 2.10 sets only newFirmware_.
    if (getFirmwareRevisionMajor(&major) || getFirmwareRevisionMinor(&minor)) return;
    newFirmware_ = major >= 2 || (major == 1 && minor >= 125);
    pixelAttributeFirmware_ = major == 1 || (major == 2 && minor < 10);
}

// The first failing register step ends the set-up and its status is returned. The firmware flags
// come last, and failing to read them does not fail the set-up.
uint32_t CorvaneLyxMCDP29XX::initializeProtocolConverter() {
    if (uint32_t status = setHDMIEDIDProcessingDisabled(true)) return status;
    if (uint32_t status = setHDMIAutonomousScramblingDisabled(true)) return status;
    uint8_t one = 1, direction = 0;
    if (uint32_t status = writeDPCD(kSetUp, &one, 1)) return status;
    if (uint32_t status = readDPCD(kGPIODirection, &direction, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to read GPIO direction, ret=%08x\n", status);
        return status;
    }
    // Only bit 0 is cleared; the directions of the other pins are written back unchanged.
    direction = uint8_t(direction & ~1);
    if (uint32_t status = writeDPCD(kGPIODirection, &direction, 1)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to clear GPIO0 direction, ret=%08x\n", status);
        return status;
    }
    if (isCECAvailable())
        if (uint32_t status = setUpCEC()) return status;
    if (uint32_t status = writeConversionTables()) return status;
    readFirmwareFlags();
    return 0;
}

void CorvaneLyxMCDP29XX::handleIRQSinkSpecific() {
    uint8_t status8 = 0, handled = 0;
    uint32_t status = readDPCD(kSinkSpecificStatus, &status8, 1);
    if (status == 0) {
        LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "sink specific status=0x%02x\n", status8);
        if (status8 & kInfoFrameWritten) {
            handled |= kInfoFrameWritten;
            // Without a waiting writer the confirmation is still cleared below, but completion_ is
            // left alone.
            if (waiting_) {
                completion_ = 0;
                getWorkloop()->wakeup(&completion_, 0);
            }
        }
        if (status8 & kScramblingChanged) {
            // Marked as handled before the read, so the event is cleared even when the scrambling
            // status cannot be read.
            handled |= kScramblingChanged;
            uint8_t scrambling = 0;
            status = readDPCD(kScramblingStatus, &scrambling, 1);
            if (status == 0) {
                // Bit 0 is inverted: a status of 0 means the sink is scrambling.
                sinkScrambling_ = !(scrambling & 1);
                ++sinkScramblingEvents_;
            }
        }
        if (handled) {
            // Only the bits handled here are written back; others stay in the status register. An
            // earlier read error takes precedence over the result of this write.
            uint32_t cleared = writeDPCD(kSinkSpecificStatus, &handled, 1);
            if (status == 0) status = cleared;
        }
    }
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x\n", status);
    // Acknowledged on every path, including a failed status read.
    acknowledgeIRQ(kSinkSpecificIRQ);
}

// Sends one frame, or a cleared one, and waits for the converter to confirm it. The type check
// also guards the index into cache_: 0x80 to 0x87 map to slots 0 to 7. With a DVI transport
// nothing is sent and the call succeeds.
uint32_t CorvaneLyxMCDP29XX::setDownstreamInfoFrameEnabled(const LyxAVInfoFrameRecord& frame, bool enable) {
    LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "Writing infoframe, enabled=%d\n", enable ? 1 : 0);
    if (frame.type < 0x80 || frame.type > 0x87) return kQumbUnsupported;
    return gated([&]() -> uint32_t {
        if (getTransport(2) == kTransportDVI) return 0;
        // Tested again after each wake, because another queued writer may have claimed busy_
        // first. The device is checked after this loop since it may vanish during the sleep.
        while (busy_)
            if (uint32_t status = getWorkloop()->sleep(&busy_, 0)) return status;
        if (!devicePresent()) return kStatusNoDevice;
        busy_ = true;
        // The rest of the block starts as zero, so a disabled frame goes out as its type, zeros
        // and the final byte.
        uint8_t block[32] = {uint8_t(frame.type)};
        if (enable) {
            block[1] = frame.version;
            block[2] = frame.length;
            block[3] = frame.checksum;
            // The block has room for 27 payload bytes; a longer length sends those.
            uint32_t n = frame.length < 27 ? frame.length : 27;
            // Fills bytes 4 to 30 at most, leaving byte 31 free for the value set next.
            memcpy(block + 4, frame.payload, n);
        }
        block[31] = 1;
        // Both are set before the write, because the confirmation may arrive before writeDPCD
        // returns. In that case completion_ is no longer kPending and the sleep is skipped;
        // sleeping then would miss a wakeup already given.
        completion_ = kPending;
        waiting_ = true;
        uint32_t result = writeDPCD(kInfoFrameBlock, block, sizeof block);
        if (result == 0 && completion_ == kPending) {
            LyxAVInfoFrameRecord& slot = cache_[frame.type - 0x80];
            if (enable) slot = frame;
            else slot = {};
            result = getWorkloop()->sleep(&completion_, kInfoFrameWaitUs);
            // A sleep that ends in error, such as a timeout, keeps its own status. After a wakeup
            // completion_ decides: 0 from the interrupt, kStatusNoDevice from termination.
            if (result == 0) result = completion_;
        } else if (result == 0) {
            result = completion_;
        }
        // No return lies between claiming busy_ and this point, so success and failure alike free
        // the converter for the next writer.
        waiting_ = false;
        busy_ = false;
        getWorkloop()->wakeup(&busy_, 0);
        LYX_AV_DEBUG(log_, kTraceInfoFrames, this, "type=0x%02x (%s) %s ret=0x%08x\n", frame.type,
                     LyxAVInfoFrameTypeString(frame.type)->getCStringNoCopy(), enable ? "enabled" : "disabled", result);
        return result;
    });
}

namespace {
// HDMI's own vendor-specific frames go to the converter only.
bool isHDMIVendorFrame(const LyxAVInfoFrameRecord& f) {
    if (f.type != 0x81) return false;
    // The payload holds the OUI low byte first, so these are 0x000c03 and 0xc45dd8.
    const uint8_t* oui = f.payload;
    return (oui[0] == 0x03 && oui[1] == 0x0c && oui[2] == 0x00) || (oui[0] == 0xd8 && oui[1] == 0x5d && oui[2] == 0xc4);
}
}  // namespace

// Location 2 addresses the converter alone; location 0 writes the converter first and then the
// base service. For location 0 a type outside 0x80 to 0x87 is no error and goes on to the base
// service, while any other converter failure stops before it.
uint32_t CorvaneLyxMCDP29XX::setInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) {
    if (location != 0 && location != 2) return kQumbUnsupported;
    uint32_t status = setDownstreamInfoFrameEnabled(frame, true);
    if (location == 2) return status;
    if (status == kQumbUnsupported) status = 0;
    if (status || isHDMIVendorFrame(frame)) return status;
    return LyxDP13Service::setInfoFrame(frame, 0);
}

// For location 0 the order is the reverse of setInfoFrame: the base service is cleared first, and
// its failure leaves the converter untouched.
uint32_t CorvaneLyxMCDP29XX::clearInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) {
    if (location == 2) return setDownstreamInfoFrameEnabled(frame, false);
    if (location != 0) return kQumbUnsupported;
    if (!isHDMIVendorFrame(frame))
        if (uint32_t status = LyxDP13Service::clearInfoFrame(frame, 0)) return status;
    uint32_t status = setDownstreamInfoFrameEnabled(frame, false);
    return status == kQumbUnsupported ? 0 : status;
}

// For source 2 the caller sets frame->type beforehand to choose the slot. A zero length marks an
// empty slot, as a disabled frame leaves it, and gives kStatusOffline with the caller's record
// unchanged.
uint32_t CorvaneLyxMCDP29XX::getInfoFrame(uint32_t source, LyxAVInfoFrameRecord* frame) {
    if (!frame) return kQumbBadArgument;
    if (source == 0) return LyxDP13Service::getInfoFrame(source, frame);
    if (source != 2 || frame->type < 0x80 || frame->type > 0x87) return kQumbUnsupported;
    const LyxAVInfoFrameRecord& slot = cache_[frame->type - 0x80];
    if (slot.length == 0) return kStatusOffline;
    *frame = slot;
    return 0;
}

namespace {
constexpr uint32_t kConverterBusy = 0xe0114000;
constexpr int kDDCAttempts = 10;

// Repeats the transfer only for kConverterBusy; any other status, success included, is returned at
// once. Ten busy attempts add 10 * 100 us = 1 ms of waiting, after which the busy status is
// returned. The failure text must take the status as its single argument.
template <class F>
uint32_t retried(F transfer, LyxAVLogState& log, QumbService* self, const char* failure) {
    uint32_t status = kConverterBusy;
    for (int attempt = 0; attempt < kDDCAttempts && status == kConverterBusy; ++attempt) {
        status = transfer();
        if (status != kConverterBusy) break;
        LYX_AV_LOG(log, kLyxAVLogWarning, self, failure, status);
        QumbBusyWaitMicroseconds(100);
    }
    return status;
}
}  // namespace

// A retry repeats the whole read with the same offset and length; it does not resume a partial
// one.
uint32_t CorvaneLyxMCDP29XX::deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) {
    return retried([&] { return LyxDP13Service::deviceDDCRead(address, offset, out, length); }, log_, this,
                   "Unable to read DDC ret=0x%0x\n");
}

// The full data is sent again on each retry, so it must stay valid and unchanged until the call
// returns.
uint32_t CorvaneLyxMCDP29XX::ddcWrite(uint32_t address, uint32_t offset, const uint8_t* data, uint32_t length) {
    return retried([&] { return LyxDP13Service::ddcWrite(address, offset, data, length); }, log_, this,
                   "Unable to write DDC ret=0x%0x\n");
}

uint32_t CorvaneLyxMCDP29XX::readEDIDBlock(uint32_t block, QumbData** out) {
    return retried([&] { return LyxDP13Service::readEDIDBlock(block, out); }, log_, this,
                   "Unable to read EDID ret=0x%0x\n");
}
