// Vision pipe 0's keypoint detector (block 0x2A0000) as a back-end frame
// sees it: a run of a raw source whose go routes it to the detector
// (destination 554, go word bit 23) runs it, in the go's bank, on the
// luma of the picture the back end made.
//
// Registers (the detector's own at 0x2A0028):
// - 0x2A0028: bit 0 set = off; bit 6 the 3 x 3 suppression; bits 8-11 the
//   response shift P;
// - 0x2A0030: its source size, width bits 0-13, height 16-28: the
//   picture's size or a whole fraction of it (each source pixel the mean
//   of the block it covers);
// - 0x2A003C: the block grid's start, x bits 0-10, y bits 16-27;
//   0x2A0040: one block's width bits 0-8, height bits 16-25 (5 x 5 blocks);
// - 0x2A0044 + 4 row + 0x14 column: the block's threshold, bits 0-15;
// - 0x2A0114: the key output shift O, bits 0-3; 0x2A0118: the most keys,
//   bits 0-19;
// - the key list on DMA 58 (kind 5 at 0x310E64: W0 bit 0 enable, W4
//   address, W5 length in words).
//
// Per source pixel the response: the smaller eigenvalue of the sums, over
// the 5 x 5 pixels about it, of the products of the half central
// differences of the luma taken to 12 bits, shifted down by P and held to
// 16 bits (each held one counts as clipped). Pixels within 3 of the edge
// and outside the grid have none. A pixel is a key when its response
// reaches its block's threshold and, with suppression on, no pixel of its
// 3 x 3 beats it (the first of equal ones, scanning rows, wins); its word:
// x bits 0-10, y 11-21, bit 22 set when it is darker than the mean of its
// 5 x 5, magnitude (response >> O, held to 511) 23-31. Keys go out in
// scanning order, as many as the most keys, the DMA's length and 4096
// allow.
//
// The record: the key words at the DMA's address; the record's head in
// the 192 bytes before it (the room the buffer keeps for it): clip count
// at 4, key count at 8, the keys of each block (25 x 16-bit, row-major) at
// 12, the thresholds used at 62, the grid's start and block size at
// 112-118 (16-bit), P, O and the key size shift (0) at 120-122, the
// sequence word at 124 left as it was (the detector has no register for
// it) and the key list's offset from byte 132, 60, at 128.
// A run it cannot serve (detector off, DMA off, a source size that is not
// a whole fraction of the picture, a grid outside it, memory outside
// DRAM) writes nothing and says why.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class KeypointDetector {
public:
    static constexpr uint64_t kBase = 0x2A0028, kBankStride = 0x8000, kListDma = 0x310E64;
    static constexpr uint32_t kRouteBit = 23, kBlocks = 5, kMaxKeys = 4096, kHeadRoom = 192, kKeyOffset = 60;

    struct Config {
        bool on = false, suppression = false;
        uint32_t response_shift = 0, key_out_shift = 0, max_keys = 0;
        uint32_t width = 0, height = 0;  // the source
        uint32_t start_x = 0, start_y = 0, block_w = 0, block_h = 0;
        uint16_t thresholds[kBlocks][kBlocks] = {};  // [row][column]
    };
    struct Result {
        uint32_t clipped = 0;
        uint16_t counts[kBlocks][kBlocks] = {};
        std::vector<uint32_t> keys;
    };

    static Config read(const RegisterFile& isp, unsigned bank);
    // The keys of a luma picture at the detector's source size.
    static Result detect(const std::vector<uint8_t>& luma, const Config& c, uint32_t limit);
    // The record's head for a result.
    static std::vector<uint8_t> head(const Config& c, const Result& r);

    // A run on the picture of `width` x `height` luma; the number of keys
    // written, or -1 with `note` saying why nothing was.
    static int run(Dram& dram, const RegisterFile& isp, unsigned bank, const std::vector<uint8_t>& y, uint32_t width,
                   uint32_t height, std::string* note);
};

}  // namespace sim
