/*
 * Routes data sources to their destinations, starts them, reports their done interrupts, and
 * resets the block along with its timer and sensor clocks. DataDestinationConfig gathers a
 * source's destinations in mRouting and mExtended, and SourceGo later writes them to the registers
 * and sets the go bit, so configuration has to come before go. Unmask and Mask keep a count per
 * done source, and ServiceRoutine passes pending status bits to Dispatch. Construction registers
 * both interrupt lines and then runs Reset.
 */
#include "camera/frontend/config_drv_ridez.h"

#include "arch/cpu.h"
#include "camera/device/device_assert.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {
constexpr uint64_t kResetWord = 0x41A0, kResetBits = 0x6FFFF000, kModeWord = 0x41A8, kSensorClock0 = 0x4190;
constexpr uint64_t kTimerControl = 0x0F0, kEnableWord = 0x008;
constexpr int64_t kResetPauseUs = 2000;
constexpr uint32_t kSettings[] = {0x10020, 0x1F};
constexpr uint32_t kQueueUnits = 10;  // unit + 5 x bank
// Data sources: bank words, second-bank words, destination sets, go words.
constexpr uint64_t kExtendedWord0 = 0x14C, kSecondExtended0 = 0x1E0, kSecondSet0 = 0x274, kGoWord0 = 0x308;
// Clearing a source's destinations zeroes routing bits 0 and 4 to 28 and the low 19 extended bits;
// the kept masks preserve the rest.
constexpr uint32_t kRoutingKept = 0xE000000E, kExtendedKept = 0xFFF80000, kExtendedBits = 0x7FFFF;
// Destinations 535 to 559 are the 25 direct ones, held in the routing word; 560 to 578 are the 19
// extended ones.
constexpr uint32_t kFirstDestination = 535, kFirstExtended = 560, kLastDestination = 578, kDirectBits = 25;
constexpr uint32_t kSecondBankSame = 255;
constexpr uint32_t kEngineLines[2] = {38, 82};
}  // namespace

// The done interrupts the engine waits for.
struct CConfigDrvRidez::sDoneSource {
    // status and enable are register offsets; mask limits which of their bits belong to the
    // source.
    uint32_t source, line, status, enable, mask;
};

CConfigDrvRidez::CConfigDrvRidez(const char* name, CObject* parent, void* registerBase)
    : CConfigDrv(name, parent, registerBase), mDivider(0), mFrequency(kTimerHz) {
    if (CISRManager::instance)
        for (uint32_t i = 0; i < 2; ++i)
            mLineHandle[i] = CISRManager::instance->RegisterWithLine(kEngineLines[i], &lineRoutine, this);
    Reset();
}

CConfigDrvRidez::~CConfigDrvRidez() {
    if (!CISRManager::instance) return;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!mLineHandle[i]) continue;
        // The line is closed before its handler goes, because the handler was registered with this
        // object's pointer.
        CISRManager::instance->Mask(kEngineLines[i]);
        CISRManager::instance->Unregister(mLineHandle[i]);
    }
}

const CConfigDrvRidez::sDoneSource* CConfigDrvRidez::doneSource(uint32_t source) {
    static constexpr sDoneSource kDone[3] = {
        {7, 38, 0x070, 0x06C, 0xFFFFFFFF}, {61, 82, 0x09C, 0x094, 0xFFFFFF}, {62, 82, 0x0A0, 0x098, 0x1FFF}};
    // Table order matters: Unmask and Mask subtract the entry for source 7 to index mMaskCount, so
    // 7, 61 and 62 must stay at 0, 1 and 2.
    for (const sDoneSource& d : kDone)
        if (d.source == source) return &d;
    return nullptr;
}

int CConfigDrvRidez::lineRoutine(void* self, int line) {
    static_cast<CConfigDrvRidez*>(self)->ServiceRoutine(line);
    return 1;
}

void CConfigDrvRidez::ServiceRoutine(int line) {
    // Line 82 serves front-end done before back-end done.
    static constexpr uint32_t kOrder[3] = {7, 61, 62};
    for (uint32_t source : kOrder) {
        const sDoneSource* d = doneSource(source);
        if (static_cast<int>(d->line) != line) continue;
        const uint32_t bits = RegRead32(d->status) & d->mask;
        if (!bits) continue;
        Dispatch(source, bits);
        // Only the bits just dispatched are written back, so one that rose after the read is not
        // included.
        RegWrite32(d->status, bits);
    }
}

