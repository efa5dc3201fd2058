#include "camera/foundation/device/isp_timer.h"

#include "framework/log/logger.h"
#include "framework/platform/managers.h"

namespace {

// INT EN bits of the interrupt sources; 0 for a source that has none.
uint32_t sourceBits(uint32_t source) {
    switch (source) {
        case 274: return 1u << 0;
        case 1: return 1u << 4;
        case 16: return 1u << 8;
        case 256: return 1u << 12;
        case CISPTimer::kAllSources: return 0x1111;
        default: return 0;
    }
}

// The trigger-source field of CONFIG; -1 leaves it.
int triggerField(uint32_t source) {
    switch (source) {
        case 0x200000: return 1;
        case 0x300000: return 0;
        case 0x300001: return 2;
        case 0x300002: return 3;
        default: return -1;
    }
}

}  // namespace

CISPTimer::CISPTimer(const char* name, CObject* parent, void* window, uint32_t line, uint32_t frequencyHz)
    : CDeviceDriver(name, parent, window), mLine(line), mFrequency(frequencyHz) {
    const uint64_t f = frequencyHz ? frequencyHz : 1;
    mMinPeriod = static_cast<uint32_t>((4000000000ull / f + 2) >> 2);
    const uint64_t max = (1000000000ull << 32) / f;
    mMaxPeriod = max > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(max);
    if (CISRManager::instance) mHandle = CISRManager::instance->Register(line, &InterruptRoutine, this);
}

CISPTimer::~CISPTimer() {
    if (CISRManager::instance && mHandle) {
        CISRManager::instance->Mask(mLine);
        CISRManager::instance->Unregister(mHandle);
    }
}

