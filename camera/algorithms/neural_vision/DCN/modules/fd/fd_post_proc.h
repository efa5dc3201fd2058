// The face network's post-processing: the 8-bit map of 7 x 8 cells of 128
// features is dequantised, run through the recurrent tracker, a linear
// output layer per cell (its weights in the dot-product kernel's packed
// layout) and the face decoder.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_decoder.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_gru.h"

inline constexpr uint32_t kFdFeatures = 128, kFdHidden = 250, kFdColumns = 7, kFdRows = 8;
inline constexpr uint32_t kFdMaxOutputs = 294, kFdMaxBins = 72;

#pragma pack(push, 1)
struct FwDetectorFdPostProcConfig {
    char version[8];
    uint32_t imageHeight;
    uint32_t imageWidth;
    uint32_t customisationDisabled;
    uint32_t reserved20;
    uint32_t outputFormat;  // must be 1
    float selectThreshold, selectThresholdHigh, candidateThreshold;
    uint8_t reserved40[128];
    float dequantMin, dequantMax;
    float Wr[kFdFeatures * kFdHidden], Wz[kFdFeatures * kFdHidden], Wn[kFdFeatures * kFdHidden];
    float Ur[kFdHidden * kFdHidden], Uz[kFdHidden * kFdHidden], Un[kFdHidden * kFdHidden];
    float br[kFdHidden], bz[kFdHidden], bn[kFdHidden];
    float outWeights[kFdMaxOutputs * kFdHidden];
    float outBias[kFdMaxOutputs];
    uint32_t heads[6];
    float bins[4][kFdMaxBins];  // heads C, D, E, F
};
#pragma pack(pop)
static_assert(offsetof(FwDetectorFdPostProcConfig, dequantMin) == 168);
static_assert(offsetof(FwDetectorFdPostProcConfig, Wr) == 176);
static_assert(offsetof(FwDetectorFdPostProcConfig, outWeights) == 1137176);
static_assert(offsetof(FwDetectorFdPostProcConfig, heads) == 1432352);
static_assert(sizeof(FwDetectorFdPostProcConfig) == 1432376 + 4 * 288);

struct FwDetectorOcStorage {
    uint32_t kind;   // 0
    uint32_t bytes;  // 512
    uint32_t reserved8;
    float distanceScale, distanceOffset;
};

class FwDetectorFdPostProc {
public:
    // The work area: the copied weights and tables, then the scratch.
    static constexpr uint64_t kScratchAt = 1433840, kScratchBytes = 405296;
    static constexpr uint64_t kStateBytes = kScratchAt + kScratchBytes;  // 1,839,136

    bool start(const FwDetectorFdPostProcConfig& cfg, const FwDetectorOcStorage& oc, uint8_t* state,
               uint64_t stateBytes, bool singleFrame, const sCIspFwDetectorFdFov& fov, uint32_t platform);
    // `netOutput`: 1,024 rows (feature f of grid row y at row 8 f + y) of at
    // least 7 bytes (column x).
    bool process(FwDetectorBuffer netOutput, uint64_t timeStamp, uint32_t sensitivity,
                 sCIspFwDetectorFDResults& result);
    void setOnlineCustomization(const FwDetectorOcStorage& oc);
    // Lets go of the work area: until the next start, process refuses.
    void stop();
    FwDetectorFdDecoder& decoder() { return mDecoder; }

private:
    char mVersion[8] = {};
    uint32_t mCustomisationDisabled = 0;
    uint32_t mOutputFormat = 8;  // process fails before start
    float mMin = 0, mMax = 0;
    FwDetectorGru mGru;
    uint32_t mOutputs = 0;
    const float* mOutWeights = nullptr;
    const float* mOutBias = nullptr;
    FwDetectorFdDecoder mDecoder;
    float* mGruInput = nullptr;
    float* mGruOutput = nullptr;
    float* mDecoderInput = nullptr;
    float mScale = 1.0f, mOffset = 0.0f;
    float mSelect = 0.0f, mCandidate = 0.0f;
    uint32_t mPlatform = 0;
};
