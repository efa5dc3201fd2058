/*
 * Carries messages one way between two processors through a shared byte ring, with explicit cache
 * cleans and invalidates around the shared memory. A write loads and checks the offsets, places
 * the message, publishes the new write offset and then rings the peer. On the other side the
 * interrupt handler acknowledges the doorbell and signals a semaphore, and the reading task copies
 * the message out and moves the read offset. Equal offsets mean empty, so a write that would make
 * them meet is refused. The object keeps no copy of the offsets: reads and writes reload them from
 * shared memory.
 */
#include "framework/ipc/iop_ring_buffer.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

namespace {

// The chip's register space (identity-mapped device memory in these
// images): a doorbell or acknowledge register there is written through the
// kernel's register accessor, which is how a store reaches the block; any
// other address is a memory word the peer polls or a test watches.
constexpr uint64_t kRegisterSpaceStart = 0x200000000ull;
constexpr uint64_t kRegisterSpaceEnd = 0x500000000ull;

void writeDoorbell(unsigned long address, uint32_t value) {
    if (address >= kRegisterSpaceStart && address < kRegisterSpaceEnd) ZIV_reg_write32(address, value);
    else *reinterpret_cast<volatile uint32_t*>(address) = value;
}

constexpr uint32_t kDataLengthAt = 0;
constexpr uint32_t kVersionAt = 4;
constexpr uint32_t kReadOffsetAt = 64;
constexpr uint32_t kWriteOffsetAt = 128;
constexpr uint32_t kMajorLengthOnly = 6;
constexpr uint32_t kMajorFull = 7;

// Rounds header plus payload up to whole 64-byte granules, so offsets stay aligned: a payload of 0
// or 48 takes 64 bytes, 49 takes 128. The 64-bit sum cannot wrap for a 32-bit payload length from
// the ring.
uint64_t messageSize(uint64_t payload) {
    return (payload + kIopMessageHeaderBytes + kIopRingGranule - 1) / kIopRingGranule * kIopRingGranule;
}

bool usableOffset(uint32_t offset, uint32_t dataLength) { return offset < dataLength && offset % kIopRingGranule == 0; }

}  // namespace

CIOPRingBuffer::CIOPRingBuffer(const char* name, CObject* parent, void* ring, unsigned long length, bool reader,
                               int interruptNumber, volatile unsigned long* newMessageSemaphore,
                               unsigned long doorbellRegister, unsigned int doorbellValue, bool initialise,
                               unsigned long long (*timeSource)())
    : CObject(name, parent),
      mRing(static_cast<uint8_t*>(ring)),
      mRingLength(length),
      mReader(reader),
      mPeerNotifier(nullptr),
      mTimeSource(timeSource),
      mNewMessageSemaphore(newMessageSemaphore),
      mIsrHandle(0),
      mIsrNumber(-1),
      mMessagesRead(0),
      mMessagesWritten(0),
      mInterrupts(0),
      mLongestInterval(0),
      mShortestInterval(0xFFFFFFFFu),
      mLastInterruptTime(0),
      mDoorbellRegister(doorbellRegister),
      mDoorbellValue(doorbellValue) {
    if (!mRing) {
        // A zero length makes LoadOffsets fail, so later reads and writes return -1 without
        // touching the null pointer.
        mRingLength = 0;
        RUZ_ERR(__FILE__, "IOP ring %s has no memory", Name());
        return;
    }
    if (initialise) {
        InitialiseHeader(length);
    } else if (reader) {
        // A reader that does not initialise takes the ring's size from the header, so the peer
        // must have written it before this constructor runs; mRingLength is not updated
        // afterwards.
        ZIV_dcache_invalidate(mRing, kIopRingHeaderBytes);
        uint64_t fromPeer = uint64_t{*Word(kDataLengthAt)} + kIopRingHeaderBytes;
        // The peer's size is believed only within the memory this side was given.
        if (length && fromPeer > length)
            RUZ_ERR(__FILE__, "IOP ring %s: peer size 0x%llx beyond 0x%lx", Name(),
                    static_cast<unsigned long long>(fromPeer), length);
        else mRingLength = fromPeer;
    }
    if (reader && interruptNumber != -1) {
        uint32_t line = static_cast<uint32_t>(interruptNumber);
        ZIV_interrupt_disable(line);
        if (ZIV_interrupt_attach(line, &CIOPRingBuffer::InterruptEntry, this) == ZIV_ST_OK) {
            mIsrHandle = 1;
            mIsrNumber = interruptNumber;
            // Messages written before the handler existed are read on the first wait.
            if (mNewMessageSemaphore) ZIV_semaphore_signal(ruzSemaphore(mNewMessageSemaphore));
        } else {
            RUZ_ERR(__FILE__, "IOP ring %s: interrupt %d not registered", Name(), interruptNumber);
        }
        ZIV_interrupt_enable(line);
    }
}

