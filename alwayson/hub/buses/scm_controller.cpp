/*
 * Compiles segment lists into command words through the bus encoders, installs them on a sequencer
 * channel with a result ring, and runs the channel once, on a timer or on a trigger.
 * sendChannelRequest has to come first, since it starts the device and reads the clock rate that
 * periods are computed from. The run functions go through compile and then start; completions
 * arrive in onCompletion, which sets resultPending and calls the driver. Entries are taken with
 * collectResult, and completionRearm restarts a timed repeat or triggered sequence from its
 * compiled buffers. transfer wraps the path in one blocking call.
 */
#include "alwayson/hub/buses/scm_controller.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"
#include "ziv/cache.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kAlignment = 64;  // the data cache line
constexpr uint8_t kFill = 0xCC;
constexpr uint32_t kPeriodicEntries = 8;
constexpr uint32_t kDisarmedPin = 0x80B;
constexpr uint32_t kTriggerPinBit = 0x800;
constexpr uint32_t kTicksPerUs = 24;
constexpr uint64_t kCollectPollUs = 100;

#define SCM_METHOD(device, slot, type) ZIV_DEVICE_METHOD(&(device)->base, slot, type)
using ChannelValue = ziv_status_t (*)(_ziv_device*, uint32_t, uint32_t);
using ChannelFlagValue = ziv_status_t (*)(_ziv_device*, uint32_t, uint32_t, uint32_t);
using ChannelOnly = ziv_status_t (*)(_ziv_device*, uint32_t);
using ChannelOut = ziv_status_t (*)(_ziv_device*, uint32_t, uint32_t*);

// aligned_alloc wants a size that is a multiple of the alignment, and whole lines keep other data
// out of the buffer's cache lines. 65 becomes 128 and 0 stays 0.
uint32_t roundUp(uint32_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

// Lives on the stack of transfer. syncDone stores the status before it signals, so the waiter
// finds the final value when it wakes.
struct SyncWait {
    _ziv_semaphore done;
    volatile uint32_t status;
};

void syncDone(void* argument, uint32_t status) {
    auto* wait = static_cast<SyncWait*>(argument);
    wait->status = status;
    ZIV_semaphore_signal(&wait->done);
}

}  // namespace

uint32_t Qel_scm_status(uint32_t kernelStatus) {
    if (!(kernelStatus & 0x80000000u) && !(kernelStatus & 0x10000000u)) return kQelOk;
    switch (kernelStatus) {
        case 0x80000001: return kQelBadArgument;
        case 0x80000002: return 0xE00002D0;
        case 0x80000006: return kQelBusy;
        case 0x80000007: return kQelNotReady;
        case 0x8000000A: return 0xE00002E9;
        case 0x8000000B: return kQelUnsupported;
        case 0x8000000C: return kQelNotFound;
        case 0x8000000E: return kQelOverrun;
        case 0x8000000F: return kQelTimeout;
        case 0x80000011: return kQelAborted;
        default: return kQelError;
    }
}

SCMController::SCMController(_ziv_scm* device, const char* name, uint32_t options)
    : device_(device), name_(name), options_(options) {}

void SCMController::fail(const char* what, uint32_t status) const {
    char text[96];
    snprintf(text, sizeof text, "%s: %s failed: 0x%x", name_, what, status);
    QEL_FATAL(text);
}

void SCMController::method(ScmSequence*, ziv_status_t status, const char* what) const {
    if (ZIV_ST_IS_ERROR(status)) fail(what, status);
}

void SCMController::sendChannelRequest(ScmSequence* sequence, const uint8_t* request) {
    // Done once per controller. Until the clock rate is read here it is 0, and periodTicks would
    // return 0 whatever the period.
    if (!handlerAttached_) {
        ziv_status_t st = ZIV_DEVICE_CONTROL(&device_->base, ZIV_DEV_START, 0, nullptr);
        if (st != ZIV_ST_OK) fail("start", st);
        ZIV_DEVICE_CONTROL(&device_->base, ZIV_SCM_OP_ERROR_CALLBACK, reinterpret_cast<uint64_t>(&onEvent), this);
        ZIV_DEVICE_CONTROL(&device_->base, ZIV_SCM_OP_CLOCK_RATE, 0, &clockRate_);
        handlerAttached_ = true;
    }
    method(sequence, _ziv_scm_send_request(&device_->base, sequence->channel, request), "channel request");
}

