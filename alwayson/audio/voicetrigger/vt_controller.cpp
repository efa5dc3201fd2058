/*
 * Runs the voice trigger's state machine and connects its commands, audio packets and timers to
 * the detection engine and a send callback. start() stores the callback, systemReady() makes the
 * controller ready, and commands then configure, start and reset it. Packets are queued by the
 * producer; the queue's handler passes them to the engine while the state is running, and a
 * detection leaves as a numbered record. State, settings and counters share the array mProperties,
 * and one process-wide lock keeps commands, packets and timer callbacks apart.
 */
#include "alwayson/audio/voicetrigger/vt_controller.h"

#include <string.h>

#include "alwayson/audio/voicetrigger/vt_engine.h"
#include "alwayson/audio/voicetrigger/vt_log.h"
#include "ziv/lock.h"

namespace {

constexpr const char* kFile = "CorvaneRadezVoiceTriggerController";
// Packet types, read from offset 4 of the packet. Any other value is logged and the packet
// ignored.
constexpr uint32_t kPacketAudio = 1, kPacketRestart = 4;
// Each kind of event goes out under its own record id; the receiver gets it along with the event
// number.
constexpr uint32_t kRecordFinal = 197, kRecordFinalV2 = 198, kRecordEarly = 199, kRecordTimeout = 200;

// An array, not a pointer, so that sizeof in _hello() gives the text's length with its terminator.
const char kVersion[] = "CorvaneRadezVoiceTriggerController v11.5 built: " __DATE__ " " __TIME__;

// The host can write a configuration here and send an empty configure command, which avoids
// passing the blob through the command. Its size and address are published as properties.
alignas(16) uint8_t g_configBuffer[kVtConfigBufferBytes];

_ziv_lock g_commandLock;
bool g_lockReady = false;

// The process-wide command lock, for one entry point's whole duration.
struct CommandLock {
    // Held until the entry point returns. Methods such as _configure(), _reset() and _process() do
    // not take the lock themselves: whoever calls them must hold it already.
    CommandLock() {
        if (!g_lockReady) {
            ZIV_lock_init(&g_commandLock);
            g_lockReady = true;
        }
        ZIV_lock_lock(&g_commandLock);
    }
    // Released by the destructor, so the many early returns need no unlock of their own.
    ~CommandLock() { ZIV_lock_unlock(&g_commandLock); }
};

uint32_t read32(const uint8_t* p) {
    uint32_t v;
    // Copied bytewise, so the field may lie at an unaligned address; the bytes are taken in the
    // processor's own order.
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

const char* CorvaneRadezVoiceTriggerController::versionText() { return kVersion; }
uint8_t* CorvaneRadezVoiceTriggerController::configBuffer() { return g_configBuffer; }

CorvaneRadezVoiceTriggerController::CorvaneRadezVoiceTriggerController() {
    // Both timers keep raw pointers into this object, so it must neither move nor go away while
    // they can fire. The test timer's context is the harness, which is why the harness needs its
    // pointer back to the controller.
    TimerRunLoopEventSource::init(&mAutoShutoff, autoShutoffEntry, this);
    TimerRunLoopEventSource::init(&mTestHarness.mTriggerTimer, triggerTimerEntry, &mTestHarness);
    mTestHarness.mController = this;
    mProperties[kPropertyTag] = af::fourcc("bore");
    mProperties[kPropertyState] = kVtNull;
    // _process() multiplies bytes per sample by channels to get the size of a sample frame, here 2
    // * 1 = 2, so neither value may be 0.
    mProperties[kPropertyBytesPerSample] = 2;
    mProperties[kPropertyChannels] = 1;
    mProperties[kPropertySampleRate] = 16000;
}

uint32_t CorvaneRadezVoiceTriggerController::start(SendFn send, void* context) {
    // Refused before anything is stored, so a failed start leaves the controller as it was.
    if (!send) return VT_NULL(kFile, "inSendTriggerFunc", af::kBadArgument);
    mProperties[kPropertyConfigBufferSize] = kVtConfigBufferBytes;
    // Properties are 32-bit words, so the address is narrowed to fit one.
    mProperties[kPropertyConfigBufferAddress] = uint32_t(reinterpret_cast<uintptr_t>(g_configBuffer));
    mSendTrigger = send;
    mSendContext = context;
    // The same memory that _configure() falls back to for an empty command.
    CorvaneRadezVoiceTriggerEngine::Get().setConfigurationBuffer(g_configBuffer, kVtConfigBufferBytes);
    CommandLock lock;
    CorvaneRadezVoiceTriggerZIVQueue& queue = CorvaneRadezVoiceTriggerZIVQueue::instance();
    // From here on, messages reach processMsgEntry() with this object as context, so it has to
    // outlive the queue's use of it.
    queue.setHandler(processMsgEntry, this);
    mProperties[kPropertyThreadPriority] = queue.priority();
    mProperties[kPropertyThreadStack] = queue.stackSize();
    // Only a first value; getProperty() asks the queue again for the current depth.
    mProperties[kPropertyQueueDepth] = queue.count();
    mProperties[kPropertyEngineInfo] = CorvaneRadezVoiceTriggerEngine::Get().GetInfo();
    return af::kOk;
}

void CorvaneRadezVoiceTriggerController::systemReady(RunLoop* runLoop) {
    // Set whatever the state was before. A second call therefore takes a configured or running
    // controller back to ready, and it must be configured again before it can start.
    mProperties[kPropertyState] = kVtReady;
    mRunLoop = runLoop;
    // The engine's time is multiplied by 1000 to give the microseconds the timer wants.
    mAutoShutoff.intervalUs = CorvaneRadezVoiceTriggerEngine::Get().GetAutoShutoffTime() * 1000;
    // One shot: each early trigger arms it anew.
    mAutoShutoff.periodic = 0;
    // Attached once, so that a repeated call does not add the same source to a run loop twice.
    if (runLoop && !mAutoShutoffAttached) {
        runLoop->addEventSource(&mAutoShutoff.source);
        mAutoShutoffAttached = true;
    }
    if (runLoop) {
        // The harness's own run loop pointer tells whether its timer is attached already, so this
        // test must come before the assignment below.
        if (!mTestHarness.mRunLoop) runLoop->addEventSource(&mTestHarness.mTriggerTimer.source);
        mTestHarness.mRunLoop = runLoop;
        mTestHarness.mArmed = 0;
    } else {
        // Without a run loop the failure is only logged and the state is still ready.
        // triggerAfter() refuses to work as long as the harness has never been given one.
        VT_NULL(kFile, "inRunLoop", af::kBadArgument);
        Qel_log(1, kFile, __LINE__, "expression \"%s\" FAILED, %s(), line %d", "mTestHarness.init(runLoop)", __func__,
                __LINE__);
    }
    Qel_log(1, kFile, __LINE__, "VoiceTrig ready!! <%s>", kVersion);
}

uint32_t CorvaneRadezVoiceTriggerController::processCommand(uint32_t command, const void* in, uint64_t inSize,
                                                            void* out, uint64_t* outSize) {
    CommandLock lock;
    uint32_t status;
    // An answer carries only what the command writes.
    uint64_t room = outSize ? *outSize : 0;
    // Cleared first, so configure, start, reset and unknown commands report an empty answer. Ping,
    // hello and test put the capacity back, because they need it to limit what they write.
    if (outSize) *outSize = 0;
    switch (command) {
        case kVtPing:
            if (outSize) *outSize = room;
            status = _ping(in, inSize, out, outSize);
            // A ping without input succeeds and writes nothing, so the capacity restored above
            // must not be left standing as the size of an answer.
            if (!in && outSize) *outSize = 0;
            if (status) VT_EXPR(kFile, "_ping(inBuffer, inBufferSize, outBuffer, outBufferSize)", status);
            return status;
        case kVtHello:
            if (outSize) *outSize = room;
            status = _hello(out, outSize);
            if (status) VT_EXPR(kFile, "_hello(outBuffer, outBufferSize)", status);
            return status;
        case kVtConfigure:
            status = _configure(in, inSize, outSize);
            if (status) VT_EXPR(kFile, "_configure(inBuffer, inBufferSize, outBuffer, outBufferSize)", status);
            return status;
        case kVtStart:
            status = _start();
            if (status) VT_EXPR(kFile, "_start()", status);
            return status;
        case kVtReset:
            status = _reset();
            if (status) VT_EXPR(kFile, "_reset()", status);
            return status;
        case kVtTest:
            if (outSize) *outSize = room;
            status = testCommand(in, inSize, out, outSize);
            if (status)
                VT_EXPR(kFile, "mTestHarness.processCommand(inBuffer, inBufferSize, outBuffer, outBufferSize)", status);
            return status;
        default: return VT_FAILED(kFile, af::kUnsupported);
    }
}

uint32_t CorvaneRadezVoiceTriggerController::_ping(const void* in, uint64_t inSize, void* out, uint64_t* outSize) {
    if (!in) return af::kOk;
    if (!out || !outSize) return af::kBadArgument;
    // The smaller of the two sizes: three bytes in with room for two copies two.
    uint64_t n = inSize < *outSize ? inSize : *outSize;
    memcpy(out, in, n);
    *outSize = n;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerController::_hello(void* out, uint64_t* outSize) {
    if (!out || !outSize) return af::kBadArgument;
    // The terminator counts as part of the text, so it is present only if the room covers all of
    // it. With room for 5 the answer is "Corva".
    uint64_t n = sizeof kVersion < *outSize ? sizeof kVersion : *outSize;
    memcpy(out, kVersion, n);
    *outSize = n;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerController::_configure(const void* in, uint64_t inSize, uint64_t* outSize) {
    const uint8_t* buffer = static_cast<const uint8_t*>(in);
    // The size alone decides: with 0 the pointer is ignored and the full shared buffer is used,
    // not just the part the host filled. A null pointer with a size above 0 is an error.
    if (inSize == 0) {
        buffer = g_configBuffer;
        inSize = kVtConfigBufferBytes;
    } else if (!buffer) {
        return VT_NULL(kFile, "inBuffer", af::kBadArgument);
    }
    // Checked ahead of the state, so an oversized blob gets this answer even while running or
    // offline.
    if (inSize > mProperties[kPropertyConfigBufferSize])
        return VT_COND(kFile, "!(inBufferSize > mProperties[kPropertyConfigBufferSize])", af::kNoResources);
    const uint32_t state = mProperties[kPropertyState];
    // A configured controller may be configured again without a reset; a running one may not.
    if (state == kVtConfigured || state == kVtReady) {
        uint32_t status = CorvaneRadezVoiceTriggerEngine::Get().Initialize(buffer, inSize);
        if (status)
            return VT_EXPR(kFile, "CorvaneRadezVoiceTriggerEngine::Get().Initialize(buf, inBufferSize)", status);
        // Reached only when the engine accepted the blob. After a failure the state stays as it
        // was, so a ready controller is still ready and cannot be started.
        mProperties[kPropertyState] = kVtConfigured;
        if (outSize) *outSize = 0;
        return af::kOk;
    }
    if (state == kVtRunning) {
        Qel_log(1, kFile, __LINE__, "VTCntl::_configure() busy");
        return af::kBusy;
    }
    Qel_log(1, kFile, __LINE__, "VTCntl::_configure() - offline, current state: %c%c%c%c", AF_FOURCC_ARGS(state));
    return af::kOffline;
}

uint32_t CorvaneRadezVoiceTriggerController::_start() {
    const uint32_t state = mProperties[kPropertyState];
    // Starting only changes the state, which _processMsg() checks for each packet. A second start
    // while running falls through to the success below.
    if (state == kVtConfigured) mProperties[kPropertyState] = kVtRunning;
    if (state == kVtConfigured || state == kVtRunning) return af::kOk;
    // Two different refusals: ready lacks just a configuration, while the states below have not
    // seen systemReady() yet.
    if (state == kVtReady) {
        Qel_log(1, kFile, __LINE__, "VTCntl::_start() - not configured");
        return VT_FAILED(kFile, af::kNotReady);
    }
    Qel_log(1, kFile, __LINE__, "VTCntl::_start() - offline, current state: %c%c%c%c", AF_FOURCC_ARGS(state));
    return VT_FAILED(kFile, af::kOffline);
}

void CorvaneRadezVoiceTriggerController::clearCounters() {
    // Listed by number, so the list has to follow any change in the property ids. The state, the
    // audio format and the thread settings are not in it and survive a reset. Id 7 numbers the
    // final events, so they count from 1 again afterwards.
    static const uint32_t kCounters[] = {6, 7, 8, 9, 10, 14, 17, 18, 19};
    for (uint32_t id : kCounters) mProperties[id] = 0;
}

uint32_t CorvaneRadezVoiceTriggerController::_reset() {
    const uint32_t state = mProperties[kPropertyState];
    // Nothing is configured yet, so the engine is left alone and only the counters are cleared.
    if (state == kVtReady) {
        clearCounters();
        return af::kOk;
    }
    if (state == kVtConfigured || state == kVtRunning) {
        // The engine goes first: if its reset fails, state and counters stay untouched and the
        // caller gets the error.
        uint32_t status = CorvaneRadezVoiceTriggerEngine::Get().Reset();
        if (status) return VT_EXPR(kFile, "CorvaneRadezVoiceTriggerEngine::Get().Reset()", status);
        // Also ends running. Packets still in the queue are then discarded by _processMsg() unless
        // the controller has been started again by the time they arrive.
        mProperties[kPropertyState] = kVtConfigured;
        clearCounters();
        return af::kOk;
    }
    Qel_log(1, kFile, __LINE__, "VoiceTrig::_reset() - offline, current state: %c%c%c%c", AF_FOURCC_ARGS(state));
    return af::kOffline;
}

uint32_t CorvaneRadezVoiceTriggerController::testCommand(const void* in, uint64_t inSize, void* out,
                                                         uint64_t* outSize) {
    // The id and its argument: a shorter command has no argument to read.
    if (!in || inSize < 2) return VT_FAILED(kFile, af::kBadArgument);
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    // Byte 0 is the test's id, and 0 is the only one there is; byte 1 is its argument in seconds.
    if (bytes[0] != 0) {
        Qel_log(1, kFile, __LINE__, "VoiceTrig: unknown test command: %d", bytes[0]);
        return af::kBadArgument;
    }
    uint32_t status = triggerAfter(bytes[1]);
    if (status) return VT_EXPR(kFile, "triggerAfter(arg0)", status);
    // The echo is one 32-bit word or nothing: with less room than four bytes the command still
    // succeeds, with an empty answer.
    if (out && outSize && *outSize >= 4) {
        uint32_t argument = bytes[1];
        memcpy(out, &argument, 4);
        *outSize = 4;
    } else if (outSize) {
        *outSize = 0;
    }
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerController::triggerAfter(uint8_t seconds) {
    if (!mTestHarness.mRunLoop) return VT_NULL(kFile, "mRunLoop", af::kInternal);
    // Cancelled first, so a new request replaces a pending one and at most one test event is
    // outstanding. A request of 0 seconds stops here and serves as the cancel command.
    TimerRunLoopEventSource::cancel(&mTestHarness.mTriggerTimer);
    mTestHarness.mArmed = 0;
    if (seconds == 0) return af::kOk;
    // The largest argument, 255, gives 255000000 microseconds, which still fits in 32 bits.
    mTestHarness.mTriggerTimer.intervalUs = uint32_t(seconds) * 1000000u;
    mTestHarness.mTriggerTimer.periodic = 0;
    TimerRunLoopEventSource::arm(&mTestHarness.mTriggerTimer);
    mTestHarness.mArmed = 1;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerController::triggerTimerEntry(void* context) {
    auto* harness = static_cast<TestHarness*>(context);
    // The timer is one shot, so it is no longer armed once this runs.
    harness->mArmed = 0;
    if (!harness->mController) return VT_NULL(kFile, "mController", af::kInternal);
    CommandLock lock;
    // Takes the same path as a detected keyword, with no sample position or length. The state is
    // not checked, so a test event can be sent without the controller running.
    uint32_t status = harness->mController->_sendTriggerEvent(Qel_get_current_timestamp(), 0, 0);
    // A failed send is logged and goes no further; the timer is told success either way.
    if (status) VT_EXPR(kFile, "mController->_sendTriggerEvent(Qel_get_current_timestamp(), 0, 0)", status);
    return 0;
}

uint32_t CorvaneRadezVoiceTriggerController::getProperty(uint32_t id, uint32_t* out, uint32_t* size) {
    CommandLock lock;
    if (!out || !size) return VT_FAILED(kFile, af::kBadArgument);
    // Checked before the id, so too small a buffer is reported as such even for an unknown
    // property.
    if (*size < 4) return VT_FAILED(kFile, af::kNoResources);
    if (id >= kPropertyCount) return VT_FAILED(kFile, af::kUnsupported);
    // The depth changes with each message, so it is refreshed here; the other properties are
    // returned as last stored.
    if (id == kPropertyQueueDepth) mProperties[id] = CorvaneRadezVoiceTriggerZIVQueue::instance().count();
    *out = mProperties[id];
    *size = 4;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerController::setProperty(uint32_t id, const void*, uint64_t) {
    // Nothing can be set. The two codes only tell the lower ids, up to kPropertyFinalEvents, from
    // the rest.
    return VT_FAILED(kFile, id <= kPropertyFinalEvents ? af::kNotWritable : af::kBadArgument);
}

uint32_t CorvaneRadezVoiceTriggerController::SetAudioConfig(const void* config) {
    return CorvaneRadezVoiceTriggerEngine::Get().SetAudioConfig(config);
}

uint32_t CorvaneRadezVoiceTriggerController::queueAudioPacket(const void* packet, uint64_t bytes, uint64_t timestamp,
                                                              uint64_t sampleTime) {
    CommandLock lock;
    static VtQueueMessage message;  // under the lock: kept off the producer's stack
    // The packet is copied whole, so it must hold its header and fit.
    if (!packet || bytes < kVtPacketHeaderBytes || bytes > sizeof message.packet)
        return VT_FAILED(kFile, af::kBadArgument);
    message.timestamp = timestamp;
    message.sampleTime = sampleTime;
    message.packetBytes = bytes;
    memcpy(message.packet, packet, bytes);
    // A packet the queue does not take is lost: it is counted in the two drop counters and not
    // tried again.
    if (CorvaneRadezVoiceTriggerZIVQueue::instance().tryAdd(message) != af::kOk) {
        mProperties[kPropertyDropped] += 1;
        mProperties[kPropertyDroppedBytes] += uint32_t(bytes);
        return af::kNoResources;
    }
    // Counted only while running, since _process(), which takes the bytes off again, runs only in
    // that state. The lock is still held here, so the detector thread cannot subtract them before
    // they have been added.
    if (mProperties[kPropertyState] == kVtRunning) mProperties[kPropertyBytesQueued] += uint32_t(bytes);
    return af::kOk;
}

void CorvaneRadezVoiceTriggerController::processMsgEntry(void* context, const VtQueueMessage& message) {
    // Plain function for the queue; the context is the controller that start() registered.
    static_cast<CorvaneRadezVoiceTriggerController*>(context)->_processMsg(message);
}

void CorvaneRadezVoiceTriggerController::_processMsg(const VtQueueMessage& message) {
    uint32_t status = af::kOk;
    const uint32_t type = read32(message.packet + 4);
    {
        // The braces end the lock before the status is logged below.
        CommandLock lock;
        // Resets and starts again within one hold of the lock, so no command can come in between.
        // Detection and counters begin afresh; a controller that is not running ignores the
        // packet.
        if (type == kPacketRestart) {
            if (mProperties[kPropertyState] == kVtRunning) {
                status = _reset();
                if (status == af::kOk) status = _start();
            }
        } else if (type == kPacketAudio) {
            // Audio that arrives in another state is dropped without an error, as happens to
            // packets queued before a reset.
            if (mProperties[kPropertyState] == kVtRunning) status = _process(message);
        } else {
            Qel_log(1, kFile, __LINE__, "unsupported msg type: 0x%x", type);
        }
    }
    if (status != af::kOk)
        Qel_log(1, kFile, __LINE__, "VTCntl::_processMsg(%p, %lu, %lld, %lld) {pck ty: 0x%x} -> 0x%x", message.packet,
                static_cast<unsigned long>(message.packetBytes), static_cast<long long>(message.timestamp),
                static_cast<long long>(message.sampleTime), type, status);
}

uint32_t CorvaneRadezVoiceTriggerController::_process(const VtQueueMessage& message) {
    const uint32_t total = read32(message.packet + 28);
    // The header's total must cover the header and lie within the packet.
    if (total <= kVtPacketHeaderBytes || total > message.packetBytes) return VT_FAILED(kFile, af::kBadArgument);
    const uint32_t payload = total - kVtPacketHeaderBytes;
    const uint32_t frameBytes = mProperties[kPropertyBytesPerSample] * mProperties[kPropertyChannels];
    // Whole frames only; an odd byte at the end is left out. A total of 676 gives a payload of 640
    // and, at 2 bytes a frame, 320 samples.
    const int32_t samples = int32_t(payload / frameBytes);
    // Counted before the engine runs, so a packet it fails on is included.
    mProperties[kPropertyPackets] += 1;
    mProperties[kPropertyBytes] += payload;
    mProperties[kPropertyBytesSinceEarly] += payload;
    // Copies, because the engine gets pointers to them and can move them back to where the keyword
    // began; the queued message is const.
    uint64_t timestamp = message.timestamp, sampleTime = message.sampleTime;
    uint32_t triggerLength = 0, score = 0;
    int32_t event = kTriggerNone;
    // The 36-byte header is an even length, so the samples stay aligned for 16-bit reads if the
    // packet itself is.
    const int16_t* audio = reinterpret_cast<const int16_t*>(message.packet + kVtPacketHeaderBytes);
    uint32_t status = CorvaneRadezVoiceTriggerEngine::Get().Process(audio, samples, &timestamp, &sampleTime,
                                                                    &triggerLength, &event, &score);
    if (status)
        return VT_EXPR(kFile,
                       "CorvaneRadezVoiceTriggerEngine::Get().Process(buffer, samplesIn, timeStamp, sampleTime, "
                       "triggerFrameLen, fTriggerEvent, score)",
                       status);
    mProperties[kPropertyLastScore] = score;
    status = _handleEvents(event, timestamp, sampleTime, triggerLength);
    if (status) return VT_EXPR(kFile, "_handleEvents(fTriggerEvent,timeStamp, sampleTime, triggerFrameLen)", status);
    // Takes off what queueAudioPacket() added, which is the whole packet with its header: 676 for
    // 320 samples, not 640.
    mProperties[kPropertyBytesQueued] -= uint32_t(message.packetBytes);
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerController::_handleEvents(int32_t event, uint64_t timestamp, uint64_t sampleTime,
                                                           uint32_t triggerLength) {
    uint32_t status;
    switch (event) {
        // The usual case: most packets need not contain a keyword, and nothing is sent.
        case kTriggerNone: return af::kOk;
        case kTriggerTimeout:
            status = _sendTimeoutEvent(timestamp, sampleTime, triggerLength);
            if (status) VT_EXPR(kFile, "_sendTimeoutEvent(inTimeStamp,inSampleCount,inTriggerLenFrames)", status);
            return status;
        case kTriggerEarly:
            status = _sendEarlyTriggerEvent(timestamp, sampleTime, triggerLength);
            if (status) VT_EXPR(kFile, "_sendEarlyTriggerEvent(inTimeStamp,inSampleCount,inTriggerLenFrames)", status);
            return status;
        case kTriggerFinal:
            status = _sendTriggerEvent(timestamp, sampleTime, triggerLength);
            if (status) VT_EXPR(kFile, "_sendTriggerEvent(inTimeStamp,inSampleCount,inTriggerLenFrames)", status);
            return status;
        case kTriggerFinalV2:
            status = _sendTriggerEventV2(timestamp, sampleTime, triggerLength);
            if (status) VT_EXPR(kFile, "_sendTriggerEventV2(inTimeStamp,inSampleCount,inTriggerLenFrames)", status);
            return status;
        default: return VT_FAILED(kFile, af::kNoResources);
    }
}

uint32_t CorvaneRadezVoiceTriggerController::sendEvent(int32_t type, uint32_t record, uint32_t counter,
                                                       uint64_t timestamp, uint64_t sampleCount,
                                                       uint32_t triggerLength) {
    const void* event = nullptr;
    uint64_t size = 0;
    uint32_t status =
        CorvaneRadezVoiceTriggerEngine::Get().GetEvent(type, timestamp, sampleCount, triggerLength, &event, &size);
    // On failure nothing is sent, though the caller has already raised its counter, so that number
    // is skipped. The text below only names the failing call in the log.
    if (status) {
        const char* text = type == kTriggerFinal     ? "CorvaneRadezVoiceTriggerEngine::Get().GetEvent(kTriggerFinal,"
                                                       "inTimeStamp,inSampleCount,inTriggerLenFrames,event, eventSize)"
                           : type == kTriggerEarly   ? "CorvaneRadezVoiceTriggerEngine::Get().GetEvent(kTriggerEarly,"
                                                       "inTimeStamp,inSampleCount,inTriggerLenFrames,event, eventSize)"
                           : type == kTriggerFinalV2 ? "CorvaneRadezVoiceTriggerEngine::Get().GetEvent(kTriggerFinalV2,"
                                                       "inTimeStamp,inSampleCount,inTriggerLenFrames,event, eventSize)"
                                                     : "CorvaneRadezVoiceTriggerEngine::Get().GetEvent(kTriggerTimeout,"
                                                       "inTimeStamp,inSampleCount,inTriggerLenFrames,event, eventSize)";
        return VT_EXPR(kFile, text, status);
    }
    // The callback's own status becomes the result, which callers use to decide whether to touch
    // the auto-shutoff timer.
    return mSendTrigger(mSendContext, record, event, size, counter);
}

uint32_t CorvaneRadezVoiceTriggerController::_sendTriggerEvent(uint64_t timestamp, uint64_t sampleCount,
                                                               uint32_t triggerLength) {
    if (!mSendTrigger) return VT_NULL(kFile, "mSendTrigger", af::kNoResources);
    // Raised before sending, so the first event after a reset is number 1. A failed send uses up
    // its number as well.
    uint32_t n = ++mProperties[kPropertyFinalEvents];
    uint64_t now = Qel_get_current_timestamp();
    Qel_log(1, kFile, __LINE__, " VoiceTrig 'Hey Zorla' event #%d st %lld, ts %lld, cur ts %lld, ts delta %lld", n,
            static_cast<long long>(sampleCount), static_cast<long long>(timestamp), static_cast<long long>(now),
            static_cast<long long>(now - timestamp));
    return sendEvent(kTriggerFinal, kRecordFinal, n, timestamp, sampleCount, triggerLength);
}

uint32_t CorvaneRadezVoiceTriggerController::_sendTriggerEventV2(uint64_t timestamp, uint64_t sampleCount,
                                                                 uint32_t triggerLength) {
    if (!mSendTrigger) return VT_NULL(kFile, "mSendTrigger", af::kNoResources);
    // The same counter as in _sendTriggerEvent(), so the numbers run on across both final record
    // types.
    uint32_t n = ++mProperties[kPropertyFinalEvents];
    uint64_t now = Qel_get_current_timestamp();
    Qel_log(1, kFile, __LINE__, "VT 'Hey Zorla' e: #%d st %lld, ts %lld, cur ts %lld, \xCE\x94 %lld", n,
            static_cast<long long>(sampleCount), static_cast<long long>(timestamp), static_cast<long long>(now),
            static_cast<long long>(now - timestamp));
    uint32_t status = sendEvent(kTriggerFinalV2, kRecordFinalV2, n, timestamp, sampleCount, triggerLength);
    // The keyword is confirmed, so the timeout that an early trigger armed must no longer fire. If
    // the send fails the timer keeps running and can still report a timeout.
    if (status == af::kOk) TimerRunLoopEventSource::stop(&mAutoShutoff);
    return status;
}

uint32_t CorvaneRadezVoiceTriggerController::_sendEarlyTriggerEvent(uint64_t timestamp, uint64_t sampleCount,
                                                                    uint32_t triggerLength) {
    if (!mSendTrigger) return VT_NULL(kFile, "mSendTrigger", af::kNoResources);
    uint32_t n = ++mProperties[kPropertyEarlyEvents];
    uint64_t now = Qel_get_current_timestamp();
    Qel_log(1, kFile, __LINE__, "VT early e: #%d st %lld, ts %lld, cur %lld, \xCE\x94 %lld", n,
            static_cast<long long>(sampleCount), static_cast<long long>(timestamp), static_cast<long long>(now),
            static_cast<long long>(now - timestamp));
    // Logged before the send, because a successful one sets the count since the last early event
    // back to 0.
    Qel_log(1, kFile, __LINE__, "VT early: bytes: %u, since last: %u, dropped: %u ", mProperties[kPropertyBytes],
            mProperties[kPropertyBytesSinceEarly], mProperties[kPropertyDroppedBytes]);
    uint32_t status = sendEvent(kTriggerEarly, kRecordEarly, n, timestamp, sampleCount, triggerLength);
    if (status == af::kOk) {
        mProperties[kPropertyBytesSinceEarly] = 0;
        // Starts the wait for a final event. If neither a V2 final event nor a timeout from the
        // engine stops the timer, autoShutoffEntry() sends the timeout itself. A failed send arms
        // nothing.
        TimerRunLoopEventSource::arm(&mAutoShutoff);
    }
    return status;
}

uint32_t CorvaneRadezVoiceTriggerController::_sendTimeoutEvent(uint64_t timestamp, uint64_t sampleCount,
                                                               uint32_t triggerLength) {
    if (!mSendTrigger) return VT_NULL(kFile, "mSendTrigger", af::kNoResources);
    uint64_t now = Qel_get_current_timestamp();
    // Prints the count before it is raised: the first timeout is logged as #0 and sent as number
    // 1.
    Qel_log(1, kFile, __LINE__, "VT timeout e: #%d st %lld, ts %lld, cur %lld, \xCE\x94 %lld\n",
            mProperties[kPropertyTimeouts], static_cast<long long>(sampleCount), static_cast<long long>(timestamp),
            static_cast<long long>(now), static_cast<long long>(now - timestamp));
    uint32_t n = ++mProperties[kPropertyTimeouts];
    uint32_t status = sendEvent(kTriggerTimeout, kRecordTimeout, n, timestamp, sampleCount, triggerLength);
    // This path serves both the engine's own timeout and the expired timer. In the first case the
    // timer may still be armed and would report a second timeout.
    if (status == af::kOk) TimerRunLoopEventSource::stop(&mAutoShutoff);
    return status;
}

uint32_t CorvaneRadezVoiceTriggerController::autoShutoffEntry(void* context) {
    auto* self = static_cast<CorvaneRadezVoiceTriggerController*>(context);
    CommandLock lock;
    // Without a callback there is nobody to tell, so the expiry is passed over without a log line.
    if (!self->mSendTrigger) return 0;
    Qel_log(1, kFile, __LINE__, "VTCntl auto shutoff, timer expired @ %lld ",
            static_cast<long long>(Qel_get_current_timestamp()));
    // No detection stands behind this event, so sample position and length are 0 and the time is
    // that of the expiry. _sendTimeoutEvent() expects the lock to be held, as it is here.
    self->_sendTimeoutEvent(Qel_get_current_timestamp(), 0, 0);
    return 0;
}
