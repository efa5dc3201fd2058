/*
 * Turns register reads and writes into SPMI command words and runs them one at a time through the
 * request and response queues. The public forms narrow down to ReadLong and WriteLong, which check
 * the arguments and build the command; both end in Transfer, which works the queues under
 * mBusLock. Interrupts take a separate path: registration fills mExternal and gathers bits in
 * mInterruptEnables, EnableInterrupt writes that word out, and delivery signals the semaphores.
 * The Vorod functions add a fixed slave number and the splitting of long blocks.
 */
#include "camera/device/spmi_controller.h"

#include "camera/device/camera_utils.h"
#include "camera/device/config_drv.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {

constexpr uint64_t kStatus = 0x00, kRequest = 0x04, kResponse = 0x08;
constexpr uint32_t kResponseEmpty = 1u << 24;
constexpr uint32_t kAck = 1u << 15, kLast = 1u << 15;
constexpr uint32_t kWriteLong = 0x30, kReadLong = 0x38;
constexpr uint64_t kCsrMaster = 0x028, kCsrExternalEnables = 0x040, kCsrClockPause = 0x050, kCsrAttach = 0x090;
constexpr int64_t kPollPauseUs = 100;
constexpr uint32_t kDrainLimit = 64;

// The bytes come most significant first: {0x30, 0x05} gives 0x3005. A single byte is the whole
// address, bytes past the second are ignored, and a null or empty sub-address means register 0.
uint16_t subRegister(const uint8_t* sub, size_t n) {
    if (!sub || n == 0) return 0;
    return n == 1 ? sub[0] : static_cast<uint16_t>(sub[0] << 8 | sub[1]);
}

}  // namespace

CSpmiController::CSpmiController(const char* name, CObject* parent, uint64_t csrBase, uint64_t busBase, uint32_t bus)
    : CIOController(name, parent, reinterpret_cast<void*>(busBase)), mBus(bus) {
    if (CResourcePool::instance) mBusLock = CResourcePool::instance->Acquire();
    ConfigAndBaseAddressSet(csrBase, busBase);
}

CSpmiController::~CSpmiController() {
    if (CResourcePool::instance && mBusLock) CResourcePool::instance->Return(mBusLock);
}

void CSpmiController::ConfigAndBaseAddressSet(uint64_t csrBase, uint64_t busBase) {
    mCsr = csrBase;
    mQueueBlock = busBase;
    mRegisterBase = reinterpret_cast<void*>(busBase);
}

// Writes the whole word gathered by ExternalInterruptSemaRegister, so a bit registered after this
// call reaches the hardware only with the next one.
void CSpmiController::EnableInterrupt() {
    if (mCsr) ZIV_reg_write32(mCsr + kCsrExternalEnables, mInterruptEnables);
}

void CSpmiController::ClockPauseSet(uint32_t slave, uint32_t value) {
    if (mCsr && slave < 16) ZIV_reg_write32(mCsr + kCsrClockPause + 4 * slave, value);
}

// A response left by an earlier, timed-out command would be taken for the
// next one's: the FIFO is emptied before each command.
void CSpmiController::DrainResponses() {
    // The longest answer is three words, a header and two of data; the limit ends the loop should
    // the empty bit never come up.
    for (uint32_t i = 0; i < kDrainLimit && !(ZIV_reg_read32(Queue(kStatus)) & kResponseEmpty); ++i)
        (void)ZIV_reg_read32(Queue(kResponse));
}

