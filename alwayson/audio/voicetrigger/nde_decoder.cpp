#include "alwayson/audio/voicetrigger/nde_decoder.h"

#include <float.h>
#include <math.h>

namespace nde {
namespace {

constexpr uint32_t kBestOutput = UINT32_MAX;
constexpr uint32_t kMaxDecimation = 1000;

// The model `index` of the section: its state count and first state.
bool findModel(Span s, uint32_t index, uint32_t& states, const uint8_t*& first) {
    if (!s.contains(0, 4) || index >= readU32(s.data)) return false;
    uint64_t at = 4;
    for (uint32_t m = 0;; m++) {
        if (!s.contains(at, 4)) return false;
        uint64_t n = readU32(s.data + at);
        if (!s.contains(at + 4, n * 8)) return false;
        if (m == index) {
            states = uint32_t(n);
            first = s.data + at + 4;
            return true;
        }
        at += 4 + n * 8;
    }
}

}  // namespace

DecisionParams DecisionParams::parse(const uint8_t* b) {
    DecisionParams p;
    p.rate = readU32(b);
    p.keywordModel = readU32(b + 4);
    p.fillerModel = readI32(b + 8);
    p.fillerSeconds = readU32(b + 12);
    p.endOffset = readU32(b + 16);
    p.decimation = readU32(b + 20);
    p.secondaryState = readU32(b + 24);
    p.threshold = readF32(b + 28);
    p.secondaryThreshold = readF32(b + 32);
    p.refractorySeconds = readF32(b + 36);
    p.normaliser = b[40];
    return p;
}

bool KeywordDecoder::build(const DecisionParams& p, Span models, uint32_t outputDim, float fps, WorkArea& area) {
    params_ = p;
    outputDim_ = outputDim;
    uint32_t n = 0;
    const uint8_t* kw = nullptr;
    if (!findModel(models, p.keywordModel, n, kw) || n == 0 || n > kMaxKeywordStates) return false;
    if (p.decimation > kMaxDecimation || !isfinite(p.threshold) || !isfinite(p.refractorySeconds)) return false;
    if (p.secondaryState > n + 1 || (p.secondaryState != 0 && !isfinite(p.secondaryThreshold))) return false;
    states_ = n + 1;
    model_ = area.array<State>(states_ + 1);
    score_ = area.array<float>(states_ + 1);
    start_ = area.array<int32_t>(states_ + 1);
    if (!model_ || !score_ || !start_) return false;
    // The filler state stays with probability 1 - 1/(frames of filler).
    double fillerFrames = double(fps) * p.fillerSeconds;
    if (!(fillerFrames > 1.0)) return false;
    float p0 = float(1.0 - 1.0 / fillerFrames);
    model_[0] = {kBestOutput, logf(p0), logf(1.0f - p0)};
    if (p.fillerModel >= 0) {
        uint32_t fn = 0;
        const uint8_t* filler = nullptr;
        if (!findModel(models, uint32_t(p.fillerModel), fn, filler) || fn == 0) return false;
        model_[0].output = readU32(filler);
        if (model_[0].output >= outputDim) return false;
    }
    for (uint32_t t = 1; t <= n; t++) {
        const uint8_t* e = kw + 8 * (t - 1);
        float d = readF32(e + 4);
        // Expected durations below one step give no probability.
        if (!(d >= 1.0f) || !isfinite(d)) return false;
        float stay = 1.0f - 1.0f / d;
        model_[t] = {readU32(e), logf(stay), logf(1.0f - stay)};
        if (model_[t].output >= outputDim) return false;
    }
    double refractory = p.refractorySeconds < 0 ? 0.0 : double(p.refractorySeconds) * fps;
    refractoryFrames_ = refractory < double(INT32_MAX) ? int32_t(uint32_t(refractory)) : INT32_MAX;
    reset();
    return true;
}

void KeywordDecoder::reset() {
    for (uint32_t t = 0; t <= states_; t++) {
        score_[t] = t == 0 ? 0.0f : -FLT_MAX;
        start_[t] = 0;
    }
    keywordEnd_ = secondary_ = -FLT_MAX;
    keywordStart_ = secondaryStart_ = 0;
    position_ = framesSinceReset_ = totalFrames_ = 0;
    countdown_ = 0;
    best_ = best2_ = kNoScore;
    bestDuration_ = bestEnd_ = 0;
    r1_ = r2_ = 0;
}

bool KeywordDecoder::due() {
    if (countdown_ != 0) {
        countdown_--;
        return false;
    }
    countdown_ = params_.decimation;
    return true;
}

void KeywordDecoder::step(const float* o) {
    const uint32_t s = states_, k = params_.decimation;
    if (position_ != 0) position_ += k;
    float filler = 0.0f;
    if (model_[0].output == kBestOutput) {
        filler = o[0];
        for (uint32_t i = 1; i < outputDim_; i++) filler = o[i] > filler ? o[i] : filler;
    } else {
        filler = o[model_[0].output];
    }
    for (uint32_t t = s - 1; t >= 1; t--) {
        float stay = score_[t] + model_[t].selfLP, move = score_[t - 1] + model_[t - 1].nextLP;
        if (stay <= move) {
            score_[t] = move;
            start_[t] = start_[t - 1];
        } else {
            score_[t] = stay;
        }
    }
    for (uint32_t t = 1; t < s; t++) score_[t] += o[model_[t].output];
    score_[0] = filler + (score_[0] + model_[0].selfLP);
    start_[0] = int32_t(position_ + 1);
    score_[s] = score_[s - 1] + model_[s - 1].nextLP;
    start_[s] = start_[s - 1];
    const float ref = score_[0] + model_[0].nextLP;
    for (uint32_t t = 0; t <= s; t++) score_[t] -= ref;
    keywordEnd_ = score_[s] * float(k + 1);
    keywordStart_ = start_[s];
    if (params_.secondaryState != 0) {
        secondary_ = score_[params_.secondaryState] * float(k + 1);
        secondaryStart_ = start_[params_.secondaryState];
    }
    position_ += 1;
}

void KeywordDecoder::frameDone() {
    framesSinceReset_++;
    totalFrames_++;
    int64_t duration = position_ - keywordStart_;
    if (duration != 0 && keywordEnd_ / float(duration) > best_) {
        best_ = keywordEnd_ / float(duration);
        bestDuration_ = duration;
        int64_t lag = framesSinceReset_ - position_ + params_.endOffset;
        bestEnd_ = totalFrames_ - (lag > 0 ? lag : 0);
    }
    if (params_.secondaryState != 0) {
        int64_t d2 = position_ - secondaryStart_;
        if (d2 != 0 && secondary_ / float(d2) > best2_) best2_ = secondary_ / float(d2);
    }
}

bool KeywordDecoder::decide(uint32_t vectors) {
    if (vectors == 0) return false;
    const int32_t v = vectors > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(vectors);
    bool triggered = false;
    bool secondary = true;
    if (best_ > params_.threshold) {
        triggered = r1_ < 1;
        r1_ = refractoryFrames_;
        bestEnd_ = bestDuration_ = 0;
        best_ = best2_ = kNoScore;
        secondary = r1_ < 1;
    } else if (r1_ > 0) {
        r1_ -= v;
        secondary = r1_ < 1;
    }
    if (secondary && params_.secondaryState != 0 && best2_ > params_.secondaryThreshold) {
        triggered = triggered || r2_ < 1;
        r2_ = refractoryFrames_;
        best2_ = kNoScore;
        return triggered;
    }
    if (r2_ > 0) r2_ -= v;
    return triggered;
}

}  // namespace nde
