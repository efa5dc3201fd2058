// A host block request ("A442" set, "A443" get, "A444" buffered get) as
// the framebuffer driver's stubs read it: u64 request value at 0, u32 block
// type at 8, u32 the block's byte count at 12, eight u64 arguments at 16
// and their count at 80, then for a set or buffered get the 4096-byte data
// area at 84 and a u64 at 4180. A get answers its block in a 4096-byte
// area, or in the smaller one a caller names. The block's record is
// exactly its byte count long.
#pragma once
#include <stdint.h>

namespace GLB {

class BlockManager;

struct BlockRequest {
    static constexpr uint32_t kMaxArguments = 8, kDataBytes = 4096;
    static constexpr uint32_t kHeadBytes = 84, kSetBytes = kHeadBytes + kDataBytes + 8, kGetBytes = 92;
    uint64_t value;
    int32_t type;
    uint32_t size;
    uint64_t arguments[kMaxArguments];
    uint32_t argumentCount;
    const uint8_t* data;  // kDataBytes, or null for a get
    // A get's answer area; a get that carries data starts from it, as a
    // block whose get fills in the request it is given needs.
    uint32_t replyBytes = kDataBytes;

    // From the stub's input (at least kHeadBytes, kSetBytes with data).
    static BlockRequest parse(const uint8_t* input, bool withData);
};

// Runs the request on the handler of its type and direction. A get writes
// its block into `out` (replyBytes, cleared first). 0x80000001 for a byte
// count beyond the data area or the answer area, more than eight
// arguments or an argument that does not fit 32 bits; 0x8000000B without a
// manager or a handler.
uint32_t run_block_request(BlockManager* manager, uint32_t direction, const BlockRequest& request, uint8_t* out);

}  // namespace GLB
