#include "camera/algorithms/detection/det_node.h"

#include <math.h>
#include <new>
#include <string.h>

#include "camera/algorithms/detection/box_decoder.h"
#include "camera/algorithms/detection/box_suppression.h"
#include "camera/foundation/maths/blaslite_lstm.h"
#include "framework/heap/ruz_heap.h"

namespace {

constexpr unsigned kMaxClassChannels = 32;  // the decoder's per-cell logit room
constexpr unsigned kMaxRollBins = 12;
constexpr unsigned kMaxYawBins = 8;
constexpr unsigned kMaxFaceRects = 10;
constexpr unsigned kMaxObjectRects = 9;

template <typename T>
T* heapNew() {
    void* p = _ruzCalloc(1, sizeof(T));
    return p ? new (p) T() : nullptr;
}
template <typename T>
void heapDelete(T* p) {
    if (!p) return;
    p->~T();
    _ruzFree(p);
}

float logit(float t) {
    if (t <= 0.0f) return -INFINITY;
    if (t >= 1.0f) return INFINITY;
    return logf(t / (1.0f - t));
}

int32_t checkVersion(const AcNodeState& s, const char* what) {
    if (s.version != kAcStateVersion) {
        acLogError("Incorrect %s node state version (%u vs %u)\n", what, s.version, kAcStateVersion);
        return kAcErrVersion;
    }
    return s.phase == kAcNodeReady ? kAcOk : kAcErrArgument;
}

bool validConfig(const AcDetNodeConfig& c) {
    if (!c.input.width || !c.input.height || c.numClasses < 2 || c.numClasses > kMaxClassChannels) return false;
    if (c.maxOutputs < 1 || c.maxOutputs > 10 || c.numScales < 1 || c.numScales > kAcDetMaxScales) return false;
    if (c.numSplitScales > c.numScales || c.splitChannels >= 6) return false;
    if (c.numRollBins > kMaxRollBins || c.numYawBins > kMaxYawBins) return false;
    for (unsigned s = 0; s < c.numScales; ++s) {
        if (c.anchorsPerCell[s] > kAcDetMaxAnchors || c.listedClasses[s] > kAcDetMaxListed) return false;
        if (c.objFirst[s] + c.objCount[s] > kAcDetObjTensors) return false;
        for (unsigned k = 0; k < c.listedClasses[s]; ++k)
            if (c.listedChannel[s][k] >= c.numClasses || c.slotClass[k] >= kAcDetClasses) return false;
    }
    return true;
}

int toAngle(float a, bool wrap) {
    if (wrap && a + kAcEpsilon < 0.0f) a += 360.0f;
    return static_cast<int>(a);
}

int confidence(float score, float t) {
    int c = static_cast<int>((score - t) / (1.0f - t) * 1000.0f + 0.5f);
    return c > 1000 ? 1000 : c < 1 ? 1 : c;
}

void scaleBox(float s, float& x, float& y, float& w, float& h) {
    const float nx = s * x, ny = s * y;
    w = s * (x + w) - nx;
    h = s * (y + h) - ny;
    x = nx;
    y = ny;
}

int32_t checkSaliency(const AcNodeState& s) { return checkVersion(s, "saliency"); }

}  // namespace

AcDetNode::~AcDetNode() {
    freeArrays();
    _ruzFree(stack.entries);
    _ruzFree(rollWork.data);
    _ruzFree(yawWork.data);
}

void AcDetNode::freeArrays() {
    _ruzFree(candidates);
    _ruzFree(anchorWidths);
    _ruzFree(anchorHeights);
    candidates = nullptr;
    anchorWidths = anchorHeights = nullptr;
    capacity = anchorCount = 0;
}

void AcDetNode::computeLogits() {
    const float* t = lowThresholds ? config.lowThreshold : config.threshold;
    for (unsigned i = 0; i < kAcDetClasses; ++i) logitThresholds[i] = logit(t[i]);
}

