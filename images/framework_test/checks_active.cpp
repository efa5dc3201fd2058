// A processing graph of active objects, each on its own task: a source
// filter with a static pool sends buffers through pipes to a two-channel
// multi-filter (in the video encoder, which has no multi-channel filters,
// a relay filter) and on to a multi-sink (a sink filter). Only channel 1 is
// started (the relay starts late): what reaches channel 0 is dropped with
// its buffers. Every buffer comes back and the pool's watermark agrees
// with what the pipes held. Then waited commands: a deferred
// acknowledgement holds its sender until a later signal, and a command
// that times out is processed later without touching its sender's record.
#include <string.h>

#include <initializer_list>

#include "checks.h"
#include "framework/active/io_object.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace fwtest {

namespace {

// There are half as many frames as buffers sent, so the run can only finish if frames come back to
// the pool and are used again.
constexpr unsigned long kFrames = 4;
constexpr unsigned long kSent = 8;
constexpr int kCmdSend = 1;
constexpr int kCmdDefer = 2;
constexpr int kCmdSlow = 3;
constexpr int kCmdPing = 4;

int priority() { return static_cast<int>(CTaskPool::BuildPriority(40)); }
unsigned long stack() { return CTaskPool::BuildStack(2048); }

// Polls up to 4000 times, then tests once more so that a change during the last pause still
// counts. Callers that ignore the result rely on a later expect to report the timeout.
template <typename Pred>
bool waitFor(Pred pred) {
    for (int i = 0; i < 4000 && !pred(); ++i) ZIV_scheduler_pause(50);
    return pred();
}

// Sends `n` buffers, alternating its two outputs (channel 0, channel 1).
class CSource : public CFilter {
public:
    CSource() : CFilter("Source", nullptr, priority(), 0, 2, 1) {}
    int CmdProcessor(unsigned long command, unsigned long length, unsigned long, void* payload) override {
        // A payload too short for the count is refused before it is read.
        if (command != kCmdSend || length < sizeof(uint32_t)) return -1;
        uint32_t n;
        memcpy(&n, payload, sizeof n);
        for (uint32_t i = 0; i < n; ++i) {
            CBuffer* b = Pool(0)->Get(-1);
            b->PayloadSet(16 + i);
            ruzMsg m{};
            m.SetBuffers(0, 1, &b);
            // Even rounds go to output 0 and odd ones to output 1; a nonzero result from Deliver
            // counts as a refusal, and the check at the end wants none.
            refused += Deliver(i % 2, &m, -1) != 0;
            // The source drops its own hold in each round, whatever Deliver returned. If it kept
            // them, the four frames would be used up after four rounds.
            b->Release(false, false);
        }
        return 0;
    }
    unsigned long refused = 0;
};

// Forwards each buffer message to the output of its input's channel.
class CRelay : public CMultiFilter {
public:
    CRelay() : CMultiFilter("Relay", nullptr, priority(), 2, 1, 1, 2, 1, 1, 0) {}
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extra,
                         void* p) override {
        ruzMsg m{};
        m.SetBuffers(0, count, buffers);
        // The input number is first turned into its channel, then into that channel's output, so a
        // buffer leaves on the channel it came in on.
        forwarded += Deliver(OutputIndexGet(InputChannelGet(input), 0, 0), &m, -1) == 0;
        // The override does not release the buffers itself: it passes them to the base processor
        // as its last step and does not touch them afterwards.
        CIOObject::BufferProcessor(input, count, buffers, extra, p);
    }
    unsigned long forwarded = 0;
};

// Takes the relay's place in builds without multi-channel filters. With no channels to map, the
// input number serves directly as the output number.
class CRelayFilter : public CFilter {
public:
    CRelayFilter() : CFilter("Relay", nullptr, priority(), 2, 2, 0) {}
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extra,
                         void* p) override {
        ruzMsg m{};
        m.SetBuffers(0, count, buffers);
        forwarded += Deliver(input, &m, -1) == 0;
        CIOObject::BufferProcessor(input, count, buffers, extra, p);
    }
    unsigned long forwarded = 0;
};

// Counts buffers per input; defers command 2 until its extra semaphore.
template <typename Base>
class CSinkOf : public Base {
public:
    using Base::Base;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extra,
                         void* p) override {
        if (input < 2) got[input] += count;
        CIOObject::BufferProcessor(input, count, buffers, extra, p);
    }
    int CmdProcessor(unsigned long command, unsigned long, unsigned long, void* payload) override {
        // After this request, returning from CmdProcessor does not acknowledge the command;
        // SignalProcessor does so when the extra semaphore is signalled.
        if (command == kCmdDefer) this->CmdDeferringRequest();
        if (command == kCmdSlow) ZIV_scheduler_pause(5000);
        // The reply overwrites the request's payload in place, and the sender reads it from its
        // own record once Cmd returns.
        if (command == kCmdPing) memcpy(payload, "pong", 4);
        return 0;
    }
    int SignalProcessor(volatile unsigned long*) override {
        this->CmdAcknowledge();
        return 0;
    }
    unsigned long got[2] = {};
};

