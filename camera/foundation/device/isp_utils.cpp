#include "camera/foundation/device/isp_utils.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/timer/timer_manager.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

constexpr uint64_t kFirstEvent = 256;
const char* const kKTraceEvents[] = {
#include "camera/foundation/device/ktrace_events.inc"
};
constexpr uint64_t kEvents = sizeof kKTraceEvents / sizeof kKTraceEvents[0];
static_assert(kEvents == 198, "ids 256 to 453");

constexpr uint32_t kAllocTag = 0x414C4F43u;  // "ALOC"

bool hexDigit(char c, int* v) {
    if (c >= '0' && c <= '9') *v = c - '0';
    else if (c >= 'a' && c <= 'f') *v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') *v = c - 'A' + 10;
    else return false;
    return true;
}

}  // namespace

const char* GetString_eKTraceEventLog(uint64_t id) {
    return id >= kFirstEvent && id - kFirstEvent < kEvents ? kKTraceEvents[id - kFirstEvent] : nullptr;
}

namespace {
IspTracePointSink gTraceSink = nullptr;
void* gTraceSinkContext = nullptr;
}  // namespace

void IspTracePointSinkSet(IspTracePointSink sink, void* context) {
    gTraceSink = sink;
    gTraceSinkContext = context;
}

void IspTracePoint(uint32_t n, uint32_t a, uint32_t b) {
    const char* name = GetString_eKTraceEventLog(n);
    if (CTimeProfiler::instance)
        CTimeProfiler::instance->Profiling(name ? name + kKTraceEventPrefixBytes : "UNKNOWN_EVENT");
    if (gTraceSink) gTraceSink(gTraceSinkContext, n, a, b);
}

CTimeProfiler* ISPCTimeProfiler(const char* name, CObject* parent, int capacity) {
    return new CTimeProfiler(name, parent, capacity, &IspTimeCodeGet, &IspTimestampFrequency,
                             &ClockToMicroSecondConvert);
}

void ISP_delay(_ziv_thread*, uint32_t ms) {
    const uint64_t perMs = CConfigDrv::tick_per_sec / 1000;
    const int64_t want = static_cast<int64_t>(ms) * static_cast<int64_t>(perMs) - static_cast<int64_t>(perMs / 10);
    const uint32_t t0 = static_cast<uint32_t>(IspTimeCodeGet());
    ZIV_scheduler_pause(static_cast<int64_t>(ms) * 1000);
    while (static_cast<int32_t>(static_cast<uint32_t>(IspTimeCodeGet()) - t0) < want) ZIV_scheduler_pause(1000);
}

uint32_t BayerFirstPixelConvert(uint32_t t) { return t == 1 ? 0 : t == 2 ? 3 : t == 3 ? 2 : 1; }

uint32_t RawPixelCountGet(uint32_t f) {
    switch (f) {
        case 0: return 8;
        case 1: return 10;
        case 2: return 12;
        case 3: return 14;
        case 15: return 16;
        default: return 0;
    }
}

uint32_t DMAPixelCountGet(uint32_t f, uint32_t plane) {
    switch (f) {
        case 0:
        case 16:
        case 18:
        case 20: return 8;
        case 1:
        case 17:
        case 19:
        case 21: return 10;
        case 2: return 12;
        case 3: return 14;
        case 4:
        case 70: return 16;
        case 68: return 40;
        case 69: return plane == 0 ? 16 : plane == 1 ? 24 : 0;
        case 73: return plane == 0 ? 20 : plane == 1 ? 32 : 0;
        default: return 0;
    }
}

uint32_t RawImageBufferSizeGet(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t packType) {
    const uint64_t b = RawPixelCountGet(pixelFormat);
    uint64_t line;
    if (packType) {
        line = width * (b / 8 + ((b & 6) ? 1 : 0));
    } else {
        const uint64_t bits = b * width;
        line = bits / 8 + ((bits & 6) ? 1 : 0);
    }
    line = (line + 63) / 64 * 64;
    const uint64_t total = line * height;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

uint32_t GetSensorConfigMode(uint32_t binX, uint32_t binY, uint32_t type, bool flagA, bool flagB, bool) {
    if (flagA) return 10;
    if (flagB) return 11;
    if (binX == 0 && binY == 0) return 0;
    int which = -1;
    if (binX == 1 && binY == 1) which = 0;
    else if (binX == 1 && binY == 0) which = 1;
    else if (binX == 0 && binY == 1) which = 2;
    if (which < 0) return 12;
    if (type == 2) return 1 + which;
    if (type == 1) return 4 + which;
    if (type == 4) return 7 + which;
    return 12;
}

int NewAtoi(const char* text) {
    if (!text) return 0;
    const bool negative = *text == '-';
    while (*text == '+' || *text == '-') ++text;
    uint32_t v = 0;
    int d = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (text += 2; hexDigit(*text, &d); ++text) v = v * 16 + static_cast<uint32_t>(d);
    } else {
        for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint32_t>(*text - '0');
    }
    return negative ? -static_cast<int>(v) : static_cast<int>(v);
}

