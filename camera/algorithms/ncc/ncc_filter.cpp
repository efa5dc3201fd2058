// The registration filter's object: its facade and commands, the
// channels' images, and the per-frame flow from the capture's message to
// the frame handed on to algorithm control.
#include "camera/algorithms/ncc/ncc_filter.h"

#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/decimation_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pools/rtos_pool.h"

using namespace ncc;

namespace {

constexpr CMotionService::sTripodDetectionParams kTripodParams = {0.00002f, 0.00003f, 10.0f, 600.0f, 590.0f, 610.0f};
constexpr uint32_t kDecimationSlot = 26;

// A command's payload: the channel, then the opcode's fields, the result last.
struct sCmdPayload {
    uint64_t channel;
    uint32_t property, value;
    // Only the pointer travels in the message. CmdProcessor copies the entries while it handles
    // the command, so the caller's table has to stay valid until ResizeRadialGainInit returns.
    const uint16_t* table;
    uint8_t enable;
    uint8_t sensor[sizeof(PDAF::Sensor)];
    // CmdProcessor writes this back at its offset in the message's own payload, and Post reads it
    // from the same offset.
    int32_t result;
};
// The struct travels by value inside a message, so a field that makes it outgrow the message's
// room stops the build.
static_assert(sizeof(sCmdPayload) <= kRuzMsgCmdPayloadBytes);

// Identity transforms with status 0 mean that nothing has been estimated yet. Estimate tests that
// 0 at its end to see whether a registration wrote its result.
void ResetResult(sMetaData::sRegistrationResult& r) {
    memcpy(r.transform, kIdentity.h, sizeof r.transform);
    memcpy(r.predicted, kIdentity.h, sizeof r.predicted);
    r.status = 0;
    r.confidence = 0;
}

void WriteResult(sMetaData::sRegistrationResult& r, uint32_t status, float confidence, const sMat3& H,
                 const sMat3& predicted) {
    // A status of 0 leaves the record as ResetResult set it, so a failed estimate cannot put its
    // matrix or confidence into the frame.
    if (!status) return;
    r.status = status;
    r.confidence = confidence;
    memcpy(r.transform, H.h, sizeof r.transform);
    memcpy(r.predicted, predicted.h, sizeof r.predicted);
}

// Gives null for a missing buffer, one without blocks or address, and one too small for the
// record, so callers need only a single null check before they use the fields.
sMetaData* MetaOf(CBuffer* b) {
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

}  // namespace

// ---- the base: the facade ----

CNccProc::CNccProc(const char* name, CObject* parent, int priority, unsigned long count, unsigned long channels)
    : CMultiFilter(name, parent, priority, channels, 1, 2, channels, 1, 3, 2), mCount(count) {
    mLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
}

CNccProc::~CNccProc() {
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
}

void CNccProc::Info() const { CMultiFilter::Info(); }

// Sends one command and returns the handler's result, or -1 if the message cannot be built or the
// command fails. The lock covers the sequence number and the whole exchange, so callers go one at
// a time. The payload has to be a full sCmdPayload, because the result is read at that struct's
// offset whatever the opcode.
int CNccProc::Post(uint32_t opcode, const void* payload, size_t length) {
    CScopedLock lock(mLock);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mSequence++, static_cast<int32_t>(opcode), length, payload)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    int32_t result;
    memcpy(&result, cmd.msg.CmdPayload() + offsetof(sCmdPayload, result), sizeof result);
    return result;
}

int CNccProc::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
    sCmdPayload p{};
    p.channel = channel, p.property = property, p.value = value;
    return Post(kOpProperty, &p, sizeof p);
}

// With a null table the handler changes nothing, so the enable switch is not stored either;
// turning the gain off also takes a table.
int CNccProc::ResizeRadialGainInit(uint64_t channel, uint8_t enable, const uint16_t* table) {
    sCmdPayload p{};
    p.channel = channel, p.enable = enable, p.table = table;
    return Post(kOpRadialGain, &p, sizeof p);
}

int CNccProc::PDAFSensorInfoSet(uint64_t channel, const PDAF::Sensor& sensor) {
    sCmdPayload p{};
    p.channel = channel;
    memcpy(p.sensor, &sensor, sizeof sensor);
    return Post(kOpSensor, &p, sizeof p);
}

