// The host's AE section: the averaging grid and the face histogram, the
// exposure tables' 40 words, faces and bodies bounded to eight, the loop's
// and flash frame's conditions; the flash lux; the gain cap; the copy.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// The section is filled with this byte before a write, so finding it afterwards shows the write
// skipped that offset. A test value that equals it would hide a write.
constexpr uint8_t kUntouched = 0xA5;

// The caller keeps at + 2 within the vector, as the index is not checked. memcpy lets a field be
// read at whatever alignment its offset has.
uint16_t U16(const std::vector<uint8_t>& h, uint32_t at) {
    uint16_t v;
    memcpy(&v, &h[at], 2);
    return v;
}
uint32_t U32(const std::vector<uint8_t>& h, uint32_t at) {
    uint32_t v;
    memcpy(&v, &h[at], 4);
    return v;
}

// The members point at each other: c reads in, and in points at applied. A copied Host would still
// refer to the original's members, so each test builds its own in place.
struct Host {
    CAEAFE c{"c", nullptr, 0};
    aecore::sAEMetaData applied{};
    aecore::AE_Input in{};
    // Parentheses are needed here: braces would make a vector of two elements, the size and the
    // fill, instead of a full section.
    std::vector<uint8_t> h = std::vector<uint8_t>(CAEAFE::kHostAEBytes, kUntouched);
    Host() {
        in.applied = &applied;
        c.aeInput = &in;
    }
    void Write() { c.GetHostMetaData(h.data(), static_cast<uint32_t>(h.size())); }
};

TEST(AEHostMetaData, TheGridThenTheFaceHistogram) {
    Camera cam;
    cam.run([&] {
        // The histogram follows the grid directly, so its offset moves with the size: 256 cells
        // put it at 0x254 + 512, 64 cells at 0x254 + 128.
        for (uint32_t grid : {16u, 8u}) {
            Host t;
            t.c.numTilesX = t.c.numTilesY = grid;
            // All 16 x 16 cells are filled even for the 8 x 8 grid. Its last cell is then 7 * 16 +
            // 7 = 119 at packed index 63, which shows that the source stride stays 16 while the
            // output is packed.
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t c = 0; c < 16; ++c) t.c.lowResLuma[r][c] = 0x10000 + r * 16 + c;  // truncated to 16 bits
            for (uint32_t i = 0; i < 256; ++i) t.c.fd.state.histogram[i] = static_cast<uint16_t>(1000 + i);
            t.Write();
            const uint32_t n = grid * grid;
            EXPECT_EQ(U16(t.h, 0x254), 0u);
            EXPECT_EQ(U16(t.h, 0x254 + 2 * (n - 1)), (grid - 1) * 16 + grid - 1);
            EXPECT_EQ(U16(t.h, 0x254 + 2 * n), 1000u);
            EXPECT_EQ(U16(t.h, 0x254 + 2 * (n + 255)), 1255u);
            // The small grid uses 64 + 256 = 320 entries of the 512 that the large one fills. The
            // first and last bytes of the remainder must keep the fill.
            if (grid == 8) {
                EXPECT_EQ(t.h[0x254 + 2 * 320], kUntouched);
                EXPECT_EQ(t.h[0x254 + 2 * 511 + 1], kUntouched);
            }
            EXPECT_EQ(U16(t.h, 0x0A), 1u);
        }
    });
}

TEST(AEHostMetaData, ExposureTablesFillFortyWordsAndWarn) {
    Camera cam;
    std::vector<uint32_t> words;
    cam.run([&] {
        Host t;
        // Sixteen main and four SIFR entries at two words each make exactly 40 words, so the
        // second table starts at word 32.
        aecore::sExposureGainLUT main{}, sifr{};
        main.count = 16;
        for (uint32_t i = 0; i < 16; ++i) main.entries[i] = {1000u * (i + 1), 256 + i, {}, 0};
        sifr.count = 4;
        for (uint32_t i = 0; i < 4; ++i) sifr.entries[i] = {77u + i, 512 + i, {}, 0};
        t.c.expGainTable[aecore::kTypeCustomAE] = &main;
        t.c.sifrExpGainTable[aecore::kTypeCustomAE] = &sifr;
        // Set before Write(), as the size warning counted at the end is expected during that call.
        // The warning does not shorten the output: all 40 words are still checked.
        t.c.DbgLevelSet(20);
        t.Write();
        // Read out here because the Host ends with the lambda. The 41st word lies just past the
        // tables and shows they did not run into the next field.
        for (uint32_t w = 0; w < 41; ++w) words.push_back(U32(t.h, 0xD0 + 4 * w));
        EXPECT_EQ(t.h[0xA1], 16);
        EXPECT_EQ(t.h[0xA3], 4);
        EXPECT_EQ(t.h[0xA0], 4);
    });
    EXPECT_EQ(words[0], 1000u);
    EXPECT_EQ(words[31], 256u + 15);
    EXPECT_EQ(words[32], 77u);
    EXPECT_EQ(words[39], 512u + 3);
    EXPECT_EQ(words[40], 0u);  // 0x170: the turn-off EIT in seconds, 0 s
    EXPECT_EQ(Camera::count("c: exposure table size (40) too large!"), 1u);
}

