/*
 * Runs the blur metric on one frame at a time as a pipeline filter. OnProcess takes the pyramid
 * and metadata buffers from the queue entry into mTask, and Process fills and prepares the
 * context, then has it scored remotely or, failing that, on the local processor. Both ways end in
 * OnDone, which copies the scores into an output buffer, posts it and releases the frame. mTask
 * carries all per-frame state between these steps, so the buffers it holds must be released before
 * it is cleared or refilled.
 */
#include "camera/algorithms/blurm/blurm_filter.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/lens_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"

namespace {

constexpr unsigned long kAlign = 64, kNoStride = 0;
constexpr unsigned long kContextSize = BlurM::kContextBytes, kOutputSize = sBlurMOutput::kBytes;
constexpr unsigned long kOutputs = 3;
// Limits the debug dump, which may write one plane more than the three levels that are scored.
constexpr uint32_t kMaxPlanes = 4;
constexpr const char* kSource = "filters/Algorithm/BlurM/CBlurM";

uint32_t low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The tests run from left to right, so the block is only queried once its index is known to exist.
// Callers pass an unusable plane on as address, size and stride 0.
bool planeUsable(const CBuffer* b, uint32_t k) {
    return b && k < b->BlockCount() && b->BlockAddress(k) && b->BlockPayload(k);
}

// A plane's bytes: its payload, never past the plane itself.
uint32_t planeBytes(const CBuffer* b, uint32_t k) {
    return b->BlockPayload(k) < b->BlockSize(k) ? b->BlockPayload(k) : b->BlockSize(k);
}

}  // namespace

CBlurM::CBlurM(const char* name, CObject* parent, int priority, unsigned long channel)
    : CRemoteFrameFilter(name, parent, priority, channel, kSource) {
    // The size has to come from the same count, block size and alignment as the pool built on this
    // memory below.
    const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(1, 1, &kContextSize, &kAlign);
    if (CSharedMemory::instance)
        mContextMemory = CSharedMemory::instance->Malloc(bytes, kTag, this, nullptr, 0, __FILE__, __LINE__);
    // Remembered because it decides two things later: whether Process may run remotely and whether
    // the destructor has memory to free.
    mContextShared = mContextMemory != nullptr;
    // Without host-shared memory the context comes from the framework heap
    // and every frame runs locally.
    if (mContextMemory)
        mContextPool = new CBufferPoolStatic("BlurMContextPool", this, mContextMemory, bytes, 1, 1, &kContextSize,
                                             &kAlign, &kNoStride);
    else mContextPool = new CBufferPoolStatic("BlurMContextPool", this, 1, 1, &kContextSize, &kAlign, &kNoStride);
    mOutputPool = new CBufferPoolStatic("BlurMOutputPool", this, kOutputs, 1, &kOutputSize, &kAlign, &kNoStride);
    // Comes last, so both pools exist before the task can receive a frame.
    SpawnTask(-1);
}

// The pools go first, because the context pool lies in the shared memory that is freed after them.
CBlurM::~CBlurM() {
    delete mOutputPool;
    delete mContextPool;
    if (mContextShared && CSharedMemory::instance) CSharedMemory::instance->Free(mContextMemory);
}

bool CBlurM::Property(bool write, uint32_t id, uint32_t* value) {
    switch (id) {
        case kPropWrite:
            // The number of frames still to dump; DumpContext lowers it by one per frame.
            if (write) mWriteCount = *value;
            CLogger::Print("BlurM: %s ISP_PROPERTY_BLURM_WRITE = %d\n", write ? "set" : "get", mWriteCount);
            break;
        case kPropLog:
            if (write) mLogFlags = *value;
            CLogger::Print("BlurM: %s ISP_PROPERTY_BLURM_LOG = 0x%08X\n", write ? "set" : "get", mLogFlags);
            break;
        case kPropRpcMode:
            if (write) {
                CLogger::Print("BlurM: set ISP_PROPERTY_BLURM_RPC_MODE = %d\n", *value);
                // 0 scores locally, 1 sends the frame and waits, 2 sends it and lets a later event
                // finish it. A larger value is logged and leaves the mode as it was, yet the call
                // still returns true.
                if (*value <= 2) mRpcMode = *value;
                else
                    CLogger::Print("BlurM: invalid RPC mode (%d), property ISP_PROPERTY_BLURM_RPC_MODE not set\n",
                                   *value);
            } else {
                CLogger::Print("BlurM: get ISP_PROPERTY_BLURM_RPC_MODE = %d\n", mRpcMode);
            }
            break;
        default: LogError("unexpected property with id = 0x%08X\n", id); return false;
    }
    // Only a read fills *value. An unknown id has already returned false and leaves it untouched.
    if (!write) *value = id == kPropWrite ? mWriteCount : id == kPropLog ? mLogFlags : mRpcMode;
    return true;
}

