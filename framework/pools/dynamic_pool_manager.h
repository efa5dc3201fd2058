// The dynamic buffer-pool manager: the host lends empty buffers on
// "BUF_H2T" (one buffer per entry, or a packet of descriptors) and the
// manager's task binds each to the dynamic pool it names. Buffers a pool
// gives back leave on "BUF_T2H" in 448-byte packets of shared memory:
// returned unused, recycled into their pool (by the pool's recycle mode),
// or, with CBufferPoolDynamicManagerSynch, delivered as a group with
// metadata once the firmware has released every buffer of the group.
//
// Host input is checked before use: pool ids, descriptor and block counts,
// that lent memory lies in the shared region, and that a packet the host
// hands back is one of ours and at the host. A lending a pool has no room
// for is refused, never waited for.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/channels/channel_manager.h"
#include "framework/object/object.h"
#include "framework/pools/buffer_packet.h"
#include "framework/queue/os_mailbox.h"
#include "framework/queue/ruz_queue.h"

class CBuffer;
class CBufferPool;
class CBufferPoolDynamic;

inline constexpr uint32_t kBufPacketTag = 0x4D495343;  // 'MISC'
inline constexpr unsigned long kBufManagerStackWords = 768;

class CBufferPoolDynamicManager : public CObject {
public:
    enum eRecycleMode : uint32_t { eRecycleNever = 0, eRecycleWhenEmpty = 1, eRecycleAlways = 2 };

    CBufferPoolDynamicManager(const char* name, CObject* parent, int priority, CChannelManager* h2tManager,
                              unsigned long h2tIndex, CChannelManager* t2hManager, unsigned long t2hIndex,
                              unsigned long poolCapacity, bool allowEmpty);
    ~CBufferPoolDynamicManager() override;
    using CObject::Info;
    void Info() const override;  // slot 4

    // 0, or -1 when the request is refused (nothing changed, nothing sent).
    virtual int GiveAccessToHost(unsigned long pin, unsigned long n, CBuffer** buffers, unsigned long metadataLength,
                                 void* metadata) = 0;                  // slot 5
    virtual int Async(unsigned long n, CBuffer** buffers, int value);  // slot 6
    // True when the memory was recycled into its pool.
    virtual bool Return(const CBufferPool* pool, unsigned long long tag, unsigned long n, const void** addresses,
                        bool empty);                                                         // slot 7
    virtual void ProcessH2T(void* message, unsigned int length, unsigned int argument) = 0;  // slot 8

    // Synchronous commands run on the manager's task; -1 (0 for InFlight)
    // for an id past the capacity.
    int Attach(unsigned long id, CBufferPoolDynamic* pool);
    int Detach(unsigned long id);
    int Recycle(unsigned long id, eRecycleMode mode);
    unsigned long InFlight(unsigned long id);

    // `blocks`: the blocks the host lent, given back as they came when the
    // pool refuses the buffer.
    int AddBuffer(unsigned long id, unsigned long long tag, const void* const* addresses, unsigned long blocks = 1);
    void DeliveryReturn(unsigned long id, unsigned long long tag, unsigned long n, const void** addresses);
    // A return packet to the host; false (logged) when none was free.
    bool SendReturn(unsigned long id, unsigned long long tag, unsigned long n, const void** addresses);
    bool BufferRefFill(ruzInterProcBuffDescr* d, CBuffer* b);
    void* FindFirstSyncEntry(unsigned long n, CBuffer** buffers);
    void SetBufferSyncEntry(unsigned long n, CBuffer** buffers, void* record);
    static void Signal(void* semaphore);

    unsigned long PoolCapacity() const { return mPoolCapacity; }
    unsigned long PacketCount() const { return mPacketCount; }
    CBufferPoolDynamic* PoolOf(unsigned long id) const { return id < mPoolCapacity ? mPools[id] : nullptr; }
    uint32_t RecycleModeOf(unsigned long id) const { return id < mPoolCapacity ? mRecycleModes[id] : 0; }
    unsigned long FreePackets() const;
    uint64_t BufferMessagesReceived() const { return mBufferMessages; }
    uint64_t Refused() const { return mRefused; }
    bool Started() const { return mTask != nullptr; }

protected:
    // The channels are served only once the object is whole: the most
    // derived constructor calls this last (the task starts in the base's).
    void Ready();

    struct sCommand {
        uint64_t reserved;  // the mailbox's word
        uint32_t code;
        uint64_t argument;
        uint64_t answer;  // the second argument, also the answer
    };
    enum : uint32_t { eCmdStop = 0, eCmdAttach = 1, eCmdDetach = 2, eCmdRecycle = 3, eCmdInFlight = 4 };

