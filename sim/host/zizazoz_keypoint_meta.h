// The host's reading of a frame's keypoint section (header word 128 of
// the host metadata; absent at 0), written from its layout: the keys of
// each of the detector's 25 blocks (16-bit, from byte 182), the clip count
// (236), the key count (240) and 4096 entries from 244 of x, y (16-bit)
// and a signed magnitude (32-bit, -511 to 511), those past the key count
// zero. A section whose counts still hold the host's fill (0xEE bytes)
// was not written: no record reached that frame. Against a scene of known corners it counts the keys that lie on
// one: within `tolerance` pixels, in x and in y, of a point k `pitch` -
// 1/2 (the texture scene's block corners, which lie between pixels).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct KeypointSection {
    bool present = false;
    bool unwritten = false;  // still the host's fill (0xEE) where the counts lie
    uint32_t keys = 0, clipped = 0, on_grid = 0;
    uint32_t block_counts[25] = {};
    struct Key {
        uint16_t x, y;
        int32_t magnitude;
    };
    std::vector<Key> entries;
};

// False (with `why`) when the section leaves the buffer or a field breaks
// its layout: more than 4096 keys, block counts that do not add up to the
// key count, a magnitude past 511, a non-zero entry past the key count.
bool decode_keypoint_section(const uint8_t* b, size_t bytes, uint32_t pitch, uint32_t tolerance, KeypointSection* out,
                             std::string* why);

// "keypoints: K keys (clipped C), G on the scene's corners, blocks N0 ..
// N24" for a section present (G: within 3 pixels of the texture's block
// corners); false (the line says why) for a wrong one.
bool decode_keypoint_metadata(const uint8_t* b, size_t bytes, std::vector<std::string>* lines);

}  // namespace sim