void CConfigDrvRidez::IRQEnable(uint32_t source, uint32_t bits) {
    if (const sDoneSource* d = doneSource(source)) RegWrite32(d->enable, RegRead32(d->enable) | (bits & d->mask));
}

void CConfigDrvRidez::IRQDisable(uint32_t source, uint32_t bits) {
    if (const sDoneSource* d = doneSource(source)) RegWrite32(d->enable, RegRead32(d->enable) & ~(bits & d->mask));
}

void CConfigDrvRidez::Unmask(uint32_t source) {
    const sDoneSource* d = doneSource(source);
    if (!d) return;
    int32_t& count = mMaskCount[d - doneSource(7)];
    // Only the first Unmask touches hardware; later ones just raise the count and need as many
    // Mask calls.
    if (count++ != 0) return;
    IRQEnable(source, d->mask);
    if (CISRManager::instance) CISRManager::instance->Unmask(d->line);
}

void CConfigDrvRidez::Mask(uint32_t source) {
    const sDoneSource* d = doneSource(source);
    if (!d) return;
    int32_t& count = mMaskCount[d - doneSource(7)];
    if (count == 0) return;  // unbalanced: nothing was unmasked
    if (--count != 0) return;
    // Line 82 stays open while the other source on it is unmasked.
    const bool shared = d->line == 82 && mMaskCount[source == 61 ? 2 : 1] != 0;
    if (CISRManager::instance && !shared) CISRManager::instance->Mask(d->line);
    IRQDisable(source, d->mask);
}

// Returns 1 for a source out of range, otherwise bit 0 of the go word as read back.
uint32_t CConfigDrvRidez::SourceGo(uint32_t source, uint32_t bank, uint32_t bank2) {
    if (source >= kDataSources) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "SourceGo: no data source %u\n", source);
        return 1;
    }
    // Bank 1 with bank2 255 makes bank2 1 and fills the second-bank words; a bank2 of 0 zeroes
    // them.
    if (bank2 == kSecondBankSame) bank2 = bank;
    // Bit 1 takes the bank and bit 0 starts the source: routing 0x200 with bank 1 gives 0x203.
    const uint32_t go = (mRouting[source] & ~3u) | (bank & 1) << 1 | 1;
    RegWrite32(kExtendedWord0 + 4 * source, mExtended[source]);
    RegWrite32(kSecondExtended0 + 4 * source, bank2 ? mExtended[source] : 0);
    RegWrite32(kSecondSet0 + 4 * source, bank2 ? (mRouting[source] >> 4) & 0x1FFFFFF : 0);
    // The engine's DMA sanity check would run here; it answers 0 until it exists.
    RegWrite32(kGoWord0 + 4 * source, go);
    const uint32_t back = RegRead32(kGoWord0 + 4 * source);
    // Extended destinations last for one go and must be configured again, while mRouting persists.
    mExtended[source] = 0;
    return back & 1;
}

// Calls accumulate destinations until kDestinationNone clears them. Destination 540 gives mask
// 0x20, stored as 0x200 because the direct set starts at bit 4.
void CConfigDrvRidez::DataDestinationConfig(uint32_t source, uint32_t destination, uint32_t bank) {
    if (source >= kDataSources) return;
    uint32_t mask = 0;
    // 0x2800 holds the bits of destinations 546 and 548, and 0x5000 those of 547 and 549.
    if (destination == kDestinationPairA) mask = 0x2800;
    else if (destination == kDestinationPairB) mask = 0x5000;
    else if (destination >= kFirstDestination && destination <= kLastDestination) mask = 1u << (destination - kFirstDestination);
    else if (destination != kDestinationNone) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "DataDestinationConfig: no destination %u\n", destination);
        // Returning here leaves the stored routing untouched.
        return;
    }
    uint32_t& routing = mRouting[source];
    if (mask == 0) {
        routing &= kRoutingKept;
        mExtended[source] &= kExtendedKept;
    } else if (destination >= kFirstExtended) {
        mExtended[source] |= 1u << (destination - kFirstExtended) & kExtendedBits;
        routing &= ~1u;
    } else {
        routing = (routing | (mask << 4 & ((1u << (4 + kDirectBits)) - 1))) & ~1u;
    }
    if (destination == 560 || destination == 561) {
        // Destinations 560 and 561 also record their source: 5 to 10 as themselves, 11 as 5 or 6
        // respectively, others as 0.
        uint32_t value = source >= 5 && source <= 10 ? source : 0;
        if (source == 11) value = destination == 560 ? 5 : 6;
        RegWrite32(destination == 560 ? 0x6D4 : 0x6D8, value);
    }
    routing = (routing & ~2u) | (bank & 1) << 1;
}

