// The CS40L60's chip-facing core: the attach probe, power, register access
// behind the powered check, the start-up with its bounded software-reset
// retries and status polls, the patch, mode changes through base mode,
// status bits, warnings and errors, PWM and the outputs' short handling.
#include "camera/hardware/actuators/cs40l60_driver.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;
// Equals a 16-bit field filled with 0xFF bytes, which IsAttached() relies on when it presets the
// rail record.
constexpr uint16_t kNoLine = 0xFFFF;
// The bus's transfers carry at most 32 bytes: a longer one (A1's patch in
// 96-byte pieces took 102 of the FIFO's 120 entries) waits for a FIFO the
// bus's other traffic keeps from emptying, and is dropped.
constexpr uint16_t kChunkBytes = 32;

// The index is the bit number in the warnings register, so the order must not change. Entry 7 is
// the 0x0080 bit that the clearing code writes a second time.
const char* const kWarnings[14] = {"DIG_OVER_TEMP_WARN",
                                   "COMP_FAULT_WARN",
                                   "PATCH_INT_WARN",
                                   "VCM_REG_UPDATE_WARN",
                                   "AF_PWM_OUT_SAT_WARN",
                                   "OIS_PWM_OUT_SAT_WARN",
                                   "AHB_BUS_WARN",
                                   "REMAINING_WARN",
                                   "FPU_EXEC_WARN",
                                   "PWM_CLK_LOST_WARN",
                                   "MCU_WARN",
                                   "OTP_LOAD_WARN",
                                   "INVALID_MODE_WARN",
                                   "I2C_WARN"};
// Indexed by bit number of the errors register, bits 0 to 3.
const char* const kErrors[4] = {"TEMP_SHUTDOWN_ERR", "WATCHDOG_EXP_ERR", "SHORT_CIRCUIT_ERR", "MCU_LOCKUP_ERR"};

double nowMs() { return ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())) / 1000.0; }

// Does nothing for an absent line or before the configurator exists, so callers may pass kNoLine
// freely.
void enableLine(uint16_t line, bool on) {
    if (line != kNoLine && CSystemConfigurator::instance) CSystemConfigurator::instance->GpioSet(line, on);
}

// A failed access expected while the chip wakes takes back the error it
// raised, never more.
void undoError(CSMBusController* bus, uint32_t before) {
    // The counter is unsigned and has no subtract call; adding 0xFFFFFFFF wraps around to one
    // less, 5 becoming 4.
    if (bus->ErrorCountGet() > before) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
}

// Lengths in 16-bit words, parallel to kGroupStart below. The largest, 101, also sizes the copy
// buffer in writeGroup(), so a longer group needs that buffer enlarged too.
const uint8_t kGroupLength[12] = {39, 42, 5, 3, 19, 31, 26, 51, 61, 101, 5, 20};
// Groups 9 and 10 share the start 0x0108: writing the five words of group 10 overwrites the first
// five of group 9.
const uint16_t kGroupStart[12] = {0x0039, 0x0036, 0x0103, 0x0033, 0x0020, 0x0060,
                                  0x024F, 0x00D0, 0x007F, 0x0108, 0x0108, 0x0000};

}  // namespace

uint8_t CAutoFocusCS40L60::GroupLength(uint8_t g) { return g < 12 ? kGroupLength[g] : 0; }
uint16_t CAutoFocusCS40L60::GroupStart(uint8_t g) { return g < 12 ? kGroupStart[g] : 0; }

// Probes for the chip by reading its three identity words, and returns a driver for a known
// revision or null. The chip is powered only for the duration of the probe; the returned driver
// still needs PowerOn() and Reset().
CAutoFocusCS40L60* CAutoFocusCS40L60::IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void*,
                                                 unsigned long channel) {
    CPowerSupply* ps = CPowerSupply::instance;
    if (!bus || !ps) return nullptr;
    // A board whose supply names no focus rail (K71x) powers the chip with
    // the module: no enable line to raise.
    void* token = nullptr;
    sPowerRailInfo rail;
    // All-ones marks every line as absent, so a rail that is never mapped leaves line9 at kNoLine.
    memset(&rail, 0xFF, sizeof rail);
    if (ps->GetPowerRail(channel, ePowerRailFocus, &token) && token) ps->PowerRailMapping(token, &rail);
    if (rail.line9 != kNoLine) {
        enableLine(rail.line9, true);
        // The pause is in microseconds: 2 ms for the chip to start before the first read.
        ZIV_scheduler_pause(2000);
    }
    const uint8_t sub[2] = {0, 0};
    uint8_t raw[6] = {};
    const uint32_t before = bus->ErrorCountGet();
    uint32_t r = bus->Read(kRegAddress, sub, sizeof sub, raw, sizeof raw, kNoLimit);
    // The first access may fail while the chip wakes, so it is tried once more. Each attempt's
    // error is taken back against its own starting count, so an absent chip does not show up as a
    // bus fault.
    if (bus->ErrorCountGet() != before) {
        undoError(bus, before);
        const uint32_t again = bus->ErrorCountGet();
        r = bus->Read(kRegAddress, sub, sizeof sub, raw, sizeof raw, kNoLimit);
        undoError(bus, again);
    }
    CAutoFocusCS40L60* d = nullptr;
    if (r == 0) {
        // Registers arrive high byte first: bytes 0x12, 0xA1 make 0x12A1. The third word is the
        // revision that selects the class.
        const uint16_t id[3] = {static_cast<uint16_t>(raw[0] << 8 | raw[1]),
                                static_cast<uint16_t>(raw[2] << 8 | raw[3]),
                                static_cast<uint16_t>(raw[4] << 8 | raw[5])};
        CLogger::Print("VESK: %zu devID: 0x%04x%04x%04x; ts: %.2f ms\n", static_cast<size_t>(channel), id[0], id[1],
                       id[2], nowMs());
        d = CreateCAutoFocusCS40L60(name, parent, bus, id);
    }
    enableLine(rail.line9, false);  // the chip stays off until PowerOn
    if (!d) return nullptr;
    // The constructor receives neither channel nor rail, so both are handed over here; PowerOn()
    // later takes its enable line from the stored rail.
    d->ChannelSet(channel);
    d->PowerRailUpdate(&rail);
    return d;
}