// Counted and kept; the kernel's own error handling still decides.
uint32_t SCMController::onEvent(void* context, uint32_t kind, ziv_status_t status, uint32_t channel, uint64_t) {
    auto* self = static_cast<SCMController*>(context);
    // The count keeps rising and its remainder picks the slot, so the last 10 events stay: with 12
    // counted so far, the next goes to slot 2.
    self->history_[self->eventCount_ % kEventHistory] = {ZIV_timebase_get_time(ZIV_DEV_TIMEBASE), kind, channel,
                                                         status};
    ++self->eventCount_;
    return 0;
}

// ---- buffers and compilation ----

void SCMController::freeBuffers(ScmSequence* sequence) {
    // Caller buffers are just forgotten, while those from takeBuffer are freed. Clearing the
    // pointers and flags lets compile or tearDown call this again without a second free.
    if (sequence->ownsCommands) free(sequence->commands);
    if (sequence->ownsResults) free(sequence->results);
    sequence->commands = sequence->results = nullptr;
    sequence->ownsCommands = sequence->ownsResults = false;
    SCM_METHOD(device_, ZIV_SCM_SEQ_FREE, ChannelOnly)(&device_->base, sequence->channel);
}

void SCMController::setCallerBuffers(ScmSequence* sequence, uint32_t* commands, uint32_t commandBytes,
                                     uint32_t* results, uint32_t resultBytes) {
    // The old buffers go first, while the ownership flags still describe them. The new ones come
    // into use at the next compile, which allocates in place of a null pointer.
    freeBuffers(sequence);
    sequence->callerCommands = commands;
    sequence->callerCommandBytes = commandBytes;
    sequence->callerResults = results;
    sequence->callerResultBytes = resultBytes;
}

namespace {

// A buffer of `bytes` (rounded to the cache line): the caller's when it gave
// one (which must be large enough), else a new one; filled with 0xCC.
uint32_t* takeBuffer(uint32_t* caller, uint32_t callerBytes, uint32_t bytes, bool* owned, const char* what) {
    // The rounded size is what counts: a need of 40 bytes demands 64 from the caller's buffer, and
    // the largest size that passes the limit is 65472.
    bytes = roundUp(bytes);
    if (bytes >= SCMController::kMaxBufferBytes) QEL_FATAL(what);
    uint32_t* buffer = caller;
    *owned = caller == nullptr;
    if (caller != nullptr && callerBytes < bytes) QEL_FATAL(what);
    if (buffer == nullptr) buffer = static_cast<uint32_t*>(aligned_alloc(kAlignment, bytes));
    if (buffer == nullptr) QEL_FATAL("SCM buffer: no memory");
    memset(buffer, kFill, bytes);
    return buffer;
}

void dumpSequence(const char* name, const ScmSegment* segments, uint32_t count, uint8_t width) {
    for (uint32_t i = 0; i < count; ++i) {
        const ScmSegment& s = segments[i];
        if (s.operation == kScmRead) Qel_log(5, __FILE__, __LINE__, "%s: Read      [%02x]", name, s.length);
        if (s.operation == kScmWrite)
            Qel_log(5, __FILE__, __LINE__, "%s: Write     [%02x] %02x...", name, s.length, s.length ? s.bytes()[0] : 0);
        if (s.operation == kScmRegisterRead)
            Qel_log(5, __FILE__, __LINE__, "%s: ReadReg%02u [%02x]", name, width * 8u, s.value());
        if (s.operation == kScmRegisterWrite)
            Qel_log(5, __FILE__, __LINE__, "%s: WriteReg%02u[%02x]", name, width * 8u, s.value());
    }
}

}  // namespace

