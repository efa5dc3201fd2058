// CIOObject: the framework's active object, an object with its own task
// that serialises everything done to it. Other tasks reach it through
// commands posted into its mailbox (framework commands are negative, the
// object's own from 0 up), each optionally waited for, and through the
// pipes bound as its inputs; the task also wakes on extra semaphores chosen
// at spawn time. Every handler runs on the object's task.
//
// A posted command is copied into one of the object's command slots, so
// the caller's record is never touched after Cmd returns: a waited command
// that timed out is still processed, but its completion (and any reply)
// is discarded instead of written into a record the caller may have
// reused, and it signals nobody.
//
// Destruction posts the exit command, releases the task from its exit
// semaphore and waits for the task's last signal on the reply semaphore.
//
// CFilter, CMultiFilter and CMultiSink address inputs, outputs and pools
// by port, and by channel and port; CInterruptBuffer is the ring by which
// interrupt handlers hand records to such a task.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/task_pool.h"
#include "framework/queue/os_mailbox.h"
#include "framework/queue/ruz_queue.h"

class CBuffer;
class CBufferPool;

struct sCIOObjectCmd {
    volatile unsigned long* replySemaphore;  // the mailbox's word: who acknowledges
    ruzMsg msg;
};

enum eCIOObjectCmd : int32_t {
    eCIOCmdExit = -1,
    eCIOCmdTearDown = -2,
    eCIOCmdSetup = -3,
    eCIOCmdTrigger = -4,
    eCIOCmdStart = -5,
    eCIOCmdStop = -6,
    eCIOCmdBindInput = -7,
    eCIOCmdBindBufferPool = -8,
    eCIOCmdBindOutput = -9,
    eCIOCmdChannelStart = -10,
    eCIOCmdChannelStop = -11,
};

inline constexpr uint32_t kCIOMailboxDepth = 32;
inline constexpr uint32_t kCIOCommandLog = 8;

class CIOObject : public CObject {
public:
    CIOObject(const char* name, CObject* parent, int priority, unsigned long inputs, unsigned long outputs,
              unsigned long pools);
    ~CIOObject() override;
    using CObject::Info;
    void Info() const override;

    virtual void SetupExecute() {}                                     // 5
    virtual void TearDownExecute() {}                                  // 6
    virtual void Flush() {}                                            // 7
    virtual int Sources(unsigned long index, CPipe* pipe);             // 8
    virtual int Consumers(unsigned long index, CPipe* pipe);           // 9
    virtual int BufferPool(unsigned long index, CBufferPool* pool);    // 10
    virtual int Cmd(sCIOObjectCmd* cmd, int timeout);                  // 11
    virtual int Cmd(sCIOObjectCmd* cmd, volatile unsigned long* sem);  // 12 (refused where the build lacks it)
    virtual void Started() {}                                          // 13
    virtual void Stopped() {}                                          // 14
    virtual void ChannelStarted(unsigned long) {}                      // 15
    virtual void ChannelStopped(unsigned long) {}                      // 16
    virtual void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                 void* extra);                                                  // 17
    virtual void DataProcessor(unsigned long, unsigned long, void*) {}                          // 18
    virtual int CmdProcessor(unsigned long, unsigned long, unsigned long, void*) { return 0; }  // 19
    virtual void CmdDeferringRequest();                                                         // 20
    virtual void CmdAcknowledge();                                                              // 21
    virtual int SignalProcessor(volatile unsigned long*) { return 0; }                          // 22
    virtual int Start();                                                                        // 23
    virtual int Stop();                                                                         // 24

    // The bool has no effect; the second form pins the task to `cpu`.
    int Spawn(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extraSems, bool);
    int Spawn(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extraSems,
              CPU_IDX cpu);
    int Setup();
    int TearDown();
    // Posts a framework or own command with `length` payload bytes.
    int Command(int32_t type, const void* payload, size_t length, int timeout);
    static bool IsTrigger(unsigned long length, void* payload);
    // Tasks that could not be made (no memory for them), since the boot.
    static uint32_t SpawnFailures() { return sSpawnFailures; }
    void InputPipeDrop(int input);

    bool IsStopped() const { return mStopped; }
    _ziv_thread* Task() const { return mTask; }
    unsigned long Inputs() const { return mInputs; }
    unsigned long Outputs() const { return mOutputs; }
    unsigned long Pools() const { return mPools; }
    CPipe* InputPipe(unsigned long i) const { return i < mInputs ? mInputPipes[i] : nullptr; }
    CPipe* OutputPipe(unsigned long i) const { return i < mOutputs ? mOutputPipes[i] : nullptr; }
    CBufferPool* Pool(unsigned long i) const { return i < mPools ? mBufferPools[i] : nullptr; }
    bool InputEnabled(unsigned long i) const { return i < mInputs && mInputEnabled[i]; }

    struct sCounters {
        uint64_t messages, buffers, dataMessages, inlineCommands, signals, droppedMessages, droppedBuffers;
    };
    const sCounters& Counters() const { return mCount; }
    uint64_t CommandsProcessed() const { return mCmdsProcessed; }
    uint64_t CommandsIssued() const { return mCmdCounter; }
    uint32_t CommandLog(uint32_t i) const { return mCmdLog[i % kCIOCommandLog]; }

