#include "alwayson/audio/voicetrigger/nde_detector.h"

#include <string.h>

namespace nde {
namespace {

constexpr uint8_t kMagic[8] = {0x43, 0x42, 0x4C, 0x4F, 0x42, 0x76, 0x31, 0x0A};
constexpr uint32_t kVersion = 2;

uint32_t asBits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

}  // namespace

bool Container::parse(const uint8_t* blob, uint64_t size, Container& c) {
    if (size < kContainerBytes || memcmp(blob, kMagic, 8) != 0 || readU32(blob + 8) != kVersion) return false;
    uint32_t* fields[] = {&c.decision, &c.frontEnd,     &c.normaliser, &c.network, &c.networkSize,
                          &c.keywords, &c.keywordsSize, &c.work,       &c.workSize};
    for (uint32_t i = 0; i < 9; i++) *fields[i] = readU32(blob + 12 + 4 * i);
    return c.frontEnd >= c.decision && c.normaliser >= c.frontEnd && c.network >= c.normaliser &&
           uint64_t(c.keywords) >= uint64_t(c.network) + c.networkSize &&
           uint64_t(c.work) >= uint64_t(c.keywords) + c.keywordsSize && uint64_t(c.work) + c.workSize <= size;
}

bool Detector::build(uint8_t* blob, uint64_t size, const Container& c) {
    // The parameter blocks must lie before the work area, which is cleared.
    if (uint64_t(c.decision) + kDecisionParamBytes > c.work || uint64_t(c.frontEnd) + kFrontEndParamBytes > c.work)
        return false;
    area_.begin(blob + c.work, c.workSize);
    const DecisionParams decision = DecisionParams::parse(blob + c.decision);
    if (!frontEnd_.build(FrontEndParams::parse(blob + c.frontEnd), decision.rate, area_)) return false;
    const uint32_t f = frontEnd_.features();
    normaliserOn_ = decision.normaliser != 0 && c.normaliser != 0;
    if (normaliserOn_) {
        if (uint64_t(c.normaliser) + kNormaliserParamBytes > c.work) return false;
        const uint8_t* p = blob + c.normaliser;
        if (!normaliser_.build(readU32(p), readF32(p + 8), f, area_)) return false;
    }
    if (!network_.build(Span{blob + c.network, c.networkSize}, area_)) return false;
    const uint32_t frames = network_.contextFrames();
    contextOn_ = frames >= 2;
    if (contextOn_) {
        uint32_t take = network_.stackedValues() ? network_.stackedValues() : f;
        if (take > f || uint64_t(take) * frames != network_.inputDim()) return false;
        if (!context_.build(frames, 0, take, 0, 0, ContextSplicer::kCentred, area_)) return false;
        stacked_ = area_.array<float>(network_.inputDim());
    } else if (network_.inputDim() != f) {
        return false;
    }
    features_ = area_.array<float>(f);
    normalised_ = area_.array<float>(f);
    scores_ = area_.array<float>(network_.outputDim());
    if (!features_ || !normalised_ || !scores_ || (contextOn_ && !stacked_)) return false;
    if (!decoder_.build(decision, Span{blob + c.keywords, c.keywordsSize}, network_.outputDim(),
                        frontEnd_.framesPerSecond(), area_))
        return false;
    reset();
    area_.end();
    return true;
}

void Detector::reset() {
    if (normaliserOn_) normaliser_.reset();
    if (contextOn_) context_.reset();
    network_.reset();
    decoder_.reset();
    consumed_ = 0;
}

void Detector::wrapCount() {
    if (contextOn_) context_.reset();
    network_.reset();
    decoder_.reset();
    if (normaliserOn_) normaliser_.rebuildSum();
    consumed_ = 0;
}

uint32_t Detector::handleVectors() {
    uint32_t added = 0;
    while (frontEnd_.nextFrame(features_)) {
        const float* v = features_;
        if (normaliserOn_) {
            if (!normaliser_.push(features_, normalised_)) continue;
            v = normalised_;
        }
        added++;
        bool ready = true;
        if (contextOn_) {
            ready = context_.push(v, stacked_);
            v = stacked_;
        }
        if (ready && decoder_.due()) {
            network_.forward(v, scores_);
            decoder_.step(scores_);
        }
        decoder_.frameDone();
    }
    return added;
}

bool Detector::process(const int16_t* samples, uint32_t count, uint32_t state[kStateWords]) {
    uint32_t vectors = 0;
    const uint32_t chunk = frontEnd_.chunk();
    while (count != 0) {
        if (consumed_ == UINT32_MAX) wrapCount();
        uint32_t take = count < chunk ? count : chunk;
        if (take > UINT32_MAX - consumed_) take = UINT32_MAX - consumed_;
        frontEnd_.push(samples, take);
        consumed_ += take;
        samples += take;
        count -= take;
        vectors += handleVectors();
    }
    const int64_t end = decoder_.bestEnd(), duration = decoder_.bestDuration();
    state[0] = consumed_;
    state[1] = uint32_t((end - duration) * chunk);
    state[2] = uint32_t(end * chunk);
    state[3] = asBits(decoder_.best());
    state[4] = 0;
    return decoder_.decide(vectors);
}

}  // namespace nde
