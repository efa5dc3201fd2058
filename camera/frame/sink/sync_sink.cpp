#include "camera/frame/sink/sync_sink.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "framework/pools/rtos_pool.h"

namespace {

// The host-visible frame metadata as the sink reads it.
constexpr size_t kTimeStampAt = 4, kFrameAt = 12, kOffsetsAt = 20, kSyncWordAt = 504;
constexpr uint32_t kSectionInput = 0, kSectionChecksum = 47;
constexpr uint32_t kChecksumLimit = 512;
// Above the warnings every 255th frame's timing is printed; at exactly this
// level every frame's.
constexpr int kDbgLevelEveryFrame = 22;
constexpr uint32_t kKindMeta = 0, kKindMeta8 = 8, kKindMeta28 = 28;
constexpr uint32_t kGroupedPins = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 6 | 1u << 8;

const uint8_t* Data(const CBuffer* b, size_t need) {
    if (!b || !b->BlockCount() || b->BlockSize(0) < need) return nullptr;
    return static_cast<const uint8_t*>(b->BlockAddress(0));
}

template <typename T>
bool Field(const CBuffer* b, size_t at, T* out) {
    const uint8_t* d = Data(b, at + sizeof(T));
    if (!d) return false;
    memcpy(out, d + at, sizeof(T));
    return true;
}

// The offset of a section, 0 when absent or outside the buffer.
uint32_t Section(const CBuffer* b, uint32_t section, uint32_t bytes) {
    uint32_t off = 0;
    if (!Field(b, kOffsetsAt + 4 * section, &off) || !off) return 0;
    return uint64_t{off} + bytes <= b->BlockSize(0) ? off : 0;
}

uint32_t Kind(int64_t id) { return static_cast<uint32_t>(id % CSyncSink::kPoolIdsPerChannel); }

uint64_t Now() { return CConfigDrv::instance ? IspTimeCodeGet() : 0; }

uint32_t Us(uint64_t from, uint64_t to) {
    if (!CConfigDrv::instance) return 0;
    return ClockToMicroSecondConvert(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

}  // namespace

CSyncSink::CSyncSink(const char* name, CObject* parent, int priority, unsigned long channels, unsigned long ports,
                     unsigned long inputs, CBufferPoolDynamicManager* manager)
    : CMultiSink(name, parent, priority, channels < kMaxChannels ? channels : kMaxChannels, ports, inputs),
      mChannels(static_cast<uint32_t>(channels < kMaxChannels ? channels : kMaxChannels)),
      mInputsPerChannel(ports * inputs),
      mManager(manager) {
    mRecords = new CPool(static_cast<int>(kRecordsPerChannel * mChannels), sizeof(SyncBuffer), 8);
    for (uint32_t ch = 0; ch < mChannels; ++ch) {
        mFifo[ch] = new CFifo(kRecordsPerChannel);
        mStats[ch].minCadence = ~0u;
    }
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) mReleaseSem = ruzPooledSemaphoreTake();
    mExtraSems[0] = mReleaseSem;
    Spawn(kStackWords, mReleaseSem ? 1 : 0, mExtraSems, true);
    Setup();
}

CSyncSink::~CSyncSink() {
    Stop();
    TearDown();
    for (uint32_t ch = 0; ch < mChannels; ++ch) {
        while (auto* r = static_cast<SyncBuffer*>(mFifo[ch]->Get())) Free(r, false);
        delete mFifo[ch];
    }
    delete mRecords;
}

int64_t CSyncSink::HostPoolId(const CBuffer* b) {
    if (!b || !b->Pool()) return -1;
    const unsigned long long id = b->Pool()->PoolId();
    return id == ~0ull || id > 0x7FFFFFFFull ? -1 : static_cast<int64_t>(id);
}

bool CSyncSink::RefreshChecksum(CBuffer* b) {
    const uint32_t header = Section(b, kSectionChecksum, 4);
    if (!header) return false;
    uint16_t sum = 0, length = 0;
    Field(b, header, &sum);
    Field(b, header + 2, &length);
    const uint32_t input = length ? Section(b, kSectionInput, length) : 0;
    if (!input || input % 4) return false;
    auto* d = static_cast<uint8_t*>(b->BlockAddress(0));
    const auto fresh =
        static_cast<uint16_t>(CRC16Truncated(reinterpret_cast<const uint32_t*>(d + input), kChecksumLimit, length));
    if (fresh != sum) memcpy(d + header, &fresh, sizeof fresh);
    return true;
}

int CSyncSink::HandToHost(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                          void* extra) {
    return mManager ? mManager->GiveAccessToHost(input, count, buffers, extraLength, extra) : -1;
}

bool CSyncSink::Grouped(uint32_t pin) const { return pin < 32 && (kGroupedPins >> pin & 1); }

void CSyncSink::SyncBuffer::Callback(void* record, CBuffer* buffer) {
    // The buffer's lock is a switch point: the sink, woken by an earlier
    // release, may run there, deliver this record and clear it. So the record
    // is read once, after the lock, and a cleared one is left alone.
    auto* r = static_cast<SyncBuffer*>(record);
    if (!r || !buffer || buffer->GetRetain() != 1) return;
    CSyncSink* sink = r->sink;
    if (sink) ruzPooledSemaphoreSignal(sink->mReleaseSem);
}

// ---- arrival ----

void CSyncSink::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                void* extra) {
    const uint32_t ch = static_cast<uint32_t>(input / mInputsPerChannel);
    const uint32_t pin = static_cast<uint32_t>(input % mInputsPerChannel);
    CBuffer* host[kBuffers] = {};
    uint32_t n = 0;
    SyncBuffer* group = nullptr;
    for (unsigned long i = 0; i < count && n < kBuffers; ++i) {
        CBuffer* b = buffers[i];
        if (HostPoolId(b) < 0) continue;
        host[n++] = b;
        if (!group && b->releaseCallback == &SyncBuffer::Callback) group = static_cast<SyncBuffer*>(b->releaseContext);
    }
    if (ch < mChannels && Grouped(pin) && n) {
        if (!group) {
            group = GetSyncBuffer(extra, extraLength, ch * mInputsPerChannel);
            if (group && mFifo[ch]->Put(group) != 0) {
                mRecords->Return(group);
                group = nullptr;
            }
        }
        for (uint32_t i = 0; group && i < n; ++i) {
            CBuffer* b = host[i];
            if (b->releaseContext == group && b->releaseCallback == &SyncBuffer::Callback) continue;
            if (group->count >= kBuffers) break;
            b->Retain(false, false);
            b->releaseContext = group;
            b->releaseCallback = &SyncBuffer::Callback;
            group->buffers[group->count++] = b;
            group->state = 1;
        }
    } else if (n) {
        for (uint32_t i = 0; i < n; ++i)
            if (Kind(HostPoolId(host[i])) == kKindMeta) RefreshChecksum(host[i]);
        for (uint32_t first = 0; first < n; first += kHandOver)
            HandToHost(input, n - first < kHandOver ? n - first : kHandOver, host + first,
                       extraLength > kExtraBytes ? kExtraBytes : extraLength, extra);
    }
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
    CheckSyncBufferQ();
}

