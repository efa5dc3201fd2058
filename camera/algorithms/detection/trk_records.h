// The tracking node's records: its raw configuration (67,672 bytes), the
// tracked object, the caller-owned state, the report to the container, the
// network buffers and crop controls, the handle and the node.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"

// Lays out the data that the tracker's two halves hand to each other. AcTrkNodeConfig holds the
// tuning as one fixed binary block, so asserts pin its size and offsets. AcTrkNodeState carries
// the objects from frame to frame; its `phase` tells whether post-processing may run, and its
// `detCountdown` where the frame lies in the detection cycle. The crop controls and network
// buffers are fixed arrays with room for the ten objects allowed here.
inline constexpr unsigned kAcTrkMaxObjects = 10;
inline constexpr unsigned kAcTrkListSize = 21;
inline constexpr unsigned kAcTrkWindowSide = 129;
inline constexpr unsigned kAcTrkMaxMapSide = 23;
inline constexpr unsigned kAcTrkMaxScales = 3;
// A reference map is stored as packed side x side cells; a side of 23 needs 529 of these 625.
inline constexpr unsigned kAcTrkReferenceCells = 625;

inline constexpr uint32_t kAcTrkCreated = 0x721CC;
inline constexpr uint32_t kAcTrkReady = 0x721C1;
// Post-processing accepts only this phase and leaves kAcTrkReady behind on success, so each
// successful run needs a new pre-processing before the next.
inline constexpr uint32_t kAcTrkPreProcessed = 0x721C9;

inline constexpr uint32_t kAcTrkFlagInitWithDetResults = 1u << 0;
inline constexpr uint32_t kAcTrkFlagAllInstances = 1u << 1;

// Post-processing first marks an object kAcTrkRemove and closes the gaps after its loop, so
// indices keep matching the score views while those are read.
enum : uint32_t { kAcTrkActive = 0, kAcTrkMissed = 1, kAcTrkRemove = 2 };

// The configuration fields from minMatchSimilarity to takeDetectionBox.
struct AcTrkObjectAssocParams {
    float minMatchSimilarity;
    float contextAmount;
    float minCropRatio;
    float sizeSmoothing;
    float newObjectOverlap;
    float matchIouGate;
    uint32_t maxMisses[3];  // face, class 1, other classes
    uint8_t takeDetectionBox;
};

// One set per class group. `peakDrop` and `divergenceRise` limit changes against the object's own
// history; the other float limits are compared with the current frame's values. Peaks here are
// logistic outputs between 0 and 1.
struct AcTrkLossThresholds {
    float peakDrop;
    float divergenceRise;
    float lowPeak;
    float highDivergence;
    float goodPeak;
    float minDivergence;
    uint8_t requireBoth;
};

struct AcTrkNodeConfig {
    char version[20];
    uint32_t scoreStride;
    uint32_t unread24;
    float windowInfluence;
    uint32_t unread32;
    uint32_t numScales;
    uint32_t unread40[5];
    uint32_t instanceSize;
    uint32_t exemplarSize;
    // Read as row * smScoreMapSize + column, not with 129 as the row step, so the cells in use lie
    // packed at the front.
    float window[kAcTrkWindowSide * kAcTrkWindowSide];
    AcTrkObjectAssocParams assoc;
    AcTrkLossThresholds loss[3];
    uint32_t maxWeakFrames;
    uint32_t maxResultCount;
    uint32_t maxTrackCount;
    uint32_t instance[3];  // width, height, channels
    uint32_t exemplar[3];
    uint32_t kernel[3];  // width, rows, planes
    uint32_t kernelType;
    uint32_t scoreType;
    uint32_t smScoreMapSize;
    uint32_t upsampledSize;
    // Must not be 0: post-processing uses it as the divisor when it advances `detCountdown`.
    uint32_t detectionInterval;
    float newObjectSuppressIou;
    float removeOverlapIou;
    float removeCrossClassIou;
    float detectionOverlapIou;
    float faceThreshold;  // class-0 detections without isClassOne
    float faceLowThreshold;
    float threshold[7];
    float lowThreshold[7];
    char tensorName[2][32];
    char exemplarProcedure[11][32];
    char correlationProcedure[11][32];
};
static_assert(sizeof(AcTrkNodeConfig) == 67672);
static_assert(offsetof(AcTrkNodeConfig, window) == 68);
// The window takes 129 * 129 * 4 = 66,564 bytes from offset 68, which gives 66,632. A field added
// or widened before it would shift everything behind it.
static_assert(offsetof(AcTrkNodeConfig, assoc) == 66632);
static_assert(offsetof(AcTrkNodeConfig, loss) == 66672);
static_assert(offsetof(AcTrkNodeConfig, maxWeakFrames) == 66756);
static_assert(offsetof(AcTrkNodeConfig, smScoreMapSize) == 66812);
static_assert(offsetof(AcTrkNodeConfig, faceThreshold) == 66840);
static_assert(offsetof(AcTrkNodeConfig, exemplarProcedure) == 66968);

