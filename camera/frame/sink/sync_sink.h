// CSyncSink: where finished buffers leave for the host. The buffers of one
// frame arrive on several pins (the video flow's frame, the depth engine,
// frame history, the visual-inertial and depth-refinement outputs); the
// sink gathers them into one record per frame and hands the record to the
// host once no other filter holds any of its buffers, always in arrival
// order per channel. Other pins go to the host at once. On the way it keeps
// each frame's input-section checksum current and measures latency and
// cadence per channel.
//
// A record holds up to 14 buffers and the host exchange takes 8 a hand-over:
// a larger record goes in order, in parts of 8. A checksum is refreshed only
// when its section and the length it names lie inside the buffer.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"

class CBufferPoolDynamicManager;

class CSyncSink : public CMultiSink {
public:
    static constexpr uint32_t kMaxChannels = 6, kRecordsPerChannel = 14, kBuffers = 14, kExtraBytes = 40;
    static constexpr uint32_t kHandOver = 8;  // buffers one host hand-over takes
    static constexpr uint32_t kPoolIdsPerChannel = 34;
    static constexpr unsigned long kStackWords = 2048;
    static constexpr uint32_t kCadenceLimitUs = 500000;

    struct SyncBuffer {
        uint32_t state;  // 0 free or new, 1 holding buffers
        CSyncSink* sink;
        uint64_t retainSum;
        uint64_t input;
        uint64_t count;
        CBuffer* buffers[kBuffers];
        uint64_t extraLength;
        uint8_t extra[kExtraBytes];
        // The release hook of every grouped buffer.
        static void Callback(void* record, CBuffer* buffer);
    };
    struct sChannelStats {
        uint32_t waterMark, drops;
        uint64_t lastDelivery, lastCapture;
        uint32_t minCadence, maxCadence, maxLatency;
    };

    CSyncSink(const char* name, CObject* parent, int priority, unsigned long channels, unsigned long ports,
              unsigned long inputs, CBufferPoolDynamicManager* manager);
    ~CSyncSink() override;
    using CObject::Info;
    void Info() const override;
    void Stopped() override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;
    virtual void CheckSyncBufferQ();

    SyncBuffer* GetSyncBuffer(const void* extra, unsigned long extraLength, unsigned long firstInput);
    uint32_t Queued(uint32_t ch) const { return ch < mChannels ? static_cast<uint32_t>(mFifo[ch]->Count()) : 0; }
    const sChannelStats& Stats(uint32_t ch) const { return mStats[ch < mChannels ? ch : 0]; }
    uint32_t Channels() const { return mChannels; }

    // The buffer's pool id (channel x 34 + kind), -1 when not a host buffer.
    static int64_t HostPoolId(const CBuffer* b);
    // Refreshes the input section's checksum of a kind-0 buffer when its
    // section, its header and the length the header names lie in the buffer.
    static bool RefreshChecksum(CBuffer* b);

protected:
    // Hands a group to the host; the seam a test replaces to play the host.
    virtual int HandToHost(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                           void* extra);

private:
    bool Grouped(uint32_t pin) const;
    void Deliver(uint32_t ch, SyncBuffer* r);
    void Timing(uint32_t ch, CBuffer* b);
    void Free(SyncBuffer* r, bool deliverFirst);
    void HandInParts(SyncBuffer* r);

    uint32_t mChannels;
    unsigned long mInputsPerChannel;
    CBufferPoolDynamicManager* mManager;
    CPool* mRecords;
    CFifo* mFifo[kMaxChannels] = {};
    sChannelStats mStats[kMaxChannels] = {};
    uint64_t mLastDeliveryAny = 0;
    volatile unsigned long* mReleaseSem = nullptr;
    volatile unsigned long* mExtraSems[1] = {};
};
