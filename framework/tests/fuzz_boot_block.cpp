// The host's boot block under the fuzzing engine: the input is the block's
// sixteen words (little-endian; missing words 0; the region's base and size
// are the local region's) and its own address as an offset into the shared
// region (a seventeenth word). A block that passes
// the check names only memory inside the shared region: the channel table
// at its area, the extra heap and the log buffer where they are given.
#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "framework/boot/handshake.h"
#include "framework/channels/channel_table.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace ruzhost;

void check_block(const uint8_t* data, size_t size) {
    uint32_t w[17] = {};
    std::memcpy(w, data, std::min(size, sizeof w));
    w[kBootSharedBase] = uint32_t(kLocalSharedBase);
    w[kBootSharedSize] = uint32_t(kLocalSharedSize);
    const uint64_t block = kLocalSharedBase + (uint64_t(w[16]) % kLocalSharedSize & ~uint64_t{3});
    if (RuzBootBlockCheck(w, block)) return;
    const uint64_t area =
        w[kBootTableArea] > kRuzChannelTable.areaBytes ? w[kBootTableArea] : kRuzChannelTable.areaBytes;
    const bool inside =
        RuzInSharedRegion(w[kBootTableAddress], area) &&
        (!w[kBootExtraHeapSize] || RuzInSharedRegion(w[kBootExtraHeapBase], w[kBootExtraHeapSize])) &&
        (!w[kBootLogBuffer] || RuzLogBufferCheck(w) || RuzInSharedRegion(w[kBootLogBuffer], w[kBootLogBytes]));
    if (!inside) ziv_fuzz::fail("an accepted boot block names memory outside the shared region");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    fwtest::Framework f;
    f.h.run_as_thread(
        [&] {
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) {
                // Each block is checked against the region it names.
                RuzSharedRegionSet(kLocalSharedBase, kLocalSharedSize);
                check_block(data, size);
            }
        },
        0, 30);
    if (f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + f.h.halt_message());
}
