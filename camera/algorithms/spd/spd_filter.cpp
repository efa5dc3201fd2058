/*
 * Runs the split-photodiode filter as a pipeline stage, one frame at a time, either on this
 * processor or through a remote procedure call. OnProcess takes the buffers out of a queue entry
 * into mTask, and Process fills the context record and picks the mode. OnDone then reads the
 * result, updates the metadata, writes any requested dumps and posts the frame onward. The context
 * buffer is taken in OnStart and kept in mHeld until OnStandby, while each frame holds a reference
 * of its own. ReleaseFrame ends a frame on the finished, failed and discarded paths alike.
 */
#include "camera/algorithms/spd/spd_filter.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/noise_model.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"

namespace {

constexpr unsigned long kAlign = 64, kNoStride = 0, kContextSize = SPD::kContextBytes;
constexpr const char* kSource = "filters/Algorithm/SPD/CSPD";
// Writing this value to a tuning slot puts it back to -1, unset: 0x30FFFFFF clears slot 3.
constexpr uint32_t kUnsetTuning = 0xFFFFFF;
constexpr float kNoModelGain = 0.125f;

// The request descriptors carry 32-bit addresses, so only the low half of a pointer is sent.
uint32_t low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// The table is indexed by mode number, so its order has to follow the mode constants.
const char* CSPD::ModeName(uint32_t mode) {
    static constexpr const char* kNames[] = {"BYPASS", "LOCAL", "RPC_BLOCKING", "RPC_NONBLOCKING"};
    return mode < 4 ? kNames[mode] : "UNKNOWN";
}

// The size asked of shared memory comes from the same block size and alignment as the pool built
// on it; the two have to stay in step. mContextShared records which kind of memory was obtained,
// because Process may call the remote side only with a shared context.
CSPD::CSPD(const char* name, CObject* parent, int priority, unsigned long channel)
    : CRemoteFrameFilter(name, parent, priority, channel, kSource) {
    for (int32_t& t : mTuning) t = -1;
    const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(1, 1, &kContextSize, &kAlign);
    if (CSharedMemory::instance)
        mContextMemory = CSharedMemory::instance->Malloc(bytes, kTag, this, nullptr, 0, __FILE__, __LINE__);
    mContextShared = mContextMemory != nullptr;
    // Without host-shared memory the context comes from the framework heap
    // and every frame runs locally.
    if (mContextMemory)
        mContextPool = new CBufferPoolStatic("CSPDContextPool", this, mContextMemory, bytes, 1, 1, &kContextSize,
                                             &kAlign, &kNoStride);
    else mContextPool = new CBufferPoolStatic("CSPDContextPool", this, 1, 1, &kContextSize, &kAlign, &kNoStride);
    // The task is spawned last, when the tuning and the pool already exist.
    SpawnTask(1);
}

// The order matters: the held buffer goes back before its pool is deleted, and the pool goes
// before the memory it was laid over.
CSPD::~CSPD() {
    if (mHeld) mHeld->Release(false, false);
    delete mContextPool;
    if (mContextShared && CSharedMemory::instance) CSharedMemory::instance->Free(mContextMemory);
}

// Returns true when the property was handled, with the value to report left in *value for reads.
// Unknown ids, and a read of the log flags, leave the switch and end in the error below.
bool CSPD::Property(bool write, uint32_t id, uint32_t* value) {
    const size_t ch = mChannel;
    switch (id) {
        case kPropWrite:
            // The low half is the number of frames to dump and the high half says what to dump:
            // 0x00020003 means three frames with flags 2.
            if (write) {
                mWriteCount = static_cast<uint16_t>(*value);
                mWriteFlags = static_cast<uint16_t>(*value >> 16);
            }
            *value = mWriteCount + (uint32_t{mWriteFlags} << 16);
            CLogger::Print("SPD: CH%zu %s ISP_PROPERTY_CSPD_WRITE = 0x%08X (count=%d, flags=0x%04X)\n", ch,
                           write ? "set" : "get", *value, mWriteCount, mWriteFlags);
            return true;
        case kPropLog:
            if (!write) break;
            mLogFlags = *value;
            CLogger::Print("SPD: CH%zu set ISP_PROPERTY_CSPD_LOG = 0x%08X\n", ch, mLogFlags);
            return true;
        case kPropExecMode:
            if (!write) {
                *value = mMode;
                CLogger::Print("SPD: CH%zu get ISP_PROPERTY_CSPD_EXEC_MODE = %d\n", ch, mMode);
                return true;
            }
            CLogger::Print("SPD: CH%zu set ISP_PROPERTY_CSPD_EXEC_MODE = %d\n", ch, *value);
            if (*value <= kRpcNonBlocking) {
                mMode = *value;
                mAutomatic = 0;
            } else {
                // Any larger number hands the choice back to the gain test in Process. mMode keeps
                // its old value but is not used while mAutomatic is set.
                mAutomatic = 1;
                CLogger::Print("SPD: CH%zu invalid exec mode (%d), property ISP_PROPERTY_CSPD_EXEC_MODE not set\n", ch,
                               *value);
            }
            return true;
        case kPropTuning:
            if (!write) {
                *value = static_cast<uint32_t>(-1);
                CLogger::Print("SPD: CH%zu get ISP_PROPERTY_CSPD_TUNING = < unsupported >\n", ch);
                return true;
            }
            {
                // The top four bits choose one of 16 slots and the other 28 are the value:
                // 0x20000064 sets slot 2 to 100.
                const uint32_t index = *value >> 28, v = *value & 0x0FFFFFFF;
                CLogger::Print("SPD: CH%zu set ISP_PROPERTY_CSPD_TUNING = 0x%08X (index=%d, value=%d)\n", ch, *value,
                               index, v);
                mTuning[index] = v == kUnsetTuning ? -1 : static_cast<int32_t>(v);
            }
            return true;
        default: break;
    }
    LogError("unexpected property with id = 0x%08X\n", id);
    return false;
}

// Drops the stage's own context reference, pending dumps and tuning; the execution mode and log
// flags stay. A frame still in progress keeps the context alive through the reference taken in
// OnProcess.
void CSPD::OnStandby() {
    if (mHeld) mHeld->Release(false, false);
    mHeld = nullptr;
    mWriteCount = mWriteFlags = 0;
    for (int32_t& t : mTuning) t = -1;
}

// A repeated start keeps the buffer already held but initialises the record again. If the pool
// yields nothing, mHeld stays null and OnProcess reports frames without a context.
void CSPD::OnStart() {
    if (!mHeld && mContextPool) mHeld = mContextPool->Get(0);
    if (mHeld && mHeld->BlockCount()) SPD::Init(static_cast<SPD::Context*>(mHeld->BlockAddress(0)));
}

void CSPD::OnDrop() {
    if (DbgLevel() >= kDbgLevelWarning) CLogger::Error("WRN: ", mSource, __LINE__, "input dropped, state = %s\n", "");
}

// Multiplies the noise model's gain, in 1/65536 units, by the analog and digital gains, in 1/256
// units. A model word of 8192 is 0.125; with an analog gain of 512 and a digital gain of 256 the
// total is 0.25. A missing model or a zero word falls back to kNoModelGain. mTask.meta must be
// set.
float CSPD::TotalGain() const {
    const sMetaData& m = *mTask.meta;
    float c = kNoModelGain;
    if (CNoiseModel::instance)
        if (const sNoiseModelSlot* s = CNoiseModel::instance->SensorNoiseModelGet(static_cast<uint8_t>(m.channel));
            s && s->model[0].words[1])
            c = static_cast<float>(s->model[0].words[1]) / 65536.0f;
    const float d = 1.0f;  // no gain scale in the frame's record
    const float e = (static_cast<float>(m.analogGain) / 256.0f) * (static_cast<float>(m.digitalGain) / 256.0f);
    return d * (c * e);
}

// The newest focus sample of the channel's lens history: its position,
// 0 when it can no longer be read, -1 without a service or a sample.
int16_t CSPD::LensPosition(uint64_t channel) const {
    CLensService* s = CLensService::instance;
    uint64_t newest = 0, next = 0;
    bool older = true;
    // The lookup fills next and older as well, but only the newest index is needed here.
    if (!s || s->GetLenZIndexByTs(0, newest, next, older, channel) != 0) return -1;
    _sLenPositionZ z = {};
    return s->GetLenZByIndex(newest, &z, channel) == 0 ? static_cast<int16_t>(z.start) : int16_t{0};
}

// Takes the smaller of the buffer's block and the size in the context, so neither can push a cache
// operation or a dump past the other. Zero means there is nothing to clean or write.
uint32_t CSPD::ImageBytes() const {
    const CBuffer* b = mTask.image;
    if (!b || !b->BlockCount() || !b->BlockAddress(0)) return 0;
    const uint32_t plane = b->BlockSize(0), total = mTask.view ? SPD::Get<uint32_t>(mTask.view, SPD::kTotalAt) : 0;
    return plane < total ? plane : total;
}

// Takes over the entry's buffers: the first is the image, the second the metadata, and further
// ones are released at once. The first two are released in ReleaseFrame, whatever becomes of the
// frame.
void CSPD::OnProcess(CMsgQueue::sEntry* e) {
    mTask = {};
    mTask.image = e->count > 0 ? e->ref.buffers[0] : nullptr;
    mTask.metadata = e->count > 1 ? e->ref.buffers[1] : nullptr;
    for (uint64_t i = 2; i < e->count && i < CMsgQueue::kBuffers; ++i)
        if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
    // Copies at most kMessageMetaBytes; OnDone sends that full length on, even if less arrived.
    memcpy(mTask.messageMeta, e->ref.extra,
           e->ref.extraLength < kMessageMetaBytes ? e->ref.extraLength : kMessageMetaBytes);
    // Everything needed has been taken out by now; the entry must not be touched after it is
    // returned.
    mEntries->Return(e);
    CBuffer* m = mTask.metadata;
    // A block smaller than the structure is treated as missing metadata, so later code can use its
    // fields without further size checks.
    if (m && m->BlockCount() && m->BlockAddress(0) && m->BlockSize(0) >= sizeof(sMetaData))
        mTask.meta = static_cast<sMetaData*>(m->BlockAddress(0));
    if (mHeld && mHeld->BlockCount()) {
        // This reference belongs to the frame and is separate from the one behind mHeld, so a
        // standby in between cannot pull the record away.
        mHeld->Retain(false, false);
        mTask.context = mHeld;
        mTask.address = static_cast<uint8_t*>(mHeld->BlockAddress(0));
        mTask.view = reinterpret_cast<SPD::Context*>(mTask.address);
    }
    if (!mTask.view || !mTask.meta || !mTask.image || !mTask.image->BlockCount()) {
        LogError("CH%zu frame without %s, not passed on\n", static_cast<size_t>(mChannel),
                 !mTask.view   ? "context"
                 : !mTask.meta ? "metadata"
                               : "image");
        // The frame still goes through OnDone so that its buffers are released. The status keeps
        // it from being passed on when only the image is missing.
        SetStatus(kStatusOthers);
        mTask.mode = kLocal;
        mTask.remote = true;  // no result: nothing goes on
        PostEvent(kEvDone);
        return;
    }
    Process();
}

void CSPD::Process() {
    sMetaData& m = *mTask.meta;
    const size_t ch = mChannel;
    // The decision is written into the frame's own metadata, so it travels on with the image.
    m.extremeLowLight = 0;
    uint32_t mode = mMode;
    mLastGain = TotalGain();
    if (mAutomatic) {
        // Automatic mode filters only above the threshold; a gain equal to kLowLightGain is still
        // bypassed.
        const bool low = mLastGain > kLowLightGain;
        mode = low ? kRpcNonBlocking : kBypass;
        m.extremeLowLight = low;
        if (mLogFlags & 0x100)
            CLogger::Print("SPD: CH%zu #%07d %s TotalGain=%f, ExtremeLowLightMode=%d\n", ch, m.frameNumber,
                           low ? "CSPD execModeAuto: SPD filter ON (extremely low light mode)."
                               : "CSPD execModeAuto: SPD filter OFF.",
                           static_cast<double>(mLastGain), m.extremeLowLight);
    } else {
        m.extremeLowLight = mode != kBypass;
        if (mLogFlags & 0x100)
            CLogger::Print("SPD: CH%zu #%07d CSPD: execMode FORCED! ExtremeLowLightMode=%d\n", ch, m.frameNumber,
                           m.extremeLowLight);
    }
    SetStatus(kStatusOk);
    SPD::Context* c = mTask.view;
    const CBuffer* img = mTask.image;
    // Only the low eight flag bits reach the record, where bit 0 turns on the filter's own log.
    // Bit 0x100 is for this class alone.
    SPD::Set<uint8_t>(c, SPD::kLogAt, static_cast<uint8_t>(mLogFlags));
    SPD::Set<uint32_t>(c, SPD::kFrameAt, m.frameNumber);
    SPD::Set<int16_t>(c, SPD::kLensAt, LensPosition(m.channel));
    const sMetaData::sSplitPdImage& d = m.splitPdImage;
    SPD::Set<uint32_t>(c, SPD::kWidthAt, d.width);
    SPD::Set<uint32_t>(c, SPD::kHeightAt, d.height);
    SPD::Set<uint32_t>(c, SPD::kScaleAt, d.scale);
    SPD::Set<uint32_t>(c, SPD::kOneAt, 1);
    // No run reaches past the image's buffer, whatever the record says.
    const uint32_t plane = img->BlockSize(0);
    // When the frame is filtered, this limited size also comes back into the metadata through the
    // output geometry.
    SPD::Set<uint32_t>(c, SPD::kTotalAt, d.totalSize < plane ? d.totalSize : plane);
    SPD::Set<uint32_t>(c, SPD::kStrideAt, d.paddedLineSize);
    if (mLogFlags & 0x100) LogImage("inp", d);
    for (uint32_t i = 0; i < SPD::kTunings; ++i) SPD::Set<int32_t>(c, SPD::kTuningAt + 4 * i, mTuning[i]);
    // Has to come before the record is flushed or processed: if no result is written, OnDone finds
    // -1 and does not pass the frame on.
    SPD::Prepare(c);
    // The filter works in place, so the input can be written out only before it runs.
    if (mWriteCount && (mWriteFlags & kDumpInput)) DumpImage("-in", false);
    mTask.start = IspTimeCodeGet();
    // mLastMode keeps the mode that was chosen; mTask.mode may still change to local below if the
    // remote call is not possible.
    mLastMode = mode;
    mTask.mode = mode;
    uint8_t* image = static_cast<uint8_t*>(img->BlockAddress(0));
    if ((mode == kRpcBlocking || mode == kRpcNonBlocking) && mContextShared && Client(kCapabilityBit)) {
        // Writes the record back to memory for the remote side. Covering the whole context also
        // leaves no dirty line that could later be evicted over the remote side's results.
        ZIV_cache_clean(c, SPD::kContextBytes);
        // The request lives in mTask, not on the stack, so it outlasts this call when the send
        // does not block.
        CRPCClient::_sRPCUserRequestCmd& r = mTask.request;
        r = {};
        r.procedure = kProcedure;
        r.count = 2;
        r.descriptors[0] = {low32(mTask.address), SPD::kContextBytes};
        r.descriptors[1] = {low32(image), SPD::Get<uint32_t>(c, SPD::kTotalAt)};
        const bool blocking = mode == kRpcBlocking;
        if (SendRemote(&r, blocking)) {
            mTask.remote = true;
            // A blocking call is complete here and posts its own completion. A non-blocking one
            // returns with the frame still open.
            if (blocking) PostEvent(kEvDone);
            return;
        }
    }
    // Reached for a forced local run and also when there is no shared context, no client or the
    // request was not accepted. Setting the mode to local makes OnDone treat the result as written
    // by this processor.
    if (mode != kBypass) {
        mTask.mode = mode = kLocal;
        SPD::Process(c, image);
    }
    SetStatus(kStatusOk);
    PostEvent(kEvDone);
}

// Uses the client and the frame's metadata without checks; both dump methods test the client
// before they get here.
void CSPD::WriteFile(const char* name, const void* data, uint32_t size) {
    const uint32_t s =
        CRPCClient::instance->FileWrite(name, static_cast<uint32_t>(strnlen(name, kNameBytes)), data, size, 0);
    CLogger::Print("SPD: CH%d wrote %s (%zu bytes, status = %s)\n", static_cast<int>(mTask.meta->channel), name,
                   static_cast<size_t>(size), RemoteStatusName(s));
}

// The name carries channel, frame, lens position and geometry, such as
// CH0-00000042-pos012-in.1920x1080-2880.spd. OnDone calls it after updating the metadata, so an
// output file is named by the output geometry.
void CSPD::DumpImage(const char* suffix, bool clean) {
    const sMetaData& m = *mTask.meta;
    if (!CRPCClient::instance) {
        CLogger::Print("SPD: CH%d #%07d failed to write inputs (RPC client not available)\n",
                       static_cast<int>(m.channel), m.frameNumber);
        return;
    }
    const uint32_t bytes = ImageBytes();
    if (!bytes) return;
    char name[kNameBytes + 1];
    const sMetaData::sSplitPdImage& d = m.splitPdImage;
    const int n = snprintf(name, sizeof name, "CH%d-%08d-pos%03d%s.%dx%d-%d.spd", static_cast<int>(m.channel),
                           m.frameNumber, SPD::Get<int16_t>(mTask.view, SPD::kLensAt), suffix,
                           static_cast<int>(d.width), static_cast<int>(d.height), static_cast<int>(d.paddedLineSize));
    // snprintf returns the length it would have needed, so a larger number means a truncated name
    // and no file is written. The extra byte in the array is for the terminator.
    if (n <= 0 || static_cast<size_t>(n) > kNameBytes) return;
    if (clean) ZIV_cache_clean(mTask.image->BlockAddress(0), bytes);
    WriteFile(name, mTask.image->BlockAddress(0), bytes);
}

void CSPD::DumpContext(bool clean) {
    const sMetaData& m = *mTask.meta;
    if (!CRPCClient::instance) {
        CLogger::Print("SPD: CH%d #%08d failed to write context (RPC client not available)\n",
                       static_cast<int>(m.channel), m.frameNumber);
        return;
    }
    char name[kNameBytes + 1];
    const int n = snprintf(name, sizeof name, "CH%d-%08d-pos%03d.ctx", static_cast<int>(m.channel), m.frameNumber,
                           SPD::Get<int16_t>(mTask.view, SPD::kLensAt));
    if (n <= 0 || static_cast<size_t>(n) > kNameBytes) return;
    // The full context includes the working area of the sums, about a megabyte; otherwise only the
    // leading kHeaderBytes are written.
    const uint32_t bytes = mWriteFlags & kDumpContext ? SPD::kContextBytes : kHeaderBytes;
    if (clean) ZIV_cache_clean(mTask.address, bytes);
    WriteFile(name, mTask.address, bytes);
}

// Completes a frame in a fixed order: result, metadata, dumps, post, release. The status is read
// once at the top and still decides about the stop event after the frame is gone.
void CSPD::OnDone() {
    const uint32_t status = Status();
    const size_t ch = mChannel;
    if (!mTask.view || !mTask.meta) {
        ReleaseFrame();
        return;
    }
    SPD::Context* c = mTask.view;
    sMetaData& m = *mTask.meta;
    if (mLogFlags & 0x100) {
        const uint32_t hz = IspTimestampFrequency();
        // Multiplying before dividing keeps the fraction: 48000 ticks at 24 MHz are 2000 us,
        // logged as 2.00 ms. A zero frequency gives 0.
        const uint64_t us = hz ? (IspTimeCodeGet() - mTask.start) * 1000000 / hz : 0;
        CLogger::Print("SPD: CH%zu #%07d %s (mode=%s, rpc=%s, %.2f ms)\n", ch, m.frameNumber, "CSPD::Complete",
                       ModeName(mTask.mode), RemoteStatusName(status),
                       static_cast<double>(static_cast<float>(us) / 1000.0f));
    }
    // A frame whose output is dumped is not passed on to the next stage.
    const bool dumpOut = mWriteCount && (mWriteFlags & kDumpOutput);
    bool passOn = !dumpOut;
    if (mTask.remote) {
        // The remote side wrote to memory behind this processor's cache, so the result and the
        // output geometry must be invalidated before they are read.
        ZIV_dcache_invalidate(c, 12);
        ZIV_dcache_invalidate(c->bytes + SPD::kOutputAt, 24);
        // Two things have to hold: the call itself succeeded and the filter reported 0.
        passOn = passOn && status == kStatusOk && SPD::Get<int32_t>(c, SPD::kResultAt) == 0;
    } else if (mTask.mode == kLocal) {
        // The filtered samples may still sit in this processor's cache; later readers may fetch
        // them from memory.
        if (const uint32_t bytes = ImageBytes()) ZIV_cache_clean(mTask.image->BlockAddress(0), bytes);
        passOn = passOn && SPD::Get<int32_t>(c, SPD::kResultAt) == 0;
    }
    // A bypassed frame ran no filter, so the output fields would be those of an earlier frame.
    if (mTask.mode != kBypass) {
        sMetaData::sSplitPdImage& d = m.splitPdImage;
        d.width = SPD::Get<uint32_t>(c, SPD::kOutputAt);
        d.height = SPD::Get<uint32_t>(c, SPD::kOutputAt + 4);
        d.scale = static_cast<uint8_t>(SPD::Get<uint32_t>(c, SPD::kOutputAt + 8));
        d.totalSize = SPD::Get<uint32_t>(c, SPD::kOutputAt + 16);
        d.paddedLineSize = SPD::Get<uint32_t>(c, SPD::kOutputAt + 20);
        // The record has no packed line length, so it is derived again: a width of 1920 gives 2880
        // bytes.
        d.byteLineSize = (d.width * 3 + 1) >> 1;
        if (mLogFlags & 0x100) LogImage("out", d);
    }
    if (mWriteCount) {
        if (dumpOut) DumpImage("-out", !mTask.remote);
        if (mWriteFlags & (kDumpHeader | kDumpContext)) DumpContext(!mTask.remote);
        // Each frame that gets this far uses up one count, whichever flags are set. The count
        // drops only here, so the input and output dumps of a frame see the same value.
        --mWriteCount;
        if (mWriteCount)
            CLogger::Print("SPD: CH%zu finished writing #%08d (%d to go)\n", ch, m.frameNumber, mWriteCount);
        else CLogger::Print("SPD: CH%zu finished writing #%08d (done)\n", ch, m.frameNumber);
    }
    CPipe* out = OutputPipe(0);
    if (passOn && out) {
        // Image first and metadata second is the same order OnProcess expects on its own input.
        CBuffer* b[2] = {mTask.image, mTask.metadata};
        ruzMsg msg;
        // A failed post is not retried: the warning is logged and the frame is released like any
        // other.
        if ((!msg.SetBuffers(0, 2, b, kMessageMetaBytes, mTask.messageMeta) || out->Post(&msg, 0) != 0) &&
            DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", mSource, __LINE__, "%s: %s: ch %zu PCE filter outputPipe failed, may be busy!\n",
                           Name(), "Complete", ch);
    }
    ReleaseFrame();
    // The stop is posted only after the frame's buffers have been given back.
    if (status == kStatusTearDown) PostEvent(kEvStop);
}

void CSPD::LogImage(const char* which, const sMetaData::sSplitPdImage& d) const {
    const size_t ch = mChannel;
    const struct {
        const char* name;
        uint32_t value;
    } lines[] = {{"totalSize     ", d.totalSize},      {"width         ", d.width},  {"byteLineSize  ", d.byteLineSize},
                 {"paddedLineSize", d.paddedLineSize}, {"height        ", d.height}, {"sizePacket    ", d.sizePacket},
                 {"intRate       ", d.intRate},        {"scale         ", d.scale},  {"diffLR        ", d.diffLR}};
    for (const auto& l : lines) CLogger::Print("SPD: CH%zu %s.%s = %d\n", ch, which, l.name, static_cast<int>(l.value));
}

// Gives the buffers back without reading a result, writing dumps or counting the frame.
void CSPD::OnDiscard() { ReleaseFrame(); }

// Any of the three may be null after an incomplete input. Clearing mTask afterwards makes a second
// call harmless, as no pointer is left to release twice.
void CSPD::ReleaseFrame() {
    for (CBuffer* b : {mTask.context, mTask.image, mTask.metadata})
        if (b) b->Release(false, false);
    mTask = {};
}
