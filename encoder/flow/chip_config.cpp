/*
 * Turns the chip's version register into an identifier, and that identifier decides which
 * configuration object and which tunable manager exist. ChipIDGet runs first, because both Create
 * functions take its result and keep what they build in a static instance pointer. Constructing
 * the manager for the tunable chip is what programs the hardware: the 64-bit board table goes in
 * first, then the 32-bit one, each as a read-modify-write through the register window. Other chips
 * get a manager that leaves the registers alone.
 */
#include "encoder/flow/chip_config.h"

#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kChipVersion = 0x1110100, kTimerFrequency = 0x1960020, kTimeCode = 0x1978000;

// Both board table sets hold the same values: entries 2k and 2k + 1 are
// the low and high words of one 64-bit register.
constexpr sTunableEntry k64[] = {
    {0x51C18, 0, 0},          {0x51C1C, 0x8000, 0},      {0x140020, 0x00F80000, 0x00780000},
    {0x140024, 0, 0},         {0x140120, 0x2EFF, 0x2B1}, {0x140124, 0, 0},
    {0x140130, 0x3FFF, 0x18}, {0x140134, 0, 0},          {0x140138, 0x7FFF, 0x64},
    {0x14013C, 0, 0},         {0x140140, 0x3FFF, 0x10},  {0x140144, 0, 0},
    {0x140148, 0x7FFF, 0x43}, {0x14014C, 0, 0},          {0x140150, 0x3FFF, 0x10},
    {0x140154, 0, 0},         {0x140158, 0x7FFF, 0x43},  {0x14015C, 0, 0},
    {0x140160, 0x3FFF, 0x2F}, {0x140164, 0, 0},          {0x140168, 0x7FFF, 0xC8},
    {0x14016C, 0, 0},         {0x140170, 0x3FFF, 0x20},  {0x140174, 0, 0},
    {0x140178, 0x7FFF, 0x86}, {0x14017C, 0, 0},          {0x140180, 0x3FFF, 0x18},
    {0x140184, 0, 0},         {0x140188, 0x7FFF, 0x64},  {0x14018C, 0, 0},
    {0x140190, 0x3FFF, 0x18}, {0x140194, 0, 0},          {0x140198, 0x7FFF, 0x64},
    {0x14019C, 0, 0},         {0x1401A0, 0x3FFF, 0x2F},  {0x1401A4, 0, 0},
    {0x1401A8, 0x7FFF, 0xC8}, {0x1401AC, 0, 0},          {0x145010, 0xC, 0xC},
    {0x145014, 0, 0},         {0x1500D0, 0x1, 0},        {0x1500D4, 0, 0},
};
constexpr sTunableEntry k32[] = {{0x40, 0xFF00, 0x400}, {0x80C, 0x60000001, 0x60000001}};

}  // namespace

// The counts come from sizeof, so an added row is picked up by the loops without further edits.
// Rows in this table must be added in low/high pairs.
const sTunableTable RidezTunableManager::kTable64 = {"orvo64", 0x67800000u, 2, k64, sizeof k64 / sizeof k64[0]};
const sTunableTable RidezTunableManager::kTable32 = {"orvo32", 0x67C00000u, 2, k32, sizeof k32 / sizeof k32[0]};

// Only the upper 16 bits of the register count. Versions 3 and 4 keep their number, while 11 to 16
// move down by 6 to close the gap, giving 5 to 10: a register of 0x000D0000 gives 13, hence 7,
// which is kChipTunables.
eChipId ChipIDGet() {
    const uint32_t version = orvo::Read32(kChipVersion) >> 16;
    if (version == 3 || version == 4) return static_cast<eChipId>(version);
    if (version >= 11 && version <= 16) return static_cast<eChipId>(version - 6);
    CLogger::Print("Don't support version %d\n", version);
    return kChipUnsupported;
}

CConfigOrvo* CConfigOrvo::mInstance;

CConfigOrvo::~CConfigOrvo() {
    // A later Create may have replaced the pointer already, so it is cleared only while it still
    // names this object.
    if (mInstance == this) mInstance = nullptr;
}