class CMultiSinkCheck : public CSinkOf<CMultiSink> {
public:
    CMultiSinkCheck() : CSinkOf<CMultiSink>("Sink", nullptr, priority(), 2, 1, 1) {}
};

class CSinkFilterCheck : public CSinkOf<CFilter> {
public:
    CSinkFilterCheck() : CSinkOf<CFilter>("Sink", nullptr, priority(), 2, 0, 0) {}
};

CIOObject* sSink;
// Written by the SENDER task and polled by the checking task, hence volatile.
volatile bool sDeferredReturned;

void deferredSender() {
    CTaskPool::instance->InqTaskArg(nullptr);
    sSink->Command(kCmdDefer, nullptr, 0, -1);
    // Reached only once Command has returned, so the flag tells whether the sender is still held.
    sDeferredReturned = true;
    CTaskPool::instance->Terminate(nullptr);
}

// Needs a started sink that was spawned with extra as its additional semaphore. The deferred
// command must be released before the second part, since the same sink task serves the slow
// command and the ping.
void checkCommands(CIOObject* sink, volatile unsigned long* extra) {
    sSink = sink;
    sDeferredReturned = false;
    const bool framework = kRuzBuild.frameworkPriorities;
    CTaskPool::instance->Spawn("SENDER", framework ? 60 : 32, framework ? 1024 : 4096, &deferredSender, nullptr, true);
    // Gives the sender time to get its command to the sink. The flag is sampled before the signal,
    // as afterwards a blocked sender could no longer be told from one that was never held.
    ZIV_scheduler_pause(3000);
    const bool blocked = !sDeferredReturned;
    ZIV_semaphore_signal(ruzSemaphore(extra));
    const bool released = waitFor([] { return sDeferredReturned; });
    say("fw: command: a deferred acknowledgement kept its sender %s until the later signal, which %s it",
        blocked ? "blocked" : "NOT blocked", released ? "released" : "did NOT release");
    expect(blocked && released, "a deferred acknowledgement holds its sender until the later signal");

    sCIOObjectCmd cmd{};
    cmd.msg.SetCmd(0, kCmdSlow, 0, nullptr);
    // With a unit of one microsecond this is 1000 units, or 1 ms; otherwise it is a single unit.
    // It has to run out while the sink is still pausing in the slow command.
    const int timeout = kRuzBuild.timeoutUnitUs == 1 ? 1000 : 1;
    const int timedOut = sink->Cmd(&cmd, timeout);
    // Fills the abandoned record with a known pattern, so that a late write by the sink shows up
    // as a changed byte.
    memset(&cmd, 0x5A, sizeof cmd);
    sCIOObjectCmd ping{};
    ping.msg.SetCmd(0, kCmdPing, 4, "ping");
    // The sink reaches the ping after the slow command, so once this returns the late processing
    // is over and the pattern can be checked.
    const int pinged = sink->Cmd(&ping, -1);
    bool untouched = true;
    for (size_t i = 0; i < sizeof cmd; ++i) untouched &= reinterpret_cast<const uint8_t*>(&cmd)[i] == 0x5A;
    const bool pong = memcmp(ping.msg.CmdPayload(), "pong", 4) == 0;
    say("fw: command: a waited command timed out (%d), its record stayed %s; the next one answered %s", timedOut,
        untouched ? "untouched" : "WRITTEN", pong ? "pong" : "nothing");
    expect(timedOut == -1 && untouched && pinged == 0 && pong,
           "a timed-out command is discarded safely and the next waited command gets its own reply");
}

}  // namespace

