/*
 * Runs the mailbox handshake that gives two sides a shared buffer with a ring in each direction,
 * then starts, stops and shuts down the queues on command. Mailbox words signal the event source
 * through takeWord(); on the workloop drainMailbox() empties the receive ring if a doorbell rang
 * and passes queued words through dispatch() to step(), which holds the protocol as numbered
 * states in hs_state_. _mem_arbiter and allocator_ decide which side provides the buffer and lays
 * out the rings. Startup has to go through configureAndStart(), which fixes the buffer size,
 * before the handshake uses it.
 */
#include "display/runtime/endpoint/mailbox_shm_endpoint.h"

#include "ziv/mbi.h"

namespace {

constexpr const char* kSource = "MailboxSharedMemoryEndpoint";
// Sizes and offsets in tagged words count 64-byte units in 16-bit fields, so attachQueue() can be
// given at most 65535 * 64 = 4194240 bytes for either.
constexpr uint64_t kUnit = 64;
constexpr uint64_t kMapAlign = 4096;

#define IOPK_EXPECT(expr, self, cmd) QUMB_ASSERT_VALUES(expr, kSource, (self), (cmd))

// Only the top bit counts as a failure here; any other status passes.
void check_kernel(ziv_status_t status) { QUMB_ASSERT_VALUES(!((status) & (0x80000000)), kSource, 0, status); }

}  // namespace

// State 0 opens the handshake by sending IOPK_IOP_READY; state 1 waits for the peer to send it.
MailboxSharedMemoryEndpoint::MailboxSharedMemoryEndpoint(const char* name, uint32_t options, bool start_at_once,
                                                         bool arbiter, uint64_t transmit_size, uint64_t receive_size)
    : SharedMemoryEndpoint(options, 0, name, 0, transmit_size, receive_size),
      hs_state_(start_at_once ? 0 : 1),
      start_at_once_(start_at_once),
      _mem_arbiter(arbiter) {}

MailboxSharedMemoryEndpoint::~MailboxSharedMemoryEndpoint() { qumb_release(source_); }

bool MailboxSharedMemoryEndpoint::configureAndStart() {
    uint64_t transmit, receive, third;
    char kind;
    sizes(&transmit, &receive, &third, &kind);
    // Clearing the option here makes the size below and the later layout agree that there is no
    // third ring.
    if (third == 0) options_ &= ~kShmOptionThirdQueue;
    // A remote endpoint that does not arbitrate takes the size the host
    // gives (141); the others ask for, or carve, what their rings need.
    if (_mem_arbiter || allocator_) _bufferSize = transmit + receive + ((options_ & kShmOptionThirdQueue) ? third : 0);
    // Added before the base class starts, so the allocator knows the need before allocateBuffer()
    // carves the same number of bytes from it.
    if (allocator_) allocator_->requested += _bufferSize;
    return SharedMemoryEndpoint::configureAndStart();
}

void MailboxSharedMemoryEndpoint::doorbell(uint64_t argument) { sendMailboxMessage(IOPK_DOORBELL, argument); }

void MailboxSharedMemoryEndpoint::sendMailboxMessage(uint32_t cmd, uint64_t argument) {
    QUMB_DEBUG(kSource, "[Qumb]%s: sendMailboxMessage cmd:%x arg:%llx", "sendMailboxMessage", cmd,
               (unsigned long long)argument);
    check_kernel(ZIV_mbi_endpoint_send_msg(_routing, iopk_word(cmd, argument), ZIV_MBI_WAIT_FOREVER));
}

// Takes bytes and sends 64-byte units. The division drops a remainder, so size and offset should
// be multiples of 64: 0x4000 goes out as 0x100.
void MailboxSharedMemoryEndpoint::sendTagged(uint32_t cmd, uint64_t size, uint64_t offset) {
    QUMB_DEBUG(kSource, "[Qumb]%s: sendMailboxMessage cmd:%x size:%llx offset:%llx", "sendMailboxMessage", cmd,
               (unsigned long long)size, (unsigned long long)offset);
    check_kernel(
        ZIV_mbi_endpoint_send_msg(_routing, iopk_tagged(cmd, size / kUnit, offset / kUnit), ZIV_MBI_WAIT_FOREVER));
}

