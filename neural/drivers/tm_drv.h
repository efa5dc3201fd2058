// CTrevTMDrv: the driver of the engine's task manager. It pushes TD lists
// into one of two slots of eight hardware task queues, raises and restores
// queue priorities for flushing, aborts a queue, reads pending counts and
// the last committed TD, switches all queues on and off and arms the
// stop-at-TD feature. One instance (`pInstance`), called from the
// execution loop's task only, so it takes no lock; the loop's interrupt
// routines read the event, debug and stop registers, which no operation
// here writes.
//
// Slots after CDeviceDriver's (14 Standby answers 1; 13 Reset in the
// generation class): 18 StopTqEnable, 19 PrintTD, 20 ParseTD, 21 GenerateTD.
//
// Waits on the hardware are bounded: an abort or idle wait that outlasts
// kWaitPolls polls reports "task manager hang" and answers the failure.
// A TD list whose placement breaks the engine's rules (alignment, the
// 16 KiB window, word size: all from the host's program) is refused before
// any register is written.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/vekt_td.h"

struct _ziv_timer_call;

enum eTrevTMStatus : uint32_t {
    eTrevTMOk = 0,
    eTrevTMRefused = 1,  // the list's placement breaks a rule; nothing written
    eTrevTMHang = 2,     // the hardware did not answer within the bound
};

class CTrevTMDrv : public CDeviceDriver {
public:
    static constexpr uint32_t kMaxTDSize = kTdMaxBytes;
    static constexpr uint32_t kPendingPolls = 10000;     // reads of a busy queue before a push goes on
    static constexpr uint32_t kWaitPolls = 2000;         // abort and idle waits
    static constexpr int64_t kWaitPauseUs = 1000;        // pause between two polls
    static constexpr int64_t kOneByOnePauseUs = 100000;  // after each single-TD push
    static constexpr uint64_t kListTimeoutUs = 2000000;  // the optional time-out of a pushed list

    CTrevTMDrv(const char* name, CObject* parent, void* registerBase);
    ~CTrevTMDrv() override;

    using CDeviceDriver::Info;
    void Info() const override;
    uint32_t Standby(bool) override { return 1; }

    virtual uint32_t StopTqEnable(uint32_t queue, uint32_t taskId) = 0;       // 18
    virtual void PrintTD(const vekt_TD_HEADER_t* header, unsigned char) = 0;  // 19
    virtual uint32_t ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                             bool) = 0;  // 20
    virtual uint32_t GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs, const vekt_TD_HEADER_t* header,
                                bool) = 0;  // 21

    static uint32_t GetMaxTDSize() { return kMaxTDSize; }

    // eTrevTMOk, or eTrevTMRefused (see the file comment).
    uint32_t AddTDList(const void* addr, unsigned long tdSize, unsigned long size, unsigned long count,
                       unsigned queueId, const unsigned* bar, unsigned maxNumOfBar, unsigned slot,
                       unsigned long volatile* sema, _ziv_timer_call* timer, bool oneByOne);
    uint32_t getTQCount(uint32_t queue) const;
    uint32_t ClearNID(uint32_t queue, uint32_t slot, uint32_t nid);
    void RaiseQueuePriorityForFlush(uint32_t queue);
    bool isQueueFlushing(uint32_t queue) const;
    void RestoreQueuePriorityFromFlush(uint32_t queue);
    // eTrevTMOk, or eTrevTMHang when the abort did not finish.
    uint32_t AbortTQ(uint32_t queue);
    // True once idle; false (after the hang report) when it never became idle.
    bool waitTMIdle();
    void DisableTQs();
    void EnableTQs();
    bool GetTQEn() const;
    void GetLastCommittedTDInfo(unsigned* nid, unsigned* taskId) const;

    static CTrevTMDrv* pInstance;

protected:
    uint32_t Reg(uint32_t offset) const { return RegRead32(offset); }
    void SetReg(uint32_t offset, uint32_t value) const { RegWrite32(offset, value); }
    // The queue's priority field, checked to be its table value or 15.
    uint32_t CheckedPriority(uint32_t queue) const;
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool PlacementOk(uint32_t addr, unsigned long size) const;
    void PushOne(const void* td, unsigned long tdSize, unsigned long size, unsigned long count, unsigned queue,
                 const unsigned* bar, unsigned slot, unsigned long volatile* sema, _ziv_timer_call* timer);
};

class CTrevTMDrvRidez : public CTrevTMDrv {
public:
    using CTrevTMDrv::CTrevTMDrv;
    uint32_t Reset() override;
    uint32_t StopTqEnable(uint32_t queue, uint32_t taskId) override;
    void PrintTD(const vekt_TD_HEADER_t*, unsigned char) override {}
    uint32_t ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header, bool) override;
    uint32_t GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs, const vekt_TD_HEADER_t* header,
                        bool) override;
};

// Builds the generation's driver and runs its Reset.
CTrevTMDrv* createCTrevTMDrv(const char* name, CObject* parent, void* registerBase);