protected:
    // Posts `msg` on output `index`, numbered with the delivered counter.
    int Deliver(unsigned long index, ruzMsg* msg, int timeout);
    void MarkChannels(unsigned long first, unsigned long count, bool on);
    virtual void InfoPorts() const;

    uint8_t* mChannelActive;  // multi-channel objects only
    unsigned long mChannelCount;
    uint64_t mDeliveredCounter;

private:
    struct sSlot;
    static void TaskWrapper();
    static inline uint32_t sSpawnFailures = 0;
    int SpawnInternal(unsigned long stackWords, unsigned long extraCount, volatile unsigned long* const* extraSems,
                      CPU_IDX cpu);
    void Task();
    void TaskExit();
    void CmdProcess();
    void DispatchInput(unsigned long input);
    int InputOf(_ziv_semaphore* s) const;
    enum eReplyKind : uint8_t { eReplyNone, eReplyShared, eReplyOwn, eReplyBorrowed, eReplyCallers };
    struct sReplyWait {
        volatile unsigned long* sem;
        eReplyKind kind;
    };
    int Post(sCIOObjectCmd* cmd, int timeout, volatile unsigned long* ack);
    sReplyWait ReplyWaitClaim();
    void ReplyWaitRelease(sReplyWait& wait);
    int AwaitAcknowledgement(sSlot* slot, const sReplyWait& wait, bool forever, int64_t timeoutUs, uint64_t waitStart);
    void FreeSlot(sSlot* slot);
    void WarnSecondSender();

    bool mRunning, mAckDeferred, mSignalsWhileStopped, mAcknowledged;
    bool mReplyWaited;  // a sender waits on mReplySem
    sSlot* mCurrent;
    unsigned long mExtraCount, mWaitLength;
    _ziv_semaphore** mWaitList;
    OSMAILBOX* mMailbox;
    volatile unsigned long *mCmdSem, *mReplySem, *mStartGate, *mExitSem;
    int mPriority;
    uint64_t mCmdsProcessed;
    uint32_t mCmdLog[kCIOCommandLog];
    bool mInCmd;
    sCounters mCount;
    _ziv_thread* mCommandingTask;
    char mCommandingName[32];  // its label when it sent
    bool mMultiSenderWarning;
    _ziv_thread* mTask;
    uint64_t mCmdCounter;
    bool mStopped;
    unsigned long mInputs, mOutputs, mPools;
    unsigned long mInputsBound, mOutputsBound, mPoolsBound;
    uint8_t* mInputEnabled;
    CPipe** mInputPipes;
    CPipe** mOutputPipes;
    CBufferPool** mBufferPools;
    volatile unsigned long** mInputSems;
    sSlot* mSlots;
    _ruz_queue* mFreeSlots;
    void* mFreeSlotStorage;
};

