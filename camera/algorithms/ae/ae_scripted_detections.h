// CAEScriptedDetections "AEDetect": the host's scripted detections of the
// exposure filter's channels, taken in place of the detection filter's on
// a channel where a script is laid. The host scripts faces and bodies per
// channel through the DEBUG tool's special function; each frame gets the
// list laid for the latest frame at or before it.
//
// SpecialFn(a, b, c, d): a = op | channel << 8 | from-frame << 32, with op
// 1 (a new face list from the frame on), 2 (a new body list), 3 (a face
// into the frame's face list), 4 (a body into its body list); channel 0-5,
// or 255 for every channel; b = x | y << 32 and c = w | h << 32 as float
// bits (normalised to the picture); d = the identity. Answers 0 done, 1 a
// bad op or channel, 2 a box outside the picture or an add without its
// list, 3 the script is full (nothing stored on any refusal).
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_fd_exposure.h"
#include "framework/object/object.h"

class CAEScriptedDetections : public CObject {
public:
    static constexpr uint32_t kEntries = 96, kChannels = 6, kAll = 255;
    CAEScriptedDetections(const char* name, CObject* parent);
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    // The frame's detections: false (node untouched) when nothing was
    // scripted for the channel. `microseconds`: the frame's time.
    bool Frame(uint32_t channel, uint32_t frame, uint64_t microseconds, aecore::sDetectionNode* node);
    // A scripted frame's faces into the region-of-interest service's
    // detection list as the detection filter lays them (boxes, scores,
    // identities, the largest face as the main one), so that the list's
    // readers (the statistics' face AF among them) follow the script.
    static void Publish(uint32_t channel, uint32_t frame, uint64_t stamp, const aecore::sDetectionNode& node);

private:
    struct sEntry {
        uint32_t from;
        uint8_t channel, kind, list;  // kind 0 face, 1 body; list: a list start
        float x, y, w, h;
        uint32_t id;
    };
    sEntry mEntries[kEntries] = {};
    uint32_t mCount = 0;
};
