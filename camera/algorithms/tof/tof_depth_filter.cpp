// The time-of-flight depth filter's object: its FIFO of clouds fed by the
// dynamic pool's callback, its pins, commands and tuning, the per-cloud
// record of each enabled channel and the spot verdict's message.
#include "camera/algorithms/tof/tof_depth_filter.h"

#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/camera_utils.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"

using namespace tof;

namespace {

// Entry 1 is the spot count and is kept as a plain number. The other entries cross the command
// interface in 1/256 units, so the 4.0 of entry 0 corresponds to a host value of 1024.
constexpr float kDefaults[CDepthProcTof::kParams] = {4.0f, 5.0f, 40.0f, 6.0f, 4.0f};
constexpr const char* kInjectFile = "pointCloudData.bin";
constexpr uint32_t kInjectTag = 0x544F4644;  // 'TOFD'

// The trailer is addressed by byte offset, so the word is copied out with memcpy rather than read
// through a cast pointer, which would need alignment. The caller must keep at + 4 within the
// trailer.
uint32_t TrailerWord(const sCIspTofDepthPointCloud& c, size_t at) {
    uint32_t v;
    memcpy(&v, c.trailer + at, sizeof v);
    return v;
}

}  // namespace

// ---- the base: commands under its lock ----

CDepthProcBase::CDepthProcBase(const char* name, CObject* parent, int priority, unsigned long channels)
    : CMultiFilter(name, parent, priority, channels, 1, 2, channels, 1, 2, 2) {
    // Without a resource pool the lock stays null, and the destructor then has nothing to return.
    mLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
}

CDepthProcBase::~CDepthProcBase() {
    if (mLock && CResourcePool::instance) CResourcePool::instance->Return(mLock);
}

// Takes the lock for the whole round trip, so commands from several threads run one after another
// and mSequence is not advanced by two callers at once. Code that already holds mLock, such as
// SpecialFn, calls Send instead.
int CDepthProcBase::Post(uint32_t id, uint32_t property, uint32_t value, uint64_t channel, uint32_t* answer) {
    CScopedLock lock(mLock);
    return Send(id, property, value, channel, answer);
}

// Packs the request into 24 bytes: property at 0, value at 4, channel at 8 and result at 16, with
// the last four bytes left zero. CmdProcessor answers in the same payload, so both sides must
// change together if the layout does.
int CDepthProcBase::Send(uint32_t id, uint32_t property, uint32_t value, uint64_t channel, uint32_t* answer) {
    uint8_t p[24] = {};
    memcpy(p, &property, 4);
    memcpy(p + 4, &value, 4);
    memcpy(p + 8, &channel, 8);
    // The result starts as -1, so a payload that comes back without a written answer reads as
    // refused.
    int32_t result = -1;
    memcpy(p + 16, &result, 4);
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mSequence++, static_cast<int32_t>(id), sizeof p, p)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    const uint8_t* back = cmd.msg.CmdPayload();
    memcpy(&result, back + 16, 4);
    // The answer is stored only on success; after a refusal the caller's variable keeps what it
    // held.
    if (answer && result == 0) memcpy(answer, back + 4, 4);
    return result;
}

int CDepthProcBase::PropertyWrite(uint32_t property, uint32_t value, uint64_t channel) {
    return Post(kCmdWrite, property, value, channel, nullptr);
}

int CDepthProcBase::PropertyRead(uint32_t property, uint64_t channel, uint32_t* value) {
    return Post(kCmdRead, property, 0, channel, value);
}

// ---- the filter ----