uint32_t CRC16Truncated(const uint32_t* words, uint32_t maxBytes, uint32_t bytes) {
    const uint32_t n = (bytes < maxBytes ? bytes : maxBytes) / 4;
    if (!words || n == 0) return 0;
    uint32_t x = 0;
    for (uint32_t i = 0; i < n; ++i) x ^= words[i];
    return ((x >> 16) ^ x) & 0xFFFF;
}

void GenerateRangeExpansionCurve(uint32_t* out, int n, uint32_t offset, float gain) {
    if (!out || n <= 0) return;
    const uint32_t step = n == 1 ? 0 : 65536u / static_cast<uint32_t>(n - 1);
    for (int i = 0; i < n; ++i) {
        const int64_t x = static_cast<int64_t>(i) * step - offset;
        const float v = gain * static_cast<float>(x > 0 ? x : 0);
        out[i] = v >= 65535.0f ? 65535u : static_cast<uint32_t>(v);
    }
}

CAllocatorLinear::CAllocatorLinear(uint64_t argument, uint32_t type)
    : mType(type),
      mIpcId(0xFFFFFFFFu),
      mArgument(argument),
      mTotal(0),
      mCount(0),
      mBlock(nullptr),
      mOffsets{},
      mOut{} {}

CAllocatorLinear::~CAllocatorLinear() {
    deallocate();
    mCount = 0;
    mTotal = 0;
}

uint32_t CAllocatorLinear::request(uint64_t* out, uint64_t size, uint64_t alignment) {
    if (!out || mCount >= kMaxRequests) return 0;
    const uint64_t a = alignment ? alignment : 1;
    const uint64_t offset = (mTotal + a - 1) / a * a;
    const uint64_t rounded = (size + a - 1) / a * a;
    if (offset + rounded > 0xFFFFFFFFull || rounded < size) return 0;
    mOut[mCount] = out;
    mOffsets[mCount] = offset;
    ++mCount;
    mTotal = offset + rounded;
    return 1;
}

CIpcSharedBufferSource* CIpcSharedBufferSource::instance = nullptr;

uint32_t CAllocatorLinear::allocate() {
    if (mBlock || mTotal == 0) return 0;
    if (mType == eShared && CSharedMemory::instance)
        mBlock = CSharedMemory::instance->Malloc(mTotal, kAllocTag, nullptr, nullptr, 0, __FILE__, __LINE__);
    else if (mType == eIpc && CIpcSharedBufferSource::instance)
        mBlock = CIpcSharedBufferSource::instance->GetIpcSharedBuffer(mTotal, mIpcId);
    if (!mBlock) {
        mIpcId = 0xFFFFFFFFu;
        return 0;
    }
    for (uint32_t i = 0; i < mCount; ++i) *mOut[i] = reinterpret_cast<uint64_t>(mBlock) + mOffsets[i];
    return 1;
}

// An IPC buffer goes back to its source only; were the client gone, the
// shared-memory heap never owned it.
uint32_t CAllocatorLinear::deallocate() {
    if (mBlock && mType == eShared && CSharedMemory::instance) CSharedMemory::instance->Free(mBlock);
    if (mBlock && mType == eIpc && CIpcSharedBufferSource::instance)
        CIpcSharedBufferSource::instance->ReturnIpcSharedBuffer(mBlock, mIpcId);
    mBlock = nullptr;
    mIpcId = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < mCount; ++i) *mOut[i] = 0;
    return 1;
}

void CProfileUtility::clear() {
    memset(mNodes, 0, sizeof mNodes);
    mCurrent = -1;
}

void CProfileUtility::name(sNode& node, const char* text) {
    if (node.flags & 2) return;
    strncpy(node.name, text ? text : "", 14);
    node.name[14] = 0;
    node.flags |= 2;
}

void CProfileUtility::startNode(int n, const char* text) {
    if (n < 0 || n >= kNodes) return;
    mNodes[n].start = IspTimeCodeGet();
    mNodes[n].flags |= 1;
    name(mNodes[n], text);
    mCurrent = n;
}

void CProfileUtility::stopNode(int n) {
    if (n < 0 || n >= kNodes) return;
    mNodes[n].count += 1;
    mNodes[n].total += IspTimeCodeGet() - mNodes[n].start;
    mNodes[n].flags &= ~1u;
}