uint32_t CSpmiController::Transfer(uint32_t command, const uint8_t* out, uint8_t* in, size_t n, uint32_t timeoutMs) {
    if (!Mapped()) return kBadArgument;
    // Held from the drain to the last data word: responses are matched to commands by order alone,
    // so two callers' commands must not interleave.
    CScopedLock hold(mBusLock);
    DrainResponses();
    ZIV_reg_write32(Queue(kRequest), command);
    for (size_t i = 0; out && i < n; i += 4) {
        uint32_t word = 0;
        // Bytes 11 22 33 44 55 (hex) go out as 0x44332211 and then 0x00000055, the unused high
        // bytes zero.
        for (size_t b = 0; b < 4 && i + b < n; ++b) word |= static_cast<uint32_t>(out[i + b]) << (8 * b);
        ZIV_reg_write32(Queue(kRequest), word);
    }
    // A timeout of 0 selects the default, whose 10 ms make 100 pauses of 100 us. Only pauses are
    // counted, not the register reads between them. The 64-bit product holds for every 32-bit
    // timeout.
    const int64_t polls = (static_cast<int64_t>(timeoutMs ? timeoutMs : kDefaultTimeoutMs) * 1000) / kPollPauseUs;
    int64_t waited = 0;
    while (ZIV_reg_read32(Queue(kStatus)) & kResponseEmpty) {
        if (waited++ >= polls) {
            ++mFaults;
            return kTimedOut;
        }
        ZIV_scheduler_pause(kPollPauseUs);
    }
    const uint32_t header = ZIV_reg_read32(Queue(kResponse));
    // The data is copied before the header is judged, so the buffer changes even when the result
    // is kNotAcknowledged or kParity; its bytes count only after kOk.
    for (size_t i = 0; in && i < n; i += 4) {
        const uint32_t word = ZIV_reg_read32(Queue(kResponse));
        for (size_t b = 0; b < 4 && i + b < n; ++b) in[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    if (!(header & kAck)) return kNotAcknowledged;
    // Every byte needs its own status bit: for n = 3 the mask is 7, so bits 16 to 18 must all be
    // set.
    if (in && ((header >> 16) & ((1u << n) - 1)) != ((1u << n) - 1)) return kParity;
    return kOk;
}

uint32_t CSpmiController::ReadLong(uint32_t slave, uint16_t address, uint8_t* data, size_t n, uint32_t timeoutMs) {
    if (slave >= 16 || !data || n == 0 || n > kMaxLongBytes) return kBadArgument;
    // The count less one fits the three low bits that 0x38 leaves clear, hence the limit of 8. Two
    // bytes at 0x3001 of slave 9 give 0x30018939.
    const uint32_t command = kReadLong | static_cast<uint32_t>(n - 1) | slave << 8 | kLast | uint32_t{address} << 16;
    return Transfer(command, nullptr, data, n, timeoutMs);
}

uint32_t CSpmiController::WriteLong(uint32_t slave, uint16_t address, const uint8_t* data, size_t n,
                                    uint32_t timeoutMs) {
    if (slave >= 16 || !data || n == 0 || n > kMaxLongBytes) return kBadArgument;
    const uint32_t command = kWriteLong | static_cast<uint32_t>(n - 1) | slave << 8 | kLast | uint32_t{address} << 16;
    return Transfer(command, data, nullptr, n, timeoutMs);
}

uint32_t CSpmiController::Read(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                               uint32_t timeoutMs) {
    return ReadLong(address, subRegister(sub, subLength), buffer, length, timeoutMs);
}

uint32_t CSpmiController::Write(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data,
                                size_t length, uint32_t timeoutMs) {
    return WriteLong(address, subRegister(sub, subLength), data, length, timeoutMs);
}

uint32_t CSpmiController::Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t timeoutMs) {
    return WriteLong(address, reg, &value, 1, timeoutMs);
}

uint32_t CSpmiController::Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t timeoutMs) {
    // 0x1234 puts 0x12 at reg and 0x34 at reg + 1, whatever the processor's own byte order.
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteLong(address, reg, b, 2, timeoutMs);
}

uint32_t CSpmiController::Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t timeoutMs) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteLong(address, reg, b, 4, timeoutMs);
}

uint32_t CSpmiController::ExternalInterruptSemaRegister(uint32_t slave, uint32_t interrupt,
                                                        volatile unsigned long* semaphore) {
    if (slave >= 16 || interrupt >= kExternalInterrupts || !semaphore) return kBadArgument;
    // Slots belong to the interrupt number alone; the slave is only range-checked. With all four
    // taken by other semaphores the call answers kBadArgument. Enable bits are gathered for
    // interrupts 0 to 15 only.
    for (auto*& s : mExternal[interrupt])
        if (!s || s == semaphore) {
            s = semaphore;
            if (interrupt < 16) mInterruptEnables |= 1u << interrupt;
            return kOk;
        }
    return kBadArgument;
}