// ---- the filter ----

CNccProcRidez::CNccProcRidez(const char* name, CObject* parent, int priority, unsigned long count,
                             unsigned long channels)
    : CNccProc(name, parent, priority, count, channels < kChannels ? channels : kChannels),
      mChannels(channels < kChannels ? channels : kChannels) {
    // No history refuses the prediction at the start, and the lens has not moved.
    for (uint32_t i = 0; i < 4; ++i) mGate.consistent[i] = mGate.small[i] = true;
    mGate.heightUnchanged = true;
    // The steps depend on their order: each one runs only if the one before it succeeded. After a
    // failure mConstructed is not set, and BufferProcessor then hands frames back through
    // FrameDone instead of touching the resources.
    if (Spawn(kStackWords, 0, nullptr, true) != 0 || Setup() != 0 ||
        !mRes.Initialize(static_cast<uint32_t>(mChannels))) {
        RUZ_ERR(__FILE__, "%s: Initialize failed\n", Name());
        return;
    }
    // The motion service is optional here. Without it the constructor still succeeds and tripod
    // detection is simply not configured.
    if (CMotionService* ms = CMotionService::instance) {
        ms->SetTripodParams(kTripodParams);
        ms->EnableTripodDetection(true);
    }
    mConstructed = true;
}

// Frames and commands use mRes and the traces, so the filter is stopped and torn down before
// either is freed.
CNccProcRidez::~CNccProcRidez() {
    Stop();
    TearDown();
    mRes.Release();
    for (sTrace*& t : mTrace) {
        _ruzFree(t);
        t = nullptr;
    }
}

bool CNccProcRidez::Error() const { return DbgLevel() >= kDbgLevelError; }

void CNccProcRidez::Info() const {
    CNccProc::Info();
    CLogger::Print("  frames received %llu, completed %llu, disabled %u, bit-perfect %u, engine %s\n",
                   static_cast<unsigned long long>(mCb.received), static_cast<unsigned long long>(mCb.completed),
                   mCb.disabled, mCb.bitPerfect, mRes.Engine() ? "yes" : "no");
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        if (mTrace[ch])
            CLogger::Print("  CH %u: trace %u, keypoints %u\n", ch, mTrace[ch]->enabled, mRes.Ch(ch).keyCount);
    for (uint32_t ch = 0; ch < mChannels && ch < kChannels; ++ch) {
        // Only channels that Remember has recorded have a result to print.
        if (!mLast[ch].frames) continue;
        const float* t = mLast[ch].transform;
        CLogger::Print("  CH %u: registered %llu, last status %u, confidence %.3f\n", ch,
                       static_cast<unsigned long long>(mLast[ch].frames), mLast[ch].status,
                       static_cast<double>(mLast[ch].confidence));
        CLogger::Print("  CH %u: transform %.6f %.6f %.3f %.6f %.6f %.3f %.3g %.3g %.6f\n", ch,
                       static_cast<double>(t[0]), static_cast<double>(t[1]), static_cast<double>(t[2]),
                       static_cast<double>(t[3]), static_cast<double>(t[4]), static_cast<double>(t[5]),
                       static_cast<double>(t[6]), static_cast<double>(t[7]), static_cast<double>(t[8]));
    }
}

void CNccProcRidez::ChannelStarted(unsigned long channel) {
    if (channel < kChannels) {
        // Forgotten, not released: a stopped channel let them go already.
        mRes.Ch(static_cast<uint32_t>(channel)).current = nullptr;
        mRes.Ch(static_cast<uint32_t>(channel)).previous = nullptr;
    }
    CNccProc::ChannelStarted(channel);
}

// The current and previous slots each hold a reference of their own, so both are given back here.
// Clearing the keypoint count as well keeps a restarted channel from registering with keypoints of
// an image it no longer has.
void CNccProcRidez::ChannelStopped(unsigned long channel) {
    if (channel < kChannels) {
        sChannelResource& c = mRes.Ch(static_cast<uint32_t>(channel));
        if (c.current) c.current->Release(false, false);
        if (c.previous) c.previous->Release(false, false);
        c.current = c.previous = nullptr;
        c.keyCount = 0;
    }
    CNccProc::ChannelStopped(channel);
}