int32_t AcDetNode::init(const AcDetNodeConfig* cfg, AcDetNodeState& state, AcDetNet net) {
    if (state.version != kAcStateVersion) {
        acLogError("Incorrect det node state version (%u vs %u)\n", state.version, kAcStateVersion);
        return kAcErrVersion;
    }
    if (state.phase != kAcNodeCreated && state.phase != kAcNodeReady) return kAcErrArgument;
    if (!cfg) {
        const bool face = net == kAcDetNet_Face;
        const unsigned len = face ? kAcDetFaceNodeConfigDefaultRawData_len : kAcDetODNodeConfigDefaultRawData_len;
        // Any network but the face one gets the object default, which is
        // shorter than a configuration: refused rather than read past.
        if (len != sizeof(AcDetNodeConfig)) {
            acLogError(face ? "Incorrect kAcDetFaceNodeConfigDefaultRawData_len (expected %d, actual %d)\n"
                            : "Incorrect kAcDetODNodeConfigDefaultRawData_len (expected %d, actual %d)\n",
                       int(sizeof(AcDetNodeConfig)), int(len));
            return kAcErrNotAllowed;
        }
        cfg = reinterpret_cast<const AcDetNodeConfig*>(face ? kAcDetFaceNodeConfigDefaultRawData
                                                            : kAcDetODNodeConfigDefaultRawData);
    }
    if (!validConfig(*cfg)) return kAcErrArgument;
    for (unsigned i = 0; i < kAcDetTensors; ++i)
        if (cfg->tensorName[i][30] != '\0') {
            acLogError("Net output name %d is not null-terminated\n", int(i));
            return kAcErrArgument;
        }
    memcpy(&config, cfg, sizeof config);
    lowThresholds = false;
    computeLogits();
    freeArrays();
    unsigned cells = 0;
    for (unsigned s = 0; s < config.numScales; ++s) {
        anchorCount += config.anchorsPerCell[s];
        const unsigned c = config.mapWidth[s] * config.mapHeight[s];
        cells = c > cells ? c : cells;
    }
    if (cells && !stack.entries) {
        stack.entries = static_cast<AcLocation*>(_ruzCalloc(cells, sizeof(AcLocation)));
        stack.capacity = stack.entries ? int32_t(cells) : 0;
        stack.top = -1;
    }
    capacity = cells;
    candidates = static_cast<AcDetBboxCoderRect*>(_ruzCalloc(cells ? cells : 1, sizeof(AcDetBboxCoderRect)));
    anchorWidths = static_cast<float*>(_ruzCalloc(anchorCount ? anchorCount : 1, sizeof(float)));
    anchorHeights = static_cast<float*>(_ruzCalloc(anchorCount ? anchorCount : 1, sizeof(float)));
    if (!candidates || !anchorWidths || !anchorHeights || (cells && !stack.entries)) {
        freeArrays();
        return kAcErrWorkArea;
    }
    unsigned g = 0;
    for (unsigned s = 0; s < config.numScales; ++s)
        for (unsigned a = 0; a < config.anchorsPerCell[s]; ++a, ++g) {
            anchorWidths[g] = config.anchorWidth[s][a];
            anchorHeights[g] = config.anchorHeight[s][a];
        }
    state.phase = kAcNodeReady;
    state.frameCounter = kAcFirstFrame;
    _ruzFree(rollWork.data);
    _ruzFree(yawWork.data);
    rollWork = {_ruzCalloc(kMaxRollBins, sizeof(float)), 1, config.numRollBins, 4 * config.numRollBins, kBmF32};
    yawWork = {_ruzCalloc(kMaxYawBins, sizeof(float)), 1, config.numYawBins, 4 * config.numYawBins, kBmF32};
    return rollWork.data && yawWork.data ? kAcOk : kAcErrWorkArea;
}