extern const uint8_t* const kAcTrkNodeConfigDefaultRawData;
extern const unsigned kAcTrkNodeConfigDefaultRawData_len;

struct AcTrkObject {
    AcFace face;
    uint32_t misses;
    uint32_t weakFrames;
    // An age of 1 marks a new object on detection frames. When two objects overlap, the one with
    // the lower age stays.
    uint32_t age;
    float exemplarBox[4];
    float contextRatio;
    float instanceBox[4];
    // Offset of the search crop in frame units; post-processing adds it back to the box and moves
    // the window prior the opposite way.
    float instanceShift[2];
    uint32_t status;
    // Index into `instanceValid`. Outside 0 to 9, or with that entry 0, the object's score map is
    // not read and its box is reported unchanged.
    int32_t slot;
    float peakFloor;
    float maxPeak;
    float referenceMap[kAcTrkReferenceCells];
    int32_t referencePeak[2];  // column, row
    // Negative until the first divergence after a new reference map has been stored as the
    // baseline.
    float referenceDivergence;
};
static_assert(sizeof(AcTrkObject) == 669 * 4);

struct AcTrkNodeState {
    uint32_t version;
    uint32_t phase;
    AcTrkObject objects[kAcTrkMaxObjects];
    uint32_t numTracked;
    uint32_t nextId;
    uint32_t detCountdown;
    uint8_t instanceValid[kAcTrkMaxObjects];
    uint32_t flags;
    uint8_t tooManyObjects;
};

struct AcTrkParams {
    uint32_t maxResultCount;
    uint32_t maxTrackCount;
    uint32_t instanceWidth, instanceHeight, instanceChannels, instanceBatchSize;
    uint32_t exemplarWidth, exemplarHeight, exemplarChannels, exemplarBatchSize;
    uint32_t scoreWidth, scoreHeight, numScales, scoreBatchSize;
    uint32_t scoreType;
    uint32_t kernelWidth, kernelRows, kernelPlanes, kernelBatchSize;
    uint32_t kernelType;
    float newObjectSuppressIou, removeOverlapIou, removeCrossClassIou;
    char tensorName[2][32];
    char exemplarProcedure[11][32];
    char correlationProcedure[11][32];
};

struct AcTrkMemory {
    void* data;
    uint32_t size;
};
struct AcTrkNetBufferPointers {
    AcTrkMemory instance, exemplar, kernel, score;
};

struct AcTrkNetBuffers {
    BmBuffer instance[kAcTrkMaxObjects];
    BmBuffer exemplar[kAcTrkMaxObjects];
    BmBuffer kernel[kAcTrkMaxObjects];
    BmBuffer score[kAcTrkMaxObjects];
};

struct AcTrkNetInputCropControls {
    AcCropResizeCfg instance[kAcTrkMaxObjects];
    uint32_t instanceCount;
    AcCropResizeCfg exemplar[kAcTrkMaxObjects];
    uint32_t exemplarCount;
};

struct AcTrkExtRegion {
    uint64_t address;
    uint32_t size;
};
struct AcTrkExtState {
    AcTrkExtRegion regions[3];
    uint32_t count;
};

class AcTrkNode;
struct AcTrkHandle {
    AcTrkNode* node;
    AcTrkParams params;
    AcTrkNetBuffers buffers;
    uint32_t objectCount;
    AcFace list[kAcTrkListSize];
};

// Work-area bytes of the association for up to n objects and detections.
unsigned acTrkAssocWorkSize(unsigned n);

extern "C" {
int acTrkMissedObjectAgeCompare(const void* a, const void* b);
int acTrkObjectAgeCompare(const void* a, const void* b);
unsigned acTrkObjectRemoveOldOverlapObjects(AcTrkObject* objects, unsigned n, float threshold);
unsigned acTrkObjectRemoveOldCrossClassOverlapObjects(AcTrkObject* objects, unsigned n, float threshold);
}
// Returns the new number of objects; with `detections` null on frames
// without detection. A solver failure keeps the objects as they were
// (N = R = 0).
unsigned acTrkObjectAssocTrkDet(AcTrkObject* objects, unsigned T, unsigned maxResults, const AcFace* detections,
                                unsigned D, const AcTrkObjectAssocParams& params, float maxCrop, unsigned& N,
                                unsigned& R, unsigned& nextId, unsigned char* work, unsigned workSize);
// The square exemplar crop around the object's box; false when it cannot be made.
bool acTrkExemplarGeometry(AcTrkObject& o, const AcTrkObjectAssocParams& params, float maxCrop);
// The result indexes `loss`, so it must stay within 0 to 2.
unsigned acTrkClassGroup(int32_t classId);
