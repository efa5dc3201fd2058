#include "neural/drivers/tm_drv.h"

#include <stdarg.h>

#include "camera/foundation/device/device_assert.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "neural/drivers/td_drv.h"
#include "neural/drivers/vekt_trace.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

using namespace vekt_tm;

CTrevTMDrv* CTrevTMDrv::pInstance = nullptr;

namespace {

constexpr uint32_t kAlignMask = 0xFF;                // first TD on 256 bytes
constexpr uint32_t kWindowShift = 14;                // the first TD stays inside one 16 KiB window
constexpr unsigned long kFirstTdMaxBytes = 512 * 4;  // what the 9-bit size field can say
constexpr uint32_t kMaxListTds = 0xFFFF;
constexpr uint32_t kOneByOneStride = 512;

void signalSemaphore(void* sema) { ZIV_semaphore_signal(ruzSemaphore(static_cast<volatile unsigned long*>(sema))); }

}  // namespace

CTrevTMDrv::CTrevTMDrv(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase) {
    DEVICE_ASSERT(pInstance == nullptr);
    pInstance = this;
}

CTrevTMDrv::~CTrevTMDrv() {
    DEVICE_ASSERT(pInstance != nullptr);
    pInstance = nullptr;
}

void CTrevTMDrv::Info() const {
    for (uint32_t q = 0; q < kQueues; ++q) (void)getTQCount(q);
}

void CTrevTMDrv::Trace(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    VektTraceV(DbgLevel(), format, args);
    va_end(args);
}

uint32_t CTrevTMDrv::getTQCount(uint32_t queue) const {
    DEVICE_ASSERT(queue < kQueues);
    return Reg(queueReg(queue, kQPending)) & 0xFFFF;
}

bool CTrevTMDrv::PlacementOk(uint32_t addr, unsigned long size) const {
    const char* broken = nullptr;
    if (addr & kAlignMask) broken = "0 == (addr & 0xFF)";
    else if (((addr + size) >> kWindowShift) != (addr >> kWindowShift))
        broken = "((addr + size) >> 14 << 14) == (addr >> 14 << 14)";
    else if (size & 0x3) broken = "0 == (size & 0x3)";
    else if (size < kTdHeaderBytes || size > kFirstTdMaxBytes) broken = "first TD size";
    if (!broken) return true;
    if (DbgLevel() >= kDbgLevelError)
        RUZ_ERR(__FILE_NAME__, "TD list at 0x%x (first TD %lu bytes) refused: %s", addr, size, broken);
    return false;
}

uint32_t CTrevTMDrv::AddTDList(const void* addr, unsigned long tdSize, unsigned long size, unsigned long count,
                               unsigned queueId, const unsigned* bar, unsigned maxNumOfBar, unsigned slot,
                               unsigned long volatile* sema, _ziv_timer_call* timer, bool oneByOne) {
    DEVICE_ASSERT_TEXT(mRegisterBase != nullptr, "baseAddr");
    DEVICE_ASSERT_TEXT(queueId < kQueues, "queueId < 8");
    DEVICE_ASSERT_TEXT(slot < kSlots, "slot < 2");
    DEVICE_ASSERT_TEXT(maxNumOfBar == kBars, "maxNumOfBar == 32");
    DEVICE_ASSERT_TEXT(CTrevTDDrv::pInstance != nullptr, "CTrevTDDrv::pInstance");
    DEVICE_ASSERT(bar != nullptr);
    // The engine sees 32 bits of the address.
    const uint32_t engineAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(addr));
    if (!PlacementOk(engineAddr, size)) return eTrevTMRefused;
    if (count == 0 || count > kMaxListTds) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE_NAME__, "TD list of %lu TDs refused", count);
        return eTrevTMRefused;
    }
    for (unsigned i = 0; i < kBars; ++i) Trace("bar %d: 0x%x\n", i, bar[i]);

    // A busy queue delays the push a little, never stops it.
    for (uint32_t i = 0; i < kPendingPolls && getTQCount(queueId) != 0; ++i) {}

    if (oneByOne) {
        // TDs pushed one at a time lie 512 bytes apart.
        for (unsigned long i = 0; i < count; ++i) {
            const uint32_t r = AddTDList(static_cast<const uint8_t*>(addr) + kOneByOneStride * i, size, size, 1,
                                         queueId, bar, maxNumOfBar, slot, sema, timer, false);
            if (r != eTrevTMOk) return r;
            ZIV_scheduler_pause(kOneByOnePauseUs);
        }
        return eTrevTMOk;
    }
    PushOne(addr, tdSize, size, count, queueId, bar, slot, sema, timer);
    return eTrevTMOk;
}

