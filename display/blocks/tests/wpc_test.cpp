// The white-point block: its control word, matrix, direct hand-off in
// normal mode, gain curves, temperature field and uniformity grid, as the
// registers it writes show them.
#include <cstring>
#include <map>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using WPC = GLB::UPBlock_WPC_v5;
using GLB::UniformityCompensator;
namespace wpc = GLB::wpc;

constexpr int32_t kOne = 0x10000;  // 16.16

// A pipe as the block sees it: a refresh counter, the normal-mode switch
// and the microcontroller's configuration region.
struct FakeHost : GLB::UPBlock_WPC::Host {
    // Only counted: no swap follows by itself, so the tests call program_swap where they want one.
    void request_refresh() override { ++refreshes; }
    bool direct_matrix_ready() override { return normal; }
    void write_config(uint32_t offset, const uint32_t* words, uint32_t count) override {
        // The map is keyed by byte offset, so consecutive words lie 4 apart.
        for (uint32_t i = 0; i < count; ++i) config[offset + 4 * i] = words[i];
    }
    // An offset that was not written reads as 0, which makes a fresh ready word look consumed.
    // Nothing here ever clears a ready word, so a slot once handed over stays marked.
    uint32_t read_config(uint32_t offset) override { return config[offset]; }
    GLB::BlockManager* block_manager() override { return manager; }
    // The size matches the default swap of the fixture, 2560 by 1600, so a swap made with the
    // defaults covers the full panel.
    bool display_size(uint32_t* w, uint32_t* h) override { return *w = 2560, *h = 1600, true; }
    GLB::BlockManager* manager = nullptr;
    int refreshes = 0;
    bool normal = false;
    std::map<uint32_t, uint32_t> config;
};

// A table of (key, gains) points; the 2D field and sensors by value.
struct FakeTable : GLB::UPBlock_WPC::Table {
    // One switch answers both questions, so a table of this kind is never active without being
    // valid.
    bool active() const override { return on; }
    bool valid() const override { return on; }
    uint32_t count() const override { return uint32_t(keys.size()); }
    void point(uint32_t k, int32_t* key, int32_t g[3]) const override {
        *key = keys[k];
        // Each channel lies one 16.16 unit above the one before, so channels written in the wrong
        // order show up in the lowest bits of the registers.
        for (int c = 0; c < 3; ++c) g[c] = gains[k] + c;
    }
    void evaluate(int32_t key, int32_t g[3]) const override {
        // Linear in the key, so an expected register value tells at which key the block sampled
        // the curve.
        for (int c = 0; c < 3; ++c) g[c] = kOne + key / 64 + c;
    }
    void sensors(int32_t out[4]) const override { std::memcpy(out, sensor, sizeof sensor); }
    // Both axes get the same 17 points, 0 to 1600 in steps of 100. The first being 0 matters for
    // the reciprocal checked below.
    uint32_t axis(uint32_t, int32_t out[17]) const override {
        for (uint32_t i = 0; i < 17; ++i) out[i] = int32_t(i * 100);
        return 17;
    }
    // Only the corner cell is negative, which puts the limited value in the first grid word and an
    // ordinary one in the second.
    int32_t temperature_at(uint32_t c, uint32_t r) const override { return c == 0 && r == 0 ? -kOne : 25 * kOne; }
    int32_t level() const override { return lvl; }
    bool on = true;
    std::vector<int32_t> keys, gains;
    int32_t sensor[4] = {};
    int32_t lvl = 0;
};

// A kind-0 (panel space) matrix of 32.32 values.
void set_matrix(GLB::MatrixHandler* h, const double coefficients[9], const double pre[3] = nullptr) {
    // The layout is three offsets first, then nine coefficients from index 3; the last three words
    // stay 0. Multiplying by 2^32 gives 32.32, so 0.5 becomes 0x80000000.
    int64_t v[15] = {};
    for (int k = 0; k < 9; ++k) v[3 + k] = int64_t(coefficients[k] * 4294967296.0);
    if (pre)
        for (int k = 0; k < 3; ++k) v[k] = int64_t(pre[k] * 4294967296.0);
    h->set(v, 0);
}

