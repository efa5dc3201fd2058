/*
 * Checks a structured-light camera's depth output in two steps. section() validates a frame's
 * metadata and keeps its two disparity factors; depth() then uses them to turn the following map's
 * codes into millimetres and compares the centre's median with the expected plane. A section must
 * therefore be accepted before its map can be judged, and one that fails leaves no factors behind.
 * Both write their findings to the caller's line and return the verdict.
 */
#include "sim/host/zizazoz_depth_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/host/host_link.h"

namespace sim {

namespace {

// Copies the bytes out, since a field such as the double at 348 need not be aligned for its type;
// the caller has to have checked the bounds.
template <typename T>
T get(const uint8_t* p, size_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

}  // namespace

bool ZizazozDepthCheck::calibration_copied(const uint8_t* s, std::string* why) const {
    if (calibration_.size() != kCalibrationBytes) return true;
    const uint8_t* c = calibration_.data();
    struct Copy {
        uint32_t at, from, over, count;  // over 0: the value itself
    };
    static constexpr Copy kCopies[] = {
        {108, 8752, 0, 1},    {116, 8760, 8744, 1}, {124, 8768, 8744, 1}, {132, 4296, 0, 1},  {140, 4304, 4288, 1},
        {148, 4312, 4288, 1}, {156, 8552, 0, 9},    {228, 8624, 0, 3},    {252, 13008, 0, 9}, {324, 13080, 0, 3}};
    for (const Copy& k : kCopies)
        for (uint32_t i = 0; i < k.count; ++i) {
            // With a divisor the copy is a quotient: 6.0 at 8760 over 2.0 at 8744 makes 3.0 the
            // value wanted at 116.
            double want = get<double>(c, k.from + 8 * i);
            if (k.over) {
                const double d = get<double>(c, k.over);
                want = d != 0 ? want / d : 0;
            }
            const double got = get<double>(s, k.at + 8 * i);
            // NaN equals nothing, itself included, so two NaNs are accepted explicitly, while a
            // NaN against a number still fails.
            if (!(got == want) && !(std::isnan(got) && std::isnan(want))) {
                *why =
                    host_format(", the calibration's value at %u reads %.9g, %.9g expected", k.at + 8 * i, got, want);
                return false;
            }
        }
    return true;
}

bool ZizazozDepthCheck::section(const uint8_t* meta, size_t bytes, std::string* line) {
    have_factors_ = false;
    if (bytes < kSectionOffsetAt + 4) {
        *line = host_format("depth: a host metadata buffer of %zu bytes has no section table", bytes);
        return false;
    }
    const uint32_t at = get<uint32_t>(meta, kSectionOffsetAt);
    // The sum is made in 64 bits because an offset near the top of 32 bits would wrap round and
    // pass.
    if (!at || uint64_t{at} + kSectionBytes > bytes) {
        *line = host_format("depth: no depth section inside the buffer (offset %u of %zu bytes)", at, bytes);
        return false;
    }
    const uint8_t* s = meta + at;
    const uint32_t tag = get<uint32_t>(s, 0), reference = get<uint32_t>(s, kReferenceAt);
    const double offset = get<double>(s, kOffsetAt), slope = get<double>(s, kSlopeAt);
    ++sections_;
    const uint16_t refit = get<uint16_t>(s, kRefitStateAt), report = get<uint16_t>(s, kReportAt);
    *line = host_format(
        "depth: frame %u section tag 0x%x reference %u bin0 %u full %u factors %.6g %.6g refit %u report %u",
        get<uint32_t>(meta, 12), tag, reference, get<uint32_t>(s, kBin0At), s[kFullAt], offset, slope, refit, report);
    if (tag != kTag || s[kFullAt] != 1 || !std::isfinite(offset) || !std::isfinite(slope) || slope == 0) return false;
    if (refit > 2 || report > 2) {
        *line += ", a refit state or report word outside 0..2";
        return false;
    }
    std::string why;
    if (!calibration_copied(s, &why)) {
        *line += why;
        return false;
    }
    have_factors_ = true;
    offset_ = offset;
    slope_ = slope;
    return true;
}

bool ZizazozDepthCheck::depth(const uint8_t* map, size_t bytes, uint32_t stride, std::string* line) {
    ++depths_;
    if (!have_factors_) {
        *line = "depth: a depth map without its section's factors";
        return false;
    }
    if (stride < 2 * width_ || uint64_t{stride} * height_ > bytes) {
        *line =
            host_format("depth: a map of %zu bytes at stride %u cannot hold %u x %u", bytes, stride, width_, height_);
        return false;
    }
    // The centre half of the frame: well inside the match's borders.
    std::vector<double> z;
    const uint32_t x0 = width_ / 4, x1 = width_ * 3 / 4, y0 = height_ / 4, y1 = height_ * 3 / 4;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint16_t code = get<uint16_t>(map, size_t{y} * stride + 2 * size_t{x});
            // An inverse of 2.0 stands for 1000 / 2.0 = 500 mm; zero or less gives no usable depth
            // and is dropped along with the no-match codes.
            const double inverse = offset_ + slope_ * code;
            if (code >= kNoMatch || !(inverse > 0)) continue;
            z.push_back(1000.0 / inverse);
        }
    const size_t area = size_t{x1 - x0} * (y1 - y0);
    if (z.empty()) {
        *line = "depth: no matched sample in the frame's centre";
        return false;
    }
    // A partial sort is enough to put the middle element in place; with an even count that is the
    // upper of the two, index 2 of 4.
    std::nth_element(z.begin(), z.begin() + z.size() / 2, z.end());
    const double median = z[z.size() / 2];
    const auto near = [&](double mm) { return mm > 0 && std::fabs(median - mm) <= tolerance_ * mm; };
    const bool earlier = !near(plane_mm_) && near(earlier_mm_);
    // The first map at the new plane retires the earlier one: near(0) is false, so a later map
    // showing the old depth fails.
    if (near(plane_mm_)) earlier_mm_ = 0;
    *line = host_format("depth: centre %.1f mm (the plane at %.0f mm%s), %zu of %zu samples matched", median,
                        earlier ? earlier_mm_ : plane_mm_, earlier ? ", a frame before the step" : "", z.size(), area);
    return z.size() * 10 >= area * 9 && (near(plane_mm_) || earlier);
}

}  // namespace sim