CIOPRingBuffer::~CIOPRingBuffer() {
    if (mIsrHandle) {
        uint32_t line = static_cast<uint32_t>(mIsrNumber);
        ZIV_interrupt_disable(line);
        ZIV_interrupt_detach(line);
        mIsrHandle = 0;
        mIsrNumber = -1;
        // A doorbell the peer rang after the handler last ran (the line was
        // taken on another CPU while this one took the ring down) would stay
        // up unanswered: the messages it stood for go with the ring, and so
        // does it.
        if (mDoorbellRegister) writeDoorbell(mDoorbellRegister, mDoorbellValue);
    }
}

void CIOPRingBuffer::InitialiseHeader(unsigned long length) {
    // The ring needs room for the header and one granule, 256 bytes in all, and its data length
    // must fit the 32-bit header word.
    if (length < kIopRingHeaderBytes + kIopRingGranule || length - kIopRingHeaderBytes > 0xFFFFFFFFul) {
        RUZ_ERR(__FILE__, "IOP ring %s: size 0x%lx unusable", Name(), length);
        mRingLength = 0;
        return;
    }
    memset(mRing, 0, kIopRingHeaderBytes);
    *Word(kDataLengthAt) = static_cast<uint32_t>(length - kIopRingHeaderBytes);
    *Word(kVersionAt) = IOP_RINGBUFFER_VERSION;
    ZIV_cache_clean(mRing, kIopRingHeaderBytes);
}

// Both ends call this before touching data. The values are copied into o once and the range checks
// run on the copies, so a later change by the peer does not affect the operation in progress.
bool CIOPRingBuffer::LoadOffsets(sOffsets& o) const {
    if (!mRingLength) return false;
    ZIV_dcache_invalidate(mRing, kIopRingHeaderBytes);
    o.dataLength = *Word(kDataLengthAt);
    o.rd = *Word(kReadOffsetAt);
    o.wr = *Word(kWriteOffsetAt);
    uint32_t major = *Word(kVersionAt) >> 16;
    if (major != kMajorFull && major != kMajorLengthOnly) {
        RUZ_ERR(__FILE__, "IOP ring %s: version 0x%x", Name(), *Word(kVersionAt));
        return false;
    }
    if (o.dataLength < kIopRingGranule || uint64_t{o.dataLength} + kIopRingHeaderBytes > mRingLength ||
        !usableOffset(o.rd, o.dataLength) || !usableOffset(o.wr, o.dataLength)) {
        RUZ_ERR(__FILE__, "IOP ring %s: bad header (len 0x%x rd 0x%x wr 0x%x)", Name(), o.dataLength, o.rd, o.wr);
        return false;
    }
    return true;
}

void CIOPRingBuffer::StoreOffset(uint32_t headerOffset, uint32_t value) {
    *Word(headerOffset) = value;
    ZIV_cache_clean(mRing + headerOffset, sizeof(uint32_t));
}

void CIOPRingBuffer::WriteAt(uint32_t at, const void* data, uint32_t length, uint32_t argument, uint32_t type) {
    uint32_t header[3] = {type, length, argument};
    memcpy(Data(at), header, sizeof header);
    if (length) memcpy(Data(at) + kIopMessageHeaderBytes, data, length);
    ZIV_cache_clean(Data(at), uint64_t{length} + kIopMessageHeaderBytes);
}

// A notifier set through SetPeerNotifier replaces the doorbell; with neither, the peer gets no
// signal and has to poll.
void CIOPRingBuffer::Notify() {
    if (mPeerNotifier) mPeerNotifier();
    else if (mDoorbellRegister) writeDoorbell(mDoorbellRegister, mDoorbellValue);
}