class WhitePoint : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // A booted block on a pipe, with the panel matrix enabled.
    static void boot(WPC& b, FakeHost& host, Stream& s) {
        // The host goes in before init and did_boot, as the block asks it for its services.
        b.set_host(&host);
        // The pipe argument is only an address here: the object behind it is a FakeHost, so its
        // members cannot be used as those of a UPPipe.
        b.init(reinterpret_cast<GLB::UPPipe*>(&host));
        b.set_panel_matrix_enable(true);
        b.did_boot(&s.stream);
    }
    // The caller owns the request and deletes it after its last swap. Requests are made inside
    // run, together with the block that uses them.
    static GLB::SwapRequest* swap(uint32_t w = 2560, uint32_t h = 1600) {
        auto* r = new GLB::SwapRequest();
        r->body.display_size[0] = w, r->body.display_size[1] = h;
        return r;
    }
    // One swap of the full panel.
    static void program(WPC& b, Stream& s) {
        GLB::SwapRequest* r = swap();
        b.program_swap(&s.stream, r, false);
        delete r;
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Checks the flags, the first coefficient and the number of writes, so that a stage left off is
// told apart from one programmed with the identity.
TEST_F(WhitePoint, TheMatrixAppliesOnlyForAGainOrAnActiveHandler) {
    constexpr uint16_t kPipe = GLB::MatrixHandler::kPipeKind;
    struct Case {
        const char* what;
        // Zero means that set_gain is not called at all; it does not stand for a gain of 0.
        uint32_t gain;  // 0: none set
        uint16_t handlerFlags;
        bool matrix;          // the handler holds 0.5 on the diagonal
        int32_t handlerGain;  // 16.16
        bool stash;
        uint32_t control;
        uint32_t diagonal;  // coefficient 0 in 4.12, 0 when not written
    };
    // The diagonal is the product of all sources in 4.12: 0.5 from the handler times a gain of 2.0
    // is 1.0, or 0x1000, and a handler gain of 0x4000 is 0.25, or 0x400. A gain of exactly 1.0
    // does not turn the stage on, but a stashed handler does, with the identity.
    const Case cases[] = {
        {"nothing set", 0, kPipe, false, 0x10000, false, 0, 0},
        {"a gain of exactly 1.0", 0x10000, kPipe, false, 0x10000, false, 0, 0},
        {"a gain of 2.0", 0x20000, kPipe, false, 0x10000, false, 0x3, 0x2000},
        {"a handler's matrix", 0, kPipe, true, 0x10000, false, 0x3, 0x800},
        {"both", 0x20000, kPipe, true, 0x10000, false, 0x3, 0x1000},
        {"a handler's gain alone", 0, kPipe, false, 0x4000, false, 0x3, 0x400},
        {"a stashed handler", 0, 0, false, 0x10000, true, 0x3, 0x1000},
        {"a matrix on a handler without the kind bits", 0, 0, true, 0x10000, false, 0, 0},
    };
    // The streams outlive run, because their recordings are checked after it; the host, block and
    // handler last for one case.
    Stream streams[std::size(cases)];
    uint32_t flags[std::size(cases)] = {};
    run([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            Stream& s = streams[i];
            FakeHost host;
            WPC b;
            boot(b, host, s);
            // Declared after the block it points to, so it is destroyed first.
            GLB::MatrixHandler handler(0, &b, c.handlerFlags);
            b.register_matrix_handler(&handler, 0);
            const double half[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
            if (c.matrix) set_matrix(&handler, half);
            // Called in all cases, mostly with 1.0, which by itself must leave the stage off.
            handler.setGain(c.handlerGain);
            if (c.stash) handler.stash(true, 0);
            uint32_t gain = c.gain;
            if (gain) b.set_gain(&gain);
            program(b, s);
            flags[i] = b.control_flags();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(flags[i], c.control) << c.what;
        EXPECT_EQ(streams[i].recorder.last(wpc::kCoefficients, 0), c.diagonal) << c.what;
        EXPECT_EQ(streams[i].recorder.count(wpc::kCoefficients), c.diagonal ? 1u : 0u) << c.what;
    }
}

TEST_F(WhitePoint, MatrixWordsAreSigned412WithOffsetsScaledInto24Bits) {
    Stream s;
    std::vector<std::string> logs;
    run([&] {
        FakeHost host;
        WPC b;
        boot(b, host, s);
        GLB::MatrixHandler handler(0, &b, GLB::MatrixHandler::kPipeKind), other(2, &b);
        b.register_matrix_handler(&other, 2);
        // Taken after kind 2 was registered, so the comparison sees the effect of matrix_changed
        // alone.
        const uint16_t dirtyBefore = b.dirty();
        b.matrix_changed(2);
        EXPECT_EQ(b.dirty(), dirtyBefore) << "kind 2 changes nothing";
        b.register_matrix_handler(&handler, 0);
        const double m[9] = {1.0, -0.25, 0, 0, 0.75, 0.125, -1.5, 0, 1.0};
        const double pre[3] = {0.5, -1.0, 0};
        set_matrix(&handler, m, pre);
        program(b, s);
        // get_matrix uses the order of set_matrix, offsets at 0 to 2 and coefficients from 3.
        // These values are exact in binary, so they must come back unchanged.
        double read[15];
        b.get_matrix(read);
        EXPECT_DOUBLE_EQ(read[3 + 1], -0.25);
        EXPECT_DOUBLE_EQ(read[1], -1.0);
    });
    // Negative values are 16-bit two's complement: -0.25 is -0x400, so 0xFC00, and -1.5 is
    // -0x1800, so 0xE800.
    const uint32_t want[9] = {0x1000, 0xFC00, 0, 0, 0xC00, 0x200, 0xE800, 0, 0x1000};
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(s.recorder.last(wpc::kCoefficients + 4 * k), want[k]) << k;
    // 0.5 in 2.30 is 0x20000000: 0x1FFFFF after scaling; -1.0 is 0xC0000000.
    EXPECT_EQ(s.recorder.last(wpc::kPre), 0x1FFFFFu);
    // Both offsets agree with word x 0x3FFFFF >> 30 on the unsigned 2.30 word. 0x20000000 is half
    // of 2^30 and gives 0x1FFFFF; 0xC0000000 is three times 2^30 and gives 3 x 0x3FFFFF =
    // 0xBFFFFD.
    EXPECT_EQ(s.recorder.last(wpc::kPre + 4), 0xBFFFFDu);
    EXPECT_EQ(s.recorder.last(wpc::kPre + 8), 0u);
    // Two calls carry kind 2, the registration and matrix_changed, which accounts for the two
    // lines.
    EXPECT_EQ(qumb_test::lines_with("unsupported mat ilk (2)").size(), 2u);
}

// No swap is run here: the test calls the hand-over itself. The first puts 0.25 in slot 0, the
// next finds nothing pending, the third call puts 0.5 in slot 1, and the last returns to slot 0.
TEST_F(WhitePoint, InNormalModeTheLatestMatrixIsHandedOverAlternatingSlots) {
    Stream s;
    FakeHost host;
    std::vector<std::string> lines;
    run([&] {
        WPC b;
        boot(b, host, s);
        GLB::MatrixHandler handler(0, &b, GLB::MatrixHandler::kPipeKind);
        b.register_matrix_handler(&handler, 0);
        host.normal = true;
        const double a[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, c[9] = {0.25, 0, 0, 0, 0.25, 0, 0, 0, 0.25};
        set_matrix(&handler, a);
        set_matrix(&handler, c);  // replaces the pending one
        EXPECT_TRUE(b.direct_pending());
        b.hand_over_direct_matrix();
        EXPECT_FALSE(b.direct_pending());
        // The slot number is that of the next hand-over, so after slot 0 was filled it reads 1.
        EXPECT_EQ(b.direct_slot(), 1u);
        b.hand_over_direct_matrix();  // nothing pending: nothing written
        set_matrix(&handler, a);
        b.hand_over_direct_matrix();
        set_matrix(&handler, c);
        // The host has not cleared the word, so the block logs that the slot was not consumed, yet
        // still overwrites it with the newer matrix.
        b.hand_over_direct_matrix();  // slot 0's ready word still set
    });
    EXPECT_EQ(s.recorder.count(wpc::kCoefficients), 0u) << "normal mode writes no matrix register";
    EXPECT_EQ(host.config[wpc::kDirectReady], 1u);
    EXPECT_EQ(host.config[wpc::kDirectReady + 4], 1u);
    EXPECT_EQ(host.config[wpc::kDirectCoefficients], 0x400u) << "the second matrix, in slot 0 again";
    // Slot 1's coefficients follow slot 0's nine words, 9 x 4 = 0x24 bytes on, while the ready
    // words are 4 bytes apart.
    EXPECT_EQ(host.config[wpc::kDirectCoefficients + 0x24], 0x800u);
    EXPECT_EQ(qumb_test::lines_with("Direct WPC matrix not consumed").size(), 1u);
}

// The swap that turns the stage on carries its matrix (and hands it over
// too); a matrix changed while the stage shows goes through the hand-off
// alone.
TEST_F(WhitePoint, InNormalModeTheSwapThatTurnsTheMatrixOnCarriesIt) {
    Stream s;
    FakeHost host;
    size_t first = 0;
    bool pendingAfterFirst = false, pendingAfterSecond = false;
    uint32_t control = 0;
    run([&] {
        WPC b;
        boot(b, host, s);
        host.normal = true;
        uint32_t gain = 0x20000;
        // The block keeps the pointer and reads the gain when it programs: below, the variable is
        // changed in place without another set_gain. It must therefore stay alive as long as swaps
        // are run.
        b.set_gain(&gain);
        program(b, s);
        first = s.recorder.count(wpc::kCoefficients);
        control = s.recorder.last(wpc::kControl);
        pendingAfterFirst = b.direct_pending();
        gain = 0x8000;
        // Changing the variable tells the block nothing, so the matrix has to be marked by hand
        // for the next swap to look at it.
        b.mark_quiet(GLB::UPBlock_WPC::kDirtyMatrix);
        program(b, s);
        pendingAfterSecond = b.direct_pending();
        // The only hand-over of this test. The second swap's matrix has replaced the one still
        // pending from the first, so slot 0 receives 0.5, which is 0x800.
        b.hand_over_direct_matrix();
    });
    EXPECT_EQ(control, 0x3u);
    EXPECT_EQ(first, 1u) << "the frame that turns the stage on holds its coefficients";
    EXPECT_EQ(s.recorder.last(wpc::kCoefficients), 0x2000u);
    EXPECT_TRUE(pendingAfterFirst) << "and handed over, to overtake an older slot";
    EXPECT_EQ(s.recorder.count(wpc::kCoefficients), 1u) << "the stage on: the next matrix is handed over";
    EXPECT_TRUE(pendingAfterSecond);
    EXPECT_EQ(host.config[wpc::kDirectCoefficients], 0x800u);
    EXPECT_EQ(host.config[wpc::kDirectReady], 1u);
}

TEST_F(WhitePoint, PowerOffRewritesTheControlWordAndBootReadsTheLoadersWord) {
    Stream s;
    std::vector<uint32_t> readBack;
    run([&] {
        FakeHost host;
        // A loader's word of 0x21, the one with the uniformity grid showing, is kept as the
        // block's flags; 0x3 and 0x2 are taken as 0.
        for (uint32_t loader : {0x21u, 0x3u, 0x2u}) {
            s.stream.write(wpc::kControl, &loader, 1);
            WPC b;
            b.set_host(&host);
            b.init(nullptr);
            b.did_boot(&s.stream);
            readBack.push_back(b.control_flags());
        }
        uint32_t zero = 0;
        // Clears the register left by the loop, so the next boot starts from flags of 0 and the
        // first swap has a change to write.
        s.stream.write(wpc::kControl, &zero, 1);
        WPC b;
        boot(b, host, s);
        // Drops the writes of the loop and of boot, so the counts below cover the swaps only.
        s.recorder.writes.clear();
        uint32_t gain = 0x20000;
        b.set_gain(&gain);
        GLB::SwapRequest* r = swap();
        b.program_swap(&s.stream, r, false);
        b.program_swap(&s.stream, r, false);
        EXPECT_EQ(s.recorder.count(wpc::kControl), 1u) << "the same flags are not written again";
        // The same flags are written again after this call, because the register can no longer be
        // assumed to hold them. That makes the second write counted at the end.
        b.will_power_off(&s.stream);
        b.program_swap(&s.stream, r, false);
        delete r;
    });
    EXPECT_EQ(readBack, (std::vector<uint32_t>{0x21, 0, 0}));
    EXPECT_EQ(s.recorder.count(wpc::kControl), 2u);
    EXPECT_EQ(s.recorder.last(wpc::kControl), 0x3u);
}

TEST_F(WhitePoint, TemperatureCurvesRepeatTheLastPointAndFollowTheSensors) {
    Stream s;
    run([&] {
        FakeHost host;
        WPC b;
        boot(b, host, s);
        FakeTable t;
        t.keys = {0, 10 * kOne, 20 * kOne, 30 * kOne, 40 * kOne};
        t.gains = {kOne, kOne / 2, kOne, 2 * kOne, kOne / 4};
        t.sensor[0] = 20 * kOne, t.sensor[1] = 22 * kOne, t.sensor[2] = 24 * kOne, t.sensor[3] = 26 * kOne;
        b.set_temperature_table(&t);
        program(b, s);
        EXPECT_EQ(b.temperature_mode(), 1u);
    });
    EXPECT_EQ(s.recorder.last(wpc::kControl), 0xDu);
    // Temperatures go from 16.16 to 29.3, eight steps a degree, so points 10 degrees apart lie 80
    // apart.
    const uint32_t positions[5] = {0, 80, 160, 240, 320};
    // From 16.16 to 13.19 is a shift by 3: 1.0 goes from 0x10000 to 0x80000.
    const uint32_t gains[5] = {0x80000, 0x40000, 0x80000, 0x100000, 0x20000};  // 13.19
    for (uint32_t k = 0; k < 17; ++k) {
        EXPECT_EQ(s.recorder.last(wpc::kTempPositions + 4 * k), positions[k < 5 ? k : 4]) << k;
        EXPECT_EQ(s.recorder.last(wpc::kTempGains + 4 * k), gains[k < 5 ? k : 4]) << "channel 0, point " << k;
    }
    // Each channel takes 17 words, so channel 1 starts at word 17. Its gain is one 16.16 unit
    // higher, which is 8 in 13.19.
    EXPECT_EQ(s.recorder.last(wpc::kTempGains + 4 * 17), 0x80008u) << "channel 1 point 0";
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(s.recorder.last(wpc::kTempRecips + 4 * k), k < 4 ? 0x100000u / 80 : 0x100000u) << k;
    // The mean of 20, 22, 24 and 26 is 23; 23 x 8 = 184, and 184 x 2 + 1 = 369. The reciprocals
    // above use a spacing of 1 where repeated points leave none, so nothing divides by 0.
    EXPECT_EQ(s.recorder.last(wpc::kTempPosition), 369u) << "23 degrees in 29.3, times 2, plus 1";
}

TEST_F(WhitePoint, TheTemperatureFieldLimitsItsCellsTo10Bits) {
    Stream s;
    run([&] {
        FakeHost host;
        WPC b;
        boot(b, host, s);
        FakeTable t;
        // Too many points for the 17 registers, so the block asks evaluate instead of copying. The
        // equal keys do not matter, as evaluate does not use them.
        t.keys = std::vector<int32_t>(20, 0);  // 18 or more: sampled
        t.gains = std::vector<int32_t>(20, kOne);
        b.set_temperature_table_2d(&t);
        program(b, s);
        EXPECT_EQ(b.temperature_mode(), 2u);
        EXPECT_FALSE(b.is_settled()) << "the field keeps the block busy";
    });
    // -1.0 becomes ((-1 << 4) + 1) >> 1 = -8, which as an unsigned number is far above the limit
    // of 1023.
    EXPECT_EQ(s.recorder.last(wpc::kGrid), 1023u) << "-1.0 reads as unsigned";
    EXPECT_EQ(s.recorder.last(wpc::kGrid + 4), 200u) << "25.0 is ((25 << 4) + 1) >> 1";
    EXPECT_EQ(s.recorder.last(wpc::kTempPosition), 0u);
    // The samples lie 8 degrees apart, 64 in 29.3. Sample 15 is at 960, but sample 16 would be
    // 1024, one more than 10 bits hold, and is limited to 1023.
    EXPECT_EQ(s.recorder.last(wpc::kTempPositions + 4 * 16), 1023u);
    EXPECT_EQ(s.recorder.last(wpc::kTempPositions + 4 * 15), 960u);
    // Sample 16 is at 16 x 0x80000, or 128 degrees in 16.16. The gain is taken at that full key,
    // though the position written for it was limited.
    EXPECT_EQ(s.recorder.last(wpc::kTempGains + 4 * 16), uint32_t(kOne + 0x80000 * 16 / 64) * 8);
    EXPECT_EQ(s.recorder.last(wpc::kAxis0 + 4), 100u);
    EXPECT_EQ(s.recorder.last(wpc::kAxis0Recip + 4), 0x100000u / 100);
    EXPECT_EQ(s.recorder.last(wpc::kAxis0Recip), 0u) << "the first point is 0, as the spacing from 0";
}

// The compensators' notifications reach the block as dirty bits and a
// refresh; the swap after each writes what they marked.
TEST_F(WhitePoint, TheTemperatureCompensatorsMarkTheCurvePositionAndField) {
    // The write counts and refreshes are running totals, so what a swap did is the difference from
    // the step before it.
    struct Step {
        uint32_t control, mode;
        size_t curves, positions, grids;  // writes to the first curve, position and grid words so far
        int refreshes;
        uint32_t position, axis1, grid0, grid1;
    };
    std::vector<Step> steps;
    Stream s;
    run([&] {
        FakeHost host;
        WPC b;
        boot(b, host, s);
        // Hides the fixture's swap: it programs one swap and records what the registers show. The
        // 0xDEAD defaults keep a register not yet written apart from one written as 0.
        auto swap = [&] {
            program(b, s);
            steps.push_back({s.recorder.last(wpc::kControl, 0), b.temperature_mode(),
                             s.recorder.count(wpc::kTempPositions), s.recorder.count(wpc::kTempPosition),
                             s.recorder.count(wpc::kGrid), host.refreshes, s.recorder.last(wpc::kTempPosition, 0xDEAD),
                             s.recorder.last(wpc::kAxis0 + 4, 0xDEAD), s.recorder.last(wpc::kGrid, 0xDEAD),
                             s.recorder.last(wpc::kGrid + 4, 0xDEAD)});
        };
        swap();  // 0: no compensator
        GLB::TemperatureCompensator single(nullptr);
        GLB::TemperatureCompensator2D grid(nullptr);
        b.listen_to(&single, &grid);
        swap();  // 1: attached, no key yet: still off
        const int32_t first[4] = {20 * kOne, 22 * kOne, 24 * kOne, 26 * kOne};
        single.set_keys(first);  // the first key: told 1
        swap();                  // 2: curve and position
        const int32_t next[4] = {30 * kOne, 30 * kOne, 30 * kOne, 30 * kOne};
        single.set_keys(next);  // told 0: the position only
        swap();                 // 3
        // Listeners act on 0 and 1 here; with 2 there is no refresh and the swap writes no
        // position.
        single.notify(2);
        swap();  // 4: nobody told
        // The 2D record (version 1, flags at 4): zones (bit 1) and axes (bit 2).
        std::vector<uint8_t> r(1788, 0);
        auto put = [&r](uint32_t at, int32_t v) { std::memcpy(&r[at], &v, 4); };
        put(0, 1);
        const uint16_t both = 2 | 4, zones = 2;
        std::memcpy(&r[4], &both, 2);
        for (uint32_t z = 0; z < 324; ++z) put(356 + 4 * z, 25 * kOne);
        put(356, -kOne);
        for (uint32_t k = 0; k < 17; ++k)
            put(1652 + 4 * k, int32_t(160 * (k + 1))), put(1720 + 4 * k, int32_t(100 * (k + 1)));
        grid.set_2d(r.data(), uint32_t(r.size()));
        swap();  // 5: the field
        // The axis words are still in the record, but with their flag clear only the zones count
        // as changed.
        std::memcpy(&r[4], &zones, 2);
        put(356 + 4, 30 * kOne);
        grid.set_2d(r.data(), uint32_t(r.size()));  // zones alone: told 0
        swap();                                     // 6: the grid again, not the curve
    });
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].control & wpc::kTemperatureOn, 0u);
    EXPECT_EQ(steps[1].control & wpc::kTemperatureOn, 0u) << "no key: the present byte is clear";
    EXPECT_EQ(steps[1].refreshes, steps[0].refreshes + 2) << "each attach asks a refresh";
    EXPECT_EQ(steps[2].control & wpc::kTemperatureOn, wpc::kTemperatureOn);
    EXPECT_EQ(steps[2].mode, 1u);
    EXPECT_EQ(steps[2].position, 369u) << "20, 22, 24, 26: 23 degrees in 29.3, times 2, plus 1";
    EXPECT_EQ(steps[2].curves, steps[1].curves + 1);
    // 30 degrees is 240 in 29.3, and 240 x 2 + 1 = 481.
    EXPECT_EQ(steps[3].position, 30u * 8 * 2 + 1);
    EXPECT_EQ(steps[3].curves, steps[2].curves) << "a key change leaves the curve";
    EXPECT_EQ(steps[3].refreshes, steps[2].refreshes + 1);
    EXPECT_EQ(steps[4].positions, steps[3].positions);
    EXPECT_EQ(steps[4].refreshes, steps[3].refreshes);
    // The field takes over although the single table still has its key: mode 2 wins when both are
    // present.
    EXPECT_EQ(steps[5].mode, 2u);
    EXPECT_EQ(steps[5].position, 0u) << "the field's mode";
    // The second word of the first axis, 160 x 2, is written as it stands in the record.
    EXPECT_EQ(steps[5].axis1, 320u);
    EXPECT_EQ(steps[5].grid0, 1023u) << "-1.0 as unsigned, limited";
    EXPECT_EQ(steps[5].grid1, 200u) << "25.0: ((25 << 4) + 1) >> 1";
    EXPECT_EQ(steps[5].curves, steps[4].curves + 1) << "the 2D table's curve";
    EXPECT_EQ(steps[6].grids, steps[5].grids + 1);
    EXPECT_EQ(steps[6].grid1, 240u) << "30.0";
    EXPECT_EQ(steps[6].curves, steps[5].curves) << "zones alone leave the curve";
}

// The backlight compensator tells every change as a table change: the
// curve and the position are written again; it counts only while active.
TEST_F(WhitePoint, TheBacklightCompensatorMovesTheCurveAndItsPosition) {
    struct Step {
        uint32_t control, position, gain0, gain2;
        size_t curves;
        int refreshes;
    };
    std::vector<Step> steps;
    Stream s;
    run([&] {
        FakeHost host;
        WPC b;
        boot(b, host, s);
        // Records after each swap. Word 34 of the gains is channel 2's first point, after two
        // channels of 17 words.
        auto swap = [&] {
            program(b, s);
            steps.push_back({s.recorder.last(wpc::kControl, 0), s.recorder.last(wpc::kBacklightPosition, 0xDEAD),
                             s.recorder.last(wpc::kBacklightGains, 0xDEAD),
                             s.recorder.last(wpc::kBacklightGains + 4 * 34, 0xDEAD),
                             s.recorder.count(wpc::kBacklightPositions), host.refreshes});
        };
        GLB::BacklightCompensator backlight(nullptr, nullptr, nullptr);
        b.listen_to_backlight(&backlight);
        swap();  // 0: not active
        // Activity is set after the first swap, so step 0 shows an attached but inactive
        // compensator.
        backlight.set_active(true);
        backlight.use_test_table();  // levels 46 and 598: gains (0, 0, 1) and (1, 1, 1)
        backlight.set_level(46 * kOne);
        swap();  // 1
        backlight.set_level(598 * kOne);
        swap();  // 2
        backlight.set_enabled(false);
        swap();                                           // 3: off again
        steps.back().control = b.compute_flags(nullptr);  // nothing on: the swap writes no control word
    });
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].control & wpc::kBacklightOn, 0u) << "the activity bit is clear";
    EXPECT_EQ(steps[1].control & wpc::kBacklightOn, wpc::kBacklightOn);
    // min((level x 0x10000 / last) x 1023 >> 16, 1023) on the 16.16 levels.
    const uint32_t at46 = uint32_t(((int64_t(46 * kOne) * 0x10000 / (598 * kOne)) * 1023) >> 16);
    EXPECT_EQ(steps[1].position, at46);
    EXPECT_EQ(steps[1].gain0, 0u) << "red at the first level";
    EXPECT_EQ(steps[1].gain2, 0x80000u) << "blue 1.0 in 13.19";
    EXPECT_EQ(steps[2].position, 1023u);
    EXPECT_EQ(steps[2].curves, steps[1].curves + 1) << "each change loads the curve again";
    EXPECT_GT(steps[2].refreshes, steps[1].refreshes);
    EXPECT_EQ(steps[3].control & wpc::kBacklightOn, 0u);
}

