#include "framework/environment/platform_environment.h"

#include <stdio.h>
#include <string.h>

#include "framework/boot/fake_channels.h"
#include "framework/environment/build_info.h"
#include "framework/boot/host_protocol.h"
#include "framework/console/kernel_console.h"
#include "framework/debug/debug_agent.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/platform/bring_up.h"
#include "framework/platform/coredump.h"
#include "framework/platform/exception_hooks.h"
#include "framework/platform/managers.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"
#include "framework/sharedmem/shared_memory_host.h"
#include "framework/terminal/logger_inter_processor.h"
#include "framework/terminal/terminal_out.h"
#include "sched/sched.h"
#include "ziv/cache.h"
#include "ziv/exception.h"
#include "ziv/interrupts.h"
#include "ziv/platform.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/log_format.h"

// The image's layout (the image linker script) and the kernel's version.
extern "C" const char __ziv_image_start[], __ziv_text_end[], __ziv_data_start[], __start___zerofill[],
    __stop___zerofill[], __ziv_kernel_version_string[];

using namespace ruzhost;

sRuzPlatformHooks CPlatformEnvironment::platform;
volatile uint8_t* CPlatformEnvironment::pEnvDbgFlag;

namespace {

constexpr uint64_t kExtraHeapMinimum = 0x6000000;
constexpr uint32_t kMiscTag = 0x4D495343u;  // 'MISC'
constexpr uint32_t kSystemThreadPriority = 1;
constexpr uint32_t kDebugPriority = 62;
// Channel managers: framework priority 32; the video encoder's kernel
// priorities 18 (managers, the local host) and 21 (the firmware side).
unsigned long managerPriority() { return kRuzBuild.frameworkPriorities ? 32 : 18; }

constexpr uint32_t kConsoleBaud = 115200;
constexpr bool kNoEnvDebug = kRuzBuild.build == eRuzBuildNeuralEngine;

void notCalled(void*) {}

_ziv_semaphore sPrintSem;
bool sPrintSemReady;

void printSemCreate() {
    ZIV_semaphore_init(&sPrintSem);
    ZIV_semaphore_signal(&sPrintSem);
    sPrintSemReady = true;
}

void suspendSelf() {
    for (;;) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
}

}  // namespace

CPlatformEnvironment* CPlatformEnvironment::Create(uint32_t bootArgCapacity, const sResourceConfiguration* config,
                                                   bool pageWiring, bool handshakeFlag, bool mmuLogger) {
    return new CPlatformEnvironment(bootArgCapacity, config, pageWiring, handshakeFlag, mmuLogger);
}