CConfigOrvo* CConfigOrvo::Create(eChipId chip, CObject* parent) {
    // An unsupported chip also sets the shared pointer to null, so callers have to check the
    // result.
    mInstance = chip >= kChipFirst && chip <= kChipLast ? new CConfigOrvoKusk(parent) : nullptr;
    return mInstance;
}

uint32_t CConfigOrvoKusk::TimerFrequency() { return orvo::Read32(kTimerFrequency); }

uint64_t CConfigOrvoKusk::ClockToMicroSecondConvert(uint64_t ticks) {
    const uint32_t f = TimerFrequency();
    // A frequency register that reads zero gives 0 instead of a division by zero.
    return f ? ticks / f : 0;
}

uint64_t CConfigOrvoKusk::TimeCodeGet() { return orvo::Read64(kTimeCode); }

TunableManager* TunableManager::mInstance;

TunableManager::TunableManager(const char* name, CObject* parent, uint32_t capacity)
    : CObject(name, parent), mEnabled(capacity != 0), mList(nullptr), mSaved(0), mCapacity(capacity), mLoaded(false) {
    // The trailing parentheses zero the array. With no capacity the list stays null, which
    // delete[] accepts.
    if (capacity) mList = new sSaved[capacity]();
}

TunableManager::~TunableManager() {
    delete[] mList;
    if (mInstance == this) mInstance = nullptr;
}

TunableManager* TunableManager::Create(eChipId chip, CObject* parent) {
    // The manager built here for other chips has capacity 0, which disables it: WriteTunables
    // returns before touching a register.
    mInstance = chip == kChipTunables ? ZaroTunableManager(parent, 0) : new TunableManager("dummy", nullptr, 0);
    return mInstance;
}

uint32_t TunableManager::WindowOffset(const sTunableTable& table, const sTunableEntry& entry) {
    // Rebases a bus address to an offset in the register window. All operands are 32-bit unsigned,
    // so the arithmetic wraps modulo 2^32.
    return table.busBase + entry.offset - orvo::kWindowBusBase;
}

void TunableManager::WriteTunables(const sTunableTable& table) {
    if (!mEnabled) return;
    for (uint32_t i = 0; i < table.count; ++i) {
        const sTunableEntry& e = table.entries[i];
        const uint32_t at = WindowOffset(table, e);
        // Bits outside the mask keep their current value. For the entry at 0x40, mask 0xFF00 and
        // value 0x400 replace bits 8 to 15 with 4.
        orvo::Write32(at, (orvo::Read32(at) & ~e.mask) | e.value);
    }
}

void TunableManager::Reset() {
    if (!mEnabled) return;
    if (!mLoaded) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Error("ERR: ", "TunableManager", 220, "Tunable is not loaded!\n");
        return;
    }
    for (uint32_t i = 0; i < mSaved; ++i) orvo::Write32(mList[i].offset, mList[i].value);
}

RidezTunableManager::RidezTunableManager(const char* name, uint32_t board, CObject* parent)
    : TunableManager(name, parent, 50) {
    // For another board number nothing is written and the manager stays unloaded.
    if (board != 0 && board != 2 && board != 3) return;
    // Testing k + 1 keeps the high-word access inside the table.
    for (uint32_t k = 0; k + 1 < kTable64.count; k += 2) {
        const sTunableEntry& lo = kTable64.entries[k];
        const sTunableEntry& hi = kTable64.entries[k + 1];
        const uint32_t at = WindowOffset(kTable64, lo);
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. The first pair has masks 0 and 0x8000, so bit 47 alone is cleared.
        const uint64_t mask = uint64_t{hi.mask} << 32 | lo.mask;
        const uint64_t value = uint64_t{hi.value} << 32 | lo.value;
        orvo::Write64(at, (orvo::Read64(at) & ~mask) | value);
    }
    WriteTunables(kTable32);
    CompleteLoading();
}

TunableManager* ZaroTunableManager(CObject* parent, uint32_t board) {
    return new RidezTunableManager("VadoruTunableMgr", board, parent);
}