CDepthProcTof::CDepthProcTof(const char* name, CObject* parent, int priority, unsigned long channels)
    : CDepthProcBase(name, parent, priority, channels < kChannels ? channels : kChannels) {
    mHistogram = static_cast<sHistogram*>(_ruzCalloc(1, sizeof(sHistogram)));
    mParts = static_cast<sPartitionParts*>(_ruzCalloc(1, sizeof(sPartitionParts)));
    // Runs after the two allocations, because it clears them too, and before Spawn, so the task
    // starts with the default tuning and all channels disabled.
    ResetDepthProcParamsState();
    CTofFocusDepth::Publish(&mFocusDepth);
    mFifoLock = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    mFifo = new CFifo(kFifoEntries);
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) mFifoSem = ruzPooledSemaphoreTake();
    mSems[0] = mFifoSem;
    // The task gives the semaphore back when it ends.
    if (!mFifoSem || Spawn(kStackWords, 1, mSems, true) != 0) {
        RUZ_ERR(__FILE__, "%s: %s: Initalize failed!\n", Name(), "CDepthProcTof");
        return;
    }
    Setup();
}

CDepthProcTof::~CDepthProcTof() {
    // The order matters. The task is stopped before anything it uses goes away, and the pool
    // callback is unregistered before the FIFO is emptied, so that no buffer is queued behind the
    // loop or into a deleted FIFO.
    Stop();
    TearDown();
    CTofFocusDepth::Withdraw(&mFocusDepth);
    if (mCloudPool) mCloudPool->UnregisterCallbackCBufferReady(&CDepthProcTof::DataBuffRecieved);
    // Queued buffers still carry the reference taken in DataBuffRecieved; it has to be given back
    // here or the pool would not get them again.
    while (mFifo && mFifo->Count())
        if (auto* b = static_cast<CBuffer*>(mFifo->Get())) b->Release(false, false);
    delete mFifo;
    if (mFifoLock && CResourcePool::instance) CResourcePool::instance->Return(mFifoLock);
    _ruzFree(mHistogram);
    _ruzFree(mParts);
    if (mInjected && CSharedMemory::instance) CSharedMemory::instance->Free(mInjected);
}

bool CDepthProcTof::Error() const { return DbgLevel() >= kDbgLevelError; }

// Returns configuration, tuning, scratch memory and smoothing to their starting state. Zeroed
// configurations disable the channels until BufferProcessor receives new records. The published
// records and the cloud counter are left as they are.
void CDepthProcTof::ResetDepthProcParamsState() {
    memset(mConfig, 0, sizeof mConfig);
    memcpy(mParam, kDefaults, sizeof mParam);
    // kNoParam lies above kParams, so a value write or read is refused until a parameter has been
    // selected.
    mSelected = kNoParam;
    if (mHistogram) memset(mHistogram, 0, sizeof *mHistogram);
    if (mParts) memset(mParts, 0, sizeof *mParts);
    mTemporal = {};
    mPublishedFlag = 0;
}

// Takes the FIFO's lock because the callback adds entries on another thread while the task removes
// them.
unsigned long CDepthProcTof::Queued() const {
    CScopedLock lock(mFifoLock);
    return mFifo ? mFifo->Count() : 0;
}

void CDepthProcTof::Info() const {
    CMultiFilter::Info();
    CLogger::Print("  clouds processed %u, queued %lu\n", mProcessed, Queued());
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (!mConfig[ch].enabled) continue;
        const sDepthResult& r = mPublished[ch].result[1];
        CLogger::Print(
            "  CH %u: target %.0f mm (invalid %u), region %.0f mm (invalid %u, kind %u) at %u %u %u %u "
            "step %u\n",
            ch, static_cast<double>(mPublished[ch].result[0].targetDepth), mPublished[ch].result[0].invalid,
            static_cast<double>(r.targetDepth), r.invalid, r.kind, r.region.x, r.region.y, r.region.w, r.region.h,
            r.step);
    }
}

// ---- the clouds' way in ----

