// The framework channel test image (one per framework build): the
// start-up the environment will do up to the host channels (MMU manager,
// framework heap, logger, "System Thread", pools, the mailbox-register,
// interrupt and doorbell managers), the boot handshake with the host
// model, the channel table and its managers, the host-ready wait, and a
// top controller on "IO" that answers every request "not accepted now".
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/controller/controller.h"
#include "framework/environment/environment.h"
#include "framework/environment/platform_environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/object/object.h"
#include "framework/platform/coredump.h"
#include "framework/platform/managers.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"
#include "framework/terminal/logger_inter_processor.h"
#include "images/framework_test/platform.h"
#include "images/framework_test_channels/check_buffers.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

using namespace fwtest;
using namespace ruzhost;

namespace {

_ziv_semaphore sAnswered;
_ziv_semaphore sMainDone;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    CLogger::Print("%s\n", line);
}

// The least top controller: every request is answered at once, "not
// accepted now", in its own message, or empty when it leaves no room.
class CNotYetController : public CController {
public:
    using CController::CController;
    int CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) override {
        auto* bytes = static_cast<uint8_t*>(message);
        if (length < kIoHeaderBytes || replyLength < kIoHeaderBytes) {
            // No room for a status: answered now, with nothing (a zero reply
            // length would defer the answer and hold back every later one).
            Post(message, 0);
            replyLength = 0;
        } else {
            bytes[kIoStatusOffset] = static_cast<uint8_t>(kStatusNotAcceptedNow);
            bytes[kIoStatusOffset + 1] = static_cast<uint8_t>(kStatusNotAcceptedNow >> 8);
            replyLength = kIoHeaderBytes;
        }
        if (ProcessedRequests() >= 3) ZIV_semaphore_signal(&sAnswered);
        return 0;
    }
    // Internal command 1: one request to the host on "IO_T2H", in a block
    // of host-shared memory, answered in place.
    void CmdInternalProcessor(uint32_t command) override {
        if (command != 1 || !CSharedMemory::instance) return;
        auto* block = static_cast<uint8_t*>(
            CSharedMemory::instance->Malloc(64, 0x4E4F5449u, this, nullptr, 0, __FILE__, __LINE__));
        if (!block) {
            CLogger::Print("fw: no shared block for IO_T2H\n");
            return;
        }
        memset(block, 0, 64);
        block[kIoIdOffset] = 0x77;
        uint32_t inOut = 64;
        const int r = PostCmdSynchronous(block, kIoHeaderBytes, inOut);
        say("fw: IO_T2H request answered %d: %u bytes, status 0x%x", r, inOut, block[kIoStatusOffset]);
        CSharedMemory::instance->Free(block);
    }
};

const char* topName() {
    return kRuzBuild.build == eRuzBuildNeuralEngine   ? "VEKT"
           : kRuzBuild.build == eRuzBuildVideoEncoder ? "ORVO"
                                                      : "ISP";
}
int topPriority() {
    return kRuzBuild.build == eRuzBuildNeuralEngine ? 20 : kRuzBuild.build == eRuzBuildVideoEncoder ? 10 : 56;
}
unsigned long topStack() {
    return kRuzBuild.build == eRuzBuildNeuralEngine ? 1024 : kRuzBuild.build == eRuzBuildVideoEncoder ? 8192 : 0x3800;
}

// Ten texts between two ticks of a 1000-microsecond cadence reach the
// host with one doorbell.
void coalescedTerminal() {
    CChannelManager* terminal = RealChannelManagerTargetGet("TERMINAL");
    terminal->DoorBellCadenceSet(1000);
    for (int i = 0; i < 10; ++i) CLogger::Print("fw: held-back text %d\n", i);
    thrd_sleep(3000);
    terminal->DoorBellCadenceSet(0);
}

