// The register image's PIO-DMA copies on the camera board: after a copy
// the depth window holds the image word for word (the live transfer words
// carried through), the dump reads one word past it, and a copy the
// engine never completes fails within its bound.
#include <string.h>

#include <vector>

#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace zuriri;

// Builds a source image whose content can't be mistaken for reset values: each word is its reset
// value XORed with seed * (i + 1), modulo 2^32. The seeds in use are odd, so no mask is zero and
// no two are equal; a word copied from the wrong offset shows up. Control words are cleared
// afterwards, so the pattern can't set them again. Returns null when the allocation fails, which
// callers check.
zuririRegs_t* patternImage(uint32_t seed) {
    auto* image = static_cast<zuririRegs_t*>(CIspHWRegConfigRidez::SharedAlloc(sizeof(zuririRegs_t), 0));
    if (!image) return nullptr;
    zuririResetValues(image);
    for (uint32_t i = 0; i < kImageWords; ++i) image->words[i] ^= seed * (i + 1);
    // The block's own words: a start word carried in would start a frame,
    // and the status words clear what is written to them.
    for (uint32_t o : {kTop + 0x2C, kTop + 0x3C, kWmaCommon + 0xA8, kWmaCommon + 0xB0}) image->at(o) = 0;
    for (uint32_t o = 0x34; o <= 0x54; o += 8) image->at(kGdrRmaCtl + o) = 0;
    for (uint32_t o = 0x38; o <= 0x58; o += 8) image->at(kGdrWmaCtl + o) = 0;
    // Only bit 0 is cleared; the other 31 bits keep the pattern, so these words still test the
    // copy.
    for (uint32_t i = 0; i < kGRCount; ++i) image->at(kGdrRdCtl0 + kGdrRdCtlStride * i) &= ~1u;
    return image;
}

void* window() { return reinterpret_cast<void*>(kWindowBase); }

TEST(PdeCopy, AfterTheCopyTheWindowEqualsTheImageWordForWord) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    // The live transfer configuration the hardware owns.
    for (const sBlock& b : kPceBlocks)
        if (b.channel) {
            // Adding the block's offset gives each channel its own value, so a live word carried
            // into the wrong channel would be noticed.
            w.poke(b.offset + 4, 0x1100 + b.offset);
            w.poke(b.offset + 8, 0x2200 + b.offset);
        }
    w.poke(kGdrCtl2, 0x77);
    // The dump buffer has one word more than kDumpWords; it must still hold 0xEEEEEEEE afterwards,
    // or the dump wrote too far.
    std::vector<uint32_t> image(kImageWords), dump(kDumpWords + 1, 0xEEEEEEEE);
    // Success is 0, so starting at 1 keeps a run that stops before the copies from looking like a
    // good one.
    int pce = 1, gdr = 1;
    uint32_t dumped = 0;
    e.run([&] {
        zuririRegs_t* src = patternImage(0x9E3779B9);
        zuririRegs_t* refine = patternImage(0x85EBCA6B);
        ASSERT_TRUE(src && refine);
        CPDEDrv pde("PDEDrv", nullptr, window());
        CGDRDrv gdrDrv("GDRDrv", nullptr, window());
        pce = pde.CopyToRegsPIODMA(static_cast<zuririRegs_t*>(window()), src);
        gdr = gdrDrv.GDRCopyToRegsPIODMA(static_cast<zuririRegs_t*>(window()), refine);
        // The expected image is taken after both copies because a copy also writes the window's
        // live words into its source image. Taken earlier, it would hold the pattern at those
        // places. Words below byte 0x20000 come from src, the rest from refine.
        for (uint32_t i = 0; i < 0x20000 / 4; ++i) image[i] = src->words[i];
        for (uint32_t i = 0x20000 / 4; i < kImageWords; ++i) image[i] = refine->words[i];
        dumped = pde.DumpPCEMem(dump.data());
    });
    EXPECT_EQ(pce, 0);
    EXPECT_EQ(gdr, 0);
    // 144388 bytes is 0x23400 + 4: the image's 36096 words and one more.
    EXPECT_EQ(dumped, 144388u);
    EXPECT_EQ(dump[kDumpWords], 0xEEEEEEEEu);
    // Marks the words that the two block tables cover; the gaps between blocks are not compared. A
    // word covered twice still counts once.
    std::vector<bool> sent(kImageWords, false);
    for (const sBlock& b : kPceBlocks)
        for (uint32_t o = 0; o < b.bytes; o += 4) sent[(b.offset + o) / 4] = true;
    for (const sBlock& b : kGdrBlocks)
        for (uint32_t o = 0; o < b.bytes; o += 4) sent[(b.offset + o) / 4] = true;
    uint32_t compared = 0;
    for (uint32_t i = 0; i < kImageWords; ++i) {
        if (!sent[i]) continue;
        ASSERT_EQ(w.word(4 * i), image[i]) << std::hex << "word 0x" << 4 * i;
        ASSERT_EQ(dump[i], image[i]);
        ++compared;
    }
    // Guards against a block dropping out of a table, which would merely shorten the loop above.
    // The bracket adds up to 2440 bytes, or 610 words, so 6852 words are expected.
    EXPECT_EQ(compared, 6242u + (812u + 16 + 104 + 13 * 32 + 104 + 28 + 13 * 40 + 7 * 44 + 5 * 16 + 52) / 4);
    // The live words came through: the image carried them into the window.
    EXPECT_EQ(w.word(0x1E040 + 4), 0x1100u + 0x1E040);
    EXPECT_EQ(w.word(0x1F2F0 + 8), 0x2200u + 0x1F2F0);
    EXPECT_EQ(w.word(kGdrCtl2), 0x77u);
    // Read channel 2 never reaches the window from the image.
    EXPECT_EQ(w.word(0x1E040 + 80), 0u);
}