CSyncSink::SyncBuffer* CSyncSink::GetSyncBuffer(const void* extra, unsigned long extraLength,
                                                unsigned long firstInput) {
    const uint32_t ch = static_cast<uint32_t>(firstInput / mInputsPerChannel);
    if (ch >= mChannels) return nullptr;
    sChannelStats& s = mStats[ch];
    CFifo* q = mFifo[ch];
    if (q->Count() >= kRecordsPerChannel) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(__FILE__, "sync buffer for ch=%ld is full!!\n", static_cast<long>(ch));
        CLogger::Print("ch=%ld SyncBufQSize=%ld\n", static_cast<long>(ch), static_cast<long>(q->Count()));
        auto* old = static_cast<SyncBuffer*>(q->Get());
        CLogger::Print("  SyncBufQ Head: buffers=%ld are dropped to avoid out-of-order delivery\n",
                       static_cast<long>(old->count));
        for (uint64_t i = 0; i < old->count; ++i)
            CLogger::Print("    ID=%ld, RetainCnt=%d\n", static_cast<long>(Kind(HostPoolId(old->buffers[i]))),
                           old->buffers[i]->GetRetain());
        Free(old, false);
        ++s.drops;
        s.waterMark = kRecordsPerChannel;
    } else if (q->Count() >= s.waterMark) {
        s.waterMark = static_cast<uint32_t>(q->Count() + 1);
    }
    auto* r = static_cast<SyncBuffer*>(mRecords->Get());
    if (!r) return nullptr;
    memset(r, 0, sizeof *r);
    r->sink = this;
    r->input = firstInput;
    r->extraLength = extraLength > kExtraBytes ? kExtraBytes : extraLength;
    if (extra && r->extraLength) memcpy(r->extra, extra, r->extraLength);
    return r;
}