void mainTask() {
    CTaskPool::instance->InqTaskArg(nullptr);
    if (kRuzBuild.build == eRuzBuildCamera) {
        CEnvironment::instance->InitializeTraceBuffer(nullptr);
        say("fw: trace buffer %s",
            CTraceEventBuffer::instance && CTraceEventBuffer::instance->Active() ? "active" : "not active");
    }
    coalescedTerminal();
    CEnvironment* env = CEnvironment::instance;
    CChannelManager* io = env->ChannelManagerGet("IO");
    const unsigned long ioIndex = static_cast<unsigned long>(env->ChannelIndexGet("IO"));
    CChannelManager* unknown = env->ChannelManagerGet("NOPE");
    say("fw: \"IO\" is channel %lu of %s; an unknown name finds %s", ioIndex, io ? io->Name() : "nothing",
        unknown ? "a manager" : "none");
    auto* top =
        new CNotYetController(topName(), nullptr, topPriority(), false, io, ioIndex, env->ChannelManagerGet("IO_T2H"),
                              static_cast<unsigned long>(env->ChannelIndexGet("IO_T2H")));
    const int spawned = top->Spawn(topStack(), 0, nullptr, true);
    top->CmdInternal(1);
    // The refused request is counted but never reaches the processor.
    ZIV_semaphore_wait(&sAnswered);
    say("fw: %s (spawned %d) processed %llu requests", top->Name(), spawned,
        static_cast<unsigned long long>(top->ProcessedRequests()));
    // After the first answers: a console host holding the handshake by hand
    // has its script done by then, and lends nothing.
    bufferExchangeCheck();
    if (kRuzBuild.build == eRuzBuildNeuralEngine) {
        CLogger::Print("Initial Heap: Total size: %ld bytes used: %ld bytes\n", static_cast<long>(ZIV_heap_size()),
                       static_cast<long>(ZIV_heap_size() - ZIV_heap_free()));
        CLogger::Print("Current Extra Heap: Total size: %ld bytes used: %ld bytes\n", static_cast<long>(_ruzHeapSize()),
                       static_cast<long>(_ruzHeapSize() - _ruzHeapfree()));
    }
    // The camera suspends (power state 8) and, resumed, answers "IO" again.
    if (kRuzBuild.build == eRuzBuildCamera) {
        CEnvironment::instance->Suspend();
        ZIV_semaphore_wait(&sAnswered);
        say("fw: %s processed %llu requests after the resume", top->Name(),
            static_cast<unsigned long long>(top->ProcessedRequests()));
    }
    CTaskPool::instance->Terminate(nullptr);
    ZIV_semaphore_signal(&sMainDone);
}

// One machine for the host's "DEBUG" tool to find.
const sCFSMElem kLampTable[] = {
    ruzFsmHeader("Lamp"),
    ruzFsmState(0, "Off"),
    ruzFsmTransition(1, "switch", 1),
    ruzFsmState(1, "On"),
    ruzFsmTransition(1, "switch", 0),
    ruzFsmEnd(),
};

// A few texts of every kind; stand-alone they reach the console through
// the local "TERMINAL" printer.
void terminalTexts() {
    CLogger::Error("ERR: ", nullptr, 0, "an error line");
    CLogger::Log("a log line\n");
    char longText[201];
    memset(longText, 'x', 200);
    longText[200] = 0;
    CLogger::Print("%s", longText);
}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    CPlatformEnvironment::platform = {kRamPhys, kRamBytes, &mapRam, &consoleVPrint};
    // The video encoder keeps no boot arguments.
    CPlatformEnvironment* environment =
        CPlatformEnvironment::Create(kRuzBuild.build == eRuzBuildVideoEncoder ? 0 : 64, nullptr, true, false, true);
    const sRuzBootInfo& info = environment->BootInfo();
    uint32_t lastArg = 0;
    const uint32_t count = environment->BootArgCount();
    environment->BootArg(count ? count - 1 : 0, &lastArg);
    say("fw: %s build: image at 0x%llx, platform 0x%x%s", kRuzBuild.imageName,
        static_cast<unsigned long long>(info.physicalBase), info.platformId,
        environment->StandAlone() ? ", stand-alone" : "");
    say("fw: %u boot arguments (last 0x%x), extra heap %s, shared 0x%llx+0x%llx", count, lastArg,
        environment->ExtraHeapSize() ? "added" : "none", static_cast<unsigned long long>(info.sharedBase),
        static_cast<unsigned long long>(info.sharedSize));
    // A refused handshake left the host its answer; nothing else can run.
    if (!environment->ChannelManagerGet("IO")) {
        say("fw: no host channels");
        environment->Idle();
        return 0;
    }
    // The machine the host's "DEBUG" tool looks for, before the host hears
    // that the start-up is done.
    if (CFSM::instance) CFSM::instance->Create(kLampTable, nullptr, 0, 2, 0, 10);  // in the start-up's FSMMan
    say("fw: host ready seen; TERMINAL %s", CLoggerInterProcessor::pool ? "attached" : "refused");
    terminalTexts();
    if (environment->StandAlone()) {
        say("fw: stand-alone done");
        thrd_sleep(60000);  // the printer's turn, at the UART's pace
        return 0;
    }
    ZIV_semaphore_init(&sAnswered);
    ZIV_semaphore_init(&sMainDone);
    const bool framework = kRuzBuild.frameworkPriorities;
    _ziv_thread* mainThread =
        CTaskPool::instance->Spawn("MAIN", framework ? 64 : 20, framework ? 1024 : 2048, &mainTask, nullptr, true);
    if (mainThread) ZIV_semaphore_wait(&sMainDone);
    say("fw: channel test done");
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