TEST(AEHostMetaData, FacesAndBodiesStopAtEight) {
    Camera cam;
    cam.run([&] {
        Host t;
        // Being static, the node keeps its contents if the test is repeated, so the fields checked
        // below are all assigned again.
        static aecore::sDetectionNode node{};
        // Only the low byte, 0x34, reaches the section.
        node.zerxID = 0x1234;
        node.faceCount = 16;
        for (uint32_t i = 0; i < 16; ++i) {
            node.faces[i].Id = 40 + i;
            node.faces[i].window = {0.25f, 0.5f, 0.1f, 0.2f};
            // The roll is stored in steps of 30 degrees, rounded to nearest: 45 / 30 = 1.5 gives
            // 2, and -44 / 30 = -1.47 gives -1.
            node.faces[i].roll = i == 0 ? 45.0f : -44.0f;
            node.faces[i].frt = 1;
            node.faces[i].unmatch = i == 1;
        }
        for (uint32_t i = 0; i < 10; ++i) {
            node.objects[i].category = 1;
            node.objects[i].window = {0.5f, 0.5f, 0.5f, 0.25f};
        }
        // Nine entries of category 1 remain, still one more than the section takes.
        node.objects[0].category = 0;
        // Windows far outside or not numbers saturate.
        node.faces[2].window.x = 1e9f;
        node.faces[2].roll = -1e9f;
        node.faces[3].window.x = NAN;
        t.in.detections = &node;
        // Windows are fractions of the input size: x is 0.25 * 1000 = 250, y is 0.5 * 800 = 400,
        // and a body's height is 0.25 * 800 = 200.
        t.in.inputWidth = 1000;
        t.in.inputHeight = 800;
        t.Write();
        EXPECT_EQ(t.h[0x174], 0x34);
        EXPECT_EQ(t.h[0x175], 8);
        EXPECT_EQ(t.h[0x176], 8);
        // Face records are 12 bytes apart, so eight of them end at 0x178 + 96 = 0x1D8, where the
        // 8-byte body records begin.
        EXPECT_EQ(U16(t.h, 0x178), 250u);
        EXPECT_EQ(U16(t.h, 0x178 + 2), 400u);
        EXPECT_EQ(t.h[0x178 + 8], 40);
        EXPECT_EQ(t.h[0x178 + 9], 1);
        EXPECT_EQ(t.h[0x178 + 12 + 9], 0);                   // unmatched
        EXPECT_EQ(static_cast<int8_t>(t.h[0x178 + 10]), 2);  // 1.5 away from zero
        EXPECT_EQ(static_cast<int8_t>(t.h[0x178 + 12 + 10]), -1);
        EXPECT_EQ(t.h[0x178 + 11], kUntouched);
        EXPECT_EQ(static_cast<int16_t>(U16(t.h, 0x178 + 24)), 32767);
        EXPECT_EQ(static_cast<int8_t>(t.h[0x178 + 24 + 10]), -128);
        // Face 3 has the NaN x, which must come out as 0.
        EXPECT_EQ(U16(t.h, 0x178 + 36), 0u);
        EXPECT_EQ(U16(t.h, 0x1D8 + 6), 200u);
        EXPECT_EQ(t.h[0x1D8 + 64], kUntouched);  // nothing past the eighth body
    });
}

