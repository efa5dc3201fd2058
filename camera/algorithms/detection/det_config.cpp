// Built-in defaults. The 42 dequantisation scales are the network owner's
// data: the three the tuning names are kept in their places, the others
// are 1.0 until the owner's networks come with theirs.
#include "camera/algorithms/detection/det_config.h"

#include "camera/algorithms/detection/ac_constexpr.h"

namespace {

using namespace ac_constexpr;

constexpr const char* kBlocks[kAcDetMaxScales] = {"block8", "block7", "block6", "block9", "block10", "block11"};
constexpr const char* kKinds[4] = {"conv_cls", "conv_loc", "conv_roll", "conv_yaw"};

constexpr void anchorGroup(AcDetNodeConfig& c, unsigned scale, unsigned group, float s) {
    const float r2 = float(sqrtNewton(2.0)), r3 = float(sqrtNewton(3.0));
    const float w[5] = {s, s / r2, s * r2, s * r3, s / r3};
    const float h[5] = {s, s * r2, s / r2, s / r3, s * r3};
    for (unsigned k = 0; k < 5; ++k) {
        c.anchorWidth[scale][group * 5 + k] = w[k];
        c.anchorHeight[scale][group * 5 + k] = h[k];
    }
}

constexpr void tensorName(char* dst, unsigned scale, const char* kind) {
    append(dst, append(dst, append(dst, append(dst, 0, kBlocks[scale]), "_box/"), kind), "/Conv2D");
}

constexpr AcDetNodeConfig buildFace() {
    AcDetNodeConfig c{};
    append(c.version, 0, "8.7.2");
    c.input = {448, 608, 4, kBmU8, 1.0f, 0};
    c.numClasses = 7;
    c.maxOutputs = 10;
    c.unread[0] = 0.2f;
    c.unread[1] = 0.55f;
    c.mergeThreshold = 0.6f;
    c.mergeDistanceWeight = 1.0f;
    c.nmsIouThreshold = 0.5f;
    c.crossClassIouThreshold = 0.8f;
    c.smallRectOverlapThreshold = 0.55f;
    c.smallRectAreaRatio = 0.8f;
    c.lowMergeIouThreshold = 0.3f;
    c.lowMergeCountMargin = 5;
    c.lowMergeCountMinimum = 10;
    c.maxCandidates = 500;
    c.floodScore = 0.4f;
    c.numScales = 6;
    const uint32_t mw[] = {76, 38, 19, 10, 8, 6}, mh[] = {56, 28, 14, 7, 5, 3};
    const float x0[] = {7.5f, 15.5f, 31.5f, 31.5f, 95.5f, 159.5f}, y0[] = {7.5f, 15.5f, 31.5f, 63.5f, 127.5f, 191.5f};
    const float step[] = {8, 16, 32, 64, 64, 64};
    const float sizes[kAcDetMaxScales][2] = {{17.92f, 26.88f}, {40.32f, 60.11f}, {89.6f, 126.7f},
                                             {179.2f, 219.5f}, {268.8f, 329.2f}, {403.2f, 0.0f}};
    for (unsigned s = 0; s < kAcDetMaxScales; ++s) {
        c.mapWidth[s] = mw[s];
        c.mapHeight[s] = mh[s];
        c.anchorX0[s] = x0[s];
        c.anchorY0[s] = y0[s];
        c.anchorStep[s] = step[s];
        c.anchorsPerCell[s] = s == 5 ? 5 : 10;
        anchorGroup(c, s, 0, sizes[s][0]);
        if (s != 5) anchorGroup(c, s, 1, sizes[s][1]);
        c.listedClasses[s] = 6;
        for (unsigned k = 0; k < kAcDetMaxListed; ++k) c.listedChannel[s][k] = k + 1;
    }
    const float thr[] = {0, 0.59f, 0.6f, 0.62f, 0.76f, 0, 0.76f, 0, 0, 1.0f};
    const float low[] = {0, 0.4f, 0.4f, 0.3f, 0.3f, 0, 0.3f, 0, 0, 1.0f};
    for (unsigned i = 0; i < kAcDetClasses; ++i) {
        c.threshold[i] = thr[i];
        c.lowThreshold[i] = low[i];
    }
    const uint32_t slots[] = {1, 2, 3, 4, 6, 9};
    for (unsigned k = 0; k < kAcDetMaxListed; ++k) c.slotClass[k] = slots[k];
    c.numRollBins = 12;
    for (int i = 0; i < 12; ++i) c.rollAngle[i] = 180 - 30 * i;
    c.numYawBins = 5;
    for (int i = 0; i < 5; ++i) c.yawAngle[i] = -90 + 45 * i;
    c.numSplitScales = 0;
    c.splitChannels = 1;
    for (float& v : c.tensorScale) v = 1.0f;
    c.tensorScale[0] = 0.035467f;
    c.tensorScale[24] = 0.051405f;
    c.tensorScale[41] = 0.036743f;
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned s = 0; s < kAcDetMaxScales; ++s) tensorName(c.tensorName[6 * k + s], s, kKinds[k]);
    const uint32_t counts[] = {7, 5, 3, 1, 1, 1}, first[] = {0, 7, 12, 15, 16, 17};
    // ln(0.3 / 0.7) and ln(0.1 / 0.9)
    const float objThreshold[] = {-0.84729786f, -0.84729786f, -2.1972246f, -2.1972246f, -2.1972246f, -2.1972246f};
    unsigned pooled = 0;
    for (unsigned s = 0; s < kAcDetMaxScales; ++s) {
        c.objCount[s] = counts[s];
        c.objFirst[s] = first[s];
        c.objThreshold[s] = objThreshold[s];
        tensorName(c.tensorName[24 + first[s]], s, "conv_obj");
        for (unsigned j = 1; j < counts[s]; ++j, ++pooled) {
            char* name = c.tensorName[24 + first[s] + j];
            size_t at = append(name, 0, "MaxPool2D");
            if (pooled) at = appendNumber(name, append(name, at, "_"), pooled);
            append(name, at, "/MaxPool/MaxPool");
        }
    }
    c.enableMerge = 0;
    return c;
}

