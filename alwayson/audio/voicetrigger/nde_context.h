// Two small stages between the front end and the network: a sliding-window
// feature normaliser, and the context splicer that stacks neighbouring
// frames (before the network, and inside its splice layers).
#pragma once
#include <stdint.h>

#include "alwayson/audio/voicetrigger/nde_work_area.h"

namespace nde {

// Subtracts the running mean of the last W vectors from the vector W/2
// frames back; the output lags the input by W/2 frames.
class FeatureNormaliser {
public:
    bool build(uint32_t window, float decay, uint32_t dims, WorkArea& area);
    // False while warming up: no vector leaves this frame.
    bool push(const float* in, float* out);
    // Clears the write index, the fill and the sum; the ring and the
    // warm-up count stay.
    void reset();
    // After a count wrap: the sum again from the last `fill` vectors.
    void rebuildSum();

private:
    uint32_t window_ = 0, dims_ = 0, write_ = 0, fill_ = 0, warmUp_ = 0;
    float decay_ = 0.99999f;
    float* ring_ = nullptr;
    double* sum_ = nullptr;
};

// Stacks T frames of D values (the values [first, last) of each input
// frame), oldest first. Taps are (spacing + 1) frames apart; the oldest
// reaches `extra` frames further back. The first frame after a reset fills
// the history; output starts once the right context has arrived.
class ContextSplicer {
public:
    enum Mode { kCentred, kCausal };
    bool build(uint32_t frames, uint32_t first, uint32_t last, uint32_t spacing, uint32_t extra, Mode mode,
               WorkArea& area);
    bool push(const float* in, float* out);
    void reset() { pushed_ = 0; }
    uint32_t outputSize() const { return frames_ * dims_; }

private:
    uint32_t frames_ = 0, first_ = 0, dims_ = 0, spacing_ = 0, extra_ = 0, right_ = 0;
    uint32_t span_ = 0, head_ = 0, pushed_ = 0;
    float* history_ = nullptr;  // span_ frames of dims_ values
};

}  // namespace nde