void checkActiveObjects() {
    const bool multi = kRuzBuild.multiChannelFilters;
    const unsigned long sizes[] = {256}, aligns[] = {0};
    auto* pool = new CBufferPoolStatic("Frames", nullptr, kFrames, 1, sizes, aligns, nullptr);
    CPipe* toRelay[2] = {new CPipe("CH0", nullptr, 4), new CPipe("CH1", nullptr, 4)};
    CPipe* toSink[2] = {new CPipe("OUT0", nullptr, 4), new CPipe("OUT1", nullptr, 4)};
    auto* source = new CSource;
    CRelay* relay = multi ? new CRelay : nullptr;
    CRelayFilter* relayFilter = multi ? nullptr : new CRelayFilter;
    // Steps common to both builds go through this base pointer; channel calls need the typed
    // pointers, of which the one for the other build stays null.
    CIOObject* relayObject = multi ? static_cast<CIOObject*>(relay) : relayFilter;
    CMultiSinkCheck* multiSink = multi ? new CMultiSinkCheck : nullptr;
    CSinkFilterCheck* sinkFilter = multi ? nullptr : new CSinkFilterCheck;
    CIOObject* sink = multi ? static_cast<CIOObject*>(multiSink) : sinkFilter;

    // Handed to the sink at its spawn as its one extra semaphore; checkCommands signals it later.
    volatile unsigned long* extra = CSemaphorePool::instance->Acquire();
    CSignalPool::instance->Acquire();
    const bool spawned = source->Spawn(stack(), 0, nullptr, true) == 0 &&
                         relayObject->Spawn(stack(), 0, nullptr, true) == 0 &&
                         sink->Spawn(stack(), 1, &extra, true) == 0;
    expect(spawned, "the graph's three objects are spawned");
    if (!spawned) return;
    // All pools and pipes are bound before anything is started or commanded, because the source
    // takes its buffers from pool 0 as soon as it gets the send command.
    source->BindBufferPool(0, pool);
    for (unsigned long c = 0; c < 2; ++c) {
        source->BindOutput(c, toRelay[c]);
        if (multi) {
            relay->BindInput(c, 0, 0, toRelay[c]);
            relay->BindOutput(c, 0, 0, toSink[c]);
            multiSink->BindInput(c, 0, 0, toSink[c]);
        } else {
            relayFilter->BindInput(c, toRelay[c]);
            relayFilter->BindOutput(c, toSink[c]);
            sinkFilter->BindInput(c, toSink[c]);
        }
    }
    // The receiving end is started before the source sends, so drops can only happen at the relay.
    sink->Start();
    source->Start();
    if (multi) {
        multiSink->ChannelStart(0);
        multiSink->ChannelStart(1);
        relayObject->Start();
        // Channel 0 of the relay stays stopped: of rounds 0 to 7, the even four are dropped there
        // and the odd four are forwarded.
        relay->ChannelStart(1);
    }

    // The video encoder's relay is started only after the first half.
    const uint32_t half = kSent / 2;
    const uint32_t first = multi ? kSent : half;
    source->Command(kCmdSend, &first, sizeof first, -1);
    if (!multi) {
        // The relay must have dropped all four buffers of the first half before it starts, or some
        // of them would be forwarded and the counts would vary from run to run.
        waitFor([&] { return relayObject->Counters().droppedBuffers == half; });
        relayObject->Start();
        source->Command(kCmdSend, &half, sizeof half, -1);
    }
    // Both conditions are needed: a full pool alone does not show that the sink has counted its
    // four messages, and the count alone does not show that the last buffer is back.
    waitFor([&] { return pool->BufferInPoolGet() == static_cast<long>(kFrames) && sink->Counters().messages == half; });

    const CIOObject::sCounters& rc = relayObject->Counters();
    const unsigned long forwarded = multi ? relay->forwarded : relayFilter->forwarded;
    const unsigned long* got = multi ? multiSink->got : sinkFilter->got;
    say("fw: graph: %lu buffers sent, %llu messages dropped with %llu buffers, %lu forwarded, sink got %lu and %lu",
        kSent, static_cast<unsigned long long>(rc.droppedMessages), static_cast<unsigned long long>(rc.droppedBuffers),
        forwarded, got[0], got[1]);
    const bool drops = rc.droppedMessages == half && rc.droppedBuffers == half && forwarded == half;
    // In the multi-channel build all four arrive on input 1. In the other build the second command
    // numbers its rounds from 0 again, so the four split over both inputs and only their sum is
    // checked.
    expect(drops && source->refused == 0 && (multi ? got[0] == 0 && got[1] == half : got[0] + got[1] == half),
           "the stopped half is dropped with its buffers, the started half reaches the sink");

    uint64_t pipeWatermark = 0;
    bool pipesEmpty = true;
    for (CPipe* p : {toRelay[0], toRelay[1], toSink[0], toSink[1]}) {
        pipesEmpty &= p->InPipe() == 0 && p->BuffersInPipe() == 0;
        if (p->BufferWatermark() > pipeWatermark) pipeWatermark = p->BufferWatermark();
    }
    // The most frames ever out of the pool at once: if the lowest free count was 1, the watermark
    // is 4 - 1 = 3.
    const unsigned long watermark = kFrames - pool->LowestFree();
    say("fw: graph: pool Frames %ld of %lu free, %lu exchanged, watermark %lu; pipes empty: %s, most buffers in one "
        "pipe %llu",
        pool->BufferInPoolGet(), kFrames, pool->Exchanged(), watermark, pipesEmpty ? "yes" : "no",
        static_cast<unsigned long long>(pipeWatermark));
    // A buffer lying in a pipe is also out of the pool, so no pipe's watermark may exceed the
    // pool's. Exchanged must equal the eight buffers sent, one Get for each.
    expect(pool->BufferInPoolGet() == static_cast<long>(kFrames) && pool->Exchanged() == kSent && pipesEmpty &&
               watermark >= 1 && watermark <= kFrames && pipeWatermark <= watermark,
           "every buffer is back and the pool's watermark covers what the pipes held");
    pool->Info(&CLogger::Print);

    // Runs before the teardown, as it needs the sink's task alive.
    checkCommands(sink, extra);

    // The objects go first, then the pipes they were bound to, and last the pool whose buffers
    // travelled through them.
    delete source;
    delete relayObject;
    delete sink;
    for (CPipe* p : {toRelay[0], toRelay[1], toSink[0], toSink[1]}) delete p;
    delete pool;
    say("fw: graph: torn down, %lu semaphores and %lu mailboxes free", CSemaphorePool::instance->Available(),
        CMailboxPool::instance->Available());
}

}  // namespace fwtest