// Checks the operations before it gives up the old buffers. The segment array is kept by pointer
// and not copied, so it must stay valid as long as the sequence refers to it.
void SCMController::compile(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t runs) {
    for (uint32_t i = 0; i < count; ++i)
        if (segments[i].operation > kScmRawCommand) QEL_FATAL("SCM segment: unknown operation");
    if (sequence->bus.debug & 1) dumpSequence(name_, segments, count, sequence->bus.registerWidth);
    freeBuffers(sequence);
    uint32_t words = commandWords(sequence, segments, count);
    sequence->commands = takeBuffer(sequence->callerCommands, sequence->callerCommandBytes, 4 * words,
                                    &sequence->ownsCommands, "SCM command buffer size");
    encodeCommands(sequence, segments, count, sequence->commands, words);
    // The sequencer reads memory and not the CPU's cache, so the words have to be written back
    // before they are installed.
    ZIV_cache_clean(sequence->commands, 4 * words);
    sequence->commandWords = words;
    method(sequence,
           SCM_METHOD(device_, ZIV_SCM_SEQ_COMMANDS, ziv_scm_seq_commands_t)(&device_->base, sequence->channel,
                                                                             sequence->commands, words),
           "install commands");
    uint32_t perEntry = resultWords(sequence, segments, count);
    // Each entry has two header words, which hold the completion time, before its payload. With 6
    // payload words and 8 runs the ring takes (24 + 8) * 8 = 256 bytes.
    uint32_t ringBytes = (4 * perEntry + 8) * runs;
    sequence->results = takeBuffer(sequence->callerResults, sequence->callerResultBytes, ringBytes,
                                   &sequence->ownsResults, "SCM result ring size");
    // Writes the fill pattern out now; a dirty line evicted later would overwrite results the
    // sequencer has put in memory.
    ZIV_cache_clean(sequence->results, ringBytes);
    sequence->resultBytes = ringBytes;
    sequence->resultWordsPerEntry = perEntry;
    sequence->resultEntries = runs;
    sequence->readCounter = 0;
    method(sequence,
           SCM_METHOD(device_, ZIV_SCM_SEQ_RESULTS, ziv_scm_seq_results_t)(
               &device_->base, sequence->channel, sequence->results, ringBytes / 4, perEntry, runs),
           "install results");
    sequence->commandBytes = 4 * words;
    sequence->segments = segments;
    sequence->segmentCount = count;
}

// ---- running ----

void SCMController::onCompletion(void* argument, uint32_t, ziv_status_t status) {
    auto* sequence = static_cast<ScmSequence*>(argument);
    // Set before the callback, so that a completionRearm called from it finds a result pending.
    // runCount goes up once per completion, which for a timed repeat or triggered sequence covers
    // all its runs.
    sequence->resultPending = 1;
    ++sequence->runCount;
    // A counted repeat has done its runs: nothing more until the re-arm.
    if (sequence->mode == kScmTimedRepeat && sequence->controller) sequence->controller->stop(sequence);
    // The synchronous transfer counts its own failure once it has waited.
    if (status != ZIV_ST_OK && sequence->callback != &syncDone &&
        sequence->statistics.byStatus[ScmStatistics::kAborted] < 255)
        ++sequence->statistics.byStatus[ScmStatistics::kAborted];
    if (sequence->callback) sequence->callback(sequence->argument, status);
}

void SCMController::installCompletion(ScmSequence* sequence, uint32_t perCompletion) {
    method(sequence,
           SCM_METHOD(device_, ZIV_SCM_SEQ_COMPLETION, ziv_scm_seq_completion_set_t)(
               &device_->base, sequence->channel, ZIV_SCM_COMPLETION_COUNT, perCompletion, &onCompletion, sequence),
           "completion");
}

// The timer value is one less than the ticks in a period: at a clock rate of 24000000, 1000 us is
// 24000 ticks and gives 23999. A period shorter than one tick gives 0, where the subtraction would
// otherwise wrap.
uint32_t SCMController::periodTicks(uint32_t periodUs) const {
    uint64_t ticks = clockRate_ * periodUs / 1000000;
    return ticks ? static_cast<uint32_t>(ticks - 1) : 0;
}

// Fills in what onCompletion reads before the channel is enabled, since a completion can come
// right after that. resultPending has to be cleared too, or enable would return without switching
// the channel on.
void SCMController::start(ScmSequence* sequence, uint32_t mode, ScmCallback callback, void* argument, uint32_t runs) {
    sequence->mode = mode;
    sequence->controller = this;
    sequence->callback = callback;
    sequence->argument = argument;
    sequence->resultPending = 0;
    // Timed repeats and triggered sequences report once after all their runs; the other modes
    // report after each run.
    installCompletion(sequence, mode == kScmTimedRepeat || mode == kScmTriggered ? runs : 1);
    if (mode == kScmTimedRepeat || mode == kScmPeriodic)
        method(sequence,
               SCM_METHOD(device_, ZIV_SCM_SEQ_TIMER, ChannelFlagValue)(
                   &device_->base, sequence->channel, 1, periodTicks(sequence->triggerParameterOrPeriod)),
               "timer");
    if (mode == kScmTriggered) armTrigger(sequence, sequence->triggerParameterOrPeriod);
    enable(sequence, true);
}

