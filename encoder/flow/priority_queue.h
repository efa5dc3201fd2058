// CORVOPriorityQueue: the accepted but not yet run commands of up to
// twelve clients, two queues per client (queue 1 holds the HEVC encodes
// of look-ahead pass 2). The dispatcher always takes the ready head of the
// highest client priority, the older head among equals; only heads count,
// so a head that is not ready holds its queue.
//
// With a client's reordering on, B frames wait until the anchor frame that
// follows them in display order is queued; the anchor then moves in front
// of them and releases them (display order into coding order).
#pragma once
#include <stdint.h>

#include "encoder/flow/cmd_information.h"

class CORVOPriorityQueue {
public:
    static constexpr uint32_t kMaxClients = 12;
    static constexpr uint32_t kQueueDepth = 64;

    struct FrameInfo {
        FrameInfo(uint32_t temporal = 0, uint32_t layer = 0, uint32_t lastP = 0, uint32_t queue = 0)
            : temporalId(temporal), layerId(layer), isLastPInGop(lastP), queueIndex(queue) {}
        uint32_t temporalId, layerId, isLastPInGop, queueIndex;
        uint32_t frameNumber = 0, frameType = 0, convertedToP = 0;
    };
    struct Command {
        uint32_t seqNumber;
        uint32_t cmdId;
        void* payload;
        bool ready;
        FrameInfo info;
        uint32_t planeNumber;
    };

    explicit CORVOPriorityQueue(bool debug);

    int GetClientIndexFromID(uint32_t id) const;
    bool IsClientRegistered(uint32_t id) const { return GetClientIndexFromID(id) >= 0; }
    bool AddClient(uint32_t id, uint32_t* index, uint32_t codec);
    bool RemoveClient(uint32_t id);
    bool SetClientPriority(uint32_t id, int32_t priority);
    bool SetClientUseFirmwareRC(uint32_t id, bool on);
    void GetNumClientsPerCodec(uint32_t* h264, uint32_t* hevc) const;
    bool Enqueue(uint32_t id, uint32_t seqNumber, uint32_t cmdId, void* payload, const FrameInfo* info,
                 uint32_t planeNumber = 0);
    bool Peek(uint32_t* codec, uint32_t* clientId, uint32_t* seqNumber, uint32_t* cmdId, void** payload) const;
    bool Dequeue(sCmdInformation* out);
    bool Flush(uint32_t id, sCmdInformation* out);
    bool Complete(uint32_t id, uint32_t frameNumber, uint32_t queueIndex);
    bool RestoreClientLastNonBFrameNumber(uint32_t id, uint32_t frameNumber);
    uint32_t ClientCount() const { return mClientCount; }
    // Commands waiting in a client's queue (tests and the dispatcher's checks).
    uint32_t Queued(uint32_t id, uint32_t queue) const;
    // With reordering on, a B frame numbered at or before its queue's last
    // anchor: no later anchor passes or releases it.
    bool WaitsForNoAnchor(uint32_t id, uint32_t queue, uint32_t frameNumber, uint32_t frameType) const;

private:
    struct CommandQueue {
        uint32_t clientId, codecType;
        int32_t priority;
        bool reorder;
        uint32_t writeCount, readCount, lastAnchor, previousAnchor;
        Command commands[kQueueDepth];

        bool Empty() const { return writeCount == readCount; }
        Command& At(uint32_t count) { return commands[count % kQueueDepth]; }
        const Command& At(uint32_t count) const { return commands[count % kQueueDepth]; }
        void ReorderFrames(uint32_t pos, Command cmd);
        void Complete(uint32_t frameNumber);
        void Take(sCmdInformation* out);
    };
    struct Client {
        bool registered;
        uint32_t clientId, codecType;
        int32_t priority;
        CommandQueue queues[2];
        void RestoreLastNonBFrameNumber(uint32_t n);
    };

    Client* Find(uint32_t id, const char* missing);
    CommandQueue* GetCommandQueueToDequeue();
    const CommandQueue* GetCommandQueueToDequeue() const;
    void Print(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    bool mDebug;
    uint32_t mClientCount;
    Client mClients[kMaxClients];
};
