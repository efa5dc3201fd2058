// The detector's front end: 16-bit audio in, one feature vector per frame
// out. Each frame is pre-emphasised, mean-removed and windowed, goes
// through the hub's 512-point real FFT and a triangular mel filter bank,
// and leaves as log energies or as liftered mel cepstra.
#pragma once
#include <stdint.h>

#include "alwayson/audio/voicetrigger/nde_work_area.h"

namespace nde {

constexpr uint32_t kFrontEndParamBytes = 68;
constexpr uint32_t kFftSize = 512;
constexpr uint32_t kBins = kFftSize / 2 + 1;
// Feature vectors and filter banks are bounded so that a vector, a stacked
// context and the network's scratch all fit the detector thread's stack.
constexpr uint32_t kMaxChannels = 128;
constexpr uint32_t kMaxFeatures = 128;

struct FrontEndParams {
    float frameShift = 100000.0f;  // 100 ns units
    float windowLength = 250000.0f;
    float preEmphasis = 0.97f;
    uint8_t subtractMean = 1;
    uint8_t hamming = 1;
    uint8_t filterBankOut = 0;
    uint8_t usePower = 0;
    uint32_t channels = 26;
    float lowHz = -1.0f;
    float highHz = 7999.0f;
    float warp = 1.0f;
    float minHalfWidthHz = 0.0f;
    uint32_t cepstra = 12;
    uint32_t lifter = 22;
    uint8_t addC0 = 1;
    uint8_t c0First = 0;
    uint8_t mustBeZero = 0;  // byte 46
    float floorA = 0.0f;
    float floorB = 1.0f;
    uint8_t deltas = 0;  // byte 56: no deltas are computed, so it must be 0

    static FrontEndParams parse(const uint8_t* block);
};

class FrontEnd {
public:
    // Derives the frame geometry for `rate` and carves the tables; fails
    // (false) for a geometry the fixed transform cannot serve or an area
    // that runs out.
    bool build(const FrontEndParams& params, uint32_t rate, WorkArea& area);

    uint32_t window() const { return window_; }
    uint32_t hop() const { return hop_; }
    uint32_t chunk() const { return chunk_; }
    uint32_t features() const { return features_; }
    float framesPerSecond() const { return fps_; }

    // Takes at most one chunk of samples; frames are then taken one by one.
    void push(const int16_t* samples, uint32_t count);
    // The next complete frame's features into `out` (features() values).
    bool nextFrame(float* out);
    // One frame from N + 1 raw values (the window and the sample after it).
    void frameFromSamples(const float* x, float* out);

private:
    bool buildFilterBank(uint32_t rate, WorkArea& area);
    bool buildDct(WorkArea& area);

    FrontEndParams params_;
    uint32_t window_ = 0, hop_ = 0, chunk_ = 0, features_ = 0;
    float fps_ = 0.0f, floor_ = 0.0f;
    float* windowCoeffs_ = nullptr;
    float* frame_ = nullptr;     // N
    float* fftIn_ = nullptr;     // 512
    float* spectrum_ = nullptr;  // 512
    uint32_t* filterStart_ = nullptr;
    uint32_t* filterLength_ = nullptr;
    float** filterWeights_ = nullptr;
    float* logEnergies_ = nullptr;  // C
    float* dct_ = nullptr;          // F x C
    float* lifterWeights_ = nullptr;
    int16_t* pending_ = nullptr;  // samples not yet consumed by a frame
    uint32_t pendingCount_ = 0, pendingCapacity_ = 0;
};

}  // namespace nde