void SCMController::runOnce(ScmSequence* sequence, const ScmSegment* segments, ScmCallback completion, void* argument,
                            uint32_t count) {
    compile(sequence, segments, count, 1);
    start(sequence, kScmOnce, completion, argument, 1);
}

void SCMController::runOnTrigger(ScmSequence* sequence, const ScmSegment* segments, ScmCallback callback,
                                 void* argument, uint32_t count, uint32_t runs, uint32_t triggerParameter) {
    // A run count of 0 is taken as 1, which keeps the ring from having no entries.
    compile(sequence, segments, count, runs ? runs : 1);
    sequence->triggerParameterOrPeriod = triggerParameter;
    start(sequence, kScmTriggered, callback, argument, runs ? runs : 1);
}

void SCMController::runPeriodically(ScmSequence* sequence, const ScmSegment* segments, ScmCallback callback,
                                    void* argument, uint32_t count, uint32_t periodUs) {
    // A periodic sequence has no last run, so its ring is a fixed 8 entries used in turn, and the
    // driver has to collect often enough to keep up.
    compile(sequence, segments, count, kPeriodicEntries);
    sequence->triggerParameterOrPeriod = periodUs;
    method(sequence, SCM_METHOD(device_, ZIV_SCM_SEQ_REPEAT, ChannelValue)(&device_->base, sequence->channel, 1),
           "repeat");
    start(sequence, kScmPeriodic, callback, argument, 1);
}

void SCMController::runTimedRepeat(ScmSequence* sequence, const ScmSegment* segments, ScmCallback callback,
                                   void* argument, uint32_t count, uint32_t runs, uint32_t periodUs) {
    // The ring has an entry for each run, so the results of the whole series can be collected
    // after its single completion.
    compile(sequence, segments, count, runs ? runs : 1);
    sequence->triggerParameterOrPeriod = periodUs;
    method(sequence, SCM_METHOD(device_, ZIV_SCM_SEQ_REPEAT, ChannelValue)(&device_->base, sequence->channel, 0),
           "repeat");
    start(sequence, kScmTimedRepeat, callback, argument, runs ? runs : 1);
}

// Leaves mode and enabled as they are, which lets completionRearm bring the sequence back. Both
// statuses are ignored, so a refused call does not stop the core from inside onCompletion.
void SCMController::stop(ScmSequence* sequence) {
    SCM_METHOD(device_, ZIV_SCM_SEQ_ENABLE, ChannelValue)(&device_->base, sequence->channel, 0);
    SCM_METHOD(device_, ZIV_SCM_SEQ_TIMER, ChannelFlagValue)(&device_->base, sequence->channel, 0, 0);
}

void SCMController::enable(ScmSequence* sequence, bool on) {
    sequence->enabled = on;
    // While a result is pending, the request is just noted in enabled; completionRearm clears the
    // flag and then applies it.
    if (on && sequence->resultPending) return;
    method(sequence, SCM_METHOD(device_, ZIV_SCM_SEQ_ENABLE, ChannelValue)(&device_->base, sequence->channel, on),
           "enable");
}

uint32_t SCMController::query(ScmSequence* sequence) {
    uint32_t entries = 0;
    SCM_METHOD(device_, ZIV_SCM_SEQ_AVAILABLE, ChannelOut)(&device_->base, sequence->channel, &entries);
    return entries;
}

void SCMController::disarmTrigger(ScmSequence* sequence) {
    // 0xFFFF stands for no pin. The channel's trigger is turned off before the pin changes, and
    // the release below is made with or without a pin.
    if (sequence->triggerPin != 0xFFFF) {
        method(sequence,
               SCM_METHOD(device_, ZIV_SCM_SEQ_TRIGGER, ChannelFlagValue)(&device_->base, sequence->channel, 0, 0),
               "disarm trigger");
        Qel_gpio_configure(sequence->triggerPin, kDisarmedPin);
    }
    method(sequence, SCM_METHOD(device_, ZIV_SCM_SEQ_RELEASE, ChannelOnly)(&device_->base, sequence->channel),
           "release");
}

void SCMController::armTrigger(ScmSequence* sequence, uint32_t parameter) {
    method(sequence,
           SCM_METHOD(device_, ZIV_SCM_SEQ_TRIGGER, ChannelFlagValue)(&device_->base, sequence->channel, 1, parameter),
           "arm trigger");
    if (sequence->triggerPin != 0xFFFF)
        Qel_gpio_configure(sequence->triggerPin, sequence->triggerConfiguration | kTriggerPinBit);
}

