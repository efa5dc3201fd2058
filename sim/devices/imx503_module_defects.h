// The IMX503 module's static defect pixels, read from its 8192-byte OTP
// image the way the module's maker wrote them (the sim's own reading):
// byte 0x14C0 counts a leading block of 25-bit records (skipped), bytes
// 0x14C1-0x14C5 and 0x14C8-0x14CA count categories 0-4 and 6-8, and
// 0x14C6-0x14C7 (big endian) category 5. The records follow from 0x14CB
// past that block, most significant bit first, each category from a fresh
// byte: a 13-bit column code (the column + 8), a 12-bit row code (the row
// + 36) and, in categories 1-3, a type in the low bits. Category 0 is a
// pixel and the three rows below it; categories 1 and 2 a pixel and a
// partner 2 or 4 away (type 0 right, 1 down right, 2 down, 3 down left);
// category 3 one 6 down (type 0) or right (type 1); the rest single
// pixels. Pixels off the array (a negative place) are left out, a pixel
// named twice is listed once; the list is in row, then column order.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

struct DefectPixel {
    uint32_t row, column;
    bool operator==(const DefectPixel&) const = default;
};

namespace imx503 {
inline constexpr uint32_t kDefectCounts = 0x14C0, kDefectRecords = 0x14CB, kColumnCode = 8, kRowCode = 36;
// A record stream runs to the image's end at most: a count past it stops
// the decoding there.
std::vector<DefectPixel> module_defects(const std::vector<uint8_t>& nvm);
}  // namespace imx503

}  // namespace sim
