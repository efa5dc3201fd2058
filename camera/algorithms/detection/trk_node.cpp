#include "camera/algorithms/detection/trk_node.h"

#include <math.h>
#include <new>
#include <string.h>

#include "camera/algorithms/detection/box_suppression.h"
#include "camera/algorithms/detection/ac_constexpr.h"
#include "framework/heap/ruz_heap.h"

namespace {

constexpr AcTrkNodeConfig buildDefault() {
    using namespace ac_constexpr;
    AcTrkNodeConfig c{};
    append(c.version, 0, "3.7");
    c.scoreStride = 4;
    c.windowInfluence = 0.25f;
    c.numScales = 1;
    c.instanceSize = 128;
    c.exemplarSize = 64;
    constexpr unsigned S = 17;
    const double pi = 3.14159265358979323846;
    for (unsigned r = 0; r < S; ++r)
        for (unsigned k = 0; k < S; ++k) {
            const double hr = 0.5 - 0.5 * cosSeries(2 * pi * r / (S - 1));
            const double hk = 0.5 - 0.5 * cosSeries(2 * pi * k / (S - 1));
            c.window[r * S + k] = float(hr * hk / 64.0);
        }
    c.assoc = {0.2f, 0.5f, 0.3f, 0.0f, 0.7f, 0.7f, {4, 4, 6}, 1};
    c.loss[0] = {0.25f, 0.05f, 0.45f, 0.13f, 0.8f, 0.1f, 1};
    c.loss[1] = {0.25f, 0.05f, 0.5f, 0.11f, 0.85f, 0.1f, 0};
    c.loss[2] = {0.52f, 0.08f, 0.4f, 0.18f, 0.5f, 0.12f, 0};
    c.maxWeakFrames = 2;
    c.maxResultCount = 10;
    c.maxTrackCount = 10;
    c.instance[0] = c.instance[1] = 128;
    c.instance[2] = 4;
    c.exemplar[0] = c.exemplar[1] = 64;
    c.exemplar[2] = 4;
    c.kernel[0] = 36;
    c.kernel[1] = 1;
    c.kernel[2] = 128;
    c.kernelType = kBmF16;
    c.scoreType = kBmF16;
    c.smScoreMapSize = S;
    c.upsampledSize = 65;
    c.detectionInterval = 5;
    c.newObjectSuppressIou = 0.25f;
    c.removeOverlapIou = 0.5f;
    c.removeCrossClassIou = 0.8f;
    c.detectionOverlapIou = 0.8f;
    c.faceThreshold = 0.6f;
    c.faceLowThreshold = 0.4f;
    const float thr[7] = {0.59f, 0.62f, 0.76f, 0, 0.76f, 0, 0}, low[7] = {0.4f, 0.3f, 0.3f, 0, 0.3f, 0, 0};
    for (unsigned i = 0; i < 7; ++i) {
        c.threshold[i] = thr[i];
        c.lowThreshold[i] = low[i];
    }
    append(c.tensorName[0], 0, "instance_image/q");
    append(c.tensorName[1], 0, "cc_kernel_input");
    procedureNames(c.exemplarProcedure);
    procedureNames(c.correlationProcedure);
    return c;
}

constexpr AcTrkNodeConfig sDefault = buildDefault();

bool phaseKnown(uint32_t p) { return p == kAcTrkReady || p == kAcTrkPreProcessed || p == kAcTrkCreated; }
bool phaseStarted(uint32_t p) { return p == kAcTrkReady || p == kAcTrkPreProcessed; }

void resetStream(AcTrkNodeState& s) {
    s.numTracked = 0;
    s.detCountdown = 0;
    s.flags = 0;
    s.tooManyObjects = 0;
}

void dropRemoved(AcTrkNodeState& s) {
    unsigned m = 0;
    for (unsigned i = 0; i < s.numTracked; ++i)
        if (s.objects[i].status != kAcTrkRemove) {
            if (m != i) s.objects[m] = s.objects[i];
            ++m;
        }
    s.numTracked = m;
}

}  // namespace

