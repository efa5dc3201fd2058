// CStatsAckStandin: the consumer of a channel's two statistics outputs
// ("ICStatOut0", "ICStatOut1") and of its AF-engine frames ("IC2AFEProc")
// until the front-end statistics and the AF engine exist: it
// gives each frame's buffers back and acknowledges the frame at once on
// the capture filter's frame handshake, so the capture never waits out
// its 10 ms for a consumer that is not there.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"

class CStatsAckStandin : public CFilter {
public:
    static constexpr uint32_t kStackWords = 1024, kInputs = 3;

    CStatsAckStandin(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CStatsAckStandin() override;

    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    uint32_t Acknowledged() const { return mAcks; }

private:
    uint64_t mChannel;
    uint32_t mAcks = 0;
};