void CTrevTMDrv::PushOne(const void* td, unsigned long tdSize, unsigned long size, unsigned long count, unsigned queue,
                         const unsigned* bar, unsigned slot, unsigned long volatile* sema, _ziv_timer_call* timer) {
    const uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(td));
    (void)getTQCount(queue);
    SetReg(queueReg(queue, kQPrepare), 1);
    const uint32_t nid = CTrevTDDrv::pInstance->GetNID(td, tdSize);
    // Two live slots of one queue with one network id would complete each
    // other's work: that must never reach the hardware.
    const uint32_t other = Reg(queueReg(queue, slotNidReg(slot ^ 1)));
    if ((other & kNidValid) && ((other >> 8) & 0xFF) == nid) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE_NAME__, "Invalid BAR config. Duplicate NID");
        DeviceAssertFailed(__FILE_NAME__, __LINE__, "Invalid BAR config. Duplicate NID");
    }
    SetReg(queueReg(queue, slotNidReg(slot)), nidWord(nid));
    for (uint32_t i = 0; i < kBars; ++i) SetReg(queueReg(queue, slotBarsReg(slot) + 4 * i), bar[i]);
    const uint32_t mine = slot ? kQPairA : kQPairB;
    const uint32_t theirs = slot ? kQPairB : kQPairA;
    SetReg(queueReg(queue, mine), firstTdSizeWord(static_cast<uint32_t>(size)));
    SetReg(queueReg(queue, mine + 4), addr);
    SetReg(queueReg(queue, theirs), 0);
    SetReg(queueReg(queue, theirs + 4), 0);
    Trace("Pushing a TD List with NID %d slot %d queue %d\n", nid, slot, queue);

    SetReg(kCommitAddr, addr);
    SetReg(kCommitSize, firstTdSizeWord(static_cast<uint32_t>(size)) | (static_cast<uint32_t>(count) & 0xFFFF));
    SetReg(kCommit, (kQueuePriority[queue] & kPriorityMask) | ((queue & 0x7) << 8));

    if (timer) {
        timer->callback = &signalSemaphore;
        timer->argument = const_cast<unsigned long*>(sema);
        ZIV_timer_call_after(timer, kListTimeoutUs);
    }
}

uint32_t CTrevTMDrv::ClearNID(uint32_t queue, uint32_t slot, uint32_t nid) {
    DEVICE_ASSERT_TEXT(queue < kQueues, "queueId < 8");
    DEVICE_ASSERT_TEXT(slot < kSlots, "slot < 2");
    const uint32_t reg = queueReg(queue, slotNidReg(slot));
    const uint32_t word = Reg(reg);
    DEVICE_ASSERT_TEXT(((word >> 8) & 0xFF) == nid, "regs.f.NID == nid");
    SetReg(reg, word & ~kNidValid);
    return 1;
}

uint32_t CTrevTMDrv::CheckedPriority(uint32_t queue) const {
    DEVICE_ASSERT_TEXT(queue < kQueues, "queueId < 8");
    const uint32_t p = Reg(queueReg(queue, kQPriority)) & kPriorityMask;
    DEVICE_ASSERT_TEXT(p == kQueuePriority[queue] || p == kFlushPriority,
                       "TQPriority == tqPriority[queueId] || TQPriority == 15");
    return p;
}

void CTrevTMDrv::RaiseQueuePriorityForFlush(uint32_t queue) {
    if (CheckedPriority(queue) == kFlushPriority) return;
    SetReg(queueReg(queue, kQPriority), kFlushPriority);
    DEVICE_ASSERT_TEXT((Reg(queueReg(queue, kQPriority)) & kPriorityMask) == kFlushPriority, "TQPriority == 15");
}

bool CTrevTMDrv::isQueueFlushing(uint32_t queue) const { return CheckedPriority(queue) == kFlushPriority; }

