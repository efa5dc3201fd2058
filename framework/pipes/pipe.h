// CPipe: a bounded queue of ruzMsg with any number of producers and one
// consumer, the active object bound to it as an input, whose task the
// consumer semaphore wakes for every message. Buffers carried by a message
// are reserved while it sits in the pipe and claimed by the consumer when
// it takes it; a pipe without consumer drops what is posted.
//
// CMsgQueue: a filter's private FIFO of deferred work, commands with a
// handler or buffer references, over entries from a pool the owner shares
// between its queues. No lock: it belongs to one task.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "framework/pipes/msg.h"
#include "framework/queue/ruz_queue.h"

class CPipe : public CObject {
public:
    CPipe(const char* name, CObject* parent, int depth);
    ~CPipe() override;
    using CObject::Info;
    void Info() const override;

    void AttachFilter(CObject* consumer);
    void AttachSemaphore(volatile unsigned long* sem);
    int Post(const ruzMsg* msg, int timeout);
    int Pend(ruzMsg* msg, int timeout);
    // Takes every message without processing and releases the buffers they
    // carry; the number of messages and of buffers through the counters.
    void Drain(uint64_t* messages, uint64_t* buffers);

    int Depth() const { return mDepth; }
    CObject* Consumer() const { return mConsumer; }
    volatile unsigned long* ConsumerSemaphore() const { return mSem; }
    uint64_t Posted() const { return mPosted; }
    uint64_t Exchanged() const { return mExchanged; }
    uint64_t InPipe() const { return mInPipe; }
    uint64_t Watermark() const { return mWatermark; }
    uint64_t BuffersPosted() const { return mBufPosted; }
    uint64_t BuffersExchanged() const { return mBufExchanged; }
    uint64_t BuffersInPipe() const { return mBufInPipe; }
    uint64_t BufferWatermark() const { return mBufWatermark; }

private:
    ruzMsg* mStorage;
    _ruz_mutex* mLock;
    _ruz_queue* mQueue;
    int mDepth;
    CObject* mConsumer;
    volatile unsigned long* mSem;
    uint64_t mPosted, mExchanged, mInPipe, mWatermark;
    uint64_t mBufPosted, mBufExchanged, mBufInPipe, mBufWatermark;
};

enum eCListMsgCmdType : uint32_t {
    eCListMsgCmd = 0,
    eCListMsgBuffRef = 1,
};

using CMsgQueueHandler = void (*)(void* context, unsigned long command, unsigned long length, const void* payload);

class CMsgQueue : public CFifo {
public:
    static constexpr size_t kBuffers = 14;
    static constexpr size_t kExtraBytes = 56;
    static constexpr size_t kPayloadBytes = 160;
    struct sEntry {
        eCListMsgCmdType kind;
        uint64_t id;     // command code, or channel
        uint64_t count;  // payload length, or buffer count
        union {
            struct {
                CBuffer* buffers[kBuffers];
                uint64_t extraLength;
                uint8_t extra[kExtraBytes];
            } ref;
            struct {
                uint8_t payload[kPayloadBytes];
                CMsgQueueHandler handler;
            } cmd;
        };
    };

    CMsgQueue(CPool* entries, void* context, unsigned long capacity);

    int Put(unsigned long channel, unsigned long count, CBuffer** buffers, unsigned long extraLength,
            const void* extra);
    int Put(unsigned long command, unsigned long length, const void* payload, CMsgQueueHandler handler);
    int Put(const sEntry* entry);
    sEntry* Get(eCListMsgCmdType* kind);
    sEntry* GetCmd();
    sEntry* GetBuffRef();
    sEntry* PeekByIndex(unsigned long i) const;
    void ProcessCmd();
    CPool* Entries() const { return mEntries; }

private:
    sEntry* Take(eCListMsgCmdType wanted);
    CPool* mEntries;
    void* mContext;
};
