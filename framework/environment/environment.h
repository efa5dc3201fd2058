// CEnvironment: the process-wide environment of a framework image. This
// part keeps the boot arguments and the channel lookup, decodes the boot
// flags, writes mailbox registers for others and reports the chip's minor
// revision.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"
#include "framework/trace/trace_event_buffer.h"

// What boot-argument word 16 asks for (the defaults when fewer than 17
// words were copied).
struct sRuzBootFlags {
    bool wireExtraHeapAtHandshake;  // bit 5
    bool suspendNow;                // the system thread suspends itself at once
    bool suspendAfterDebug;
    bool cpuPinning;           // bit 8 clear
    bool traceBuffer;          // bit 9 or 12
    bool traceStaysActive;     // bit 9
    bool napsAllowed;          // bit 11
    bool internalTraceBuffer;  // bit 15
    const char* banner;        // the line printed, or null
};
sRuzBootFlags RuzDecodeBootFlags(const uint32_t* args, uint32_t count);

// What the environment report shows of the platform (the base knows only
// its mode and clock; the platform environment fills the rest).
struct sRuzEnvironmentReport {
    bool standAlone;
    uint32_t platformId;
    uint32_t hardware[2];
    int chipMinorRev;
    uint64_t systemClockHz;
    uint64_t ramBase, ramSize;
    uint64_t extraHeapBase, extraHeapSize;
    uint64_t sharedBase, sharedSize;
    size_t textBytes, dataBytes, zeroBytes;
};

class CEnvironment : public CObject {
public:
    using ManagerGet = CChannelManager* (*)(const char* name);
    using IndexGet = unsigned long (*)(const char* name);

    using PowerCallbackFn = void (*)(void* context, int up);

    CEnvironment(const char* name, uint32_t bootArgCapacity, bool standAlone);
    ~CEnvironment() override;

    // Slots 5..9. The base spins in Idle; Shutdown and Suspend idle.
    virtual void Idle();
    virtual void Shutdown() { Idle(); }
    virtual void Suspend() { Idle(); }
    virtual void InitializeTraceBuffer(RuzFileWriter) {}
    virtual void EnvDbgMode(bool) {}
    // Called by Suspend with 0 going down and 1 back up.
    void PowerCallbackSet(PowerCallbackFn callback, void* context) {
        mPowerCallback = callback;
        mPowerContext = context;
    }
    bool StandAlone() const { return mStandAlone; }

    void ChannelMatching(ManagerGet managerGet, IndexGet indexGet);
    CChannelManager* ChannelManagerGet(const char* name) const;
    // 0 for an unknown name with a real host, -1 in the stand-alone mode.
    long ChannelIndexGet(const char* name) const;
    // 0 and the word when index < the number of copied words; else -1.
    int BootArg(uint32_t index, uint32_t* word) const;
    uint32_t* BootArgs() { return mBootArgs; }
    uint32_t BootArgCapacity() const { return mBootArgCapacity; }
    void BootArgsCopied(uint32_t count) { mBootArgCount = count < mBootArgCapacity ? count : mBootArgCapacity; }
    uint32_t BootArgCount() const { return mBootArgCount; }
    // Value first, then the register.
    void LogToGPR(uint32_t value, uint32_t index);
    // 0..5 (A0..B2) from the kernel's revision, or the boot arguments'
    // (word 32, bit 0) when the kernel's is unknown; -1 when unknown.
    int ChipMinorRev(int kernelRevision, bool* differs = nullptr) const;
    // The same for the revision the kernel reports, with a warning line
    // when the boot arguments name another.
    int ChipMinorRev() const;
    int RestartCounter() const { return 0; }

    // The report: Info (slot 4) is the object's lines and LocalInfo;
    // Configuration prints LocalInfo through `print`, delimited on request.
    void Info() const override;
    void LocalInfo(RuzOutputter out) const;
    void Configuration(RuzOutputter print, bool delimited) const;
    virtual void ReportFill(sRuzEnvironmentReport* report) const;
    // Build strings into the caller's buffer: empty when they do not fit
    // (LinkTime needs 3 bytes to spare); the length written.
    size_t LinkTime(char* buf, size_t size) const;
    size_t ToolChainName(char* buf, size_t size) const;
    size_t ToolChainVersion(char* buf, size_t size) const;
    size_t Release(char* buf, size_t size) const;
    size_t RepositoryInfo(char* buf, size_t size) const;
    void UnitTestStatusGet(uint32_t* flag, uint32_t* a, uint32_t* b, uint32_t* c) const;

    static CEnvironment* instance;

protected:
    void StandAloneSet(bool on) { mStandAlone = on; }
    PowerCallbackFn mPowerCallback;
    void* mPowerContext;

private:
    ManagerGet mManagerGet;
    IndexGet mIndexGet;
    uint32_t* mBootArgs;
    uint32_t mBootArgCapacity;
    uint32_t mBootArgCount;
    bool mStandAlone;
};