TEST_F(WhitePoint, TheBacklightCurveScalesLevelsToItsLastPoint) {
    Stream s;
    run([&] {
        FakeHost host;
        WPC b;
        boot(b, host, s);
        FakeTable t;
        t.keys = {0, 100 * kOne, 400 * kOne};
        t.gains = {kOne, kOne, kOne};
        t.lvl = 1000 * kOne;  // above the last point: limited to it
        b.set_backlight_table(&t);
        GLB::SwapRequest* r = swap();
        b.program_swap(&s.stream, r, false);
        // The table is changed in place and set again, which makes the next swap load it a second
        // time.
        t.keys = {0, 0};  // no span: every level at 0, no division
        t.lvl = 5;
        b.set_backlight_table(&t);
        b.program_swap(&s.stream, r, false);
        delete r;
    });
    EXPECT_EQ(s.recorder.count(wpc::kBacklightPositions + 4), 2u);
    EXPECT_EQ(s.recorder.writes.size() > 0, true);
    // First table: 100/400 of 1023 is 255; the level sits at the end.
    std::vector<uint32_t> second, position;
    // The recorder's last value would show only the second table, so the writes are gone through
    // in order to see both.
    for (const auto& w : s.recorder.writes) {
        if (w.first == wpc::kBacklightPositions + 4) second.push_back(w.second);
        if (w.first == wpc::kBacklightPosition) position.push_back(w.second);
    }
    // 100 / 400 is 0x4000, and 0x4000 x 1023 >> 16 = 255. With the last point at 0 the scale has
    // no span, so positions and level are written as 0.
    EXPECT_EQ(second, (std::vector<uint32_t>{255, 0}));
    EXPECT_EQ(position, (std::vector<uint32_t>{1023, 0}));
}