uint32_t CSpmiController::ExternalInterruptSemaUnregister(uint32_t interrupt, volatile unsigned long* semaphore) {
    if (interrupt >= kExternalInterrupts) return kBadArgument;
    for (auto*& s : mExternal[interrupt])
        if (s == semaphore) s = nullptr;
    return kOk;
}

void CSpmiController::ExternalInterruptDeliver(uint32_t interrupt) {
    if (interrupt >= kExternalInterrupts) return;
    // Stored before the signals, so a task woken by them already reads the new time.
    mLastInterruptUs = CConfigDrv::ClockToMicroSecondConvertHz(IspTimeCodeGet());
    for (auto* s : mExternal[interrupt])
        if (s) ruzPooledSemaphoreSignal(s);
}

void CSpmiController::Info() const {
    CIOController::Info();
    Out()("  bus %u csr %#llx queues %#llx faults %u\n", mBus, static_cast<unsigned long long>(mCsr),
                   static_cast<unsigned long long>(mQueueBlock), mFaults);
}

CSpmiControllerRidez::CSpmiControllerRidez(const char* name, CObject* parent, uint64_t csrBase, uint64_t busBase,
                                           uint32_t bus, uint32_t, uint32_t)
    : CSpmiController(name, parent, csrBase, busBase, bus) {
    // The base constructor has stored both windows by now; with csrBase 0 the object exists but is
    // not Mapped(), and Transfer refuses every command.
    if (!csrBase) return;
    ZIV_reg_write32(csrBase + kCsrMaster, kMaster);
    ZIV_reg_write32(csrBase + kCsrAttach, 1);
}

// ---- the bridge chip's access

uint32_t VorodSpmiRead(CSpmiController* c, uint16_t reg, uint8_t* data, size_t n) {
    if (!c) return CSpmiController::kBadArgument;
    // 20 bytes become chunks of 8, 8 and 4 at reg, reg + 8 and reg + 16. The bus lock is taken per
    // chunk, so another command may run in between. The first failure ends the loop with the
    // earlier chunks already in `data`; n = 0 succeeds without a transfer.
    for (size_t done = 0; done < n; done += CSpmiController::kMaxLongBytes) {
        const size_t chunk = n - done < CSpmiController::kMaxLongBytes ? n - done : CSpmiController::kMaxLongBytes;
        if (uint32_t st = c->ReadLong(kVorodSlave, static_cast<uint16_t>(reg + done), data + done, chunk)) return st;
    }
    return 0;
}

uint32_t VorodSpmiWrite(CSpmiController* c, uint16_t reg, const uint8_t* data, size_t n) {
    if (!c) return CSpmiController::kBadArgument;
    for (size_t done = 0; done < n; done += CSpmiController::kMaxLongBytes) {
        const size_t chunk = n - done < CSpmiController::kMaxLongBytes ? n - done : CSpmiController::kMaxLongBytes;
        // When a chunk fails, those before it stay written in the chip; nothing is rolled back.
        if (uint32_t st = c->WriteLong(kVorodSlave, static_cast<uint16_t>(reg + done), data + done, chunk)) return st;
    }
    return 0;
}

void VorodSpmiInterruptEnable(CSpmiController* c) {
    if (c) c->EnableInterrupt();
}

uint32_t VorodSpmiIrqRegister(CSpmiController* c, uint8_t irq, volatile unsigned long* sem) {
    return c ? c->ExternalInterruptSemaRegister(kVorodSlave, irq, sem) : CSpmiController::kBadArgument;
}

uint32_t VorodSpmiIrqUnregister(CSpmiController* c, uint8_t irq, volatile unsigned long* sem) {
    return c ? c->ExternalInterruptSemaUnregister(irq, sem) : CSpmiController::kBadArgument;
}

void VorodSpmiClockPause(CSpmiController* c, uint8_t value) {
    if (c) c->ClockPauseSet(kVorodSlave, value);
}
