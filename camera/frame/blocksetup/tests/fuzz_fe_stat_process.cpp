// Statistics post-processing under the fuzzing engine: whatever the
// prepared headers, the unit buffers' sizes, the bundle, the completion
// record and the frame's record say. An input is a control block (rounds,
// which bundle buffers are present and whether each is small, the record's
// output-request and route bytes, the completion's modes and indices) then
// the bytes of the two prepared headers. The exposure output is full after
// its first message, so its waits run out. Whatever arrives: nothing stops,
// no buffer stays out of its pool, and the buffer taken from the pool after
// each one used (a spacer filled with a pattern) is never written. Each
// round follows a change of the dense AF grids, so that the headers' ROIs
// are mapped onto whatever grid they describe.
#include <cstring>

#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/blocksetup/stats_process.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/frame/blocksetup/tests/bundle_probe.h"
#include "camera/tests/camera_fuzz.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr unsigned long kBig = 0x6200, kSmall = 0x2000, kAlign = 64, kStride = 0, kBuffers = 34;
constexpr uint8_t kGuardByte = 0xC5;

using Probe = camtest::BundleProbe;

struct Sink : CObject {
    Sink() : CObject("Sink", nullptr) {}
};

// Buffers taken in pairs: the one used (zeroed) and a spacer behind it.
struct Taker {
    CBufferPoolStatic& pool;
    unsigned long block;
    CBuffer* spacers[kBuffers / 2] = {};
    uint32_t n = 0;
    CBuffer* take() {
        CBuffer* b = pool.Get(0);
        if (!b) return nullptr;
        memset(b->BlockAddress(0), 0, block);
        if (CBuffer* s = pool.Get(0)) {
            memset(s->BlockAddress(0), kGuardByte, block);
            spacers[n++] = s;
        }
        return b;
    }
    bool intact() const {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* g = static_cast<const uint8_t*>(spacers[i]->BlockAddress(0));
            for (unsigned long k = 0; k < block; ++k)
                if (g[k] != kGuardByte) return false;
        }
        return true;
    }
    void release() {
        for (uint32_t i = 0; i < n; ++i) spacers[i]->Release(false, false);
        n = 0;
    }
};

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const unsigned long bigSizes[1] = {kBig}, smallSizes[1] = {kSmall};
    CBufferPoolStatic big("FuzzBig", nullptr, kBuffers, 1, bigSizes, &kAlign, &kStride);
    CBufferPoolStatic small("FuzzSmall", nullptr, kBuffers, 1, smallSizes, &kAlign, &kStride);
    Taker bigs{big, kBig}, smalls{small, kSmall};
    Sink sink;
    CPipe ae("FuzzAE", nullptr, 1), others("FuzzOut", nullptr, 64);
    ae.AttachFilter(&sink);
    {
        Probe p;
        p.BindOutput(0, 0, CAlgoControl::kOutAE, &ae);
        for (uint32_t o : {CAlgoControl::kOutLTM, CAlgoControl::kOutDPCStat, CAlgoControl::kOutAFStat0,
                           CAlgoControl::kOutAWB, CAlgoControl::kOutLSC, CAlgoControl::kOutTME})
            p.BindOutput(0, 0, o, &others);
        const uint32_t rounds = 1 + byte() % 4;
        const uint16_t present = static_cast<uint16_t>(byte() | byte() << 8);
        const uint16_t smallMask = static_cast<uint16_t>(byte() | byte() << 8);
        CMsgQueue::sEntry e{};
        e.count = 5;
        for (uint32_t i = 0; i < 5; ++i) e.ref.buffers[i] = bigs.take();
        e.ref.extra[38] = byte();
        e.ref.extra[39] = byte();
        uint8_t done[26] = {};
        for (uint8_t& d : done) d = byte();
        const bool still = byte() & 1;
        p.Blocks(0)->fdOutputSize = static_cast<uint32_t>(byte()) << 8;
        // The two prepared headers from the rest of the input.
        for (uint32_t u = 0; u < 2; ++u) {
            uint8_t* h = static_cast<uint8_t*>(e.ref.buffers[3 + u]->BlockAddress(0));
            const size_t n = size > at ? (size - at < ridez::kStatsHeader ? size - at : ridez::kStatsHeader) : 0;
            if (n) memcpy(h, data + at, n);
            at += n;
        }
        CBuffer* bundle[ridez::kBundle] = {};
        for (uint32_t i = 0; i < ridez::kBundle; ++i)
            if (present >> i & 1) bundle[i] = (smallMask >> i & 1) ? smalls.take() : bigs.take();
        // Every round maps the headers' AF ROIs onto their grids.
        for (uint32_t u = 0; u < 2; ++u) p.Blocks(0)->stat[u].statWidth = 4096, p.Blocks(0)->stat[u].statHeight = 3072;
        for (uint32_t r = 0; r < rounds; ++r) {
            for (uint32_t u = 0; u < 2; ++u) p.StatUnitState(0, u)->denseAfChanged = 1;
            if (still) p.ChannelStatStillProcess(0, bundle, ridez::kBundle, &e, done);
            else p.ChannelStatProcess(0, bundle, ridez::kBundle, &e, done);
        }
        if (!bigs.intact() || !smalls.intact()) ziv_fuzz::fail("a buffer was written past its end");
        bigs.release(), smalls.release();
        uint64_t m = 0, b = 0;
        ae.Drain(&m, &b), others.Drain(&m, &b);
        for (CBuffer* x : bundle)
            if (x) x->Release(false, false);
        for (uint32_t i = 0; i < 5; ++i) e.ref.buffers[i]->Release(false, false);
        for (uint32_t o = 0; o < CAlgoControl::kOutputs; ++o) p.BindOutput(0, 0, o, nullptr);
    }  // the probe releases a held buffer
    if (big.BufferInPoolGet() != static_cast<long>(kBuffers) || small.BufferInPoolGet() != static_cast<long>(kBuffers))
        ziv_fuzz::fail("a buffer never went back to its pool");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 2000000, "an input did not end within its time");
}
