// The back end's temporal-fusion channels, moved on a run from the
// registers of its bank: the frame's pyramid written (163-169, kind 4 at
// 0x3501A4 + 0x54 k) and read back (126-132, kind 0 at 0x340110 + 0x44 k),
// the reference pyramid read (133-139, kind 0 at 0x3402F0, 0x340358,
// 0x3403C0, then 0x340428 + 0x44 k) and written (170-176, kind 4 at
// 0x3503F4, 0x350470, 0x3504EC, then 0x350568 + 0x54 k). Each set's seven
// channels are scale 0, scale 1's luma, scale 1's chroma and scales 2-5.
// A luma channel carries the level of the picture's luma whose size it is
// programmed with (level 0 the picture, each further level the one above
// halved, a sample the rounded-half-up mean of its 2 x 2 block, the last
// row and column repeated where a size is odd), one byte a sample, from
// its position (word x | y << 16) at its stride. A chroma channel carries
// the level's interleaved CbCr: the picture's Cb and Cr planes halved the
// same way, its width bytes a line on half its height's lines (rounded
// up). A read channel adds up the bytes it reads there; the references are
// read before they are written, so a job reads what the one before wrote.
// A channel of no level's size, a stride below its line, one leaving DRAM
// or one with its compression block on (a tiled layout the model lacks:
// 170-172 kind 7 at +0x54, 133-135 kind 3 at +0x44, control bit 0) moves
// nothing and is noted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class IspFusionDma {
public:
    static constexpr unsigned kChannels = 7, kLevels = 6;
    static constexpr uint32_t kRasterWrite = 163, kRasterRead = 126, kReferenceRead = 133, kReferenceWrite = 170;
    // One channel's part in a run.
    struct Channel {
        bool on = false, moved = false;
        uint32_t width = 0, height = 0;
        uint64_t sum = 0;  // the bytes written or read, added up
        std::string note;  // why an enabled channel moved nothing
    };
    // The sets in the order they move.
    struct Result {
        Channel raster_write[kChannels], raster_read[kChannels], reference_read[kChannels], reference_write[kChannels];
        bool any() const;
    };
    // The picture: luma `width` x `height`, interleaved CbCr pairs at half
    // the width on `chroma_lines` lines.
    struct Picture {
        const std::vector<uint8_t>& y;
        const std::vector<uint8_t>& uv;
        uint32_t width, height, chroma_lines;
    };
    static Result run(const RegisterFile& space, Dram& dram, unsigned bank, const Picture& picture);
    // "; fusion ID WxH sum S ..." for each channel on, in the order they
    // moved ("ID WxH not moved: why" for one that moved nothing); empty
    // while every channel is off.
    static std::string line(const Result& r);
};

}  // namespace sim
