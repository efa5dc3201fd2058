// The colour manager: its mode word, the tables and matrices each swap
// writes once they changed, and the disable path, as its registers show.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "display/blocks/cm/colour_accuracy.h"
#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/colour/transfer.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using CM = GLB::UPBlock_ColorManager_v4;
namespace cm = GLB::cm;

// Answers the block's questions about its pipe from plain fields, so a test picks the pipe by
// setting them before the block asks. The defaults are an internal panel with transfer 0 and the
// video interface plugged in; request_refresh only counts.
struct FakeHost : CM::Host {
    void request_refresh() override { ++refreshes; }
    bool drives_external_display() override { return external; }
    uint32_t output_transfer_kind() override { return transfer; }
    bool uses_blend_selector() override { return selector; }
    bool video_interface_unplugged() override { return unplugged; }
    int refreshes = 0;
    bool external = false, selector = false, unplugged = false;
    uint32_t transfer = 0;
};

class ColourManager : public qumb_test::QumbTest {
protected:
    // The base fixture is set up first, because the simulated board is built on the harness's own
    // board.
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// The rows differ by single stages, so the bits can be read off by comparison: transfer 2 adds
// 0x40 to 0x2801, and conversion 3 adds 0x1000. An external display has the pre-matrix bit 0x80
// without asking, and range 1 swaps its 0x1800 for 0x400.
TEST_F(ColourManager, ModeWordFollowsThePipe) {
    struct Case {
        const char* what;
        bool external;
        uint32_t transfer, csc, range;
        uint32_t mode;
    } cases[] = {
        {"internal: degamma and gamma", false, 0, 0, 0, 0x2801},
        {"internal, transfer 2 outside normal mode: the table", false, 2, 0, 0, 0x2841},
        {"internal with an output conversion", false, 0, 3, 0, 0x3801},
        {"external: the pre-matrix always", true, 0, 0, 0, 0x1881},
        {"external, alternative range", true, 0, 0, 1, 0x481},
    };
    std::vector<uint32_t> got;
    run([&] {
        for (const Case& c : cases) {
            // Each row gets a fresh host and block, so no setting carries over. The host is
            // declared before the block that points to it and is therefore destroyed after it.
            FakeHost host;
            host.external = c.external, host.transfer = c.transfer;
            CM block;
            block.set_host(&host);
            block.set_output_csc_method(c.csc);
            block.set_range_mode(c.range);
            // The mode word is worked out from the host and the setters alone; neither a boot nor
            // a stream is needed to ask for it.
            got.push_back(block.mode_word());
        }
    });
    // The loop below runs over the words collected, so without this check a run that stopped early
    // would pass with rows left uncompared.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].mode) << cases[i].what;
}

TEST_F(ColourManager, ASwapWritesTheTablesOnceAndTheModeOnlyWhenItChanges) {
    // A snapshot of the recorder. The counts are totals since the stream began, so two equal
    // snapshots mean that the swap between them wrote nothing to those registers.
    struct Counts {
        size_t mode, gamma[3], degamma[3], output;
        uint32_t modeValue;
    } first = {}, second = {}, changed = {};
    uint32_t gammaLast = 0, gammaMid = 0, degammaLast = 0, degammaMid = 0, outputDiagonal = 0;
    run([&] {
        Stream s;
        FakeHost host;
        CM block;
        block.set_host(&host);
        ASSERT_TRUE(block.did_boot(&s.stream));
        block.did_power_on(&s.stream);
        auto counts = [&] {
            Counts c = {};
            c.mode = s.recorder.count(cm::kMode);
            c.modeValue = s.recorder.last(cm::kMode);
            for (uint32_t ch = 0; ch < 3; ++ch) {
                // Counts the writes to a bank's first entry. The three channel banks lie one after
                // another with 4 bytes an entry, so a single upload shows as 1 for every channel.
                c.gamma[ch] = s.recorder.count(cm::kGamma + ch * cm::kGammaEntries * 4);
                c.degamma[ch] = s.recorder.count(cm::kDegamma + ch * cm::kDegammaEntries * 4);
            }
            c.output = s.recorder.count(cm::kOutCoef);
            return c;
        };
        block.program_swap(&s.stream, nullptr, false);
        first = counts();
        // The gamma table's inputs are not evenly spaced: entry 256 stands for 1/16, entry 512 for
        // 1/4 and entry 768 for 1.0, four times the input for every 256 entries.
        gammaLast = s.recorder.last(cm::kGamma + 768 * 4);
        gammaMid = s.recorder.last(cm::kGamma + 256 * 4);
        // The degamma table is even, with input = entry / 512: entry 512 is 1.0 and entry 256 is
        // 0.5.
        degammaLast = s.recorder.last(cm::kDegamma + 512 * 4);
        degammaMid = s.recorder.last(cm::kDegamma + 256 * 4);
        block.program_swap(&s.stream, nullptr, false);
        second = counts();
        block.set_output_csc_method(0);   // unchanged: nothing to do
        // Although the matrix is only the identity, the output stage is still expected to come on:
        // the mode word gains 0x1000, as it does for a real conversion.
        block.set_output_csc_method(31);  // past the table: the identity
        block.program_swap(&s.stream, nullptr, false);
        changed = counts();
        outputDiagonal = s.recorder.last(cm::kOutCoef);
    });
    EXPECT_EQ(first.mode, 1u);
    EXPECT_EQ(first.modeValue, 0x2801u);
    for (uint32_t ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(first.gamma[ch], 1u) << ch;
        EXPECT_EQ(first.degamma[ch], 1u) << ch;
    }
    // sRGB encoding to 24 bits: white at the scale; input 2^16 of 2^20.
    EXPECT_EQ(gammaLast, 0x800000u);
    // Input 1/16 encodes to about 0.277, which is then scaled by 2^23. The margin of 2 leaves room
    // for rounding only.
    EXPECT_NEAR(gammaMid, GLB::srgbEncode(1.0 / 16) * 0x800000, 2.0);
    EXPECT_EQ(degammaLast, 0x3FFFFFu);
    // 0.5 to the power 2.2 is about 0.218. The margin is 0.2 percent of full scale, far wider than
    // the one for gamma.
    EXPECT_NEAR(degammaMid, std::pow(0.5, 2.2) * 0x3FFFFF, 0x3FFFFF * 0.002);
    // Nothing changed: nothing written.
    EXPECT_EQ(second.mode, first.mode);
    EXPECT_EQ(second.gamma[0], first.gamma[0]);
    EXPECT_EQ(second.degamma[0], first.degamma[0]);
    // The conversion adds the output matrix stage: a new mode and the matrix.
    EXPECT_EQ(changed.mode, 2u);
    EXPECT_EQ(changed.modeValue, 0x3801u);
    // As the count covers all three swaps, 1 also shows that the matrix was not written a second
    // time while no conversion was chosen.
    EXPECT_EQ(changed.output, 1u);
    EXPECT_EQ(outputDiagonal, 0x1000u);  // 1.0 with 12 fraction bits
}

// The last argument of program_swap asks for the disable path. Two disabling swaps in a row must
// give one zero, and the next normal swap must write the mode again although its value is the one
// from before the disable.
TEST_F(ColourManager, DisableWritesZeroOnceAndTheModeComesBack) {
    size_t zeros = 0, modes = 0;
    uint32_t last = 0;
    run([&] {
        Stream s;
        // No host is set here. The block still boots and swaps, and its mode word comes out as for
        // the internal panel, 0x2801.
        CM block;
        ASSERT_TRUE(block.did_boot(&s.stream));
        block.did_power_on(&s.stream);
        block.program_swap(&s.stream, nullptr, false);
        block.program_swap(&s.stream, nullptr, true);
        block.program_swap(&s.stream, nullptr, true);
        // Each recorded write is a register and value pair; the comparison adds 1 for a zero in
        // the mode register. The count is taken before the swap that enables the block again.
        for (const auto& w : s.recorder.writes) zeros += w.first == cm::kMode && w.second == 0;
        block.program_swap(&s.stream, nullptr, false);
        modes = s.recorder.count(cm::kMode);
        last = s.recorder.last(cm::kMode);
    });
    EXPECT_EQ(zeros, 1u);
    // The three mode writes are 0x2801, 0 and 0x2801; the second disabling swap adds none.
    EXPECT_EQ(modes, 3u);
    EXPECT_EQ(last, 0x2801u);
}

TEST_F(ColourManager, AnUnknownMatrixIdIsLoggedAndIgnored) {
    std::vector<std::string> lines;
    int refreshes = 0;
    run([&] {
        FakeHost host;
        CM block;
        block.set_host(&host);
        // Neither 7 nor 9 is an id the block takes. Registering under one and reporting a change
        // of the other are expected to leave two log lines in total, and no refresh is asked for.
        block.register_matrix_handler(7, nullptr);
        block.matrix_changed(9);
        refreshes = host.refreshes;
        lines = qumb_test::lines_with("unsupported mat ilk");
    });
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace

namespace {

// A host whose panel supplies a vendor index, which the block needs to choose a set of colour
// accuracy tables. It keeps the index that the block publishes back.
struct TableHost : FakeHost {
    bool supports_high_gray_od() override { return true; }
    bool color_accuracy_index(uint32_t* index) override {
        *index = vendor;
        return true;
    }
    void publish_color_accuracy_index(uint32_t index) override { published = index; }
    // 0xFFFF is no index used here, so a block that never publishes can be told from one that
    // publishes 0.
    uint32_t vendor = 0, published = 0xFFFF;
};

// The rows sit on both sides of the points where the choice moves on: 374.0 still takes entry 1
// and 375.0 takes entry 2, 599.0 takes entry 3 and 600.0 takes entry 4. Selectors below the first
// id, even negative ones, take entry 0.
TEST(ColourAccuracy, TheNearestTable) {
    GLB::ColourAccuracyStore store = {};
    store.count = 5;
    for (uint32_t k = 0; k < 5; ++k) store.entries[k].id = GLB::colour_accuracy::kIds[k];
    struct Case {
        double selector;
        uint32_t entry;
    } cases[] = {{375.0, 2}, {374.0, 1}, {50.0, 0}, {100.0, 0}, {700.0, 4}, {600.0, 4}, {599.0, 3}, {-5.0, 0}};
    // The selector is signed with 16 fraction bits, so 375.0 is passed as 24576000.
    for (const Case& c : cases)
        EXPECT_EQ(GLB::nearest_colour_accuracy_table(store, int32_t(c.selector * 65536)), c.entry) << c.selector;
    // The other ids are still filled in, so entry 0 for the largest selector shows that the search
    // is bounded by count and not by what the array holds.
    store.count = 1;
    EXPECT_EQ(GLB::nearest_colour_accuracy_table(store, 0x7FFFFFFF), 0u);
}

// Vendors 1 and 5 fall back on the set of vendor 0, while 2 and 3 have sets that differ from each
// other.
TEST(ColourAccuracy, VendorSets) {
    EXPECT_EQ(GLB::colour_accuracy_set(1), GLB::colour_accuracy_set(0));
    EXPECT_EQ(GLB::colour_accuracy_set(5), GLB::colour_accuracy_set(0));
    EXPECT_NE(GLB::colour_accuracy_set(2), GLB::colour_accuracy_set(3));
    // 2601 words is one channel's plane: 17 red by 17 green steps of 9 words, each word holding
    // two 16-bit values along blue.
    EXPECT_EQ(GLB::colour_accuracy::word_of(1, 0, 0, 1), 15u + 2601);
}

TEST_F(ColourManager, TheSelectedTableIsUploadedOnceAndAgainAfterPowerOn) {
    size_t uploads[3] = {};
    uint32_t node001High = 0, published = 0;
    std::vector<std::string> vendorLines;
    run([&] {
        Stream s;
        TableHost host;
        // Transfer 2 is what brings the table stage into the mode word on an internal panel.
        // Vendor 5 has no set of its own, so this also covers the logged fallback.
        host.transfer = 2, host.vendor = 5;
        CM block;
        block.set_host(&host);
        ASSERT_TRUE(block.did_boot(&s.stream));
        // The index is published during boot and unchanged, 5, even though the tables come from
        // the shared set.
        published = host.published;
        vendorLines = qumb_test::lines_with("wrong panel vendor requested: 5");
        block.did_power_on(&s.stream);
        block.program_swap(&s.stream, nullptr, false);
        uploads[0] = s.recorder.count(cm::kTableStart);
        // Blue 1 of node (0, 0, 1): 4096 in the high half of the first word.
        node001High = s.recorder.last(cm::kTable + 4 * 2601 * 2) >> 16;
        // What counts is the table chosen, not the selector: 110.0 is a new value but leads to the
        // same entry, so the next swap must not upload again.
        block.set_table_selector(110u << 16);  // still nearest 100.0
        block.program_swap(&s.stream, nullptr, false);
        uploads[1] = s.recorder.count(cm::kTableStart);
        // A power-on makes the block upload again although the choice is the same, which takes the
        // running total from 1 to 2.
        block.did_power_on(&s.stream);
        block.program_swap(&s.stream, nullptr, false);
        uploads[2] = s.recorder.count(cm::kTableStart);
    });
    EXPECT_EQ(published, 5u);
    EXPECT_EQ(vendorLines.size(), 1u);
    EXPECT_EQ(uploads[0], 1u);
    EXPECT_EQ(node001High, 4096u);
    EXPECT_EQ(uploads[1], 1u);
    EXPECT_EQ(uploads[2], 2u);
}

}  // namespace

namespace {

// Reports colour space 1, sRGB, whatever it is asked about, so the panel differs from the Display
// P3 space that the pipe defaults to.
struct SrgbPanel : FakeHost {
    uint32_t native_color_space(uint32_t) override { return 1; }
};

TEST_F(ColourManager, AnSrgbPanelUnderADisplayP3HostGetsThePreMatrix) {
    uint32_t mode = 0, c00 = 0, c01 = 0, c22 = 0;
    run([&] {
        Stream s;
        SrgbPanel host;
        GLB::UPPipe pipe;  // no host link: the ideal space is Display P3
        CM block;
        block.set_host(&host);
        block.init(&pipe);
        ASSERT_TRUE(block.did_boot(&s.stream));
        block.did_power_on(&s.stream);
        block.program_swap(&s.stream, nullptr, false);
        mode = s.recorder.last(cm::kMode);
        c00 = s.recorder.last(cm::kPreCoef);
        c01 = s.recorder.last(cm::kPreCoef + 4);
        // The nine coefficients are stored row by row, 4 bytes apart, so offset 32 is the ninth,
        // the last one on the diagonal.
        c22 = s.recorder.last(cm::kPreCoef + 32);
    });
    EXPECT_EQ(mode, 0x2881u);
    // sRGB to Display P3 in 4.12.
    EXPECT_NEAR(c00, 0.822462 * 4096, 1.0);
    // The first row's two coefficients add up to 1.0, so white stays white: about 3369 + 727 =
    // 4096.
    EXPECT_NEAR(c01, 0.177538 * 4096, 1.0);
    EXPECT_NEAR(c22, 0.91052 * 4096, 1.0);
}

// Location 10's handler counts as active with a gain other than 1.0 even
// without a matrix: the pre-matrix comes on and dims by the gain; at 1.0
// and no matrix it stays off.
TEST_F(ColourManager, ALocationTenGainWithoutAMatrixTurnsThePreMatrixOn) {
    struct Seen {
        uint32_t mode, c00;
    } dimmed = {}, unity = {};
    run([&] {
        // The gain has 16 fraction bits: 0x8000 is 0.5 and 0x10000 is 1.0. Each gain is paired
        // with the place its result goes to.
        for (auto [gain, out] : {std::pair{0x8000, &dimmed}, {0x10000, &unity}}) {
            Stream s;
            FakeHost host;
            GLB::UPPipe pipe;
            CM block;
            block.set_host(&host);
            block.init(&pipe);
            // No matrix is ever given to this handler, so the gain alone decides whether the
            // pre-matrix comes on.
            GLB::MatrixHandler handler(2, nullptr, GLB::MatrixHandler::kPipeKind);
            handler.setGain(gain);
            block.register_matrix_handler(2, &handler);
            ASSERT_TRUE(block.did_boot(&s.stream));
            block.did_power_on(&s.stream);
            block.program_swap(&s.stream, nullptr, false);
            *out = {s.recorder.last(cm::kMode), s.recorder.last(cm::kPreCoef)};
        }
    });
    EXPECT_EQ(dimmed.mode, 0x2881u);
    EXPECT_LE(dimmed.c00, 2048u) << "at most half of 1.0 in 4.12";
    EXPECT_EQ(unity.mode, 0x2801u);
}
}  // namespace

namespace {

// The panel response's engamma: entries 0 and 2 take inputs 0 and 1.0
// (2^20), its default levels are 0, 0.25 and 1.0.
struct PanelResponse : FakeHost {
    bool has_panel_response() override { return present; }
    // Hands out a pointer into this object, so the host must live as long as the block may read
    // the pairs. The outputs are filled in even when the status is a failure; only the status
    // tells the block not to use them.
    uint32_t engamma_layout(const uint32_t** p, uint32_t* count, uint32_t* levels) override {
        *p = pairs, *count = 2, *levels = 3;
        return layoutStatus;
    }
    uint32_t default_engamma(double* out, uint32_t count) override {
        // Refuses any count but the 3 levels the layout announced, so a block that asks for
        // another number gets an error and not a partly filled array.
        if (count != 3) return 1;
        out[0] = 0, out[1] = 0.25, out[2] = 1.0;
        return 0;
    }
    bool present = true;
    uint32_t layoutStatus = 0;
    // Two pairs of entry and input: entry 0 takes 0, and entry 2 takes 2^20, which is 1.0. Entry 1
    // has no pair and must be interpolated.
    const uint32_t pairs[4] = {0, 0, 2, 1u << 20};
};

// "CMDegammaMethod" 1 inverts the panel response's engamma: at the level
// of entry 1 the input half-way between the pairs (0.5), half-way to the
// next level half-way to its input (0.75); without the data, or with
// method 0, the 2.2 decoding stays, and every choice marks the table.
TEST_F(ColourManager, DegammaMethodOneInvertsThePanelResponse) {
    struct Case {
        const char* what;
        uint32_t method;
        bool present;
        uint32_t layoutStatus;
        bool inverted;
        size_t lines;
    };
    const Case cases[] = {
        {"method 1 with a panel response", 1, true, 0, true, 0},
        {"method 0", 0, true, 0, false, 0},
        {"method 1 without a panel response", 1, false, 0, false, 0},
        {"method 1 whose layout fails", 1, true, 1, false, 1},
    };
    constexpr double kFull = 0x3FFFFF;
    std::vector<std::vector<uint32_t>> tables;
    std::vector<uint16_t> dirties;
    std::vector<size_t> lines;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            PanelResponse host;
            host.present = c.present, host.layoutStatus = c.layoutStatus;
            CM block;
            block.set_host(&host);
            ASSERT_TRUE(block.did_boot(&s.stream));
            block.compute_degamma(c.method);
            dirties.push_back(block.dirty());
            // The table belongs to the block, which ends with this row, so its entries are copied
            // out for the checks after the run.
            tables.emplace_back(block.degamma_table(), block.degamma_table() + cm::kDegammaEntries);
            lines.push_back(qumb_test::lines_with("compute_degamma: Failed to get the prc lut").size());
            // The log is shared by all rows; clearing it here keeps the failed layout's line from
            // being counted for a later row.
            qumb_test::g_lines.clear();
        }
    });
    ASSERT_EQ(tables.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::vector<uint32_t>& table = tables[i];
        EXPECT_TRUE(dirties[i] & CM::kDirtyDegamma) << c.what;
        EXPECT_EQ(lines[i], c.lines) << c.what;
        if (c.inverted) {
            // Entry 128 is 128 / 512 = 0.25, the level of engamma entry 1, whose input lies
            // half-way between 0 and 1.0.
            EXPECT_NEAR(table[128], 0.5 * kFull, 1.0) << c.what;
            // Entry 320 is 0.625, half-way from level 0.25 to level 1.0, so the input is half-way
            // from 0.5 to 1.0.
            EXPECT_NEAR(table[320], 0.75 * kFull, 1.0) << c.what;
            EXPECT_NEAR(table[512], kFull, 1.0) << c.what;
        } else {
            // At 0.5 the two curves are far apart, about 0.218 for the 2.2 decoding against 0.667
            // for the inverted response, so the wrong one cannot pass.
            EXPECT_NEAR(table[256], std::pow(0.5, 2.2) * kFull, 2.0) << c.what;
        }
    }
}

}  // namespace

