/*
 * Turns reported faces into crop plans and network buffer views, then reduces the network's raw
 * outputs to attributes written back into each face. AcAttrCreate builds a handle and node, lets
 * init copy the configuration and allocate working arrays, and caches the sizes from getParams in
 * the handle. For each frame AcAttrPreProcess runs first, the caller runs the network on the
 * prepared buffers, and AcAttrPostProcess follows with the same pointers, state and face list. The
 * state's cropValid flags link the two halves by face index, so faces must not be reordered, moved
 * or resized between them.
 */
#include "camera/algorithms/detection/attr_node.h"

#include <math.h>
#include <new>
#include <string.h>

#include "camera/algorithms/detection/ac_constexpr.h"
#include "framework/heap/ruz_heap.h"

namespace {

// Evaluated at compile time, so the default record is a constant and needs no set-up at run time.
// The arrays below run in parallel: index j describes output j in each of them.
constexpr AcAttrNodeConfig buildDefault() {
    using namespace ac_constexpr;
    AcAttrNodeConfig c{};
    append(c.version, 0, "1.7.3");
    c.smileThresholdPct = 70;
    c.blinkThresholdPct = 60;
    c.blinkUncertainPct = 10;
    c.yawMax = 90;
    c.yawMin = -90;
    c.rollMax = 180;
    c.rollMin = -180;
    c.pitchMax = 45;
    c.pitchMin = -45;
    c.maxYaw = 28;
    c.maxPitch = 20;
    c.cropScale = 1.1f;
    c.inputWidth = c.inputHeight = 128;
    c.inputChannels = 4;
    const uint32_t channels[] = {2, 3, 3, 4, 10, 10, 4};
    const uint32_t types[] = {0, 0, 0, 0, 0, 0, 1};
    const float scales[] = {0.063269f, 0.047911f, 0.061097f, 0.141597f, 0.253249f, 0.135982f, 0.003369f};
    const char* names[] = {"conv2d_sm",  "conv2d_lb",   "conv2d_rb", "conv2d_pitch",
                           "conv2d_yaw", "conv2d_roll", "conv2d_eye"};
    for (unsigned j = 0; j < kAcAttrOutputs; ++j) {
        c.outWidth[j] = c.outHeight[j] = 1;
        c.outChannels[j] = channels[j];
        c.outType[j] = types[j];
        c.outScale[j] = scales[j];
        // The inner append's result is the offset where the outer one continues, giving for
        // example "conv2d_sm/convolution/q". The longest name, for conv2d_pitch, takes 26
        // characters and fits the 32-byte field.
        append(c.outName[j], append(c.outName[j], 0, names[j]), "/convolution/q");
    }
    procedureNames(c.procedure);
    return c;
}

constexpr AcAttrNodeConfig sDefault = buildDefault();

// Size of the probability and bin-centre arrays. Bins after the tenth are left out of the
// reductions, so raising the configured channel count alone does not bring them in.
constexpr unsigned kMaxBins = 10;

int32_t checkVersion(const AcAttrNodeState& s) {
    if (s.version == kAcStateVersion) return kAcOk;
    acLogError("Incorrect attr node state version (%u vs %u)\n", s.version, kAcStateVersion);
    return kAcErrVersion;
}

// Reads the first float of channel c. Channels are stacked vertically, so a plane is rows /
// channels high and c planes are skipped using the stride in bytes. With 4 rows and 4 channels a
// plane is one row, and channel 2 starts at 2 * stride. The view must already hold floats.
float channel(const BmBuffer& v, unsigned c, unsigned channels) {
    const unsigned plane = channels ? v.rows / channels : 0;
    return *reinterpret_cast<const float*>(static_cast<const uint8_t*>(v.data) + size_t{v.stride} * plane * c);
}

// Softmax of `n` channels into p.
void softmax(const BmBuffer& v, unsigned n, float* p) {
    // The maximum is subtracted before expf so that the largest term is exp(0) = 1. Large logits
    // then cannot overflow and the sum is at least 1 for finite input. Logits 100 and 98 give 1
    // and 0.135, which normalise to 0.88 and 0.12.
    float m = -INFINITY;
    for (unsigned c = 0; c < n; ++c) m = fmaxf(m, p[c] = channel(v, c, n));
    float sum = 0.0f;
    for (unsigned c = 0; c < n; ++c) sum += p[c] = expf(p[c] - m);
    for (unsigned c = 0; c < n; ++c) p[c] /= sum;
}

int32_t grade(float p, float t) {
    if (!(p >= t)) return -1;  // a probability that is not a number too
    const int32_t v = int32_t((p - t) / (1.0f - t) * 100.0f + 0.5f);
    return v < 1 ? 1 : v > 100 ? 100 : v;
}

float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// Box of a fifth of the crop's width and height around an eye centre, cut off at the crop's edges.
// With x0 = 0, W = 100 and cx = 5 the left edge is clipped from -5 to 0 and the width becomes 15,
// so a clipped box is no longer centred on the eye.
AcRect eyeRect(float cx, float cy, float x0, float y0, float W, float H) {
    const float l = fmaxf(cx - 0.1f * W, x0), r = fminf(cx + 0.1f * W, x0 + W);
    const float t = fmaxf(cy - 0.1f * H, y0), b = fminf(cy + 0.1f * H, y0 + H);
    return {l, t, r - l, b - t};
}

}  // namespace