// Two swaps for each size: the first writes or refuses the grid, the second shows that neither is
// repeated.
TEST_F(WhitePoint, AGridOf64IsWrittenAndOneOf65IsRefusedAtOnce) {
    struct Case {
        uint32_t size;
        bool programmed;
    };
    const Case cases[] = {{64, true}, {65, false}};
    Stream streams[2];
    uint32_t flagsAfter[2] = {}, nextControl[2] = {};
    run([&] {
        for (size_t i = 0; i < 2; ++i) {
            const Case& c = cases[i];
            Stream& s = streams[i];
            FakeHost host;
            WPC b;
            auto* u = new UniformityCompensator();
            u->flags = UniformityCompensator::kLoaded | UniformityCompensator::kEnabled;
            u->gridSize = c.size;
            // With equal ends the range has no width, and its reciprocal must come out as 0
            // instead of a division by zero.
            u->rangeLow = u->rangeHigh = 7;
            // The planes are 4.28 and the registers 13.19, so values lose 9 bits: 0x8000000
            // becomes 0x40000. This inner index hides the case index only within the loop.
            for (uint32_t i = 0; i < UniformityCompensator::kPlaneWords; ++i) u->planes[1][i] = 0x8000000;  // 0.5
            u->axes[0][62] = 99;
            boot(b, host, s);
            b.set_uniformity(u);
            GLB::SwapRequest* r = swap();
            b.program_swap(&s.stream, r, false);
            flagsAfter[i] = u->flags;
            b.program_swap(&s.stream, r, false);
            nextControl[i] = b.control_flags();
            delete r;
            delete u;
        }
    });
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        const Stream& s = streams[i];
        // A refusal clears the loaded flag. The second swap therefore does not try the grid again,
        // and the message is logged once.
        EXPECT_EQ(flagsAfter[i] & UniformityCompensator::kLoaded, c.programmed ? 1u : 0u) << c.size;
        if (c.programmed) {
            EXPECT_EQ(s.recorder.last(wpc::kControl), 0x21u);
            EXPECT_EQ(s.recorder.last(wpc::kRangeRecip), 0u) << "equal range";
            // Row 63, column 63 is word 4095, the last of a 64 by 64 plane.
            EXPECT_EQ(s.recorder.last(wpc::kPlanes[1] + 4 * (63 * 64 + 63)), 0x40000u) << "0.5 in 13.19";
            EXPECT_EQ(s.recorder.last(wpc::kUniformityAxes[0] + 4 * 62), 99u);
            // One write after two swaps: an unchanged grid is loaded only once.
            EXPECT_EQ(s.recorder.count(wpc::kPlanes[2] + 4 * 4095), 1u);
        } else {
            EXPECT_EQ(s.recorder.count(wpc::kPlanes[1]), 0u);
            EXPECT_EQ(s.recorder.last(wpc::kControl), 0u) << "the stage is off in the refusing swap";
            EXPECT_EQ(nextControl[i], 0u);
            EXPECT_EQ(qumb_test::lines_with("Grid size mismatch (64 < 65)").size(), 1u);
        }
    }
}