const uint8_t* const kAcTrkNodeConfigDefaultRawData = reinterpret_cast<const uint8_t*>(&sDefault);
const unsigned kAcTrkNodeConfigDefaultRawData_len = sizeof(AcTrkNodeConfig);

int32_t acTrkCheckVersion(const AcTrkNodeState& state) {
    if (state.version == kAcStateVersion) return kAcOk;
    acLogError("Incorrect trk node state version (%u vs %u)\n", state.version, kAcStateVersion);
    return kAcErrVersion;
}

AcTrkNode::~AcTrkNode() { freeArrays(); }

void AcTrkNode::freeArrays() {
    _ruzFree(config);
    _ruzFree(work);
    _ruzFree(scores);
    _ruzFree(upsampled);
    _ruzFree(exemplarTensor);
    _ruzFree(kernelTensor);
    config = nullptr;
    work = nullptr;
    scores = upsampled = nullptr;
    exemplarTensor = nullptr;
    kernelTensor = nullptr;
    workSize = 0;
}

int32_t AcTrkNode::init(const AcTrkNodeConfig* cfg, bool flag, AcTrkNodeState& state) {
    if (const int32_t rc = acTrkCheckVersion(state)) return rc;
    if (!phaseKnown(state.phase)) return kAcErrArgument;
    state.phase = kAcTrkCreated;
    freeArrays();
    if (!cfg) {
        if (kAcTrkNodeConfigDefaultRawData_len != sizeof(AcTrkNodeConfig)) {
            acLogError("Incorrect kAcTrkNodeConfigDefaultRawData_len (expected %d, actual %d)\n",
                       int(sizeof(AcTrkNodeConfig)), int(kAcTrkNodeConfigDefaultRawData_len));
            return kAcErrNotAllowed;
        }
        cfg = reinterpret_cast<const AcTrkNodeConfig*>(kAcTrkNodeConfigDefaultRawData);
    }
    if (cfg->numScales > kAcTrkMaxScales) {
        acLogError("Too many scales (%d)!\n", int(cfg->numScales));
        return kAcErrArgument;
    }
    if (cfg->smScoreMapSize >= 24) {
        acLogError("smScoreMapSize (%d) too large!\n", int(cfg->smScoreMapSize));
        return kAcErrArgument;
    }
    if (cfg->maxResultCount < 1 || cfg->maxResultCount > kAcTrkMaxObjects) {
        acLogError("Invalid maxResultCount (%d)!\n", int(cfg->maxResultCount));
        return kAcErrArgument;
    }
    if (cfg->maxTrackCount < 1 || cfg->maxTrackCount > kAcTrkMaxObjects || cfg->maxTrackCount > cfg->maxResultCount) {
        acLogError("Invalid maxTrackCount (%d)!\n", int(cfg->maxTrackCount));
        return kAcErrArgument;
    }
    // Divisors and sizes the evaluation relies on.
    if (!cfg->numScales || !cfg->smScoreMapSize || !cfg->scoreStride || !cfg->instanceSize || !cfg->exemplarSize ||
        !cfg->detectionInterval || cfg->upsampledSize > 1024)
        return kAcErrArgument;
    config = static_cast<AcTrkNodeConfig*>(_ruzMalloc(sizeof(AcTrkNodeConfig)));
    if (!config) return kAcErrWorkArea;
    memcpy(config, cfg, sizeof *config);
    if (flag) {
        config->detectionInterval = 1;
        config->assoc.maxMisses[0] = config->assoc.maxMisses[1] = config->assoc.maxMisses[2] = 1;
    }
    const unsigned S = config->smScoreMapSize;
    workSize = acTrkAssocWorkSize(config->maxResultCount);
    work = static_cast<unsigned char*>(_ruzCalloc(1, workSize));
    scores = static_cast<float*>(_ruzCalloc(size_t{S} * S * config->numScales, sizeof(float)));
    const unsigned up = config->upsampledSize;
    upsampled = static_cast<float*>(_ruzCalloc(size_t{up} * up * config->numScales + 1, sizeof(float)));
    exemplarTensor = static_cast<uint8_t*>(
        _ruzCalloc(size_t{config->exemplar[0]} * config->exemplar[1] * config->exemplar[2] + 1, 1));
    kernelTensor = static_cast<uint16_t*>(
        _ruzCalloc(size_t{config->kernel[0]} * config->kernel[1] * config->kernel[2] + 1, sizeof(uint16_t)));
    if (!work || !scores || !upsampled || !exemplarTensor || !kernelTensor) {
        freeArrays();
        return kAcErrWorkArea;
    }
    scoreBuffer = {scores, S * config->numScales, S, 4 * S, kBmF32};
    oneMap = {nullptr, S, S, 4 * S, kBmF32};
    state.phase = kAcTrkReady;
    state.nextId = 1;
    resetStream(state);
    return kAcOk;
}

