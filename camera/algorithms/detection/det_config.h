// The detection node's raw configuration (3,168 bytes, little-endian) and
// the saliency node's (124 bytes), with their built-in defaults.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"

inline constexpr unsigned kAcDetMaxScales = 6;
inline constexpr unsigned kAcDetMaxAnchors = 20;
inline constexpr unsigned kAcDetMaxListed = 6;
inline constexpr unsigned kAcDetClasses = 10;
inline constexpr unsigned kAcDetTensors = 42;
inline constexpr unsigned kAcDetObjTensors = 18;

struct AcDetNodeConfig {
    char version[20];
    AcTensorDesc input;
    uint32_t numClasses;
    uint32_t maxOutputs;
    float unread[2];
    float mergeThreshold;
    float mergeDistanceWeight;
    float nmsIouThreshold;
    float crossClassIouThreshold;
    float smallRectOverlapThreshold;
    float smallRectAreaRatio;
    float lowMergeIouThreshold;
    uint32_t lowMergeCountMargin;
    uint32_t lowMergeCountMinimum;
    uint32_t maxCandidates;
    float floodScore;
    uint32_t numScales;
    uint32_t mapWidth[kAcDetMaxScales];
    uint32_t mapHeight[kAcDetMaxScales];
    float anchorX0[kAcDetMaxScales];
    float anchorY0[kAcDetMaxScales];
    float anchorStep[kAcDetMaxScales];
    uint32_t anchorsPerCell[kAcDetMaxScales];
    float anchorWidth[kAcDetMaxScales][kAcDetMaxAnchors];
    float anchorHeight[kAcDetMaxScales][kAcDetMaxAnchors];
    uint32_t listedClasses[kAcDetMaxScales];
    uint32_t listedChannel[kAcDetMaxScales][kAcDetMaxListed];
    float threshold[kAcDetClasses];
    float lowThreshold[kAcDetClasses];
    uint32_t slotClass[kAcDetMaxListed];
    uint32_t numRollBins;
    int32_t rollAngle[12];
    uint32_t numYawBins;
    int32_t yawAngle[8];
    uint32_t numSplitScales;
    uint32_t splitChannels;
    float tensorScale[kAcDetTensors];
    char tensorName[kAcDetTensors][32];
    uint32_t objCount[kAcDetMaxScales];
    uint32_t objFirst[kAcDetMaxScales];
    float objThreshold[kAcDetMaxScales];
    uint8_t enableMerge;
};
static_assert(sizeof(AcDetNodeConfig) == 3168);
static_assert(offsetof(AcDetNodeConfig, numScales) == 104);
static_assert(offsetof(AcDetNodeConfig, anchorWidth) == 252);
static_assert(offsetof(AcDetNodeConfig, threshold) == 1380);
static_assert(offsetof(AcDetNodeConfig, numRollBins) == 1484);
static_assert(offsetof(AcDetNodeConfig, tensorScale) == 1580);
static_assert(offsetof(AcDetNodeConfig, objCount) == 3092);
static_assert(offsetof(AcDetNodeConfig, enableMerge) == 3164);

struct AcSaliencyNodeConfig {
    char version[20];
    AcTensorDesc input;
    AcTensorDesc output;
    float outputScale;
    char outputName[32];
    float edgeFactor;
    float edgeHysteresis;
    float mapFloor;
    uint8_t regionThreshold;
    uint8_t countThreshold;
    uint8_t unread[2];
    float areaExponent;
};
static_assert(sizeof(AcSaliencyNodeConfig) == 124);
static_assert(offsetof(AcSaliencyNodeConfig, edgeFactor) == 104);
static_assert(offsetof(AcSaliencyNodeConfig, areaExponent) == 120);

extern const uint8_t* const kAcDetFaceNodeConfigDefaultRawData;
extern const unsigned kAcDetFaceNodeConfigDefaultRawData_len;
extern const uint8_t* const kAcDetODNodeConfigDefaultRawData;
extern const unsigned kAcDetODNodeConfigDefaultRawData_len;
extern const uint8_t* const kAcSaliencyNodeConfigDefaultRawData;
extern const unsigned kAcSaliencyNodeConfigDefaultRawData_len;

// The face default as a record (tests start their variants from it).
AcDetNodeConfig acDetFaceNodeConfigDefault();
