// The detection network: a feed-forward chain of layers read from the
// blob's network section. Weights are used where they lie in the blob;
// every layer is checked against its kind's data layout before use.
#pragma once
#include <stdint.h>

#include "alwayson/audio/voicetrigger/nde_context.h"
#include "alwayson/audio/voicetrigger/nde_work_area.h"

namespace nde {

// Two scratch vectors of this size live on the detector thread's stack.
constexpr uint32_t kMaxDim = 256;
constexpr uint32_t kMaxLayers = 32;
constexpr uint32_t kNetworkHeaderBytes = 52;
constexpr uint32_t kLayerEntryBytes = 16;

enum LayerKind : uint32_t {
    kDenseSigmoid = 1,
    kDenseLogSoftmax = 2,
    kShiftScale = 3,
    kAddBias = 4,
    kQ8DenseSigmoid = 8,
    kQ8DenseLogSoftmax = 9,
    kDense = 10,
    kClip01 = 11,
    kQ8Dense = 12,
    kSigmoid = 13,
    kSplice = 14,
    kBlockDense = 17,
    kSelect = 18,
    kScale = 19,
    kLogSoftmax = 21,
};

struct Layer {
    uint32_t kind, in, out;
    const uint8_t* data;
    uint32_t size;
    const float* weights;  // float kinds, in place
    const float* bias;
    const int8_t* q8;  // 8-bit kinds: rows of rowBytes
    uint32_t rowBytes;
    float scale;      // 8-bit kinds: s / 255
    uint32_t groups;  // block dense
    ContextSplicer* splice;
};

class Network {
public:
    bool build(Span section, WorkArea& area);
    void forward(const float* in, float* out);
    void reset();

    uint32_t inputDim() const { return inputDim_; }
    uint32_t outputDim() const { return outputDim_; }
    uint32_t contextFrames() const { return contextFrames_; }
    uint32_t stackedValues() const { return stackedValues_; }
    uint32_t layerCount() const { return count_; }
    const Layer& layer(uint32_t i) const { return layers_[i]; }
    void forwardLayer(uint32_t i, const float* in, float* out) { forwardLayer(layers_[i], in, out); }

private:
    bool buildLayer(Layer& layer, WorkArea& area);
    void forwardLayer(Layer& layer, const float* in, float* out);

    uint32_t inputDim_ = 0, outputDim_ = 0, contextFrames_ = 0, stackedValues_ = 0, count_ = 0;
    Layer* layers_ = nullptr;
};

// The layer computations, also used by the tests' reference runs.
void denseForward(const float* w, const float* bias, uint32_t in, uint32_t out, const float* x, float* y);
void q8DenseForward(const Layer& layer, const float* x, float* y);
void sigmoid(const float* x, float* y, uint32_t n);
void logSoftmax(const float* x, float* y, uint32_t n);

}  // namespace nde
