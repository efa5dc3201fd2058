// The exposure and white-balance filters' rig: a consumer that keeps the
// results it takes, and grey statistics frames with their metadata.
#pragma once
#include <string.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace aerig {

inline constexpr uint32_t kTiles = 32, kTileAt = 16512;
inline constexpr unsigned long kStatsBytes = kTileAt + kTiles * kTiles * 64 + 4608, kAlign = 64, kZero = 0;

// A consumer of one pipe that keeps each message's first buffer (the
// first 8), its own reference with it, for the test to read and give
// back; or, not keeping, gives every one straight back. It counts them.
class Sink : public CFilter {
public:
    explicit Sink(CPipe* pipe, bool keep = true) : CFilter("Sink", nullptr, 40, 1, 0, 0), mKeep(keep) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~Sink() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        if (mKeep && count && b[0] && kept < 8) got[kept++] = b[0], b[0] = nullptr;
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
        ++taken;
    }
    CBuffer* got[8] = {};
    std::atomic<uint32_t> kept{0}, taken{0};

private:
    bool mKeep;
};

// The next buffer a sink kept, waiting up to 100 ms of virtual time.
inline CBuffer* Take(Sink& s, uint32_t n) {
    for (int i = 0; i < 100 && s.kept <= n; ++i) ZIV_scheduler_pause(1000);
    return s.kept > n ? s.got[n] : nullptr;
}

struct Inputs {
    CBufferPoolStatic stats{"Stats", nullptr, 2, 1, &kStatsBytes, &kAlign, &kZero};
    const unsigned long metaBytes = sizeof(sMetaData);
    CBufferPoolStatic meta{"Meta", nullptr, 2, 1, &metaBytes, &kAlign, &kZero};
    // With `host` set the frames carry it as their host metadata (buffer 2).
    static constexpr unsigned long kHostBytes = 4096;
    CBufferPoolStatic hostPool{"Host", nullptr, 2, 1, &kHostBytes, &kAlign, &kZero};
    const uint8_t* host = nullptr;
    // With `host2` set as well, a second host metadata buffer (buffer 4).
    CBufferPoolStatic host2Pool{"Host2", nullptr, 2, 1, &kHostBytes, &kAlign, &kZero};
    const uint8_t* host2 = nullptr;
    uint32_t flickerFrequency = 0;  // capture's measured frequency in the frames
    uint32_t sifrAvailable = 0;
    uint8_t sifrEnable = 0;
    uint32_t frameType = 0;  // the next frames' exposure frame type
    uint32_t frameRateQ8 = 30 * 256;
    // A flicker section of this many bytes behind the tiles (none at 0),
    // sample k of value k.
    uint16_t flickerBytes = 0;
    uint16_t width = 640, height = 480;
    // The AE counter and no-defer flag the next frames carry; `echo`: each
    // rig frame carries the counter of the last result sent and the
    // no-defer flag, as a capture that applied every result at once (a
    // flash frame is in step, a suspend never waits).
    uint16_t aeCounter = 0;
    uint8_t noDefer = 0, mainFlashHistory = 0;
    // The frames' master flag (a camera alone drives itself), sync tag and
    // streaming channels.
    uint8_t master = 1, streaming = 0, aeStable = 0;
    uint32_t syncTag = 0;
    uint8_t awbHoldHint = 0, primaryStream = 0;
    // The infrared fields: strobe type, AE bracketing flags, the finished
    // bracketing capture's type, the bracketing-step byte.
    uint8_t strobeType = 0, aeBracketing = 0, bracketDone = 0, bracketStep = 0;
    // The next frames' last-bracket mark (the frame's bracket byte 3).
    uint8_t lastBracket = 0;
    bool echo = true;
    static constexpr uint32_t kFlickerAt = kTileAt + kTiles * kTiles * 64;
    // Row sums (a byte a row, at most 4608) in place of the flicker words,
    // and the applied integration time capture reports.
    std::vector<uint8_t> rowSums;
    uint32_t exposureUs = 0;
    // A grey frame of the given 8-bit level, its metadata numbered and
    // naming the exposure it was taken with.
    void Post(CPipe& pipe, uint32_t frame, uint32_t level, uint32_t lines = 200, uint16_t gain = 256,
              uint8_t bracket = 0, const uint8_t* descriptor = nullptr, unsigned long descriptorBytes = 0) {
        CBuffer* b[5] = {stats.Get(0), meta.Get(0), host ? hostPool.Get(0) : nullptr, nullptr,
                         host && host2 ? host2Pool.Get(0) : nullptr};
        ASSERT_TRUE(b[0] && b[1] && (!host || b[2]) && (!host || !host2 || b[4]));
        if (b[2]) memcpy(b[2]->BlockAddress(0), host, kHostBytes);
        if (b[4]) memcpy(b[4]->BlockAddress(0), host2, kHostBytes);
        auto* p = static_cast<uint8_t*>(b[0]->BlockAddress(0));
        memset(p, 0, kStatsBytes);
        const auto put16 = [&](uint32_t at, uint16_t v) { memcpy(p + at, &v, 2); };
        const auto put32 = [&](uint32_t at, uint32_t v) { memcpy(p + at, &v, 4); };
        put16(stathdr::kTilesAcross, kTiles);
        put16(stathdr::kTilesDown, kTiles);
        put16(stathdr::kTileWidth, 16 * kTiles);  // the region: tiles of 16 x 32
        put16(stathdr::kTileHeight, 32 * kTiles);
        put32(stathdr::kTileOffset, kTileAt);
        for (uint32_t t = 0; t < kTiles * kTiles; ++t)
            for (uint32_t f = 0; f < 2; ++f)
                for (uint32_t k = 0; k < 4; ++k) put32(kTileAt + t * 64 + 16 * k + 4 * f, k == 3 ? 512 : level * 512);
        if (flickerBytes) {
            put16(168, 1);
            put16(170, flickerBytes);
            put32(16272, kFlickerAt);
            for (uint32_t k = 0; k < flickerBytes / 4u; ++k) put32(kFlickerAt + 4 * k, k);
        }
        if (!rowSums.empty() && rowSums.size() <= 4608) {
            put16(168, 1);
            put16(170, static_cast<uint16_t>(rowSums.size()));
            put32(16272, kFlickerAt);
            memcpy(p + kFlickerAt, rowSums.data(), rowSums.size());
        }
        sMetaData m{};
        m.frameNumber = frame;
        m.exposureLines = lines;
        m.exposureUs = exposureUs;
        m.analogGain = gain;
        m.ispGain = 256;
        m.sifrRequest = bracket;
        m.aeFrameType = frameType;
        m.frameRateQ8 = frameRateQ8;
        m.width = width;
        m.height = height;
        m.aeCounter = aeCounter;
        m.noDefer = noDefer;
        m.aeMainFlashHistory = mainFlashHistory;
        m.aeMaster = master;
        m.syncTag = syncTag;
        m.awbHoldHint = awbHoldHint;
        m.primaryStream = primaryStream;
        m.streamingChannels = streaming;
        m.aeStable = aeStable;
        m.flickerFrequency = flickerFrequency;
        m.strobeType = strobeType;
        m.bracketBytes[3] = lastBracket;
        m.aeBracketing = aeBracketing;
        m.bracketDone = bracketDone;
        m.bracketStep = bracketStep;
        m.sifrAvailable = sifrAvailable;
        m.sifrEnable = sifrEnable;
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, b[4] ? 5 : b[2] ? 3 : 2, b, descriptorBytes, descriptor));
        ASSERT_EQ(pipe.Post(&msg, 0), 0);
        for (CBuffer* k : b)
            if (k) k->Release(false, false);
    }
};

