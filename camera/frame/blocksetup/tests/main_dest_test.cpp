// A frame's main-pipe destinations and the path word the flow takes.
#include "camera/frame/blocksetup/main_dest.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

// SinglePassDestinations takes the frame and the word held so far. Modes 0, 1 and 2 replace that
// word while mode 5 hands it back, so several rows start from a nonzero word to tell the two
// apart: mode 0 turns 7 into 0x98FD, where an OR would have left bit 1 of the 7 set.
TEST(MainDest, SinglePassDestinationsByProcessingMode) {
    struct Case {
        const char* what;
        sDestFrame f;
        uint32_t current, expect;
    };
    auto frame = [](uint32_t mode) {
        sDestFrame f{};
        f.cameraMode = mode;
        return f;
    };
    // Each flag is read against the full word 0x98FD: dualRawScaler adds bit 1 (0x98FF),
    // fixedOutputOnly drops bit 7 (0x987D), vision adds bit 8 (0x99FD), and visionPipe1 adds bits
    // 8 and 9 (0x9BFD) without vision being set. yuvReplay leaves bit 7 alone, 0x80.
    sDestFrame dual = frame(0), replay = frame(0), fixed = frame(0), vision = frame(0), pipe1 = frame(0);
    dual.dualRawScaler = true, replay.yuvReplay = true, fixed.fixedOutputOnly = true;
    vision.vision = true, pipe1.visionPipe1 = true;
    // An active unit counts here only for a still that has its flow: the first frame gains the bit
    // of unit 1 and not of unit 0, the second has unit 0 active but no flow and gains nothing.
    sDestFrame still = frame(0), stillNoFlow = frame(0);
    still.still = still.hasStillFlow = true, still.unitActive[1] = true;
    stillNoFlow.still = true, stillNoFlow.unitActive[0] = true;
    // tfReplay copies replay, so this must come after yuvReplay is set above. The temporal bits
    // are added to whatever the mode chose: bit 18 to the empty word of mode 2, bit 17 to the
    // raw-only 1, giving 0x20001. A replay takes neither.
    sDestFrame tf = frame(0), tfNone = frame(2), tfReplay = replay, out = frame(1);
    tf.tfThisStep = tfNone.tfThisStep = tfReplay.tfThisStep = tfReplay.temporalOutput = true;
    out.temporalOutput = true;
    const Case cases[] = {
        {"full", frame(0), 7, 0x98FD},
        {"both raw scalers", dual, 0, 0x98FF},
        {"raw only", frame(1), 0x98FD, 1},
        {"none", frame(2), 0x98FD, 0},
        {"other modes keep the word", frame(5), 0x1234, 0x1234},
        {"YUV replay", replay, 0, 0x80},
        {"fixed output alone", fixed, 0, 0x987D},
        {"vision", vision, 0, 0x99FD},
        {"vision pipe 1", pipe1, 0, 0x9BFD},
        {"still with its flow: active units", still, 0, 0x98FD | kDestStats1},
        {"still without a still flow", stillNoFlow, 0, 0x98FD},
        // The temporal bits as the flow's stages read them: the tiles at
        // 18, the output at 17.
        {"temporal filter: its tiles", tf, 0, 0x498FD},
        {"temporal tiles whatever the mode", tfNone, 0x98FD, 0x40000},
        {"temporal output", out, 0, 0x20001},
        {"no temporal destination on a YUV replay", tfReplay, 0, 0x80},
    };
    for (const Case& c : cases) EXPECT_EQ(SinglePassDestinations(c.f, c.current), c.expect) << c.what;
}

