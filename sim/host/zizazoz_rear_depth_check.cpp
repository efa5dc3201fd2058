/*
 * Judges one delivery of a rear pair's depth outputs and puts the verdict into a one-line report.
 * The map comes first: its size is proved and its matched codes are counted. Only then are the
 * metadata section and the point list read, since the points are compared with map samples. The
 * first failure stops the later checks and gives the reason.
 */
#include "sim/host/zizazoz_rear_depth_check.h"

#include <cmath>
#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

template <typename T>
T at(const uint8_t* p, size_t offset) {
    // Copying the bytes lets a value sit at an unaligned offset; the caller must have checked that
    // it lies inside the buffer.
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

}  // namespace

bool ZizazozRearDepthCheck::section(const uint8_t* meta, size_t bytes, bool* seen, std::string* why) const {
    *seen = false;
    // Missing metadata and a zero section offset both pass with *seen left false: the section is
    // optional, but one that is present must be whole and plausible.
    if (!meta) return true;
    if (bytes < kSectionOffsetAt + 4) return *why = "host metadata shorter than its header", false;
    const uint32_t s = at<uint32_t>(meta, kSectionOffsetAt);
    if (s == 0) return true;
    *seen = true;
    // Widening before the addition keeps an offset near 2^32 from wrapping round and passing.
    if (uint64_t{s} + kSectionBytes > bytes) return *why = host_format("depth section at %u past the buffer", s), false;
    const int16_t shift = at<int16_t>(meta, s + kShiftAt);
    const double offset = at<double>(meta, s + kOffsetAt), slope = at<double>(meta, s + kSlopeAt);
    if (shift != kTeleWideShift) return *why = host_format("shift word %d, not %d", shift, kTeleWideShift), false;
    if (!std::isfinite(offset) || !std::isfinite(slope) || slope == 0)
        return *why = host_format("disparity factors %g, %g", offset, slope), false;
    return true;
}

bool ZizazozRearDepthCheck::points(const Map& map, const uint8_t* list, size_t bytes, uint32_t* count,
                                   std::string* why) const {
    if (bytes < kPointHeader) return *why = "point copy shorter than its header", false;
    *count = at<uint32_t>(list, 0);
    if (*count == 0) return *why = "no matched point", false;
    // Dividing the bytes that remain, instead of multiplying the count, keeps a huge count from
    // overflowing the test.
    if (*count > (bytes - kPointHeader) / kPointBytes)
        return *why = host_format("%u points past the copy", *count), false;
    int64_t sum = -1;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t p = at<uint64_t>(list, kPointHeader + size_t{kPointBytes} * i);
        const uint32_t x = 2 * (p & 0xFFFF), y = 2 * (p >> 16 & 0xFFF), dx = p >> 28 & 0x3FFF, dy = p >> 42 & 0x3FFF;
        if (x >= map.width || y >= map.height)
            return *why = host_format("point %u at %u,%u off the picture", i, x, y), false;
        // Negative codes carry 8192 (the upper half of the 13-bit range).
        const int32_t dy_code = dy >= 4096 ? int32_t(dy) - 8192 : int32_t(dy);
        // In 1/32 pixel with a bias of 16, codes -128 to 160 pass: dy 8176 becomes -16, which is
        // 32 below the bias, or one row.
        if (std::abs(dy_code - int32_t{kDyBias}) > 4 * 32 + 16)
            return *why = host_format("point %u: dy code %d beyond +-4 rows", i, dy_code), false;
        const uint16_t code = at<uint16_t>(map.codes, size_t{map.stride} * y + 2 * size_t{x});
        if (code >= kNoMatch) return *why = host_format("point %u at %u,%u: no match in the map", i, x, y), false;
        const int64_t s = int64_t{dx} + code;
        // The first point sets the reference and later ones may differ by one code: with dx 2000
        // over map code 1408, each sum must lie in 3407 to 3409.
        if (sum < 0) sum = s;
        if (std::llabs(s - sum) > 1)
            return *why = host_format("point %u: dx code %u is not the map's disparity (%u)", i, dx, code), false;
    }
    return true;
}

bool ZizazozRearDepthCheck::delivery(const uint8_t* meta, size_t meta_bytes, const Map& map, const uint8_t* list,
                                     size_t list_bytes, std::string* line) {
    ++runs_;
    std::string why;
    uint32_t count = 0, matched = 0;
    // The stride counts bytes, two for each code; the map reads below, and those in points, rely
    // on this test.
    bool ok = map.width == width_ && map.height == height_ && map.stride >= 2 * map.width &&
              uint64_t{map.stride} * map.height <= map.bytes;
    if (!ok) why = host_format("map of %zu bytes does not hold %ux%u", map.bytes, width_, height_);
    if (ok) {
        for (uint32_t y = 0; y < map.height; ++y)
            for (uint32_t x = 0; x < map.width; ++x)
                matched += at<uint16_t>(map.codes, size_t{map.stride} * y + 2 * x) < kNoMatch;
        ok = matched > 0;
        if (!ok) why = "nothing matched in the map";
    }
    bool seen = false;
    ok = ok && section(meta, meta_bytes, &seen, &why);
    ok = ok && (list ? points(map, list, list_bytes, &count, &why) : (why = "no point copy", false));
    *line = host_format("rear depth: run %u: %u of the map matched, %u points, %s", runs_, matched, count,
                        seen ? "depth section" : "no depth section");
    if (!ok) *line += ": " + why;
    return ok;
}

}  // namespace sim
