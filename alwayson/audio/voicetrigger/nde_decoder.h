// The keyword decoder: a left-to-right keyword model against a filler
// state over the network's scores, the best length-normalised keyword
// score, and the trigger decision with its refractory period.
#pragma once
#include <stdint.h>

#include "alwayson/audio/voicetrigger/nde_work_area.h"

namespace nde {

constexpr uint32_t kDecisionParamBytes = 41;
constexpr uint32_t kMaxKeywordStates = 64;
constexpr float kNoScore = -1000000.0f;

struct DecisionParams {
    uint32_t rate;
    uint32_t keywordModel;
    int32_t fillerModel;  // negative: the filler is the best network output
    uint32_t fillerSeconds;
    uint32_t endOffset;
    uint32_t decimation;  // K: one frame in K + 1 is decoded
    uint32_t secondaryState;
    float threshold;
    float secondaryThreshold;
    float refractorySeconds;  // negative: none
    uint8_t normaliser;

    static DecisionParams parse(const uint8_t* block);
};

class KeywordDecoder {
public:
    bool build(const DecisionParams& params, Span models, uint32_t outputDim, float fps, WorkArea& area);
    void reset();

    // Decimation: true when this frame runs a decoder step.
    bool due();
    void step(const float* scores);
    // Every vector, decoded or not: tracks the best normalised score.
    void frameDone();
    // At the end of a call that added `vectors` feature vectors.
    bool decide(uint32_t vectors);

    float best() const { return best_; }
    int64_t bestEnd() const { return bestEnd_; }
    int64_t bestDuration() const { return bestDuration_; }
    float keywordEndScore() const { return keywordEnd_; }
    int32_t refractory() const { return r1_; }

private:
    struct State {
        uint32_t output;  // network output index; UINT32_MAX: the best output
        float selfLP, nextLP;
    };
    DecisionParams params_{};
    uint32_t states_ = 0;  // S: keyword states + 1; index S is the exit
    State* model_ = nullptr;
    float* score_ = nullptr;
    int32_t* start_ = nullptr;
    uint32_t outputDim_ = 0;
    int32_t refractoryFrames_ = 0;
    int64_t position_ = 0, framesSinceReset_ = 0, totalFrames_ = 0;
    uint32_t countdown_ = 0;
    float keywordEnd_ = 0, secondary_ = 0;
    int32_t keywordStart_ = 0, secondaryStart_ = 0;
    float best_ = kNoScore, best2_ = kNoScore;
    int64_t bestDuration_ = 0, bestEnd_ = 0;
    int32_t r1_ = 0, r2_ = 0;
};

}  // namespace nde