// The lens position the frame was taken at: the lens service's move in
// force at the frame's start (its target, or its start while it holds),
// else the frame record's own.
uint16_t CBlurM::LensPosition() const {
    const sMetaData& m = *mTask.meta;
    uint64_t lo = 0, hi = 0;
    bool extrapolate = true;  // the newest move before the frame, when none is later
    _sLenPositionZ z = {};
    CLensService* s = CLensService::instance;
    // Every step must succeed, and the move found must not be later than the frame. If one test
    // fails, or the frame has no time stamp, the position from the metadata is used.
    if (s && m.timeStamp && s->GetLenZIndexByTs(m.timeStamp, lo, hi, extrapolate, m.channel) == 0 &&
        s->GetLenZByIndex(lo, &z, m.channel) == 0 && z.timestamp <= m.timeStamp)
        return z.kind == _sLenPositionZ::kHold ? z.start : z.target;
    return static_cast<uint16_t>(m.lensPosition);
}

// Read from the bytes copied out of the message, not from the metadata buffer, so the error path
// for a frame without metadata can still log it.
uint32_t CBlurM::Frame() const { return camera_bytes::Arg<uint32_t>(mTask.messageMeta, 0); }

// Level k of the input: its size halved (rounding up) k + 1 times.
uint16_t CBlurM::LevelSize(uint32_t size, unsigned k) const {
    // Level 0 is already half the input size. A height of 1081 gives 541, 271 and 136.
    for (unsigned i = 0; i <= k; ++i) size = (size + 1) >> 1;
    return static_cast<uint16_t>(size);
}

void CBlurM::OnProcess(CMsgQueue::sEntry* e) {
    mTask = {};
    mTask.context = mContextPool ? mContextPool->Get(0) : nullptr;
    mTask.output = mOutputPool ? mOutputPool->Get(0) : nullptr;
    // The first two buffers are kept in mTask and given back by ReleaseFrame. The loop below
    // releases further ones at once, since nothing else would.
    mTask.pyramid = e->count > 0 ? e->ref.buffers[0] : nullptr;
    mTask.metadata = e->count > 1 ? e->ref.buffers[1] : nullptr;
    for (uint64_t i = 2; i < e->count && i < CMsgQueue::kBuffers; ++i)
        if (e->ref.buffers[i]) e->ref.buffers[i]->Release(false, false);
    memcpy(mTask.messageMeta, e->ref.extra,
           e->ref.extraLength < kMessageMetaBytes ? e->ref.extraLength : kMessageMetaBytes);
    // The entry goes back only after its buffers and extra bytes have been taken over; e must not
    // be read after this.
    mEntries->Return(e);
    const CBuffer* m = mTask.metadata;
    // The block is read as sMetaData only when it is large enough to hold one; otherwise the frame
    // counts as having no metadata.
    if (m && m->BlockCount() && m->BlockAddress(0) && m->BlockSize(0) >= sizeof(sMetaData))
        mTask.meta = static_cast<const sMetaData*>(m->BlockAddress(0));
    if (mTask.context && mTask.context->BlockCount()) {
        mTask.address = static_cast<uint8_t*>(mTask.context->BlockAddress(0));
        // The processor reaches host-shared memory at the address the host uses.
        mTask.view = reinterpret_cast<BlurM::Context*>(mTask.address);
    }
    if (!mTask.view || !mTask.meta || !mTask.pyramid) {
        LogError("CH%zu #%08d frame without %s, not scored\n", static_cast<size_t>(mChannel), Frame(),
                 !mTask.view   ? "context"
                 : !mTask.meta ? "metadata"
                               : "pyramid");
        // The status has to be set before the event, because OnDone reads it. There it prevents
        // publishing, while the buffers that did arrive are still released.
        SetStatus(kStatusOthers);
        PostEvent(kEvDone);
        return;
    }
    Process();
}