// ---- delivery ----

int CSyncSink::SignalProcessor(volatile unsigned long* semaphore) {
    if (semaphore == mReleaseSem) CheckSyncBufferQ();
    return 0;
}

void CSyncSink::CheckSyncBufferQ() {
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        while (auto* r = static_cast<SyncBuffer*>(mFifo[ch]->PeekByIndex(0))) {
            uint64_t sum = 0;
            for (uint64_t i = 0; i < r->count; ++i) sum += static_cast<uint64_t>(r->buffers[i]->GetRetain());
            r->retainSum = sum;
            if (sum != r->count) break;
            mFifo[ch]->Get();
            Deliver(ch, r);
        }
}

void CSyncSink::HandInParts(SyncBuffer* r) {
    for (uint64_t first = 0; first < r->count; first += kHandOver) {
        const uint64_t n = r->count - first < kHandOver ? r->count - first : kHandOver;
        HandToHost(r->input, n, r->buffers + first, r->extraLength, r->extra);
    }
}

void CSyncSink::Deliver(uint32_t ch, SyncBuffer* r) {
    CBuffer* timed = nullptr;
    for (uint64_t i = 0; i < r->count; ++i) {
        const uint32_t kind = Kind(HostPoolId(r->buffers[i]));
        if (kind == kKindMeta) RefreshChecksum(r->buffers[i]);
        if (!timed && (kind == kKindMeta || kind == kKindMeta8 || kind == kKindMeta28)) timed = r->buffers[i];
    }
    if (r->count > 1 || (r->count == 1 && Kind(HostPoolId(r->buffers[0])) != kKindMeta)) HandInParts(r);
    if (timed) Timing(ch, timed);
    Free(r, false);
}

void CSyncSink::Timing(uint32_t ch, CBuffer* b) {
    sChannelStats& s = mStats[ch];
    uint64_t capture = 0;
    uint32_t frame = 0, sync = 0;
    Field(b, kTimeStampAt, &capture);
    Field(b, kFrameAt, &frame);
    if (const uint32_t input = Section(b, kSectionInput, kSyncWordAt + 4)) Field(b, input + kSyncWordAt, &sync);
    const uint32_t tag = sync & 0xFFFFFF;
    const uint32_t number = tag ? tag : frame;
    const uint64_t now = Now();
    const uint32_t latency = Us(capture, now);
    const uint32_t interval = s.lastCapture ? Us(s.lastCapture, capture) : 0;
    const uint64_t reference = sync >> 31 ? mLastDeliveryAny : s.lastDelivery;
    const uint32_t cadence = s.lastDelivery ? Us(reference, now) : 0;
    if (cadence > 0 && cadence < kCadenceLimitUs) {
        if (cadence < s.minCadence || cadence > s.maxCadence || latency > s.maxLatency) {
            if (cadence < s.minCadence) s.minCadence = cadence;
            if (cadence > s.maxCadence) s.maxCadence = cadence;
            if (latency > s.maxLatency) s.maxLatency = latency;
            CLogger::Print(
                "SINK: ch=%d, frame=%d,%d, maxLatency=%d us, maxCadence=%d us,minCadence=%d,frameInt=%d us\n",
                static_cast<int>(ch), static_cast<int>(frame), static_cast<int>(tag), static_cast<int>(s.maxLatency),
                static_cast<int>(s.maxCadence), static_cast<int>(s.minCadence), static_cast<int>(interval));
        } else if ((number % 255 == 0 && DbgLevel() > kDbgLevelWarning) || DbgLevel() == kDbgLevelEveryFrame) {
            CLogger::Print("SINK: ch=%d, frame=%d,%d, latency=%d us, cadence=%d us,frameInt=%d us\n",
                           static_cast<int>(ch), static_cast<int>(frame), static_cast<int>(tag),
                           static_cast<int>(latency), static_cast<int>(cadence), static_cast<int>(interval));
        }
    }
    // A delivery at time code 0 (no clock yet) still counts as a delivery.
    mLastDeliveryAny = s.lastDelivery = now ? now : 1;
    s.lastCapture = capture;
}

