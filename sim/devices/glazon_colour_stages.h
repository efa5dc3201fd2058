// The scan-out's colour stages, as the registers hold them. A frame travels
// as three channels per pixel (red, green, blue; 1.0 full scale) from the
// blender to the output:
// - blender (0x60004 bit 4 with bit 0 clear): each input and the
//   background are decoded through the channel's 1281-entry transfer table
//   (entries 0-1024 span inputs 0-1.0, 0xFFFFFF is 1.0), blended there, and
//   the result is taken back through the table's inverse, so the colour
//   manager sees one domain whether the blender bypassed or blended;
// - colour manager (0x64004 bit 0), in this order: degamma (bit 0x2000;
//   513 entries over 0-1.0, 0x3FFFFF is 1.0), input matrix (bit 0x8),
//   pre-matrix (bit 0x80), gamma (bit 0x800; 769 entries, 256 per octave
//   from 1/16 and 256 below it, 0x800000 is 1.0), identity stage (bit
//   0x200), output conversion matrix (bit 0x1000); each channel through its
//   own bank, out = M (in + pre) + post, values kept in 0-1.0;
// - output conversion (0xA8004 bits 0 and 2): its matrix, offsets in
//   units of 1/4095; its mode stage and 32-entry tables are not rendered;
// - output to the panel's 8 bits: rounded, or with dither on (0x80004
//   bit 0) floor(v x 255 + t), t the 4x4 ordered threshold (k + 0.5) / 16
//   of the pixel's position, so that a frame's mean keeps the fraction.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace sim::glazon_colour {

using Read = std::function<uint32_t(uint64_t offset)>;

struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<double> rgb;  // three per pixel, row by row
};

// The blender's tables, read once per composition.
class BlendTables {
public:
    explicit BlendTables(const Read& read);
    // The tables are in use and the blender does not bypass.
    bool linear() const { return linear_; }
    double decode(unsigned channel, double x) const;
    double encode(unsigned channel, double y) const;

private:
    bool linear_ = false;
    std::vector<double> table_[3];
};

void colour_manager(const Read& read, Frame& frame);
void output_conversion(const Read& read, Frame& frame);
// The panel's pixels as 0x00RRGGBB.
std::vector<uint32_t> to_panel(const Read& read, const Frame& frame);

}  // namespace sim::glazon_colour
