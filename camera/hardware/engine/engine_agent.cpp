/*
 * Carries commands and buffers to the engine's two sub-agents, BES and vision. The facade methods
 * pack their arguments into a byte payload and post it as a command, whose reply is copied back
 * over the same bytes. The task answers those commands and, for incoming buffers, picks a
 * per-channel pipe by input: one leads to the BES agent, the other to the vision agent, and both
 * agents put their output into the same bound frame pipe. The node at the end owns the task and
 * repeats bindings and channel starts and stops on it. The task must be started before its
 * sub-agents' channels, and its pipes must be unbound before they are deleted.
 */
#include "camera/hardware/engine/engine_agent.h"

#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/hardware/engine/bes_agent.h"
#include "camera/hardware/engine/vision_agent.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"

namespace {
// A BES message has this many slots whatever the count that arrived; the missing ones are sent as
// null.
constexpr unsigned long kBesBuffers = 5;
// Where the host's vision job record keeps its submission time.
constexpr uint32_t kSubmittedAt = 32;
// Bytes of a rectangle inside a payload; the argument after it starts at kArgsAt + 16.
constexpr size_t kRectBytes = 16;

// Goes through memcpy so that the offset need not be aligned for T. The number of bytes written
// follows from the type of v, so a caller must pass exactly the field's type and leave room for
// it.
template <typename T>
void put(uint8_t* p, uint32_t at, T v) {
    memcpy(p + at, &v, sizeof v);
}
template <typename T>
T get(const void* p, uint32_t at) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(p) + at, sizeof v);
    return v;
}
}  // namespace

// ---- the command facades ----

CIspEngineAgent::CIspEngineAgent(const char* name, CObject* parent, int priority, unsigned long channels,
                                 unsigned long inputs, unsigned long outputs, unsigned long pools)
    : CMultiFilter(name, parent, priority, channels, 1, inputs, channels, 1, outputs, pools) {}