struct Result {
    uint16_t request, counter;
    uint8_t aeDone, entries;
    uint32_t skip;
    sAEMetaData rec;
    aefilter::sAEResultTail tail;
};

// Records each result's request, counter, AE-done, bracket count and skip word.
class Recorder : public CFilter {
public:
    explicit Recorder(CPipe* pipe) : CFilter("Recorder", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~Recorder() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        if (count && b[0]) {
            const auto* p = static_cast<const uint8_t*>(b[0]->BlockAddress(0));
            sAEMetaData rec;
            memcpy(&rec, p, sizeof rec);
            aefilter::sAEResultTail t;
            memcpy(&t, p + aefilter::ResultTailOffset(), sizeof t);
            got.push_back({t.request, t.counter, t.aeDone, rec.entryCount, t.skip, rec, t});
        }
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<Result> got;
};

// One exposure filter on channel 0 with its pipes, pool and recorder.
struct Rig {
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    Inputs in;
    const unsigned long outBytes = 8448;
    CBufferPoolStatic out{"AEFLASHDATA", nullptr, 4, 1, &outBytes, &kAlign, &kZero};
    CPipe algo{"Algo2AE", nullptr, 4}, ic{"AE2IC", nullptr, 8};
    Recorder rec{&ic};
    CAECorvane ae{"AE", nullptr};
    uint32_t frame = 0;
    Rig() {
        EXPECT_EQ(ae.BindInput(0, 0, 0, &algo), 0);
        EXPECT_EQ(ae.BindOutput(0, 0, 0, &ic), 0);
        EXPECT_EQ(ae.BindBufferPool(0, 0, 0, &out), 0);
        EXPECT_EQ(ae.ChannelStart(0), 0);
    }
    ~Rig() {
        ae.ChannelStop(0, -1);
        delete registry;
    }
    // A frame of the type, then the state it left.
    int Frame(uint32_t type, uint32_t level = 30) {
        in.frameType = type;
        if (in.echo) {
            in.aeCounter = ae.Record(0)->updateCounter;
            in.noDefer = 1;
        }
        in.Post(algo, ++frame, level);
        ZIV_scheduler_pause(3000);
        return ae.MachineState(0);
    }
};

}  // namespace aerig
}  // namespace camtest