int CDepthProcTof::BufferPool(unsigned long index, CBufferPool* pool) {
    // Only even pool pins can be the source of clouds. Odd ones, such as the pool Forward takes
    // its buffers from, are bound without a callback.
    const bool dynamicPin = index % 2 == 0;
    // Moving to another pool, or to none, detaches the old one first: unregister the callback,
    // process what is still queued, then forget the pool. Binding the same pool again skips this
    // and keeps the registration.
    if (dynamicPin && mCloudPool && mCloudPool != pool) {
        if (mCloudPool->UnregisterCallbackCBufferReady(&CDepthProcTof::DataBuffRecieved) != 0 && Error())
            RUZ_ERR(__FILE__, "%s: %s: Callback unregister failed, pool %p\n", Name(), "BufferPool",
                    static_cast<void*>(mCloudPool));
        // A wake-up for the pool's last buffers is consumed with them.
        if (mFifoSem && ZIV_semaphore_try(ruzSemaphore(mFifoSem)) == ZIV_ST_OK) DataBuffFifoDrain();
        // Cleared only after the drain, since DataBuffFifoDrain refuses to run without a cloud
        // pool.
        mCloudPool = nullptr;
        mFocusDepth.Stop();
    }
    // When the cloud pool was being replaced it is already detached here, so a failed bind leaves
    // the filter without a source of clouds until a later bind succeeds.
    if (CMultiFilter::BufferPool(index, pool) != 0) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: Pool bind failed, pin %zu pool %p\n", Name(), "BufferPool",
                    static_cast<size_t>(index), static_cast<void*>(pool));
        return -1;
    }
    // Pools under the dynamic-pool manager carry its index; others all ones.
    auto* dynamicPool =
        dynamicPin && pool && pool->PoolId() != ~0ull ? static_cast<CBufferPoolDynamic*>(pool) : nullptr;
    // Ordinary pools, a null pool and the pool already registered are finished once the base has
    // bound them; registering the same pool twice is avoided here.
    if (!dynamicPool || dynamicPool == mCloudPool) return 0;
    if (mCloudPool) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: SEMA alreay registered buf %p\n", Name(), "BufferPool",
                    static_cast<void*>(mCloudPool));
        return -1;
    }
    if (dynamicPool->RegisterCallbackCBufferReady(this, &CDepthProcTof::DataBuffRecieved) != 0) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: Callback register failed, pool %p\n", Name(), "BufferPool",
                    static_cast<void*>(pool));
        return -1;
    }
    // Recorded only after registration succeeded, so a later unregister matches a real
    // registration.
    mCloudPool = dynamicPool;
    return 0;
}

// Does as little as possible on the pool owner's thread: it queues a reference and signals,
// leaving the processing to the task through SignalProcessor. A null filter or buffer is ignored.
void CDepthProcTof::DataBuffRecieved(void* self, CBuffer* buffer) {
    auto* f = static_cast<CDepthProcTof*>(self);
    if (!f || !buffer) return;
    const bool errors = f->Error();
    if (!f->mFifoSem) {
        if (errors) RUZ_ERR(__FILE__, "%s: %s: SEMA missing!\n", f->Name(), "DataBuffRecieved");
        return;
    }
    if (!f->mFifo) {
        if (errors) RUZ_ERR(__FILE__, "%s: %s: FIFO missing!\n", f->Name(), "DataBuffRecieved");
        return;
    }
    {
        // The count check and the put share one lock scope, so the free place found by the check
        // is still free at the put.
        CScopedLock lock(f->mFifoLock);
        // A full FIFO keeps nothing more: the buffer stays the pool's.
        if (f->mFifo->Count() >= kFifoEntries) {
            if (errors) RUZ_ERR(__FILE__, "%s: %s: FIFO full!!\n", f->Name(), "DataBuffRecieved");
            return;
        }
        // This reference keeps the buffer from being reused while it waits in the FIFO.
        // DataBuffFifoDrain gives it back after processing, and a failed put gives it back at
        // once.
        buffer->Retain(false, false);
        if (f->mFifo->Put(buffer) != 0) {
            buffer->Release(false, false);
            if (errors) RUZ_ERR(__FILE__, "%s: %s: FIFO put fail!!\n", f->Name(), "DataBuffRecieved");
            return;
        }
    }
    // Signalled after the lock is released, so the woken task does not run straight into it.
    // Dropped buffers return earlier and cause no wake-up.
    ruzPooledSemaphoreSignal(f->mFifoSem);
}

