// What the white-balance filter takes of a frame's faces and of a master
// camera's result: the faces the core weighs (at most 10, each with its
// roll), the inclusion score of a face in a body, the device's roll from
// gravity, and the matched gains a slave camera's frame takes.
#pragma once
#include <stdint.h>

struct sAWBMetaData;

namespace awbfilter {

struct sWindow {
    float x, y, w, h;
};

// One face of the region-of-interest node, normalised 0..1.
struct sROIFace {
    uint32_t id;
    float x, y, w, h;
    float confidence;
    int32_t roll;
    uint8_t frt;  // the face tracker's flag: only these are used
};

struct sAWBFace {
    int32_t x, y, w, h;
    uint16_t frt;
    uint32_t confidence, id;
    int32_t roll;  // degrees, 0..359
};

struct sAWBFaceInput {
    static constexpr uint32_t kFaces = 10;
    // The node's word after its time stamp, its time stamp, and the
    // processing window's output size the faces are scaled to.
    uint32_t word;
    uint64_t stamp;
    uint32_t width, height;
    uint32_t count;
    int32_t largest;  // -1: none
    sAWBFace faces[kFaces];
};

struct sFaceGeometry {
    uint32_t width, height;  // the processing window's output
    int32_t crop0x, crop0y, crop1x, crop1y;
    bool cropMode;  // the second crop does not move the faces
    uint32_t platformId;
};

// A face is used when its tracker flag is set and its area in output
// pixels is above 50000. Its roll follows the body it sits on (a score
// above 0.4) or gravity (null: not known) where the detector is unsure.
void BuildFaceInput(const sROIFace* faces, uint32_t count, const sFaceGeometry& g, const float* gravity,
                    uint8_t channel, sAWBFaceInput* out, const sWindow* bodies = nullptr, uint32_t bodyCount = 0);

// The faces and bodies of a region-of-interest node (2256 bytes), in the
// layout its writer keeps: a face's normalised box at 0, confidence at 52,
// roll at 56, identity at 72 and its frontal (tracker) flag at 76; an
// object's kind at 4 (1 a body) and box at 8. At most 10 of each are
// read, whatever counts the node claims; returns the faces.
inline constexpr uint32_t kNodeBodies = 10;
uint32_t FacesOfNode(const uint8_t* node, sROIFace (&faces)[sAWBFaceInput::kFaces], sWindow (&bodies)[kNodeBodies],
                     uint32_t* bodyCount);
float rectInclusionScore(const sWindow& a, const sWindow& b);
// The roll (-179..180) of gravity vector g (x, y, z); valid when the
// device does not lie flat (|z| / |g| below 0.9). Channel 2 is mirrored.
int32_t getGravityRoll(const float* g, uint8_t channel, bool* valid);

// The AWB's matched-gains record of a slave camera's frame.
struct sAWBSlaveFrame {
    uint8_t channel;
    uint8_t valid;
    uint8_t normalized;   // the frame applies the normalised gains
    uint16_t matched[4];  // R, G, G, B
    uint16_t gains[4];    // g0, g1, g1, g3
    uint32_t q;           // max / min x 4096
    uint16_t norm[4];
    uint16_t applied[4];
};
// One slave entry of the master's record: valid byte, then the gains.
struct sSlaveEntry {
    uint8_t valid, channel, pad[2];
    uint32_t matched[3];  // R, G, B
    uint16_t g0, g1, g3;
};
// 1 when entry `frame->channel` of the master's result was valid and taken.
int SetStatsSlaveCameraAWBSetting(sAWBSlaveFrame* frame, const ::sAWBMetaData* awb);

}  // namespace awbfilter
