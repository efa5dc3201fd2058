// The AF records as laid: named fields read back from their byte offsets,
// the one-shot getter's frames (focus done once, the lens request), and the
// scan-history command at a count past the host record's 16 entries.
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_debug.h"
#include "camera/algorithms/af/af_ridez.h"
#include "camera/algorithms/af/tests/af_stats_rig.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;

template <typename T>
T At(const void* record, size_t offset) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// Window w's combined score at a lens position, peaking at 128; the frame's
// is their average.
uint64_t Score(uint16_t pos, unsigned w) {
    return (1000 + 10 * static_cast<uint64_t>(255 - (pos > 128 ? pos - 128 : 128 - pos))) * (w + 1);
}
uint64_t FrameScore(uint16_t pos, unsigned windows = 2) {
    uint64_t sum = 0;
    for (unsigned w = 0; w < windows; ++w) sum += Score(pos, w);
    return sum / windows;
}

// One frame's statistics at a lens position, scored by the core. The core
// reads them again for the frame's metadata: they stay until the next frame.
void Feed(CAFAFERidez& core, uint16_t pos, unsigned windows = 2, sCIspMetaDataSharedAF* host = nullptr) {
    static std::unique_ptr<aftest::StatsRig> held;
    held = std::make_unique<aftest::StatsRig>();
    aftest::StatsRig& r = *held;
    for (unsigned w = 0; w < windows; ++w) {
        r.Window(w);
        r.Filter(w, 6, Score(pos, w));  // luma filter 2
    }
    ASSERT_TRUE(core.SetStats(r.Stats(), r.Bytes()));
    core.ComputeWeightedAFScore(host, nullptr, false, false, false, false);
}

TEST(AfMetadata, OneShotGetterAtItsOffsets) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
        std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
        std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};
        core->SetInitialPosition(77);
        core->GetMetaData(md.get(), host.get());
        // No mode: the best position, then the override below 256.
        EXPECT_EQ(At<uint16_t>(md.get(), 8), 77);
        EXPECT_EQ(At<int32_t>(md.get(), 820), 0);
        core->FocusPosOverride(200);
        core->GetMetaData(md.get(), host.get());
        EXPECT_EQ(At<uint16_t>(md.get(), 8), 200);
        EXPECT_EQ(At<uint16_t>(md.get(), 784), 77);  // the previous lens position
        core->FocusPosOverride(256);
        core->SingleAF(false);
        Feed(*core, 77);
        core->ProcessSingleAF(ScanFlags{});
        core->GetMetaData(md.get(), host.get());
        EXPECT_EQ(At<uint16_t>(md.get(), 2), 3);    // status
        EXPECT_EQ(At<uint8_t>(md.get(), 10), 1);    // valid
        EXPECT_EQ(At<uint16_t>(md.get(), 8), 0);    // the first search position
        EXPECT_EQ(At<uint32_t>(md.get(), 16), 4u);  // armed, next index 0
        EXPECT_EQ(At<uint16_t>(md.get(), 776), 1);  // one-shot active
        EXPECT_EQ(At<int32_t>(md.get(), 820), 1);   // focus mode code
        EXPECT_EQ(At<int32_t>(md.get(), 888), -1);
        EXPECT_EQ(At<uint8_t>(md.get(), 760), 255);      // window weights
        EXPECT_EQ(At<uint16_t>(host.get(), 8), 0xFFFF);  // no index measured yet
        EXPECT_EQ(At<uint16_t>(host.get(), 2722), 1);
        EXPECT_EQ(At<uint16_t>(host.get(), 3388), 1);
        EXPECT_EQ(At<uint16_t>(host.get(), 430), 75);
        EXPECT_EQ(At<uint32_t>(host.get(), 2748), 0u);  // the code before: none
        unsigned done = 0, frames = 0;
        for (; frames < 20; ++frames) {
            Feed(*core, md->lensPosition, 2, host.get());
            core->ProcessSingleAF(ScanFlags{});
            core->GetMetaData(md.get(), host.get());
            core->GetScanHistoryMetaData(host.get());
            done += md->focusDone;
            if (frames == 1) {
                EXPECT_EQ(At<uint64_t>(md.get(), 56), Score(32, 0));  // window 0, this frame
                EXPECT_EQ(At<uint64_t>(md.get(), 64), Score(32, 1));
                EXPECT_EQ(At<uint64_t>(md.get(), 184), 0u);  // slot 2: none in the old statistics
                EXPECT_EQ(At<uint64_t>(host.get(), 0), FrameScore(32));
                EXPECT_EQ(At<uint64_t>(host.get(), 28 + 8), Score(32, 1));  // the host's window 1
                EXPECT_EQ(At<uint16_t>(host.get(), 8), 32);
            }
        }
        EXPECT_EQ(done, 1u);
        EXPECT_EQ(At<uint16_t>(md.get(), 8), 128);
        EXPECT_EQ(At<uint16_t>(host.get(), 10), 128);
        EXPECT_EQ(At<uint32_t>(host.get(), 436), 9u);
        EXPECT_EQ(At<uint16_t>(host.get(), 440 + 2 * 8), 255);
        EXPECT_EQ(At<uint64_t>(host.get(), 472 + 8 * 4), Score(128, 0));        // window 0, entry 4
        EXPECT_EQ(At<uint64_t>(host.get(), 472 + 128 + 8 * 4), Score(128, 1));  // window 1
        EXPECT_EQ(At<uint64_t>(host.get(), 472 + 256), 0u);                     // window 2 not in use
        EXPECT_EQ(At<uint64_t>(host.get(), 2588 + 8 * 8), FrameScore(255));
        EXPECT_EQ(At<uint64_t>(host.get(), 2588 + 8 * 9), 0u);
        EXPECT_EQ(At<uint32_t>(host.get(), 2748), 1u);  // back to no mode: the code before was 1
    });
}