// ---- commands ----

int CNccProcRidez::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* payload) {
    // The return value says only whether the payload could be read. The outcome of the command
    // goes into its result field, so an unknown opcode returns 0 here and still reaches the caller
    // of Post as -1.
    if (!payload || length < sizeof(sCmdPayload)) return -1;
    sCmdPayload p;
    memcpy(&p, payload, sizeof p);
    p.result = 0;
    // The per-channel tables are indexed only when this holds. Property gets the channel
    // unchecked, because SetTrace does its own range check and the other properties ignore the
    // channel.
    const bool known = p.channel < kChannels;
    switch (id) {
        case kOpProperty: Property(p.channel, p.property, p.value); break;
        case kOpNone: break;
        case kOpRadialGain:
            if (known && p.table) {
                // Copies exactly kGains entries, so the caller's table must hold at least that
                // many.
                memcpy(mRes.Ch(static_cast<uint32_t>(p.channel)).radialGain, p.table, kGains * sizeof(uint16_t));
                mRes.Ch(static_cast<uint32_t>(p.channel)).radialEnable = p.enable;
            }
            break;
        case kOpSensor:
            if (known) memcpy(&mSensor[p.channel], p.sensor, sizeof(PDAF::Sensor));
            break;
        default:
            CLogger::Print("NccProc unrecognized cmd %zu\n", static_cast<size_t>(id));
            p.result = -1;
            break;
    }
    memcpy(static_cast<uint8_t*>(payload) + offsetof(sCmdPayload, result), &p.result, sizeof p.result);
    return 0;
}

void CNccProcRidez::Property(uint64_t ch, uint32_t property, uint32_t value) {
    switch (property) {
        case kPropBitPerfect:
            // Only the value 1 turns this on; 0, 2 or anything else turns it off.
            mCb.bitPerfect = value == 1;
            CLogger::Print("\t bitperfectTest %d\n", mCb.bitPerfect ? 1 : 0);
            return;
        case kPropTrace: SetTrace(ch, value); return;
        case kPropTripod: {
            CLogger::Print("%s NccProc TRIPOD Detection\n", value ? "Enable" : "Disable");
            CMotionService* ms = CMotionService::instance;
            // Without the service the request is dropped and not kept for later, so it has to be
            // sent again once the service exists.
            if (!ms) {
                CLogger::Print("CMotionService::Instance() is not available yet!\n");
                return;
            }
            ms->EnableTripodDetection(value != 0);
            return;
        }
        default: return;
    }
}

// The trace block is allocated when a channel is first switched on. Switching off only clears the
// flag and keeps the block for the next time; the destructor frees it. Switching off a channel
// that was never traced allocates nothing.
void CNccProcRidez::SetTrace(uint64_t ch, uint32_t value) {
    if (ch >= kChannels) return;
    if (!mTrace[ch]) {
        if (!value) return;
        mTrace[ch] = static_cast<sTrace*>(_ruzCalloc(1, sizeof(sTrace)));
        if (!mTrace[ch]) return;
        mTrace[ch]->channel = static_cast<uint32_t>(ch);
    }
    mTrace[ch]->enabled = value ? 1 : 0;
}

// ---- a frame ----

