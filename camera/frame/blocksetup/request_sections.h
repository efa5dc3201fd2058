// What a frame request takes from the channel's working configuration: the
// register sections its blocks use (with the pipe selections they need),
// for the preview flow by what the frame runs, for the still flow by the
// frame's destination flags; and when the preview flow must be set up anew.
#pragma once
#include <stdint.h>

class CIspHWRegConfig;

namespace ridez {

struct sSectionCopy {
    uint8_t section;
    bool first;  // the copy's first flag (section 36)
};

struct sSectionPlan {
    static constexpr uint32_t kMax = 32, kPipes = 30;
    sSectionCopy copy[kMax];
    uint32_t count;
    int32_t pipe[kPipes];  // -1: left as it is
};

struct sRequestFrame {
    uint64_t channel;
    bool unitActive[2], feStatSetDone;
    uint32_t processingSource;
    bool binning;
    bool vision, visionRawResize, dpm, rawProjectorFrame, pdeVisionPipe;
    bool dualRawScaler;
    uint32_t sensorType;
    uint32_t outputFlags;  // the frame's destinations (preview or still)
    uint32_t stepMode, stepIndex;
    bool fdEnabled;
};

sSectionPlan PreviewSections(const sRequestFrame& f);
sSectionPlan StillSections(const sRequestFrame& f);

// Copies the plan's sections from `work` into `request` and writes its pipe
// selections there.
void ApplySections(const sSectionPlan& plan, CIspHWRegConfig& work, CIspHWRegConfig& request);

struct sRestart {
    bool restart;  // set the flow up anew
    bool stop;     // stop it first (it runs)
    bool mstfStop;
};

// The preview flow's set-up decision; updates the copies it compares with.
sRestart PreviewRestart(bool started, uint32_t framesToFlow, uint32_t outputFlags, uint32_t& lastOutputFlags,
                        bool& mstfRestart, bool yuvReplayChanged);

}  // namespace ridez
