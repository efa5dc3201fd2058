// Records shared by the detection, saliency, tracking and attribute nodes:
// C-style modules behind opaque handles whose entry points return signed
// 32-bit codes, keep caller-owned versioned state records and read fixed
// raw configuration records (built-in defaults when the caller gives none).
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr int32_t kAcOk = 0;
inline constexpr int32_t kAcErrDataType = -3;    // network output of an unsupported type
inline constexpr int32_t kAcErrArgument = -4;    // missing argument, bad count or size, wrong phase
inline constexpr int32_t kAcErrWorkArea = -5;    // work area too small
inline constexpr int32_t kAcErrVersion = -7;     // state version not 1 (or, in places, wrong phase)
inline constexpr int32_t kAcErrNotAllowed = -8;  // default of the wrong length, request not allowed now

inline constexpr uint32_t kAcStateVersion = 1;
inline constexpr float kAcEpsilon = 1.1920929e-7f;

// Element types of BmBuffer.
enum : uint32_t {
    kBmS8 = 0,
    kBmU8 = 1,
    kBmNone = 2,
    kBmS16 = 3,
    kBmU16 = 4,
    kBmLabel16 = 5,
    kBmF32 = 6,
    kBmF16 = 7,
};
uint32_t bmElementSize(uint32_t dataType);
inline uint32_t acAlign64(uint32_t v) { return (v + 63u) & ~63u; }

struct BmBuffer {
    void* data;
    uint32_t rows;
    uint32_t width;
    uint32_t stride;
    uint32_t dataType;
};

struct AcTensorDesc {
    uint32_t height;
    uint32_t width;
    uint32_t channels;
    uint32_t dataType;
    float scale;
    uint32_t zeroPoint;
};
static_assert(sizeof(AcTensorDesc) == 24);

struct AcInputPyramidInfo {
    uint32_t format;  // 0 eight-bit samples, 1 sixteen-bit
    uint32_t numLevels;
    uint32_t width[4];
    uint32_t height[4];
    uint32_t stride[4][2];  // luma, chroma row strides in bytes
};

struct AcCropResizeCfg {
    uint8_t isCrop;
    uint8_t level;
    uint32_t srcWidth, srcHeight;
    uint32_t lumaOffset, chromaOffset;
    uint16_t dstWidth, dstHeight;
    int16_t originX, originY;
    uint16_t startX, startXChroma;
    uint16_t startY, startYChroma;
    uint16_t stepX, stepXChroma;
    uint16_t stepY, stepYChroma;
};

struct AcRect {
    float x, y, width, height;
};

struct AcFace {
    int32_t id;
    int32_t classId;
    float x, y, width, height;
    int32_t confidence;
    int32_t yaw, roll;
    int32_t smile;
    int32_t blink[2];
    AcRect eyeRect[2];
    uint8_t detected;
    uint8_t attrValid[3];
    uint8_t isClassOne;
    uint8_t lossCount;
    int32_t isTracked;
};
static_assert(sizeof(AcFace) == 23 * 4);

struct AcObject {
    int32_t id;
    int32_t classId;
    float x, y, width, height;
    int32_t confidence;
    int32_t isTracked;
};
static_assert(sizeof(AcObject) == 8 * 4);

inline constexpr unsigned kAcMaxFaces = 10;
inline constexpr unsigned kAcMaxObjects = 10;
inline constexpr unsigned kAcMaxModels = 4;
inline constexpr unsigned kAcSaliencyMapStride = 80;
inline constexpr unsigned kAcSaliencyMapRows = 56;

struct AcModelInfo {
    uint8_t numModels;
    char commitHash[20];
    char modelNames[kAcMaxModels][20];
    char modelVersions[kAcMaxModels][20];
    uint8_t reserved[32];
};
static_assert(sizeof(AcModelInfo) == 213);

struct AcResult {
    AcModelInfo modelInfo;
    uint32_t frameIndex;
    uint32_t numFaces;
    AcFace faces[kAcMaxFaces];
    uint32_t numObjects;
    AcObject objects[kAcMaxObjects];
    uint32_t numSaliencyObjects;
    AcObject saliencyObject;
    uint8_t saliencyMap[kAcSaliencyMapStride * kAcSaliencyMapRows];
    uint16_t saliencyMapWidth, saliencyMapHeight, saliencyMapStride;
    uint8_t saliencyMapValid;
};

struct AcDetRect {
    float x1, y1, x2, y2;
    uint32_t classId;
    uint32_t mergeCount;
    float score;
    float roll, yaw;
    uint8_t squareAnchor;
};
static_assert(sizeof(AcDetRect) == 10 * 4);

struct AcDetBboxCoderRect {
    float x1, y1, x2, y2;
    uint32_t classId;
    float score;
    float roll, yaw;
    uint8_t squareAnchor;
    float sortKey;
};
static_assert(sizeof(AcDetBboxCoderRect) == 10 * 4);

struct AcLocation {
    uint32_t level, x, y;
};
struct AcLocationStack {
    AcLocation* entries;
    int32_t capacity;
    int32_t top;  // -1 when empty
};

struct AcDetControl {
    uint32_t width, height;
    uint32_t orientation;
};
struct AcTrkControl {
    uint32_t width, height;
    AcInputPyramidInfo pyramid;
    uint32_t orientation;
    uint8_t restart;
    uint8_t initWithDetResults;
    uint8_t allInstances;
};
struct AcAttrControl {
    uint32_t width, height;
    AcInputPyramidInfo pyramid;
    uint32_t orientation;
};

struct AcSalScheduleInfo {
    uint8_t runSaliency;
};
struct AcTrkDetScheduleInfo {
    uint8_t runDetector;
};

// One frame as the detection filter hands it over (copied into its slot).
class CBuffer;
struct AcFrameInput {
    uint64_t bufferCount;
    CBuffer** buffers;
    AcInputPyramidInfo pyramid;
    uint32_t fullWidth, fullHeight;
    uint32_t detectorWidth, detectorHeight;
    uint64_t lumaAddress[4];
    uint64_t chromaAddress[4];
    uint64_t lumaSize[4];
    uint64_t chromaSize[4];
    uint8_t bitDepth;
    // Fills the record from a frame's four buffers and the message's extra
    // words (full width and height, u16 at 4 and 6): 0, or -1 when a plane
    // is missing or too small for its level.
    int Initialize(unsigned long, unsigned long count, CBuffer** buffers, unsigned long, void* info);
};

extern "C" const char* AcCommitHash();

// Geometry shared by the suppression routines and the tracker.
float acDetRectIou(const AcDetRect& a, const AcDetRect& b);
float acDetRectIntersection(const AcDetRect& a, const AcDetRect& b);
float acDetRectArea(const AcDetRect& r);

// "ERR: " messages of every node go out under one module path.
void acLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds a model entry to the result: -4 when it already holds four.
int32_t acAddModelInfo(AcResult& result, const char* name, const char* version);
