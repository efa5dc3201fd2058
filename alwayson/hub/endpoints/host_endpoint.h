// Host endpoints: one bidirectional channel to the host (or, for the
// interrupt endpoints, to the camera firmware or the SMC) made of two byte
// rings in shared memory, an optional third buffer for reports held while
// the host sleeps, and a signalling path: 64-bit messages on one kernel
// mailbox endpoint, or an interrupt line plus a doorbell callback.
//
// Every endpoint pushes itself onto one global list when constructed, so
// start-up walks them from the last constructed to the first.
//
// What the host writes (handshake messages, ring headers) is checked: an
// out-of-order message or an inconsistent ring marks the endpoint failed
// with a log line; the firmware's own faults stop the core.
#pragma once
#include <stdint.h>

#include <type_traits>

#include "alwayson/hub/endpoints/adapter.h"
#include "alwayson/hub/endpoints/held_reports.h"
#include "alwayson/hub/endpoints/endpoint_allocator.h"
#include "alwayson/hub/endpoints/ring.h"
#include "alwayson/hub/service/run_loop.h"
#include "ziv/lock.h"
#include "ziv/mc.h"

enum : uint32_t {
    kEndpointOptionHoldAndWake = 1u << 0,
    kEndpointOptionThirdBuffer = 1u << 1,
    kEndpointOptionAlwaysWrite = 1u << 2,
    kEndpointOptionWakeAlways = 1u << 8,
    kEndpointOptionInterrupt = 1u << 9,
    kEndpointOptionStartNoWait = 1u << 10,
    kEndpointOptionReceiveOnly = 1u << 12,
    kEndpointOptionGranule4 = 1u << 16,
    kEndpointOptionLayout6 = 1u << 17,
    kEndpointOptionSkipHello = 1u << 24,
    kEndpointOptionReadyExchange = 1u << 25,
    kEndpointOptionSerialiseReceive = 1u << 26,
};

enum : uint32_t {
    kEndpointStopped = 1,
    kEndpointRunning = 2,
    kEndpointStarting = 3,
    kEndpointStopping = 4,
    kEndpointShuttingDown = 5,
    kEndpointShutDown = 6,
};

// Report flags of enqueueReport.
enum : uint32_t {
    kReportDeferrable = 1u << 0,
    kReportWake = 1u << 1,
    kReportUrgent = 1u << 3,
    kReportReplay = 1u << 4,
};

// Mailbox message types (bits 48..55; bits 0..47 the value).
enum : uint8_t {
    kMsgHello = 0x80,
    kMsgDoorbell = 0x85,
    kMsgStarted = 0x86,
    kMsgStopped = 0x87,
    kMsgReady = 0x88,
    kMsgRegionRequest = 0x89,
    kMsgH2FRing = 0x8A,
    kMsgF2HRing = 0x8B,
    kMsgThirdBuffer = 0x8C,
    kMsgAllocatorSize = 0x8D,
    kMsgAllocatorAddress = 0x8E,
    kMsgHelloAnswer = 0xA0,
    kMsgRegionGiven = 0xA1,
    kMsgHostDoorbell = 0xA2,
    kMsgStart = 0xA3,
    kMsgStop = 0xA4,
    kMsgReadyAnswer = 0xA5,
    kMsgShutDown = 0xC2,
    kMsgShutDownDone = 0xC3,
};
inline constexpr uint64_t kMsgValueMask = (1ull << 48) - 1;
inline constexpr uint32_t kMsgUnit = 64;
inline constexpr uint32_t kMsgCafe = 0xCAFE;
inline uint64_t endpoint_message(uint8_t type, uint64_t value) {
    return uint64_t(type) << 48 | (value & kMsgValueMask);
}
inline uint8_t endpoint_message_type(uint64_t message) { return static_cast<uint8_t>(message >> 48); }

// The sizes table (`_qel_endpoint`): 0 means the default.
struct EndpointSizeEntry {
    const char* name;
    uint8_t kind;
    uint8_t thresholdPercent;
    uint32_t f2hSize;
    uint32_t h2fSize;
    uint32_t thirdSize;
};
inline constexpr uint32_t kEndpointDefaultRing = 16384;
inline constexpr uint8_t kEndpointDefaultPercent = 50;
// Defaults filled in; an endpoint without an entry gets all defaults.
EndpointSizeEntry Qel_endpoint_sizes(uint8_t kind, const char* name);
void Qel_endpoint_set_sizes(uint8_t kind, const char* name, uint32_t f2h, uint32_t h2f, uint32_t third,
                            uint8_t percent);