int32_t AcDetNode::getParams(const AcDetNodeState& state, AcDetParams& params, AcDetNet net) const {
    if (const int32_t rc = checkVersion(state, "det")) return rc;
    if (net >= kAcDetNets) return kAcErrArgument;
    params.input[net] = config.input;
    AcTensorDesc* out = params.output[net];
    for (unsigned s = 0; s < config.numScales; ++s) {
        const uint32_t H = config.mapHeight[s], W = config.mapWidth[s], A = config.anchorsPerCell[s];
        auto desc = [&](unsigned index, uint32_t h, uint32_t w, uint32_t channels) {
            out[index] = {h, w, channels, kBmS8, config.tensorScale[index], 0};
        };
        if (s < config.numSplitScales) {
            desc(2 * s, H, W, config.listedClasses[s] * A);
            desc(2 * s + 1, H, W, A * config.splitChannels);
        } else {
            desc(s + config.numSplitScales, H, W, A * config.numClasses);
        }
        desc(6 + s, H, W, 4 * A);
        desc(12 + s, H, W, (A / 5) * config.numRollBins);
        desc(18 + s, H, W, (A / 5) * config.numYawBins);
        for (unsigned j = 0; j < config.objCount[s]; ++j)
            desc(24 + config.objFirst[s] + j, (H + (1u << j) - 1) >> j, (W + (1u << j) - 1) >> j, A);
    }
    for (unsigned i = 0; i < kAcDetTensors; ++i) {
        memcpy(params.outputName[net][i], config.tensorName[i], 32);
        params.outputName[net][i][31] = '\0';
    }
    return kAcOk;
}

void AcDetNode::useLowThresholds(bool useLow) {
    lowThresholds = useLow;
    computeLogits();
}