TEST(AfMetadata, ScanHistoryCommandTakesAllPositions) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
        uint8_t pos[20];
        for (unsigned i = 0; i < 20; ++i) pos[i] = static_cast<uint8_t>(10 * i);
        ASSERT_TRUE(core->SetSearchPosition(pos, 20));
        std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
        std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};
        core->SingleAF(false);
        for (unsigned f = 0; f < 22; ++f) {
            Feed(*core, md->lensPosition, 3);
            core->ProcessSingleAF(ScanFlags{});
            core->GetMetaData(md.get(), host.get());
        }
        core->GetScanHistoryMetaData(host.get());
        EXPECT_EQ(host->scanHistoryCount, 20u);
        EXPECT_EQ(host->scanHistoryPositions[15], 150);
        EXPECT_EQ(host->frameScoreHistory[15], FrameScore(150, 3));
        std::unique_ptr<sCIspAFScoreHistory[]> h{new sCIspAFScoreHistory[16]{}};
        uint16_t positions[256] = {};
        uint32_t count = 0;
        core->ScanHistoryGet(&count, positions, h.get());
        EXPECT_EQ(count, 20u);
        EXPECT_EQ(positions[19], 190);
        EXPECT_EQ(h[2].valid, 1);
        EXPECT_EQ(h[3].valid, 0);
        EXPECT_EQ(h[2].scores[19], Score(190, 2));
    });
}