int CDepthProcTof::SignalProcessor(volatile unsigned long* semaphore) {
    if (semaphore != mFifoSem) return 0;
    if (DataBuffFifoDrain() != 0 && Error())
        RUZ_ERR(__FILE__, "%s: %s: Depth pool drain failed\n", Name(), "SignalProcessor");
    return 0;
}

// Empties the FIFO in one go instead of taking one buffer per wake-up, so buffers that arrive
// during processing are handled in the same pass.
int CDepthProcTof::DataBuffFifoDrain() {
    if (!mCloudPool) {
        if (Error()) RUZ_ERR(__FILE__, "%s: %s: Buffer pool missing %u\n", Name(), "DataBuffFifoDrain", 0u);
        return -1;
    }
    for (;;) {
        CBuffer* b = nullptr;
        {
            // The lock covers only the check and the removal. Holding it during the processing of
            // a cloud would block the pool owner's thread in the callback.
            CScopedLock lock(mFifoLock);
            if (!mFifo->Count()) break;
            b = static_cast<CBuffer*>(mFifo->Get());
        }
        if (!b) continue;
        const void* p = b->BlockCount() ? b->BlockAddress(0) : nullptr;
        // The block must hold a whole cloud before it is viewed as one, or the reads would run
        // past its end. A short or missing block is skipped, yet its buffer is still released
        // below.
        if (!p || b->BlockSize(0) < sizeof(sCIspTofDepthPointCloud)) {
            if (Error())
                RUZ_ERR(__FILE__, "%s: %s: No ptr, buf %p DP %p\n", Name(), "DataBuffFifoDrain", static_cast<void*>(b),
                        p);
        } else {
            DepthPointCloudProcess(*static_cast<const sCIspTofDepthPointCloud*>(p));
        }
        b->Release(false, false);
    }
    return 0;
}

// ---- pins and commands ----

void CDepthProcTof::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    // The pin is the input's distance from the channel's first input: 0 carries configurations, 1
    // spot records.
    const unsigned long ch = InputChannelGet(input), pin = input - InputIndexGet(ch, 0, 0);
    CBuffer* b = count ? buffers[0] : nullptr;
    const void* p = b && b->BlockCount() ? b->BlockAddress(0) : nullptr;
    if (pin == 0 && ch < kChannels) {
        // A longer block is accepted and its excess ignored; a shorter one leaves the previous
        // configuration in force. The record is copied, so nothing refers to the buffer after its
        // release.
        if (p && b->BlockSize(0) >= sizeof(sChannelConfig)) memcpy(&mConfig[ch], p, sizeof(sChannelConfig));
        else if (Error())
            RUZ_ERR(__FILE__, "%s: %s: Data err %p %p\n", Name(), "BufferProcessor", static_cast<void*>(b), p);
    }
    // Only the first buffer is read, but all of them are released, also when the data was rejected
    // or the pin is not the configuration's.
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}

void CDepthProcTof::DataProcessor(unsigned long input, unsigned long length, void* data) {
    const unsigned long ch = InputChannelGet(input), pin = input - InputIndexGet(ch, 0, 0);
    if (pin == 1 && ch < kChannels)
        return PDAFSpotRoiDataProcess(static_cast<uint32_t>(ch), static_cast<const uint8_t*>(data), length);
    if (Error()) RUZ_ERR(__FILE__, "%s: %s: Unsupported\n", Name(), "DataProcessor");
}