uint32_t CConfigDrvRidez::ControlRead(uint64_t offset) const { return ZIV_reg_read32(kControlBase + offset); }

void CConfigDrvRidez::ControlWrite(uint64_t offset, uint32_t value) const {
    ZIV_reg_write32(kControlBase + offset, value);
}

uint32_t CConfigDrvRidez::Reset() {
    ControlWrite(kResetWord, ControlRead(kResetWord) | kResetBits);
    ZIV_scheduler_pause(kResetPauseUs);
    // This zeroes the whole word, not just kResetBits; the pauses give each state time to settle.
    ControlWrite(kResetWord, 0);
    ZIV_scheduler_pause(kResetPauseUs);
    TimerConfig(true, 0);
    RegModify32(kEnableWord, 0, 1);
    RegisterSettingsLoad(kSettings, sizeof kSettings);
    ControlWrite(kModeWord, (ControlRead(kModeWord) & ~3u) | 2u);
    return 0;
}

void CConfigDrvRidez::TimerConfig(bool enable, uint8_t divider) {
    mDivider = divider;
    // Each divider step halves the frequency, so 3 gives an eighth; masking with 31 keeps the
    // shift within range.
    mFrequency = kTimerHz >> (divider & 31);
    tick_per_sec = mFrequency;
    RegModify32(kTimerControl, 1u << 31, enable ? 1u << 31 : 0);
}

void CConfigDrvRidez::TimeCodeGet(uint32_t* low, uint32_t* high) {
    // Both halves come from a single counter read, so they always belong together; either pointer
    // may be null.
    const uint64_t now = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
    if (low) *low = static_cast<uint32_t>(now);
    if (high) *high = static_cast<uint32_t>(now >> 32);
}

uint32_t CConfigDrvRidez::IspTimestampFrequency() {
    // A nonzero divider is only logged; the divided frequency is still returned.
    if (mDivider && mDbgLevel >= kDbgLevelError) CLogger::Print("Isp TimerConfig invalid! %x\n", mDivider);
    return mFrequency;
}

void CConfigDrvRidez::SensorClockEnable(uint64_t sensor, bool enable, uint32_t) {
    // The words past the last sensor clock are the page's reset and mode words.
    if (sensor >= kSensorClocks) {
        CLogger::Error("ERR: ", __FILE__, __LINE__, "%s: no sensor clock %llu\n", Name(),
                       static_cast<unsigned long long>(sensor));
        return;
    }
    // The bit is inverted: 0 runs the clock and 1 stops it.
    ControlWrite(kSensorClock0 + 4 * sensor, enable ? 0 : 1);
}

void CConfigDrvRidez::SensorInterfaceQChainSet(uint64_t sif, uint32_t bank, uint64_t mask) {
    DEVICE_ASSERT(bank <= 1 && sif + 5ull * bank < kQueueUnits);
    // Unit 2 on bank 1 gives 0x68000, so the mask's low half goes to 0x6800C and its high half to
    // 0x68010.
    const uint64_t base = 0x40000 + 0x10000 * sif + 0x8000ull * bank;
    RegWrite32(base + 0x0C, static_cast<uint32_t>(mask));
    RegWrite32(base + 0x10, static_cast<uint32_t>(mask >> 32));
}

void CConfigDrvRidez::SidebandQChainSet(uint64_t band, uint32_t bank, uint64_t mask) {
    DEVICE_ASSERT(bank <= 1 && band + 5ull * bank < kQueueUnits);
    const uint64_t base = 0xD0000 + 0x10000 * band + 0x8000ull * bank;
    // The all-ones mask replaces the entire word.
    RegModify32(base + 0x04, 0xFFFFFFFFu, static_cast<uint32_t>(mask));
    RegModify32(base + 0x08, 0xFFFFFFFFu, static_cast<uint32_t>(mask >> 32));
}

CConfigDrv* CConfigDrvZaroInit(CObject* parent) {
    // Construction runs Reset, so each call resets the hardware.
    return new CConfigDrvRidez("RidezConfigDrv", parent, reinterpret_cast<void*>(CConfigDrvRidez::kRegisterBase));
}