int CIOPRingBuffer::WriteMessage(const void* data, unsigned long length, unsigned long argument, unsigned long type) {
    sOffsets o;
    if (!LoadOffsets(o) || (length && !data)) return -1;
    const uint64_t size = messageSize(length);
    const uint64_t L = o.dataLength, rd = o.rd, wr = o.wr;
    if (size >= L) return -1;  // could never fit without the write offset meeting the read offset
    uint64_t at = wr, next = 0;
    if (rd > wr) {
        // With L 1024, write offset 128 and read offset 256, a 128-byte message would end at 256
        // and make the full ring look empty, so just 64 bytes fit.
        if (wr + size >= rd) return -1;
        next = wr + size;
    } else if (wr + size < L) {
        next = wr + size;
    } else if (wr + size == L) {
        if (rd == 0) return -1;
        next = 0;
    } else {
        // The header alone marks the wrap: its size reaches past the end.
        if (wr + kIopMessageHeaderBytes <= L) {
            // With L 1024, write offset 960 and size 128, the header goes to 960 and the message
            // to 0, provided the read offset is above 128. With under 16 bytes left no marker is
            // written, and ReadOne wraps by the same test.
            uint32_t marker[3] = {static_cast<uint32_t>(type), static_cast<uint32_t>(length),
                                  static_cast<uint32_t>(argument)};
            memcpy(Data(o.wr), marker, sizeof marker);
            ZIV_cache_clean(Data(o.wr), kIopMessageHeaderBytes);
        }
        if (size >= rd) return -1;
        at = 0;
        next = size;
    }
    WriteAt(static_cast<uint32_t>(at), data, static_cast<uint32_t>(length), static_cast<uint32_t>(argument),
            static_cast<uint32_t>(type));
    // Published after the message has been written and cleaned; the other order would let the
    // reader follow the offset to stale bytes. Notify comes last for the same reason: the woken
    // reader has to find the new offset.
    StoreOffset(kWriteOffsetAt, static_cast<uint32_t>(next));
    Notify();
    mMessagesWritten++;
    return 0;
}

// A message larger than the reader's buffer is dropped with a line and the
// next one read: left in place, it would stop this endpoint for good.
int CIOPRingBuffer::ReadMessage(void* out, unsigned long& length, bool wait, unsigned long* type,
                                unsigned long* argument, unsigned int* version) {
    for (;;) {
        bool dropped = false;
        const int r = ReadOne(out, length, wait, type, argument, version, &dropped);
        if (!dropped) return r;
        // A drop does not change length, so the retry has the caller's full capacity. It does not
        // wait either: once the oversized message is gone, an empty ring returns -1.
        wait = false;
    }
}

int CIOPRingBuffer::ReadOne(void* out, unsigned long& length, bool wait, unsigned long* type, unsigned long* argument,
                            unsigned int* version, bool* dropped) {
    sOffsets o;
    if (!LoadOffsets(o)) return -1;
    if (o.rd == o.wr && !(mNewMessageSemaphore && wait)) return -1;  // empty: the reader's loop ends here
    if (o.rd == o.wr) {
        // The wait takes one signal, not one message: the constructor's own signal, for example,
        // can wake the first wait on an empty ring. The offsets are therefore loaded again and
        // compared once more.
        ZIV_semaphore_wait(ruzSemaphore(mNewMessageSemaphore));
        if (!LoadOffsets(o)) return -1;
    }
    if (o.rd == o.wr) {  // woken with nothing to read
        if (DbgLevel() >= kDbgLevelWarning) CLogger::Error("WRN: ", __FILE__, __LINE__, "IOP racing");
        return -1;
    }
    const uint32_t major = *Word(kVersionAt) >> 16;
    auto payloadAt = [&](uint32_t at) {
        ZIV_dcache_invalidate(Data(at), kIopMessageHeaderBytes);
        const volatile uint32_t* h = reinterpret_cast<const volatile uint32_t*>(Data(at));
        return major == kMajorLengthOnly ? h[0] : h[1];
    };
    const uint64_t L = o.dataLength;
    uint32_t at = o.rd;
    // When the writer has wrapped, a header whose message would pass the end is a marker: with L
    // 1024, read offset 960 and length 100, 960 + 128 is 1088, so reading goes on at 0.
    if (o.rd > o.wr && (o.rd + kIopMessageHeaderBytes > L || o.rd + messageSize(payloadAt(o.rd)) > L)) at = 0;
    // The checks and the memcpy below use this one copy of the length, so a peer rewriting the
    // header meanwhile cannot change the amount copied.
    const uint32_t payload = payloadAt(at);
    const uint64_t size = messageSize(payload);
    // The message must end by the write offset when that lies ahead, or by the end of the data
    // area when the writer has wrapped. After a jump to 0 with the write offset also 0 there is
    // nothing to read, and the limit of 0 refuses any size.
    const uint64_t limit = at < o.wr ? o.wr : (at > o.wr ? L : 0);
    if (at + size > limit) {
        // Nothing after this point can be trusted: start again at the writer's offset.
        RUZ_ERR(__FILE__, "IOP ring %s: message of 0x%x bytes at 0x%x overruns (wr 0x%x)", Name(), payload, at, o.wr);
        StoreOffset(kReadOffsetAt, o.wr);
        return -1;
    }
    // A message ending exactly at the data area's end is followed by one at 0, matching
    // WriteMessage.
    const uint64_t next = at + size == L ? 0 : at + size;
    if (payload > length || (payload && !out)) {
        RUZ_ERR(__FILE__, "IOP ring %s: message of 0x%x bytes dropped: the reader takes 0x%lx", Name(), payload,
                out ? length : 0ul);
        StoreOffset(kReadOffsetAt, static_cast<uint32_t>(next));
        *dropped = true;
        return -1;
    }
    ZIV_dcache_invalidate(Data(at), size);
    const volatile uint32_t* h = reinterpret_cast<const volatile uint32_t*>(Data(at));
    if (payload) memcpy(out, Data(at) + kIopMessageHeaderBytes, payload);
    StoreOffset(kReadOffsetAt, static_cast<uint32_t>(next));
    // length is the capacity on entry and the payload size on return, so a caller that loops sets
    // it again before each read.
    length = payload;
    if (major == kMajorFull) {
        if (type) *type = h[0];
        if (argument) *argument = h[2];
    }
    if (version) *version = major;
    mMessagesRead++;
    return 0;
}