TEST(AEHostMetaData, LoopAndFlashFrameConditions) {
    Camera cam;
    cam.run([&] {
        Host off;
        off.Write();  // not in the AE loop, no flash frame
        // The first four offsets wait for aeLoop and the last four for flashFrame, as the later
        // writes on the other host show.
        for (uint32_t at : {0x10u, 0x1468u, 0x14CCu, 0x7F4u, 0xC44u, 0xE44u, 0x1044u, 0x1244u})
            EXPECT_EQ(off.h[at], kUntouched) << at;
        Host on;
        on.in.aeLoop = 1;
        on.c.isStable = true;
        on.c.brightnessRatio = 300;
        on.c.flashMixMatrix[0][1] = 512;
        on.c.flashMixMatrix[15][15] = 9;
        on.Write();
        EXPECT_EQ(U32(on.h, 0x10), 1u);
        EXPECT_EQ(U16(on.h, 0x14CC), 300u);
        EXPECT_EQ(U16(on.h, 0x1468), 256u);
        // The mix matrix's rows packed X a row (16 x 16 here).
        EXPECT_EQ(U16(on.h, 0x7F4 + 2), 512u);
        EXPECT_EQ(U16(on.h, 0x7F4 + 2 * 255), 9u);
        for (uint32_t at : {0xC44u, 0xE44u, 0x1044u, 0x1244u}) EXPECT_EQ(on.h[at], kUntouched) << at;
        // The running face count and the one the flash-off snapshot kept.
        on.c.flashFaceCount = 3;
        on.c.StoreAEParamsWithFlashOff();
        // Changed after the snapshot, so the two fields must differ: 5 is the running count and 3
        // the stored one.
        on.c.flashFaceCount = 5;
        on.Write();
        EXPECT_EQ(U32(on.h, 0x7C8), 5u);
        EXPECT_EQ(U32(on.h, 0x7E8), 3u);
        // Word 54 lands by its index, at 0x6D4 + 4 * 54 = 0x7AC. Word 55 would follow at 0x7B0 but
        // is expected at 0x7C4.
        on.c.fd.bodyDebug.w[55] = 0x12345678;
        on.c.fd.bodyDebug.w[54] = 0x2222;
        on.Write();
        EXPECT_EQ(U32(on.h, 0x7C4), 0x12345678u);  // the detector frame id
        EXPECT_EQ(U32(on.h, 0x6D4 + 4 * 54), 0x2222u);
        // The loop flag stays set from above. The four maps that appear now hold 256 16-bit cells
        // each, hence the 0x200 between their offsets.
        on.in.flashFrame = 1;
        on.c.flashLux = 321;
        on.c.flash.flashOffLuma[0][0] = 77;
        on.c.flash.flashOffHighlights[0][1] = 5;
        on.c.flash.preflashHighlights[15][15] = 6;
        on.c.flash.preflashLuma[0][0] = 88;
        on.Write();
        EXPECT_EQ(U32(on.h, 0x24), 321u);
        EXPECT_EQ(U16(on.h, 0xC44), 77u);
        EXPECT_EQ(U16(on.h, 0xE44 + 2), 5u);
        EXPECT_EQ(U16(on.h, 0x1044), 88u);
        EXPECT_EQ(U16(on.h, 0x1244 + 2 * 255), 6u);
        // A section too short for a field leaves it out.
        std::vector<uint8_t> tiny(0x20, kUntouched);
        // The stated length is shorter than the buffer, so an overrun would show. The word at 0x10
        // ends at 0x14 and fits; the one at 0x14 would end at 0x18, past 0x16, and is dropped
        // whole.
        on.c.GetHostMetaData(tiny.data(), 0x16);
        EXPECT_EQ(tiny[0x0A], 1);
        EXPECT_EQ(U32(tiny, 0x10), 1u);
        EXPECT_EQ(tiny[0x14], kUntouched);
    });
}

TEST(AEHostMetaData, FlashLuxAndItsSlowSyncWeight) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        c.flash.flashOff.luxEstimate = 100;
        c.flash.preflash.luxEstimate = 150;  // D = 50 at unit factors
        // 256 stands for a factor of 1.0, so the later 256 * 100 scales D by 100.
        c.flash.r1 = c.flash.r2 = 256;
        aecore::sAEMetaData m{};
        c.EstimateFlashLux(&m);
        EXPECT_FLOAT_EQ(m.lux, 140.0f);
        c.flash.flashOff.luxLevel = 99;
        // With no gain from the flash, the result is the flash-off luxLevel, 99, not its
        // luxEstimate of 100.
        c.flash.preflash.luxEstimate = 50;  // below the flash-off lux
        c.EstimateFlashLux(&m);
        EXPECT_FLOAT_EQ(m.lux, 99.0f);
        // The weight falls as the argument rises. 0.65 is midway between 1.0 and 0.3, and 0.15
        // midway between 0.3 and 0, so 15 and 900 test the slopes between the levels.
        EXPECT_NEAR(CAEAFE::SlowSyncFlashOffWeight(15), 0.65f, 1e-5f);
        EXPECT_FLOAT_EQ(CAEAFE::SlowSyncFlashOffWeight(500), 0.3f);
        EXPECT_FLOAT_EQ(CAEAFE::SlowSyncFlashOffWeight(5), 1.0f);
        EXPECT_FLOAT_EQ(CAEAFE::SlowSyncFlashOffWeight(900), 0.15f);
        EXPECT_FLOAT_EQ(CAEAFE::SlowSyncFlashOffWeight(2000), 0.0f);
        // Slow sync: 0.3 x (F + w1 D), at least P.
        c.flash.slowSyncInUse = 1;
        // D is now 1000, and 0.3 * (100 + 0.3 * 1000) = 120 is below P, so P itself is returned.
        c.flash.preflash.luxEstimate = 1100;
        c.EstimateFlashLux(&m);
        EXPECT_FLOAT_EQ(m.lux, 1100.0f);
        c.flash.r1 = 256 * 100;  // 0.3 x (100 + 0.3 x 100000)
        c.EstimateFlashLux(&m);
        EXPECT_FLOAT_EQ(m.lux, 9030.0f);
        // The formula gives 0.3 * (100 + 0.3 * 1000000) = 90030, which is held to the 16-bit
        // maximum in both the metadata and flashLux.
        c.flash.r1 = 256 * 1000;
        c.EstimateFlashLux(&m);
        EXPECT_FLOAT_EQ(m.lux, 65535.0f);
        EXPECT_EQ(c.flashLux, 65535u);
    });
}

