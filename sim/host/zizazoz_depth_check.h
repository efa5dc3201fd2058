// What the camera driver reads of a structured-light frame's depth
// outputs, written from the layouts it shares with the firmware (its own
// constants): the host metadata's depth section (section 44, its offset
// the header's word at 196, 452 bytes: tag 0x11007 at 0, the reference's
// data-file type at 8 (u32), the depth engine's bin-0 count at 24, the
// full-record byte at 448 (1 once the run completed), the disparity
// factors at 348 and 356 (f64: 1/Z = offset + slope x code, Z in
// thousandths of the factors' unit); with the calibration the host gave
// (13,128 bytes), its values the section copies (f64): 8752 at 108, 8760
// and 8768 over 8744 at 116 and 124, 4296 at 132, 4304 and 4312 over 4288
// at 140 and 148, nine from 8552 at 156, three from 8624 at 228, nine
// from 13008 at 252, three from 13080 at 324 (a quotient of a zero
// divisor is 0)), and the depth map (16-bit codes on
// the buffer's lines, 16352 and above no match). A frame's depth is the
// median of the valid codes of its centre window; the check asks that it
// lies within `tolerance` of the plane the simulated sensor sees and that
// nine tenths of the window are matched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ZizazozDepthCheck {
public:
    static constexpr uint32_t kSectionOffsetAt = 196, kSectionBytes = 452, kTag = 0x11007;
    static constexpr uint32_t kReferenceAt = 8, kBin0At = 24, kOffsetAt = 348, kSlopeAt = 356, kFullAt = 448;
    // The refit's result state (u16 at 28: 0 none yet, 1 fitted, 2 failed)
    // and its report word (u16 at 74: 0 to 2).
    static constexpr uint32_t kRefitStateAt = 28, kReportAt = 74;
    static constexpr uint16_t kNoMatch = 16352;

    ZizazozDepthCheck(uint32_t width, uint32_t height, double plane_mm, double tolerance)
        : width_(width), height_(height), plane_mm_(plane_mm), tolerance_(tolerance) {}
    static constexpr size_t kCalibrationBytes = 13128;
    // The depth calibration the host gave (data file 255); another size is
    // not one, and the section's copies of it are then not checked.
    void set_calibration(std::vector<uint8_t> c) { calibration_ = std::move(c); }
    // The delivered host metadata of a depth frame: its section whole and
    // complete. Keeps the factors for the depth map that follows it.
    bool section(const uint8_t* meta, size_t bytes, std::string* line);
    // The depth map delivered with it (`stride` bytes a line).
    bool depth(const uint8_t* map, size_t bytes, uint32_t stride, std::string* line);
    // The plane the sensor sees from its next frame on (the "@ir-depth"
    // steps): frames in flight may still show the earlier plane, until the
    // first of the new one.
    void set_plane(double mm) {
        earlier_mm_ = plane_mm_;
        plane_mm_ = mm;
    }
    uint32_t sections() const { return sections_; }
    uint32_t depths() const { return depths_; }

private:
    uint32_t width_, height_;
    double plane_mm_, tolerance_, earlier_mm_ = 0;
    std::vector<uint8_t> calibration_;
    bool calibration_copied(const uint8_t* section, std::string* why) const;
    bool have_factors_ = false;
    double offset_ = 0, slope_ = 0;
    uint32_t sections_ = 0, depths_ = 0;
};

}  // namespace sim