// Needs a live RPC client and metadata in mTask; both dump methods test for the client before they
// call it.
void CBlurM::WriteFile(const char* name, const void* data, uint32_t size) {
    CRPCClient* c = CRPCClient::instance;
    const uint32_t s = c->FileWrite(name, static_cast<uint32_t>(strnlen(name, kNameBytes)), data, size, 0);
    CLogger::Print("BlurM: CH%d wrote %s (%zu bytes, status = %s)\n", static_cast<int>(mTask.meta->channel), name,
                   static_cast<size_t>(size), RemoteStatusName(s));
}

void CBlurM::DumpInputs() {
    const sMetaData& m = *mTask.meta;
    if (!CRPCClient::instance) {
        CLogger::Print("BlurM: CH%d #%08d failed to write inputs (RPC client not available)\n",
                       static_cast<int>(m.channel), m.frameNumber);
        return;
    }
    const uint16_t w = camera_bytes::Arg<uint16_t>(mTask.messageMeta, 4),
                   h = camera_bytes::Arg<uint16_t>(mTask.messageMeta, 6);
    const CBuffer* p = mTask.pyramid;
    for (uint32_t k = 0; k < p->BlockCount() && k < kMaxPlanes; ++k) {
        if (!planeUsable(p, k)) continue;
        char name[kNameBytes + 1];
        const int n =
            snprintf(name, sizeof name, "CH%d-%08d-pos%d.%dx%d.%zu.%zux%zu-%zu.pyr", static_cast<int>(m.channel),
                     Frame(), mTask.lens, w, h, static_cast<size_t>(k), static_cast<size_t>(LevelSize(w, k)),
                     static_cast<size_t>(LevelSize(h, k)), static_cast<size_t>(p->BlockStride(k)));
        // snprintf returns the length the name would have had, so a name that was cut short is
        // skipped and not written under a wrong name.
        if (n <= 0 || static_cast<size_t>(n) > kNameBytes) continue;  // the host's name field holds 192 bytes
        WriteFile(name, p->BlockAddress(k), planeBytes(p, k));
    }
}

void CBlurM::FillContext() {
    BlurM::Context* c = mTask.view;
    const sMetaData& m = *mTask.meta;
    const CBuffer* p = mTask.pyramid;
    const uint16_t w = camera_bytes::Arg<uint16_t>(mTask.messageMeta, 4),
                   h = camera_bytes::Arg<uint16_t>(mTask.messageMeta, 6);
    memset(c->bytes + BlurM::kDescriptorsAt, 0, BlurM::kLevels * BlurM::kDescriptorBytes + 12);
    BlurM::Set<uint32_t>(c, BlurM::kLevelCountAt, BlurM::kLevels);
    for (unsigned k = 0; k < BlurM::kLevels; ++k) {
        const uint32_t d = BlurM::kDescriptorsAt + BlurM::kDescriptorBytes * k;
        // A level without a usable plane still gets its index and dimensions, but size and stride
        // 0.
        const bool has = planeUsable(p, k);
        BlurM::Set<uint8_t>(c, d, static_cast<uint8_t>(k));
        BlurM::Set<uint32_t>(c, d + BlurM::kDescWidth, LevelSize(w, k));
        BlurM::Set<uint32_t>(c, d + BlurM::kDescHeight, LevelSize(h, k));
        BlurM::Set<uint32_t>(c, d + BlurM::kDescSize, has ? planeBytes(p, k) : 0);
        BlurM::Set<uint32_t>(c, d + BlurM::kDescStride, has ? p->BlockStride(k) : 0);
    }
    BlurM::Set<uint32_t>(c, BlurM::kInputWidthAt, w);
    BlurM::Set<uint32_t>(c, BlurM::kInputHeightAt, h);
    BlurM::Set<uint16_t>(c, BlurM::kChannelAt, static_cast<uint16_t>(m.channel));
    BlurM::Set<uint32_t>(c, BlurM::kFrameAt, Frame());
    BlurM::Set<uint16_t>(c, BlurM::kLensAt, mTask.lens);
    BlurM::Set<uint16_t>(c, BlurM::kLensUpdateAt, m.lensUpdate ? 1 : 0);
    // Zero, negative, not-a-number and huge values become 0 first, as converting a float outside
    // the 32-bit range to an integer is undefined.
    const float lux = m.lux > 0 && m.lux < 2147483647.0f ? m.lux : 0.0f;
    BlurM::Set<uint16_t>(c, BlurM::kLuxAt, static_cast<uint16_t>(static_cast<int32_t>(lux)));
    // The order must match the record, where start x, start y, width and height are four
    // consecutive arrays of 32 bytes from kWinStartXAt on.
    const uint16_t* windows[4] = {m.afWindowX, m.afWindowY, m.afWindowWidth, m.afWindowHeight};
    for (unsigned a = 0; a < 4; ++a)
        memcpy(c->bytes + BlurM::kWinStartXAt + a * sizeof m.afWindowX, windows[a], sizeof m.afWindowX);
    BlurM::Set<uint16_t>(c, BlurM::kIsDefaultAt, m.isDEFAULT);
    BlurM::Set<uint16_t>(c, BlurM::kIsFDAt, m.isFD);
    BlurM::Set<uint16_t>(c, BlurM::kIsTTFAt, m.isTTF);
}