constexpr AcSaliencyNodeConfig buildSaliency() {
    AcSaliencyNodeConfig c{};
    append(c.version, 0, "4");
    c.input = {448, 608, 4, kBmU8, 1.0f, 0};
    c.output = {56, 76, 1, kBmS8, 1.0f, 0};
    c.outputScale = 0.007647f;
    append(c.outputName, 0, "G_96/Conv_4/Conv2D/q");
    c.edgeFactor = 0.15f;
    c.edgeHysteresis = 0.1f;
    c.mapFloor = 0.5f;
    c.regionThreshold = 63;
    c.countThreshold = 40;
    c.areaExponent = 0.2f;
    return c;
}

constexpr AcDetNodeConfig sFace = buildFace();
constexpr AcSaliencyNodeConfig sSaliency = buildSaliency();
// The object detector's record is declared but not served (its length is
// not the node's configuration size, so init refuses it).
constexpr uint8_t sOd[2004] = {'1', '.', '5'};

}  // namespace

const uint8_t* const kAcDetFaceNodeConfigDefaultRawData = reinterpret_cast<const uint8_t*>(&sFace);
const unsigned kAcDetFaceNodeConfigDefaultRawData_len = sizeof sFace;
const uint8_t* const kAcDetODNodeConfigDefaultRawData = sOd;
const unsigned kAcDetODNodeConfigDefaultRawData_len = sizeof sOd;
const uint8_t* const kAcSaliencyNodeConfigDefaultRawData = reinterpret_cast<const uint8_t*>(&sSaliency);
const unsigned kAcSaliencyNodeConfigDefaultRawData_len = sizeof sSaliency;

AcDetNodeConfig acDetFaceNodeConfigDefault() { return sFace; }
