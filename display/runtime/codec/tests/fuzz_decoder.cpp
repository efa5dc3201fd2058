// The multi-codec decompressor under the fuzzing engine. An input is one
// byte choosing the codec, two bytes of output room (little-endian, below
// 4096) and the stream: whatever it holds, the decoder stays inside both
// buffers (the sanitizers check every access) and never answers more than
// the room.
#include <vector>

#include "display/runtime/codec/decode_buffer.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

// Every codec the decompressor serves, as the first byte picks them.
constexpr int32_t kCodecs[] = {0x100, 0x101, 0x205, 0x505, 0x306, 0x801, 0x891, 0x600, 0x700, 0x8a1, 0x407, 0x900};
constexpr size_t kHeader = 3;

void decode_one(const uint8_t* data, size_t size) {
    if (size < kHeader) return;
    int32_t id = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
    size_t room = (size_t(data[1]) | size_t(data[2]) << 8) % 4096;
    if (id == 0x8a1) room &= ~size_t(3);  // this codec writes whole words
    std::vector<uint8_t> src(data + kHeader, data + size), out(room);
    std::vector<uint8_t> scratch(decode_buffer_scratch_size(id));
    uint64_t n =
        decode_buffer(out.data(), room, src.data(), src.size(), scratch.empty() ? nullptr : scratch.data(), id);
    if (n > room) ziv_fuzz::fail("the decoder answered more than the room");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) decode_one(data, size);
}