void CSyncSink::Free(SyncBuffer* r, bool) {
    for (uint64_t i = 0; i < r->count; ++i) {
        CBuffer* b = r->buffers[i];
        b->releaseCallback = nullptr;
        b->releaseContext = nullptr;
        b->Release(false, false);
    }
    memset(r, 0, sizeof *r);
    mRecords->Return(r);
}

// ---- life ----

void CSyncSink::ChannelStopped(unsigned long channel) {
    const uint32_t ch = static_cast<uint32_t>(channel);
    if (ch >= mChannels) return;
    CSystemConfigurator* cfg = CSystemConfigurator::instance;
    const bool msSync = cfg && cfg->MSSyncGet(ch);
    CLogger::Print("ch=%ld, masterCh=%ld, msSyncEn=%d, syncQSize=%ld\n", static_cast<long>(ch),
                   static_cast<long>(cfg ? cfg->MasterChannelGet(ch) : ch), msSync ? 1 : 0,
                   static_cast<long>(mFifo[ch]->Count()));
    while (auto* r = static_cast<SyncBuffer*>(mFifo[ch]->Get())) Deliver(ch, r);
    if (msSync)
        for (uint32_t k = 0; k < mChannels; ++k)
            for (unsigned long i = 0; i < mFifo[k]->Count(); ++i) {
                auto* r = static_cast<SyncBuffer*>(mFifo[k]->PeekByIndex(i));
                const int64_t id = r && r->count ? HostPoolId(r->buffers[0]) : -1;
                // A pool id naming no channel of this sink belongs to none.
                if (id < 0 || id / kPoolIdsPerChannel != ch || id / kPoolIdsPerChannel >= kMaxChannels) continue;
                CLogger::Print("clear syncBuf, ID=%ld from syncBuf of channel=%ld\n", static_cast<long>(id),
                               static_cast<long>(i));
                for (uint64_t j = 0; j < r->count; ++j) {
                    r->buffers[j]->releaseCallback = nullptr;
                    r->buffers[j]->releaseContext = nullptr;
                    r->buffers[j]->Release(false, false);
                }
                r->count = 0;
            }
    for (uint32_t k = 0; k < mChannels; ++k) {
        const uint32_t marks[2] = {mStats[k].waterMark, mStats[k].drops};
        mStats[k] = {};
        mStats[k].waterMark = marks[0];
        mStats[k].drops = marks[1];
        mStats[k].minCadence = ~0u;
    }
}

void CSyncSink::Stopped() {
    for (uint32_t ch = 0; ch < mChannels; ++ch)
        while (auto* r = static_cast<SyncBuffer*>(mFifo[ch]->Get())) Deliver(ch, r);
}

void CSyncSink::Info() const {
    CMultiSink::Info();
    CLogger::Print("  Dynamic manager = %p, [%s]\n", static_cast<const void*>(mManager),
                   mManager ? mManager->Name() : "");
    for (uint32_t ch = 0; ch < mChannels; ++ch) {
        const sChannelStats& s = mStats[ch];
        CLogger::Print("ch=%ld SyncBufQSize=%ld, waterMark=%ld,drops=%ld,minCadence=%d,maxCadence=%d,maxLatency=%d\n",
                       static_cast<long>(ch), static_cast<long>(mFifo[ch]->Count()), static_cast<long>(s.waterMark),
                       static_cast<long>(s.drops), static_cast<int>(s.minCadence), static_cast<int>(s.maxCadence),
                       static_cast<int>(s.maxLatency));
        if (auto* r = static_cast<const SyncBuffer*>(mFifo[ch]->PeekByIndex(0))) {
            CLogger::Print("  SyncBufQ Head: buffers=%ld\n", static_cast<long>(r->count));
            for (uint64_t i = 0; i < r->count; ++i)
                CLogger::Print("    ID=%ld, RetainCnt=%ld\n", static_cast<long>(Kind(HostPoolId(r->buffers[i]))),
                               static_cast<long>(r->buffers[i]->GetRetain()));
        }
    }
}