int32_t AcDetNode::postProcessDet(const BmBuffer* outputs, unsigned count, AcDetNodeState& state, AcResult* result) {
    if (count != kAcDetTensors) return kAcErrArgument;
    result->frameIndex = state.frameCounter++;
    result->numFaces = result->numObjects = 0;
    const AcDetNodeConfig& c = config;
    for (unsigned s = 0; s < c.numScales; ++s) {
        if (s < c.numSplitScales) {
            for (unsigned k = 0; k < 2; ++k) {
                classViews[2 * s + k] = outputs[2 * s + k];
                classScales[2 * s + k] = c.tensorScale[2 * s + k];
            }
        } else {
            classViews[s + c.numSplitScales] = outputs[s + c.numSplitScales];
            classScales[s + c.numSplitScales] = c.tensorScale[s + c.numSplitScales];
        }
        boxViews[s] = outputs[6 + s];
        boxScales[s] = c.tensorScale[6 + s];
        rollViews[s] = outputs[12 + s];
        rollScales[s] = c.tensorScale[12 + s];
        yawViews[s] = outputs[18 + s];
        yawScales[s] = c.tensorScale[18 + s];
        for (unsigned j = 0; j < c.objCount[s]; ++j) {
            const unsigned k = c.objFirst[s] + j;
            objViews[k] = outputs[24 + k];
            objScales[k] = c.tensorScale[24 + k];
        }
    }
    unsigned n =
        acDetBboxCoderDecodeAll(c, logitThresholds, classViews, boxViews, rollViews, yawViews, objViews, classScales,
                                boxScales, rollScales, yawScales, objScales, anchorWidths, anchorHeights, anchorCount,
                                lowThresholds, candidates, capacity, rollWork, yawWork, stack);
    bmHeapsort(candidates, n, sizeof *candidates, acDetBboxCoderRectKeyCompare);
    // In place: the box words stay, the rest moves one word later.
    static_assert(sizeof(AcDetRect) == sizeof(AcDetBboxCoderRect));
    AcDetRect* rects = reinterpret_cast<AcDetRect*>(candidates);
    for (unsigned i = 0; i < n; ++i) {
        const AcDetBboxCoderRect b = candidates[i];
        AcDetRect r{b.x1, b.y1, b.x2, b.y2, b.classId, 0, b.score, b.roll, b.yaw, b.squareAnchor};
        memcpy(&r.mergeCount, &b.score, sizeof r.mergeCount);
        memcpy(&rects[i], &r, sizeof r);
    }
    if (n > c.maxCandidates && rects[c.maxCandidates].score >= c.floodScore) return kAcOk;
    if (c.enableMerge) {
        n = acDetRectWeightedMerge(rects, n, c.mergeThreshold, c.mergeDistanceWeight);
        acSortByScore(rects, n);
    }
    n = acNonMaxSuppression(rects, n, c.nmsIouThreshold);
    n = acCrossClassSuppression(rects, 1, 2, n, c.crossClassIouThreshold);
    acSortByScore(rects, n);
    if (c.enableMerge) {
        n = acDetRectSmallRectSuppression(rects, n, c.smallRectOverlapThreshold, c.smallRectAreaRatio);
        bmHeapsort(rects, n, sizeof *rects, acDetRectMergeCountCompare);
        n = acDetRectLowMergeCountSuppression(rects, n, c.lowMergeIouThreshold, c.lowMergeCountMargin,
                                              c.lowMergeCountMinimum);
    }
    const float* active = lowThresholds ? c.lowThreshold : c.threshold;
    unsigned m = 0;
    for (unsigned i = 0; i < n; ++i)
        if (rects[i].classId < kAcDetClasses && rects[i].score > active[rects[i].classId]) rects[m++] = rects[i];
    const unsigned limit = m < c.maxOutputs ? m : c.maxOutputs;
    if (m == 0) return kAcOk;
    const float W = float(c.input.width), H = float(c.input.height);
    auto face = [&](unsigned i, bool wrap) {
        const AcDetRect& r = rects[i];
        AcFace& f = result->faces[result->numFaces++];
        f = {};
        f.id = int32_t(i + 1);
        f.classId = r.classId == 0 ? 7 : 0;
        if (r.classId == 1) {
            const float side = ((r.x2 - r.x1) * W + (r.y2 - r.y1) * H) / 2;
            f.x = (r.x1 + r.x2) * W / 2 - side / 2;
            f.y = (r.y1 + r.y2) * H / 2 - side / 2;
            f.width = f.height = side;
        } else {
            f.x = r.x1 * W;
            f.y = r.y1 * H;
            f.width = (r.x2 - r.x1) * W;
            f.height = (r.y2 - r.y1) * H;
        }
        f.confidence = confidence(r.score, active[r.classId]);
        f.detected = 1;
        f.yaw = toAngle(r.yaw, wrap);
        f.roll = toAngle(r.roll, wrap);
        f.isClassOne = r.classId == 1;
    };
    for (unsigned i = 0; i < m && result->numFaces < kMaxFaceRects; ++i)
        if (rects[i].classId <= 2 && rects[i].score > c.threshold[rects[i].classId]) face(i, true);
    if (result->numFaces < limit) {
        unsigned written = result->numFaces;
        for (unsigned i = 0; i < m && result->numObjects < kMaxObjectRects && written < limit; ++i) {
            const AcDetRect& r = rects[i];
            if (r.classId < 3) continue;
            static constexpr int32_t kObjectClass[] = {1, 2, 3, 4, 5, 6, 7, 7};
            AcObject& o = result->objects[result->numObjects++];
            o = {};
            o.id = int32_t(i + 1);
            o.classId = r.classId <= 10 ? kObjectClass[r.classId - 3] : 0;
            o.x = r.x1 * W;
            o.y = r.y1 * H;
            o.width = (r.x2 - r.x1) * W;
            o.height = (r.y2 - r.y1) * H;
            o.confidence = confidence(r.score, active[r.classId]);
            ++written;
        }
    }
    for (unsigned i = 0; i < m && result->numFaces <= kMaxFaceRects - 1; ++i) {
        const AcDetRect& r = rects[i];
        if (r.classId <= 2 && !(r.score > c.threshold[r.classId]) && r.score > c.lowThreshold[r.classId])
            face(i, false);
    }
    return kAcOk;
}