// Only the third identity word is examined. An unknown revision yields null, which IsAttached()
// passes on as no device.
CAutoFocusCS40L60* CAutoFocusCS40L60::CreateCAutoFocusCS40L60(const char* name, CObject* parent, CSMBusController* bus,
                                                              const uint16_t* id) {
    switch (id[2]) {
        case 0x12A0: return new CAutoFocusCS40L60_A0(name, parent, bus, id);
        case 0x12A1: return new CAutoFocusCS40L60_A1(name, parent, bus, id);
        case 0x12A2: return new CAutoFocusCS40L60_A2(name, parent, bus, id);
        default: return nullptr;
    }
}

CAutoFocusCS40L60::CAutoFocusCS40L60(const char* name, CObject* parent, CSMBusController* bus, const uint16_t* id)
    : COisDevice(name, parent, kRegAddress, bus) {
    memcpy(mId, id, sizeof mId);
    ApsAvailableSet(true);
    // Word 50 holds the on-chip loop's flags. configGroups() replaces bits 0x63 in a copy at each
    // mode change, so of this 0x0007 only 0x0004 survives into what is written.
    mGroup7[0][50] = mGroup7[1][50] = 0x0007;
    mGroup8[60] = 0x0018;
    // The full 11-bit DAC range.
    mLimitMin = 0, mLimitMax = 2047;
    mDacLimiting = true;
}

// While the destructor runs, the derived revision class is already gone, so virtual calls made
// from Standby() reach this class's versions.
CAutoFocusCS40L60::~CAutoFocusCS40L60() { Standby(true); }