// Answers in place using Send's layout. The 20 bytes required reach to the end of the result at 16
// to 19. A refused property still returns 0, because the command itself ran; the caller learns of
// the refusal from the result field.
int CDepthProcTof::CmdProcessor(unsigned long id, unsigned long length, unsigned long, void* payload) {
    auto* p = static_cast<uint8_t*>(payload);
    if (!p || length < 20) return -1;
    int32_t result = -1;
    // Without an injected cloud in memory this command falls through to the invalid-id branch and
    // is refused.
    if (id == kCmdInject && mInjected) {
        DepthPointCloudProcess(*mInjected);
        result = 0;
        memcpy(p + 16, &result, 4);
        return 0;
    }
    if (id != kCmdWrite && id != kCmdRead) {
        if (Error()) RUZ_ERR(__FILE__, "%s: %s: Invalid id %zu\n", Name(), "CmdProcessor", static_cast<size_t>(id));
        memcpy(p + 16, &result, 4);
        return -1;
    }
    uint32_t property, value;
    memcpy(&property, p, 4);
    memcpy(&value, p + 4, 4);
    const bool write = id == kCmdWrite;
    // Whatever matches no branch keeps the result -1. Reads undo the scaling of
    // TuningParamValueSet: parameter 0 at its default 4.0 reads as 1024, parameter 1 at 5.0 reads
    // as 5.
    if (write && property == kPropSelect) result = TuningParamSelect(value);
    else if (write && property == kPropValue) result = TuningParamValueSet(value);
    else if (!write && property == kPropSelect) value = mSelected, result = 0;
    else if (!write && property == kPropValue && mSelected < kParams)
        value = static_cast<uint32_t>(mSelected == 1 ? mParam[1] : mParam[mSelected] * 256), result = 0;
    else if (Error())
        RUZ_ERR(__FILE__, "%s: %s: Invalid property %s %x\n", Name(), "CmdPropertyAccess", write ? "Write" : "Read",
                property);
    memcpy(p + 4, &value, 4);
    memcpy(p + 16, &result, 4);
    return 0;
}

int CDepthProcTof::TuningParamSelect(uint32_t index) {
    // A refused index leaves the earlier selection standing, so a following value write still goes
    // to that parameter.
    if (index >= kParams) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: Param %u exceeds max %u\n", Name(), "TuningParamSelect", index, kParams);
        return -1;
    }
    mSelected = index;
    return 0;
}

// Writes the parameter chosen by the last successful select. With 2 selected, 10240 stores 40.0,
// and 0xFFFFFF00 is taken as signed -256 and stores -1.0. With 1 selected, the value is stored
// unscaled and unsigned.
int CDepthProcTof::TuningParamValueSet(uint32_t value) {
    if (mSelected >= kParams) {
        if (Error()) RUZ_ERR(__FILE__, "%s: %s: Unsupported\n", Name(), "TuningParamValueSet");
        return -1;
    }
    // The host's values are 1/256 units, the spot count a plain number.
    mParam[mSelected] =
        mSelected == 1 ? static_cast<float>(value) : static_cast<float>(static_cast<int32_t>(value)) / 256;
    return 0;
}