class HostEndpoint {
public:
    HostEndpoint(const char* name, uint8_t kind, uint32_t options);
    virtual ~HostEndpoint() = default;

    static HostEndpoint* first();
    // Forgets the list (tests build endpoints more than once).
    static void resetList();
    HostEndpoint* nextInList() const { return next_; }

    virtual void prepare(RunLoop* runLoop, uint64_t argument);
    virtual void startAndWait(RunLoop* runLoop);
    virtual void start(RunLoop* runLoop) = 0;
    virtual void requestHostWake(uint32_t reason) {}
    virtual bool enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count, uint32_t reportFlags,
                               uint32_t wakeReason) = 0;
    virtual void drain() {}
    virtual void doorbell(uint32_t value) {}
    virtual void setSizes(uint64_t f2h, uint64_t h2f, uint64_t third, uint8_t percent) {}

    const char* name() const { return name_; }
    uint8_t kind() const { return kind_; }
    uint32_t options() const { return options_; }
    uint32_t state() const { return state_; }
    bool isReady() const { return ready_ != 0; }
    bool failed() const { return failed_ != 0; }
    EndpointAdapter* adapter() const { return adapter_; }
    HeldReportSink* sink() const { return sink_; }
    void setAdapter(EndpointAdapter* adapter) { adapter_ = adapter; }
    void setSink(HeldReportSink* sink) { sink_ = sink; }
    void setOptions(uint32_t options) { options_ = options; }

protected:
    void setState(uint32_t state);
    // The host broke the protocol: log why, stop serving this endpoint.
    void markFailed(const char* why, uint64_t detail);

    const char* name_;
    uint8_t kind_;
    uint32_t options_;
    uint32_t state_ = 0;
    volatile uint8_t ready_ = 0;
    volatile uint8_t failed_ = 0;
    EndpointAdapter* adapter_ = nullptr;
    HeldReportSink* sink_ = nullptr;
    _ziv_lock lock_ = {};
    HostEndpoint* next_ = nullptr;
};

// Cache maintenance of one ring through the region's memory cookie, and,
// for a producer ring, the written notification.
class CookieRingHooks : public RingHooks {
public:
    void bind(_ziv_mc_cookie cookie, uint64_t offset, class SharedMemoryEndpoint* notify);
    void invalidate(uint64_t offset, uint64_t length) override;
    void clean(uint64_t offset, uint64_t length) override;
    void barrier() override { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
    void written(uint32_t oldWrite, uint32_t newWrite, uint32_t read, uint32_t subChannel, uint32_t flags) override;

private:
    _ziv_mc_cookie cookie_ = ZIV_MC_INVALID_COOKIE;
    uint64_t offset_ = 0;
    SharedMemoryEndpoint* notify_ = nullptr;
};

class SharedMemoryEndpoint : public HostEndpoint {
public:
    using HostEndpoint::HostEndpoint;

    bool enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count, uint32_t reportFlags,
                       uint32_t wakeReason) override;
    void drain() override;
    void setCoalescing(uint16_t count);
    void flush();
    void ringWritten(uint32_t oldWrite, uint32_t newWrite, uint32_t read, uint32_t flags);

    EndpointRing& f2hRing() { return f2h_; }
    EndpointRing& h2fRing() { return h2f_; }

protected:
    bool writeToRing(uint32_t subChannel, const QelSegment* segments, uint32_t count, uint32_t reportFlags);
    static void deliverRecord(void* context, const RingRecord& record);

    EndpointRing f2h_;
    EndpointRing h2f_;
    CookieRingHooks f2hHooks_;
    CookieRingHooks h2fHooks_;
    CookieRingHooks thirdHooks_;
    uint16_t coalescing_ = 0;
    uint16_t pending_ = 0;
    uint32_t threshold_ = 0;
    uint8_t overThreshold_ = 0;
    uint8_t queueFullLogged_ = 0;
    RunLoopEventSource source_ = {};
};

class MailboxSharedMemoryEndpoint : public SharedMemoryEndpoint {
public:
    MailboxSharedMemoryEndpoint(const char* name, uint32_t options) : SharedMemoryEndpoint(name, 0, options) {}

    void prepare(RunLoop* runLoop, uint64_t argument) override;
    void start(RunLoop* runLoop) override;
    void requestHostWake(uint32_t reason) override;
    void doorbell(uint32_t value) override;
    void setSizes(uint64_t f2h, uint64_t h2f, uint64_t third, uint8_t percent) override;
    bool enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count, uint32_t reportFlags,
                       uint32_t wakeReason) override;

    uint32_t number() const { return number_; }
    uint32_t handshakeState() const { return handshake_; }
    uint64_t regionSize() const { return total_; }
    // The firmware-provided region the endpoint takes its rings from in
    // place of asking the host for one (set before prepare).
    void setAllocator(EndpointSharedMemoryAllocator* allocator) { allocator_ = allocator; }

