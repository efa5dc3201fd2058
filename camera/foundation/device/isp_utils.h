// Small shared services of the camera firmware: the kernel-trace event
// names and the trace point of the start-up steps, a time profiler and
// busy delay on the ISP time base, pixel and buffer-size arithmetic, a few
// numeric helpers, a two-pass linear allocator and a node profiler.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

class CTimeProfiler;
struct _ziv_thread;
struct _ziv_timer_call;

// The event's full name ("KTRACE_EVENT_" + its short name) for ids 256 to
// 453; null for any other id.
const char* GetString_eKTraceEventLog(uint64_t id);
inline constexpr size_t kKTraceEventPrefixBytes = 13;
// The trace point of start-up step n: the time profiler (when there is
// one) records the short name, or "UNKNOWN_EVENT" for an id without one;
// the sink (the back channel, while it lives) posts n with the two values
// to the host.
void IspTracePoint(uint32_t n, uint32_t a = 0, uint32_t b = 0);
using IspTracePointSink = void (*)(void* context, uint32_t n, uint32_t a, uint32_t b);
// The back channel sits above this layer, so it installs itself here (null
// takes it out again).
void IspTracePointSinkSet(IspTracePointSink sink, void* context);

// A time profiler on the ISP time code.
CTimeProfiler* ISPCTimeProfiler(const char* name, CObject* parent, int capacity);
// Sleeps ms milliseconds, then until at least ms milliseconds less 0.1 ms
// of the time code have passed (ticks per millisecond from the timestamp
// frequency).
void ISP_delay(_ziv_thread* thread, uint32_t ms);

uint32_t BayerFirstPixelConvert(uint32_t firstPixelType);
// Bits of a raw pixel of the front-end format (8 .. 16; 0 for others).
uint32_t RawPixelCountGet(uint32_t pixelFormat);
// Bits per pixel of plane `plane` of a DMA format.
uint32_t DMAPixelCountGet(uint32_t dmaFormat, uint32_t plane);
// Bytes of a raw buffer: lines rounded up to 64 bytes.
uint32_t RawImageBufferSizeGet(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t packType);
inline constexpr uint32_t MaxStatSizeGet() { return 11560168; }
uint32_t GetSensorConfigMode(uint32_t binX, uint32_t binY, uint32_t type, bool flagA, bool flagB, bool flagC);

// Decimal or "0x" hexadecimal after any '+' and '-' (negative when the
// text starts with '-'); 0 without digits.
int NewAtoi(const char* text);
// The XOR of min(bytes, maxBytes) / 4 words, folded to 16 bits.
uint32_t CRC16Truncated(const uint32_t* words, uint32_t maxBytes, uint32_t bytes);
void GenerateRangeExpansionCurve(uint32_t* out, int n, uint32_t offset, float gain);

// Where the linear allocator's IPC requests (type 1) get their buffer: the
// neural-engine client, registered as the instance while it is initialised.
class CIpcSharedBufferSource {
public:
    virtual ~CIpcSharedBufferSource() = default;
    // The buffer's address (null when refused); stores its id.
    virtual void* GetIpcSharedBuffer(uint64_t size, uint32_t& id) = 0;
    virtual void ReturnIpcSharedBuffer(void* address, uint32_t id) = 0;
    static CIpcSharedBufferSource* instance;
};

// Collects requests, then backs them all with one block: each request's
// pointer gets the block plus its offset. Offsets are aligned to the
// request's alignment (a power of two or any other step) and the total
// grows by the size rounded up to it.
class CAllocatorLinear {
public:
    static constexpr uint32_t kMaxRequests = 1000;
    enum eType : uint32_t { eShared = 0, eIpc = 1 };

    CAllocatorLinear(uint64_t argument, uint32_t type);
    ~CAllocatorLinear();
    // 1 when recorded; 0 (nothing recorded) for the 1001st request, a null
    // pointer, or a total past 4 GiB.
    uint32_t request(uint64_t* out, uint64_t size, uint64_t alignment);
    // 1 when every recorded pointer was given its address; 0 (pointers
    // untouched) without a source of the type's memory or when it refuses.
    uint32_t allocate();
    uint32_t deallocate();
    uint64_t Total() const { return mTotal; }
    uint32_t Count() const { return mCount; }
    uint64_t Offset(uint32_t i) const { return i < mCount ? mOffsets[i] : 0; }
    uint32_t IpcId() const { return mIpcId; }

private:
    uint32_t mType;
    uint32_t mIpcId;
    uint64_t mArgument;
    uint64_t mTotal;
    uint32_t mCount;
    void* mBlock;
    uint64_t mOffsets[kMaxRequests];
    uint64_t* mOut[kMaxRequests];
};

class CProfileUtility {
public:
    static constexpr int kNodes = 20;
    struct sNode {
        char name[16];
        uint64_t start;
        uint64_t reserved;
        uint64_t total;
        uint32_t count;
        uint32_t flags;  // bit 0 running, bit 1 named
    };
    CProfileUtility() { clear(); }
    void clear();
    void startNode(int n, const char* name);
    void stopNode(int n);
    void updateNode(int n, const char* name, uint64_t ticks);
    void summary(int) const {}
    const sNode* node(int n) const { return n >= 0 && n < kNodes ? &mNodes[n] : nullptr; }
    int current() const { return mCurrent; }

private:
    void name(sNode& node, const char* text);
    sNode mNodes[kNodes];
    int mCurrent;
};

// A framework timer handle: a kernel timer call from the timer pool that
// signals a semaphore when it fires.
struct CTimer {
    bool running;
    _ziv_timer_call* call;
};
void TimerAcquire(CTimer* timer);
void TimerReturn(CTimer* timer);
// Re-arms a running timer (a signal already posted is dropped first).
void TimerStart(CTimer* timer, uint32_t ms, volatile unsigned long* semaphore, bool periodic);
void TimerStop(CTimer* timer);

// A zeroed block of host-shared memory ("MEMD") whose words Info prints;
// the last one made with a block is the singleton (cleared without memory).
class CMemoryDump : public CObject {
public:
    CMemoryDump(const char* name, CObject* parent, uint64_t size);
    ~CMemoryDump() override;
    using CObject::Info;
    void Info() const override;
    uint8_t* Buffer() const { return mBuffer; }
    uint64_t Length() const { return mLength; }
    static CMemoryDump* instance;

private:
    uint8_t* mBuffer;
    uint64_t mLength;
};

// The sensor noise model's four 16.16 words (the first unused here).
struct sSensorNoiseModel {
    uint32_t words[4];
};
// The noise curve of `n` levels at a gain (256 = 1) and shift; a model
// whose terms would take the root of a negative number or divide by a zero
// scale or gain gives 0 for those parts instead.
void computeNoiseModelCurve(const sSensorNoiseModel* model, uint32_t gain, uint32_t shift, const uint16_t* levels,
                            uint32_t n, uint32_t* out);