// size is four more than the payload's real length: OutputSizeSet has 32 bytes and passes 36.
// Anything below 4 is refused because the unsigned subtraction would wrap. On success the reply
// overwrites the payload, which is how the getters receive their answers; on failure the payload
// stays as it was.
int CIspEngineAgent::post(uint32_t id, void* payload, size_t size) {
    sCIOObjectCmd cmd{};
    if (size < 4 || !cmd.msg.SetCmd(0, static_cast<int32_t>(id), size - 4, payload)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    memcpy(payload, cmd.msg.CmdPayload(), size - 4);
    return 0;
}

// Writes the common head of a channel command. The caller zeroes the buffer first, so gaps between
// arguments go out as zeros.
void CIspEngineAgent::channelArgs(uint8_t* p, uint64_t ch) {
    put(p, kChannelAt, ch);
    p[kMarkAt] = 1;
}

int CIspEngineAgent::OutputSizeSet(uint64_t ch, uint16_t w, uint16_t h, uint16_t third, uint32_t output) {
    uint8_t p[32] = {};
    channelArgs(p, ch);
    put(p, kArgsAt, w), put<uint16_t>(p, kArgsAt + 2, h), put(p, kArgsAt + 4, third), put(p, kArgsAt + 8, output);
    return post(kCmdOutputSizeSet, p, 36);
}

int CIspEngineAgent::RegisterBankOpModeSet(uint64_t ch, uint32_t mode) {
    uint8_t p[24] = {};
    channelArgs(p, ch);
    put(p, kArgsAt, mode);
    return post(kCmdRegisterBankOpModeSet, p, 28);
}

// A null rectangle does not stop the command: its 16 bytes are sent as zeros.
int CIspEngineAgent::ScalerCropSet(uint64_t ch, const sBTRect* rect, uint32_t output) {
    uint8_t p[40] = {};
    channelArgs(p, ch);
    if (rect) memcpy(p + kArgsAt, rect, kRectBytes);
    put(p, kArgsAt + kRectBytes, output);
    return post(kCmdScalerCropSet, p, 44);
}

int CIspEngineAgent::ChromaSampleOffsetSet(uint64_t ch, uint8_t x, uint8_t y, uint32_t output) {
    uint8_t p[28] = {};
    channelArgs(p, ch);
    p[kArgsAt] = x, p[kArgsAt + 1] = y;
    put(p, kArgsAt + 4, output);
    return post(kCmdChromaSampleOffsetSet, p, 32);
}

// Same layout as ScalerCropSet, except that a single flag byte follows the rectangle.
int CIspEngineAgent::Zoom1xCropSet(uint64_t ch, const sBTRect* rect, uint8_t flag) {
    uint8_t p[40] = {};
    channelArgs(p, ch);
    if (rect) memcpy(p + kArgsAt, rect, kRectBytes);
    p[kArgsAt + kRectBytes] = flag;
    return post(kCmdZoom1xCropSet, p, 44);
}

int CIspEngineAgent::VisAlgParamSet(uint64_t ch, int32_t a, int32_t b, int32_t c, float x) {
    uint8_t p[36] = {};
    channelArgs(p, ch);
    put(p, kArgsAt, a), put(p, kArgsAt + 4, b), put(p, kArgsAt + 8, c), put(p, kArgsAt + 12, x);
    return post(kCmdVisAlgParamSet, p, 40);
}

int CIspEngineAgent::ScalerSharpnessKnobSet(uint64_t ch, uint8_t knob) {
    uint8_t p[24] = {};
    channelArgs(p, ch);
    p[kArgsAt] = knob;
    return post(kCmdScalerSharpnessKnobSet, p, 28);
}

// After a failed post the caller gets 0 rather than a stale value, so the return code is what
// tells a real 0 from an error.
int CIspEngineAgent::ScalerSharpnessKnobGet(uint64_t ch, uint8_t* knob) {
    uint8_t p[24] = {};
    channelArgs(p, ch);
    const int r = post(kCmdScalerSharpnessKnobGet, p, 28);
    if (knob) *knob = r == 0 ? p[kArgsAt] : 0;
    return r;
}

// Not tied to a channel, so it skips the common head: byte 0 is the mark and the count comes back
// at byte 4.
int CIspEngineAgent::StripProcessingFrameCntGet(uint32_t* count) {
    uint8_t p[8] = {};
    p[0] = 1;
    const int r = post(kCmdStripFrameCntGet, p, 12);
    if (count) *count = r == 0 ? get<uint32_t>(p, 4) : 0;
    return r;
}

// The configuration travels by address, not by value, so it must stay valid and unchanged until
// this call returns. length is just a lower bound; a longer one is accepted.
int CIspEngineAgent::StripProcessingCompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config,
                                                      uint32_t length) {
    if (!config || length < sizeof(sCIspCmdChGeneralProcessCompressConfig)) {
        CLogger::Print("%s: compression configuration of %u bytes refused\n", Name(), length);
        return -1;
    }
    uint8_t p[8];
    // Copies the pointer itself, not what it points to.
    memcpy(p, &config, sizeof config);
    return post(kCmdStripCompressConfigSet, p, 12);
}

int CIspEngineAgent::PropertyWrite(uint64_t ch, uint32_t property, uint32_t value) {
    uint8_t p[28] = {};
    channelArgs(p, ch);
    put(p, kArgsAt, property), put(p, kArgsAt + 4, value);
    return post(kCmdPropertyWrite, p, 32);
}

// ---- this generation's agent ----

