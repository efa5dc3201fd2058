// What the VD56G0 model sees while its projector casts the dot pattern on
// a fronto-parallel plane: the model's own scene, not the chip's, so that
// a host can rebuild both the pattern (its reference) and the depth it
// must give:
//   noise    N(u, v) = the top ten bits of h(u, v), h the 32-bit mix
//            x = u * 0x9E3779B1 + v * 0x85EBCA77 + 0x1234567; x ^= x >> 15;
//            x *= 0x2C1B3C6D; x ^= x >> 12; x *= 0x297A2D39; x ^= x >> 15
//            (unsigned, wrapping), so 0-1023;
//   pattern  P(u, v) = 64 + (900 * S(u, v) + 4603) / 9207, S the sum of N
//            over the 3 x 3 block about (u, v) (u, v clamped at 0 only:
//            the pattern goes on to the right past any frame), integer
//            division: 10-bit samples of 64 to 964;
//   image    I(x, y) = P(x + D, y) interpolated linearly between the two
//            columns about x + D, rounded half up, with D = F B / (p Z)
//            pixels for the plane at Z mm (F the focal length and p the
//            pixel pitch in mm, B the projector's baseline in mm along
//            the image's x axis): the canonical disparity the depth
//            engine's structured-light match recovers.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

struct Vd56g0DotPattern {
    // The depth preset's geometry the model renders with (F mm, B mm, p mm):
    // FB/p = 14,800 pixel-millimetres.
    static constexpr double kFocalMm = 1.85, kBaselineMm = 30.0, kPitchMm = 0.003 / 0.8;
    static uint32_t noise(uint32_t u, uint32_t v);
    static uint16_t pattern(int64_t u, int64_t v);
    static double disparity(double depth_mm) { return kFocalMm * kBaselineMm / (kPitchMm * depth_mm); }
    // The sensor's w x h frame of the plane at `depth_mm`.
    static void render(uint32_t w, uint32_t h, double depth_mm, std::vector<uint16_t>* pixels);
    // The reference: the pattern itself (D = 0), w x h.
    static void reference(uint32_t w, uint32_t h, std::vector<uint16_t>* pixels);
};

}  // namespace sim