// The default record has internal linkage; this byte pointer and the length below are how it is
// reached from outside. init casts the pointer back to the record type.
const uint8_t* const kAcAttrNodeConfigDefaultRawData = reinterpret_cast<const uint8_t*>(&sDefault);
const unsigned kAcAttrNodeConfigDefaultRawData_len = sizeof sDefault;

AcAttrNode::~AcAttrNode() { freeArrays(); }

// Used by init before it allocates and by the destructor. Clearing the pointers lets init run
// again on the same node and keeps a later destructor from freeing an array twice.
void AcAttrNode::freeArrays() {
    _ruzFree(pitchCentres);
    _ruzFree(yawCentres);
    pitchCentres = yawCentres = nullptr;
    for (float*& p : outputs) {
        _ruzFree(p);
        p = nullptr;
    }
}

// Releases the old arrays before looking at the new configuration, so after any error past the
// version check the node has no complete set of arrays and must not be used for postProcess.
// Arrays allocated before a failure stay in the members, where the destructor or the next init
// frees them.
int32_t AcAttrNode::init(const AcAttrNodeConfig* cfg, AcAttrNodeState& state) {
    if (const int32_t rc = checkVersion(state)) return rc;
    freeArrays();
    if (!cfg) {
        if (kAcAttrNodeConfigDefaultRawData_len != sizeof(AcAttrNodeConfig)) {
            acLogError("Incorrect kAcAttrNodeConfigDefaultRawData_len (expected %d, actual %d)\n",
                       int(sizeof(AcAttrNodeConfig)), int(kAcAttrNodeConfigDefaultRawData_len));
            return kAcErrNotAllowed;
        }
        cfg = reinterpret_cast<const AcAttrNodeConfig*>(kAcAttrNodeConfigDefaultRawData);
    }
    // The reductions read these many channels of outputs 0 to 4 and 6.
    const unsigned least[kAcAttrOutputs] = {2, 3, 3, 1, 1, 0, 4};
    // Checked before the copy, so a rejected record never replaces the current configuration.
    // Output 5 needs no minimum channel count because no reduction reads it.
    for (unsigned j = 0; j < kAcAttrOutputs; ++j)
        if (cfg->outChannels[j] < least[j] || !cfg->outWidth[j] || !cfg->outHeight[j]) return kAcErrArgument;
    memcpy(&config, cfg, sizeof config);
    const unsigned pitchBins = config.outChannels[3] < kMaxBins ? config.outChannels[3] : kMaxBins;
    const unsigned yawBins = config.outChannels[4] < kMaxBins ? config.outChannels[4] : kMaxBins;
    // Allocated at full size whatever the bin count, with unused centres left at zero.
    pitchCentres = static_cast<float*>(_ruzCalloc(kMaxBins, sizeof(float)));
    yawCentres = static_cast<float*>(_ruzCalloc(kMaxBins, sizeof(float)));
    if (!pitchCentres || !yawCentres) return kAcErrWorkArea;
    // Centres of equal slices of the angle range. By default pitch has 4 bins over -45 to 45, each
    // 22.5 wide, so the centres are -33.75, -11.25, 11.25 and 33.75. The slice width uses the full
    // channel count, not the capped one, so capping drops slices without widening the others.
    for (unsigned k = 0; k < pitchBins; ++k)
        pitchCentres[k] =
            config.pitchMin + (float(k) + 0.5f) * (config.pitchMax - config.pitchMin) / float(config.outChannels[3]);
    // Same rule for yaw: 10 default bins over -90 to 90 are 18 wide, with centres from -81 to 81.
    for (unsigned k = 0; k < yawBins; ++k)
        yawCentres[k] =
            config.yawMin + (float(k) + 0.5f) * (config.yawMax - config.yawMin) / float(config.outChannels[4]);
    for (unsigned j = 0; j < kAcAttrOutputs; ++j) {
        const unsigned rows = config.outChannels[j] * config.outHeight[j];
        outputs[j] = static_cast<float*>(_ruzCalloc(size_t{rows} * config.outWidth[j], sizeof(float)));
        if (!outputs[j]) return kAcErrWorkArea;
        // These float copies are packed without the 64-byte row alignment of the network buffers.
        // postProcess relies on that when it indexes them as r * width + x.
        floatViews[j] = {outputs[j], rows, config.outWidth[j], 4 * config.outWidth[j], kBmF32};
    }
    return kAcOk;
}