    // A free packet, waiting for one (on the manager's own task, serving
    // the host's hand-backs meanwhile); null when there are no packets.
    ruzInterProcBuffPacket* TakePacket();
    // A packet taken but not sent goes back.
    void GivePacket(ruzInterProcBuffPacket* packet);
    // Cleans the packet and sends it on "BUF_T2H", retrying every 1 ms.
    void SendPacket(ruzInterProcBuffPacket* packet, uint32_t argument);
    bool OnOwnTask() const;
    void Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SentPush(unsigned long index);
    int SentPop(bool newest);
    // The pool's blocks at these addresses lie wholly in the shared region.
    bool LendingUsable(unsigned long id, const void* const* addresses);
    unsigned long IdOf(const CBufferPool* pool) const;

    uint64_t mAttached;
    uint32_t* mRecycleModes;
    uint64_t mProcessedCommands;
    uint64_t mBufferMessages;
    uint64_t mRefused;
    bool mAllowEmpty;
    CBufferPoolDynamic** mPools;
    uint64_t* mReceived;
    uint64_t* mReturned;
    unsigned long mPoolCapacity;

private:
    static void Task();
    void Run();
    void Command();
    void ServeH2T();
    void ServeT2H();
    bool Execute(uint32_t code, uint64_t argument, uint64_t second, uint64_t* answer);
    void Process(sCommand* c);
    int PacketIndex(uint64_t address) const;

    int mPriority;
    _ziv_thread* mTask;
    OSMAILBOX* mMailbox;
    volatile unsigned long* mCommandSem;
    volatile unsigned long* mDoneSem;
    volatile unsigned long* mH2tSem;
    volatile unsigned long* mT2hSem;
    _ziv_semaphore* mWaitList[4];
    _ruz_mutex* mCommandLock;
    bool mRunning;
    volatile bool mReady = false;
    CChannelManager* mH2tManager;
    unsigned long mH2tIndex;
    sIOPChannel* mH2t;
    CChannelManager* mT2hManager;
    unsigned long mT2hIndex;
    sIOPChannel* mT2h;
    ruzInterProcBuffPacket* mPacketMemory;
    ruzInterProcBuffPacket** mPacketSlots;
    bool* mAtHost;
    // The packets at the host in "BUF_T2H" ring order: a hand-back answers
    // the oldest, whatever address the host writes into it.
    unsigned long* mSentOrder;
    unsigned long mSentFirst = 0, mSentCount = 0;
    _ruz_mutex* mSendLock;
    void* mFreeStorage;
    _ruz_queue* mFreePackets;
    unsigned long mPacketCount;
};

// The manager the firmwares create: buffers given to the host together
// leave in one delivery packet once the last of them is released.
class CBufferPoolDynamicManagerSynch : public CBufferPoolDynamicManager {
public:
    using PacketCallback = int (*)(void* context, const ruzInterProcMsgBuff* packet);

    CBufferPoolDynamicManagerSynch(const char* name, CObject* parent, int priority, CChannelManager* h2tManager,
                                   unsigned long h2tIndex, CChannelManager* t2hManager, unsigned long t2hIndex,
                                   unsigned long poolCapacity, bool allowEmpty);
    ~CBufferPoolDynamicManagerSynch() override;
    using CObject::Info;
    void Info() const override;
    int GiveAccessToHost(unsigned long pin, unsigned long n, CBuffer** buffers, unsigned long metadataLength,
                         void* metadata) override;
    int Async(unsigned long n, CBuffer** buffers, int value) override;
    bool Return(const CBufferPool* pool, unsigned long long tag, unsigned long n, const void** addresses,
                bool empty) override;
    void ProcessH2T(void* message, unsigned int length, unsigned int argument) override;

    void InstallCallback(PacketCallback callback, void* context);
    bool Match(const void* address);
    unsigned long Pending() const;

private:
    struct sDelivery {
        sDelivery* next;
        uint32_t pin;
        uint32_t toBeReleased;
        ruzInterProcBuffPacket* packet;
    };
    void ProcessHostPacket(uint64_t address);
    bool LentTooSmall(const ruzInterProcBuffDescr& d);
    void Complete(sDelivery* d);

    PacketCallback mCallback;
    void* mCallbackContext;
    _ruz_mutex* mDeliveryLock;
    sDelivery* mRecords;
    sDelivery* mFreeFirst;
    sDelivery* mFreeLast;
    sDelivery* mPendingFirst;
};