CPlatformEnvironment::CPlatformEnvironment(uint32_t bootArgCapacity, const sResourceConfiguration* config,
                                           bool pageWiring, bool handshakeFlag, bool mmuLogger)
    : CEnvironment(kRuzBuild.environmentName, bootArgCapacity, false),
      mMmu(nullptr),
      mPools{},
      mRtosTimer(nullptr),
      mGpTimer(nullptr),
      mTrace(nullptr),
      mTerminal(nullptr),
      mSharedHost(nullptr),
      mDebugAgent(nullptr),
      mBoot{},
      mFlags{},
      mExtraHeapMinimum(kExtraHeapMinimum),
      mExtraHeapBase(0),
      mExtraHeapSize(0),
      mResumes(0),
      mPageWiring(pageWiring),
      mMmuLogger(mmuLogger),
      mEnvDebug(0),
      mEnvDebugSem{},
      mResumeSem{} {
    ZIV_semaphore_init(&mResumeSem);
    ZIV_semaphore_init(&mEnvDebugSem);
    mMmu = new CMMU("MMUManager", nullptr, pageWiring, mmuLogger);
    new CLoggerInterProcessor(&myvprintf, &ZIV_vformat, false);
    CObject::infoOutputterDefault = &CLogger::Print;
    InitPlatform();
    mMmu->InitLogger();
    // The boot context becomes "System Thread"; pinned to CPU 0, where the
    // boot context runs.
    const uint32_t affinity[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t cpu0[] = {1};
    ZIV_thread_create_with_attributes("System Thread", &notCalled, nullptr, nullptr, 0, kSystemThreadPriority, 1,
                                      affinity, cpu0);
    ZIV_enable_all_interrupts();
    new CPlatformGPIOManager("GPIO", nullptr);
    // Only the video encoder may find no host: its host offers the
    // handshake word in register 0 before the firmware starts.
    if (kRuzBuild.build == eRuzBuildVideoEncoder) StandAloneSet(CGPIOManager::instance->Read(0) != kHandshakeWord);
    mPools = ruzPoolsCreate(config ? *config : kRuzBuild.pools, nullptr);
    if (kRuzBuild.build != eRuzBuildVideoEncoder) printSemCreate();
    new CPlatformISRManager("ISRManager", nullptr);
    new CPlatformIPIManager("IPIManager", nullptr, StandAlone());
    // The neural engine names no line for its timers.
    const int timerLine = kRuzBuild.build == eRuzBuildNeuralEngine ? 0 : 105;
    mRtosTimer = new CPlatformTimerManager("RTOSTimer", nullptr, 100, 1000000000, timerLine, true);
    mGpTimer = new CPlatformTimerManager("GPTimer0", nullptr, 100, 1000000000, timerLine ? 106 : 0, false);
    CChannelManager::cadenceTimer = mGpTimer;
    const int channels = StandAlone() ? StandAloneChannels() : HostChannels(handshakeFlag);
    if (channels != 0) CLogger::Print("ERR: %s: no host channels\n", Name());
    ExtraHeapAdd();
    // Only the camera keeps a trace buffer.
    if (kRuzBuild.build == eRuzBuildCamera && RuzDecodeBootFlags(BootArgs(), BootArgCount()).traceBuffer) {
        mTrace = new CTraceEventBuffer();
        if (CTaskPool::instance) CTaskPool::instance->ThreadHistoryLogInit();
    }
    // The handshake checked the buffer against the shared region.
    if (mBoot.logBuffer && kRuzBuild.sharedLogBuffer && RuzHostWire(mBoot.logBuffer, mBoot.logSize))
        new CLoggerSharedBuffer(&ZIV_vformat, reinterpret_cast<void*>(static_cast<uintptr_t>(mBoot.logBuffer)),
                                mBoot.logSize, mBoot.logRecordSize);
    new CFSM("FSMMan", nullptr);
    ApplyBootFlags();
    PrintVersions();
    CLogger::Print("page wiring: %s\n", mPageWiring ? "enabled" : "disabled");
    CLogger::Print("mmu logger : %s\n", mMmuLogger ? "enabled" : "disabled");
}

int CPlatformEnvironment::myvprintf(const char* format, va_list args) {
    if (!platform.consoleVPrint) return 0;
    if (!sPrintSemReady) return platform.consoleVPrint(format, args);
    ZIV_semaphore_wait(&sPrintSem);
    const int n = platform.consoleVPrint(format, args);
    ZIV_semaphore_signal(&sPrintSem);
    return n;
}

// The video encoder prints no configuration and no version line.
void CPlatformEnvironment::PrintVersions() const {
    if (kRuzBuild.build == eRuzBuildVideoEncoder) return;
    Configuration(&CLogger::Print, true);
    unsigned v[3] = {};
    const char* dotted = strrchr(__ziv_kernel_version_string, '-');
    if (dotted) sscanf(dotted + 1, "%u.%u.%u", &v[0], &v[1], &v[2]);
    CLogger::Print("(%s@%s) Nuvex Version: %u.%u.%u\n", GetLinkDate(), GetLinkTime(), v[0], v[1], v[2]);
}

void CPlatformEnvironment::ReportFill(sRuzEnvironmentReport* r) const {
    CEnvironment::ReportFill(r);
    r->platformId = mBoot.platformId;
    r->ramBase = platform.ramPhys;
    r->ramSize = platform.ramBytes;
    r->extraHeapBase = mExtraHeapBase;
    r->extraHeapSize = mExtraHeapSize;
    r->sharedBase = mBoot.sharedBase;
    r->sharedSize = mBoot.sharedSize;
    r->textBytes = static_cast<size_t>(__ziv_text_end - __ziv_image_start);
    r->dataBytes = static_cast<size_t>(__start___zerofill - __ziv_data_start);
    r->zeroBytes = static_cast<size_t>(__stop___zerofill - __start___zerofill);
}

CPlatformEnvironment::~CPlatformEnvironment() {
    delete mTrace;
    delete mTerminal;
    delete mSharedHost;
    if (pEnvDbgFlag == &mEnvDebug) pEnvDbgFlag = nullptr;
}

// The framework heap over the RAM after the image (the core-dump header
// keeps the last 16 KiB), the core-dump hooks, and the power machine with
// this environment's callback.
void CPlatformEnvironment::InitPlatform() {
    void* ram = platform.mapRam ? platform.mapRam(platform.ramPhys, platform.ramBytes) : nullptr;
    if (ram) _ruzHeapInit(ram, platform.ramBytes - kCoredumpHeaderBytes);
    RuzOwnRamSet(platform.ramPhys, platform.ramBytes);
    pEnvDbgFlag = &mEnvDebug;
    RuzCoredumpSetRegion(platform.ramPhys);
    extPrepare4Coredump = &RuzPrepare4Coredump;
    excPrintRtn = &CLoggerInterProcessor::ExcPrintInterProcessor;
    // Cache errors reach the camera's core as aborts.
    if (kRuzBuild.build == eRuzBuildCamera) {
        ZIV_register_exception_handler(&ruzExcHandler, ZIV_FAULT_INSTRUCTION);
        ZIV_register_exception_handler(&ruzExcHandler, ZIV_FAULT_DATA);
    }
    // The video encoder's own bring-up leaves the power machine alone.
    if (kRuzBuild.build == eRuzBuildVideoEncoder) {
        RuzChipBringUp();
        return;
    }
    ZIV_power_enable(false);
    ZIV_power_register_callback(&PowerCallback, this);
    // State 8 takes down the core the power thread runs on, and the host
    // starts core 0 again: the thread stays there. The other core may
    // already be choosing it, so the mask changes under the scheduler's
    // lock, as every scheduler record does; its next choice moves the thread.
    if (_ziv_power_state.thread) {
        const ziv_status_t token = ziv_sched_lock();
        _ziv_power_state.thread->affinity = 1;
        ziv_sched_unlock(token);
    }
    RuzChipBringUp();
}

int CPlatformEnvironment::HostChannels(bool handshakeFlag) {
    uint32_t count = BootArgCapacity();
    if (RealChannelCreateTarget(this, managerPriority(), mExtraHeapMinimum, &mBoot, BootArgs(), &count,
                                handshakeFlag ? 1 : 0) != 0)
        return -1;
    BootArgsCopied(count);
    // Without page wiring nothing wires a block on its own: the host's
    // whole region is wired at once, as a base region.
    if (!mPageWiring && mBoot.sharedSize)
        mMmu->WireShared(reinterpret_cast<const void*>(static_cast<uintptr_t>(mBoot.sharedBase)), mBoot.sharedSize,
                         kMmuBaseRegion, 0, true);
    while (CGPIOManager::instance->Read(kRegExtraHeap) != kHandshakeWord) {}
    ChannelMatching(&RealChannelManagerTargetGet, &RealChannelIndexTargetGet);
    new CSharedMemory("SharedMemoryManager", this, RealChannelManagerTargetGet("SHAREDMALLOC"),
                      RealChannelIndexTargetGet("SHAREDMALLOC"), 0);
    // Every build with a host has its "DEBUG" agent (kernel priority 15 in
    // the video encoder).
    mDebugAgent = new CDebugAgent("DEBUG AGENT", this, kRuzBuild.frameworkPriorities ? 36 : 15,
                                  RealChannelManagerTargetGet("DEBUG"), RealChannelIndexTargetGet("DEBUG"));
    new CIPSynchroReal("IPSynchro", this, true);
    CGPIOManager::instance->Write(kRegExtraHeap, 0);
    CLoggerInterProcessor::Channel(RealChannelManagerTargetGet("TERMINAL"),
                                   static_cast<int>(RealChannelIndexTargetGet("TERMINAL")));
    mExtraHeapBase = mBoot.extraHeapBase;
    mExtraHeapSize = mBoot.extraHeapSize;
    return 0;
}

// Both ends of every channel live here; the host's "SHAREDMALLOC" is
// served from the shared region and "TERMINAL" goes to the console.
int CPlatformEnvironment::StandAloneChannels() {
    CLogger::Print("%s: no host: stand-alone channels\n", Name());
    RuzSharedRegionSet(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize);
    const bool uart = RuzConsoleUartStart(kConsoleBaud) == ZIV_ST_OK;
    if (!uart) CLogger::Print("ERR: %s: no console UART\n", Name());
    if (FakeChannelCreate(this, 18, 21) != 0) return -1;
    ChannelMatching(&FakeChannelManagerTargetGet, &FakeChannelIndexTargetGet);
    mSharedHost = new CSharedMemoryHost("SharedMemoryHost", this, 18, true, FakeChannelManagerHostGet("SHAREDMALLOC"),
                                        FakeChannelIndexHostGet("SHAREDMALLOC"));
    new CSharedMemory("SharedMemoryManager", this, FakeChannelManagerTargetGet("SHAREDMALLOC"),
                      FakeChannelIndexTargetGet("SHAREDMALLOC"), ruzhost::kLocalSharedBase);
    mBoot.sharedBase = ruzhost::kLocalSharedBase;
    mBoot.sharedSize = ruzhost::kLocalSharedSize;
    // The extra heap comes from the local host, whole wiring pages.
    const size_t page = CMMU::wiringPageSize ? CMMU::wiringPageSize : 4096;
    if (void* extra = CSharedMemory::instance->Malloc(mExtraHeapMinimum + page - 1, kMiscTag, this, nullptr, 0,
                                                      __FILE__, __LINE__)) {
        mExtraHeapBase = reinterpret_cast<uintptr_t>(extra);
        mExtraHeapSize = mExtraHeapMinimum;
    }
    mTerminal = new CTerminalOut("TERMINAL", this, kRuzBuild.frameworkPriorities ? 28 : 21,
                                 FakeChannelManagerHostGet("TERMINAL"), FakeChannelIndexHostGet("TERMINAL"),
                                 uart ? &RuzConsoleVPrint : &myvprintf);
    CLoggerInterProcessor::Channel(FakeChannelManagerTargetGet("TERMINAL"),
                                   static_cast<int>(FakeChannelIndexTargetGet("TERMINAL")));
    new CIPSynchroFake("IPSynchro", this, true);
    return 0;
}

int CPlatformEnvironment::ExtraHeapAdd() {
    if (!mExtraHeapSize || !mExtraHeapBase) return -1;
    if (!RuzInSharedRegion(mExtraHeapBase, mExtraHeapSize) || !RuzHostWire(mExtraHeapBase, mExtraHeapSize)) {
        CLogger::Print("ERR: %s: extra heap 0x%llx+0x%llx refused\n", Name(),
                       static_cast<unsigned long long>(mExtraHeapBase),
                       static_cast<unsigned long long>(mExtraHeapSize));
        return -1;
    }
    return _ruzHeapAddExtra(reinterpret_cast<void*>(static_cast<uintptr_t>(mExtraHeapBase)), mExtraHeapSize) ==
                   ZIV_ST_OK
               ? 0
               : -1;
}

void CPlatformEnvironment::InitializeTraceBuffer(RuzFileWriter fileWriter) {
    if (!mTrace || !(mFlags.traceBuffer || mFlags.internalTraceBuffer)) return;
    if (mFlags.internalTraceBuffer) {
        mTrace->EnableInternalTraceBuffer(true);
    } else {
        mTrace->Activate(false);
        CTraceEventBuffer::FileWriteRegister(fileWriter);
    }
    mTrace->TraceBufferInit();
    if (!mFlags.traceStaysActive) mTrace->Activate(false);
}

void CPlatformEnvironment::ApplyBootFlags() {
    mFlags = RuzDecodeBootFlags(BootArgs(), BootArgCount());
    if (mFlags.cpuPinning && CTaskPool::instance) CTaskPool::instance->SetCpuPinning(true);
    if (mFlags.napsAllowed) {
        ZIV_power_prevent_nap(false);
        CLogger::Print("\33[31mNAP ON!\n\33[39m");
    }
    if (mFlags.banner) CLogger::Print("%s", mFlags.banner);
}

// The neural engine's system thread always suspends at once; it has no
// environment-debug mode, and its Suspend idles.
void CPlatformEnvironment::Idle() {
    if (mFlags.suspendNow || kNoEnvDebug) suspendSelf();
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, kDebugPriority);
    do {
        ZIV_semaphore_wait(&mEnvDebugSem);
        while (mEnvDebug) {}
    } while (!mFlags.suspendAfterDebug);
    CLogger::Print("System thread suspending\n");
    suspendSelf();
}