int32_t AcTrkNode::getParams(const AcTrkNodeState& state, AcTrkParams& p) const {
    if (const int32_t rc = acTrkCheckVersion(state)) return rc;
    if (!phaseStarted(state.phase) || !config) return kAcErrArgument;
    const AcTrkNodeConfig& c = *config;
    memset(&p, 0, sizeof p);
    const uint32_t S = c.smScoreMapSize, T = c.maxTrackCount;
    p.maxResultCount = c.maxResultCount;
    p.maxTrackCount = T;
    p.instanceWidth = c.instance[0];
    p.instanceHeight = c.instance[1];
    p.instanceChannels = c.instance[2];
    p.instanceBatchSize = acAlign64(c.instance[2] * c.instance[0]) * c.instance[1] * T;
    p.exemplarWidth = c.exemplar[0];
    p.exemplarHeight = c.exemplar[1];
    p.exemplarChannels = c.exemplar[2];
    p.exemplarBatchSize = acAlign64(c.exemplar[2] * c.exemplar[0]) * c.exemplar[1] * T;
    p.scoreWidth = p.scoreHeight = S;
    p.numScales = c.numScales;
    p.scoreBatchSize = S * T * acAlign64(2 * S) * c.numScales;
    p.scoreType = c.scoreType;
    p.kernelWidth = c.kernel[0];
    p.kernelRows = c.kernel[1];
    p.kernelPlanes = c.kernel[2];
    p.kernelBatchSize = acAlign64(2 * c.kernel[0]) * T * c.kernel[1] * c.kernel[2];
    p.kernelType = c.kernelType;
    p.newObjectSuppressIou = c.newObjectSuppressIou;
    p.removeOverlapIou = c.removeOverlapIou;
    p.removeCrossClassIou = c.removeCrossClassIou;
    memcpy(p.tensorName, c.tensorName, sizeof p.tensorName);
    for (unsigned k = 0; k <= T; ++k) {
        memcpy(p.exemplarProcedure[k], c.exemplarProcedure[k], 32);
        memcpy(p.correlationProcedure[k], c.correlationProcedure[k], 32);
    }
    return kAcOk;
}

int32_t AcTrkNode::setUpNetBuffers(const AcTrkNetBufferPointers& ptr, const AcTrkParams& p, AcTrkNetBuffers& b) const {
    const AcTrkMemory* regions[4] = {&ptr.instance, &ptr.exemplar, &ptr.kernel, &ptr.score};
    const uint32_t batch[4] = {p.instanceBatchSize, p.exemplarBatchSize, p.kernelBatchSize, p.scoreBatchSize};
    for (unsigned k = 0; k < 4; ++k)
        if (!regions[k]->data || regions[k]->size < batch[k]) return kAcErrArgument;
    const uint32_t S = p.scoreWidth;
    struct Shape {
        uint32_t rows, width, stride, type;
    };
    const Shape shapes[4] = {
        {p.instanceHeight, p.instanceChannels * p.instanceWidth, acAlign64(p.instanceChannels * p.instanceWidth),
         kBmU8},
        {p.exemplarHeight, p.exemplarChannels * p.exemplarWidth, acAlign64(p.exemplarChannels * p.exemplarWidth),
         kBmU8},
        {p.kernelRows * p.kernelPlanes, p.kernelWidth, acAlign64(bmElementSize(p.kernelType) * p.kernelWidth),
         p.kernelType},
        {S * p.numScales, S, acAlign64(bmElementSize(p.scoreType) * S), p.scoreType},
    };
    BmBuffer* out[4] = {b.instance, b.exemplar, b.kernel, b.score};
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned slot = 0; slot < p.maxTrackCount; ++slot) {
            const Shape& s = shapes[k];
            const uint64_t start = uint64_t{slot} * s.stride * s.rows;
            // An element type wider than the report assumed must still fit.
            if (start + uint64_t{s.stride} * s.rows > regions[k]->size) return kAcErrArgument;
            out[k][slot] = {static_cast<uint8_t*>(regions[k]->data) + start, s.rows, s.width, s.stride, s.type};
        }
    return kAcOk;
}

