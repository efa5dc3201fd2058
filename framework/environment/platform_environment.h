// CPlatformEnvironment: the chip's environment. Its construction is the
// framework's start-up on the boot context: MMU manager, first logger,
// framework heap, "System Thread", the managers and pools, then the host
// channels (the handshake) or, in the video encoder with no host, the
// stand-alone channels with the local "SHAREDMALLOC" host and the
// "TERMINAL" printer; then the extra heap, the host's log buffer and the
// boot flags. It also idles the system thread and suspends and resumes
// the core through power state 8.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "framework/boot/handshake.h"
#include "framework/config/build.h"
#include "framework/environment/environment.h"
#include "framework/pools/pools_start.h"
#include "ziv/semaphore.h"

class CMMU;
class CTerminalOut;
class CSharedMemoryHost;
class CTimerManager;

// What the image's platform gives the environment: its RAM (the framework
// heap, with the 16 KiB core-dump header at its end) and its console.
struct sRuzPlatformHooks {
    uint64_t ramPhys;
    uint64_t ramBytes;
    void* (*mapRam)(uint64_t phys, uint64_t bytes);
    int (*consoleVPrint)(const char* format, va_list args);
};

class CPlatformEnvironment : public CEnvironment {
public:
    static CPlatformEnvironment* Create(uint32_t bootArgCapacity, const sResourceConfiguration* config, bool pageWiring,
                                        bool handshakeFlag, bool mmuLogger);
    ~CPlatformEnvironment() override;

    void Idle() override;
    void Shutdown() override;
    void Suspend() override;
    void EnvDbgMode(bool on) override;
    // Camera, with the trace flags of boot-argument word 16 (bits 9, 12, 15).
    void InitializeTraceBuffer(RuzFileWriter fileWriter) override;
    // Kernel power callback: entering state 8 and leaving it for 33.
    static void PowerCallback(void* context, uint32_t oldState, uint32_t newState);
    // The console printer under the print semaphore once the pools exist:
    // lines from the two CPUs do not interleave.
    static int myvprintf(const char* format, va_list args);
    // 0, or -1 when there is no extra heap or it could not be added.
    int ExtraHeapAdd();
    void ReportFill(sRuzEnvironmentReport* report) const override;

    const sRuzBootInfo& BootInfo() const { return mBoot; }
    uint32_t PlatformId() const { return mBoot.platformId; }
    uint64_t ExtraHeapBase() const { return mExtraHeapBase; }
    uint64_t ExtraHeapSize() const { return mExtraHeapSize; }
    uint32_t Resumes() const { return mResumes; }
    bool SuspendNow() const { return mFlags.suspendNow; }
    bool SuspendAfterDebug() const { return mFlags.suspendAfterDebug; }
    volatile uint8_t& EnvDebugByte() { return mEnvDebug; }

    static sRuzPlatformHooks platform;  // set by the image before Create
    static volatile uint8_t* pEnvDbgFlag;

private:
    CPlatformEnvironment(uint32_t bootArgCapacity, const sResourceConfiguration* config, bool pageWiring,
                         bool handshakeFlag, bool mmuLogger);
    void InitPlatform();
    int HostChannels(bool handshakeFlag);
    int StandAloneChannels();
    void ApplyBootFlags();
    void PrintVersions() const;
    static constexpr uint32_t kEncoderShutdownWord = 0x08042006u;
    void EncoderShutdown();

    CMMU* mMmu;
    sRuzPools mPools;
    CTimerManager* mRtosTimer;
    CTimerManager* mGpTimer;
    CTraceEventBuffer* mTrace;
    CTerminalOut* mTerminal;
    CSharedMemoryHost* mSharedHost;
    CObject* mDebugAgent;
    sRuzBootInfo mBoot;
    sRuzBootFlags mFlags;
    uint64_t mExtraHeapMinimum;
    uint64_t mExtraHeapBase;
    uint64_t mExtraHeapSize;
    uint32_t mResumes;
    bool mPageWiring;
    bool mMmuLogger;
    volatile uint8_t mEnvDebug;
    _ziv_semaphore mEnvDebugSem;
    _ziv_semaphore mResumeSem;
};