void MailboxSharedMemoryEndpoint::startAsync(QumbWorkloop* workloop) {
    QUMB_ASSERT(_routing != (0xFF), kSource);
    QUMB_ASSERT(_routing != 0, kSource);
    QUMB_DEBUG(kSource, "[Qumb]%s: rt:%#x ep:%#x", "startAsync", (_routing >> 8) & 7, _routing & 0xFF);
    // Created before the hook is attached, because takeWord() uses source_ as soon as a word
    // arrives.
    source_ = QumbMailboxEventSource::create(
        [this](QumbEventSourceBase*) {
            drainMailbox();
            return true;
        },
        _routing);
    if (!source_) {
        QUMB_ERROR(kSource, "[Qumb]%s: failed to create QumbMailboxEventSource", "startAsync");
        return;
    }
    // A prompt host rings once per packet, and one drain of the ring takes
    // every packet the host writes while it runs: queued, the doorbells of
    // a host that sends its next command as each answer comes filled the
    // kernel's queue during a single drain and stopped the firmware.
    check_kernel(ZIV_mbi_endpoint_attach(_routing, takeWord, this));
    workloop->addEventSource(source_);
    source_->enable();
    // Forces a first pass, which picks up words queued before the source was in place.
    source_->signal();
    if (start_at_once_) {
        hs_state_ = 0;
        startStateMachine(false, 0, 0);
    } else {
        hs_state_ = 1;
    }
}

// Runs as the kernel's receive hook and does no protocol work itself. A doorbell is reduced to a
// flag and taken by returning 1, so any number of them costs one pass; other words return 0 and
// stay queued for drainMailbox(). The flag is stored before the signal so that the woken pass sees
// it.
uint32_t MailboxSharedMemoryEndpoint::takeWord(void* context, uint64_t word) {
    auto* self = static_cast<MailboxSharedMemoryEndpoint*>(context);
    uint32_t cmd = uint32_t(word >> 48) & 0xFF;
    bool ring = cmd == IOPK_DOORBELL || cmd == IOPK_RX_DOORBELL;
    if (ring) __atomic_store_n(&self->doorbell_rang_, true, __ATOMIC_RELEASE);
    self->source_->signal();
    return ring ? 1 : 0;
}

// The ring when the host rang, then the queued words in order. A doorbell
// that comes meanwhile signals the source again: the workloop comes back
// after its other sources.
void MailboxSharedMemoryEndpoint::drainMailbox() {
    // The flag is cleared before the ring is read. A doorbell that lands during receive() sets it
    // again for the next pass; clearing it afterwards would lose that one.
    if (__atomic_exchange_n(&doorbell_rang_, false, __ATOMIC_ACQ_REL)) receive();
    uint64_t word;
    while (ZIV_mbi_endpoint_receive_msg(_routing, &word, 0) == 0) dispatch(word);
}

void MailboxSharedMemoryEndpoint::dispatch(uint64_t word) {
    // The command sits in bits 48 to 55 and the argument in the 48 bits below: 0x008A001000100000
    // gives command 0x8A and argument 0x001000100000.
    uint32_t cmd = uint32_t(word >> 48) & 0xFF;
    uint64_t argument = word & 0xFFFFFFFFFFFFull;
    switch (cmd) {
        case IOPK_IOP_READY:
        case 130:
        case 131:
        case IOPK_IOP_TX_QUEUE_START_DONE:
        case IOPK_IOP_REQUEST_BUFFER_TAGGED:
        case IOPK_IOP_TX_QUEUE_REGISTER_TAGGED:
        case IOPK_IOP_RX_QUEUE_REGISTER_TAGGED:
        case IOPK_THIRD_QUEUE_REGISTER_TAGGED:
        case IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE:
        case IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR:
        case IOPK_IOP_READY_ACK:
        case IOPK_IOP_HERE_IS_YOUR_BUFFER:
        case IOPK_IOP_TX_QUEUE_START:
        case IOPK_IOP_TX_QUEUE_STOP:
        case IOPK_IOP_SHUTDOWN: startStateMachine(true, cmd, argument); break;
        // The hook takes doorbells once it is attached, so one that arrives here was queued before
        // that.
        case IOPK_DOORBELL:
        case IOPK_RX_DOORBELL: receive(); break;
        default: QUMB_LOG(kQumbLogDump, kSource, "[Qumb]unexpected: msg=%016llx", (unsigned long long)word); break;
    }
}