extern "C" int32_t AcDetCreate(AcDetHandle** out, const void* createParams, AcDetNodeState states[2]) {
    if (!out || !createParams || !states) return kAcErrArgument;
    *out = nullptr;
    auto* handle = heapNew<AcDetHandle>();
    if (!handle) return kAcErrWorkArea;
    handle->det = heapNew<AcDetNode>();
    if (!handle->det) {
        heapDelete(handle);
        return kAcErrWorkArea;
    }
    states[0] = {kAcStateVersion, kAcNodeCreated, 0};
    int32_t rc = handle->det->init(nullptr, states[0], kAcDetNet_Face);
    if (rc == kAcOk) {
        handle->saliency = heapNew<AcSaliencyNode>();
        states[1] = {kAcStateVersion, kAcNodeCreated, 0};
        rc = handle->saliency ? handle->saliency->init(nullptr, states[1]) : kAcErrWorkArea;
    }
    if (rc != kAcOk) {
        AcDetDestroy(handle);
        return rc;
    }
    *out = handle;
    return kAcOk;
}

extern "C" int32_t AcDetDestroy(AcDetHandle* handle) {
    if (!handle || !handle->det) return kAcErrArgument;
    heapDelete(handle->det);
    heapDelete(handle->saliency);
    heapDelete(handle);
    return kAcOk;
}

extern "C" int32_t AcDetStart(AcDetHandle* handle, const AcDetNodeState*) {
    return handle && handle->det ? kAcOk : kAcErrArgument;
}

extern "C" int32_t AcDetStop(AcDetHandle* handle) { return handle && handle->det ? kAcOk : kAcErrArgument; }

extern "C" int32_t AcDetUseLowThresholds(AcDetHandle* handle, bool useLow) {
    if (!handle || !handle->det) return kAcErrArgument;
    handle->det->useLowThresholds(useLow);
    return kAcOk;
}

extern "C" int32_t AcDetSetRunSaliencyObjectDetection(AcDetHandle* handle, bool run) {
    if (!handle || !handle->det || !handle->saliency) return kAcErrArgument;
    handle->saliency->runObjectDetection = run;
    return kAcOk;
}

int32_t AcDetGetParams(AcDetHandle* handle, const AcDetNodeState states[2], AcDetParams& params) {
    if (!handle || !handle->det || !handle->saliency || !states) return kAcErrArgument;
    if (const int32_t rc = handle->det->getParams(states[0], params, kAcDetNet_Face)) return rc;
    if (const int32_t rc = checkSaliency(states[1])) return rc;
    const AcSaliencyNodeConfig& sc = handle->saliency->config;
    params.input[kAcDetNet_Saliency] = sc.input;
    params.output[kAcDetNet_Saliency][0] = sc.output;
    memcpy(params.outputName[kAcDetNet_Saliency][0], sc.outputName, 32);
    params.outputName[kAcDetNet_Saliency][0][31] = '\0';
    return kAcOk;
}

int32_t AcDetPostProcess(AcDetHandle* handle, const AcDetControl& control, const AcDetNetOutputs& outputs,
                         AcDetNodeState states[2], AcResult* result) {
    if (!handle || !handle->det || !handle->saliency || !states || !result) return kAcErrArgument;
    for (unsigned net = 0; net < kAcDetNets; ++net) {
        const bool missing = !outputs.base[net] || !outputs.offsets[net];
        const uint32_t most = net == kAcDetNet_Saliency ? 1 : kAcDetTensors;
        if (missing && (outputs.length[net] || outputs.count[net])) return kAcErrArgument;
        if (!missing && outputs.count[net] != 0 && outputs.count[net] != most) return kAcErrArgument;
        if (!missing && net == kAcDetNet_Saliency && outputs.count[net] > 1) return kAcErrArgument;
    }
    static AcDetParams report;  // one post-processing task; too large for its stack
    memset(&report, 0, sizeof report);
    if (const int32_t rc = handle->det->getParams(states[0], report, kAcDetNet_Face)) return rc;
    if (const int32_t rc = checkSaliency(states[1])) return rc;
    report.output[kAcDetNet_Saliency][0] = handle->saliency->config.output;
    static BmBuffer views[kAcDetNets][kAcDetTensors];
    for (unsigned net = 0; net < kAcDetNets; ++net)
        for (unsigned i = 0; i < outputs.count[net]; ++i) {
            const AcTensorDesc& d = report.output[net][i];
            const uint64_t rows = uint64_t{d.channels} * d.height;
            const uint64_t stride = acAlign64(d.width);
            const uint64_t end = uint64_t{outputs.offsets[net][i]} + rows * stride;
            if (end > outputs.length[net]) {
                acLogError("Incorrect netOutput length (%d, needs at least %d)!\n", int(outputs.length[net]), int(end));
                return kAcErrArgument;
            }
            views[net][i] = {const_cast<uint8_t*>(outputs.base[net]) + outputs.offsets[net][i], uint32_t(rows), d.width,
                             uint32_t(stride), d.dataType};
        }
    memset(result, 0, sizeof *result);
    const BmBuffer* const lists[kAcDetNets] = {views[0], views[1], views[2]};
    return AcDetPostProcessMultiNetOutputs(handle, control, lists, outputs.count, states, result);
}