void AcAttrNode::getParams(AcAttrParams& p) const {
    memset(&p, 0, sizeof p);
    p.smileThresholdPct = config.smileThresholdPct;
    p.blinkThresholdPct = config.blinkThresholdPct;
    p.inputWidth = config.inputWidth;
    p.inputHeight = config.inputHeight;
    p.inputChannels = config.inputChannels;
    // Sized for the maximum number of faces, not for the current frame. By default a row is 4 *
    // 128 = 512 bytes, already a multiple of 64, so the batch takes 512 * 128 * 10 = 655360 bytes.
    p.inputBatchSize = acAlign64(config.inputChannels * config.inputWidth) * config.inputHeight * kAcAttrMaxFaces;
    uint32_t perFace = 0;
    for (unsigned j = 0; j < kAcAttrOutputs; ++j) {
        p.outWidth[j] = config.outWidth[j];
        p.outHeight[j] = config.outHeight[j];
        p.outChannels[j] = config.outChannels[j];
        p.outType[j] = config.outType[j];
        p.outScale[j] = config.outScale[j];
        memcpy(p.outName[j], config.outName[j], 32);
        // Each row of each output is padded to 64 bytes on its own. The default outputs have 36
        // channels of one 8-bit value, so a face needs 36 * 64 = 2304 bytes and the batch 23040.
        perFace += config.outChannels[j] * config.outHeight[j] *
                   acAlign64(bmElementSize(config.outType[j]) * config.outWidth[j]);
    }
    p.outputBatchSize = kAcAttrMaxFaces * perFace;
    memcpy(p.procedure, config.procedure, sizeof p.procedure);
}

