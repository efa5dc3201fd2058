// CIOPRingBuffer: one direction of a message channel between two processors
// through a byte ring in memory both reach. One side writes, the other
// reads, each through its own object over the same memory. The read offset
// is written only by the reader and the write offset only by the writer,
// each in its own 64-byte line, so the sides never write the same line.
//
// Ring memory: header (192 bytes: data length and version in line 0, read
// offset in line 1, write offset in line 2), then the data area. Messages
// start on 64-byte offsets: a 16-byte header (type, payload length,
// argument; version 6 rings hold only the length) and the payload. A header
// whose size reaches past the data area marks a wrap: the reader goes on at 0.
//
// The peer's offsets and lengths are checked before use: a ring whose
// header does not describe a usable ring, or whose offsets or message
// lengths point outside it, is refused with an error line.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

inline constexpr uint32_t IOP_RINGBUFFER_VERSION = 0x00070000u;
inline constexpr uint32_t kIopRingHeaderBytes = 192;
inline constexpr uint32_t kIopRingGranule = 64;
inline constexpr uint32_t kIopMessageHeaderBytes = 16;

struct ringbufferInfo {
    uint32_t readOffset;
    uint32_t writeOffset;
    uint32_t messagesRead;
    uint32_t messagesWritten;
    uint32_t interrupts;
};

class CIOPRingBuffer : public CObject {
public:
    CIOPRingBuffer(const char* name, CObject* parent, void* ring, unsigned long length, bool reader,
                   int interruptNumber, volatile unsigned long* newMessageSemaphore, unsigned long doorbellRegister,
                   unsigned int doorbellValue, bool initialise, unsigned long long (*timeSource)());
    ~CIOPRingBuffer() override;
    using CObject::Info;
    void Info() const override;

    int WriteMessage(const void* data, unsigned long length, unsigned long argument, unsigned long type);
    int ReadMessage(void* out, unsigned long& length, bool wait, unsigned long* type, unsigned long* argument,
                    unsigned int* version);
    void DiscardAllMessage();
    static int NewMessageInterruptHandler(void* object);
    void DebugInfo(ringbufferInfo* out) const;

    unsigned long RingLength() const { return mRingLength; }
    void SetPeerNotifier(void (*notifier)()) { mPeerNotifier = notifier; }

private:
    struct sOffsets {
        uint32_t dataLength, rd, wr;
    };
    volatile uint32_t* Word(uint32_t offset) const { return reinterpret_cast<volatile uint32_t*>(mRing + offset); }
    uint8_t* Data(uint32_t offset) const { return mRing + kIopRingHeaderBytes + offset; }
    void InitialiseHeader(unsigned long length);
    bool LoadOffsets(sOffsets& o) const;  // false (and an error line) when the shared header is unusable
    void StoreOffset(uint32_t headerOffset, uint32_t value);
    void WriteAt(uint32_t at, const void* data, uint32_t length, uint32_t argument, uint32_t type);
    void Notify();
    int ReadOne(void* out, unsigned long& length, bool wait, unsigned long* type, unsigned long* argument,
                unsigned int* version, bool* dropped);
    static void InterruptEntry(void* object);

    uint8_t* mRing;
    uint64_t mRingLength;
    bool mReader;
    void (*mPeerNotifier)();
    unsigned long long (*mTimeSource)();
    volatile unsigned long* mNewMessageSemaphore;
    int32_t mIsrHandle;
    int32_t mIsrNumber;
    uint32_t mMessagesRead;
    uint32_t mMessagesWritten;
    uint32_t mInterrupts;
    uint32_t mLongestInterval;
    uint32_t mShortestInterval;
    uint64_t mLastInterruptTime;
    uint64_t mDoorbellRegister;
    uint32_t mDoorbellValue;
};