TEST(AEHostMetaData, GainCapAndTheSecondOutputsCopy) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        c.maxHighAGC = 16384;
        c.gainCapRemainder = 256;
        EXPECT_EQ(c.GetGainCap(), 16384u);
        // The remainder is a multiplier in 1/256 steps: 16384 * 512 / 256 = 32768.
        c.gainCapRemainder = 512;
        EXPECT_EQ(c.GetGainCap(), 32768u);
        std::vector<uint8_t> a(CAEAFE::kHostAEBytes, 1), b(CAEAFE::kHostAEBytes, 2);
        // A null on either side must make the call return without copying. The destination comes
        // first.
        CAEAFE::CopyHostMetaData(nullptr, a.data());
        CAEAFE::CopyHostMetaData(b.data(), nullptr);
        EXPECT_EQ(b, std::vector<uint8_t>(CAEAFE::kHostAEBytes, 2));
        CAEAFE::CopyHostMetaData(b.data(), a.data());
        // The offsets sit at the edges of the copied ranges: 0x0A and 0x0B come across while 0x09
        // and 0x0C stay, and 0x23 comes across while 0x24 stays.
        for (uint32_t at : {0x0Au, 0x0Bu, 0x14u, 0x23u, 0x23Cu, 0x68Cu, 0x6A3u}) EXPECT_EQ(b[at], 1) << at;
        for (uint32_t at : {0x09u, 0x0Cu, 0x24u, 0x240u, 0x690u}) EXPECT_EQ(b[at], 2) << at;
    });
}

// The exposure filter writes a processed frame's AE section (header word
// 28) within the buffer's room; a frame without one is left alone.
TEST(AEHostMetaData, TheFilterWritesTheFramesSection) {
    Camera cam;
    std::vector<uint8_t> got;
    cam.run([&] {
        aerig::Rig r;
        static uint8_t host[aerig::Inputs::kHostBytes];
        memset(host, 0xA5, sizeof host);
        const uint32_t zero = 0, at = 2048;
        memcpy(host + 20, &zero, 4);  // no control section
        // This header word holds the section's offset from the start of the host buffer, so every
        // field checked below is at 2048 plus its own offset.
        memcpy(host + 28, &at, 4);
        r.in.host = host;
        // The pool's two buffers: the frame's keeps what the filter left in
        // it (the other is all zeros).
        CBuffer* b[2] = {r.in.hostPool.Get(0), r.in.hostPool.Get(0)};
        ASSERT_TRUE(b[0] && b[1]);
        const uint8_t* h[2] = {static_cast<const uint8_t*>(b[0]->BlockAddress(0)),
                               static_cast<const uint8_t*>(b[1]->BlockAddress(0))};
        // Both buffers go back before the frame runs, since the filter needs one from this pool of
        // two. The block addresses noted above are used again afterwards.
        b[0]->Release(false, false);
        b[1]->Release(false, false);
        r.Frame(0);
        // Byte 2047 lies just before the section, so it still has the fill only in the buffer that
        // received the host data.
        const uint8_t* frame = h[0][2047] == 0xA5 ? h[0] : h[1];
        got.assign(frame, frame + aerig::Inputs::kHostBytes);
    });
    // Checked first because U16 and U32 index without bounds, and got stays empty if the lambda
    // returned early.
    ASSERT_EQ(got.size(), aerig::Inputs::kHostBytes);
    EXPECT_EQ(U16(got, 2048 + 0x0A), 1u);
    EXPECT_EQ(U32(got, 2048 + 0x14), 60u << 16);
    EXPECT_EQ(U32(got, 2048 + 0x28), 480u);  // the simulated sensor's line
    EXPECT_EQ(got[2047], 0xA5);
    EXPECT_EQ(got[2048 + 0x0C], 0xA5);  // the header's own bytes
}

}  // namespace
}  // namespace camtest