TEST_F(WhitePoint, BootReadsBackTheGridTheLoaderLeftShowing) {
    Stream s;
    UniformityCompensator* u = nullptr;
    run([&] {
        // Written to the registers before the block exists, as a loader would leave them. Word 65
        // of a plane is row 1, column 1.
        const uint32_t control = 0x21, low = 3, high = 9, value = 0x40000, axis = 12;
        s.stream.write(wpc::kControl, &control, 1);
        s.stream.write(wpc::kRangeLow, &low, 1);
        s.stream.write(wpc::kRangeHigh, &high, 1);
        s.stream.write(wpc::kPlanes[2] + 4 * 65, &value, 1);
        s.stream.write(wpc::kUniformityAxes[3] + 4 * 62, &axis, 1);
        FakeHost host;
        WPC b;
        u = new UniformityCompensator();
        u->flags = UniformityCompensator::kReadBack;
        b.set_host(&host);
        // Attached before did_boot, unlike in the test above, because it is boot that fills the
        // compensator from the registers.
        b.set_uniformity(u);
        b.init(nullptr);
        b.did_boot(&s.stream);
        // Exact equality also shows that the read-back request is cleared once it has been served.
        EXPECT_EQ(u->flags, UniformityCompensator::kLoaded | UniformityCompensator::kEnabled);
        EXPECT_EQ(u->gridSize, 64u);
        EXPECT_EQ(u->rangeLow, 3u);
        EXPECT_EQ(u->rangeHigh, 9u);
        // The way back from 13.19 to 4.28 is a shift up by 9: 0x40000 becomes 0x8000000.
        EXPECT_EQ(u->planes[2][65], 0x8000000) << "0.5 in 4.28";
        EXPECT_EQ(u->axes[3][62], 12u);
        delete u;
    });
}

