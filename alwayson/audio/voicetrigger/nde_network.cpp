/*
 * Turns the network section of a blob into a chain of checked layers and runs one feature vector
 * at a time through it. build walks the layer table and hands each layer the previous one's output
 * size as its input size; buildLayer then checks the layer's data against those sizes. The forward
 * code indexes without checks of its own, so it relies on a build that returned true. Weights and
 * pair lists stay as pointers into the blob, which must therefore stay in place and unchanged
 * while the network is used. Splice layers carry state from one forward call to the next, and
 * reset passes on to them.
 */
#include "alwayson/audio/voicetrigger/nde_network.h"

#include <math.h>
#include <new>
#include <string.h>

#include "alwayson/hub/dsp/vector_kernels.h"

namespace nde {
namespace {

bool floatAligned(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

uint64_t bytesOf(uint64_t floats) { return floats * 4; }

// Maps 0..1 onto 0..255 with lrintf's rounding: 0.2 gives 51, and 1.5 gives 382.5, rounds to the
// even 382 and wraps to 126. The range test is written negated so that NaN, which fails every
// comparison, also returns 0 instead of reaching lrintf.
uint8_t quantise(float v) {
    float scaled = v * 255.0f;
    // Values outside [0, 1] wrap in the low 8 bits, as the layer defines;
    // values no integer holds quantise to 0.
    if (!(fabsf(scaled) < 2147483520.0f)) return 0;
    return uint8_t(lrintf(scaled) & 0xFF);
}

}  // namespace

bool Network::build(Span s, WorkArea& area) {
    if (!s.contains(0, kNetworkHeaderBytes)) return false;
    inputDim_ = readU32(s.data + 28);
    outputDim_ = readU32(s.data + 32);
    count_ = readU32(s.data + 36);
    contextFrames_ = readU32(s.data + 40);
    stackedValues_ = readU32(s.data + 44);
    // The text length is rounded up to a multiple of 4, so 5 bytes occupy 8. Widening to 64 bits
    // before adding 3 keeps a length near 2^32 from wrapping to a small one.
    uint64_t textBytes = (uint64_t(readU32(s.data + 48)) + 3) & ~uint64_t(3);
    if (inputDim_ == 0 || inputDim_ > kMaxDim || count_ == 0 || count_ > kMaxLayers) return false;
    uint64_t table = kNetworkHeaderBytes + textBytes;
    if (!s.contains(table, uint64_t(count_) * kLayerEntryBytes)) return false;
    // Layer offsets count from the end of the layer table, not from the start of the section. The
    // check above guarantees that the subtraction cannot go below zero.
    Span dataArea{s.data + table + uint64_t(count_) * kLayerEntryBytes,
                  s.size - table - uint64_t(count_) * kLayerEntryBytes};
    // The area hands out zeroed memory, so pointers that buildLayer does not set for a kind stay
    // null; reset depends on that for splice.
    layers_ = area.array<Layer>(count_);
    if (!layers_) return false;
    uint32_t previous = inputDim_;
    for (uint32_t i = 0; i < count_; i++) {
        const uint8_t* entry = s.data + table + uint64_t(i) * kLayerEntryBytes;
        Layer& layer = layers_[i];
        layer.kind = readU32(entry);
        layer.in = previous;
        layer.out = readU32(entry + 4);
        uint32_t offset = readU32(entry + 8), size = readU32(entry + 12);
        // The kMaxDim limit is what lets every intermediate result fit the fixed stack arrays in
        // forward, sigmoid and q8DenseForward.
        if (layer.out == 0 || layer.out > kMaxDim || !dataArea.contains(offset, size)) return false;
        layer.data = dataArea.data + offset;
        layer.size = size;
        if (!buildLayer(layer, area)) return false;
        previous = layer.out;
    }
    // The header's output size has to agree with the last layer, since forward writes that many
    // values straight into the caller's buffer.
    return previous == outputDim_;
}

bool Network::buildLayer(Layer& l, WorkArea& area) {
    // Widened to 64 bits so that the size products below cannot wrap.
    const uint64_t in = l.in, out = l.out;
    switch (l.kind) {
        case kDenseSigmoid:
        case kDenseLogSoftmax:
        case kDense:
            // The data holds out rows of in weights, then out biases: 13 in and 13 out need 4 *
            // (169 + 13) = 728 bytes. Alignment matters because the floats are read through a
            // pointer into the blob.
            if (l.size < bytesOf(out * in + out) || !floatAligned(l.data)) return false;
            l.weights = reinterpret_cast<const float*>(l.data);
            l.bias = l.weights + out * in;
            return true;
        // One shift and scale pair per input, interleaved, hence two floats for each value.
        case kShiftScale: return out == in && l.size >= bytesOf(2 * in) && floatAligned(l.data);
        case kAddBias:
        case kScale: return out == in && l.size >= bytesOf(in) && floatAligned(l.data);
        case kClip01: return out == in;
        case kSigmoid:
        // The output may be narrower than the input; the layer then works on the first out values
        // and ignores the rest.
        case kLogSoftmax: return out <= in;
        case kQ8DenseSigmoid:
        case kQ8DenseLogSoftmax:
        case kQ8Dense: {
            // Rows are padded to a multiple of 16 bytes, so 17 inputs take 32 bytes per row.
            l.rowBytes = uint32_t((in + 15) & ~uint64_t(15));
            // Rows come first, then a 32-bit bias per output, and the scale in the last 4 bytes.
            // With 17 inputs and 2 outputs that is 64 + 8 + 4 = 76 bytes.
            if (l.size < out * l.rowBytes + 4 * out + 4) return false;
            l.q8 = reinterpret_cast<const int8_t*>(l.data);
            // Dividing by 255 undoes the factor quantise puts on the inputs.
            l.scale = readF32(l.data + l.size - 4) / 255.0f;
            return true;
        }
        case kSplice: {
            if (l.size < 8 || out % in != 0) return false;
            void* slot = area.alloc(sizeof(ContextSplicer));
            if (!slot) return false;
            l.splice = new (slot) ContextSplicer();
            return l.splice->build(uint32_t(out / in), 0, uint32_t(in), readU32(l.data + 4), readU32(l.data),
                                   ContextSplicer::kCausal, area);
        }
        case kBlockDense: {
            if (l.size < 4 || !floatAligned(l.data)) return false;
            l.groups = readU32(l.data + l.size - 4);
            if (l.groups == 0 || in % l.groups != 0 || out % l.groups != 0) return false;
            // One block of weights and biases serves all groups. With 12 inputs, 6 outputs and 3
            // groups it is 2 x 4 weights and 2 biases, 40 bytes, followed by the group count.
            uint64_t bo = out / l.groups, bi = in / l.groups;
            if (l.size < bytesOf(bo * bi + bo) + 4) return false;
            l.weights = reinterpret_cast<const float*>(l.data);
            l.bias = l.weights + bo * bi;
            return true;
        }
        case kSelect: {
            uint64_t total = 0;
            // Walks (start, count) pairs up to one with count 0. The counts must add up to exactly
            // out, so forwardLayer fills the whole output, and 64-bit sums keep a huge start from
            // wrapping past the range check.
            for (uint64_t at = 0;; at += 8) {
                if (at + 8 > l.size) return false;  // no closing pair
                uint64_t start = readU32(l.data + at), count = readU32(l.data + at + 4);
                if (count == 0) return total == out;
                if (start + count > in || total + count > out) return false;
                total += count;
            }
        }
        default: return false;  // a kind this network does not know
    }
}

void denseForward(const float* w, const float* bias, uint32_t in, uint32_t out, const float* x, float* y) {
    // The biases go in first because the product is added to y (the factor on y is 1). This
    // overwrites y before x is read, so the two must not overlap.
    memcpy(y, bias, out * sizeof(float));
    qel_sgemv(kQelRowMajor, kQelNoTrans, int32_t(out), int32_t(in), 1.0f, w, int32_t(in), x, 1, 1.0f, y, 1);
}

void q8DenseForward(const Layer& l, const float* x, float* y) {
    // The zeros after the last input make the padding columns of a row contribute nothing,
    // whatever bytes they hold.
    uint8_t q[kMaxDim + 16] = {};
    for (uint32_t i = 0; i < l.in; i++) q[i] = quantise(x[i]);
    const uint8_t* biasBytes = l.data + uint64_t(l.out) * l.rowBytes;
    for (uint32_t j = 0; j < l.out; j++) {
        const int8_t* row = l.q8 + uint64_t(j) * l.rowBytes;
        // A 32-bit sum that wraps as the hardware's does.
        uint32_t acc = 0;
        for (uint32_t i = 0; i < l.rowBytes; i++) acc += uint32_t(int32_t(q[i]) * int32_t(row[i]));
        // The bias is in the units of the integer sum, so it is added before scaling.
        acc += readU32(biasBytes + 4 * j);
        y[j] = l.scale * float(int32_t(acc));
    }
}

// Computes 1 / (1 + exp(-x)) one step at a time through t, so x and y may be the same array. n
// must not exceed kMaxDim.
void sigmoid(const float* x, float* y, uint32_t n) {
    float t[kMaxDim];
    const float one = 1.0f;
    int32_t count = int32_t(n);
    vec_neg(x, 1, t, 1, n);
    vec_exp(t, t, &count);
    vec_scalar_add(t, 1, &one, t, 1, n);
    vec_reciprocal(y, t, &count);
}

// The maximum is taken out before exponentiating, so for finite inputs each exponent is at most 0
// and the sum at least 1; without it an input of 100 would overflow expf. Works in place, and
// needs n of at least 1.
void logSoftmax(const float* x, float* y, uint32_t n) {
    float m = x[0];
    for (uint32_t i = 1; i < n; i++) m = x[i] > m ? x[i] : m;
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; i++) sum += expf(x[i] - m);
    float norm = m + logf(sum);
    for (uint32_t i = 0; i < n; i++) y[i] = x[i] - norm;
}

void Network::forwardLayer(Layer& l, const float* x, float* y) {
    switch (l.kind) {
        case kDenseSigmoid: denseForward(l.weights, l.bias, l.in, l.out, x, y); return sigmoid(y, y, l.out);
        case kDenseLogSoftmax: denseForward(l.weights, l.bias, l.in, l.out, x, y); return logSoftmax(y, y, l.out);
        case kDense: return denseForward(l.weights, l.bias, l.in, l.out, x, y);
        case kShiftScale:
            for (uint32_t i = 0; i < l.in; i++) y[i] = (x[i] + readF32(l.data + 8 * i)) * readF32(l.data + 8 * i + 4);
            return;
        case kAddBias:
            for (uint32_t i = 0; i < l.in; i++) y[i] = x[i] + readF32(l.data + 4 * i);
            return;
        case kScale:
            for (uint32_t i = 0; i < l.in; i++) y[i] = x[i] * readF32(l.data + 4 * i);
            return;
        case kClip01:
            for (uint32_t i = 0; i < l.in; i++) y[i] = fminf(fmaxf(x[i], 0.0f), 1.0f);
            return;
        case kSigmoid: return sigmoid(x, y, l.out);
        case kLogSoftmax: return logSoftmax(x, y, l.out);
        case kQ8DenseSigmoid: q8DenseForward(l, x, y); return sigmoid(y, y, l.out);
        case kQ8DenseLogSoftmax: q8DenseForward(l, x, y); return logSoftmax(y, y, l.out);
        case kQ8Dense: return q8DenseForward(l, x, y);
        case kSplice: l.splice->push(x, y); return;
        case kBlockDense: {
            uint32_t bo = l.out / l.groups, bi = l.in / l.groups;
            for (uint32_t g = 0; g < l.groups; g++) denseForward(l.weights, l.bias, bi, bo, x + g * bi, y + g * bo);
            return;
        }
        case kSelect: {
            uint32_t at = 0;
            // No bound is tested here: buildLayer has already found the closing pair and checked
            // every range before it.
            for (const uint8_t* pair = l.data;; pair += 8) {
                uint32_t start = readU32(pair), count = readU32(pair + 4);
                if (count == 0) return;
                memcpy(y + at, x + start, count * sizeof(float));
                at += count;
            }
        }
    }
}

void Network::forward(const float* in, float* out) {
    float a[kMaxDim], b[kMaxDim];
    if (count_ == 1) return forwardLayer(layers_[0], in, out);
    const float* src = in;
    float* bufs[2] = {a, b};
    for (uint32_t i = 0; i < count_; i++) {
        // Results alternate between the two buffers so that a layer does not write over its own
        // input; three layers write a, b, then out.
        float* dst = i + 1 == count_ ? out : bufs[i & 1];
        forwardLayer(layers_[i], src, dst);
        src = dst;
    }
}

void Network::reset() {
    for (uint32_t i = 0; i < count_; i++)
        if (layers_[i].splice) layers_[i].splice->reset();
}

}  // namespace nde