CIspEngineAgentTaskRidez::CIspEngineAgentTaskRidez(const char* name, CObject* parent, int priority,
                                                   unsigned long records, unsigned long channels)
    : CIspEngineAgent(name, parent, priority, channels, kInputs, kOutputs, 1), mChannels(channels) {
    // Remembers whether a signal was really acquired, so that the destructor does not return one
    // that was never taken.
    mSignal = CSignalPool::instance && CSignalPool::instance->Acquire();
    mSem = ruzPooledSemaphoreTake();
    volatile unsigned long* extra[1] = {mSem};
    // Without a semaphore no spawn is tried. mSpawned later decides who gives the signal and
    // semaphore back.
    mSpawned = mSem && Spawn(kStackWords, 1, extra, true) == 0;
    Setup();
    char n[kObjectNameBytes];
    mBes = new CIspEngineAgentBesRidez("BesUserAgent", this, priority + 8, records, channels);
    mVision = new CIspEngineAgentVisionRidez("VisionUserAgent", this, priority + 8, records, channels);
    // The trailing parentheses null the entries until the loop below fills them.
    mBesPipes = new CPipe*[channels]();
    mVisionPipes = new CPipe*[channels]();
    // Output 1 of each channel feeds the BES agent and output 2 the vision agent; output 0 is left
    // for FrameOutputBind.
    for (unsigned long ch = 0; ch < channels; ++ch) {
        mBesPipes[ch] = new CPipe(NameAppend(n, "UserAgentBESPipe", static_cast<int>(ch)), this, kSubPipeDepth);
        BindOutput(ch, 0, 1, mBesPipes[ch]);
        mBes->BindInput(ch, 0, 0, mBesPipes[ch]);
        mVisionPipes[ch] = new CPipe(NameAppend(n, "UserAgentVISIONPipe", static_cast<int>(ch)), this, kSubPipeDepth);
        BindOutput(ch, 0, 2, mVisionPipes[ch]);
        mVision->BindInput(ch, 0, 0, mVisionPipes[ch]);
    }
    mBuilt = true;
}

CIspEngineAgentTaskRidez::~CIspEngineAgentTaskRidez() {
    if (!mBuilt) return;
    // Stopping comes first so that no buffer is delivered into a pipe being taken apart. Both ends
    // of each pipe are then unbound, the sub-agents deleted, and last the pipes they read from.
    Stop();
    for (unsigned long ch = 0; ch < mChannels; ++ch) {
        mBes->BindInput(ch, 0, 0, nullptr);
        mVision->BindInput(ch, 0, 0, nullptr);
        BindOutput(ch, 0, 1, nullptr);
        BindOutput(ch, 0, 2, nullptr);
    }
    delete mBes;
    delete mVision;
    for (unsigned long ch = 0; ch < mChannels; ++ch) delete mBesPipes[ch], delete mVisionPipes[ch];
    delete[] mBesPipes;
    delete[] mVisionPipes;
    // After a successful spawn the signal and semaphore are not given back here; the lines below
    // serve a task that never got that far.
    if (mSpawned) return;
    if (mSignal && CSignalPool::instance) CSignalPool::instance->Return();
    ruzPooledSemaphoreGive(mSem);
}

// The two sub-agents produce the frames, so they must share the pipe bound to the task. The result
// returned is that of the task's own binding.
int CIspEngineAgentTaskRidez::FrameOutputBind(unsigned long ch, CPipe* pipe) {
    const int r = BindOutput(ch, 0, 0, pipe);
    mBes->BindOutput(ch, 0, 0, pipe);
    mVision->BindOutput(ch, 0, 0, pipe);
    return r;
}

uint32_t CIspEngineAgentTaskRidez::stripProcessingFrameCnt() const { return mBes->StripFrameCount(); }

int CIspEngineAgentTaskRidez::CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config) {
    return mBes->CompressConfigSet(config);
}

// A zero request count also makes the next buffer set mFirst again, which starts a new
// measurement.
void CIspEngineAgentTaskRidez::StatReset() { mRequests = 0, mFirst = mLast = 0; }

// Dividing by 6000 turns ticks into milliseconds: 12000 ticks print as 2.000 ms. The span runs
// from the arrival of the first request to the end of handling the last.
void CIspEngineAgentTaskRidez::StatInfo() const {
    CLogger::Print("Tot request %d, duration %.3f ms\n", static_cast<int>(mRequests),
                   static_cast<double>(mLast - mFirst) / 6000.0);
}