// A scan of the filter banks: the contrast-AF debug section's blocks, zero
// past the history's 16 entries and for a window not in use, and the blur
// one's object history.
TEST(AfMetadata, DebugSectionsOfANewStatisticsScan) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
        std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};
        std::unique_ptr<sCIspMetaDataSharedCBAFDebug> dbg{new sCIspMetaDataSharedCBAFDebug{}};
        std::unique_ptr<sCIspMetaDataSharedBlurAFDebug> blur{new sCIspMetaDataSharedBlurAFDebug{}};
        std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
        memset(dbg.get(), 0xEE, sizeof *dbg);
        // No history buffers: nothing written.
        core->GetNewStatsScanHistoryMetaData(host.get(), dbg.get(), blur.get(), nullptr, true, 0x100);
        EXPECT_EQ(At<uint32_t>(dbg.get(), 0), 0xEEEEEEEEu);
        ASSERT_TRUE(core->AllocateAFHistoryBuffers(kHistoryBytes));
        ScanFlags f;
        f.newStats = true;
        core->SingleAF(false);
        for (unsigned i = 0; i < 6; ++i) {
            aftest::StatsRig r;
            r.Window(0), r.Window(2);  // window 1 not in use
            r.Filter(0, 4, 100 + i), r.Filter(2, 4, 300 + i), r.Filter(2, 2, 8);
            r.FocusValue(2, 0, 70 + i);
            ASSERT_TRUE(core->SetStats(r.Stats(), r.Bytes()));
            core->ComputeWeightedAFScore(host.get(), nullptr, true, false, false, false);
            core->ProcessSingleAF(f);
            core->GetMetaData(md.get(), host.get());
        }
        md->lensStepMicrons = 1.25f;
        core->GetNewStatsScanHistoryMetaData(host.get(), dbg.get(), blur.get(), md.get(), true, 0x100);
        const unsigned n = core->ScanHistoryCount();
        ASSERT_EQ(n, 5u);
        EXPECT_EQ(At<uint32_t>(dbg.get(), 0), 5u);
        EXPECT_EQ(At<uint16_t>(dbg.get(), 4 + 2 * 4), 128);
        EXPECT_EQ(At<uint16_t>(dbg.get(), 36), 0xEEEE);                       // the focus hint's block, not the core's
        EXPECT_EQ(At<uint64_t>(dbg.get(), 1004 + 8 * 2), (105u + 305u) / 2);  // slot 2's average
        EXPECT_EQ(At<uint64_t>(dbg.get(), 1084 + 128 * 2 + 8 * 2), 305u);     // slot 2, window 2
        EXPECT_EQ(At<uint64_t>(dbg.get(), 1084 + 128 * 8 + 8 * 2), 8u << 7);  // slot 8: plane 2
        EXPECT_EQ(At<uint64_t>(dbg.get(), 1084 + 128 * 2 + 8 * 1), 0u);       // window 1
        // Slot 2's weighted history: entry e scored at count e, the last
        // of them still 0 beyond the count.
        EXPECT_EQ(At<uint64_t>(dbg.get(), 2448 + 128 * 2 + 8 * 4), (105u + 305u) / 2);
        EXPECT_EQ(At<uint64_t>(dbg.get(), 2448 + 128 * 2 + 8 * 5), 0u);
        // Per slot and window index: window 2 is the second window in use.
        EXPECT_EQ(At<uint64_t>(dbg.get(), 3728 + 2048 * 2 + 128 * 2 + 8 * 0), 301u);
        EXPECT_EQ(At<uint64_t>(dbg.get(), 3728 + 2048 * 2 + 128 * 0 + 8 * 4), 105u);
        EXPECT_EQ(At<uint64_t>(dbg.get(), 3728 + 2048 * 2 + 128 * 1 + 8 * 0), 0u);
        EXPECT_EQ(At<uint64_t>(dbg.get(), 3728 + 2048 * 2 + 128 * 2 + 8 * 5), 0u);
        EXPECT_EQ(At<uint32_t>(dbg.get(), 25656), 1u);
        EXPECT_EQ(At<float>(dbg.get(), 25660), 1.25f);
        EXPECT_EQ(At<int32_t>(dbg.get(), 28104 + 4), 11718);              // flat planes: the default G
        EXPECT_EQ(At<float>(dbg.get(), 28904 + 64 * 5 + 4 * 2), 100.0f);  // valid pixels, again
        EXPECT_EQ(At<int32_t>(dbg.get(), 30136 + 4), 256);                // no override
        EXPECT_EQ(At<float>(dbg.get(), 30316 + 512), 1.0f);               // jitter weight A of window 0
        // The blur section: its object history, none measured.
        EXPECT_EQ(At<uint16_t>(blur.get(), 5324), 0);
        EXPECT_EQ(At<double>(blur.get(), 46220), 0.0);
        EXPECT_EQ(At<uint32_t>(blur.get(), 48268 + 12), 0xFFFFFFFFu);  // no blur data missed
        // The host's per-window arrays by window index: window 1 not in use.
        core->GetScanHistoryMetaData(host.get());
        EXPECT_EQ(host->windowScoreHistory[0][4], 105u);
        EXPECT_EQ(host->windowScoreHistory[1][0], 0u);
        EXPECT_EQ(host->windowScoreHistory[2][0], 301u);
        EXPECT_EQ(host->windowScoreHistory[2][5], 0u);
        std::unique_ptr<sCIspAFScoreHistory[]> h{new sCIspAFScoreHistory[16]{}};
        uint16_t positions[256] = {};
        uint32_t count = 0;
        core->ScanHistoryGet(&count, positions, h.get());
        EXPECT_EQ(h[1].valid, 0);
        EXPECT_EQ(h[2].valid, 1);
        EXPECT_EQ(h[2].scores[3], 304u);
        core->ScanHistoryGet(&count, positions, h.get(), true);  // Vorlex: the first focus values
        EXPECT_EQ(h[2].scores[3], 74u);
        EXPECT_EQ(h[0].scores[3], 0u);
        // The frame's AF record: the channel means and the tallest window.
        EXPECT_EQ(md->maxWindowHeight, 4096u);
        EXPECT_EQ(md->floatingWindowIndex, 0xFFFF);
    });
}

TEST(AfMetadata, GravityAngle) {
    const float x[] = {0, 1, 0, 0}, y[] = {0, 0, 1, -1}, z[] = {0, 0, 0, 0};
    EXPECT_FLOAT_EQ(GetMaxGravityAngle(x, y, z, 4), 3.14159265f);
    EXPECT_FLOAT_EQ(GetMaxGravityAngle(x, y, z, 3), 1.57079633f);
    EXPECT_FLOAT_EQ(GetMaxGravityAngle(x, y, z, 1), 0);
}

}  // namespace
