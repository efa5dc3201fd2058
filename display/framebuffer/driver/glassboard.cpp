/*
 * Brings the display driver up and down and passes swap calls from outside to the swap queue. init
 * builds the work loops, the gate and the power event sources; start_velbo then reads the boot
 * arguments and starts the hardware, and start_velos_gated refuses to go on unless that succeeded.
 * Most swap calls run inside the gate, which also wakes those waiting for a swap. stop shows the
 * default framebuffer if there is one and releases most parts, and the destructor releases what is
 * left, also after an init that failed halfway.
 */
#include "display/framebuffer/driver/glassboard.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/log_format.h"

namespace GLB {

namespace {

constexpr uint32_t kThreadStack = 16384;
constexpr uint32_t kMainPriority = 16, kLowPriority = 9, kSchedulerPriority = 8;

// One boot-log slot per driver instance index.
struct BootLog {
    char text[Glassboard::kBootLogBytes];
    // Characters stored, without the terminator, so at most kBootLogBytes - 1.
    uint64_t used;
};
BootLog g_bootLogs[Glassboard::kInstances];
Glassboard* g_drivers[Glassboard::kInstances];
// Only counts up, so a slot is not given out again after its driver is destroyed.
uint32_t g_nextIndex;
uint32_t g_starts;

// Takes the pointer by reference and clears it, so dropping twice is harmless; stop and the
// destructor both drop some of the same members.
template <class T>
void drop(T*& object) {
    if (object) object->release();
    object = nullptr;
}

uint32_t argument(const char* name, bool allowed, uint32_t fallback) {
    uint32_t value = fallback;
    // Puts the fallback back in case a failed parse has changed value.
    if (allowed && !parse_boot_arg(name, &value, 4)) value = fallback;
    return value;
}

// Must stay in the order of the idle detector property ids, which index it in pairs.
const char* const kIdleDetectorArgumentNames[] = {"System", "VRR", "VRRBurnInPrevention", "VRRBurnInPreventionCooldown",
                                                  "PowerGateFrontEnd"};

// The boot argument that sets a runtime property; false for an id without a name.
bool property_argument_name(RuntimeProperty id, char* out, size_t size) {
    if (id >= RuntimeProperties::kFirstIdleDetector && id <= RuntimeProperties::kLastIdleDetector) {
        // Each detector has two consecutive ids, enabled and then threshold. The fourth id, at
        // offset 3, gives detector 1 and an odd remainder, so its argument is
        // glb_IdleDetectorIndex_VRR_threshold.
        unsigned detector = (id - RuntimeProperties::kFirstIdleDetector) / 2;
        const char* suffix = (id - RuntimeProperties::kFirstIdleDetector) % 2 ? "_threshold" : "_enabled";
        snprintf(out, size, "glb_IdleDetectorIndex_%s%s", kIdleDetectorArgumentNames[detector], suffix);
        return true;
    }
    const char* name = getRuntimePropertyName(id);
    if (!name) return false;
    snprintf(out, size, "glb_RuntimeProperty_%s", name);
    return true;
}

}  // namespace

Glassboard* Glassboard::withInstance(uint32_t instanceId, UPWorkloop* main) {
    auto* driver = new Glassboard();
    if (driver->init(instanceId, main)) return driver;
    // The destructor copes with a half-built driver, since it checks or tolerates null for each
    // part.
    driver->release();
    return nullptr;
}

bool Glassboard::init(uint32_t instanceId, UPWorkloop* main) {
    if (!RefCounted::init()) return false;
    if (bootArgsAllowed()) {
        skipKelnPowerOff_ = argument("glb_skip_keln_power_off", true, 0) != 0;
        edrScalingEnabled_ = argument("glb_enable_edr_scaling", true, 1) != 0;
    }
    reporter_ = new CompletionReporter();
    swaps_ = new SwapQueue(*this, *reporter_);
    if (main) {
        // The driver takes its own reference to a loop handed in, which balances the drop in the
        // destructor.
        main->retain();
        main_ = main;
    }
    // The threads come first because the power sources are added to main_.
    if (!makeThreads() || !makePowerSources()) return false;
    track(kFramebuffer, instanceId);
    return true;
}

bool Glassboard::makeThreads() {
    const char* where = "GLB::Glassboard::init";
    gate_ = new UPGate();
    gate_->init(this);
    if (!main_) {
        main_ = new UPWorkloop();
        if (!main_->init("glb_main", nullptr, kThreadStack, kMainPriority)) {
            GLB_LOG("%s: Couldn't create a work loop\n", where);
            return false;
        }
    }
    main_->addEventSource(gate_);
    // Adding the gate returns no status here, so asking the gate for its loop is how success is
    // confirmed.
    if (gate_->ownerWorkloop() != main_) {
        GLB_LOG("%s: Couldn't add command gate to work loop.\n", where);
        return false;
    }
    low_ = new UPWorkloop();
    if (!low_->init("glb_low", nullptr, kThreadStack, kLowPriority)) {
        GLB_LOG("%s: Couldn't create low priority work loop\n", where);
        return false;
    }
    scheduler_ = UPAsynchronousScheduler::create(this, "glb_driver_low", 0, kSchedulerPriority);
    if (!scheduler_) {
        GLB_LOG("%s: Couldn't create low priority async sched\n", where);
        return false;
    }
    return true;
}

bool Glassboard::makePowerSources() {
    const char* where = "GLB::Glassboard::init";
    localPowerOff_ = true;
    localPower_ = new InterruptEventSource();
    remotePower_ = new InterruptEventSource();
    // Without captures the lambda can serve as a plain callback, and the driver comes back through
    // the owner pointer.
    auto local = [](void* owner, InterruptEventSource*, uint32_t) {
        static_cast<Glassboard*>(owner)->localPowerStateChanged();
    };
    auto remote = [](void* owner, InterruptEventSource*, uint32_t) {
        static_cast<Glassboard*>(owner)->remotePowerStateChanged();
    };
    if (!localPower_->init(this, local, nullptr, nullptr, 0)) {
        GLB_LOG("%s: Couldn't add local power state change interrupt event source to work loop.\n", where);
        return false;
    }
    main_->addEventSource(localPower_);
    localPower_->enable();
    linkUp_ = true;
    if (!remotePower_->init(this, remote, nullptr, nullptr, 0)) {
        GLB_LOG("%s: Couldn't add remote power state change interrupt event source to work loop.\n", where);
        return false;
    }
    main_->addEventSource(remotePower_);
    remotePower_->enable();
    return true;
}

void Glassboard::detachSources() {
    EventSource* sources[] = {gate_, localPower_, remotePower_};
    // Sources that are null or were never attached are skipped, so this can run after a partial
    // init and again after stop.
    for (EventSource* source : sources)
        if (source && source->ownerWorkloop()) source->ownerWorkloop()->removeEventSource(source);
}

Glassboard::~Glassboard() {
    if (instanceIndex_ < kInstances && g_drivers[instanceIndex_] == this) g_drivers[instanceIndex_] = nullptr;
    // Done before anything is freed, so that a loop still running cannot call a handler on a
    // driver being destroyed.
    detachSources();
    // The queue was given the reporter by reference, so it has to go first.
    delete swaps_;
    delete reporter_;
    if (defaultSurface_) defaultSurface_->release();
    drop(debugMap_);
    drop(debugBuffer_);
    drop(scheduler_);
    drop(localPower_);
    drop(remotePower_);
    drop(gate_);
    drop(low_);
    drop(main_);
}

void Glassboard::log_boot_failure(const char* format, ...) {
    char text[kBootLogBytes];
    va_list arguments;
    va_start(arguments, format);
    ZIV_vformat(text, sizeof text, format, arguments);
    va_end(arguments);
    if (bootArgsAllowed_ && instanceIndex_ < kInstances) {
        BootLog& log = g_bootLogs[instanceIndex_];
        size_t room = kBootLogBytes - 1 - log.used;
        size_t n = strnlen(text, sizeof text);
        // Keeps as much of the message as fits and leaves room for the terminator. With 4 bytes
        // left, room is 3, so three characters and the closing zero are stored, and later messages
        // add nothing.
        if (log.used < kBootLogBytes - 1) {
            if (n > room) n = room;
            memcpy(log.text + log.used, text, n);
            log.used += n;
            log.text[log.used] = 0;
        }
    }
    // The finished text is passed as an argument, so a percent sign in it is not read as a format.
    GLB_LOG("%s", text);
    if (panicOnBootFailure_) ZIV_abort("DISPLAY DRIVER FAILED TO LOAD");
}

// The index is the slot taken in start_velbo, not the instance id given to init.
const char* Glassboard::bootLog(uint32_t index) { return index < kInstances ? g_bootLogs[index].text : ""; }

void Glassboard::readStartBootArguments() {
    bool allowed = bootArgsAllowed_;
    dropObsoleteSwaps_ = argument("glb_drop_obsolete_swap", allowed, 0) != 0;
    dropNoopSwaps_ = argument("glb_drop_noop_swap", allowed, 1) != 0;
    swapRejectPanic_ = argument("glb_swap_reject_panic", allowed, 0) != 0;
    lightEmUp_ = argument("light-em-up", allowed, 0) != 0;
    uint32_t fps = argument("glb_benchmark_fps", allowed, 0);
    // Nanoseconds per frame, rounded down: 60 gives 16666666. Zero means no benchmark rate is set.
    benchmarkPeriodNs_ = fps ? 1000000000u / fps : 0;
    // Either a benchmark rate or bit 0x10 of the host's flags holds the swaps. set_host_swap_flags
    // repeats this condition, so the two must change together.
    swaps_->setSwapsHeld(benchmarkPeriodNs_ || (hostSwapFlags_ & 0x10));
    swaps_->setRejectPanic(swapRejectPanic_);
    swaps_->setDropRules(dropObsoleteSwaps_, dropNoopSwaps_);
}

bool Glassboard::start_velbo() {
    const char* where = "GLB::Glassboard::start_velbo";
    // Has to come first: the boot log and every argument read during the start depend on this
    // flag.
    bootArgsAllowed_ = bootArgsAllowed();
    if (bootArgsAllowed_) {
        uint32_t index = g_nextIndex++;
        // A driver beyond the last slot still starts, but it is not listed and its failures go
        // only to the ordinary log.
        if (index < kInstances) {
            instanceIndex_ = index;
            g_drivers[index] = this;
            memset(&g_bootLogs[index], 0, sizeof g_bootLogs[index]);
        } else {
            GLB_LOG("%s: more than %d current instances of Glassboard!\n", where, int(kInstances));
        }
        // Read before the first step that can fail, so it already applies when the display is
        // disabled by argument.
        panicOnBootFailure_ = argument("glb_panic_on_boot_failure", true, 0) != 0;
        if (argument("glb_disable_display", true, 0)) {
            log_boot_failure("Display disabled using boot-arg %s\n", "glb_disable_display");
            return false;
        }
    }
    readStartBootArguments();
    holdNoopCompletion_ = false;
    swaps_->setHoldNoopCompletion(false);
    start_hook();
    if (!start_hardware()) {
        log_boot_failure("start_hardware failed\n");
        return false;
    }
    swaps_->resetCounts();
    // Set only after the hardware has started, because start_velos_gated takes it as proof of
    // that.
    startedInBootloader_ = true;
    parseRuntimePropertyBootArguments();
    return true;
}

void Glassboard::parseRuntimePropertyBootArguments() {
    const char* where = "GLB::Glassboard::parse_RTP_boot_args";
    for (unsigned id = 0; id < RuntimeProperties::COUNT; ++id) {
        char name[96];
        if (!property_argument_name(RuntimeProperty(id), name, sizeof name))
            ZIV_abort("%s: can't get boot-arg for property %s\n", where, "(none)");
        uint32_t value = 0;
        // An absent argument leaves its property untouched instead of applying 0. A value that is
        // refused is logged and the loop goes on with the next id.
        if (!bootArgsAllowed_ || !parse_boot_arg(name, &value, 4)) continue;
        if (uint32_t status = applyProperty(id, value))
            GLB_LOG("%s: applying boot-arg RTP %s with value 0x%x returned 0x%x\n", where, name, value, status);
    }
}

bool Glassboard::start_velos_gated() {
    // Counted over all drivers and before the check, so a refused start also takes a number.
    startGeneration_ = ++g_starts;
    if (!startedInBootloader_) {
        GLB_LOG("%s: Driver didn't load in Velbo\n", "GLB::Glassboard::start_velos_gated");
        return false;
    }
    if (link_is_up() && link_calls_allowed()) rpc_caller(fourcc("D597"), nullptr, 0, nullptr, 0);
    holdNoopCompletion_ = false;
    swaps_->setHoldNoopCompletion(false);
    return true;
}

void Glassboard::terminate_waits() {
    inGate([this] {
        // Set before the wakeup and inside the gate, so a woken waiter finds it already true.
        stopping_ = true;
        gate_->wakeup(&swapEvent_, 0);
        return 0u;
    });
}

void Glassboard::swapsChanged() {
    // The queue is created before the gate, so a change reported in between finds none.
    if (gate_) gate_->wakeup(&swapEvent_, 0);
}

// The default framebuffer's swap is waited for a bounded time: a pipe that
// never completes must not hold the host's call.
void Glassboard::waitForDefaultSwap() {
    // Only kSwapCancelled leads to another round; any other result, or stopping_ set by
    // terminate_waits, ends the wait at once.
    for (unsigned i = 0; i < kStopWaits; ++i)
        if (wait_for_swap(0, builtInSwapId_, 2, kStopWaitMs) != kSwapCancelled || stopping_) return;
    GLB_LOG("GLB %s: default swap %u not shown after %u ms, stopping anyway\n", "stop", builtInSwapId_,
            kStopWaits * kStopWaitMs);
}

void Glassboard::stop() {
    // The default swap goes first, while the loops and event sources it may need still exist.
    if (hasDefaultFramebuffer() && submit_internal_swap(kDefaultIntent) == kSuccess) waitForDefaultSwap();
    swaps_->releaseDisplayed();
    if (defaultSurface_) defaultSurface_->release();
    defaultSurface_ = nullptr;
    teardown();
    // Detached before the drops below, while the sources are still valid. gate_ and main_ stay for
    // the destructor.
    detachSources();
    drop(scheduler_);
    drop(low_);
    drop(localPower_);
    drop(remotePower_);
}

// Microseconds turned into nanoseconds, so the value moves in steps of 1000.
uint64_t Glassboard::currentTime() { return QumbSystemTimeMicroseconds() * 1000; }

// The host hears of a flush with the driver's client record (none here) and the time.
void Glassboard::swapsFlushed() {
    if (!link_is_up() || !link_calls_allowed()) return;
    uint8_t record[24] = {};
    uint64_t now = currentTime();
    // The time fills bytes 16 to 23, and the 16 bytes before it stay zero.
    memcpy(record + 16, &now, 8);
    rpc_caller(fourcc("D585"), record, sizeof record, nullptr, 0);
}

// A link that is down, calls that are not allowed and a failed call all read as false, so callers
// cannot tell them from a real no. Only the first byte of the answer counts.
bool Glassboard::hostBool(uint32_t selector) {
    if (!link_is_up() || !link_calls_allowed()) return false;
    uint8_t answer[4] = {};
    if (rpc_caller(selector, nullptr, 0, answer, sizeof answer) != kLinkOk) return false;
    return answer[0] != 0;
}

void Glassboard::set_host_swap_flags(uint32_t flags) {
    hostSwapFlags_ = flags;
    swaps_->setSwapsHeld(benchmarkPeriodNs_ || (hostSwapFlags_ & 0x10));
}

uint32_t Glassboard::swap_start(uint32_t* swapId, const SwapOwner* owner) {
    // The gate runs the call serialized with the other gated ones and passes its status back.
    return inGate([&] { return swaps_->start(swapId, owner); });
}

uint32_t Glassboard::swap_submit_lyx(const GLBSwap* swap, Surface* const surfaces[kSwapLayers], bool* dropped,
                                     const SwapQueue::SubmitExtras* extras) {
    // Cleared before the null check, so the caller does not see a stale value when the swap is
    // refused.
    if (dropped) *dropped = false;
    if (!swap) return kBadArgument;
    return inGate([&] { return swaps_->submit(*swap, surfaces, dropped, extras); });
}

uint32_t Glassboard::swap_signal(uint32_t swapId, uint32_t layer) {
    return inGate([&] { return swaps_->signal(swapId, layer); });
}

uint32_t Glassboard::cancel_swap(uint32_t swapId) {
    return inGate([&] { return swaps_->cancel(swapId); });
}

uint32_t Glassboard::cancel_pending_swap(uint32_t swapId) {
    return inGate([&] { return swaps_->cancelPending(swapId); });
}

uint32_t Glassboard::cancel_swaps_from(uint64_t time) {
    return inGate([&] { return swaps_->cancelFrom(time); });
}

uint32_t Glassboard::is_surface_free(uint32_t surfaceId, bool* free) {
    return inGate([&] { return swaps_->isSurfaceFree(surfaceId, free); });
}

uint32_t Glassboard::cancel_client_swaps(uint64_t handle) { return swaps_->cancelOwner(handle); }

uint32_t Glassboard::get_shared_value(uint32_t* value) {
    if (!value) return kBadArgument;
    *value = sharedValue_;
    return kSuccess;
}

uint32_t Glassboard::get_color_remap_mode(uint32_t* mode) {
    if (!mode) {
        GLB_LOG("%s: ERROR: mode is NULL\n", "GLB::Glassboard::get_color_remap_mode");
        return kAbsent;
    }
    *mode = 6;
    return kAbsent;
}

}  // namespace GLB