// Steps until a state has to wait for the next word. The same cmd is passed on each rerun, which
// is harmless because the states reached that way (2, 4, 6, 8, 10 and 12) do not look at it; a new
// state that returns true must lead to one that doesn't either.
void MailboxSharedMemoryEndpoint::startStateMachine(bool has_command, uint32_t cmd, uint64_t argument) {
    if (!has_command) cmd = 0;
    bool rerun;
    do {
        QUMB_DEBUG(kSource, "[Qumb]%s state:%d cmd:0x%x rerun:%d", "startStateMachine", hs_state_, cmd, 0);
        rerun = step(cmd, argument);
    } while (rerun);
}

// Returns true when the next state can run without a new word. After the ready exchange (0, 3 or
// 1, 2) an arbiter without an allocator goes 4, 7, 8, 11, 12; one with an allocator goes 6, 8, 11,
// 12; a side with neither goes 7, 9, 10, 13. These paths meet in 16, the running state. A command
// that a waiting state does not expect fails an assertion.
bool MailboxSharedMemoryEndpoint::step(uint32_t cmd, uint64_t argument) {
    switch (hs_state_) {
        case 0:
            sendMailboxMessage(IOPK_IOP_READY, 8);
            hs_state_ = 3;
            return false;
        case 1:
            IOPK_EXPECT(cmd == IOPK_IOP_READY, this, cmd);
            hs_state_ = 2;
            return true;
        case 2:
            sendMailboxMessage(IOPK_IOP_READY_ACK, 8);
            hs_state_ = getNextStateOnReadyAck();
            // States 4 and 6 send first, so they run at once; 5 and 7 wait for the peer.
            return hs_state_ == 4 || hs_state_ == 6;
        case 3:
            IOPK_EXPECT(cmd == IOPK_IOP_READY_ACK, this, cmd);
            hs_state_ = getNextStateOnReadyAck();
            return hs_state_ == 4 || hs_state_ == 6;
        case 4:
            sendTagged(IOPK_IOP_REQUEST_BUFFER_TAGGED, _bufferSize, 0);
            hs_state_ = 7;
            return false;
        case 5:
            IOPK_EXPECT(cmd == IOPK_IOP_REQUEST_BUFFER_TAGGED, this, cmd);
            QUMB_DEBUG(kSource, "[Qumb]IOPK_IOP_REQUEST_BUFFER_TAGGED : arg0: %#x arg1: %#x",
                       unsigned(argument & 0xFFFF), unsigned(argument >> 16));
            return false;
        case 6:
            // Announces the allocator's whole area, not just this endpoint's share; the offsets
            // sent by layOutQueues() count from the start of that area. The size goes in 64-byte
            // units, the address in bytes.
            sendMailboxMessage(IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, allocator_->_size / kUnit);
            sendMailboxMessage(IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR, allocator_->physical);
            hs_state_ = 8;
            return true;
        case 7:
            // An arbiter asked for a size in state 4, so the answer only has to bring the address.
            if (_mem_arbiter) {
                IOPK_EXPECT(cmd == IOPK_IOP_HERE_IS_YOUR_BUFFER, this, cmd);
                _bufferPhysAddr = argument;
                QUMB_ASSERT(_bufferPhysAddr, kSource);
                mapHostBuffer();
                hs_state_ = 8;
                return true;
            }
            IOPK_EXPECT(cmd == IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR || cmd == IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, this,
                        cmd);
            // Size and address come as two words. The size word leaves the state at 7, and the
            // address word completes it, so the size must be known by then. An argument of 0x100
            // means 16384 bytes; a size or address already set is kept.
            if (cmd == IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE) {
                if (_bufferSize == 0) _bufferSize = argument * kUnit;
                return false;
            }
            if (_bufferPhysAddr == 0) _bufferPhysAddr = argument;
            QUMB_ASSERT(_bufferSize && _bufferPhysAddr, kSource);
            mapHostBuffer();
            hs_state_ = 9;
            return false;
        case 8:
            layOutQueues();
            hs_state_ = 11;
            return false;
        case 9:
            IOPK_EXPECT(cmd == IOPK_IOP_TX_QUEUE_REGISTER_TAGGED || cmd == IOPK_IOP_RX_QUEUE_REGISTER_TAGGED, this,
                        cmd);
            attachQueue(cmd, argument);
            // The two registrations may come in either order; the state stays at 9 until both
            // rings are attached.
            if (transmitReady() && receiveReady()) {
                hs_state_ = 10;
                return true;
            }
            return false;
        case 10:
            sendMailboxMessage(IOPK_IOP_TX_QUEUE_START, 0);
            hs_state_ = 13;
            return false;
        case 11:
            IOPK_EXPECT(cmd == IOPK_IOP_TX_QUEUE_START, this, cmd);
            // Only the start command moves on from here. The state is also entered after a stop,
            // which is how the queues restart on the same buffer.
            setState(kShmStarting);
            hs_state_ = 12;
            return true;
        case 12: started(true); return false;
        case 13:
            IOPK_EXPECT(cmd == IOPK_IOP_TX_QUEUE_START_DONE, this, cmd);
            started(false);
            return false;
        case 16:
            IOPK_EXPECT(cmd == IOPK_IOP_TX_QUEUE_STOP || cmd == IOPK_IOP_SHUTDOWN, this, cmd);
            // A stop keeps the buffer, the rings and started_once_, and goes back to 11 to wait
            // for another start. A shutdown, below, gives all of them up and goes back to 1, where
            // a full handshake begins again.
            if (cmd == IOPK_IOP_TX_QUEUE_STOP) {
                setState(kShmStopping);
                sendMailboxMessage(IOPK_TX_QUEUE_STOP_ACK, 0);
                if (listener_) listener_->notifyState(2);
                setState(kShmStopped);
                hs_state_ = 11;
                return false;
            }
            if (listener_) listener_->notifyState(2);
            state_ = kShmNotStarted;
            if (listener_) listener_->notifyState(3);
            if (_bufferCookie != ZIV_MC_INVALID_COOKIE) {
                // The release matches the ZIV_mc_assume() in mapHostBuffer() and comes before the
                // cookie is unregistered.
                check_kernel(ZIV_mc_release(_bufferCookie, 1));
                check_kernel(ZIV_mc_unregister(_bufferCookie));
                _bufferCookie = ZIV_MC_INVALID_COOKIE;
            }
            // The next handshake agrees on a buffer afresh.
            rx_ready_ = tx_ready_ = false;
            // iop_ring_enqueue() refuses and iop_ring_drain() returns at once when a ring's memory
            // is null.
            rx_.memory = tx_.memory = nullptr;
            _bufferVirtAddr = nullptr;
            _bufferPhysAddr = 0;
            // State 7 accepts a size from the peer only while this is 0. The other roles keep the
            // size worked out in configureAndStart(), which the next handshake needs again.
            if (!_mem_arbiter && !allocator_) _bufferSize = 0;
            sendMailboxMessage(IOPK_SHUTDOWN_ACK, 0);
            started_once_ = false;
            hs_state_ = 1;
            return false;
        default: return false;
    }
}