// Mode and pass together choose the word, and a pair without an entry, such as mode 1 pass 0 or
// mode 2 pass 5, returns the current one. Frame flags act only on some passes: vision adds bit 8
// on pass 4 of mode 2 but is ignored on pass 2.
TEST(MainDest, MultiPassDestinationsByModeAndPass) {
    struct Case {
        const char* what;
        uint32_t mode, pass;
        sDestFrame f;
        uint32_t current, expect;
    };
    sDestFrame plain{}, vision{}, units{}, still{}, temporal{};
    vision.vision = true;
    // This frame is not a still, yet mode 3 pass 1 adds both its units, 3 << 13 = 0x6000. Pass 1
    // of modes 2 and 4 goes further and sets both unit bits (0x6001) with no unit active at all.
    units.unitActive[0] = units.unitActive[1] = true;
    still.still = still.hasStillFlow = true, still.unitActive[0] = true;
    temporal.temporalOutput = true;
    // In the bracket rows 0x98DD is 0x98FD without bit 5 (0x20), the same word PedestalPreserved
    // returns below. Unit and vision bits still go on top: 0x98DD + 0x100 = 0x99DD.
    const Case cases[] = {
        {"two-pass: the picture's pass", 1, 1, vision, 0, 0x99FD},
        {"two-pass: the still's last pass runs its units", 1, 1, still, 0, 0x98FD | 1u << 13},
        {"a first pass the modes name nothing for keeps the word", 1, 0, plain, 0x1234, 0x1234},
        {"flash: raw and both units", 2, 1, plain, 0, 0x6001},
        {"flash: the passes before the picture write no back-end output", 2, 2, vision, 0, 0x987D},
        {"flash: pass 3 as pass 2", 2, 3, plain, 7, 0x987D},
        {"flash: the picture's pass", 2, 4, vision, 0, 0x99FD},
        {"flash: the last pass of a still runs no unit", 2, 4, still, 0, 0x98FD},
        {"flash: a pass past the table keeps the word", 2, 5, plain, 0x55, 0x55},
        {"short exposure: the picture's pass with its units", 3, 1, units, 0, 0x98FD | 3u << 13},
        {"short exposure: the last pass runs nothing", 3, 2, still, 0x98FD, 0},
        {"bracket: raw and both units", 4, 1, plain, 0, 0x6001},
        {"bracket: pass 2", 4, 2, plain, 0, 0x987D},
        // The bracket's picture keeps its black pedestal: no tone stage.
        {"bracket: the still's last pass", 4, 3, still, 0, 0x98DD | 1u << 13},
        {"bracket: the picture's pass with vision", 4, 3, vision, 0, 0x99DD},
        {"the temporal output on any pass", 2, 2, temporal, 0, 0x2987D},
    };
    for (const Case& c : cases) EXPECT_EQ(MultiPassDestinations(c.f, c.mode, c.pass, c.current), c.expect) << c.what;
}

// Besides returning the word, MultiStepDestinations writes entry 16 of the DMA table, so each row
// checks both results.
TEST(MainDest, MultiStepDestinationsByModeAndStep) {
    struct Case {
        const char* what;
        uint32_t mode, step;
        sDestFrame f;
        uint32_t current, expect;
        // Entry 16 is rewritten even where the word is kept: modes 1 and 6, and a step past the
        // table, still turn it off when the host did not ask for it.
        uint8_t passThrough;  // entry 16 after the step
    };
    sDestFrame plain{}, dual{}, vision{}, fixed{}, still{}, asked{}, tf{};
    dual.dualRawScaler = true, vision.vision = true, fixed.fixedOutputOnly = true;
    // Which step is the last depends on the mode: step 1 in mode 2, step 2 in mode 3. The same
    // still therefore gets its unit bits at step 1 in one and not in the other.
    still.still = still.hasStillFlow = true, still.unitActive[0] = still.unitActive[1] = true;
    asked.passThrough = true, tf.tfThisStep = true;
    const Case cases[] = {
        {"hue map: the map alone, no pass-through", 2, 0, asked, 0, 0x400, 0},
        {"hue map of modes 3 and 5 too", 5, 0, plain, 0x98FD, 0x400, 0},
        {"the picture's step: the main pipe with vision", 2, 1, vision, 0, 0x99FD, 0},
        {"the picture's step with both raw scalers", 3, 1, dual, 0, 0x98FF, 0},
        {"the picture's step with only the fixed output", 5, 1, fixed, 0, 0x987D, 0},
        {"the picture's step takes the host's pass-through", 2, 1, asked, 0, 0x98FD, 1},
        {"the last step of a still runs its units", 2, 1, still, 0, 0x98FD | kDestStats0 | kDestStats1, 0},
        {"a still's step before the last runs none", 3, 1, still, 0, 0x98FD, 0},
        {"the pyramid step: the back end alone", 3, 2, still, 0, 0x80 | kDestStats0 | kDestStats1, 0},
        {"the strip step", 5, 2, plain, 0x98FD, 0x80, 0},
        {"bracket steps: the raw side with the temporal tiles", 4, 0, plain, 0, 0x4880D, 0},
        {"with both raw scalers", 4, 0, dual, 0, 0x4880F, 0},
        {"then the main pipe", 4, 1, dual, 0, 0x98FF, 0},
        {"the temporal filter's tiles on any step", 2, 1, tf, 0, 0x498FD, 0},
        {"modes 0, 1 and 6 keep the word", 1, 0, plain, 0x1234, 0x1234, 0},
        {"mode 6", 6, 1, plain, 0x1234, 0x1234, 0},
        {"a step past the table keeps the word", 2, 2, plain, 0x55, 0x55, 0},
    };
    for (const Case& c : cases) {
        uint8_t dma[kOptionalDmas];
        // Starting with every entry on makes any entry that is wrongly cleared visible to the
        // count below.
        memset(dma, 1, sizeof dma);
        EXPECT_EQ(MultiStepDestinations(c.f, c.mode, c.step, c.current, dma), c.expect) << c.what;
        EXPECT_EQ(dma[16], c.passThrough) << c.what;
        // With entry 16 already checked, this total proves the other entries untouched: all but
        // one are on when it is 0, all when it is 1.
        EXPECT_EQ(std::count(dma, dma + kOptionalDmas, 1), int{kOptionalDmas} - 1 + c.passThrough) << c.what;
    }
}