class CFilter : public CIOObject {
public:
    CFilter(const char* name, CObject* parent, int priority, unsigned long inputs, unsigned long outputs,
            unsigned long pools)
        : CIOObject(name, parent, priority, inputs, outputs, pools) {}
    int BindInput(unsigned long port, CPipe* pipe);
    int BindBufferPool(unsigned long port, CBufferPool* pool);
    int BindOutput(unsigned long port, CPipe* pipe);
};

// Absent from the video-encoder build: constructing one there stops with
// a message.
class CMultiFilter : public CIOObject {
public:
    CMultiFilter(const char* name, CObject* parent, int priority, unsigned long inChannels, unsigned long inPorts,
                 unsigned long inputsPerPort, unsigned long outChannels, unsigned long outPorts,
                 unsigned long outputsPerPort, unsigned long poolsPerPort);
    virtual unsigned long InputIndexGet(unsigned long channel, unsigned long port, unsigned long input) const;  // 25
    virtual unsigned long InputChannelGet(unsigned long index) const;                                           // 26
    virtual unsigned long InputPortGet(unsigned long index) const;                                              // 27
    unsigned long OutputIndexGet(unsigned long channel, unsigned long port, unsigned long output) const;
    unsigned long PoolIndexGet(unsigned long channel, unsigned long port, unsigned long pool) const;
    int BindInput(unsigned long channel, unsigned long port, unsigned long input, CPipe* pipe);
    int BindBufferPool(unsigned long channel, unsigned long port, unsigned long pool, CBufferPool* bufferPool);
    int BindOutput(unsigned long channel, unsigned long port, unsigned long output, CPipe* pipe);
    int ChannelStart(unsigned long channel);
    int ChannelStop(unsigned long channel, int timeout);
    bool ChannelActive(unsigned long channel) const { return channel < mInChannels && mChannelActive[channel]; }

protected:
    void InfoPorts() const override;

private:
    unsigned long mInChannels, mOutChannels, mInPorts, mOutPorts, mInputsPerPort, mOutputsPerPort, mPoolsPerPort;
};

class CMultiSink : public CIOObject {
public:
    CMultiSink(const char* name, CObject* parent, int priority, unsigned long channels, unsigned long ports,
               unsigned long inputsPerPort);
    unsigned long InputIndexGet(unsigned long channel, unsigned long port, unsigned long input) const;
    int BindInput(unsigned long channel, unsigned long port, unsigned long input, CPipe* pipe);
    int ChannelStart(unsigned long channel);
    int ChannelStop(unsigned long channel);
    bool ChannelActive(unsigned long channel) const { return channel < mChannels && mChannelActive[channel]; }

protected:
    void InfoPorts() const override;

private:
    unsigned long mChannels, mPorts, mInputsPerPort;
};

// Producer (interrupt handler) and consumer (the task) follow the ring's
// discipline inline: the producer drops a record that finds the ring full
// and sets the error code to 1.
class CInterruptBuffer : public CObject {
public:
    struct sRecord {
        uint32_t source;
        uint32_t status;
        uint64_t stamp;
        uint32_t extra;
    };
    CInterruptBuffer(const char* name, CObject* parent, unsigned int size);
    ~CInterruptBuffer() override;
    using CObject::Info;
    void Info() const override;
    // Producer side; false when the record was dropped.
    bool Push(const sRecord& record, volatile unsigned long* consumer);
    // Consumer side; false when empty.
    bool Pop(sRecord* record);
    bool Empty() const { return mRead == __atomic_load_n(&mWrite, __ATOMIC_ACQUIRE); }
    uint32_t ErrorCode() const { return mErrCode; }

private:
    sRecord* mRing;
    size_t mDepth;
    volatile size_t mWrite, mRead;
    uint32_t mReadCount, mWriteCount, mErrCode;
};