unsigned AcTrkNode::genInstCropResizeCfgs(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyramid,
                                          uint32_t flags, AcTrkObject* objects, unsigned N, unsigned R, unsigned count,
                                          AcCropResizeCfg* crops, unsigned capacity) const {
    for (unsigned k = 0; k < capacity; ++k) crops[k].isCrop = 0;
    unsigned highest = 0;
    const float grow = float(config->instanceSize) / float(config->exemplarSize);
    for (unsigned i = (flags & kAcTrkFlagAllInstances) ? 0 : N + R; i < count; ++i) {
        AcTrkObject& o = objects[i];
        const float side = o.exemplarBox[2] * grow;
        const float cx = o.face.x + o.face.width / 2, cy = o.face.y + o.face.height / 2;
        float x = cx - side / 2, y = cy - side / 2;
        o.instanceShift[0] = x < 0.0f ? -x : 0.0f;
        o.instanceShift[1] = y < 0.0f ? -y : 0.0f;
        x = fmaxf(x, 0.0f);
        y = fmaxf(y, 0.0f);
        o.instanceBox[0] = x;
        o.instanceBox[1] = y;
        o.instanceBox[2] = o.instanceBox[3] = side;
        const bool slotOk = o.slot >= 0 && unsigned(o.slot) < capacity;
        const bool made = slotOk && acCropResizeGenerateConfig(imageWidth, imageHeight, pyramid, config->instance[0],
                                                               config->instance[1], x, y, side, side, 1, crops[o.slot]);
        o.status = made ? kAcTrkActive : kAcTrkRemove;
        if (made && unsigned(o.slot) + 1 > highest) highest = unsigned(o.slot) + 1;
    }
    return highest;
}

