// The structured-light reference decoder under the fuzzing engine: an
// input is a reference file (the first byte picks the capacity, in 64-byte
// steps up to 16 KiB). Whatever arrives: a result from -7 to the capacity,
// nothing written past the capacity, and nothing at all on a refusal
// before the block decoder.
#include <cstring>
#include <vector>

#include "camera/algorithms/depth/reference_decode.h"
#include "tools/fuzz/fuzz_target.h"

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    constexpr size_t kGuard = 64;
    constexpr uint8_t kCanary = 0xA5;
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        if (size < 1) continue;
        const size_t capacity = (static_cast<size_t>(data[0]) + 1) * 64;
        std::vector<uint8_t> out(capacity + kGuard, kCanary);
        const int r = DecodeLZ4(data + 1, size - 1, out.data(), capacity);
        if (r < refcodec::kTooLarge || r > static_cast<int>(capacity)) ziv_fuzz::fail("result out of range");
        for (size_t i = capacity; i < out.size(); ++i)
            if (out[i] != kCanary) ziv_fuzz::fail("written past the capacity");
        if (r == refcodec::kCorrupt || r == refcodec::kWrongLength || r >= 0) continue;
        for (size_t i = 0; i < capacity; ++i)
            if (out[i] != kCanary) ziv_fuzz::fail("a refusal wrote the destination");
    }
}
