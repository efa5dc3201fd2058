// A key-detection job as a camera driver lays it in a generic request's
// lists (the vision agent's job): one local resource-key operation over a
// 64 x 64 picture of two bright squares (a byte a pixel), its keys into a
// flat list and its result record read back.
//
// Operation list: entry count, one offset per entry from the list's start;
// an entry: global slot (0xFFFFFFFF: local), kind (12, resource key), 8
// bytes, then the 256-byte key configuration (flags, width 4, height 8,
// mode 16, control word A 60, B 64, grid origin x, y 68, 70, region width,
// height 72, 74, 25 region limits from 76, threshold A 126, B 128, score
// limit 132, floor 136, region origin x, y 140, 142, cell width, height
// 144, 146, cells across, down 148, 150, 65 table bytes from 152).
// Action list: the same header; an action: a word, the operation
// reference at 4 (bit 31: local, the low bits its entry), the descriptor
// count at 144, seven 84-byte descriptors from 152: selector (the job
// buffer, bit 31 the whole buffer), byte offset, then u16 stride, height,
// width and format. Descriptor d feeds port d: 0 the picture, 2 the key
// list, 6 the record; the others name a buffer past the job's and are
// left out.
//
// The record (58 bytes): the best score, the key count, then the 25
// region counts column by column (entry 5 x column + row).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct KeyJob {
    static constexpr uint32_t kSide = 64, kCell = 16, kRegion = 12, kListBytes = 256, kRecordAt = 0x800;
    static constexpr uint32_t kRecordBytes = 58, kMargin = 3;
    // The picture's job buffer and the list's (the record behind the list).
    static constexpr uint32_t kPictureBuffer = 1, kListBuffer = 0;
    std::vector<uint8_t> operations, actions, picture;
};

KeyJob make_key_job();

// The host's reading of the delivered list buffer (`bytes` from its
// start, filled with `fill` before the job): false, WRONG in the line,
// when no key was found, the count passes the cells, a key lies outside
// the picture's scored part, a word past the count was written, or the
// region counts do not tally the listed keys by the job's regions.
bool read_key_job(const uint8_t* bytes, uint32_t size, uint8_t fill, std::string* line);

}  // namespace sim