void CNccProcRidez::FrameDone(unsigned long pin, unsigned long flags, unsigned long count, CBuffer** buffers,
                              uint32_t mode) {
    // BufferProcessor leaves through this method on each of its paths. It logs what went wrong,
    // sends the frame on if asked to, and then drops the input's references, so a path that
    // returned without it would leak its buffers.
    if (flags & kDoneNoResource) RUZ_ERR(__FILE__, "%s: pCb or pRes not available\n", Name());
    if (flags & kDoneWrongInput)
        RUZ_ERR(__FILE__, "%s: wrong input %zu %p\n", Name(), static_cast<size_t>(pin), static_cast<void*>(buffers));
    // This is an equality and not a mask test: an error flag set beside kDonePost stops the frame
    // from going on. Flags of 0, used while the filter is disabled, release the buffers silently.
    if (flags == kDonePost && count && buffers && buffers[0]) {
        const unsigned long ch = InputChannelGet(pin);
        ruzMsg m;
        CBuffer* frame = buffers[0];
        // Only the first buffer, the metadata, is sent on. Mode 0 goes to the kOutTf output and
        // any other mode to kOutVhdr.
        if (m.SetBuffers(0, 1, &frame, 0, nullptr))
            Deliver(OutputIndexGet(ch, 0, mode == 0 ? kOutTf : kOutVhdr), &m, 0);
        ++mCb.completed;
    }
    // Entries may be null: SelectImage clears the image's slot once it has released that buffer
    // itself.
    for (unsigned long i = 0; buffers && i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

// Moves the current image's reference into the previous slot without retaining it again, after
// giving back the one held there. The current slot is left empty for the next SelectImage.
void CNccProcRidez::KeepAsPrevious(uint32_t ch) {
    sChannelResource& c = mRes.Ch(ch);
    if (c.previous && c.previous != c.current) c.previous->Release(false, false);
    c.previous = c.current;
    c.current = nullptr;
}

bool CNccProcRidez::SelectImage(uint32_t ch, CBuffer** buffers, const sMetaData& md, uint32_t source) {
    sChannelResource& c = mRes.Ch(ch);
    CBuffer* image = buffers[2];
    if (!source) {
        // The input's own reference is dropped later by FrameDone, so the channel takes one for
        // itself to keep the image for the next frame.
        image->Retain(false, false);
        if (c.current) c.current->Release(false, false);
        c.current = image;
        return true;
    }
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, kPoolRegistration));
    CBuffer* made = pool ? pool->Get(0) : nullptr;
    if (!made) {
        if (Error())
            RUZ_ERR(__FILE__, "ch %d frame %d Registration resize buffer unavailable!\n", static_cast<int>(ch),
                    static_cast<int>(md.frameNumber));
        return false;
    }
    // The resized image goes into a pool buffer, and the channel's current image is replaced only
    // after this succeeds. On failure the pool buffer goes back and the input image stays with
    // FrameDone.
    if (!mRes.RunVisPipe(ch, *image, *made, md, mMode)) {
        if (Error()) RUZ_ERR(__FILE__, "ch %d Registration resize operation failed!\n", static_cast<int>(ch));
        made->Release(false, false);
        return false;
    }
    // An image can still be here if the last frame ended without KeepAsPrevious, as one with a
    // mode above 1 does.
    if (c.current) c.current->Release(false, false);
    c.current = made;
    image->Release(false, false);
    // The full-size image was released just above, and clearing its slot keeps FrameDone from
    // releasing it a second time.
    buffers[2] = nullptr;
    return true;
}