// Only computes views into memory the caller owns; nothing is allocated or copied. Entries at and
// after `faces` are left as they were, and an error can leave the earlier views already written.
int32_t AcAttrNode::setUpNetBuffers(unsigned faces, const AcAttrNetBufferPointers& ptr, const AcAttrParams& params,
                                    AcAttrNetBuffers& buffers) const {
    if (faces > kAcAttrMaxFaces) {
        acLogError("Too many faces (%d)!\n", int(faces));
        return kAcErrArgument;
    }
    // Both buffers must hold the full ten-face batch even when fewer faces are present. The sign
    // of inputSize is tested before the cast, which would turn a negative size into a huge one.
    if (!ptr.input || !ptr.output || ptr.inputSize < 0 || uint32_t(ptr.inputSize) < params.inputBatchSize ||
        ptr.outputSize < params.outputBatchSize)
        return kAcErrArgument;
    const uint32_t inWidth = params.inputChannels * params.inputWidth, inStride = acAlign64(inWidth);
    for (unsigned i = 0; i < faces; ++i) {
        // Offsets are computed in 64 bits so that the sum cannot wrap before it is compared with
        // the buffer size.
        const uint64_t start = uint64_t{i} * inStride * params.inputHeight;
        if (start + uint64_t{inStride} * params.inputHeight > uint64_t(ptr.inputSize)) {
            acLogError("Input batch buffer too small!\n");
            return kAcErrArgument;
        }
        buffers.input[i] = {reinterpret_cast<void*>(uintptr_t(ptr.input + start)), params.inputHeight, inWidth,
                            inStride, kBmU8};
    }
    uint32_t rows[kAcAttrOutputs], stride[kAcAttrOutputs];
    for (unsigned j = 0; j < kAcAttrOutputs; ++j) {
        rows[j] = params.outChannels[j] * params.outHeight[j];
        stride[j] = acAlign64(bmElementSize(params.outType[j]) * params.outWidth[j]);
    }
    // Size of one face's block in the face-major layout, which requires output 6 to lie last in
    // the block. With the default outputs packed in order its offset is 2048, and adding 4 rows of
    // 64 bytes gives 2304.
    const uint64_t block = uint64_t{ptr.offsets[kAcAttrOutputs - 1]} + uint64_t{rows[6]} * stride[6];
    for (unsigned i = 0; i < faces; ++i)
        for (unsigned j = 0; j < kAcAttrOutputs; ++j) {
            // Face-major steps by whole blocks: with the packed defaults output 2 has offset 320,
            // so for face 1 it lies at 2304 + 320 = 2624. In the other layout the faces of one
            // output are adjacent: if output 2 starts at 3200, face 1 follows after 3 * 64 bytes,
            // at 3392.
            const uint64_t at = ptr.layout == kAcAttrFaceMajor ? i * block + ptr.offsets[j]
                                                               : ptr.offsets[j] + uint64_t{i} * rows[j] * stride[j];
            // The total size check above does not cover the caller's offsets, so each view is
            // checked against the end of the buffer as well.
            if (at + uint64_t{rows[j]} * stride[j] > ptr.outputSize) {
                acLogError("Incorrect output offsets, or output batches buffer (%d) too small!\n", int(ptr.outputSize));
                return kAcErrArgument;
            }
            buffers.output[i][j] = {reinterpret_cast<void*>(uintptr_t(ptr.output + at)), rows[j], params.outWidth[j],
                                    stride[j], params.outType[j]};
        }
    return kAcOk;
}

// Plans one crop per face and records in the state whether it can be used. Flags at and after n
// keep their earlier values, which is why postProcess must see the same number of faces.
int32_t AcAttrNode::preProcess(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyramid,
                               const AcFace* faces, unsigned n, AcAttrNodeState& state,
                               AcAttrNetInputCropControls& crops) {
    if (const int32_t rc = checkVersion(state)) return rc;
    if (n > kAcAttrMaxFaces) return kAcErrArgument;
    crops.numFaces = n;
    for (unsigned i = 0; i < n; ++i) {
        const AcFace& f = faces[i];
        const float w = config.cropScale * f.width, h = config.cropScale * f.height;
        // Enlarges the face box about its own centre. With a scale of 1.1 a face at x = 50 and 100
        // wide becomes a box at x = 45 and 110 wide.
        const AcRect box{f.x + (f.width - w) / 2, f.y + (f.height - h) / 2, w, h};
        crops.box[i] = box;
        state.cropValid[i] =
            uint8_t(acCropResizeGenerateConfig(imageWidth, imageHeight, pyramid, config.inputWidth, config.inputHeight,
                                               box.x, box.y, box.width, box.height, 1, crops.cfg[i]));
    }
    return kAcOk;
}