// Blocks the calling thread; the scheduler counts microseconds, so 2 becomes 2000.
void CAutoFocusCS40L60::Pause(uint32_t ms) const { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void CAutoFocusCS40L60::Info() const {
    COisDevice::Info();
    RuzOutputter out = Out();
    if (!out) return;
    // The requested mode is the OR of the AF and OIS words; it differs from mMode while a request
    // is still waiting for changeMode().
    out("  CAutoFocusCS40L60: revision 0x%04x, mode 0x%04x (requested 0x%04x), %s, patch %s\n", mId[2], mMode,
        static_cast<unsigned>(mAfWord | mOisWord), mActive ? "active" : "inactive", mPatchLoaded ? "loaded" : "none");
    out("infdPeak / mcupPeak (11 bit DAC): %d / %d\n", mApsCal.infdPeak, mApsCal.mcupPeak);
    out("minHWPos / maxHWPos / maxHWPosLimited (11 bit DAC): %u / %u / %u\n", mLimitMin, mLimitMax, mMaxLimited);
    out("deltaInf/deltaMac MAX: %d / %d\n", mInfLimit - mLimitMin, mMaxLimited - mMacLimit);
    out("gravity limits inf/mac (11 bit DAC): %u / %u\n", mGravLow, mGravHigh);
    out("Current GravityZ: %f\n", static_cast<double>(mGravityZ));
    out("bEnableFocusDACLimiting: %d\n", mDacLimiting ? 1 : 0);
    out("macroLimitingMode: %u\n", mMacroLimiting);
    out("current DAC %u, B3 %d (read back %d), temperature %.2f\n", mCurrentDac, mB[2], mBRead[2],
        static_cast<double>(mTemperature));
    out("write packet %u bytes (mask 0x%02x), read packet %u bytes (mask 0x%02x), invalid reads %u\n", mWriteLength,
        mWriteMask, mReadLength, mReadMask, mInvalidReads);
    InfoRecords(out);
}

// ---- register access

uint32_t CAutoFocusCS40L60::CS40L60_regIO(uint16_t reg, uint16_t* words, uint16_t count, bool isRead) {
    // Access is refused until PowerOn() has set mPowered, so a call on an unpowered chip returns 1
    // without bus traffic.
    CSMBusController* bus = BusController();
    if (!mPowered || !bus || !words) {
        CLogger::Print("ERR: VESK: %zu %s() isRead: %c: addr: 0x%08X; len: 0x%04X\n", static_cast<size_t>(mChannel),
                       "CS40L60_regIO", isRead ? 'R' : 'W', static_cast<unsigned>(reg), static_cast<unsigned>(count));
        return 1;
    }
    // Pieces of at most 16 words: a 51-word group goes as 16, 16, 16 and 3. The address advances
    // by one per word.
    for (uint16_t done = 0; done < count;) {
        const uint16_t n = static_cast<uint16_t>(count - done < kChunkBytes / 2 ? count - done : kChunkBytes / 2);
        const uint16_t at = static_cast<uint16_t>(reg + done);
        const uint8_t sub[2] = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
        uint8_t b[kChunkBytes];
        uint32_t r;
        if (isRead) {
            r = bus->Read(kRegAddress, sub, 2, b, 2u * n, kNoLimit);
            for (uint16_t i = 0; r == 0 && i < n; ++i)
                words[done + i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
        } else {
            for (uint16_t i = 0; i < n; ++i)
                b[2 * i] = static_cast<uint8_t>(words[done + i] >> 8),
                      b[2 * i + 1] = static_cast<uint8_t>(words[done + i]);
            r = bus->WriteWithRegisterStepSize(kRegAddress, sub, 2, 2, b, 2u * n, kNoLimit);
        }
        // The first failed piece ends the transfer. Earlier pieces are already in the chip, or in
        // the caller's buffer on a read, so a failure can leave a group half written.
        if (r != 0) return r;
        done = static_cast<uint16_t>(done + n);
    }
    return 0;
}

uint32_t CAutoFocusCS40L60::CS40L60_regIO(uint32_t address, uint32_t* words, uint16_t count, bool isRead) {
    CSMBusController* bus = BusController();
    // This overload, for the 32-bit memory space, only writes; a read request is refused like a
    // missing bus.
    if (!mPowered || !bus || !words || isRead) {
        CLogger::Print("ERR: VESK: %zu %s() isRead: %c: addr: 0x%08X; len: 0x%04X\n", static_cast<size_t>(mChannel),
                       "CS40L60_regIO", isRead ? 'R' : 'W', static_cast<unsigned>(address),
                       static_cast<unsigned>(count));
        return 1;
    }
    for (uint16_t done = 0; done < count;) {
        const uint16_t n = static_cast<uint16_t>(count - done < kChunkBytes / 4 ? count - done : kChunkBytes / 4);
        // Memory is byte addressed, so each word advances the address by 4, at most 8 words a
        // piece. Contrast the register overload, where a word advances it by 1.
        const uint32_t at = address + 4u * done;
        const uint8_t sub[4] = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16),
                                static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
        uint8_t b[kChunkBytes];
        // High byte first: 0x11223344 goes out as 11 22 33 44.
        for (uint16_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(words[done + i] >> (24 - 8 * k));
        const uint32_t r = bus->WriteWithRegisterStepSize(kMemAddress, sub, 4, 1, b, 4u * n, kNoLimit);
        if (r != 0) return r;
        done = static_cast<uint16_t>(done + n);
    }
    return 0;
}

uint32_t CAutoFocusCS40L60::CS40L60_writeReg(uint16_t reg, uint16_t value) {
    return CS40L60_regIO(reg, &value, 1, false);
}

uint32_t CAutoFocusCS40L60::writeGroup(uint8_t group, const uint16_t* image, uint16_t words) {
    if (group >= kGroupCount || !image) return 1;
    // A count of 0 stands for the group's full length.
    const uint16_t n = words ? words : GroupLength(group);
    // The register access takes a non-const buffer, so the image is copied; the copy is also
    // bounded to the buffer's 101 words.
    uint16_t copy[101];
    memcpy(copy, image, 2u * (n < 101 ? n : 101));
    return CS40L60_regIO(GroupStart(group), copy, n < 101 ? n : 101, false);
}

uint32_t CAutoFocusCS40L60::readGroup(uint8_t group, uint16_t* image, bool) {
    if (group >= kGroupCount || !image) return 1;
    // Always reads the whole group, so image needs room for GroupLength(group) words.
    return CS40L60_regIO(GroupStart(group), image, GroupLength(group), true);
}

// ---- power

void CAutoFocusCS40L60::PowerOn() {
    // The enable line comes from the rail record stored at attach; a board without one skips the
    // wait.
    const uint16_t line = reinterpret_cast<const sPowerRailInfo*>(mPowerRail.bytes)->line9;
    if (line != kNoLine) {
        enableLine(line, true);
        Pause(2);
    }
    // Opens register access. The chip is not configured yet: mActive stays false until Reset()
    // succeeds.
    mPowered = true;
}

void CAutoFocusCS40L60::PowerOff() {
    enableLine(reinterpret_cast<const sPowerRailInfo*>(mPowerRail.bytes)->line9, false);
    // The chip loses its mode with its power, so the next changeMode() must not try to leave one.
    // The requested AF and OIS words are kept, and Reset() applies them again.
    mMode = 0;
    mActive = mPowered = false;
}

// Asks the chip itself instead of returning mActive. A failed read counts as inactive.
uint32_t CAutoFocusCS40L60::IsDeviceActive() const {
    uint16_t status = 0;
    if (const_cast<CAutoFocusCS40L60*>(this)->CS40L60_regIO(kRegStatus, &status, 1, true) != 0) return 0;
    return status & 1;
}

// ---- start-up

void CAutoFocusCS40L60::dummyWake() {
    CSMBusController* bus = BusController();
    if (!bus || !mPowered) return;
    // The read exists only to wake the chip: its result is dropped and a failure leaves the bus's
    // error count as it was.
    const uint32_t before = bus->ErrorCountGet();
    uint16_t w = 0;
    CS40L60_regIO(kRegId, &w, 1, true);
    undoError(bus, before);
}

uint32_t CAutoFocusCS40L60::deviceReset() {
    CSMBusController* bus = BusController();
    Pause(1);
    dummyWake();
    const uint32_t before = bus ? bus->ErrorCountGet() : 0;
    uint32_t r = CS40L60_writeReg(kRegControl, 0x0080);
    // Up to ten retries, 2 ms apart. The error of each failed try is taken back just before the
    // next one, so only the last failure stays counted.
    for (uint32_t retry = 1; r != 0 && retry <= 10; ++retry) {
        Pause(2);
        if (bus) undoError(bus, before);
        CLogger::Print("VESK: %zu SW reset fail on call 0x%02X; incr. startup delay?\n", static_cast<size_t>(mChannel),
                       retry);
        r = CS40L60_writeReg(kRegControl, 0x0080);
    }
    if (r != 0) {
        CLogger::Print("VESK: %zu Retry failed! err: %d; tryCount: %d\n", static_cast<size_t>(mChannel),
                       static_cast<int>(r), 11);
        return r;
    }
    // The reset puts the chip back to its start, so it is given time and woken again before its
    // status is asked for.
    Pause(1);
    dummyWake();
    uint16_t status = 0;
    for (int n = 1; n <= 11; ++n) {
        // Any successful read ends the wait; the status bits themselves are not examined here.
        r = getDeviceStatus(&status);
        if (r == 0) return 0;
        if (n == 11) break;
        Pause(2);
        if (bus) undoError(bus, before);
    }
    CLogger::Print("VESK: %zu Retry failed! err: %d; tryCount: %d\n", static_cast<size_t>(mChannel),
                   static_cast<int>(r), 11);
    return r;
}

uint32_t CAutoFocusCS40L60::Reset() {
    if (!BusController()) return 0;
    // Cleared before anything can fail, so every early return leaves the driver inactive and
    // changeMode() refusing.
    mPatchLoaded = mActive = mLockedUp = false;
    // A chip that never took its software reset is not configured: the
    // reset fails and the driver stays inactive.
    const uint32_t reset = deviceReset();
    if (reset != 0) return reset;
    // Gives 0x0032 with a patch available and 0x0030 without. loadPatch() adds 0x0004 to the same
    // mirror once the image is in.
    mControl = static_cast<uint16_t>(0x0030 | (isPatchAvailable() ? 0x0002 : 0));
    CS40L60_writeReg(kRegControl, mControl);
    pollStatusRegister(0x0800, nullptr, kRegStatus);
    config_group_0_regs();
    if (isPatchAvailable()) {
        // A failed patch is logged and start-up goes on; mPatchLoaded stays false, which skips the
        // 0x0100 wait below.
        const uint32_t r = loadPatch();
        if (r != 0)
            CLogger::Print("VESK: %zu Patch load failed! Err: %d\n", static_cast<size_t>(mChannel),
                           static_cast<int>(r));
        mPatchLoaded = r == 0;
    }
    clearDeviceWarningsAndErrors(nullptr);
    CS40L60_writeReg(0x0012, 0x000B);
    uint16_t status = 0;
    // An unreadable status is treated as 0, so no warning or error is looked up.
    if (getDeviceStatus(&status) != 0) status = 0;
    handleStatusRegister(status, true);
    const uint16_t zero[3] = {};
    // mB mirrors the chip's output words and is zeroed only if the chip took the zeros.
    if (writeGroup(3, zero, 3) == 0) mB[0] = mB[1] = mB[2] = 0;
    enableControlRegs(true);
    // The wait for base mode runs first, and its result is what the lock-up handler receives. The
    // handler's outcome is then read from mLockedUp.
    const uint32_t lock = handleHardwareMcuLockupBug_A0(pollForModeReady(0, false));
    if (mLockedUp) {  // a controller the repair did not bring back: off
        CLogger::Print("VESK: %zu MCU lock-up not cleared; device off\n", static_cast<size_t>(mChannel));
        // A lock-up has to be reported as a failure even when the handler itself returned 0.
        return lock != 0 ? lock : 1;
    }
    if (mPatchLoaded) pollStatusRegister(0x0100, nullptr, kRegStatus);
    mMode = 0;
    // Both have to be set before changeMode(): it refuses an inactive chip, and a mode of 0 spares
    // it the step of leaving the old mode.
    mActive = true;
    setupSpecialSettings_A0();
    return changeMode();
}

uint32_t CAutoFocusCS40L60::loadPatch(const uint32_t* image, uint16_t words) {
    // The register access wants a writable buffer, so the image is copied; 512 words, or 2 KB on
    // the stack, is the largest patch accepted.
    uint32_t copy[512];
    if (!image || words == 0 || words > 512) return 1;
    memcpy(copy, image, 4u * words);
    uint32_t r = CS40L60_regIO(kPatchAddress, copy, words, false);
    if (r != 0) return r;
    // The control bit is set only after the whole image has been written, so a partial patch is
    // never enabled. If that write fails, the bit is taken out of the mirror again.
    mControl |= 0x0004;
    r = CS40L60_writeReg(kRegControl, mControl);
    if (r != 0) mControl = static_cast<uint16_t>(mControl & ~0x0004);
    return r;
}

uint32_t CAutoFocusCS40L60::enableControlRegs(uint16_t word1, uint16_t word2) {
    uint16_t w[2] = {word1, word2};
    const uint32_t r = CS40L60_regIO(kRegEnable, w, 2, false);
    // The mirrors follow the chip only on success. ReEnableOutputDrive() later restores the first
    // word from mEnable1.
    if (r == 0) mEnable1 = word1, mEnable2 = word2;
    return r;
}

uint32_t CAutoFocusCS40L60::enableControlRegs(bool on) {
    if (!on) return enableControlRegs(0, 0);
    // Either the enable flag or a valid calibration counts as OIS Z; the first enable word then
    // also depends on whether OIS is enabled.
    const bool oisZ = mApsCal.oisZEnable != 0 || mApsCal.oisZ.valid != 0;
    const uint16_t w1 = oisZ ? (mOisEnabled ? 0x1FFF : 0x1294) : 0x1E73;
    return enableControlRegs(w1, 0xFFFF);
}

// ---- status

uint32_t CAutoFocusCS40L60::getDeviceStatus(uint16_t* status) { return CS40L60_regIO(kRegStatus, status, 1, true); }

uint32_t CAutoFocusCS40L60::getDeviceErrors(uint16_t* errors) {
    // Reading only reports the errors; clearing them is left to handleStatusRegister() or
    // clearDeviceWarningsAndErrors().
    const uint32_t r = CS40L60_regIO(kRegErrors, errors, 1, true);
    if (r == 0) printDeviceErrors(*errors);
    return r;
}

uint32_t CAutoFocusCS40L60::pollStatusRegister(uint16_t mask, uint16_t* last, uint16_t reg) {
    // One bit of the mask is enough. When the caller's last value already shows it, no bus access
    // is made.
    if (last && (*last & mask)) return 0;
    uint16_t v = 0;
    uint32_t r = 0;
    bool down = false;
    // Ten reads with 2 ms between them, so about 20 ms before giving up. A failed read uses up a
    // try but does not end the wait.
    for (int n = 0; n < 10; ++n) {
        r = CS40L60_regIO(reg, &v, 1, true);
        if (last && r == 0) *last = v;
        if (r == 0 && (v & mask)) return 0;
        // Bit 0 missing while the driver is active means that the chip has dropped out, so the
        // errors register is read once the wait has failed.
        if (r == 0 && reg == kRegStatus && mActive && !(v & 1)) down = true;
        Pause(2);
    }
    if (down) {
        uint16_t e = 0;
        getDeviceErrors(&e);
    }
    CLogger::Print("VESK: %zu DEVICE_STATUS: 0x%04X; mask: 0x%04X\n", static_cast<size_t>(mChannel), v, mask);
    // A timeout with good reads still has to be a failure, hence 1; otherwise the last read's own
    // error is returned.
    return r != 0 ? r : 1;
}

uint32_t CAutoFocusCS40L60::pollForModeReady(uint16_t mode, bool checkReady) {
    uint16_t last = 0;
    uint32_t r = getDeviceStatus(&last);
    // Once one wait fails, the rest are skipped and the first error is kept. The waits share last,
    // so bits that were already seen need no further reads.
    auto wait = [&](uint16_t mask) {
        if (r == 0) r = pollStatusRegister(mask, &last, kRegStatus);
    };
    wait(0x0001);
    wait(0x0002);
    if (r == 0 && checkReady && (mode & 1)) r = pollStatusRegister(0x0001, nullptr, kRegReady);
    if (mode & 2) wait(0x0020);
    if (mode & 4) wait(0x0020);
    // Some bits are awaited because a mode bit is absent. Mode 0 waits for 0x0001, 0x0002, 0x0004
    // and 0x0040; mode 0x018C for 0x0001, 0x0002, 0x0020 and 0x0080.
    if (!(mode & 8)) wait(0x0004);
    // Two separate waits, because a single mask of 0x0018 would be satisfied by either bit.
    if (mode & 0x10) wait(0x0008), wait(0x0010);
    if (mode & 0x40) wait(0x0080);
    if (mode & 0x80) wait(0x0080);
    if (!(mode & 0x100)) wait(0x0040);
    if (r != 0)
        CLogger::Print("VESK: %zu Fail: mBits: 0x%04X; chMath: %c; sr: 0x%04X\n", static_cast<size_t>(mChannel), mode,
                       checkReady ? 'T' : 'F', last);
    return r;
}

void CAutoFocusCS40L60::printDeviceWarnings(uint16_t bits) const {
    // Logs one line per set bit; bits 14 and 15 have no name and are passed over.
    for (int i = 0; i < 14; ++i)
        if (bits & (1u << i))
            CLogger::Print("VESK: %zu DEVICE_WARN: 0x%04X: %s\n", static_cast<size_t>(mChannel), bits, kWarnings[i]);
}

void CAutoFocusCS40L60::printDeviceErrors(uint16_t bits) const {
    for (int i = 0; i < 4; ++i)
        if (bits & (1u << i))
            CLogger::Print("VESK: %zu DEVICE_ERROR: 0x%04X: %s\n", static_cast<size_t>(mChannel), bits, kErrors[i]);
}

uint32_t CAutoFocusCS40L60::handleStatusRegister(uint16_t status, bool clear) {
    bool errors = false, warnings = false, remaining = false;
    // Status bit 0x0200 announces errors and 0x1000 warnings. The detail registers are read only
    // when announced, and cleared only if the caller asks.
    if (status & 0x0200) {
        uint16_t e = 0;
        const uint32_t r = CS40L60_regIO(kRegErrors, &e, 1, true);
        if (r == 0) {
            printDeviceErrors(e);
            errors = clear;
        } else if (!(status & 0x1000)) {
            return r;
        }
    }
    if (status & 0x1000) {
        uint16_t w = 0;
        const uint32_t r = CS40L60_regIO(kRegWarnings, &w, 1, true);
        if (r != 0) return r;
        printDeviceWarnings(w);
        warnings = clear;
        remaining = (w & 0x80) != 0;
    }
    // With both pending, one two-word write clears the pair.
    if (errors && warnings) return clearDeviceWarningsAndErrors(nullptr);
    if (errors) return CS40L60_writeReg(kRegErrors, 0xFFFF);
    if (warnings) {
        uint32_t r = CS40L60_writeReg(kRegWarnings, 0xFFFF);
        // Warning bit 0x0080 gets a write of its own after the others, as in
        // clearDeviceWarningsAndErrors().
        if (remaining) r = CS40L60_writeReg(kRegWarnings, 0x0080);
        return r;
    }
    return 0;
}

uint32_t CAutoFocusCS40L60::clearDeviceWarningsAndErrors(const uint16_t* status) {
    // A null status clears unconditionally; otherwise one of the two announcing bits, 0x1000 or
    // 0x0200, has to be set.
    if (!status || (*status & 0x1200)) {
        uint16_t both[2] = {0xFFFF, 0xFFFF};
        uint32_t r = CS40L60_regIO(kRegWarnings, both, 2, false);
        if (r == 0) r = CS40L60_writeReg(kRegWarnings, 0x0080);
        if (r != 0) return r;
    }
    // The short counter restarts even when there was nothing to clear, but not after a failed
    // write.
    mShortCount = 0;
    return 0;
}

// ---- modes

uint32_t CAutoFocusCS40L60::changeMode() {
    const uint16_t want = static_cast<uint16_t>(mAfWord | mOisWord);
    // The request is not lost: its words stay stored, and Reset() ends in this method.
    if (!mActive) {
        CLogger::Print("VESK: %zu Inactive; 0x%04X -> 0x%04X\n", static_cast<size_t>(mChannel), mMode, want);
        return 1;
    }
    CLogger::Print("VESK: %zu Change mode: 0x%04X -> 0x%04X; ts: %.2f ms\n", static_cast<size_t>(mChannel), mMode, want,
                   nowMs());
    // A running mode is left through base mode: burst transfers off first, then mode 0, then a
    // wait until the chip reports it.
    if (mMode != 0) {
        uint16_t masks[2] = {0, 0};
        CS40L60_regIO(kRegBurst, masks, 2, false);
        CS40L60_writeReg(kRegMode, 0);
        pollForModeReady(0, false);
        mMode = 0;
    }
    // Set before configGroups(), which selects its images and group writes by mMode.
    mMode = want;
    configGroups();
    memcpy(mBRead, mB, sizeof mBRead);
    // The chip first enters mode 1 and has to report ready; any fuller mode is written on top of
    // that.
    if (CS40L60_writeReg(kRegMode, 1) == 0) pollForModeReady(1, true);
    if (mMode != 1) {
        CS40L60_writeReg(kRegMode, mMode);
        pollForModeReady(mMode, false);
    }
    const bool newCalc = mOisCalTaken && OisFlag(1);
    // Packet parts follow the configuration: bit 0x02 only when the new OIS calculation runs on
    // the host, bit 0x08 for layout V1. The other bits are kept.
    mWriteMask =
        static_cast<uint8_t>((mWriteMask & ~0x0A) | (mOisEnabled && newCalc && !HasOnChipOisController() ? 2 : 0) |
                             (UsesPacketLayoutV1() ? 8 : 0));
    mReadMask = static_cast<uint8_t>((mReadMask & ~0x40) | (HasOnChipOisController() ? 0x40 : 0));
    const uint32_t r = setBurstModes();
    const uint16_t g10[5] = {0x0007, 0x0000, 0x0144, 0xA000, 0x0000};
    writeGroup(10, g10, 5);
    // The masks may have changed the packet layout, so bytes from the old one must not be decoded
    // or compared.
    memset(mReadBuffer, 0, sizeof mReadBuffer);
    memset(mPacked, 0, sizeof mPacked);
    memset(mLastSent, 0, sizeof mLastSent);
    if (!mGravityEnable) mGravityKnown = false;
    // The guards' filters and holds, and the top end's ramp, start again
    // with the new mode: a drive saturated in the old one holds nothing now.
    mTopRamp = 0, mTopBuffer = 0;
    mFiltDrive = 0, mFiltZ = 0;
    for (int i = 0; i < 2; ++i) mOisFiltDrive[i] = mOisFiltPos[i] = 0, mHold[i] = 0;
    mInvalidReads = 0;
    mFirstRead = true;
    return r;
}

uint32_t CAutoFocusCS40L60::configGroups() {
    const uint16_t zero[3] = {};
    if (writeGroup(3, zero, 3) == 0) mB[0] = mB[1] = mB[2] = 0;
    config_group_2_regs();
    config_group_2_ois_regs();
    writeGroup(4, mGroup4, 0);
    uint16_t g5[31] = {}, g6[26] = {};
    config_group_3a_regs(g5);
    config_group_3b_regs(g6);
    // Group 6 is sent only when group 5 went through.
    if (writeGroup(5, g5, 0) == 0) writeGroup(6, g6, 0);
    uint16_t af[51];
    // Image B is used only with bit 0x20 set and 0x10 clear: AF word 0x0028 takes B, 0x0018 and
    // 0x000C take A.
    memcpy(af, mGroup7[(mMode & 0x10) || !(mMode & 0x20) ? 0 : 1], sizeof af);
    mSensorWide = HasAfControllerExtensions() && (mMode & 8);
    mPairWide = false;
    // Changed in the local copy, leaving the stored image alone. A stored 0x0007 becomes 0x0045
    // with the extensions and mode bit 8, and 0x0004 without extensions.
    af[50] = static_cast<uint16_t>((af[50] & ~0x63) | (mSensorWide ? 1 : 0) | (HasAfControllerExtensions() ? 0x40 : 0));
    if (mMode & 0x3E) writeGroup(7, af, 0);
    else CS40L60_writeReg(0x0102, af[50]);
    if (mOisEnabled) {
        mHallWide = false;
        mGroup8[60] = static_cast<uint16_t>((mGroup8[60] & ~0x0006) | (OisFlag(4) ? 0x0004 : 0));
    }
    const bool onChipNewCalc = OisFlag(1) && HasOnChipOisController();
    mGroup8[60] = static_cast<uint16_t>((mGroup8[60] & ~0x0200) | (onChipNewCalc ? 0x0200 : 0));
    uint16_t ois[61] = {};
    if (mOisEnabled) memcpy(ois, mGroup8, sizeof ois);
    // The same scheme for OIS: the whole group in an OIS mode, otherwise only word 60 at 0x007F +
    // 60 = 0x00BB.
    if (mMode & 0x01C0) writeGroup(8, ois, 0);
    else CS40L60_writeReg(0x00BB, mGroup8[60]);
    return 0;
}

uint32_t CAutoFocusCS40L60::setBurstModes() {
    uint16_t masks[2] = {static_cast<uint16_t>(mWriteMask & 0x1F), static_cast<uint16_t>(mReadMask & 0x7F)};
    const uint32_t r = CS40L60_regIO(kRegBurst, masks, 2, false);
    if (r != 0) return r;
    // The lengths change only after the chip has accepted the masks, so host and chip agree on the
    // packet size. Layout V1 takes precedence over V2.
    mWriteLength = WritePacketLength(mWriteMask, UsesPacketLayoutV1() ? 1 : UsesPacketLayoutV2() ? 2 : 0);
    mReadLength = ReadPacketLength(mReadMask);
    return 0;
}

// The requested word of one half; a change performed at once when asked
// and needed.
uint32_t CAutoFocusCS40L60::ModeRequest(uint16_t* word, uint16_t value, const char* what, bool skipChange,
                                        uint32_t bad) {
    // An invalid request leaves the previous word in force.
    if (!bad) *word = value;
    CLogger::Print("VESK: %zu %s mode: now: 0x%04X; next: 0x%04X; skip? %c\n", static_cast<size_t>(mChannel), what,
                   mMode, static_cast<unsigned>(mAfWord | mOisWord), skipChange ? 'T' : 'F');
    if (skipChange) return bad;
    // An unchanged combined mode costs no restart. On an inactive chip the word just waits for
    // Reset().
    if (mActive && static_cast<uint16_t>(mAfWord | mOisWord) != mMode) return changeMode();
    return 0;
}

uint32_t CAutoFocusCS40L60::SetAPSRunMode(uint32_t mode, bool skipChange) {
    // Indexed by the requested run mode. Bits 0x20 and 0x10 in the last two entries decide which
    // group 7 image configGroups() sends.
    static const uint16_t kWords[4] = {0x0001, 0x000C, 0x0028, 0x0018};
    const uint32_t bad = mode < 4 ? 0 : 1;
    if (bad) CLogger::Print("VESK: %zu Bad AF mode requested: 0x%04X\n", static_cast<size_t>(mChannel), mode);
    return ModeRequest(&mAfWord, bad ? mAfWord : kWords[mode], "AF", skipChange, bad);
}

uint32_t CAutoFocusCS40L60::SetOISRunMode(uint32_t mode, bool skipChange) {
    // Without OIS the request is accepted and ignored, so callers need not ask first.
    if (!mOisEnabled) return 0;
    const uint32_t bad = mode < 2 ? 0 : 1;
    if (bad) CLogger::Print("VESK: %zu Bad OIS mode requested: 0x%04X\n", static_cast<size_t>(mChannel), mode);
    return ModeRequest(&mOisWord, bad ? mOisWord : (mode == 0 ? 0x0001 : 0x0180), "OIS", skipChange, bad);
}

uint32_t CAutoFocusCS40L60::SetRunMode(uint32_t af, uint32_t ois, bool skipChange) {
    const uint16_t af0 = mAfWord, ois0 = mOisWord;
    // An AF value of 4 and an OIS value of 2 leave that half as it is. Both halves are stored with
    // skipChange set, so a joint request causes one mode change instead of two.
    uint32_t r = af == 4 ? 0 : SetAPSRunMode(af, true);
    if (r == 0 && ois != 2) r = SetOISRunMode(ois, true);
    if (r != 0) {
        CLogger::Print("VESK: %zu %s() af: %d; ois: %d; skip? %c\n", static_cast<size_t>(mChannel), "SetRunMode",
                       static_cast<int>(af), static_cast<int>(ois), skipChange ? 'T' : 'F');
        // If either half is invalid, both words go back, so an accepted AF request does not
        // survive a rejected OIS one.
        mAfWord = af0, mOisWord = ois0;
        return r;
    }
    if (skipChange) return 0;
    if (mActive && static_cast<uint16_t>(mAfWord | mOisWord) != mMode) return changeMode();
    return 0;
}

void CAutoFocusCS40L60::OisEnable(bool on) {
    // Changes only the request; the chip follows at the next mode change. Disabling empties the
    // OIS word, and enabling starts it at base mode unless a mode is already requested.
    mOisEnabled = on;
    if (!on) mOisWord = 0;
    else if (mOisWord == 0) mOisWord = 0x0001;
}

uint32_t CAutoFocusCS40L60::SetPWM(int8_t a, int8_t b) {
    if (a < 0 || a > 3 || b < 0 || b > 3) {
        CLogger::Print("VESK: %zu Bad PWM values: 0x%02X 0x%02X; ignored!\n", static_cast<size_t>(mChannel),
                       static_cast<uint8_t>(a), static_cast<uint8_t>(b));
        return 1;
    }
    uint32_t r = 0;
    if (mActive) {
        // Two-bit fields: a in bits 4-5 and b in bits 2-3, so a = 2 and b = 1 give 0x24. The
        // remaining bits of mPwm are kept.
        mPwm = static_cast<uint16_t>((mPwm & ~0x3C) | a << 4 | b << 2);
        CLogger::Print("VESK: %zu Already in active state; may fail!\n", static_cast<size_t>(mChannel));
        CLogger::Print("VESK: %zu 0x%02X 0x%02X\n", static_cast<size_t>(mChannel), static_cast<uint8_t>(a),
                       static_cast<uint8_t>(b));
        r = CS40L60_writeReg(kRegPwm, mPwm);
    }
    return r;
}

// ---- outputs

uint32_t CAutoFocusCS40L60::ClearShortErrorAndDisableOutputDrive() {
    CSMBusController* bus = BusController();
    if (!mPowered || !bus) return 0;
    // Drops bits 10-15 of the enable word, 0x1E73 becoming 0x0273. mEnable1 itself stays
    // unchanged, so ReEnableOutputDrive() can write the full word back.
    mEnable1Off = static_cast<uint16_t>(mEnable1 & 0x03FF);
    // The error clear is queued ahead of the disable, and one Trigger follows for both. Results
    // are not awaited here, and 0 is returned even when nothing was queued.
    bus->EnqueueQuickWrite(kRegAddress, kRegErrors, 2, 0xFFFF, 2, kNoLimit);
    bus->EnqueueQuickWrite(kRegAddress, kRegEnable, 2, mEnable1Off, 2, kNoLimit);
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
    return 0;
}

uint32_t CAutoFocusCS40L60::ReEnableOutputDrive() {
    CSMBusController* bus = BusController();
    if (!mPowered || !bus) return 0;
    // Writes the word from the last successful enableControlRegs(), so that has to have run
    // before.
    bus->EnqueueQuickWrite(kRegAddress, kRegEnable, 2, mEnable1, 2, kNoLimit);
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
    return 0;
}

void CAutoFocusCS40L60::SetMaskShortDetection(bool mask) {
    CLogger::Print("VESK: %zu %s() mask: %c\n", static_cast<size_t>(mChannel), "SetMaskShortDetection",
                   mask ? 'T' : 'F');
    // Only the flag is kept here; no register is written.
    mShortMasked = mask;
}