void CIspEngineAgentTaskRidez::SetVisionDualBank(bool on) { mVision->SetDualBank(on); }

// The sub-agents run from the start on every channel: they take work only
// from the agent's own pipes, which carry a channel's sets only while the
// agent runs that channel, and a channel's start then waits on one task.
void CIspEngineAgentTaskRidez::SubAgentsStart() {
    mBes->Start();
    mVision->Start();
    for (unsigned long ch = 0; ch < mChannels; ++ch) mBes->ChannelStart(ch), mVision->ChannelStart(ch);
}

// Input 0 of a channel goes to the BES agent as a set of five, input 1 to the vision agent as a
// single job. The call counts as a request even if nothing could be delivered.
void CIspEngineAgentTaskRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                               unsigned long extraLength, void* extra) {
    const unsigned long ch = InputChannelGet(input);
    CispTracePoint(ktrace::kCbesbufferin);
    const uint64_t now = IspTimeCodeGet();
    if (!mRequests++) mFirst = now;
    // Gives null past the end or for a null array: a count of 3 yields three buffers and two null
    // slots.
    auto at = [&](unsigned long i) { return buffers && i < count ? buffers[i] : nullptr; };
    ruzMsg m = {};
    if (input == InputIndexGet(ch, 0, 0)) {
        CBuffer* set[kBesBuffers] = {at(0), at(1), at(2), at(3), at(4)};
        CPipe* pipe = ch < mChannels ? mBesPipes[ch] : nullptr;
        // Extra bytes are cut to what a message can hold, and a null extra counts as 0 bytes
        // whatever its stated length.
        const size_t x = extra && extraLength < kRuzMsgMaxExtraBytes ? extraLength : extra ? kRuzMsgMaxExtraBytes : 0;
        if (pipe && m.SetBuffers(0, kBesBuffers, set, x, extra)) Deliver(OutputIndexGet(ch, 0, 1), &m, -1);
    } else if (input == InputIndexGet(ch, 0, 1)) {
        CBuffer* job = at(0);
        CPipe* pipe = ch < mChannels ? mVisionPipes[ch] : nullptr;
        // The 8-byte stamp at offset 32 needs a first block of at least 40 bytes. A shorter job is
        // still delivered, just without the stamp.
        if (job && job->BlockCount() && job->BlockAddress(0) && job->BlockSize(0) >= kSubmittedAt + 8)
            put(static_cast<uint8_t*>(job->BlockAddress(0)), kSubmittedAt, IspTimeCodeGet());
        // Unlike a BES set, which may contain nulls, a vision message is not sent without its
        // buffer.
        if (pipe && job && m.SetBuffers(0, 1, &job)) Deliver(OutputIndexGet(ch, 0, 2), &m, -1);
    }
    // Runs on every path, so a buffer that could not be delivered is released as well.
    for (unsigned long i = 0; buffers && i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
    mLast = IspTimeCodeGet();
}

// Returns 0 for an accepted command and -1 for an unknown id or a payload too short for its
// fields. Answers are written into the payload in place, where post picks them up.
int CIspEngineAgentTaskRidez::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    switch (id) {
        case kCmdModeSet:
            // Completed by its own handler, which has nothing to change.
            CmdDeferringRequest();
            CmdAcknowledge();
            return 0;
        // These are accepted here without reading or changing the payload.
        case kCmdReset:
        case kCmdOTFOutputEnable:
        case kCmdRegSettingsLoad:
        case kCmdOutputSizeSet:
        case kCmdOutputFormatSet:
        case kCmdSubBlockEnable:
        case kCmdScalerCropSet:
        case kCmdChromaSampleOffsetSet:
        case kCmdZoom1xCropSet:
        case kCmdVisAlgParamSet:
        case kCmdPicTileWarpProcess:
        case kCmdScalerSharpnessKnobSet:
        case kCmdRegisterBankOpModeSet:
        case 9:
        case 13:
        case kCmdScalerSharpnessKnobGet: return 0;
        case kCmdPropertyWrite:
            if (!p || length < kArgsAt + 8) return -1;
            propertyWrite(get<uint32_t>(p, kArgsAt), get<uint32_t>(p, kArgsAt + 4));
            return 0;
        case kCmdStripFrameCntGet:
            // Eight bytes cover the mark and the count at offset 4, exactly what the facade sends.
            if (!p || length < 8) return -1;
            put(p, 4, stripProcessingFrameCnt());
            return 0;
        case kCmdStripCompressConfigSet:
            if (!p || length < 8) return -1;
            // Takes back the address that StripProcessingCompressConfigSet packed; the structure
            // still belongs to the caller.
            return CompressConfigSet(get<const sCIspCmdChGeneralProcessCompressConfig*>(p, 0));
        default: return -1;
    }
}