// ---- results ----

uint32_t SCMController::collectResult(ScmSequence* sequence, const ScmSegment* segments, uint32_t count,
                                      uint64_t timeoutUs, uint64_t* timeUs) {
    // With a timeout of 0 the ring is checked once and the call returns 0 if it is empty. A longer
    // wait pauses in steps of at most 100 us: 250 us left gives about 100, 100 and 50.
    uint64_t deadline = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) + timeoutUs;
    while (query(sequence) == 0) {
        uint64_t now = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        if (now >= deadline || sequence->resultEntries == 0) return 0;
        ZIV_scheduler_pause(deadline - now < kCollectPollUs ? deadline - now : kCollectPollUs);
    }
    uint32_t entryWords = 2 + sequence->resultWordsPerEntry;
    // readCounter keeps counting and wraps here: 9 in a ring of 8 is entry 1, which with 6 payload
    // words starts at word 8.
    const uint32_t* entry = sequence->results + entryWords * (sequence->readCounter % sequence->resultEntries);
    // Drops any cached copy so that the CPU reads what the sequencer wrote to memory.
    ZIV_dcache_invalidate(entry, 4 * entryWords);
    // The segments must have the layout that was compiled, since the decoder finds its words by
    // walking them.
    decodeResults(sequence, segments, count, entry + 2);
    uint64_t ticks = (uint64_t(entry[0] & ZIV_SCM_SEQ_TIME_HIGH_MASK) << 32) | entry[1];
    if (timeUs) *timeUs = ticks / kTicksPerUs;
    memcpy(sequence->lastResult, entry,
           4 * entryWords < sizeof sequence->lastResult ? 4 * entryWords : sizeof sequence->lastResult);
    ++sequence->readCounter;
    // Comes after the decoding and the copy into lastResult, because acknowledging marks the entry
    // as taken and its slot may be used again.
    SCM_METHOD(device_, ZIV_SCM_SEQ_ACKNOWLEDGE, ChannelValue)(&device_->base, sequence->channel, 1);
    return 1;
}

uint32_t SCMController::resultBytes(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, uint32_t entries,
                                    bool withHeaders) {
    // Gives the size before rounding: 6 payload words and 8 entries with headers make 64 + 192 =
    // 256 bytes. A caller's ring must hold this rounded up to 64.
    return (withHeaders ? 8 * entries : 0) + 4 * resultWords(sequence, segments, count) * entries;
}

// Cuts off the timer and the trigger but, unlike stop, leaves the channel enabled.
void SCMController::stopAfterCompletion(ScmSequence* sequence) {
    SCM_METHOD(device_, ZIV_SCM_SEQ_TIMER, ChannelFlagValue)(&device_->base, sequence->channel, 0, 0);
    SCM_METHOD(device_, ZIV_SCM_SEQ_TRIGGER, ChannelFlagValue)(&device_->base, sequence->channel, 0, 0);
}

// Puts a finished timed repeat or triggered sequence back to its start with the words already
// compiled; without a pending result it re-arms nothing. Interrupts stay off so that no completion
// comes in while the state is half reset. Results have to be collected before this call, because
// the ring is installed anew and readCounter returns to 0.
void SCMController::completionRearm(ScmSequence* sequence) {
    uint32_t state = ZIV_disable_interrupts();
    if (sequence->resultPending) {
        uint8_t slot = sequence->historyIndex & 1;
        sequence->lastFailureTimes[slot] = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        sequence->resultPending = 0;
        uint32_t mode = sequence->mode;
        stop(sequence);
        if (mode != kScmTimedRepeat && mode != kScmTriggered) {
            ZIV_restore_interrupts(state);
            char text[64];
            snprintf(text, sizeof text, "SCM error for unhandled channel type %u", mode);
            QEL_FATAL(text);
        }
        // A callback that stopped or tore the sequence down keeps it so.
        if (sequence->mode == mode) {
            // compile made one ring entry per run for both of these modes, so the entry count is
            // also the run count.
            uint32_t runs = sequence->resultEntries;
            installCompletion(sequence, runs);
            method(sequence,
                   SCM_METHOD(device_, ZIV_SCM_SEQ_COMMANDS, ziv_scm_seq_commands_t)(
                       &device_->base, sequence->channel, sequence->commands, sequence->commandWords),
                   "install commands");
            method(sequence,
                   SCM_METHOD(device_, ZIV_SCM_SEQ_RESULTS, ziv_scm_seq_results_t)(
                       &device_->base, sequence->channel, sequence->results, sequence->resultBytes / 4,
                       sequence->resultWordsPerEntry, runs),
                   "install results");
            sequence->readCounter = 0;
            if (mode == kScmTriggered) armTrigger(sequence, sequence->triggerParameterOrPeriod);
            if (mode == kScmTimedRepeat)
                method(sequence,
                       SCM_METHOD(device_, ZIV_SCM_SEQ_TIMER, ChannelFlagValue)(
                           &device_->base, sequence->channel, 1, periodTicks(sequence->triggerParameterOrPeriod)),
                       "timer");
            if (sequence->enabled) enable(sequence, true);
        }
        sequence->historyIndex ^= 1;
    }
    ZIV_restore_interrupts(state);
    query(sequence);
}