int32_t AcDetPostProcessMultiNetOutputs(AcDetHandle* handle, const AcDetControl& control,
                                        const BmBuffer* const outputs[kAcDetNets], const uint32_t counts[kAcDetNets],
                                        AcDetNodeState states[2], AcResult* result) {
    if (!handle || !handle->det || !handle->saliency || !states || !result || !outputs || !counts)
        return kAcErrArgument;
    if (control.width == 0 || control.height == 0) {
        acLogError("Invalid original image size (%d x %d)!\n", int(control.width), int(control.height));
        return kAcErrArgument;
    }
    const bool countsOk = (counts[0] == 0 || counts[0] == kAcDetTensors) &&
                          (counts[1] == 0 || counts[1] == kAcDetTensors) && counts[2] <= 1;
    if (!countsOk) {
        acLogError("Number of net output must be either 0 or %d!\n", int(kAcDetTensors));
        return kAcErrArgument;
    }
    memset(&result->modelInfo, 0, sizeof result->modelInfo);
    static AcDetParams report;
    AcDetNode& det = *handle->det;
    AcSaliencyNode& sal = *handle->saliency;
    if (const int32_t rc = det.getParams(states[0], report, kAcDetNet_Face)) return rc;
    if (const int32_t rc = checkSaliency(states[1])) return rc;
    if (counts[0]) {
        if (!outputs[0]) return kAcErrArgument;
        det.postProcessDet(outputs[0], counts[0], states[0], result);
        const float s = 1.0f / fminf(float(det.config.input.width) / float(control.width),
                                     float(det.config.input.height) / float(control.height));
        for (unsigned i = 0; i < result->numFaces; ++i) {
            AcFace& f = result->faces[i];
            scaleBox(s, f.x, f.y, f.width, f.height);
        }
        for (unsigned i = 0; i < result->numObjects; ++i) {
            AcObject& o = result->objects[i];
            scaleBox(s, o.x, o.y, o.width, o.height);
        }
    }
    if (counts[2]) {
        result->saliencyMapWidth = uint16_t(sal.config.output.width);
        result->saliencyMapHeight = uint16_t(sal.config.output.height);
        if (const int32_t rc = sal.postProcessSaliency(outputs[2], counts[2], states[1], result)) return rc;
        const float W0 = float(control.width), H0 = float(control.height);
        const float f = fminf(result->saliencyMapWidth / W0, result->saliencyMapHeight / H0);
        result->saliencyMapWidth = uint16_t(int(f * (W0 - 1) + 1));
        result->saliencyMapHeight = uint16_t(int(f * (H0 - 1) + 1));
        if (result->numSaliencyObjects) {
            AcObject& o = result->saliencyObject;
            const float g = fminf(result->saliencyMapWidth / W0, result->saliencyMapHeight / H0);
            const double area = double(o.confidence) / (double(result->saliencyMapWidth) * result->saliencyMapHeight);
            scaleBox(1.0f / g, o.x, o.y, o.width, o.height);
            o.confidence = int32_t(unsigned(1000.0 * pow(area, double(sal.config.areaExponent))));
        }
    }
    if (result->modelInfo.numModels != 0) {
        acLogError("AcResults modelInfo.numModels (%d) is not 0!\n", result->modelInfo.numModels);
        return kAcErrArgument;
    }
    return acAddModelInfo(*result, "det", det.config.version);
}