void CIOPRingBuffer::DiscardAllMessage() {
    sOffsets o;
    if (LoadOffsets(o)) StoreOffset(kReadOffsetAt, o.wr);
    mMessagesRead = 0;
    // Zeroing the count makes the next interrupt the first again, so no interval is measured
    // across the discard.
    mInterrupts = 0;
}

void CIOPRingBuffer::InterruptEntry(void* object) { NewMessageInterruptHandler(object); }

int CIOPRingBuffer::NewMessageInterruptHandler(void* object) {
    CIOPRingBuffer* self = static_cast<CIOPRingBuffer*>(object);
    // On the reading side the doorbell register is the acknowledge. It is written before the rest
    // of the handler, so a doorbell rung after this point is not cleared by this write.
    if (self->mDoorbellRegister) writeDoorbell(self->mDoorbellRegister, self->mDoorbellValue);
    if (self->mTimeSource) {
        uint64_t now = self->mTimeSource();
        if (self->mInterrupts) {
            uint64_t d = now - self->mLastInterruptTime;
            uint32_t interval = d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
            if (interval > self->mLongestInterval) self->mLongestInterval = interval;
            else if (interval < self->mShortestInterval) self->mShortestInterval = interval;
        }
        self->mLastInterruptTime = now;
    }
    if (self->mNewMessageSemaphore) ZIV_semaphore_signal(ruzSemaphore(self->mNewMessageSemaphore));
    self->mInterrupts++;
    return 1;
}

void CIOPRingBuffer::DebugInfo(ringbufferInfo* out) const {
    if (!out) return;
    out->readOffset = mRingLength ? *Word(kReadOffsetAt) : 0;
    out->writeOffset = mRingLength ? *Word(kWriteOffsetAt) : 0;
    out->messagesRead = mMessagesRead;
    out->messagesWritten = mMessagesWritten;
    out->interrupts = mInterrupts;
}

void CIOPRingBuffer::Info() const {
    RuzOutputter out = Out();
    out("pBuffer is %p\n", static_cast<void*>(mRing));
    out("bufLen is %lu\n", static_cast<unsigned long>(mRingLength));
    out("reader is %d\n", mReader ? 1 : 0);
    out("peerNotifier is %p\n", reinterpret_cast<void*>(mPeerNotifier));
    out("newMsgSema is %lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mNewMessageSemaphore)));
    out("isrHandle is %d\n", mIsrHandle);
    out("isrNbr is %d\n", mIsrNumber);
    out("regAddr is 0x%x regValue is 0x%x\n", static_cast<unsigned>(mDoorbellRegister), mDoorbellValue);
    out("count (0x%x 0x%x 0x%x)\n", mMessagesRead, mMessagesWritten, mInterrupts);
    out("TC %p int (0x%x 0x%x 0x%llu)\n", reinterpret_cast<void*>(mTimeSource), mLongestInterval, mShortestInterval,
        static_cast<unsigned long long>(mLastInterruptTime));
    if (!mRingLength) return;
    ZIV_dcache_invalidate(mRing, kIopRingHeaderBytes);
    out("Read IOP_RINGBUFFER_VERSION is 0x%x\n", *Word(kVersionAt));
    out("Read rdptr is 0x%x and wrptr is 0x%x\n", *Word(kReadOffsetAt), *Word(kWriteOffsetAt));
}