private:
    static uint32_t onMessage(void* context, uint64_t payload);
    static uint32_t receiveHandler(void* argument, RunLoopEventSource* source);
    void receive();
    void receiveQueued();
    void handshake(uint8_t type, uint64_t value);
    void takeFromAllocator();
    bool regionLaid();
    bool serveSerialised();
    void layRegion();
    void send(uint8_t type, uint64_t value);
    void hostStart();

    uint32_t number_ = 0;
    uint32_t handshake_ = 0;
    uint64_t total_ = 0;
    uint64_t hostAddress_ = 0;
    uint8_t* local_ = nullptr;
    _ziv_mc_cookie cookie_ = ZIV_MC_INVALID_COOKIE;
    EndpointSizeEntry sizes_ = {};
    EndpointSharedMemoryAllocator* allocator_ = nullptr;
    uint64_t base_ = 0;  // the region's first byte from the allocator's start
    // The serialised receive's waiting list (option bit 26), first come first.
    static inline MailboxSharedMemoryEndpoint* waitingHead_ = nullptr;
    MailboxSharedMemoryEndpoint* nextWaiting_ = nullptr;
    uint8_t waiting_ = 0;
    uint8_t busy_ = 0;
    uint8_t wakeOutstanding_ = 0;
    // A host doorbell seen since the last drain began (set in the
    // mailbox's receive path, taken on "main").
    uint8_t doorbellPending_ = 0;
};

// Rings the other firmware's side; set up by a service, not by the host
// handshake.
class InterruptSharedMemoryEndpoint : public SharedMemoryEndpoint {
public:
    using Doorbell = void (*)(void* argument);

    InterruptSharedMemoryEndpoint(const char* name, uint8_t kind, uint32_t options = 0)
        : SharedMemoryEndpoint(name, kind, options | kEndpointOptionInterrupt) {}

    void start(RunLoop* runLoop) override;
    void doorbell(uint32_t value) override;
    bool enqueueReport(uint32_t subChannel, const QelSegment* segments, uint32_t count, uint32_t reportFlags,
                       uint32_t wakeReason) override;

    // 0; 0xE00002C2 both ranges empty; 0xE00002C9 a range that cannot be
    // registered; 0xE00002BD one that cannot be assumed; 0xE00002D8 rings
    // already set (a retry after a partial set-up).
    uint32_t setSharedMemoryFromHost(uint64_t f2hAddress, uint64_t f2hSize, uint64_t h2fAddress, uint64_t h2fSize);
    // 0xE00002D8 when the interrupt is already set.
    uint32_t setInterrupt(Doorbell callback, void* argument, uint32_t number);
    void enable(bool on);

    bool configured() const { return interruptSet_ && (f2hSet_ || h2fSet_); }
    bool started() const { return started_ != 0; }
    bool interruptSet() const { return interruptSet_ != 0; }
    uint32_t interruptNumber() const { return interrupt_; }
    uint64_t f2hPhysical() const { return f2hPhysical_; }
    uint64_t h2fPhysical() const { return h2fPhysical_; }

private:
    static void onInterrupt(void* context);
    static uint32_t drainHandler(void* argument, RunLoopEventSource* source);
    uint32_t mapRange(uint64_t address, uint64_t size, uint8_t** local, _ziv_mc_cookie* cookie);

    uint8_t f2hSet_ = 0, h2fSet_ = 0, interruptSet_ = 0, started_ = 0;
    Doorbell callback_ = nullptr;
    void* argument_ = nullptr;
    uint32_t interrupt_ = 0;
    uint64_t f2hPhysical_ = 0, h2fPhysical_ = 0;
    uint64_t lastInterruptUs_ = 0;
};

// An endpoint together with its adapter and held-report sink, as the
// image's static construction builds them (NoHeldReports: no sink).
struct NoHeldReports {};
template <typename Endpoint, uint8_t Routes, typename Sink = HistoricalQueueSink>
struct EndpointWithAdapter : Endpoint {
    template <typename... Args>
    explicit EndpointWithAdapter(Args... args) : Endpoint(args...), adapterStorage(this) {
        this->setAdapter(&adapterStorage);
        if constexpr (!std::is_same_v<Sink, NoHeldReports>) this->setSink(&sinkStorage);
    }
    EndpointAdapterWithRoutes<Routes> adapterStorage;
    Sink sinkStorage;
};