unsigned long long CDepthProcTof::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                            unsigned long long d) {
    // Four zeros ask for the help without a complaint. A nonzero a, or a d other than 1, prints
    // the arguments as unrecognized and then the help. When a is 0 and d is 1, b and c are not
    // looked at.
    const bool help = !a && !b && !c && !d;
    if (a || (!help && d != 1)) CLogger::Print("Unrecognized param %llx %llx %llx %llx\n", a, b, c, d);
    if (a || help || d != 1) {
        CLogger::Print("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
        CLogger::Print("    [0] [0] [0] [0]: Print help\n");
        CLogger::Print("    [0] [0] [0] [1]: Inject fake depth data\n");
        return 0;
    }
    // A back channel switched off reads nothing and answers "ok": no
    // cloud would come, only the zeros it was cleared to.
    CRPCClient* rpc = CRPCClient::instance;
    if (!rpc || !rpc->Enabled()) {
        CLogger::Print("File access fail: RPC client not available\n");
        return 1;
    }
    // One injection at a time: the next read would overwrite the cloud the
    // task is processing.
    CScopedLock lock(mLock);
    // The back channel reads into memory the host reaches.
    CSharedMemory* shared = CSharedMemory::instance;
    if (!mInjected && shared)
        mInjected = static_cast<sCIspTofDepthPointCloud*>(
            shared->Malloc(sizeof(sCIspTofDepthPointCloud), kInjectTag, this, nullptr, 0, __FILE_NAME__, __LINE__));
    // The memory is allocated on the first injection, reused by later ones and freed in the
    // destructor.
    if (!mInjected) return 1;
    // Cleared before the read, so that a file shorter than the structure leaves zeros behind its
    // data instead of points from the previous injection.
    memset(mInjected, 0, sizeof *mInjected);
    const uint32_t status =
        rpc->FileRead(kInjectFile, static_cast<uint32_t>(strlen(kInjectFile)), mInjected, sizeof *mInjected, 0);
    CLogger::Print("Read %s (%zu bytes, status = %s)\n", kInjectFile, sizeof *mInjected, status ? "fail" : "ok");
    if (status) return 1;
    CLogger::Print("Inject fake depth data, num point cloud %u\n", static_cast<unsigned>(mInjected->count));
    // The file's capture time is replaced by the current one, because ChannelRecord copies the
    // trailer's time into the published record.
    const uint64_t now = IspTimeCodeGet();
    memcpy(mInjected->trailer + kTrailerTimeAt, &now, sizeof now);
    // The task processes clouds from the FIFO meanwhile: the injected one
    // goes its way, not beside it on the caller's thread.
    return Send(kCmdInject, 0, 0, 0, nullptr) == 0 ? 0 : 1;
}

// ---- a cloud ----

void CDepthProcTof::Forward(const sCIspTofDepthPointCloud& cloud) {
    const unsigned long out = OutputIndexGet(0, 0, 1);
    CBufferPool* pool = Pool(PoolIndexGet(0, 0, 1));
    CPipe* pipe = OutputPipe(out);
    // Channel 0's configuration decides on forwarding for the whole filter. This is checked before
    // a buffer is taken, so the early return has nothing to give back.
    if (!mConfig[0].enabled || !mConfig[0].forward || !pipe || !pool) return;
    CBuffer* b = pool->Get(0);
    void* p = b && b->BlockCount() ? b->BlockAddress(0) : nullptr;
    if (!p || b->BlockSize(0) < sizeof cloud) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: DPbuf fail %p %p\n", Name(), "DepthPointCloudProcess", static_cast<void*>(b), p);
        if (b) b->Release(false, false);
        return;
    }
    auto* copy = static_cast<sCIspTofDepthPointCloud*>(p);
    // The limit keeps the copies inside the fixed arrays. The count itself is passed on unlimited,
    // so a reader has to apply the same bound, as SecondMean does.
    const uint32_t n = cloud.count < kMaxPoints ? cloud.count : kMaxPoints;
    copy->count = cloud.count;
    // The two lists are paired by position; a field added to one must be added at the same place
    // in the other.
    float* const to[6] = {copy->confidence, copy->second, copy->weight, copy->x, copy->y, copy->distance};
    const float* const from[6] = {cloud.confidence, cloud.second, cloud.weight, cloud.x, cloud.y, cloud.distance};
    for (int i = 0; i < 6; ++i) memcpy(to[i], from[i], n * sizeof(float));
    memcpy(copy->status, cloud.status, n * sizeof(uint32_t));
    memcpy(copy->trailer, cloud.trailer, sizeof cloud.trailer);
    // The stamp is the time of forwarding. The time in the trailer travels along unchanged.
    const uint64_t now = IspTimeCodeGet();
    memcpy(copy->stamp, &now, sizeof now);
    // The consumer reads the newest cloud only: older ones go back.
    ruzMsg stale;
    // A wait of 0 takes out only what is already in the pipe and ends as soon as it is empty. The
    // removed messages' buffers are released here, since their reader will not see them.
    while (pipe->Pend(&stale, 0) == 0)
        for (uint64_t i = 0; i < stale.BufferCount(); ++i)
            if (CBuffer* s = stale.Buffers()[i]) s->Release(false, false);
    ruzMsg m;
    if (m.SetBuffers(0, 1, &b, 0, nullptr)) Deliver(out, &m, 0);
    b->Release(false, false);
}

