// What the camera driver reads of a rear pair's depth outputs (the
// tele/wide pass, delivered on the tele camera's channel), written from
// the layouts it shares with the firmware (its own constants):
// - the normalised disparity: 16-bit codes in 1/32 pixel on the buffer's
//   lines (16352 and above no match), the canonical disparity Dmax - code
//   / 32;
// - the matched points (the copy's u32 count at 0, then from byte 64
//   8-byte points: x / 2 in bits 0-15, y / 2 in 16-27, dx x 32 + 1808 in
//   28-41, dy x 32 + 16 in 42-55, negative codes + 8192): each on the
//   picture, dy within the +-4 rows searched, and dx the map's canonical
//   disparity at the point, so that dx code + map code is one value
//   (32 Dmax + 1808) over the list within rounding;
// - the host metadata's depth section when it has one (its offset the
//   header's word at 196, 452 bytes): the shift word at 418 (s16) -56 of a
//   tele/wide pair, the disparity factors at 348 and 356 (f64) finite
//   with a slope other than 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class ZizazozRearDepthCheck {
public:
    static constexpr uint32_t kSectionOffsetAt = 196, kSectionBytes = 452, kOffsetAt = 348, kSlopeAt = 356,
                              kShiftAt = 418;
    static constexpr int16_t kTeleWideShift = -56;
    static constexpr uint16_t kNoMatch = 16352;
    static constexpr uint32_t kPointHeader = 64, kPointBytes = 8, kDxBias = 1808, kDyBias = 16;
    struct Map {
        const uint8_t* codes;
        size_t bytes;
        uint32_t width, height, stride;
    };
    ZizazozRearDepthCheck(uint32_t width, uint32_t height) : width_(width), height_(height) {}
    // One delivery: its host metadata (null: none), map and point copy.
    bool delivery(const uint8_t* meta, size_t meta_bytes, const Map& map, const uint8_t* points, size_t point_bytes,
                  std::string* line);
    uint32_t runs() const { return runs_; }

private:
    bool section(const uint8_t* meta, size_t bytes, bool* seen, std::string* why) const;
    bool points(const Map& map, const uint8_t* list, size_t bytes, uint32_t* count, std::string* why) const;
    uint32_t width_, height_, runs_ = 0;
};

}  // namespace sim