// The optional DMA entries a frame's destinations switch, from a table
// with every entry on (or off): the entries each rule names and no other.
TEST(MainDest, DestinationsSwitchTheirOptionalDmaEntries) {
    struct Case {
        const char* what;
        bool multiPass;
        uint32_t cameraMode, mode, pass;
        // The start value decides what a row can show: from on, only entries switched off appear;
        // from off, only those switched on. Flash pass 2 starts off with passThrough asked and
        // lists just 5 and 6, so a multi-pass frame ignores the request for entry 16.
        bool startOn, passThrough;
        std::vector<uint32_t> changed;  // the entries that differ from the start
    };
    const Case cases[] = {
        {"full single pass: the pass-through entry from the host", false, 0, 0, 0, false, true, {16}},
        {"full single pass, no pass-through asked", false, 0, 0, 0, true, false, {16}},
        {"raw only leaves the processed outputs off",
         false,
         1,
         0,
         0,
         true,
         false,
         {4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 39}},
        {"another processing mode keeps every entry but 16", false, 7, 0, 0, true, false, {16}},
        {"flash: the raw pass", true, 0, 2, 1, true, false, {5, 6, 7, 8, 9, 10, 12, 13, 16, 39}},
        {"flash: a picture-less pass writes the histograms", true, 0, 2, 2, false, true, {5, 6}},
        {"flash: pass 3 as pass 2", true, 0, 2, 3, false, false, {5, 6}},
        {"flash: the picture's pass has no raw pass", true, 0, 2, 4, true, false, {11, 16}},
        {"short exposure: the picture's pass", true, 0, 3, 1, false, false, {5, 6}},
        {"short exposure: the last pass", true, 0, 3, 2, true, false, {11, 16}},
        {"bracket: the raw pass is no raw pass of its own",
         true,
         0,
         4,
         1,
         true,
         false,
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 39}},
        {"bracket: pass 2", true, 0, 4, 2, false, true, {5, 6}},
        {"bracket: the picture keeps its pedestal", true, 0, 4, 3, true, false, {5, 6, 7, 11, 16, 39}},
        {"a pass past the tables keeps all but 11 and 16", true, 0, 2, 5, true, false, {11, 16}},
    };
    for (const Case& c : cases) {
        uint8_t dma[kOptionalDmas];
        memset(dma, c.startOn, sizeof dma);
        sDestFrame f{};
        f.cameraMode = c.cameraMode, f.passThrough = c.passThrough;
        DestinationDmas(f, c.multiPass, c.mode, c.pass, dma);
        std::vector<uint32_t> changed;
        // Indices are collected in ascending order, so the expected lists must be sorted too.
        for (uint32_t k = 0; k < kOptionalDmas; ++k)
            if (dma[k] != c.startOn) changed.push_back(k);
        EXPECT_EQ(changed, c.changed) << c.what;
    }
    // Nothing processed: every entry off.
    uint8_t dma[kOptionalDmas];
    memset(dma, 1, sizeof dma);
    sDestFrame none{};
    // The pass-through is asked for on purpose: mode 2 must win over it and clear entry 16 as
    // well.
    none.cameraMode = 2, none.passThrough = true;
    DestinationDmas(none, false, 0, 0, dma);
    EXPECT_EQ(std::count(dma, dma + kOptionalDmas, 0), int{kOptionalDmas});
    // The pedestal kept without the pass: tone off, its outputs too.
    memset(dma, 1, sizeof dma);
    EXPECT_EQ(PedestalPreserved(0x98FD, dma), 0x98DDu);
    // The entries are unsigned, so a sum of 0 means each of the four is off.
    EXPECT_EQ(dma[5] + dma[6] + dma[7] + dma[39], 0);
}