void CBlurM::Process() {
    const sMetaData& m = *mTask.meta;
    // Has to come first: the dump puts the lens position into its file names and FillContext
    // stores it in the record.
    mTask.lens = LensPosition();
    if (mWriteCount) DumpInputs();
    SetStatus(kStatusOk);
    BlurM::Context* c = mTask.view;
    // Written before Prepare and the scoring, which both take their log switch from the record.
    // Only the low byte of the flags is passed on.
    BlurM::Set<uint8_t>(c, BlurM::kLogAt, static_cast<uint8_t>(mLogFlags));
    if (mLogFlags & 1) {
        CLogger::Print("BlurM: CH%d #%08d POS %3d LUX %6.1f isDEFAULT=%d isFD=%d isTTF=%d\n",
                       static_cast<int>(m.channel), Frame(), mTask.lens, static_cast<double>(m.lux), m.isDEFAULT,
                       m.isFD, m.isTTF);
        CLogger::Print("BlurM: sizeof(pTask->pContext->buffers)=%lu\n", static_cast<unsigned long>(BlurM::kWorkBytes));
        for (unsigned i = 0; i < sMetaData::kAFWindows; ++i) {
            const int x = m.afWindowX[i], y = m.afWindowY[i], w = m.afWindowWidth[i], h = m.afWindowHeight[i];
            CLogger::Print("BlurM: WIN[%d][sx,sy,ex,ey,w,h]=[%d, %d, %d, %d, %d, %d]\n", static_cast<int>(i), x, y,
                           x + w, y + h, w, h);
        }
    }
    FillContext();
    // Lays out windows and tiles from the fields FillContext has just written, so the two calls
    // cannot be swapped.
    BlurM::Prepare(c);
    const CBuffer* p = mTask.pyramid;
    // The remote run needs a nonzero mode, a context in shared memory and a client with the
    // required capability. Otherwise the frame is scored below.
    if (mRpcMode != 0 && mContextShared && Client(kCapabilityBit)) {
        // Writes the cached context out to memory, so that the remote side reads this frame's
        // data. It must follow the last write to the record.
        ZIV_cache_clean(c, BlurM::kContextBytes);
        CRPCClient::_sRPCUserRequestCmd& r = mTask.request;
        r = {};
        r.procedure = kProcedure;
        r.count = 1 + BlurM::kLevels;
        // Descriptor 0 is the whole context, 1 to 3 are the pyramid levels, with address and size
        // 0 for an unusable plane.
        r.descriptors[0] = {low32(mTask.address), BlurM::kContextBytes};
        for (unsigned k = 0; k < BlurM::kLevels; ++k)
            r.descriptors[1 + k] = {planeUsable(p, k) ? low32(p->BlockAddress(k)) : 0u,
                                    planeUsable(p, k) ? planeBytes(p, k) : 0u};
        const bool blocking = mRpcMode == 1;
        // If sending fails, control falls through to the local scoring, so the frame is not lost.
        // A blocking call has its answer on return and posts the done event itself.
        if (SendRemote(&r, blocking)) {
            mTask.remote = true;
            if (blocking) PostEvent(kEvDone);
            return;  // non-blocking: the done semaphore ends the frame
        }
    }
    const uint8_t* planes[BlurM::kLevels] = {};
    for (unsigned k = 0; k < BlurM::kLevels; ++k)
        if (planeUsable(p, k)) planes[k] = static_cast<const uint8_t*>(p->BlockAddress(k));
    BlurM::Process(c, planes);
    // Set again after the local run, so that a status left by a failed send cannot make OnDone
    // drop these scores.
    SetStatus(kStatusOk);
    PostEvent(kEvDone);
}

