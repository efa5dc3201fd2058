// The output streams a multi-step frame's pass selects on its flow, and
// when the flow's multi-pass and multi-step set-up is made again. Steps
// that split a frame (modes 3 and 5) set up again at their first and last
// steps and open the outputs in between; modes 2 and 4 set up again on
// every step but the last, which opens the outputs. Other modes, and
// frames of no multi-step mode, leave the flow alone.
#pragma once
#include <stdint.h>

class CFlowBase;

namespace ridez {

struct sMultiPassFrame {
    bool still;  // the still flow, else the preview flow
    bool multiStepActive;
    uint32_t framePassMode;        // the frame's multi-pass mode
    uint32_t frameStepMode;        // the frame's multi-step mode
    uint32_t stepMode, stepIndex;  // the channel's multi-step mode and step
    bool outputStreamEnable[2];    // the two optional output streams
    bool stillFrame, stillOutputEnable;
    uint32_t outputMode;  // 2, 3: the fixed colour-processing output
};

// What the frame's step does to its flow: select the fixed output (with
// its enable), then switch on the enabled outputs, or set the flow up
// again from the frame's pass and step modes.
struct sMultiPassPlan {
    bool reconfigure;
    bool fixedOutput, fixedEnable;
    uint32_t outputsOn;  // enabling selections of stream 0
    uint32_t passMode, stepMode;
};
sMultiPassPlan MultiPassPlan(const sMultiPassFrame& f);

// The plan carried out on the flow; a set-up keeps the modes it gave in
// `lastPass`/`lastStep` [0 preview, 1 still]. A pass or step mode past
// the tables sets nothing up.
void UpdateMultiPassConfig(CFlowBase& flow, uint64_t channel, const sMultiPassFrame& f, uint32_t lastPass[2],
                           uint32_t lastStep[2]);

}  // namespace ridez
