// SharedMemoryEndpoint: the transport under the shared-memory endpoints,
// two iop rings (transmit, receive) and an optional third queue handed to
// a delegate; the mailbox subclass (mailbox_shm_endpoint.h) adds the
// handshake and the doorbells.
#pragma once
#include "display/runtime/endpoint/iop_ring.h"
#include "display/runtime/workloop/qumb_workloop.h"

// The values are not in life-cycle order: starting (3) and stopping (4) both lie above running
// (2). Compare for equality; a test such as "at least running" would also accept an endpoint that
// is still starting or already stopping.
enum SharedMemoryEndpointState : uint32_t {
    kShmNotStarted = 0,
    kShmStopped = 1,
    kShmRunning = 2,
    kShmStarting = 3,
    kShmStopping = 4,
};

// Independent bits kept together in options_, so a test masks out one bit, as ringAlign() does
// with kShmOptionAlign4.
enum SharedMemoryEndpointOptions : uint32_t {
    kShmOptionDelegateRoute = 0x1,
    kShmOptionThirdQueue = 0x2,
    kShmOptionForceRing = 0x4,
    kShmOptionDelegatePolicy = 0x100,
    kShmOptionAlign4 = 0x10000,
    kShmOptionLayout6 = 0x20000,
    kShmOptionMapTransient = 0x40000,
};

// kEndpointDidPowerOff .. kEndpointWillPowerOff
enum SharedMemoryEndpointEvent : uint32_t {
    kEndpointDidPowerOff = 0,
    kEndpointDidPowerOn = 1,
    kEndpointWillPowerOff = 2,
    kEndpointWillPowerOn = 3,
};
const char* sharedMemoryEndpointEventName(uint32_t event);

constexpr uint32_t kShmDefaultRingBytes = 16384;

class SharedMemoryEndpointListener {
public:
    virtual bool init() = 0;
    virtual void notifyState(uint32_t state) = 0;
    virtual void handleMessage(uint32_t type, const uint8_t* payload, uint32_t length, uint32_t options) = 0;
    virtual void endpointPowerStateChange(uint32_t event) = 0;

protected:
    // Protected and not virtual: a listener can't be deleted through this interface, so its
    // lifetime stays with whoever made it. The delegate below follows the same rule.
    ~SharedMemoryEndpointListener() = default;
};

class SharedMemoryEndpoint;
class SharedMemoryEndpointDelegate {
public:
    virtual void setupQueue(SharedMemoryEndpoint* endpoint, void* address, uint32_t size, bool initialise,
                            uint32_t align, char kind) = 0;
    virtual void route(SharedMemoryEndpoint* endpoint, uint32_t code, uint32_t type, const Qumb_iovec* vectors,
                       uint32_t count, uint32_t flags, uint64_t extra) = 0;
    virtual void started(SharedMemoryEndpoint* endpoint) = 0;

protected:
    ~SharedMemoryEndpointDelegate() = default;
};

class SharedMemoryEndpoint {
public:
    SharedMemoryEndpoint(uint32_t options, uint8_t index, const char* name, uint64_t parameter,
                         uint64_t transmit_size = 0, uint64_t receive_size = 0);
    virtual ~SharedMemoryEndpoint() = default;

    virtual bool configureAndStart();
    virtual void startAsync(QumbWorkloop* workloop) = 0;
    virtual void kick(uint64_t argument);
    // Flag 8 forces a doorbell and restarts the batch count: with a batch of 3 and five packets,
    // forcing the second rings after packets 2 and 5.
    virtual bool sendMessage(uint32_t type, const Qumb_iovec* vectors, uint32_t count, uint32_t flags, uint64_t extra);
    virtual void receive();
    virtual void setDoorbellBatch(uint16_t batch);
    // Rings for packets the batch rule has left unannounced. With a batch of 3 and seven packets,
    // the rings come after 3 and 6, and the flush announces the seventh. At batch 65535 it stays
    // silent.
    virtual void flushDoorbell();
    virtual void nothing() {}
    // The argument tells the cause: 0 for the batch rule or a flush, 2 for the fill passing the
    // high watermark.
    virtual void doorbell(uint64_t argument) = 0;

    void setListener(SharedMemoryEndpointListener* listener) { listener_ = listener; }
    void setDelegate(SharedMemoryEndpointDelegate* delegate) { delegate_ = delegate; }
    void setState(uint32_t state);
    uint32_t state() const { return state_; }
    uint32_t options() const { return options_; }
    const char* name() const { return name_; }
    void sizes(uint64_t* transmit, uint64_t* receive, uint64_t* third, char* kind) const;
    // kind 2 transmit, 1 receive, 0 the delegate's queue.
    void setupRing(uint32_t kind, void* address, uint32_t size, bool initialise);
    bool transmitReady() const { return tx_ready_; }
    bool receiveReady() const { return rx_ready_; }
    iop_ringbuffer& transmitRing() { return tx_; }
    iop_ringbuffer& receiveRing() { return rx_; }

protected:
    // At 64, the ring's read index lies at byte 64, its write index at 128 and the data after 192,
    // so a 16384-byte ring carries 16192 bytes.
    uint32_t ringAlign() const { return (options_ & kShmOptionAlign4) ? 4 : 64; }
    // Static, hence without a this pointer: the endpoint's state has to come in through context.
    // The old and new write positions together with the read position are enough to compare the
    // fill before and after a write.
    static void ringNotify(void* context, uint32_t old_write, uint32_t new_write, uint32_t read, uint32_t type,
                           uint32_t options);

    uint32_t state_ = kShmNotStarted;
    uint32_t options_;
    uint8_t index_;
    const char* name_;
    uint64_t parameter_;
    SharedMemoryEndpointListener* listener_ = nullptr;
    SharedMemoryEndpointDelegate* delegate_ = nullptr;
    bool started_once_ = false;
    SharedMemoryEndpoint* next_ = nullptr;
    // Both flags start false, so the rings below must not be used until their own flag is set.
    bool rx_ready_ = false;
    bool tx_ready_ = false;
    iop_ringbuffer tx_;
    iop_ringbuffer rx_;
    bool queue_full_logged_ = false;
    uint64_t transmit_size_;
    uint64_t receive_size_;
    mtx_t receive_lock_;
};

// The process-wide list of shared-memory endpoints (newest first).
SharedMemoryEndpoint* sharedMemoryEndpointList();