uint32_t CISPTimer::TicksFor(uint64_t periodNs, uint64_t frequencyHz) {
    const unsigned __int128 product = static_cast<unsigned __int128>(periodNs) * frequencyHz;
    if (product * 4 > 0xEE6B27FE9A5F43FEull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(((static_cast<uint64_t>(product) / 250000000ull) + 2) >> 2);
}

uint32_t CISPTimer::Start(uint32_t periodNs, int count, ISPTimerCallback callback, void* user, uint32_t trigger,
                          uint32_t source, uint32_t edge) {
    if (count == 0 || mRunning) return 0xFFFFFFFFu;
    mCallback = callback;
    mUser = user;
    mInterruptCount = 0;
    mCallbackCount = 0;
    mPeriod = periodNs < mMinPeriod ? mMinPeriod : periodNs > mMaxPeriod ? mMaxPeriod : periodNs;
    mRepeat = count < 0 ? -1 : count;
    ModeConfig(trigger, 1);
    TriggerSelect(source, edge);
    SetTarget(TicksFor(mPeriod, mFrequency));
    InterruptEnable(1);
    mRunning = true;
    Enable(true);
    return 0;
}

void CISPTimer::StopHere() {
    Enable(false);
    InterruptDisable(kAllSources);
    ClearAllInt();
    mCallback = nullptr;
    mRepeat = 0;
    mRunning = false;
}

void CISPTimer::Stop() {
    if (mRunning) StopHere();
}

void CISPTimer::LineMask(bool masked) const {
    if (!CISRManager::instance) return;
    if (masked) CISRManager::instance->Mask(mLine);
    else CISRManager::instance->Unmask(mLine);
}

// The last expiry stops the timer before the callback runs: the callback
// may wake a task (at once, on another core) that starts the timer again,
// and a stop after it would cancel that new run, whose expiry then never
// comes.
int CISPTimer::InterruptRoutine(void* timer) {
    auto* t = static_cast<CISPTimer*>(timer);
    t->ClearInt();
    t->mInterruptCount = t->mInterruptCount + 1;
    ++t->mCallbackCount;
    const ISPTimerCallback callback = t->mCallback;
    void* const user = t->mUser;
    if (t->mRepeat > 0) {
        t->mRepeat = t->mRepeat - 1;
        if (t->mRepeat == 0 && t->mRunning) t->StopHere();
    }
    if (callback) callback(t->mCallbackCount, user);
    return 1;
}

void CISPTimer::Info() const {
    CDeviceDriver::Info();
    const RuzOutputter out = Out();
    out("  Interrupt line = %lu [handle = %lu]\n", static_cast<unsigned long>(mLine),
        static_cast<unsigned long>(mHandle));
    out("  Interrupt Cnt = %d\n", static_cast<int>(mInterruptCount));
    if (!mRunning) out("  started = NO\n");
    else if (mRepeat > 0 && mCallback) out("  started = YES [%ld to go]\n", static_cast<long>(mRepeat));
    else out("  started = %s\n", mRepeat < 0 ? "YES [indefinite]" : "YES");
    if (mRunning && mCallback) out("  call-back = %p\n", reinterpret_cast<void*>(mCallback));
    out("  max period [ns] = %ld\n", static_cast<long>(mMaxPeriod));
    out("  min period [ns] = %ld\n", static_cast<long>(mMinPeriod));
    out("  cur period [ns] = %ld\n", static_cast<long>(mPeriod));
}

CISPTimerRidez::CISPTimerRidez(const char* name, CObject* parent, void* window, uint32_t line, uint32_t frequencyHz)
    : CISPTimer(name, parent, window, line, frequencyHz) {
    ClockDivisorSet(0);
    Enable(false);
    InterruptDisable(kAllSources);
    ClearAllInt();
}

void CISPTimerRidez::Clear() { RegModify32(kControl, 0, 1u << 4); }

void CISPTimerRidez::Enable(bool on) {
    if (on) {
        LineMask(false);
        RegModify32(kControl, 0, 1);
    } else {
        LineMask(true);
        RegModify32(kControl, 1, 0);
    }
}

void CISPTimerRidez::ModeConfig(uint32_t trigger, uint32_t reload) {
    RegModify32(kConfig, (1u << 8) | (1u << 16), (reload == 1 ? 1u << 8 : 0) | (trigger == 1 ? 1u << 16 : 0));
}

void CISPTimerRidez::TriggerSelect(uint32_t source, uint32_t edge) {
    const int field = triggerField(source);
    if (field >= 0) RegModify32(kConfig, 0x1Fu << 20, static_cast<uint32_t>(field) << 20);
    if (edge == 1) RegModify32(kConfig, 0, 1u << 25);
    else if (edge == 0) RegModify32(kConfig, 1u << 25, 0);
}

void CISPTimerRidez::ClockDivisorSet(uint8_t divisor) { RegModify32(kConfig, 0xFF, divisor); }
uint32_t CISPTimerRidez::TickGet() const { return RegRead32(kValue); }

void CISPTimerRidez::SetTarget(uint32_t ticks) {
    RegWrite32(kTarget, ticks);
    Clear();
}

void CISPTimerRidez::InterruptEnable(uint32_t source) { RegModify32(kIntEnable, 0, sourceBits(source)); }
void CISPTimerRidez::InterruptDisable(uint32_t source) { RegModify32(kIntEnable, sourceBits(source), 0); }
void CISPTimerRidez::ClearInt() { RegWrite32(kIntStatus, RegRead32(kIntStatus)); }
void CISPTimerRidez::ClearAllInt() { RegWrite32(kIntStatus, 0x1111); }

void CISPTimerRidez::Info() const {
    CISPTimer::Info();
    const RuzOutputter out = Out();
    out("  CONFIG REG = 0x%x\n", RegRead32(kConfig));
    out("  CONTROL REG = 0x%x\n", RegRead32(kControl));
    out("  TIMER VAL REG = 0x%x\n", RegRead32(kValue));
    out("  TARGET REG = 0x%x\n", RegRead32(kTarget));
    out("  INT EN REG = 0x%x\n", RegRead32(kIntEnable));
    out("  INT STATUS REG = 0x%x\n", RegRead32(kIntStatus));
}