int32_t AcAttrNode::postProcess(const BmBuffer* views, unsigned count, AcAttrNodeState& state, AcFace& face,
                                unsigned i) {
    if (const int32_t rc = checkVersion(state)) return rc;
    if (count != kAcAttrOutputs) {
        acLogError("Incorrect number (%d) of net output buffers\n", int(count));
        return kAcErrArgument;
    }
    // Without a usable crop the outputs for this face mean nothing, so only the validity flags are
    // cleared. The smile, blink and eye fields keep their old contents and must be read together
    // with the flags.
    if (i >= kAcAttrMaxFaces || !state.cropValid[i]) {
        face.attrValid[0] = face.attrValid[1] = face.attrValid[2] = 0;
        return kAcOk;
    }
    // After this loop each view holds floats: float outputs are used in place, 8-bit ones are
    // converted into the node's arrays. Those arrays are shared by all faces and overwritten on
    // each call, so one node must handle one face at a time.
    BmBuffer v[kAcAttrOutputs];
    for (unsigned j = 0; j < kAcAttrOutputs; ++j) {
        const BmBuffer& src = views[j];
        const unsigned rows = config.outChannels[j] * config.outHeight[j], width = config.outWidth[j];
        const uint32_t esize = bmElementSize(src.dataType);
        if (src.dataType != kBmF32 && src.dataType != kBmS8 && src.dataType != kBmU8) {
            acLogError("Unsupported network output data type\n");
            return kAcErrDataType;
        }
        if (!src.data || src.rows < rows || src.width < width || src.stride < esize * width) return kAcErrArgument;
        if (src.dataType == kBmF32) {
            v[j] = src;
            continue;
        }
        const float q = config.outScale[j];
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned x = 0; x < width; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(src.data) + size_t{r} * src.stride + x;
                // Conversion is the scale times the raw sample. A signed sample of 20 in output 0
                // becomes 20 * 0.063269, about 1.27.
                outputs[j][r * width + x] = q * (src.dataType == kBmS8 ? float(int8_t(*p)) : float(*p));
            }
        v[j] = floatViews[j];
    }
    face.attrValid[0] = face.attrValid[1] = face.attrValid[2] = 1;
    float p[kMaxBins];
    softmax(v[0], 2, p);
    face.smile = grade(p[1], float(config.smileThresholdPct) / 100.0f);
    bool uncertainLeft = false, uncertainRight = false;
    face.blink[0] = acAttrReduceBlink(&v[1], config.blinkThresholdPct, config.blinkUncertainPct, uncertainLeft);
    face.blink[1] = acAttrReduceBlink(&v[2], config.blinkThresholdPct, config.blinkUncertainPct, uncertainRight);
    // The yaw reduction serves pitch too, since it only averages the centres it is given.
    const int32_t pitch = acAttrReduceYaw(&v[3], pitchCentres, config.outChannels[3]);
    const int32_t yaw = acAttrReduceYaw(&v[4], yawCentres, config.outChannels[4]);
    // Angles are already rounded to whole degrees here and the limits themselves count as too far.
    // With a limit of 28 a yaw of 27.4 passes as 27, while 27.6 rounds to 28 and fails.
    const bool yawOk = fabsf(float(yaw)) < config.maxYaw;
    // One uncertain eye clears both blinks and both eye boxes, but the smile survives unless the
    // head pose itself is out of range. The validity flags stay set, so a 0 here means suppressed,
    // not missing.
    if (fabsf(float(pitch)) >= config.maxPitch || uncertainLeft || uncertainRight || !yawOk) {
        face.blink[0] = face.blink[1] = 0;
        face.eyeRect[0] = face.eyeRect[1] = AcRect{};
        if (fabsf(float(pitch)) >= config.maxPitch || !yawOk) face.smile = 0;
        return kAcOk;
    }
    // Rebuilds the box preProcess cropped, because the network gives eye positions as fractions of
    // that crop. Both formulas must change together.
    const float W = config.cropScale * face.width, H = config.cropScale * face.height;
    const float x0 = face.x + (face.width - W) / 2, y0 = face.y + (face.height - H) / 2;
    float e[4];
    for (unsigned k = 0; k < 4; ++k) e[k] = unit(channel(v[6], k, config.outChannels[6]));
    // Output 6 holds two x, y pairs, and the second pair fills eyeRect[0]. With x0 = 45, W = 110
    // and a fraction of 0.3 the eye centre lies at x = 78.
    face.eyeRect[0] = eyeRect(x0 + W * e[2], y0 + H * e[3], x0, y0, W, H);
    face.eyeRect[1] = eyeRect(x0 + W * e[0], y0 + H * e[1], x0, y0, W, H);
    return kAcOk;
}

// Class 2 is the uncertain class and overrides the others as soon as it exceeds its own limit.
// With limits of 60 and 10 percent, probabilities 0.25, 0.70 and 0.05 are certain and grade to 25.
// The result is 0 when uncertain and -1 when class 1 stays below its threshold.
extern "C" int32_t acAttrReduceBlink(const BmBuffer* output, unsigned thresholdPct, unsigned uncertainPct,
                                     bool& uncertain) {
    float p[3];
    softmax(*output, 3, p);
    uncertain = p[2] > float(uncertainPct) / 100.0f;
    return uncertain ? 0 : grade(p[1], float(thresholdPct) / 100.0f);
}

