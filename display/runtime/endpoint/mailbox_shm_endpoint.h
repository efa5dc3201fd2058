// MailboxSharedMemoryEndpoint: the shared-memory rings driven by 64-bit
// mailbox words (command in bits 48-55, argument in bits 0-47): a ready
// exchange, agreement on one shared buffer, the rings laid out or attached
// in it, the host's transmit queue started; afterwards the words are only
// doorbells, stop/restart and shutdown.
#pragma once
#include "display/runtime/endpoint/shared_memory_endpoint.h"
#include "ziv/mc.h"

enum IopkCommand : uint32_t {
    IOPK_IOP_READY = 128,
    IOPK_DOORBELL = 133,
    IOPK_IOP_TX_QUEUE_START_DONE = 134,
    IOPK_TX_QUEUE_STOP_ACK = 135,
    IOPK_IOP_REQUEST_BUFFER_TAGGED = 137,
    IOPK_IOP_TX_QUEUE_REGISTER_TAGGED = 138,
    IOPK_IOP_RX_QUEUE_REGISTER_TAGGED = 139,
    IOPK_THIRD_QUEUE_REGISTER_TAGGED = 140,
    IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE = 141,
    IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR = 142,
    IOPK_IOP_READY_ACK = 160,
    IOPK_IOP_HERE_IS_YOUR_BUFFER = 161,
    IOPK_RX_DOORBELL = 162,
    IOPK_IOP_TX_QUEUE_START = 163,
    IOPK_IOP_TX_QUEUE_STOP = 164,
    IOPK_IOP_SHUTDOWN = 192,
    IOPK_SHUTDOWN_ACK = 193,
};

constexpr uint64_t kIopkTag = 0xCAFE;
constexpr uint64_t iopk_word(uint32_t cmd, uint64_t argument) {
    return (argument & 0xFFFFFFFFFFFFull) | uint64_t(cmd & 0xFF) << 48;
}
constexpr uint64_t iopk_tagged(uint32_t cmd, uint64_t size_units, uint64_t offset_units) {
    return kIopkTag | (size_units & 0xFFFF) << 16 | (offset_units & 0xFFFF) << 32 | uint64_t(cmd & 0xFF) << 48;
}

// A region carved into the endpoints' buffers, front to back.
struct EndpointSharedMemoryAllocator {
    EndpointSharedMemoryAllocator(void* buffer, size_t size, uint64_t physical)
        : _buffer(static_cast<uint8_t*>(buffer)), _size(size), physical(physical) {}
    void prepare() {}
    uint64_t requested = 0;
    uint8_t* _buffer;
    size_t _size;
    uint64_t physical;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    size_t _offset = 0;
    bool _initialized = true;
};

class MailboxSharedMemoryEndpoint : public SharedMemoryEndpoint {
public:
    MailboxSharedMemoryEndpoint(const char* name, uint32_t options, bool start_at_once, bool arbiter,
                                uint64_t transmit_size = 0, uint64_t receive_size = 0);
    ~MailboxSharedMemoryEndpoint() override;

    bool configureAndStart() override;
    void startAsync(QumbWorkloop* workloop) override;
    void doorbell(uint64_t argument) override;

    void setRouting(uint32_t routing) { _routing = routing; }
    void setAllocator(EndpointSharedMemoryAllocator* allocator) { allocator_ = allocator; }
    uint32_t handshakeState() const { return hs_state_; }
    uint64_t bufferSize() const { return _bufferSize; }
    void* bufferAddress() const { return _bufferVirtAddr; }
    // Runs one mailbox word (the dispatcher's work, for the tests too).
    void dispatch(uint64_t word);

private:
    void sendMailboxMessage(uint32_t cmd, uint64_t argument);
    void sendTagged(uint32_t cmd, uint64_t size, uint64_t offset);
    void startStateMachine(bool has_command, uint32_t cmd, uint64_t argument);
    bool step(uint32_t cmd, uint64_t argument);
    uint32_t getNextStateOnReadyAck();
    void allocateBuffer();
    void mapHostBuffer();
    void layOutQueues();
    void attachQueue(uint32_t cmd, uint64_t argument);
    void started(bool from_host_start);
    void drainMailbox();
    // The endpoint's receive hook (interrupt side): the host's doorbells
    // are taken here, only marked; other words are queued in order.
    static uint32_t takeWord(void* context, uint64_t word);

    QumbMailboxEventSource* source_ = nullptr;
    bool doorbell_rang_ = false;
    EndpointSharedMemoryAllocator* allocator_ = nullptr;
    uint32_t _routing = 0xFF;
    uint32_t hs_state_ = 0;
    uint64_t _bufferSize = 0;
    uint64_t _bufferPhysAddr = 0;
    uint8_t* _bufferVirtAddr = nullptr;
    _ziv_mc_cookie _bufferCookie = ZIV_MC_INVALID_COOKIE;
    bool start_at_once_;
    bool _mem_arbiter;
};