// What value means depends on the property: any nonzero turns dual bank on, for statistics nonzero
// prints and 0 resets, and the self-test ignores it. An unknown property is dropped silently, and
// the command still succeeds.
void CIspEngineAgentTaskRidez::propertyWrite(uint32_t property, uint32_t value) {
    switch (property) {
        case kPropDualBank: SetVisionDualBank(value != 0); break;
        case kPropStats:
            if (value) StatInfo();
            else StatReset();
            break;
        case kPropKeySelfTest: keySelfTest(); break;
        default: break;
    }
}

// ---- the flow's node ----

CIspEngineAgentRidez::CIspEngineAgentRidez(const char* name, CObject* parent, int priority, unsigned long records,
                                           unsigned long channels)
    : CBoundFilter(name, parent, 32), mChannels(channels) {
    mTask = new CIspEngineAgentTaskRidez("UserAgentTask", this, priority, records, channels);
    // The task runs before its sub-agents do; their channels are all started here and do not wait
    // for ChannelStart.
    mTask->Start();
    mTask->SubAgentsStart();
}

CIspEngineAgentRidez::~CIspEngineAgentRidez() { delete mTask; }

// The node keeps its own record of the binding and mirrors it to the task when channel, port and
// index are in range. The caller sees the node's result, not the task's.
int CIspEngineAgentRidez::BindInput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    const int r = CBoundFilter::BindInput(ch, port, index, pipe);
    if (mTask && ch < mChannels && port == 0 && index < CIspEngineAgentTaskRidez::kInputs)
        mTask->BindInput(ch, 0, index, pipe);
    return r;
}

int CIspEngineAgentRidez::BindOutput(unsigned long ch, unsigned long port, unsigned long index, CPipe* pipe) {
    const int r = CBoundFilter::BindOutput(ch, port, index, pipe);
    // Outputs 1 and 2 are the agent's own pipes to its sub-agents.
    if (mTask && ch < mChannels && port == 0 && index == 0) mTask->FrameOutputBind(ch, pipe);
    return r;
}

int CIspEngineAgentRidez::BindBufferPool(unsigned long ch, unsigned long port, unsigned long index, CBufferPool* pool) {
    const int r = CBoundFilter::BindBufferPool(ch, port, index, pool);
    if (mTask && ch < mChannels && port == 0 && index == 0) mTask->BindBufferPool(ch, 0, 0, pool);
    return r;
}

// Starts the channel on the task alone, since the sub-agents already run it.
int CIspEngineAgentRidez::ChannelStart(unsigned long ch) {
    const int r = CBoundFilter::ChannelStart(ch);
    if (mTask && ch < mChannels) {
        mTask->ChannelStart(ch);
    }
    return r;
}

// The node stops first, then the task, each with the full timeout.
int CIspEngineAgentRidez::ChannelStop(unsigned long ch, int timeout) {
    const int r = CBoundFilter::ChannelStop(ch, timeout);
    if (mTask && ch < mChannels) mTask->ChannelStop(ch, timeout);
    return r;
}