// Handles one cloud from start to finish on the filter's task. The regions of all channels share
// mHistogram and mParts as scratch memory, so two clouds must not be processed at once.
void CDepthProcTof::DepthPointCloudProcess(const sCIspTofDepthPointCloud& cloud) {
    ++mProcessed;
    mProcessedOn = ZIV_thread_get_current_id();
    Forward(cloud);
    // Width and height come with each cloud, so the window bounds follow a change of resolution
    // from one cloud to the next.
    const uint32_t W = TrailerWord(cloud, kTrailerWidthAt), H = TrailerWord(cloud, kTrailerHeightAt);
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        if (mConfig[ch].enabled) ChannelRecord(ch, cloud, W, H);
    // Must follow the loop, because it reads the region results that ChannelRecord has just
    // published for this cloud.
    FocusDepthKeep(cloud);
}

// Before a channel is configured a cloud with points says the data is
// usable, so that the focus filter sends the request that configures it
// (it does so only for frames that say so); a configured channel's depth is
// its autofocus region's target, the default the focus filter sent when
// the region is invalid, and then not usable.
void CDepthProcTof::FocusDepthKeep(const sCIspTofDepthPointCloud& cloud) {
    // Read once, so that all channels' entries from one cloud carry the same time.
    const uint64_t now = IspTimeCodeGet();
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        sFocusDepth d{};
        d.present = 1;
        d.state = cloud.count ? kFocusStateUsable : kFocusStateNotUsable;
        d.scale = 1.0f;
        d.timeCode = now;
        if (mConfig[ch].enabled) {
            // Result 1 is the autofocus region; with no mode enabled it is a copy of the large
            // centre window's result.
            const sDepthResult& r = mPublished[ch].result[1];
            d.depthMm = r.targetDepth;
            // Overrides the state set from the point count: a cloud may have points while too
            // little of it supports this region.
            if (r.invalid) d.state = kFocusStateNotUsable;
            // A scale of zero or below is not passed on; the entry then keeps 1.0.
            if (mConfig[ch].scale > 0.0f) d.scale = mConfig[ch].scale;
        }
        mFocusDepth.Keep(ch, d);
    }
}

// ---- the spot verdict ----

void CDepthProcTof::PDAFSpotRoiDataProcess(uint32_t ch, const uint8_t* spots, unsigned long length) {
    // A longer message is accepted, but only its first kSpotRecordBytes are used.
    if (!spots || length < kSpotRecordBytes) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: Data err %p %p\n", Name(), "PDAFSpotRoiDataProcess",
                    static_cast<const void*>(spots), static_cast<const void*>(nullptr));
        return;
    }
    // As the lens controller reads it: status, median defocus, the record.
    uint8_t body[1 + 4 + kSpotRecordBytes];
    // The spots go in first, behind the five bytes for status and defocus, and the verdict is
    // computed from this copy. With 88-byte records the message is 93 bytes long.
    memcpy(body + 5, spots, kSpotRecordBytes);
    // Uses the tuning as it stands now, so a parameter changed by command takes effect with the
    // next spot record.
    const sSpotVerdict v = SpotVerdict(body + 5, mParam);
    body[0] = v.status;
    // The defocus starts at offset 1, which is not aligned for a float, hence the byte copy.
    memcpy(body + 1, &v.defocus, sizeof v.defocus);
    const unsigned long out = OutputIndexGet(ch, 0, 0);
    if (!OutputPipe(out)) {
        if (Error())
            RUZ_ERR(__FILE__, "%s: %s: ch %zu LC pipe on pin %i not found\n", Name(), "PDAFSpotRoiDataProcess",
                    static_cast<size_t>(ch), 0);
        return;
    }
    ruzMsg m;
    // A verdict that cannot be delivered is dropped with a warning and not kept for a retry.
    if (!m.SetData(0, sizeof body, body) || Deliver(out, &m, 0) != 0) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: %s: ch %zu Post to LC failed, may be busy\n", Name(),
                           "PDAFSpotRoiDataProcess", static_cast<size_t>(ch));
    }
}
