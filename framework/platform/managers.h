// The framework's reach into the chip: interrupt callbacks per line
// (CISRManager), the doorbells between the firmware and the host
// (CIPIManager), the eight shared mailbox registers (CGPIOManager) and the
// inter-processor token (CIPSynchro). One singleton each, published by
// its constructor. The kernel's minimum-power-state hook, the wrapper's
// deep-sleep switch, is defined here too (ziv/power.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"
#include "framework/timer/timer_manager.h"
#include "ziv/semaphore.h"

class CGPIOManager : public CObject {
public:
    CGPIOManager(const char* name, CObject* parent, size_t count);
    ~CGPIOManager() override;
    virtual uint32_t Read(uint32_t index) = 0;
    virtual void Write(uint32_t index, uint32_t value) = 0;
    static CGPIOManager* instance;

protected:
    size_t mCount;
};

class CPlatformGPIOManager : public CGPIOManager {
public:
    CPlatformGPIOManager(const char* name, CObject* parent);
    using CObject::Info;
    void Info() const override;
    // Registers outside 0..7 read 0 and ignore writes.
    uint32_t Read(uint32_t index) override;
    void Write(uint32_t index, uint32_t value) override;

private:
    uint64_t mBase;
};

class CIPIManager : public CObject {
public:
    CIPIManager(const char* name, CObject* parent);
    ~CIPIManager() override;
    virtual void Set(uint32_t bit) = 0;
    virtual void Clear(uint32_t bit) = 0;
    virtual uint32_t Pending(uint32_t bit) = 0;
    static CIPIManager* instance;
};

class CPlatformIPIManager : public CIPIManager {
public:
    CPlatformIPIManager(const char* name, CObject* parent, bool hostRole);
    void Set(uint32_t bit) override;
    void Clear(uint32_t bit) override;
    uint32_t Pending(uint32_t bit) override;
    // The word of the host's pending doorbells.
    uint32_t Read();

private:
    bool mHostRole;
};

class CISRManager : public CObject {
public:
    using PlainCallback = int (*)(void* argument);
    using LineCallback = int (*)(void* argument, int line);
    static constexpr uint32_t kLinesPerGroup = 32;
    static constexpr uint32_t kRecordsPerLine = 5;

    CISRManager(const char* name, CObject* parent, uint32_t groups);
    ~CISRManager() override;
    using CObject::Info;
    void Info() const override;
    // The interrupt statistics through `print`, between delimiter lines
    // titled `title` when `delimited`.
    void Stats(RuzOutputter print, const char* title, bool delimited) const;
    virtual void Mask(uint32_t) {}
    virtual void Unmask(uint32_t) {}
    virtual void ServiceRoutine(uint32_t) {}
    // Record id, or 0 when the line is outside the table or has its five.
    uint32_t Register(uint32_t line, PlainCallback plain, void* argument);
    uint32_t RegisterWithLine(uint32_t line, LineCallback callback, void* argument);
    void Unregister(uint32_t id);
    uint64_t Interrupts(uint32_t line) const;
    static CISRManager* instance;

protected:
    void Dispatch(uint32_t line);
    const void* DispatchTable() const { return mLines; }

private:
    struct sRecord {
        uint32_t id;
        sRecord* next;
        PlainCallback plain;
        LineCallback withLine;
        void* argument;
        uint64_t handled;
    };
    struct sLine {
        sRecord records[kRecordsPerLine];
        sRecord* free;
        sRecord* active;
        uint64_t registered;
        uint64_t interrupts;
    };
    uint32_t Add(uint32_t line, PlainCallback plain, LineCallback withLine, void* argument);
    uint32_t mGroups;
    sLine* mLines;
    uint64_t* mGroupInterrupts;
};

class CPlatformISRManager : public CISRManager {
public:
    CPlatformISRManager(const char* name, CObject* parent);
    // Camera: the wrapper's six interrupt-mask words, kept across a
    // suspend; Init(true) unmasks what was unmasked and line 4 again.
    void SaveIntMask();
    void Init(bool resume);
    using CISRManager::Info;
    void Info() const override;
    uint32_t SavedMask(uint32_t word) const { return word < 6 ? mSavedMask[word] : 0; }
    void Mask(uint32_t line) override;
    void Unmask(uint32_t line) override;
    void ServiceRoutine(uint32_t line) override;
    // The kernel interrupt of a framework line, 0 for none.
    static uint32_t KernelInterrupt(uint32_t line);

private:
    uint32_t mSavedMask[6];
    uint32_t mCoredumpId;
    // Video encoder: bit g set while group g's doorbell line is unmasked
    // (the four lines share one interrupt, which stays on).
    uint32_t mDoorbellsEnabled;
    static void Irqc(void* context);
    static bool FlagsDoorbell(uint32_t line);
    void ServicePolled(uint32_t line);
    void ServiceSharedDoorbells(uint32_t interrupt);
};

// The chip's timers under the framework timer service ("RTOSTimer" on
// line 105, "GPTimer0" on 106); nothing but its class identity.
class CPlatformTimerManager : public CTimerManager {
public:
    using CTimerManager::CTimerManager;
};

class CIPSynchro : public CObject {
public:
    CIPSynchro(const char* name, CObject* parent, bool signalled);
    ~CIPSynchro() override;
    using CObject::Info;
    void Info() const override;
    virtual void TokenGet() = 0;
    virtual void TokenGive() = 0;
    static CIPSynchro* instance;

protected:
    volatile unsigned long* mSemaphore;
};

// The token lives in mailbox register 0.
class CIPSynchroReal : public CIPSynchro {
public:
    CIPSynchroReal(const char* name, CObject* parent, bool signalled);
    void TokenGet() override;
    void TokenGive() override;
};

// Stand-alone: both holders of the token are tasks of this firmware, so
// the token is a semaphore.
class CIPSynchroFake : public CIPSynchro {
public:
    CIPSynchroFake(const char* name, CObject* parent, bool signalled);
    ~CIPSynchroFake() override;
    using CObject::Info;
    void Info() const override;
    void TokenGet() override;
    void TokenGive() override;

private:
    volatile unsigned long* mToken;
};