TEST(PdeCopy, ACopyTheEngineNeverCompletesFailsWithinItsBound) {
    Engine e;
    int result = 0;
    int64_t tookUs = 0;
    e.run([&] {
        zuririRegs_t* src = patternImage(3);
        ASSERT_TRUE(src);
        CPDEDrv pde("PDEDrv", nullptr, window());
        // Board engine 1 is the one this copy goes through; while it is stalled, the copy can end
        // only by its own timeout.
        e.board.piodma(1).set_stall(true);
        sim::Clock& clock = e.board.kernel().soc().clock();
        const uint64_t start = clock.now();
        result = pde.CopyToRegsPIODMA(static_cast<zuririRegs_t*>(window()), src);
        tookUs = static_cast<int64_t>(clock.ticks_to_us(clock.now() - start));
        e.board.piodma(1).set_stall(false);
        // With the stall lifted, this pause lets the abandoned transfer finish late, before the
        // next copy starts.
        ZIV_scheduler_pause(2000);
        // The late completion does not end the next copy's wait early.
        result = result * 10 + pde.CopyToRegsPIODMA(static_cast<zuririRegs_t*>(window()), src);
    });
    // Both results share one number, the first in the tens: a timeout followed by 0. A second
    // timeout would give kCopyTimedOut * 11.
    EXPECT_EQ(result, kCopyTimedOut * 10);
    EXPECT_GE(tookUs, kCopyWaitUs);
    EXPECT_LT(tookUs, 2 * kCopyWaitUs);
}

TEST(PdeCopy, APacketRunningPastTheWindowIsRefusedAndWritesNothing) {
    Engine e;
    // A marker in the first word past the window's end, to show any overrun.
    e.board.depth_window().poke(0x23400, 0x5A);
    uint32_t errors = 0;
    e.run([&] {
        auto* packet = static_cast<PIODMA_Generic_PacketHeader_u*>(CIspHWRegConfigRidez::SharedAlloc(64, 0));
        auto* data = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(64, 0));
        for (uint32_t i = 0; i < 4; ++i) data[i] = 0xC0DE0000 | i;
        // The transfer starts at 0x233FC, the window's last word, and runs beyond it. That first
        // word would fit, yet it must stay 0 too: the packet is refused whole, not cut short.
        CPIODMA::GeneratebackGenericPIO(packet, true, true, false, true, reinterpret_cast<uintptr_t>(data), 0x233FC, 12,
                                        CPIODMA::ePioBar2);
        CPIODMA::pInstance2->UpdatePIO(packet, 4, nullptr, nullptr, true);
        ZIV_scheduler_pause(1000);
        errors = CPIODMA::pInstance2->ErrorCount();
    });
    EXPECT_EQ(e.board.depth_window().word(0x233FC), 0u);
    EXPECT_EQ(e.board.depth_window().word(0x23400), 0x5Au);
    EXPECT_EQ(errors, 1u);
}

TEST(PdeCopy, WithoutTheSecondEngineTheCopyIsRefusedAtOnce) {
    Engine e;
    int result = 0;
    e.run([&] {
        zuririRegs_t* src = patternImage(5);
        ASSERT_TRUE(src);
        CPDEDrv pde("PDEDrv", nullptr, window());
        CGDRDrv gdr("GDRDrv", nullptr, window());
        CPIODMA* engine = CPIODMA::pInstance2;
        // The instance pointer is static, so it is put back before the run ends; the rig would
        // otherwise be left without its engine.
        CPIODMA::pInstance2 = nullptr;
        result = pde.CopyToRegsPIODMA(static_cast<zuririRegs_t*>(window()), src) * 10 +
                 gdr.GDRCopyToRegsPIODMA(static_cast<zuririRegs_t*>(window()), src);
        CPIODMA::pInstance2 = engine;
    });
    // Both drivers must refuse: kCopyRefused * 10 + kCopyRefused.
    EXPECT_EQ(result, kCopyRefused * 11);
    // No writes at all means that neither driver falls back to copying by CPU.
    EXPECT_EQ(e.board.depth_window().writes(), 0u);
}

TEST(PdeCopy, ACpuCopyIntoTheWindowKeepsItsLiveWords) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    w.poke(0x1E040 + 4, 0xAAAA0001);
    w.poke(kGR0 + 2 * kGRStride + 8, 0xBBBB0002);
    w.poke(0x1E040 + 80, 0xCCCC0003);  // read channel 2: never copied
    std::vector<uint32_t> image(kImageWords);
    e.run([&] {
        zuririRegs_t* src = patternImage(0x2545F491);
        ASSERT_TRUE(src);
        // This local hides the window() helper for the rest of the lambda.
        WindowSink window;
        RegsUpdateInternal::zuririRegs_memcpy(window, src, false);
        memcpy(image.data(), src->words, sizeof(src->words));
    });
    EXPECT_EQ(w.word(0x1E040 + 4), 0xAAAA0001u);
    EXPECT_EQ(w.word(kGR0 + 2 * kGRStride + 8), 0xBBBB0002u);
    EXPECT_EQ(w.word(0x1E040 + 80), 0xCCCC0003u);
    // Offset 12 directly follows the live words at 4 and 8, so the copy must resume right after
    // them.
    EXPECT_EQ(w.word(0x1E040 + 12), image[(0x1E040 + 12) / 4]);
    EXPECT_EQ(w.word(kGdr + 0x10), image[(kGdr + 0x10) / 4]);
    EXPECT_EQ(w.word(kDsc + 12332), image[(kDsc + 12332) / 4]);
    EXPECT_EQ(w.word(kGdrPost), 0u);  // refinement blocks outside the CPU copy stay
}

}  // namespace
}  // namespace camtest