namespace {

// Under a valid global calibration (location 3) a contrast, a gain-link
// rate or a power-off asks for the extended rebuild instead of the plain
// gamma table; another location's validity does not.
TEST_F(ColourManager, AGlobalCalibrationTakesTheExtendedRebuild) {
    struct Seen {
        bool contrast, rate, powerOff;
        float stateContrast;
    };
    std::vector<Seen> seen;
    run([&] {
        // Location 2 is the control: it goes through the same calls with its own validity set and
        // must never ask for the extended rebuild.
        for (unsigned location : {2u, 3u}) {
            Stream s;
            FakeHost host;
            CM block;
            block.set_host(&host);
            ASSERT_TRUE(block.did_boot(&s.stream));
            auto* state = new ColorCalibrationState();
            state->addListener(&block);
            // The flag is set by hand, without a curve or matrix, so only the validity of the
            // location can make the difference.
            state->locationValid[location] = 1;
            Seen got;
            block.set_contrast(0.25f);
            got.contrast = block.extended_rebuild();
            got.stateContrast = state->contrast;
            block.attached(state);
            block.recompute();
            got.rate = block.extended_rebuild();
            block.attached(state);
            block.will_power_off(&s.stream);
            got.powerOff = block.extended_rebuild();
            seen.push_back(got);
            // The test owns the state and deletes it while the block that listens to it still
            // exists.
            delete state;
        }
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].contrast || seen[0].rate || seen[0].powerOff) << "location 2";
    EXPECT_TRUE(seen[1].contrast && seen[1].rate && seen[1].powerOff) << "location 3";
    // The contrast reaches the state even where no extended rebuild follows. 0.25 is exact in a
    // float, so it can be compared directly.
    EXPECT_EQ(seen[0].stateContrast, 0.25f);
}

// The host's calibration into the state: a curve of a global slot (all
// channels) or a global matrix.
void global_curve(ColorCalibrationState* state, uint32_t slot, uint32_t type, float g) {
    GLB::CurveBlock block = {};
    block.version = 1, block.type = type, block.g = g;
    // The second word is the slot, and the 7 has one bit set for each of the three channels.
    const uint32_t params[4] = {0, slot, 7, 0};
    EXPECT_EQ(state->setCurve(reinterpret_cast<const uint8_t*>(&block), params, nullptr, 0), 0u);
}
void global_matrix(ColorCalibrationState* state) {
    // Only the version word is filled in and the rest stays zero. That is enough for the location
    // to become valid, and the callers check stages, not this matrix's coefficients.
    uint8_t payload[64] = {};
    const uint32_t version = 1, params[3] = {0, 2, 0};
    std::memcpy(payload, &version, 4);
    EXPECT_EQ(state->setMatrix(payload, params), 0u);
}

// Under a valid global calibration the mode word takes the input matrix,
// and the tables' stages as the calibration's curves ask for them.
TEST_F(ColourManager, AGlobalCalibrationShapesTheModeWord) {
    // The input matrix adds 0x08 in every row, for example 0x2801 to 0x2809. A curve of slot 6
    // adds 0x50 to that, the PQ curve adds 0x400 on an external display, and inverting the output
    // there adds 0x50 as well. Slot 0 stands for a matrix and no curve.
    struct Case {
        const char* what;
        bool external;
        uint32_t slot, type, csc;
        uint32_t mode;
        uint8_t invert;
    } cases[] = {
        {"the panel, a matrix only", false, 0, 0, 0, 0x2809, 0},
        {"the panel, a curve of slot 6: the tables", false, 6, 1, 0, 0x2859, 0},
        {"external, a curve of slot 5", true, 5, 1, 0, 0x89, 0},
        {"external, a PQ curve", true, 5, 6, 0, 0x489, 0},
        {"external, a PQ curve, output inverted", true, 5, 6, 1, 0x4D9, 1},
    };
    std::vector<uint32_t> got;
    std::vector<uint8_t> inverted;
    run([&] {
        for (const Case& c : cases) {
            FakeHost host;
            host.external = c.external;
            CM block;
            block.set_host(&host);
            auto* state = new ColorCalibrationState();
            state->addListener(&block);
            if (c.slot) global_curve(state, c.slot, c.type, 2.2f);
            else global_matrix(state);
            block.set_output_csc_method(c.csc);
            got.push_back(block.mode_word());
            // Read after the mode word has been asked for, and before the state is deleted.
            inverted.push_back(state->invertOutput);
            delete state;
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].mode) << cases[i].what;
        EXPECT_EQ(inverted[i], cases[i].invert) << cases[i].what;
    }
}

// The extended rebuild writes slot 5's curve into the gamma banks (on the
// panel led in linearly, at scale 1 the curve itself below 1.0); without a
// curve of slot 5 the default sRGB table stays in use. A curve of slot 6
// brings the identity cube and the extended-range table.
TEST_F(ColourManager, TheExtendedRebuildWritesTheGlobalCurves) {
    struct Got {
        uint32_t gamma512 = 0, cubeStart = 0, cube[3] = {};
        size_t range[3] = {};
        bool rebuildAfter = true;
    };
    Got withCurve, matrixOnly, rangeCurve;
    // Boots a block, gives it the calibration, then powers on and swaps once. The calibration
    // arrives before the swap, since the swap is what writes the tables being checked.
    auto program = [&](Got& g, uint32_t slot) {
        Stream s;
        FakeHost host;
        CM block;
        block.set_host(&host);
        ASSERT_TRUE(block.did_boot(&s.stream));
        auto* state = new ColorCalibrationState();
        state->addListener(&block);
        if (slot) global_curve(state, slot, 1, 2.0f);  // x^2
        else global_matrix(state);
        block.did_power_on(&s.stream);
        block.program_swap(&s.stream, nullptr, false);
        g.gamma512 = s.recorder.last(cm::kGamma + 512 * 4);
        // The second argument is what comes back if the register was never written, so 0 here
        // means that no cube was uploaded.
        g.cubeStart = s.recorder.last(cm::kTableStart, 0);
        // One step along red is 17 * 9 = 153 words, one step along green is 9, and word 8 is the
        // last of a blue row. The three channels' planes follow each other.
        g.cube[0] = s.recorder.last(cm::kTable + 153 * 4);
        g.cube[1] = s.recorder.last(cm::kTable + (cm::kPlaneWords + 9) * 4);
        g.cube[2] = s.recorder.last(cm::kTable + (2 * cm::kPlaneWords + 8) * 4);
        for (uint32_t c = 0; c < 3; ++c) g.range[c] = s.recorder.count(cm::kExtendedRange + c * 161 * 4);
        // Read after the swap: the request must be gone by then, or later swaps would rebuild
        // again.
        g.rebuildAfter = block.extended_rebuild();
        delete state;
    };
    run([&] {
        program(withCurve, 5);
        program(matrixOnly, 0);
        program(rangeCurve, 6);
    });
    // Entry 512 is 0.25.
    EXPECT_NEAR(double(withCurve.gamma512), 0.0625 * 0x800000, 1.0);
    EXPECT_FALSE(withCurve.rebuildAfter);
    EXPECT_EQ(withCurve.cubeStart, 0u);
    // Without a slot 5 curve the same entry holds the sRGB encoding of 0.25, about 0.537, and not
    // 0.0625 from the square.
    EXPECT_NEAR(double(matrixOnly.gamma512), GLB::srgbEncode(0.25) * 0x800000, 2.0);
    EXPECT_FALSE(matrixOnly.rebuildAfter);
    EXPECT_EQ(rangeCurve.cubeStart, 1u);
    EXPECT_EQ(rangeCurve.cube[0], 0x10001000u);  // red node 1 in both halves
    EXPECT_EQ(rangeCurve.cube[1], 0x10001000u);  // green node 1
    // A node is worth 4096, so node 16 would be 65536, one more than 16 bits hold.
    EXPECT_EQ(rangeCurve.cube[2], 0xFFFFFFFFu);  // blue nodes 16 and 17, held at 65535
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(rangeCurve.range[c], 1u) << c;
}

// A power-off under a global calibration with the video interface reporting
// no sink forgets slot 7's curve for the mode word.
TEST_F(ColourManager, APowerOffWithoutASinkForgetsSlotSeven) {
    // Both start at the opposite of what is expected, so a run that never reaches the assignment
    // fails.
    uint8_t kept = 0, forgotten = 1;
    run([&] {
        for (bool unplugged : {false, true}) {
            Stream s;
            FakeHost host;
            host.unplugged = unplugged;
            CM block;
            block.set_host(&host);
            auto* state = new ColorCalibrationState();
            state->addListener(&block);
            global_curve(state, 7, 1, 2.2f);
            block.will_power_off(&s.stream);
            (unplugged ? forgotten : kept) = state->slot7Present;
            delete state;
        }
    });
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(forgotten, 0u);
}

}  // namespace