// More than a query: with an allocator and the arbiter role it also carves the buffer, so it may
// be called only once per handshake.
uint32_t MailboxSharedMemoryEndpoint::getNextStateOnReadyAck() {
    QUMB_DEBUG(kSource, "[Qumb]%s: _mem_arbiter:%s _allocator:%p _bufferSize:%zu", "getNextStateOnReadyAck",
               _mem_arbiter ? "true" : "false", static_cast<void*>(allocator_), size_t(_bufferSize));
    if (allocator_ && _mem_arbiter) {
        allocateBuffer();
        return 6;
    }
    if (allocator_) return 5;
    return _mem_arbiter ? 4 : 7;
}

// Takes the next free piece of the shared area. With _offset 0x8000, a need of 0x4000 and _size
// 0x10000, the end 0xC000 fits, the endpoint gets _buffer + 0x8000 and _offset moves to 0xC000.
// The physical address kept is that of the whole area, not of the piece.
void MailboxSharedMemoryEndpoint::allocateBuffer() {
    EndpointSharedMemoryAllocator* a = allocator_;
    QUMB_DEBUG(kSource, "[Qumb]%s: _initialized:%x", "allocateBuffer", a->_initialized);
    a->prepare();
    QUMB_DEBUG(kSource, "[Qumb]%s: _initialized:%x _buffer:%p _offset:%zu size:%zu _size:%zu", "allocateBuffer",
               a->_initialized, static_cast<void*>(a->_buffer), a->_offset, size_t(_bufferSize), a->_size);
    size_t size = size_t(_bufferSize);
    size_t _offset = a->_offset, _size = a->_size;
    QUMB_ASSERT(_offset + size <= _size, kSource);
    _bufferVirtAddr = a->_buffer ? a->_buffer + a->_offset : nullptr;
    QUMB_ASSERT(_bufferVirtAddr, kSource);
    a->_offset += size;
    _bufferPhysAddr = a->physical;
    _bufferCookie = a->cookie;
}

