// CBackEndStandin: the consumer of a channel's back-end output ("ICOut")
// until the frame history, block setup and the sink exist. Per frame it
// runs one request of back-end source 24 through the channel's engine
// client, with logical DMA channel 119 (section 27) at the frame's raw
// buffer; once the request has completed it hands the frame's host
// metadata buffers to the host and releases every buffer of the frame.
// A request that does not complete in time still hands the host its
// buffers: the host must not wait for a frame for good.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"

class CBufferPoolDynamicManager;
class CIspEngineClientRidez;
class CISPLogicalDMAManagerRidez;

class CBackEndStandin : public CFilter {
public:
    static constexpr uint32_t kSource = 24, kRawDma = 119, kStackWords = 2048;
    static constexpr uint64_t kCodeFrame = 11;
    static constexpr uint32_t kEntryRaw = 0, kEntryHostMeta = 2, kEntryHostMeta2 = 3;
    static constexpr int64_t kRequestWaitUs = 100000;

    CBackEndStandin(const char* name, CObject* parent, int priority, uint64_t channel, CIspEngineClientRidez* client,
                    CBufferPoolDynamicManager* manager);
    ~CBackEndStandin() override;

    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

    uint32_t Requests() const { return mRequests; }
    uint32_t Completed() const { return mCompleted; }
    uint32_t Given() const { return mGiven; }
    uint32_t LastRawAddress() const { return mLastRaw; }

private:
    static int Done(void* user, unsigned status, uint32_t source, unsigned requestIndex, unsigned long cookie);
    // True once the request for `frame` completed.
    bool Run(CBuffer* raw, uint32_t frame);
    void GiveToHost(CBuffer** buffers, unsigned long count, uint32_t frame);

    uint64_t mChannel;
    CIspEngineClientRidez* mClient;
    CBufferPoolDynamicManager* mManager;
    CISPLogicalDMAManagerRidez* mDma = nullptr;
    uint32_t mSlot = 0xFFFFFFFFu, mDmaIndex = 0xFFFFFFFFu, mKey = 0;
    volatile unsigned long* mDone = nullptr;
    volatile unsigned long mDoneCookie = 0;
    uint32_t mRequests = 0, mCompleted = 0, mGiven = 0, mLastRaw = 0;
};