// Probability-weighted mean of the bin centres, so the angle can fall between bins: equal weight
// on -11.25 and 11.25 alone gives 0. The full count goes to channel() because it sets the plane
// height, while only the first ten bins are averaged.
extern "C" int32_t acAttrReduceYaw(const BmBuffer* output, const float* centres, unsigned count) {
    const unsigned n = count < kMaxBins ? count : kMaxBins;
    if (n == 0) return 0;
    float p[kMaxBins];
    float m = -INFINITY;
    for (unsigned c = 0; c < n; ++c) m = fmaxf(m, p[c] = channel(*output, c, count));
    float sum = 0.0f, mean = 0.0f;
    for (unsigned c = 0; c < n; ++c) {
        p[c] = expf(p[c] - m);
        sum += p[c];
        mean += p[c] * centres[c];
    }
    return int32_t(roundf(mean / sum));
}

// On failure after the argument check the caller's handle is null. createParams only has to be
// non-null; its contents are not read.
extern "C" int32_t AcAttrCreate(AcAttrHandle** out, const void* createParams, AcAttrNodeState& state) {
    if (!out || !createParams) return kAcErrArgument;
    *out = nullptr;
    void* hp = _ruzCalloc(1, sizeof(AcAttrHandle));
    void* np = _ruzCalloc(1, sizeof(AcAttrNode));
    if (!hp || !np) {
        _ruzFree(hp);
        _ruzFree(np);
        return kAcErrWorkArea;
    }
    auto* handle = new (hp) AcAttrHandle();
    handle->node = new (np) AcAttrNode();
    // Must come before init, which rejects any other version.
    state.version = kAcStateVersion;
    const int32_t rc = handle->node->init(nullptr, state);
    // Destroy also releases whatever arrays init managed to allocate.
    if (rc != kAcOk) {
        AcAttrDestroy(handle);
        return rc;
    }
    handle->node->getParams(handle->params);
    *out = handle;
    return kAcOk;
}

// The node was built with placement new in heap memory, so its destructor is called by hand to
// free the arrays before the memory itself goes. The caller's pointer is left unchanged and must
// not be used again.
extern "C" int32_t AcAttrDestroy(AcAttrHandle* handle) {
    if (!handle || !handle->node) return kAcErrArgument;
    handle->node->~AcAttrNode();
    _ruzFree(handle->node);
    _ruzFree(handle);
    return kAcOk;
}

int32_t AcAttrGetParams(AcAttrHandle* handle, const AcAttrNodeState&, AcAttrParams& params) {
    if (!handle || !handle->node) return kAcErrArgument;
    params = handle->params;
    return kAcOk;
}

// Buffer views come first, so a bad layout or too many faces is reported before the crops or the
// state are touched.
int32_t AcAttrPreProcess(AcAttrHandle* handle, const AcAttrControl& control, const AcResult& result,
                         AcAttrNodeState& state, const AcAttrNetBufferPointers& pointers,
                         AcAttrNetInputCropControls& crops, AcAttrNetBuffers& buffers) {
    if (!handle || !handle->node) return kAcErrArgument;
    if (const int32_t rc = handle->node->setUpNetBuffers(result.numFaces, pointers, handle->params, buffers)) return rc;
    return handle->node->preProcess(control.width, control.height, control.pyramid, result.faces, result.numFaces,
                                    state, crops);
}

int32_t AcAttrPostProcess(AcAttrHandle* handle, const AcAttrControl&, const AcAttrNetBufferPointers& pointers,
                          AcAttrNodeState& state, AcResult* result) {
    if (!handle || !handle->node || !result) return kAcErrArgument;
    AcAttrNode& node = *handle->node;
    // Views are rebuilt from the pointers rather than kept from the pre-processing call, so the
    // layout and offsets must be the ones the network wrote with.
    if (const int32_t rc = node.setUpNetBuffers(result->numFaces, pointers, handle->params, handle->buffers)) {
        acLogError("AcAttrNode::setUpNetBuffers failed!\n");
        return rc;
    }
    // Stops at the first failing face; the faces before it keep their new attributes and no model
    // entry is added.
    for (unsigned i = 0; i < result->numFaces; ++i)
        if (const int32_t rc =
                node.postProcess(handle->buffers.output[i], kAcAttrOutputs, state, result->faces[i], i)) {
            acLogError("AcAttrNode::postProcess() failed!\n");
            return rc;
        }
    return acAddModelInfo(*result, "attr", node.config.version);
}