void CProfileUtility::updateNode(int n, const char* text, uint64_t ticks) {
    if (n < 0 || n >= kNodes) return;
    mNodes[n].count += 1;
    mNodes[n].total += ticks;
    name(mNodes[n], text);
}

namespace {

constexpr uint32_t kDumpTag = 0x4D454D44u;  // "MEMD"
constexpr uint64_t kCacheLine = 64;

void timerFired(void* semaphore) {
    ZIV_semaphore_signal(ruzSemaphore(static_cast<volatile unsigned long*>(semaphore)));
}

}  // namespace

void TimerAcquire(CTimer* timer) {
    if (!timer) return;
    timer->running = false;
    timer->call = CTimerPool::instance ? CTimerPool::instance->Acquire() : nullptr;
}

void TimerReturn(CTimer* timer) {
    if (!timer) return;
    TimerStop(timer);
    timer->running = false;
    if (timer->call && CTimerPool::instance) CTimerPool::instance->Return(timer->call);
    timer->call = nullptr;
}

void TimerStart(CTimer* timer, uint32_t ms, volatile unsigned long* semaphore, bool periodic) {
    if (!timer || !timer->call || !semaphore) return;
    if (timer->running) TimerStop(timer);
    timer->running = true;
    timer->call->callback = &timerFired;
    timer->call->argument = const_cast<unsigned long*>(semaphore);
    if (periodic) ZIV_timer_call_every(timer->call, static_cast<uint64_t>(ms) * 1000);
    else ZIV_timer_call_after(timer->call, static_cast<uint64_t>(ms) * 1000);
}

void TimerStop(CTimer* timer) {
    if (!timer || !timer->running) return;
    timer->running = false;
    if (!timer->call || !timer->call->argument) {
        const char* name = nullptr;
        ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_NAME, &name);
        CLogger::Print("WRN: ruzTimerStop() called without start from %s\n", name ? name : "?");
        return;
    }
    ZIV_timer_cancel(timer->call);
    ZIV_semaphore_try(ruzSemaphore(static_cast<volatile unsigned long*>(timer->call->argument)));
    timer->call->callback = nullptr;
    timer->call->argument = nullptr;
}

CMemoryDump* CMemoryDump::instance = nullptr;

CMemoryDump::CMemoryDump(const char* name, CObject* parent, uint64_t size)
    : CObject(name, parent), mBuffer(nullptr), mLength((size + kCacheLine - 1) / kCacheLine * kCacheLine) {
    if (CSharedMemory::instance && mLength)
        mBuffer = static_cast<uint8_t*>(
            CSharedMemory::instance->Malloc(mLength, kDumpTag, this, nullptr, 0, __FILE__, __LINE__));
    if (mBuffer) memset(mBuffer, 0, mLength);
    instance = mBuffer ? this : nullptr;
}

CMemoryDump::~CMemoryDump() {
    if (mBuffer && CSharedMemory::instance) CSharedMemory::instance->Free(mBuffer);
    if (instance == this) instance = nullptr;
}

void CMemoryDump::Info() const {
    CObject::Info();
    RuzOutputter out = Out();
    if (!out || !mBuffer) return;
    for (uint64_t at = 0; at + 16 <= mLength; at += 16) {
        uint32_t w[4];
        memcpy(w, mBuffer + at, sizeof w);
        out("  %08x : %08x %08x %08x %08x\n", static_cast<unsigned>(at), w[0], w[1], w[2], w[3]);
    }
}

namespace {
float root(float x) { return x > 0 ? sqrtf(x) : 0.0f; }
}  // namespace

void computeNoiseModelCurve(const sSensorNoiseModel* m, uint32_t gain, uint32_t shift, const uint16_t* levels,
                            uint32_t n, uint32_t* out) {
    if (!m || !levels || !out) return;
    const float s = static_cast<float>(m->words[1]) / 65536.0f, a = static_cast<float>(m->words[2]) / 65536.0f,
                b = static_cast<float>(m->words[3]) / 65536.0f;
    const float f = b * b + a * a, d = b * b + a * a / 64.0f;
    const float g = root(1.0332f * f - 1.0481f * d), h = root(2.064f * d - 1.0481f * f);
    const float l = static_cast<float>(gain) / 256.0f;
    const float hl = l > 0 ? h / l : 0.0f;
    const float u = root(g * g + hl * hl);
    const float scale = ldexpf(1.0f, static_cast<int>(shift < 31 ? shift : 31));
    for (uint32_t i = 0; i < n; ++i) {
        const float inner = l > 0 && s > 0 ? l * root(static_cast<float>(levels[i]) / l / s) : 0.0f;
        const float v = s * root(inner * inner + (l * u) * (l * u)) * scale + 0.5f;
        out[i] = v >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    }
}