int32_t AcTrkNode::preProcess(unsigned imageWidth, unsigned imageHeight, const AcInputPyramidInfo& pyramid,
                              const AcFace* detections, unsigned count, uint32_t flags, AcTrkNodeState& state,
                              AcTrkNetInputCropControls& crops) {
    if (const int32_t rc = acTrkCheckVersion(state)) return rc;
    if (state.phase != kAcTrkReady) {
        acLogError("Tracker pre-process must follow successful start or post-process\n");
        return kAcErrVersion;
    }
    if (pyramid.format > 1) {
        acLogError("Invalid AcTrkNode input pyramid format (%d)\n", int(pyramid.format));
        return kAcErrArgument;
    }
    if (pyramid.numLevels < 1 || pyramid.numLevels > 4) {
        acLogError("Invalid number of AcTrkNode input pyramid levels (%d)\n", int(pyramid.numLevels));
        return kAcErrArgument;
    }
    if (imageWidth == 0 || imageHeight == 0) return kAcErrArgument;
    const AcTrkNodeConfig& c = *config;
    count = count < kAcTrkMaxObjects ? count : kAcTrkMaxObjects;
    AcDetRect rects[kAcTrkMaxObjects];
    for (unsigned i = 0; i < count; ++i) {
        const AcFace& f = detections[i];
        rects[i] = {f.x,
                    f.y,
                    f.x + f.width,
                    f.y + f.height,
                    uint32_t(f.classId + 1),
                    i,
                    float(f.confidence) / 1000.0f,
                    float(f.roll),
                    float(f.yaw),
                    0};
    }
    unsigned n = count;
    if (useLowDetThresholds) n = acNonMaxSuppressionSmallbox(rects, n, c.detectionOverlapIou);
    uint8_t flagsWork[kAcTrkMaxObjects];
    if (n && state.numTracked == 0) n = acRemoveOverlapBoxes(rects, n, c.detectionOverlapIou, flagsWork, n);
    AcFace list[kAcTrkMaxObjects];
    for (unsigned i = 0; i < n; ++i) {
        AcFace f = detections[rects[i].mergeCount];
        const bool plainFace = f.classId == 0 && !f.isClassOne;
        if (useLowDetThresholds && (plainFace || (f.classId >= 0 && f.classId < 7))) {
            const float tl = plainFace ? c.faceLowThreshold : c.lowThreshold[f.classId];
            const float t = plainFace ? c.faceThreshold : c.threshold[f.classId];
            if (t < 1.0f) {
                const float score = tl + (1.0f - tl) * float(f.confidence) / 1000.0f;
                const int v = int((score - t) / (1.0f - t) * 1000.0f + 0.5f);
                f.confidence = v > 1000 ? 1000 : v < 1 ? 1 : v;
            }
        }
        list[i] = f;
    }
    const unsigned last = pyramid.numLevels - 1;
    const float f =
        fminf(float(pyramid.width[last]) / float(imageWidth), float(pyramid.height[last]) / float(imageHeight));
    const float maxCrop = f > 0.0f ? 2.0f * float(c.exemplarSize) / f - 0.01f : 0.0f;
    state.flags = flags;
    if (flags & kAcTrkFlagInitWithDetResults) {
        if (state.numTracked) {
            acLogError("kAcTrkNodePreProcessFlag_InitWithDetResults allowed only at first frame!\n");
            return kAcErrNotAllowed;
        }
        unsigned made = 0;
        for (unsigned i = 0; i < n && made < c.maxResultCount; ++i) {
            if (list[i].confidence <= 1) continue;
            AcTrkObject& o = state.objects[made];
            memset(&o, 0, sizeof o);
            o.face = list[i];
            o.slot = int32_t(made++);
        }
        state.numTracked = made;
    }
    if (n && state.detCountdown != 0) {
        acLogError(
            "Detector not expected to run on this frame (frame counter is %d, number of detected objects is %d)\n",
            int(state.detCountdown), int(n));
        return kAcErrVersion;
    }
    memset(&crops, 0, sizeof crops);
    unsigned N = 0, R = 0;
    const bool detectionFrame = state.detCountdown == 0;
    unsigned total =
        acTrkObjectAssocTrkDet(state.objects, state.numTracked, c.maxResultCount, detectionFrame ? list : nullptr,
                               detectionFrame ? n : 0, c.assoc, maxCrop, N, R, state.nextId, work, workSize);
    state.numTracked = total;
    for (unsigned i = 0; i < total; ++i) state.objects[i].status = kAcTrkActive;
    if (total > c.maxTrackCount) {
        state.tooManyObjects = 1;
        crops.instanceCount = crops.exemplarCount = 0;
    } else {
        const bool wasTooMany = state.tooManyObjects;
        state.tooManyObjects = 0;
        const unsigned fresh = wasTooMany ? total : N + R;
        uint8_t used[kAcTrkMaxObjects] = {};
        for (unsigned i = fresh; i < total; ++i)
            if (state.objects[i].slot >= 0 && state.objects[i].slot < int32_t(kAcTrkMaxObjects))
                used[state.objects[i].slot] = 1;
        unsigned slot = 0;
        for (unsigned i = 0; i < fresh; ++i) {
            while (slot < kAcTrkMaxObjects && used[slot]) ++slot;
            state.objects[i].slot = slot < kAcTrkMaxObjects ? int32_t(slot++) : -1;
        }
        crops.instanceCount = genInstCropResizeCfgs(imageWidth, imageHeight, pyramid, flags, state.objects, N, R, total,
                                                    crops.instance, kAcTrkMaxObjects);
        unsigned highest = 0;
        for (unsigned i = 0; i < N + R && i < total; ++i) {
            AcTrkObject& o = state.objects[i];
            const bool slotOk = o.slot >= 0 && o.slot < int32_t(kAcTrkMaxObjects);
            const bool made =
                slotOk && acCropResizeGenerateConfig(imageWidth, imageHeight, pyramid, c.exemplar[0], c.exemplar[1],
                                                     o.exemplarBox[0], o.exemplarBox[1], o.exemplarBox[2],
                                                     o.exemplarBox[3], 1, crops.exemplar[o.slot]);
            if (!made) {
                o.status = kAcTrkRemove;
                continue;
            }
            if (unsigned(o.slot) + 1 > highest) highest = unsigned(o.slot) + 1;
        }
        crops.exemplarCount = highest;
        dropRemoved(state);
    }
    for (unsigned k = 0; k < kAcTrkMaxObjects; ++k) state.instanceValid[k] = crops.instance[k].isCrop;
    state.phase = kAcTrkPreProcessed;
    return kAcOk;
}