// Maps the peer's buffer rounded up to whole pages, 0x4100 bytes becoming 0x5000. _bufferSize
// keeps the unrounded value, so attachQueue() still checks against the agreed size.
void MailboxSharedMemoryEndpoint::mapHostBuffer() {
    uint64_t address = 0;
    // The kernel maps whole pages; a host address it cannot map is refused there.
    uint64_t size = (_bufferSize + kMapAlign - 1) & ~(kMapAlign - 1);
    uint32_t flags = (options_ & kShmOptionMapTransient) ? ZIV_MC_FLAG_TRANSIENT : 0;
    check_kernel(ZIV_mc_register_remote(_bufferPhysAddr, size, &address, &_bufferCookie, flags));
    _bufferVirtAddr = reinterpret_cast<uint8_t*>(address);
    QUMB_ASSERT(_bufferVirtAddr, kSource);
    QUMB_ASSERT(_bufferCookie != ZIV_MC_INVALID_COOKIE, kSource);
    check_kernel(ZIV_mc_assume(_bufferCookie));
}

void MailboxSharedMemoryEndpoint::layOutQueues() {
    uint64_t transmit, receive, third;
    char kind;
    sizes(&transmit, &receive, &third, &kind);
    if (!(options_ & kShmOptionThirdQueue)) third = 0;
    // A carved buffer starts at its distance into the allocator's area, because that area is what
    // the peer was told about; a mapped one starts at 0.
    uint64_t offset = allocator_ ? uint64_t(_bufferVirtAddr - allocator_->_buffer) : 0;
    uint8_t* address = _bufferVirtAddr;
    const struct {
        uint64_t size;
        uint32_t kind;
        uint32_t cmd;
        // Each registration names the ring by the host's side of it: our
        // receive ring is the queue the host transmits in (138), our transmit
        // ring the one it receives on (139).
    } queues[] = {{third, 0, IOPK_THIRD_QUEUE_REGISTER_TAGGED},
                  {receive, 1, IOPK_IOP_TX_QUEUE_REGISTER_TAGGED},
                  {transmit, 2, IOPK_IOP_RX_QUEUE_REGISTER_TAGGED}};
    // Rings are packed without gaps in the order third, receive, transmit: sizes 0x1000, 0x4000
    // and 0x4000 give offsets 0, 0x1000 and 0x5000 in a mapped buffer. Each ring is set up before
    // its registration goes out, so the peer does not learn of one that is not yet laid out.
    for (const auto& q : queues) {
        if (q.size == 0) continue;
        setupRing(q.kind, address, uint32_t(q.size), true);
        sendTagged(q.cmd, q.size, offset);
        address += q.size;
        offset += q.size;
    }
}

// The host registers where each ring lies in its buffer: the range must
// lie inside the buffer the firmware mapped.
void MailboxSharedMemoryEndpoint::attachQueue(uint32_t cmd, uint64_t argument) {
    // Argument 0x001000100000 has 0x10 in both fields: a ring of 1024 bytes at offset 1024. The
    // low 16 bits are not used. Both values stay below 4 MiB, so their sum cannot overflow the
    // 64-bit check.
    uint64_t size = ((argument >> 16) & 0xFFFF) * kUnit;
    uint64_t offset = ((argument >> 32) & 0xFFFF) * kUnit;
    uint64_t _bufferSize = this->_bufferSize;
    QUMB_ASSERT_VALUES(size != 0 && offset + size <= _bufferSize, kSource, offset, size);
    // A registration names the ring from the receiver's side, so here the transmit command means
    // our own transmit ring, kind 2. The false attaches to the ring the peer laid out instead of
    // initialising it.
    setupRing(cmd == IOPK_IOP_TX_QUEUE_REGISTER_TAGGED ? 2 : 1, _bufferVirtAddr + offset, uint32_t(size), false);
}

// Both start paths end here. The delegate runs before the state becomes running, and the listener
// is told after it. notifyState(0) comes once per handshake and notifyState(1) on every start,
// including one that follows a stop.
void MailboxSharedMemoryEndpoint::started(bool from_host_start) {
    if (delegate_) delegate_->started(this);
    setState(kShmRunning);
    if (!started_once_) {
        started_once_ = true;
        if (listener_) listener_->notifyState(0);
    }
    if (listener_) listener_->notifyState(1);
    // Answers only a start the peer asked for, once this side is running; in the other path the
    // peer's own IOPK_IOP_TX_QUEUE_START_DONE brought us here.
    if (from_host_start) sendMailboxMessage(IOPK_IOP_TX_QUEUE_START_DONE, 0);
    hs_state_ = 16;
}
