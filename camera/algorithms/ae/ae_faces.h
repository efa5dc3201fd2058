// The faces of a frame as the exposure core takes them: the region-of-
// interest node's faces (normalised to the processing window's output)
// scaled to output pixels and moved by the window's crops, at most 10
// entries. A node of more than 16 faces is not trusted: 0 faces.
#pragma once
#include <stdint.h>

namespace aefilter {

struct sRect {
    int32_t x, y, w, h;
};

// One face of the region-of-interest node.
struct sFaceNode {
    float x, y, w, h;  // normalised 0..1
    float confidence;
    uint8_t kind;
    uint32_t id;
};

struct sAEFaceEntry {
    sRect rect;
    int32_t confidence;
    uint16_t kind;
    uint32_t id;
    uint8_t reserved[76];
};
static_assert(sizeof(sAEFaceEntry) == 104);

struct sAEFaceData {
    static constexpr uint32_t kFaces = 10, kNodeFaces = 16;
    uint32_t frame;
    uint64_t stamp;
    uint32_t outWidth, outHeight;
    sRect crop[2];
    uint32_t count, further;
    sAEFaceEntry faces[kFaces];
};

struct sFaceFrame {
    uint32_t frame;
    uint64_t stamp;
    uint32_t outWidth, outHeight;
    sRect crop[2];
    bool cropSelect;  // only the first crop moves the faces
};

// Fills `out` from `count` faces of the node; returns the faces stored.
uint32_t SetFaceData(const sFaceFrame& f, const sFaceNode* faces, uint32_t count, sAEFaceData* out);

// An absolute rectangle (in the sensor's `from` region) in statistics
// coordinates of a grid `tilesX` x `tilesY`; clamped to the grid.
sRect MapObjectAbsoluteRectToStats(const sRect& r, const sRect& from, uint32_t tilesX, uint32_t tilesY);

}  // namespace aefilter