TEST_F(WhitePoint, TheHostReadsTheMatrixAsBlockType5) {
    std::vector<uint32_t> statuses;
    // Filled with a pattern, so a refused request that wrote to the first byte would show. The
    // extra byte gives the oversized request room.
    std::vector<uint8_t> record(GLB::wpc::kBlockDataBytes + 1, 0xEE);
    run([&] {
        Stream s;
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        FakeHost host;
        // Set before boot, so that the block can find the manager and its handler is there for the
        // lookup below.
        host.manager = manager;
        WPC b;
        boot(b, host, s);
        uint32_t gain = 0x8000;  // 0.5
        b.set_gain(&gain);
        PBTBlockHandlerGeneric* h = manager->find(5, PBTBlockHandlerGeneric::kGet);
        // A null handler ends only the lambda; the status list then stays empty and the comparison
        // after run fails as well.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(manager->find(5, PBTBlockHandlerGeneric::kSet), nullptr);
        const uint32_t params[1] = {0};
        // One byte too few, one too many, and a parameter count of 1 are refused alike. Only the
        // exact size with no parameters succeeds.
        statuses.push_back(h->get(record.data(), wpc::kBlockDataBytes - 1, params, 0, nullptr, 0, 0));
        statuses.push_back(h->get(record.data(), wpc::kBlockDataBytes + 1, params, 0, nullptr, 0, 0));
        statuses.push_back(h->get(record.data(), wpc::kBlockDataBytes, params, 1, nullptr, 0, 0));
        const uint8_t untouched = record[0];
        statuses.push_back(h->get(record.data(), wpc::kBlockDataBytes, params, 0, nullptr, 0, 0));
        EXPECT_EQ(untouched, 0xEE) << "refused requests never reach the record";
        // The handler is released before the manager it was found in is deleted.
        h->release();
        delete manager;
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0x80000001, 0x80000001, 0x80000001, 0}));
    uint32_t head[2], coefficient = 0;
    std::memcpy(head, record.data(), 8);
    std::memcpy(&coefficient, record.data() + 536, 4);
    EXPECT_EQ(head[0], 4u);
    EXPECT_EQ(coefficient, 0x800u) << "the gain of 0.5 on the identity, 4.12";
    // This byte held 0xEE before the request, so a 0 here shows that the handler writes the
    // record's empty parts too.
    EXPECT_EQ(record[600], 0);
}

}  // namespace