// The trigger and timer are shut off and the channel is disabled before the ring is freed, because
// a run still going would write into released memory. Entries not yet collected are lost.
void SCMController::tearDown(ScmSequence* sequence) {
    disarmTrigger(sequence);
    stop(sequence);
    freeBuffers(sequence);
    SCM_METHOD(device_, ZIV_SCM_SEQ_RESET, ChannelOnly)(&device_->base, sequence->channel);
    sequence->mode = kScmIdle;
    sequence->callback = nullptr;
}

// ---- the synchronous transfer ----

void SCMController::countError(ScmSequence* sequence, uint32_t status) {
    ScmStatistics& s = sequence->statistics;
    if (s.errors < 255) ++s.errors;
    uint8_t index = ScmStatistics::kOther;
    switch (status) {
        case 0x80000001: index = ScmStatistics::kBadArgument; break;
        case 0x80000002: index = ScmStatistics::kNotAligned; break;
        case 0x80000006: index = ScmStatistics::kBusy; break;
        case 0x80000007: index = ScmStatistics::kNotReady; break;
        case 0x8000000A: index = ScmStatistics::kDeviceError; break;
        case 0x8000000B: index = ScmStatistics::kUnsupported; break;
        case 0x8000000C: index = ScmStatistics::kNotFound; break;
        case 0x8000000E: index = ScmStatistics::kOverrun; break;
        case 0x8000000F: index = ScmStatistics::kTimeout; break;
        case 0x80000011: index = ScmStatistics::kAborted; break;
        default: break;
    }
    if (s.byStatus[index] < 255) ++s.byStatus[index];
    // historyIndex flips between two slots, and completionRearm flips it as well. The command
    // words come from the live buffer, so transfer calls this before tearDown drops it.
    uint8_t slot = sequence->historyIndex & 1;
    if (sequence->commands)
        memcpy(sequence->lastFailures[slot], sequence->commands, sizeof sequence->lastFailures[slot]);
    sequence->lastFailureTimes[slot] = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
    sequence->historyIndex ^= 1;
}

uint32_t SCMController::transfer(ScmSequence* sequence, const ScmSegment* segments, uint32_t count, void* output,
                                 uint32_t outputBytes) {
    SyncWait wait;
    ZIV_semaphore_init(&wait.done);
    wait.status = ZIV_ST_TIMEOUT;
    compile(sequence, segments, count, 1);
    start(sequence, kScmOnce, &syncDone, &wait, 1);
    ziv_status_t waited = ZIV_semaphore_wait_timeout(&wait.done, kTransferTimeoutUs);
    uint32_t status = waited == ZIV_ST_OK ? wait.status : ZIV_ST_TIMEOUT;
    // The run has completed, so no further wait is allowed for its entry; if there is none, the
    // transfer fails with ZIV_ST_EMPTY. Received data goes into the segments' own read buffers,
    // while output is just zeroed on failure.
    if (status == ZIV_ST_OK && collectResult(sequence, segments, count, 0) == 0) status = ZIV_ST_EMPTY;
    if (status != ZIV_ST_OK) {
        countError(sequence, status);
        if (output) memset(output, 0, outputBytes);
    }
    // Has to come before the semaphore is released and wait goes out of scope: after a timeout the
    // channel still has syncDone with a pointer to wait, and a late completion would write to a
    // dead stack frame.
    tearDown(sequence);
    ZIV_semaphore_uninit(&wait.done);
    return status;
}
