// The saliency node: the saliency network's quantised map becomes the
// frame's 8-bit saliency image and, when asked, one salient-object box (a
// connected-region search, or the previous frame's box while it still
// holds the peak, refined edge by edge on an integral image of energy).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"
#include "camera/algorithms/detection/det_config.h"

inline constexpr uint32_t kAcNodeCreated = 0xDE7C;
inline constexpr uint32_t kAcNodeReady = 0xDE71;
inline constexpr uint32_t kAcFirstFrame = 0xDE7;

// The detection and saliency states: version, phase, frame counter.
struct AcNodeState {
    uint32_t version;
    uint32_t phase;
    uint32_t frameCounter;
};
using AcSaliencyNodeState = AcNodeState;

class AcSaliencyNode {
public:
    ~AcSaliencyNode();
    int32_t init(const AcSaliencyNodeConfig* cfg, AcSaliencyNodeState& state);
    int32_t postProcessSaliency(const BmBuffer* outputs, unsigned count, AcSaliencyNodeState& state, AcResult* result);

    AcSaliencyNodeConfig config{};
    uint8_t* work = nullptr;
    unsigned workSize = 0;
    AcObject previous{};
    bool runObjectDetection = false;
};

int32_t convertSaliencyMapToBoundingBoxes(const BmBuffer& map, AcResult& result, uint8_t* work, unsigned workSize,
                                          uint8_t regionThreshold, float edgeFactor, float edgeHysteresis,
                                          const AcObject& previous, unsigned iterations);
int32_t getInitialPos(const BmBuffer& map, const AcObject& previous, void* work, size_t workSize,
                      uint8_t regionThreshold, AcRect& box, bool& empty);
void getLargestConnectedRegion(const BmBuffer& map, BmBuffer& labels, int* counts, AcRect* boxes, int* parents,
                               unsigned maxLabels, uint8_t regionThreshold, AcRect& box);
// Work-area bytes for a map of h rows and w columns.
unsigned acSaliencyWorkSize(unsigned w, unsigned h);
