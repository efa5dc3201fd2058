// CAFEFrameAck: the consumer of a channel's AF-engine frames
// ("IC2AFEProc") on a channel whose sensor has no AF-engine support (no
// AF-engine filter is made there): it gives each frame's
// buffers back and acknowledges the frame at once on the capture filter's
// frame handshake, so the capture never waits out its wait for a consumer
// that is not there. (The statistics outputs go to the statistics filter.)
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"

class CAFEFrameAck : public CFilter {
public:
    static constexpr uint32_t kStackWords = 1024, kInputs = 3, kInputAFEProc = 2;

    CAFEFrameAck(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CAFEFrameAck() override;

    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    uint32_t Acknowledged() const { return mAcks; }

private:
    uint64_t mChannel;
    uint32_t mAcks = 0;
};