// Expects the metadata in buffers[0] and the image in buffers[2]. The extra bytes carry two words:
// the mode, then whether the image must be resized first.
void CNccProcRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                    unsigned long extraLength, void* extra) {
    uint32_t words[2] = {0, 0};
    // Words the message does not carry stay 0, so four extra bytes set only the mode and the image
    // is then used as it comes.
    if (extra) memcpy(words, extra, extraLength < sizeof words ? extraLength : sizeof words);
    const uint32_t mode = words[0];
    const unsigned long ch = InputChannelGet(input);
    if (!mConstructed || !mRes.Initialized() || ch >= kChannels)
        return FrameDone(input, kDoneNoResource, count, buffers, mode);
    ++mCb.received;
    if (mCb.disabled) return FrameDone(input, 0, count, buffers, mode);
    sMetaData* md = count ? MetaOf(buffers[0]) : nullptr;
    if (!md) return FrameDone(input, kDoneWrongInput, count, buffers, mode);
    const uint32_t c = static_cast<uint32_t>(ch);
    mRes.channel = c;
    mPreviousMode = mMode;
    mMode = mode;
    mCurrent = getFrameData(*md, IspTimestampFrequency() / 1e6);
    if (md->registrationMode == 1) {
        // Motion sensors only: the images stay as they are.
        sMetaData::sRegistrationResult& r = md->registration[0];
        ResetResult(r);
        sMat3 H = kIdentity;
        float confidence = 0;
        uint32_t t1 = 0, t2 = 0;
        // Null images leave the estimate without pictures to compare. The result goes to
        // registration[0] whatever the mode, and the frame is sent on even if the status stays 0.
        const uint32_t status = RunNccRansac(nullptr, nullptr, *md, H, confidence, t1, t2, c);
        WriteResult(r, status, confidence, H, mLastGyro);
        Remember(c, r.status, r.confidence, r.transform);
        return FrameDone(input, kDonePost, count, buffers, mode);
    }
    // SelectImage has to come last, since it uses buffers[2] unchecked and changes the channel's
    // image. If any of these tests fails, the frame is released and not sent on.
    if (count < 3 || !buffers[2] || !buffers[2]->BlockCount() || !buffers[2]->BlockAddress(0) ||
        !SelectImage(c, buffers, *md, words[1]))
        return FrameDone(input, kDoneWrongInput, count, buffers, mode);
    if (md->tfFrame && !md->longExposure && CPipelineDecimationService::instance) {
        float rate = 0;
        int unused = 0;
        if (!CPipelineDecimationService::instance->IsSlotReadyToRun(kDecimationSlot, c, md->frameNumber, rate, unused,
                                                                    1.0f)) {
            md->registrationReady = 0;
            // A decimated frame is sent on without an estimate, but its image still becomes the
            // previous one, so the next frame is compared with this one and not with an older
            // image.
            KeepAsPrevious(c);
            return FrameDone(input, kDonePost, count, buffers, mode);
        }
    }
    // Estimate uses the mode as an index and handles only 0 and 1. For higher modes the image
    // stays in the current slot until the next one replaces it.
    if (mode > 1) return FrameDone(input, kDonePost, count, buffers, mode);
    Estimate(c, *md, mode);
    KeepAsPrevious(c);
    FrameDone(input, kDonePost, count, buffers, mode);
}

void CNccProcRidez::Estimate(uint32_t ch, sMetaData& md, uint32_t mode) {
    sChannelResource& c = mRes.Ch(ch);
    sMetaData::sRegistrationResult& r = md.registration[mode];
    if (mode == 0) {
        // Keypoints are taken in mode 0 only. A mode 1 frame reuses the count left by the mode 0
        // frame before it, whose image KeepAsPrevious has meanwhile made the previous one.
        c.keyCount = mRes.RunKey(ch, *c.current, md.registrationWidth, md.registrationHeight);
        ResetResult(r);
    } else {
        ResetResult(r);
    }
    const bool ready = c.keyCount && c.previous;
    // Mode 0 registers temporal filter frames and mode 1 long exposures; both need keypoints and a
    // previous image, so a channel's first frame after a start is not registered.
    const bool run = mode == 0 ? ready && md.tfFrame : ready && md.longExposure;
    if (mode == 1 && ready && md.tfFrame && !md.longExposure && Error())
        RUZ_ERR(__FILE__, "TF only, currFrame[%d] is EVm, something wrong!\n", static_cast<int>(md.frameNumber));
    if (run) {
        sMat3 H = kIdentity;
        float confidence = 0;
        uint32_t t1 = 0, t2 = 0;
        const uint32_t status = RunNccRansac(c.current, c.previous, md, H, confidence, t1, t2, ch);
        WriteResult(r, status, confidence, H, mLastGyro);
    }
    // The keypoints serve one mode 1 frame. A second one with no mode 0 frame in between finds a
    // count of 0 and ends with kNoKeys.
    if (mode == 1) c.keyCount = 0;
    // Covers both a registration that did not run and one that returned 0. The frame then carries
    // kNoKeys with an identity transform and the confidence of 0 from ResetResult.
    if (!r.status) {
        r.status = kNoKeys;
        memcpy(r.transform, kIdentity.h, sizeof r.transform);
    }
    Remember(ch, r.status, r.confidence, r.transform);
}

// Keeps a copy for Info, because the metadata leaves with the frame. The frame count also includes
// estimates that ended without a registration.
void CNccProcRidez::Remember(uint32_t ch, uint32_t status, float confidence, const float transform[9]) {
    if (ch >= kChannels) return;
    ++mLast[ch].frames;
    mLast[ch].status = status;
    mLast[ch].confidence = confidence;
    memcpy(mLast[ch].transform, transform, sizeof mLast[ch].transform);
}
