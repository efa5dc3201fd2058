// The synthetic face program: the neural-engine model's program 0 when no
// canned output is chosen. The face network is owner data; this program
// computes the map that network would give by a documented rule
// (docs/camera.md, "The synthetic face network"), so the camera's faces
// follow the picture: the bright discs of the 8-bit input (256 rows of 256
// bytes, 216 used) become grid cells whose features the camera's built-in
// post-processing reads as face boxes.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

struct FaceDisc {
    uint32_t x0, y0, x1, y1;  // bounding box in network pixels, inclusive
};

// The components of pixels of 128 and above (4-connected, at least 16
// pixels), in order of their first pixel.
std::vector<FaceDisc> face_discs(const uint8_t* input);
// The 64 KiB map: row 8 f + y, column x (64-byte rows) is feature f of
// cell (x, y): 0 objectness, 1 and 2 the box centre's offset from the
// cell's anchor, 3 and 4 its width and height; zero elsewhere.
std::vector<uint8_t> face_program(const uint8_t* input);

}  // namespace sim