extern "C" int32_t AcTrkCreate(AcTrkHandle** out, const bool* createParams, AcTrkNodeState& state) {
    if (!out || !createParams) return kAcErrArgument;
    *out = nullptr;
    void* hp = _ruzCalloc(1, sizeof(AcTrkHandle));
    void* np = _ruzCalloc(1, sizeof(AcTrkNode));
    if (!hp || !np) {
        _ruzFree(hp);
        _ruzFree(np);
        return kAcErrWorkArea;
    }
    auto* handle = new (hp) AcTrkHandle();
    handle->node = new (np) AcTrkNode();
    state.version = kAcStateVersion;
    state.phase = kAcTrkCreated;
    int32_t rc = handle->node->init(nullptr, createParams[0], state);
    if (rc == kAcOk) rc = handle->node->getParams(state, handle->params);
    if (rc != kAcOk) {
        AcTrkDestroy(handle);
        return rc;
    }
    handle->objectCount = 0;
    *out = handle;
    return kAcOk;
}

extern "C" int32_t AcTrkDestroy(AcTrkHandle* handle) {
    if (!handle || !handle->node) return kAcErrArgument;
    handle->node->~AcTrkNode();
    _ruzFree(handle->node);
    _ruzFree(handle);
    return kAcOk;
}

extern "C" int32_t AcTrkStop(AcTrkHandle* handle) { return handle && handle->node ? kAcOk : kAcErrArgument; }

extern "C" int32_t AcTrkDetUseLowThresholds(AcTrkHandle* handle, bool useLow) {
    if (!handle || !handle->node) return kAcErrArgument;
    handle->node->useLowDetThresholds = useLow;
    return kAcOk;
}

int32_t AcTrkStart(AcTrkHandle* handle, AcTrkNodeState& state) {
    if (!handle || !handle->node) return kAcErrArgument;
    if (const int32_t rc = acTrkCheckVersion(state)) return rc;
    if (!phaseStarted(state.phase)) return kAcErrVersion;
    resetStream(state);
    return kAcOk;
}

int32_t AcTrkGetParams(AcTrkHandle* handle, const AcTrkNodeState&, AcTrkParams& params) {
    if (!handle || !handle->node) return kAcErrArgument;
    params = handle->params;
    return kAcOk;
}

int32_t AcTrkGetDetScheduleInfo(AcTrkHandle* handle, const AcTrkNodeState* state, AcTrkDetScheduleInfo* info) {
    if (!handle || !handle->node) return kAcErrArgument;
    if (!state || !info) return kAcErrVersion;
    if (const int32_t rc = acTrkCheckVersion(*state)) return rc;
    if (!phaseStarted(state->phase)) return kAcErrVersion;
    info->runDetector = state->detCountdown == 0;
    return kAcOk;
}