void CPlatformEnvironment::EnvDbgMode(bool on) {
    if (mFlags.suspendNow || kNoEnvDebug) return;
    mEnvDebug = on ? 1 : 0;
    if (on) ZIV_semaphore_signal(&mEnvDebugSem);
}

void CPlatformEnvironment::Suspend() {
    if (kNoEnvDebug) {
        Idle();
        return;
    }
    if (mPowerCallback) mPowerCallback(mPowerContext, 0);
    mEnvDebug = 0;
    auto* isr = static_cast<CPlatformISRManager*>(CISRManager::instance);
    if (isr) isr->SaveIntMask();
    ZIV_power_request(ZIV_POWER_NAP);
    ZIV_semaphore_wait(&mResumeSem);
    if (isr) isr->Init(true);
    EnvDbgMode(true);
    if (mPowerCallback) mPowerCallback(mPowerContext, 1);
    ++mResumes;
    CGPIOManager::instance->Write(kRegHandshake, kHandshakeWord);
    CLogger::Print("Resumed\n");
}

// The video encoder's shutdown leaves the host a word in mailbox register
// 0: interrupts off, the timers stopped, then the core waits for good (a
// blocking idle would switch threads with interrupts masked). This
// environment holds no host-shared memory cookies, so none is released.
void CPlatformEnvironment::EncoderShutdown() {
    ZIV_disable_all_interrupts();
    if (mGpTimer) mGpTimer->Stop();
    if (CGPIOManager::instance) CGPIOManager::instance->Write(0, kEncoderShutdownWord);
    for (;;) _ziv_arch_wait_for_interrupt();
}

void CPlatformEnvironment::Shutdown() {
    if (kRuzBuild.build == eRuzBuildVideoEncoder) {
        EncoderShutdown();
        return;
    }
    mEnvDebug = 0;
    if (mGpTimer) mGpTimer->Stop();
    ZIV_power_prevent_nap(true);
    ZIV_power_request(ZIV_POWER_NAP);
    if (kNoEnvDebug) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
    for (;;) _ziv_arch_wait_for_interrupt();
}

void CPlatformEnvironment::PowerCallback(void* context, uint32_t oldState, uint32_t newState) {
    auto* self = static_cast<CPlatformEnvironment*>(context);
    if (newState == ZIV_POWER_NAP && oldState != ZIV_POWER_NAP) {
        ZIV_dcache_clean_whole();
        if (CGPIOManager::instance) CGPIOManager::instance->Write(kRegChannelCount, kHandshakeWord);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    } else if (!kNoEnvDebug && oldState == ZIV_POWER_NAP && newState == ZIV_POWER_ON) {
        ZIV_semaphore_signal(&self->mResumeSem);
    }
}