void CTrevTMDrv::RestoreQueuePriorityFromFlush(uint32_t queue) {
    if (CheckedPriority(queue) != kFlushPriority) return;
    SetReg(queueReg(queue, kQPriority), kQueuePriority[queue]);
}

uint32_t CTrevTMDrv::AbortTQ(uint32_t queue) {
    DEVICE_ASSERT_TEXT(queue < kQueues, "queueId < 8");
    SetReg(kAbort, (queue & 0x7) | kAbortBusy);
    uint32_t polls = 0;
    while (Reg(kAbort) & kAbortBusy) {
        if (++polls > kWaitPolls) {
            RUZ_ERR(__FILE_NAME__, "task manager hang: abort of queue %u not done after %u polls", queue, kWaitPolls);
            return eTrevTMHang;
        }
        ZIV_scheduler_pause(kWaitPauseUs);
    }
    SetReg(queueReg(queue, kQPriority), kQueuePriority[queue]);
    return eTrevTMOk;
}

bool CTrevTMDrv::waitTMIdle() {
    for (uint32_t polls = 0; polls < kWaitPolls; ++polls) {
        if (Reg(kIdle) & 1) return true;
        ZIV_scheduler_pause(kWaitPauseUs);
    }
    RUZ_ERR(__FILE_NAME__, "task manager hang: not idle after %u polls", kWaitPolls);
    return false;
}

void CTrevTMDrv::DisableTQs() { RegModify32(kTqEnable, kTqEnBit, 0); }
void CTrevTMDrv::EnableTQs() { RegModify32(kTqEnable, 0, kTqEnBit); }
bool CTrevTMDrv::GetTQEn() const { return (Reg(kTqEnable) & kTqEnBit) != 0; }

void CTrevTMDrv::GetLastCommittedTDInfo(unsigned* nid, unsigned* taskId) const {
    const uint32_t w = Reg(kLastCommitted);
    if (nid) *nid = (w >> 16) & 0xFF;
    if (taskId) *taskId = w & 0xFFFF;
}

uint32_t CTrevTMDrvRidez::Reset() {
    for (uint32_t q = 0; q < kQueues; ++q) {
        SetReg(queueReg(q, kQPriority), kQueuePriority[q]);
        Trace("Offset 0x%ld with value %d", static_cast<long>(queueReg(q, kQPriority)), kQueuePriority[q]);
    }
    SetReg(kResetWord, kResetWordValue);
    SetReg(kIntEnable, kIntEvent | kIntDebug);
    ZIV_reg_write32(kVektModeSwitchReg, 3);
    return 0;
}

uint32_t CTrevTMDrvRidez::StopTqEnable(uint32_t queue, uint32_t taskId) {
    DEVICE_ASSERT_TEXT(queue < kQueues, "queueId < 8");
    RegModify32(kIntEnable, 0, kIntStop);
    SetReg(queueReg(queue, kQStop), kQStopArmed | (taskId & 0xFFFF));
    return 0;
}

uint32_t CTrevTMDrvRidez::ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                                  bool) {
    DEVICE_ASSERT(header != nullptr);
    DEVICE_ASSERT(td != nullptr);
    DEVICE_ASSERT(regs != nullptr);
    DEVICE_ASSERT(tdSize >= kTdHeaderBytes);
    const eTdParseResult r = vekt_td::ParseTD(td, tdSize, regs, header);
    DEVICE_ASSERT_TEXT(r != eTdParseNoRoom, "tdSize >= sizeof(vekt_TD_HEADER_t)");
    return r == eTdParseOk ? 1 : 0;
}

uint32_t CTrevTMDrvRidez::GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs,
                                     const vekt_TD_HEADER_t* header, bool) {
    DEVICE_ASSERT(dst != nullptr);
    DEVICE_ASSERT(regs != nullptr);
    DEVICE_ASSERT(header != nullptr);
    return vekt_td::GenerateTD(dst, len, regs, header);
}

CTrevTMDrv* createCTrevTMDrv(const char* name, CObject* parent, void* registerBase) {
    CTrevTMDrv* drv = new CTrevTMDrvRidez(name, parent, registerBase);
    if (drv) drv->Reset();
    return drv;
}