// Each optional DMA entry's mask word and bit as the request's table
// lists them; entries without a DMA have word 0.
TEST(MainDest, OptionalDmaEntriesSwitchTheTablesBits) {
    struct Row {
        uint32_t entry, word, bit;
    };
    // Bits do not follow entry order. In word 7, entries 26 to 30 take the odd bits 3 to 11 and
    // entries 32 to 36 the even bits 4 to 12, so 27 is bit 5 and 33 is bit 6.
    const Row rows[] = {{0, 1, 1},  {1, 1, 6},   {2, 1, 4},   {3, 1, 9},    {4, 3, 1},   {5, 5, 14},  {6, 5, 15},
                        {7, 5, 11}, {8, 8, 8},   {9, 8, 12},  {10, 3, 2},   {11, 3, 4},  {12, 5, 3},  {13, 6, 7},
                        {14, 6, 6}, {15, 8, 11}, {16, 1, 7},  {17, 1, 10},  {22, 5, 2},  {24, 10, 4}, {25, 7, 2},
                        {26, 7, 3}, {27, 7, 5},  {28, 7, 7},  {29, 7, 9},   {30, 7, 11}, {32, 7, 4},  {33, 7, 6},
                        {34, 7, 8}, {35, 7, 10}, {36, 7, 12}, {38, 11, 17}, {39, 5, 12}, {40, 1, 2},  {41, 1, 5}};
    // Mismatches are gathered first, so one failure names every wrong entry.
    std::vector<uint32_t> wrong;
    for (const Row& r : rows) {
        const sOptionalDma d = OptionalDmaBits(r.entry);
        if (d.word != r.word || d.bit != r.bit) wrong.push_back(r.entry);
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    // Word 0 can mark a missing DMA because no row above uses it. These entries and the rows
    // together cover 0 to 42 once each.
    for (uint32_t none : {18u, 19u, 20u, 21u, 23u, 31u, 37u, 42u}) EXPECT_EQ(OptionalDmaBits(none).word, 0u) << none;
    // Entry 13 switches two bits, 7 and 8 of word 6. Word and bit are packed as 6 * 100 + 8 = 608
    // to check both at once.
    const sOptionalDma dpm = OptionalDmaBits(13);
    EXPECT_EQ(dpm.secondWord * 100 + dpm.secondBit, 608u) << "entry 13's second bit, word 6 bit 8";
}

// Path bits are numbered apart from destination bits: path bits 11 and 12 come from the two flags,
// not from destination bits 11 and 12, which is why the full word lacks them.
TEST(MainDest, PathWordTakesEachStageFromItsDestinationBit) {
    // The full pipe: raw scaler 0, Bayer, demosaic (15), raw noise (3),
    // colour front and back (5, 6), back-end scaler (7), 11 and 12.
    const uint32_t full = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 19 | 1u << 20;
    EXPECT_EQ(ProcessingPathWord(kDestMain, false, false), full);
    // These five destinations lie outside 0x98FD, so the full pipe does not exercise their stages.
    EXPECT_EQ(ProcessingPathWord(1u << 17 | 1u << 18 | 1u << 8 | 1u << 9 | 1u << 10, false, false),
              1u << 5 | 1u << 6 | 1u << 14 | 1u << 16 | 1u << 18);
    // Destination bits without a stage (13, 14: the still's units) and the
    // units' own bits.
    EXPECT_EQ(ProcessingPathWord(kDestStats0 | kDestStats1, true, false), 1u << 11);
    // The last flag sets its stage even with no destination at all.
    EXPECT_EQ(ProcessingPathWord(0, false, true), 1u << 12);
}

}  // namespace
}  // namespace camtest
