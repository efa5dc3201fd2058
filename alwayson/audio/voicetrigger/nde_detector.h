// The neural detection engine: one detector built in place from a
// configuration blob (container header, front end, optional normaliser,
// network, keyword models, decision), fed 16-bit audio call by call.
#pragma once
#include <stdint.h>

#include "alwayson/audio/voicetrigger/nde_context.h"
#include "alwayson/audio/voicetrigger/nde_decoder.h"
#include "alwayson/audio/voicetrigger/nde_front_end.h"
#include "alwayson/audio/voicetrigger/nde_network.h"

namespace nde {

constexpr uint32_t kContainerBytes = 48;
constexpr uint32_t kNormaliserParamBytes = 12;
constexpr uint32_t kStateWords = 5;

// The container header: where each section of the blob lies.
struct Container {
    uint32_t decision, frontEnd, normaliser, network, networkSize, keywords, keywordsSize, work, workSize;
    // The header's own checks: magic, version 2, sections in order and
    // inside the blob.
    static bool parse(const uint8_t* blob, uint64_t size, Container& out);
};

class Detector {
public:
    // Builds over the blob (the work area is cleared first); false when a
    // section does not hold what its layout asks or the area runs out.
    bool build(uint8_t* blob, uint64_t size, const Container& container);
    void reset();
    // Consumes `count` samples; `state` receives the five state words.
    // True when the keyword was detected in this call.
    bool process(const int16_t* samples, uint32_t count, uint32_t state[kStateWords]);

    const FrontEnd& frontEnd() const { return frontEnd_; }
    Network& network() { return network_; }
    const KeywordDecoder& decoder() const { return decoder_; }
    uint32_t consumed() const { return consumed_; }
    void setConsumed(uint32_t samples) { consumed_ = samples; }

private:
    uint32_t handleVectors();
    void wrapCount();

    WorkArea area_;
    FrontEnd frontEnd_;
    FeatureNormaliser normaliser_;
    ContextSplicer context_;
    Network network_;
    KeywordDecoder decoder_;
    bool normaliserOn_ = false, contextOn_ = false;
    float* features_ = nullptr;
    float* normalised_ = nullptr;
    float* stacked_ = nullptr;
    float* scores_ = nullptr;
    uint32_t consumed_ = 0;
};

}  // namespace nde