int32_t AcTrkGetExtState(AcTrkHandle* handle, AcTrkNodeState* state, const AcTrkNetBufferPointers* pointers,
                         AcTrkExtState* ext) {
    if (!handle || !handle->node || !state || !pointers || !ext) return kAcErrArgument;
    const AcTrkMemory& ex = pointers->exemplar;
    const AcTrkMemory& ke = pointers->kernel;
    if (!ex.data || !ex.size || !ke.data || !ke.size) return kAcErrArgument;
    memset(ext, 0, sizeof *ext);
    const AcTrkExtRegion all[3] = {{uint64_t(uintptr_t(state)), uint32_t(sizeof *state)},
                                   {uint64_t(uintptr_t(ex.data)), ex.size},
                                   {uint64_t(uintptr_t(ke.data)), ke.size}};
    for (const AcTrkExtRegion& r : all) {
        if (!r.size) continue;
        if (ext->count) {
            AcTrkExtRegion& lastRegion = ext->regions[ext->count - 1];
            if (lastRegion.address + lastRegion.size == r.address) {
                lastRegion.size += r.size;
                continue;
            }
        }
        ext->regions[ext->count++] = r;
    }
    return kAcOk;
}

int32_t AcTrkPreProcess(AcTrkHandle* handle, const AcTrkControl& control, const AcResult& detections,
                        AcTrkNodeState& state, const AcTrkNetBufferPointers& pointers, AcTrkNetInputCropControls& crops,
                        AcTrkNetBuffers& buffers) {
    if (!handle || !handle->node) return kAcErrArgument;
    AcTrkNode& node = *handle->node;
    if (const int32_t rc = node.setUpNetBuffers(pointers, handle->params, buffers)) return rc;
    if (control.restart) {
        if (const int32_t rc = acTrkCheckVersion(state)) return rc;
        if (!phaseStarted(state.phase)) return kAcErrVersion;
        resetStream(state);
    }
    unsigned n = 0;
    const unsigned faces = detections.numFaces < kAcMaxFaces ? detections.numFaces : kAcMaxFaces;
    for (unsigned i = 0; i < faces; ++i) handle->list[n++] = detections.faces[i];
    const unsigned objects = detections.numObjects < kAcMaxObjects ? detections.numObjects : kAcMaxObjects;
    for (unsigned i = 0; i < objects && n < kAcTrkMaxObjects; ++i) {
        const AcObject& o = detections.objects[i];
        AcFace& f = handle->list[n++];
        f = {};
        f.id = o.id;
        f.classId = o.classId;
        f.x = o.x;
        f.y = o.y;
        f.width = o.width;
        f.height = o.height;
        f.confidence = o.confidence;
        f.isTracked = o.isTracked;
    }
    const uint32_t flags = (control.initWithDetResults ? kAcTrkFlagInitWithDetResults : 0) |
                           (control.allInstances ? kAcTrkFlagAllInstances : 0);
    return node.preProcess(control.width, control.height, control.pyramid, handle->list, n, flags, state, crops);
}

int32_t AcTrkPostProcess(AcTrkHandle* handle, const AcTrkControl&, const AcTrkNetBufferPointers& pointers,
                         AcTrkNodeState& state, AcResult* result) {
    if (!handle || !handle->node || !result) return kAcErrArgument;
    AcTrkNode& node = *handle->node;
    if (!state.tooManyObjects)
        if (const int32_t rc = node.setUpNetBuffers(pointers, handle->params, handle->buffers)) return rc;
    BmBuffer views[kAcTrkMaxObjects] = {};
    const unsigned tracked = state.numTracked < kAcTrkMaxObjects ? state.numTracked : kAcTrkMaxObjects;
    for (unsigned i = 0; i < tracked; ++i) {
        const int32_t slot = state.objects[i].slot;
        if (slot >= 0 && slot < int32_t(handle->params.maxTrackCount)) views[i] = handle->buffers.score[slot];
    }
    unsigned count = 0;
    if (const int32_t rc = node.postProcess(views, state.numTracked, state, handle->list, count)) return rc;
    handle->objectCount = count;
    result->numFaces = result->numObjects = 0;
    for (unsigned i = 0; i < count; ++i) {
        const AcFace& f = handle->list[i];
        if (f.classId == 0) {
            if (result->numFaces >= kAcMaxFaces) return kAcErrArgument;
            result->faces[result->numFaces++] = f;
            continue;
        }
        if (result->numObjects >= kAcMaxObjects) return kAcErrArgument;
        result->objects[result->numObjects++] = {f.id,    f.classId, f.x,          f.y,
                                                 f.width, f.height,  f.confidence, f.isTracked};
    }
    return acAddModelInfo(*result, "trk", node.config->version);
}