void CBlurM::DumpContext() {
    const sMetaData& m = *mTask.meta;
    if (!CRPCClient::instance) {
        CLogger::Print("BlurM: CH%d #%08d failed to write context (RPC client not available)\n",
                       static_cast<int>(m.channel), Frame());
    } else {
        char name[kNameBytes + 1];
        const int n =
            snprintf(name, sizeof name, "CH%d-%08d-pos%d.ctx", static_cast<int>(m.channel), Frame(), mTask.lens);
        if (n > 0 && static_cast<size_t>(n) <= kNameBytes) WriteFile(name, mTask.address, BlurM::kContextBytes);
    }
    // Counts down even when no client was there to write, so a dump request ends after the given
    // number of frames. The caller has checked that the count is not 0.
    --mWriteCount;
    if (mWriteCount)
        CLogger::Print("BlurM: CH%zu finished writing #%08d (%d to go)\n", static_cast<size_t>(mChannel), Frame(),
                       mWriteCount);
    else CLogger::Print("BlurM: CH%zu finished writing #%08d (done)\n", static_cast<size_t>(mChannel), Frame());
}

void CBlurM::OnDone() {
    const uint32_t status = Status();
    if (mTask.view) {
        BlurM::Context* c = mTask.view;
        // Twelve bytes cover the record's first three fields up to the result. With the output
        // block on the next line, this makes the processor fetch what a remote run wrote instead
        // of stale cache lines.
        ZIV_dcache_invalidate(c, 12);
        ZIV_dcache_invalidate(c->bytes + BlurM::kOutputAt, sBlurMOutput::kBytes);
        if (mWriteCount && mTask.meta) DumpContext();
        if (status != kStatusOk && mTask.remote)
            RUZ_ERR(mSource, "RPC ERROR: BLURM RPC_STATUS=%s!!!\n", RemoteStatusName(status));
        CPipe* out = OutputPipe(0);
        // Scores go out only with a good status, a zero result, a connected pipe and a large
        // enough output buffer. If one is missing, no message is sent for the frame, but it is
        // still released below.
        if (status == kStatusOk && mTask.output && BlurM::Get<int32_t>(c, BlurM::kResultAt) == 0 && out &&
            mTask.output->BlockCount() && mTask.output->BlockSize(0) >= sBlurMOutput::kBytes) {
            // Copied into a buffer of its own, as the context is released with the frame. The
            // write-back comes before the post, so a receiver that bypasses this cache sees the
            // scores.
            memcpy(mTask.output->BlockAddress(0), c->bytes + BlurM::kOutputAt, sBlurMOutput::kBytes);
            mTask.output->PayloadSet(sBlurMOutput::kBytes);
            mTask.output->WriteBack();
            ruzMsg msg;
            if (msg.SetBuffers(0, 1, &mTask.output)) out->Post(&msg, 0);
        }
    }
    ReleaseFrame();
    // The stop event follows the release, so no frame buffers are still held when the filter
    // stops.
    if (status == kStatusTearDown) PostEvent(kEvStop);
}

// A discarded frame publishes nothing, but its buffers still have to go back.
void CBlurM::OnDiscard() { ReleaseFrame(); }

void CBlurM::ReleaseFrame() {
    for (CBuffer* b : {mTask.output, mTask.context, mTask.pyramid, mTask.metadata})
        if (b) b->Release(false, false);
    // Clearing the pointers makes a second call harmless and leaves no view of a context that was
    // already returned.
    mTask = {};
}
