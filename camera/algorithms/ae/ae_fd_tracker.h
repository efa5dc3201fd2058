// CZERXAETracking: follows the faces and bodies of one camera channel's
// detections frame by frame and turns them into the face brightness and
// weight the face-aware exposure weighs against the scene. One static
// tracker per channel with one (0, 1, 2 and 4); no task, no lock: it runs
// on the exposure filter's task.
//
// Maps hold at most 32 x 32 tiles; a frame with a bigger map or a channel
// above 4 is refused whole (nothing updated, a line logged).
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_maps.h"

namespace aecore {

struct _sWindowtem {
    float x, y, w, h;  // normalised to the picture, 0..1
};

// One face of the detector's result.
struct _sROIItem {
    uint32_t Id;
    _sWindowtem window;
    float confidence, roll;
    uint8_t frt, mod, unmatch;
};

// One object (category 0 face, 1 body) of the detector's result.
struct _sROIItemObject {
    uint32_t Id, category;
    _sWindowtem window, second;
    uint32_t extra;
    float value;
};

struct sBTRect {
    uint32_t x, y, width, height;  // statistics tiles; width or height 0: none
};

struct ts_object_average {
    float average, surface, coreAverage, coreSurface;
};

struct ts_deep_shadow_indicators {
    uint32_t faceMax, faceMin, outMax;
    uint8_t deep, reserved[3];
    float contrastIn, contrastOut;
};
static_assert(sizeof(ts_deep_shadow_indicators) == 24);

// The host-visible body debug record.
struct sBodyDebug {
    static constexpr uint32_t kWords = 56;
    uint32_t w[kWords];
};

struct ts_ZERXAE_TrackedObject {
    uint32_t objectId;
    const _sROIItemObject* bodyItem;
    const _sROIItem* faceItem;
    uint32_t type;
    uint8_t act, frontal;
    uint16_t disp;
    uint32_t assId;
    _sWindowtem window;
    ts_object_average last, lastFrontal, lastPred;
    float fading;
    float relToBody[4];
    uint32_t hist;
};

struct sROIDisplayItem {
    float x, y, w, h;
    uint32_t style;
};
struct sTrackerDisplayNode {
    static constexpr uint32_t kItems = 32;
    uint64_t timestamp;
    uint32_t frame, reserved;
    int64_t count;
    sROIDisplayItem items[kItems];
};

class CZERXAETracking {
public:
    static constexpr uint32_t kObjects = 34, kMaxGrid = 32, kChannels = 5;
    static constexpr float kMinSurface = 1.0f / 256;
    static constexpr uint32_t kFastRemovalMs = 400, kBodyRemovalMs = 5000;

    void reset();
    void setExpoChange(float eitChange, float sceneAvChange, float histYChange);
    // 0; a frame outside the tracker's limits changes nothing.
    int Process(int channel, uint64_t timestamp, uint32_t frameNbr, const uint32_t* stats, const uint16_t* weights,
                s3AMapSize mapSize, const _sROIItem* faces, int numFaces, const _sROIItemObject* objects,
                int numObjects, sBTRect cameraControlROI, bool noCoreCorrection, bool forceCore);
    int getFaceAverageAndWeight(float* average, int* weight, float* ramping, int* rawAverage, int* rawWeight) const;
    ts_deep_shadow_indicators getDeepShadowIndicators() const { return deepShadow; }
    int getFaceAndBodyCounts(int* faces, int* bodies) const;
    ts_object_average getObjectAverageById(uint32_t id) const;

    ts_object_average computeObjectAverage(const uint32_t* stats, const uint16_t* weights, const s3AMapSize& map,
                                           const _sWindowtem& window, uint32_t category, bool frontal, bool core);
    int correctFaceAverageFromCore(ts_object_average* m) const;
    void computeDeepShadow(int numFaces, const uint32_t* stats, const s3AMapSize& map);
    // The tile maps on the debug overlay while its face flags are set.
    void publishDebugMaps(const uint32_t* stats);

    // Association, merging and lifetime.
    int updateFace(uint32_t id, const _sROIItem* face, ts_object_average m);
    int updateObject(uint32_t id, const _sROIItemObject* object, ts_object_average m);
    ts_ZERXAE_TrackedObject* createFace(const _sROIItem* face);
    ts_ZERXAE_TrackedObject* createObject(const _sROIItemObject* object);
    int updateWithData(ts_ZERXAE_TrackedObject* e, ts_object_average m, _sWindowtem window);
    ts_ZERXAE_TrackedObject* findFaceByPosition(_sWindowtem window);
    void mergeFacesAndBodies();
    void PredictDisappeared(ts_ZERXAE_TrackedObject& e, uint8_t& clipFlags, bool trace);
    void TraceMergeCandidate(const ts_ZERXAE_TrackedObject& i, const ts_ZERXAE_TrackedObject& j, float score,
                             float threshold) const;
    void CheckAssociations() const;
    void merge2Objects(ts_ZERXAE_TrackedObject* a, ts_ZERXAE_TrackedObject* b);
    void matchBodiesAndFaces();
    void correlateBodiesAndFaces();
    void checkActiveObjects();
    void removeDisappeared();

    // Prediction and outputs.
    ts_object_average blendFaceAverageAndWeight(ts_object_average prev, ts_object_average cand, float chg,
                                                uint8_t* clipFlags) const;
    void predictFacesAverageAndWeight();
    int sendObjectsOnROIService();
    void fillBodyDebugMetadata();
    void print() const;

    // Per-channel trace flags; their OR is kept as well.
    static void SetTraceFlags(uint32_t channel, uint32_t flags);
    static uint32_t TraceOr();

    // State (read by the caller and by tests).
    uint8_t channel = 0;
    uint32_t sameFrameCount = 0;
    struct {
        float average, weight;
    } overall{0, -1.0f}, nonFiltered{0, 0};
    uint32_t activeFaces = 0;
    float expoChange = 1, eitChange = 1, sceneAvChange = 1, histYChange = 1;
    float ramping = 0;
    s3AMapSize mapSize{};
    sBTRect cameraControlROI{};
    char catMap[kMaxGrid][kMaxGrid + 1] = {};
    uint16_t weightMap[kMaxGrid * kMaxGrid] = {};
    uint16_t facesTiles[kMaxGrid * kMaxGrid] = {};  // the overlay's: the face tiles' values
    uint8_t inStep = 0;
    int32_t iteration = -1;
    uint32_t frameNbr = 0xFFFFFFFF, frameDurationMs = 1;
    uint64_t lastTimestamp = 0;
    ts_ZERXAE_TrackedObject objects[kObjects] = {};
    uint32_t nextId = 100;
    sBodyDebug* bodyDebug = nullptr;
    uint32_t bodyBoxCount = 0, faceBoxCount = 0;
    float maxFaceArea = 0, maxBodyArea = 0;
    ts_deep_shadow_indicators deepShadow{};
    sTrackerDisplayNode displayNode{};
    uint32_t refusedFrames = 0;

private:
    void beginStep();
    void endStep();
    uint32_t Flags() const;
    ts_ZERXAE_TrackedObject* FindBody(uint32_t id);
    const ts_ZERXAE_TrackedObject* FindBody(uint32_t id) const;
};

// The tracker of channel 0, 1, 2 or 4; null for any other.
CZERXAETracking* getZERXTrackerForChannel(int channel);

// Rectangle inclusion: the share of the first rectangle that lies inside
// the second (0..1).
float rectInclusionScore(const _sWindowtem& a, const _sWindowtem& b);

}  // namespace aecore
