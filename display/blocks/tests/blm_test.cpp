// The backlight modulation block: the output dividers, the host's
// calibration record and sloper tables (refused whole when they do not fit
// what the block and the hardware hold), the microcontroller's power-on
// words and the mode switch.
#include <cmath>
#include <cstring>
#include <vector>

#include "display/blocks/blm/blm.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using BLM = GLB::UPBlock_PCC2DBlm_v5;
namespace blm = GLB::blm;

// The microcontroller's register base as FakeHost reports it. The tests add the block's offsets to
// it to find a word in the recorder.
constexpr uint32_t kMcpu = 0x2FC000;

// A host whose answers are plain fields, set by a test before boot or between calls, and which
// logs the calls the block makes back into it. The defaults describe 4 x 5 zones with a capacity
// of 2800. The stream starts out null, so tests that read registers back through the block or send
// it events set it themselves.
struct FakeHost : GLB::UPBlock_PCC2DBlm::Host {
    bool blm_present() override { return present; }
    uint32_t system_type() override { return system; }
    uint32_t comp_target() override { return comp; }
    void notify(uint32_t what) override { notes.push_back(what); }
    bool zone_geometry(uint32_t* rows, uint32_t* cols, uint32_t* capacity) override {
        *rows = zoneRows, *cols = zoneCols, *capacity = k;
        return true;
    }
    bool display_size(uint32_t* w, uint32_t* h) override { return *w = 2560, *h = 1600, true; }
    uint32_t mcpu_base() override { return kMcpu; }
    void set_power_state(CorvaneRegisterStream*, uint32_t s) override { states.push_back(s); }
    // Counts the load and reports success with 0. The count shows whether a power-on really
    // started the microcontroller.
    uint32_t program_mems(CorvaneRegisterStream*) override { return ++loads, 0; }
    void request_reprogram() override { ++reprograms; }
    CorvaneRegisterStream* immediate_stream() override { return stream; }
    // The microcontroller answers the zone request during the first wait.
    void sleep_ms(uint32_t) override {
        // Without answerZones the wait changes nothing, so the request bit stays set and the
        // read-out runs into its timeout status.
        if (!answerZones || !stream) return;
        const uint32_t zero = 0;
        stream->write(kMcpu + 0x42E0, &zero, 1);
    }
    bool revision_flag() override { return revision; }
    uint32_t tunables_target() override { return tunablesTarget; }
    uint32_t tunables_set() override { return tunablesSet; }
    // The attempt is counted even when the answer is a failure, so a test can tell a refused
    // wake-up from one that was not sent.
    bool wake_up() override { return ++wakes, wakeAnswered; }
    void las_clock(double* r, double* m) override { *r = rate, *m = multiplier; }
    CorvaneRegisterStream* pipeline_stream() override { return stream; }
    bool map_las_buffer(const GLB::LasMemory*, uint32_t size, uint8_t** firmware, uint64_t* device) override {
        if (!lasMaps) return false;
        // The test fills this memory as the firmware would. The device address has a bit above the
        // low 32, so the high and low address words can be checked separately: 1 and 0x23456780.
        las.assign(size, 0);
        *firmware = las.data(), *device = 0x123456780ull;
        return true;
    }
    void unmap_las_buffer() override { ++lasUnmaps; }
    void power_data(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) override {
        reports.push_back({a, b, c, d, e});
    }
    std::vector<std::vector<uint64_t>> reports;
    std::vector<uint8_t> las;
    bool lasMaps = true;
    int lasUnmaps = 0;
    CorvaneRegisterStream* stream = nullptr;
    bool answerZones = false, revision = false, wakeAnswered = true;
    uint32_t zoneRows = 4, zoneCols = 5, tunablesTarget = 0, tunablesSet = 0;
    double rate = 0, multiplier = 0;
    int wakes = 0;
    bool present = true;
    uint32_t system = 0, k = 2800, comp = 3;
    std::vector<uint32_t> notes;
    int loads = 0, reprograms = 0;
    std::vector<uint32_t> states;
};

class Backlight : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // The host is attached before init and did_boot. Tests declare the host ahead of the block, so
    // it is destroyed later: a block with a LAS buffer still calls unmap_las_buffer on its way
    // out.
    static void boot(GLB::UPBlock_PCC2DBlm_v5& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

template <typename T>
void put(std::vector<uint8_t>& r, uint32_t at, T v) {
    // The records have fields at odd places, so values are copied bytewise instead of being stored
    // through a cast pointer. The offset plus the size must stay inside the record.
    std::memcpy(r.data() + at, &v, sizeof v);
}

// A valid calibration record for 20 zones: A = 2, B = 2, C = 2.
std::vector<uint8_t> calibration(uint32_t dataSize = 20 * 6 * 2, uint32_t zones = 20) {
    std::vector<uint8_t> r(blm::kCalibrationBytes, 0);
    put<uint32_t>(r, 0, 1);
    put<uint16_t>(r, 8, 0x3000);
    // Maximum and reference luminance. Together with the 200 at offset 20 they give the scaled
    // level checked later: 500 / 1000 x 200 = 100.
    put<uint32_t>(r, 12, 1000);
    put<uint32_t>(r, 16, 500);
    put<uint16_t>(r, 20, 200);
    // The curve points have to increase strictly, since an equal pair is refused. Two runs of
    // twelve fill 24 to 71, and a run of five starts at 72.
    for (uint16_t i = 0; i < 12; ++i)
        put<uint16_t>(r, 24 + 2 * i, uint16_t(10 + i)), put<uint16_t>(r, 48 + 2 * i, uint16_t(20 + i));
    for (uint16_t i = 0; i < 5; ++i) put<uint16_t>(r, 72 + 2 * i, uint16_t(30 + i));
    // The three point counts A, B and C, each followed two bytes later by room for five points. A
    // zone then has B x C = 4 values of the first kind and A = 2 of the second, which is the 6 in
    // the default data size.
    r[226] = 2, r[240] = 2, r[252] = 2;
    put<uint16_t>(r, 228, 100), put<uint16_t>(r, 230, 200);
    put<uint16_t>(r, 242, 10), put<uint16_t>(r, 244, 20);
    put<uint16_t>(r, 254, 1), put<uint16_t>(r, 256, 2);
    put<uint32_t>(r, 268, dataSize);
    put<uint32_t>(r, 280, zones);
    return r;
}

std::vector<uint8_t> sloper(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    std::vector<uint8_t> r(blm::kSloperConfigBytes, 0);
    put<uint32_t>(r, 0, 1);
    // Levels are 16.16 fixed point, 20.0 to 65.0 in steps of 5, and the thresholds below them run
    // 1000, 900, 800, 700, 600. A lookup by value needs these exact numbers.
    for (uint32_t i = 0; i < 10; ++i) put<uint32_t>(r, 4 + 4 * i, (20 + 5 * i) << 16);
    for (uint32_t i = 0; i < 5; ++i) put<uint32_t>(r, 44 + 4 * i, 1000 - 100 * i);
    // The values that select sub-entry 0 and sub-entry 1. The lookup test passes 7 to reach the
    // second one.
    r[64] = 0, r[65] = 7;
    // The counts are levels (a), level sets (b), sub-entries (c) and the number of sets that have
    // them (d). The arguments must stay uint16_t, because put takes the width of the field from
    // their type.
    put(r, 66, a), put(r, 68, b), put(r, 70, c), put(r, 72, d);
    return r;
}

std::vector<uint8_t> lus(uint32_t count, uint32_t first) {
    std::vector<uint8_t> r(blm::kSloperLutBytes, 0);
    put<uint32_t>(r, 0, 1);
    put<uint32_t>(r, 4, count);
    // Points are three bytes each from offset 8. The limit of 20 keeps a larger count from writing
    // beyond the point area while the count field still holds the number asked for.
    for (uint32_t p = 0; p < count && p < 20; ++p) {
        const uint32_t v = first + p;
        std::memcpy(r.data() + 8 + 3 * p, &v, 3);
    }
    return r;
}

// System types 0 and 2 report different default dividers. The setting part runs for type 0 only
// and shows that a wrong version and a zero divisor are both refused.
TEST_F(Backlight, TheDividersFollowTheSystemTypeAndTheHostsRates) {
    std::vector<uint32_t> got;
    uint32_t divider = 0, refused = 0, zero = 0, kept = 0;
    run([&] {
        for (uint32_t system : {0u, 2u}) {
            Stream s;
            FakeHost host;
            host.system = system;
            BLM b;
            boot(b, host, s);
            std::vector<uint8_t> r(16, 0);
            put<uint32_t>(r, 0, 1);
            b.dividers_get(r.data());
            uint32_t w[2];
            std::memcpy(w, r.data() + 8, 8);
            got.insert(got.end(), {r[4], w[0], w[1]});
            if (system) continue;
            // The divider comes out as 40000000 x 10 / 3 = 133333333, with the fraction dropped.
            put<uint32_t>(r, 8, 40000000), put<uint32_t>(r, 12, 3);
            EXPECT_EQ(b.dividers_set(r.data()), 0u);
            divider = b.divider_a();
            put<uint32_t>(r, 0, 2);
            refused = b.dividers_set(r.data());
            // The version is put back to 1 first, so that the zero divisor is the only reason left
            // for the refusal. Reading divider_a again proves that the earlier value survives it.
            put<uint32_t>(r, 0, 1), put<uint32_t>(r, 12, 0);
            zero = b.dividers_set(r.data());
            kept = b.divider_a();
        }
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 5000000, 40000000, 0, 6250000, 6250000}));
    EXPECT_EQ(divider, 133333333u);
    EXPECT_EQ(refused, 0x80000001u);
    EXPECT_EQ(zero, 0x80000001u);
    EXPECT_EQ(kept, 133333333u);
}

// Each case spoils one property of a valid record and names the log line that must explain the
// refusal. A block counts as calibrated only when the status is 0.
TEST_F(Backlight, CalibrationRecordsAreRefusedWhenTheyDoNotFit) {
    struct Case {
        const char* what;
        std::vector<uint8_t> r;
        uint32_t capacity, buffer, status;
        const char* log;
    };
    std::vector<uint8_t> equalNla = calibration(), pzaTooMany = calibration(), pzaA = calibration(),
                         sixB = calibration(), lumZero = calibration();
    put<uint16_t>(equalNla, 26, 10);           // NLA 1: 10, 10
    pzaTooMany[240] = 5, pzaTooMany[252] = 5;  // B x C = 25 > 2 x 10
    // B and C get five increasing points each, so the order of the points is fine and only the
    // product 5 x 5 can be the cause of the refusal.
    for (uint16_t i = 0; i < 5; ++i)
        put<uint16_t>(pzaTooMany, 242 + 2 * i, uint16_t(i + 1)),
            put<uint16_t>(pzaTooMany, 254 + 2 * i, uint16_t(i + 1));
    pzaA[226] = 5;  // K = 4000: 2 x S2 = 4
    for (uint16_t i = 0; i < 5; ++i) put<uint16_t>(pzaA, 228 + 2 * i, uint16_t(i + 1));
    // There is room for five B points from 242 to 251, and the byte at 252 is already the count of
    // C.
    sixB[240] = 6;
    // The word is nonzero but its low 24 bits are not, so this also checks that the upper byte is
    // left out of the comparison.
    put<uint32_t>(lumZero, 12, 0x1000000);  // bits 0-23 are 0
    const Case cases[] = {
        {"zones other than rows x cols", calibration(240, 21), 2800, 240, 0x80000001, "Unexpected zone number"},
        {"data larger than its buffer", calibration(241), 2800, 240, 0x80000001, "Data buffer size too small"},
        {"data larger than the zone area", calibration(145604), 2800, 145604, 0x80000001, "exceeds its"},
        {"equal NLA points", equalNla, 2800, 240, 0x80000001, "NLA LUT points should be increasing"},
        {"B x C past the zone's memory", pzaTooMany, 2800, 240, 0x80000001, "exceed the zone's calibration memory"},
        {"A past the zone's memory", pzaA, 4000, 240, 0x80000001, "exceed the zone's calibration memory"},
        {"a sixth PZA B point", sixB, 2800, 240, 0x80000001, "PZA LUT configuration error"},
        {"lum_max of 0", lumZero, 2800, 240, 0x80000001, "lum_max should be nonzero"},
        {"a record that fits", calibration(), 2800, 240, 0, nullptr},
    };
    // As long as the largest buffer size claimed in the table, so that no case describes more data
    // than there is.
    std::vector<uint8_t> data(145604, 0x11);
    std::vector<uint32_t> got;
    std::vector<bool> present;
    // Starts at 1 so that the 0 expected below must have come from the block.
    uint16_t curveAfterZoneRefusal = 1;
    run([&] {
        // A fresh block for each case keeps a refused record from influencing the next one.
        for (const Case& c : cases) {
            Stream s;
            FakeHost host;
            host.k = c.capacity;
            BLM b;
            boot(b, host, s);
            got.push_back(b.set_bl_calib_data(c.r.data(), data.data(), c.buffer));
            present.push_back(b.calibration().present);
            if (!std::strcmp(c.what, "zones other than rows x cols")) curveAfterZoneRefusal = b.calibration().curveEnd;
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i], cases[i].status) << cases[i].what;
        EXPECT_EQ(present[i], cases[i].status == 0) << cases[i].what;
        if (cases[i].log) {
            // At least one line, not exactly one: the lines of all cases add up, and two cases
            // share the message about the zone's calibration memory.
            EXPECT_GE(qumb_test::lines_with(cases[i].log).size(), 1u) << cases[i].what;
        }
    }
    EXPECT_EQ(curveAfterZoneRefusal, 0) << "refused before any curve is stored";
}

TEST_F(Backlight, TheCalibrationImageAndTheZoneBoundaries) {
    Stream s;
    uint8_t dirty = 0;
    std::vector<uint8_t> data(240);
    // The 120 values count up from 0, so a value found in a register tells which entry of the data
    // it came from.
    for (size_t i = 0; i < data.size() / 2; ++i) {
        const uint16_t v = uint16_t(i);
        std::memcpy(data.data() + 2 * i, &v, 2);
    }
    run([&] {
        FakeHost host;
        BLM b;
        boot(b, host, s);
        b.program_lacs_and_zones(&s.stream);  // before any calibration
        // Checked inside run, because the calibrated programming below overwrites the same
        // registers. Without a calibration the block writes its default curve end and leaves the
        // calibration bits clear.
        EXPECT_EQ(s.recorder.last(blm::kCurveEnd), 0x3624u);
        EXPECT_EQ(s.recorder.last(blm::kControl), 0x11000u);
        auto record = calibration();
        // Points 2, 3 and 4 of C, although C counts only two. They make the slopes beyond the
        // count visible: 9 - 5 = 4 and 17 - 9 = 8.
        put<uint16_t>(record, 258, 5), put<uint16_t>(record, 260, 9), put<uint16_t>(record, 262, 17);
        ASSERT_EQ(b.set_bl_calib_data(record.data(), data.data(), uint32_t(data.size())), 0u);
        dirty = b.dirty();
        b.program_calibration(&s.stream);
        b.program_lacs_and_zones(&s.stream);
    });
    EXPECT_TRUE(dirty & BLM::kDirtyCalibration);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuLevelScaled), 100u) << "500 / 1000 x 200";
    EXPECT_EQ(s.recorder.last(blm::kPzaCounts), 0x20202u);
    // A slope is 2^26 divided by the distance to the next point, here 200 - 100. A's last point
    // has none and gets 0, whereas C's last point uses the distance to the curve end.
    EXPECT_EQ(s.recorder.last(blm::kPzaASlopes), uint32_t(std::llround(67108864.0 / 100)));
    EXPECT_EQ(s.recorder.last(blm::kPzaASlopes + 4), 0u) << "A = 2: one slope";
    // Point slots of A beyond its count are filled with 0x3FFF.
    EXPECT_EQ(s.recorder.last(blm::kPzaA + 8), 0x3FFFu);
    EXPECT_EQ(s.recorder.last(blm::kPzaCSlopes + 4), uint32_t(std::llround(67108864.0 / (0x3000 - 2))))
        << "C's last toward curve_end";
    EXPECT_EQ(s.recorder.last(blm::kPzaCSlopes + 8), uint32_t(std::llround(67108864.0 / 4)))
        << "past the count, the stored points 2 and 3";
    EXPECT_EQ(s.recorder.last(blm::kPzaCSlopes + 12), uint32_t(std::llround(67108864.0 / 8)));
    EXPECT_EQ(s.recorder.last(blm::kPzaCSlopes + 16), 0u);
    // Zone 1: first-kind values 6-9 two a word, then second-kind 10, 11.
    EXPECT_EQ(s.recorder.last(blm::kZoneFirst + 4 * 10), 6u | 7u << 16);
    EXPECT_EQ(s.recorder.last(blm::kZoneFirst + 4 * 12), 0u);
    EXPECT_EQ(s.recorder.last(blm::kZoneSecond + 4 * 3), 10u | 11u << 16);
    // The word from before the calibration, 0x11000, with bits 2-5 added.
    EXPECT_EQ(s.recorder.last(blm::kControl), 0x1103Cu);
    EXPECT_EQ(s.recorder.last(blm::kColumns), 256u) << "2560 / 5 = 512: centres from 256";
    // Rows are 1600 / 4 = 400 high, so the centres start at 200 and the fourth is 1400.
    EXPECT_EQ(s.recorder.last(blm::kRows + 12), 200u + 3 * 400u);
}

TEST_F(Backlight, SloperConfigurationsPastTheirThresholdsAreRefused) {
    struct Case {
        const char* what;
        uint16_t a, b, c, d;
        uint32_t status;
    };
    const Case cases[] = {
        {"six level sets: only five thresholds", 1, 6, 1, 0, 0x80000001},
        {"more sets with sub-entries than sets", 1, 2, 2, 3, 0x80000001},
        {"no LUT", 0, 1, 1, 0, 0x80000001},
        {"three sub-entries", 1, 1, 3, 0, 0x80000001},
        {"five sets, two with two sub-entries", 2, 5, 2, 2, 0},
    };
    std::vector<uint32_t> got;
    std::vector<uint32_t> statuses;
    bool complete = false;
    uint8_t dirty = 0;
    std::vector<uint8_t> reply(blm::kSloperLutBytes, 0);
    Stream s;
    run([&] {
        FakeHost host;
        BLM b;
        boot(b, host, s);
        // One block receives all five configurations. The valid one comes last, so it is the one
        // that the tables below are loaded for.
        for (const Case& c : cases) got.push_back(b.sloper_config_set(sloper(c.a, c.b, c.c, c.d).data()));
        // (5 - 2 + 2 x 2) x 2 = 14 entries.
        for (uint32_t sIndex = 0; sIndex < 5; ++sIndex)
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t u = 0; u < (sIndex < 2 ? 2u : 1u); ++u) {
                    // A table is addressed by set, level and sub-entry. Its first point is built
                    // from the same three numbers, so a table read back identifies itself.
                    const uint32_t index[3] = {sIndex, j, u};
                    statuses.push_back(b.set_sloper_lut(lus(3, 100 * sIndex + 10 * j + u).data(), index));
                }
        // Both must fail for different reasons: the first table is already loaded, and set 3 is
        // not among the two sets with a second sub-entry.
        const uint32_t again[3] = {0, 0, 0}, missing[3] = {3, 0, 1};
        statuses.push_back(b.set_sloper_lut(lus(3, 1).data(), again));
        statuses.push_back(b.set_sloper_lut(lus(3, 1).data(), missing));
        complete = b.sloper_complete();
        dirty = b.dirty();
        // The lookup takes values where loading takes indexes. 900 is the threshold of set 1, 25.0
        // the second level and 7 the second sub-entry. The value 901 matches no threshold and is
        // refused, not rounded to a neighbour.
        const uint32_t values[3] = {900, 25u << 16, 7};
        EXPECT_EQ(b.sloper_lut_get(reply.data(), values), 0u);
        const uint32_t unknown[3] = {901, 25u << 16, 7};
        EXPECT_EQ(b.sloper_lut_get(reply.data(), unknown), 0x80000001u);
        b.program_sloper(&s.stream);
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].status) << cases[i].what;
    ASSERT_EQ(statuses.size(), 16u);
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(statuses[i], 0u) << i;
    EXPECT_EQ(statuses[14], 0x80000001u) << "after completion";
    EXPECT_EQ(statuses[15], 0x80000001u) << "a sub-entry the set does not have";
    EXPECT_TRUE(complete);
    EXPECT_EQ(dirty & 0xC4, 0xC4);
    uint32_t first = 0;
    // Points are three bytes wide, so the fourth byte of first keeps the 0 it was initialised
    // with.
    std::memcpy(&first, reply.data() + 8, 3);
    EXPECT_EQ(first, 100u + 10 + 1) << "set 1 (threshold 900), LUT 1, sub-entry 1";
    EXPECT_EQ(qumb_test::lines_with("nonexistent or duplicate LUS entry - [0 0 0]").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("thresholds").size(), 2u);
    // Line count 4 is below every threshold: set 0 is programmed.
    EXPECT_EQ(s.recorder.last(blm::kSloperPoints + 40 * 2 + 4), 10u + 2);
    EXPECT_EQ(s.recorder.last(blm::kSloperLevels + 4), 1023u) << "two LUTs: the second at the top";
    EXPECT_EQ(s.recorder.last(blm::kSloperLevels + 8), 1023u) << "past A";
}

// The 2D temperature compensator marks the level grid (and its axes on a
// table or axes change); the next swap writes the zones between the
// sloper's first and last level (20.0 and 25.0 here).
TEST_F(Backlight, TheTemperatureCompensatorMarksTheLevelGrid) {
    // What one swap did. The dirty bits are those from before the swap, the counts add up over the
    // whole test, and 0xDEAD in a value means that the register was not written so far.
    struct Step {
        uint8_t dirty;
        size_t axes, grids;
        uint32_t axis0, grid0, grid1;
    };
    std::vector<Step> steps;
    const void* attached = nullptr;
    Stream s;
    run([&] {
        FakeHost host;
        BLM b;
        boot(b, host, s);
        ASSERT_EQ(b.sloper_config_set(sloper(2, 5, 2, 2).data()), 0u);
        for (uint32_t sIndex = 0; sIndex < 5; ++sIndex)
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t u = 0; u < (sIndex < 2 ? 2u : 1u); ++u) {
                    const uint32_t index[3] = {sIndex, j, u};
                    ASSERT_EQ(b.set_sloper_lut(lus(3, 1).data(), index), 0u);
                }
        ASSERT_TRUE(b.sloper_complete());
        auto swap = [&] {
            // Read before program_swap, which clears the marks once it has handled them, even when
            // there is no compensator to take a grid from.
            const uint8_t dirty = b.dirty() & (BLM::kDirtyGridAxes | BLM::kDirtyGrid);
            b.program_swap(&s.stream, nullptr, false);
            steps.push_back({dirty, s.recorder.count(blm::kGridAxis0), s.recorder.count(blm::kGrid),
                             s.recorder.last(blm::kGridAxis0, 0xDEAD), s.recorder.last(blm::kGrid, 0xDEAD),
                             s.recorder.last(blm::kGrid + 4, 0xDEAD)});
        };
        swap();  // 0: no compensator: nothing written
        GLB::TemperatureCompensator2D grid(nullptr);
        b.listen_to(&grid);
        attached = b.compensator();
        swap();                           // 1: attaching marks nothing
        std::vector<uint8_t> r(1788, 0);  // version 1, u16 flags at 4, zones at 356, axes at 1652 and 1720
        // Changes the record in place, so the second set_2d differs from the first only in its
        // flags and in zone 1.
        auto word = [&r](uint32_t at, int32_t v) { std::memcpy(&r[at], &v, 4); };
        word(0, 1);
        const uint16_t both = 2 | 4, zones = 2;
        std::memcpy(&r[4], &both, 2);
        for (uint32_t z = 0; z < 324; ++z) word(356 + 4 * z, 0x168000);  // 22.5
        word(356, 30 << 16);
        for (uint32_t k = 0; k < 17; ++k)
            word(1652 + 4 * k, int32_t(160 * (k + 1))), word(1720 + 4 * k, int32_t(100 * (k + 1)));
        grid.set_2d(r.data(), uint32_t(r.size()));
        swap();  // 2: axes and grid
        // Dropping the axes flag has to leave the axis registers alone, which the axes count
        // staying at 1 confirms.
        std::memcpy(&r[4], &zones, 2);
        // 19.0 lies under the sloper's first level of 20.0, so zone 1 has to come out as 0.
        word(356 + 4, 19 << 16);
        grid.set_2d(r.data(), uint32_t(r.size()));  // zones alone: told 0
        swap();                                     // 3: the grid only
        // A direct notification with code 2 marks nothing, so the following swap adds no grid
        // write.
        grid.notify(2);
        swap();  // 4: nobody told
    });
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].dirty, BLM::kDirtyGridAxes | BLM::kDirtyGrid) << "the completed sloper marks both";
    EXPECT_EQ(steps[0].grids, 0u) << "no compensator, no grid";
    EXPECT_NE(attached, nullptr);
    EXPECT_EQ(steps[1].dirty, 0);
    EXPECT_EQ(steps[2].dirty, BLM::kDirtyGridAxes | BLM::kDirtyGrid);
    EXPECT_EQ(steps[2].axes, 1u);
    EXPECT_EQ(steps[2].axis0, 160u);
    EXPECT_EQ(steps[2].grid0, 1023u) << "30.0 limited to the last level";
    // (22.5 - 20) / (25 - 20) x 1023 = 511.5, written as 512.
    EXPECT_EQ(steps[2].grid1, 512u) << "22.5: halfway";
    EXPECT_EQ(steps[3].dirty, BLM::kDirtyGrid);
    EXPECT_EQ(steps[3].axes, 1u) << "zones alone leave the axes";
    EXPECT_EQ(steps[3].grids, 2u);
    EXPECT_EQ(steps[3].grid1, 0u) << "19.0 limited to the first level";
    EXPECT_EQ(steps[4].dirty, 0);
    EXPECT_EQ(steps[4].grids, 2u);
}

// The build is tried with two complete configurations on a plain recorder stream. Both attempts
// must end with the block not ready and one pinning failure in the log each.
TEST_F(Backlight, TheSloperBuildNeedsAnEngineToPinItsBuffers) {
    Stream s;
    run([&] {
        FakeHost host;
        host.stream = &s.stream;
        BLM b;
        boot(b, host, s);
        // Five sets of one sub-entry: only five of the thirteen pairs exist.
        ASSERT_EQ(b.sloper_config_set(sloper(1, 5, 1, 0).data()), 0u);
        for (uint32_t set = 0; set < 5; ++set) {
            const uint32_t index[3] = {set, 0, 0};
            ASSERT_EQ(b.set_sloper_lut(lus(2, set).data(), index), 0u);
        }
        b.build_sloper_luts(&s.stream);
        EXPECT_FALSE(b.sloper_ready());
        // The mark is gone although the build failed, so the block does not try again until a new
        // configuration and its tables arrive.
        EXPECT_EQ(b.dirty() & BLM::kDirtySloperBuild, 0);
        // Two sub-entries in every set: 13 pairs, but no register-DMA engine to pin them.
        ASSERT_EQ(b.sloper_config_set(sloper(1, 5, 2, 5).data()), 0u);
        for (uint32_t set = 0; set < 5; ++set)
            for (uint32_t u = 0; u < 2; ++u) {
                const uint32_t index[3] = {set, 0, u};
                ASSERT_EQ(b.set_sloper_lut(lus(2, set).data(), index), 0u);
            }
        b.build_sloper_luts(&s.stream);
        EXPECT_FALSE(b.sloper_ready());
    });
    // Without an engine the first pair's buffer already fails: no
    // buffers are named to the hardware.
    EXPECT_EQ(qumb_test::lines_with("beginPinnedBuffer failed").size(), 2u);
    // The word at 0x1054C is written in spite of the failure, but nothing goes to 0x10550.
    EXPECT_EQ(s.recorder.count(0x10550), 0u);
    EXPECT_EQ(s.recorder.last(0x1054C), 5u | 5u << 4 | 1u << 8);
}

TEST_F(Backlight, PowerOnWritesTheDefaultsAndModeTwoSkipsTheMicrocontroller) {
    Stream s;
    FakeHost host;
    uint32_t refused = 0;
    int loadsAfterModeTwo = 0;
    run([&] {
        BLM b;
        boot(b, host, s);
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        EXPECT_TRUE(b.running());
        // The mode cannot change while the microcontroller runs. The same kind of call is accepted
        // after the power has been switched off.
        refused = b.set_mode(1);
        b.set_mcpu_power(&s.stream, false);
        EXPECT_EQ(b.set_mode(2), 0u);
        // In mode 2 power-on still returns 0 but starts nothing: the block is not running, the
        // load count stays at 1 and the host sees no further power state.
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        EXPECT_FALSE(b.running());
        loadsAfterModeTwo = host.loads;
    });
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuLevelRef), 9216u);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuLumRef), 170394u);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuLevelScaled), 975u);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuLumMax), 0x1FFFFFu);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x6340 + 4), 750u * 65536 + 119);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x637C), 100u);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuControl), 0x39401u | 2) << "not zeroed, P-limit 1";
    EXPECT_EQ(refused, 0x8000000Au);
    EXPECT_EQ(loadsAfterModeTwo, 1);
    // States 1 and 2 belong to the first power-on and 0 to the power-off.
    EXPECT_EQ(host.states, (std::vector<uint32_t>{1, 2, 0}));
}

TEST_F(Backlight, WithoutAZonedBacklightEveryOperationIsANoOp) {
    Stream s;
    run([&] {
        FakeHost host;
        host.present = false;
        BLM b;
        boot(b, host, s);
        // Whatever boot wrote is dropped, so the final check covers only the four operations that
        // follow.
        s.recorder.writes.clear();
        b.did_power_on(&s.stream);
        b.did_program_static(&s.stream, false);
        b.set_timings_enabled(&s.stream, true);
        b.will_power_off(&s.stream);
        EXPECT_FALSE(b.running());
    });
    EXPECT_TRUE(s.recorder.writes.empty());
}

// The configuration and the mode are set while the microcontroller is off, and their words are
// looked for after power-on. Values too wide for their field are cut to it.
TEST_F(Backlight, TheAHConfigurationAndTuningReachTheMicrocontrollerAtPowerOn) {
    Stream s;
    uint32_t refused = 0;
    run([&] {
        FakeHost host;
        BLM b;
        boot(b, host, s);
        std::vector<uint8_t> r(blm::kAHConfigBytes, 0);
        put<uint32_t>(r, 0, 2);
        refused = b.set_ah_config(r.data());
        put<uint32_t>(r, 0, 1);
        // 0xFF keeps its low three bits and becomes 7. The 5 goes three bits higher in the same
        // word, at 0x3944.
        r[7] = 0xFF, r[8] = 5;        // 3 bits each
        // The larger of the two is 0x30, and the register gets one more than that, 0x31, in both
        // halves.
        put<uint16_t>(r, 348, 0x20);  // 0x3950 from the larger of 348 and 350
        put<uint16_t>(r, 350, 0x30);
        // The values start at offset 16, and 0x1F loses its fifth bit and is written as 0xF.
        r[16 + 69] = 0x1F;  // the last of 70 four-bit values
        EXPECT_EQ(b.set_ah_config(r.data()), 0u);
        b.set_ah_mode(2);
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
    });
    EXPECT_EQ(refused, 0x8000000Bu);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x3944), 7u | 5u << 3);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x3950), 0x31u | 0x31u << 16);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x3958 + 4 * 69), 0xFu);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x3C7C), 32768u);
    EXPECT_EQ(s.recorder.last(kMcpu + 0x3C7C + 4 * 44), 0u);
    EXPECT_EQ(s.recorder.last(0x294000), 440u | 440u << 16);
    // Two values share a word, so word 300 holds entries 600 and 601 of the generated sequence.
    EXPECT_EQ(s.recorder.last(0x294000 + 4 * 300), 601u | 602u << 16);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuControl), 0x39401u | 2 | 0x18) << "AH mode 2 with a configuration";
}

// Two logs are filled beyond what they keep and then read, together with the refusals: while
// logging is on, after the log was emptied, and with a buffer one byte short. The five statuses
// are compared in the order of the calls.
TEST_F(Backlight, TheLogsKeepTheirNewestRecordsAndRefuseWhileLogging) {
    Stream s;
    std::vector<uint32_t> statuses;
    std::vector<uint8_t> stats(blm::kStatsRecords * blm::kStatsBytes, 0), power(blm::kPowerLogBuffer, 0);
    run([&] {
        FakeHost host;
        host.stream = &s.stream;
        BLM b;
        boot(b, host, s);
        std::vector<uint8_t> ah(blm::kAHConfigBytes, 0);
        put<uint32_t>(ah, 0, 1);
        b.set_ah_config(ah.data());
        b.set_mcpu_power(&s.stream, true);
        // The sample number travels as the event's value. With 141 samples the one numbered 0
        // falls out, so the oldest record left carries 1.
        for (uint32_t i = 0; i < 141; ++i) b.m3_event_callback_gated(18, 0, i);
        std::vector<uint8_t> req(blm::kAHLogsBytes, 0);
        put<uint32_t>(req, 0, 1);
        put<uint32_t>(req, 12, uint32_t(stats.size()));
        // Reading the statistics is refused while this log is on, and works once it has been
        // switched off.
        b.set_log_enable(false, true);
        statuses.push_back(b.populate_ah_logs(req.data(), stats.data(), uint32_t(stats.size())));
        b.set_log_enable(false, false);
        statuses.push_back(b.populate_ah_logs(req.data(), stats.data(), uint32_t(stats.size())));
        statuses.push_back(b.populate_ah_logs(req.data(), stats.data(), uint32_t(stats.size())));  // emptied
        // The double buffer: entry size 4 is an error and the status is cleared.
        const uint32_t bad = 4u << 4 | 4;
        s.stream.write(kMcpu + 0x42E0, &bad, 1);
        b.m3_event_callback_gated(19, 11, 0);
        EXPECT_EQ(s.stream.read(kMcpu + 0x42E0), 0u);
        const uint32_t good = 3u << 4 | 4 | 2u << 8, word = 0x00C0A5;
        s.stream.write(kMcpu + 0x42E0, &good, 1);
        s.stream.write(kMcpu + 0x42E4 + 8, &word, 1);
        b.m3_event_callback_gated(19, 11, 0);
        EXPECT_EQ(s.stream.read(kMcpu + 0x42E0), good & ~4u);
        for (int i = 0; i < 600; ++i) b.m3_event_callback_gated(25, 0, 0);
        std::vector<uint8_t> p(blm::kPowerLogBytes, 0);
        put<uint32_t>(p, 0, 1);
        // One byte less than the full buffer is refused even though the caller would have room for
        // most of the records.
        statuses.push_back(b.read_power_log(p.data(), power.data(), blm::kPowerLogBuffer - 1));
        statuses.push_back(b.read_power_log(p.data(), power.data(), blm::kPowerLogBuffer));
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0x8000000B, 0, 0x8000000B, 0x8000000A, 0}));
    uint32_t firstValue = 0, count = 0;
    std::memcpy(&firstValue, stats.data() + 4, 4);
    std::memcpy(&count, power.data(), 4);
    EXPECT_EQ(firstValue, 1u) << "141 samples: the oldest kept is the second";
    EXPECT_EQ(count, 499u);
    EXPECT_EQ(qumb_test::lines_with("doubleBuffer error").size(), 1u);
}

// The request goes through its refusals in turn: not running, AH mode on, buffer too small, no
// answer, and at last an answer. The order matters, as each step removes the cause of the refusal
// before it.
TEST_F(Backlight, TheZoneReadOutNeedsABufferThatHoldsEveryZone) {
    Stream s;
    std::vector<uint32_t> statuses;
    std::vector<uint8_t> out(42, 0xEE);
    run([&] {
        FakeHost host;
        host.stream = &s.stream;
        BLM b;
        boot(b, host, s);
        std::vector<uint8_t> r(blm::kZonesBytes, 0);
        put<uint32_t>(r, 0, 1);
        put<uint32_t>(r, 8, 42);
        statuses.push_back(b.read_zones(r.data(), out.data(), 42));  // not running
        b.set_mcpu_power(&s.stream, true);
        statuses.push_back(b.read_zones(r.data(), out.data(), 42));  // AH mode 1
        b.set_ah_mode(0);
        // The count and 20 zones of two bytes each take 2 + 40 = 42 bytes, so 40 is one zone
        // short.
        put<uint32_t>(r, 8, 40);
        statuses.push_back(b.read_zones(r.data(), out.data(), 40));  // 20 zones need 42 bytes
        put<uint32_t>(r, 8, 42);
        // Zones 0 and 1 share this word as 0x0201 and 0x0403, and come back as 0x0102 and 0x0304.
        const uint32_t levels = 0x0201 | 0x0403u << 16;
        s.stream.write(kMcpu + 0x42E4, &levels, 1);
        statuses.push_back(b.read_zones(r.data(), out.data(), 42));  // the request bit never clears
        // From here on the host clears the request word during the block's wait, which is what
        // lets the last read-out succeed.
        host.answerZones = true;
        statuses.push_back(b.read_zones(r.data(), out.data(), 42));
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0x80000007, 0x80000100, 0x8000000A, 0x8000000F, 0}));
    uint16_t v[3];
    std::memcpy(v, out.data(), 6);
    EXPECT_EQ(v[0], 20) << "the zone count";
    EXPECT_EQ(v[1], 0x0102) << "each value byte-swapped";
    EXPECT_EQ(v[2], 0x0304);
}

// The early silicon's version: its own power-on defaults and control word,
// fixed static words instead of the generated sequences, scaled luminance
// words programmed at the next swap, and its event rules.
TEST_F(Backlight, VersionOneKeepsItsOwnWordsAndRules) {
    Stream s;
    FakeHost host;
    host.comp = 1;
    host.system = 2;
    uint8_t dirtyAfterOff = 0;
    std::vector<uint32_t> notesStopped, notesRunning;
    uint32_t control = 0, calibrationStatus = 1;
    size_t cleared = 0;
    GLB::UPBlock_PCC2DBlm_v1::Calibration c = {};
    bool lacs = true;
    run([&] {
        GLB::UPBlock_PCC2DBlm_v1 b;
        host.stream = &s.stream;
        boot(b, host, s);
        lacs = b.lacs() != nullptr;
        // Needed before did_program_static, which writes the static words because they are marked.
        b.will_power_off(&s.stream);  // marks the static words
        b.did_program_static(&s.stream, false);
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        control = s.recorder.last(kMcpu + blm::kMcpuControl);
        // Events 13 and 15 are sent while running, and only 15 reaches the host, as note 2. The
        // same event 15 is sent again later with the microcontroller off and must then stay
        // silent.
        b.m3_event_callback_gated(0, 13, 0);
        b.m3_event_callback_gated(0, 15, 0);
        notesRunning = host.notes;
        b.set_mcpu_power(&s.stream, false);
        std::vector<uint8_t> data(20 * 6 * 2, 1);
        calibrationStatus = b.set_bl_calib_data(calibration().data(), data.data(), uint32_t(data.size()));
        c = b.calibration();
        // The last of the 2800 words of the calibration memory. The count is taken now because the
        // recorder is emptied on the next line.
        cleared = s.recorder.count(0x2C5000 + 4 * 2799);
        s.recorder.writes.clear();
        // set_bl_calib_data only stores the record here. This swap writes the luminance words and
        // the calibration bits, and the cleared recorder proves that they come from it.
        EXPECT_EQ(b.program_swap(&s.stream, nullptr, false), 0u);
        host.notes.clear();
        b.m3_event_callback_gated(0, 15, 0);
        notesStopped = host.notes;
        b.will_power_off(&s.stream);
        dirtyAfterOff = b.dirty();
    });
    EXPECT_FALSE(lacs);
    EXPECT_EQ(cleared, 1u) << "the calibration memory is cleared";
    EXPECT_EQ(control, 0x1400u | 0x4000) << "system type 2, compensation target 1, no AH";
    EXPECT_EQ(notesRunning, (std::vector<uint32_t>{2})) << "code 13 notifies nothing";
    EXPECT_TRUE(notesStopped.empty());
    EXPECT_EQ(calibrationStatus, 0u);
    // 1000 x 65535 / 2097151 = 31.2, so 31, and 500 gives 15.6, so 16. The scaled level is then
    // worked out from these rounded words: 16 / 31 x 200 = 103, not the 100 of the later version.
    EXPECT_EQ(c.lumMax, 31u);  // 1000 of 2^21 - 1 in 16 bits
    EXPECT_EQ(c.lumRef, 16u);
    EXPECT_EQ(c.levelScaled, 103u);
    EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuLumMax), 31u) << "calibration programmed at the swap";
    EXPECT_EQ(s.recorder.last(blm::kControl) & 0x3C, 0x3Cu);
    EXPECT_EQ(dirtyAfterOff, 0xF3u);
    EXPECT_EQ(host.reprograms, 0);
}

// Version 1's calibration programming ends with the calibration bits of
// the control word even when the zone values have no room to go (a grid
// larger than the memories' capacity).
TEST_F(Backlight, VersionOneSetsTheCalibrationBitsWithoutZoneValues) {
    Stream s;
    FakeHost host;
    // A capacity of 10 is below the 4 x 5 zones. The record is still accepted, and only the zone
    // values are left out of the swap.
    host.comp = 1, host.system = 2, host.k = 10;
    uint32_t status = 1;
    run([&] {
        GLB::UPBlock_PCC2DBlm_v1 b;
        host.stream = &s.stream;
        boot(b, host, s);
        std::vector<uint8_t> data(20 * 6 * 2, 1);
        status = b.set_bl_calib_data(calibration().data(), data.data(), uint32_t(data.size()));
        s.recorder.writes.clear();
        b.program_swap(&s.stream, nullptr, false);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(s.recorder.count(blm::kZoneFirst), 0u) << "20 zones, room for 10";
    EXPECT_EQ(s.recorder.last(blm::kControl) & 0x3C, 0x3Cu);
}

// Without a calibration version 1 writes its own default words. A group of registers that other
// versions program must stay untouched, which a write count of 0 shows better than a value could.
TEST_F(Backlight, VersionOnePowersOnWithItsDefaultsAndWithoutTheLaterWords) {
    Stream s;
    FakeHost host;
    run([&] {
        GLB::UPBlock_PCC2DBlm_v1 b;
        boot(b, host, s);
        // Marks the static words so that did_program_static writes them.
        b.will_power_off(&s.stream);
        b.did_program_static(&s.stream, false);
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        EXPECT_TRUE(b.running());
    });
    struct Word {
        uint32_t reg, value;
    };
    const Word words[] = {{blm::kControl, 0x11000},          {blm::kLacsWord, 0x431C},
                          {blm::kCurveEnd, 0x3624},          {kMcpu + blm::kMcpuLevelRef, 3277},
                          {kMcpu + blm::kMcpuLumRef, 65535}, {kMcpu + blm::kMcpuLevelScaled, 819},
                          {kMcpu + blm::kMcpuLumMax, 16383}, {kMcpu + blm::kMcpuControl, 0x31400}};
    for (const Word& w : words) EXPECT_EQ(s.recorder.last(w.reg), w.value) << std::hex << w.reg;
    for (uint32_t reg : {0x6330u, 0xC40u, 0x6340u, 0x637Cu, 0x3C70u})
        EXPECT_EQ(s.recorder.count(kMcpu + reg), 0u) << std::hex << reg;
    EXPECT_EQ(s.recorder.count(0x290014), 0u) << "no static tunables";
    EXPECT_EQ(host.states, (std::vector<uint32_t>{1, 2}));
}

}  // namespace

// The standby field of 0xC34 (bits 11-13) follows "BLMStandbyEnable":
// written 1 or 2 only when the microcontroller already has one, and the
// wake-up command goes out on every switch off but from the awake state.
TEST_F(Backlight, TheStandbySwitchSetsTheFieldAndWakesTheMicrocontroller) {
    // The field as found, the switch, the field afterwards and the wake-ups sent. Field 1 is
    // standby, 2 is awake and 0 means that there is none, so it stays 0 in both directions.
    struct Case {
        uint32_t field;
        bool on;
        uint32_t after;
        int wakes;
    };
    const Case cases[] = {{2, true, 1, 0}, {1, false, 2, 1}, {2, false, 2, 0}, {0, true, 0, 0}, {0, false, 0, 1}};
    // The power-on word without its standby field. Bits 11-13 of 0x39401 hold 2, so a block that
    // has just powered on is awake.
    constexpr uint32_t kOther = 0x39401u & ~0x3800u;
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            FakeHost host;
            host.stream = &s.stream;
            BLM b;
            boot(b, host, s);
            GLB::PropMgr props(nullptr, nullptr);
            b.add_runtime_properties(props);
            EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
            // A switch off needs the switch on first.
            if (!c.on) props.setProp<GLB::kBoolean>(blm::kStandby, 1);
            // Resets the count so that only the switch under test is measured.
            host.wakes = 0;
            const uint32_t word = kOther | c.field << 11;
            // The field is set by hand after the preparing switch, which would otherwise have
            // changed it already.
            s.stream.write(kMcpu + blm::kMcpuControl, &word, 1);
            EXPECT_EQ(props.setProp<GLB::kBoolean>(blm::kStandby, c.on), 0u);
            const uint32_t control = s.stream.read(kMcpu + blm::kMcpuControl);
            EXPECT_EQ(control >> 11 & 7, c.after) << c.field << " " << c.on;
            EXPECT_EQ(control & ~0x3800u, kOther) << "the other bits stay";
            EXPECT_EQ(host.wakes, c.wakes) << c.field << " " << c.on;
        }
    });
}

// Switching standby off is harmless when nothing runs, and a missing backlight refuses the switch
// with 0x8000000B. A failed wake-up is logged, but the property still reports success.
TEST_F(Backlight, StandbyNeedsARunningEnabledBlockAndPowerOffClearsIt) {
    Stream s;
    FakeHost host;
    host.stream = &s.stream;
    host.wakeAnswered = false;
    uint32_t stopped = 1, disabled = 0, afterPowerOff = 1;
    run([&] {
        BLM b;
        boot(b, host, s);
        GLB::PropMgr props(nullptr, nullptr);
        b.add_runtime_properties(props);
        // The microcontroller is not running yet, so this returns 0 without a wake-up.
        stopped = b.set_standby(false);
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        props.setProp<GLB::kBoolean>(blm::kStandby, 1);
        b.set_mcpu_power(&s.stream, false);
        b.will_power_off(&s.stream);
        // Power-off has put the property back to 0, so the switch on that follows is a real
        // change.
        afterPowerOff = props.getVal<GLB::kBoolean>(blm::kStandby);
        EXPECT_EQ(props.setProp<GLB::kBoolean>(blm::kStandby, 1), 0u);
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        // Puts field 1, standby, in the control word, so that switching off has something to wake.
        // This is the one wake-up the test counts.
        const uint32_t standby = (0x39401u & ~0x3800u) | 1u << 11;
        s.stream.write(kMcpu + blm::kMcpuControl, &standby, 1);
        EXPECT_EQ(props.setProp<GLB::kBoolean>(blm::kStandby, 0), 0u);
        host.present = false;
        disabled = b.set_standby(true);
    });
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(afterPowerOff, 0u);
    EXPECT_EQ(disabled, 0x8000000Bu);
    EXPECT_EQ(host.wakes, 1) << "only the switch off while running";
    EXPECT_EQ(qumb_test::lines_with("set_standby: failed to send wake up message").size(), 1u);
}

// The LAS transfer word from the zone grid, the clock and the static
// tunables' LAS word (bits 24-27), and the time chosen by 0xC34 bits 8
// and 9. 4 x 100 zones at F = 100, k = 2: t = 2048, a = ceil(3 t / F) = 62,
// b = ceil(5 t / F) = 103.
TEST_F(Backlight, TheLasTransferTimesFollowTheClockAndTheControlWord) {
    struct Case {
        uint32_t bits;
        double expected;
    };
    // Bit 8 selects the first time, 62, and bit 9 the second, 103. With both set bit 9 wins, and
    // with neither the result is 0.
    const Case cases[] = {{0, 0}, {0x100, 62 * 104.8576}, {0x300, 103 * 104.8576}, {0x200, 103 * 104.8576}};
    run([&] {
        for (const Case& c : cases) {
            Stream s;
            FakeHost host;
            host.stream = &s.stream;
            host.revision = true, host.zoneCols = 100, host.rate = 4, host.multiplier = 0.25;
            // Starting at -1 tells a result of 0 from an output that was left alone.
            double a = -1, b = -1;
            BLM blmBlock;
            boot(blmBlock, host, s);
            const uint32_t control = 0x39401u | c.bits;
            s.stream.write(kMcpu + blm::kMcpuControl, &control, 1);
            blmBlock.get_bandwidth(&a, &b);
            blmBlock.did_program_static(&s.stream, false);
            // 3 x 2048 / 100 = 61.44 and 5 x 2048 / 100 = 102.4, both rounded up.
            EXPECT_EQ(blmBlock.las_transfer_word(), 62u << 8 | 103u);
            EXPECT_EQ(s.recorder.last(0x29096C), 103u << 8 | 62u) << "the bytes swapped";
            EXPECT_EQ(blmBlock.tunables_word(), 0x2000000u);
            EXPECT_DOUBLE_EQ(a, c.expected) << std::hex << c.bits;
            EXPECT_DOUBLE_EQ(b, c.expected) << std::hex << c.bits;
        }
    });
}

// Two causes, one in each round: no revision flag and so no tunables word, then the flag with a
// clock rate of 0. Either must give zero times, not a division by zero.
TEST_F(Backlight, WithoutTheTunablesWordOrAClockTheLasTimesAreZero) {
    run([&] {
        for (bool revision : {false, true}) {
            Stream s;
            FakeHost host;
            host.stream = &s.stream;
            host.revision = revision, host.zoneCols = 100, host.rate = revision ? 0 : 1, host.multiplier = 1;
            double a = -1, b = -1;
            BLM blmBlock;
            boot(blmBlock, host, s);
            // Bits 8 and 9 are both set here, so a transfer time would show if there were one.
            const uint32_t control = 0x39701u;
            s.stream.write(kMcpu + blm::kMcpuControl, &control, 1);
            blmBlock.get_bandwidth(&a, &b);
            EXPECT_EQ(blmBlock.las_transfer_word(), 0u) << revision;
            EXPECT_EQ(a, 0.0);
            EXPECT_EQ(b, 0.0);
        }
    });
}

// The LAS buffer: one 128-byte aligned row of 16-bit values per zone row,
// its place in 0x290970-0x29097C; each LAS frame adds every zone's value
// into its history (an odd row's last word gives its low half only).
TEST_F(Backlight, LasFramesAddIntoTheHistoryFromTheBuffer) {
    Stream s;
    FakeHost host;
    host.stream = &s.stream;
    std::vector<uint64_t> history;
    uint32_t control = 0, ready = 1;
    run([&] {
        BLM b;
        boot(b, host, s);
        b.alloc_las_buffer(nullptr);
        ASSERT_TRUE(b.las_buffer_valid());
        // Five 16-bit values need 10 bytes, which the alignment rounds up to 128 for each of the
        // four rows.
        ASSERT_EQ(host.las.size(), 4u * 128);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t w = 0; w < 3; ++w) {
                // Each value is 100 x row + column. The third word's high half would be column 5,
                // which no zone has, so it must not turn up in the history.
                const uint32_t v = (100 * r + 2 * w) | (100 * r + 2 * w + 1) << 16;
                std::memcpy(host.las.data() + 128 * r + 4 * w, &v, 4);
            }
        // Comes before power-on, because the control word gets bit 8 only if the LAS tables have
        // been written.
        b.did_program_static(&s.stream, false);  // the LAS tables
        EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
        control = s.stream.read(kMcpu + blm::kMcpuControl);
        const uint32_t one = 1;
        s.stream.write(kMcpu + 0xC44, &one, 1);
        // Two events for the same frame data have to add up, which is why each history entry is
        // expected to be twice its zone's value.
        b.m3_event_callback_gated(26, 0, 0);
        b.m3_event_callback_gated(26, 0, 0);
        ready = s.stream.read(kMcpu + 0xC44);
        for (uint32_t z = 0; z < 20; ++z) history.push_back(b.lacs()->accumulator(z));
    });
    EXPECT_EQ(s.recorder.last(0x290974), 0x23456780u);
    EXPECT_EQ(s.recorder.last(0x290970), 1u);
    EXPECT_EQ(s.recorder.last(0x29097C), 512u);
    EXPECT_EQ(s.recorder.last(0x290978), 128u);
    EXPECT_EQ(control & 0x100, 0x100u) << "the LAS tables written with a buffer";
    EXPECT_EQ(ready & 1, 0u);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 5; ++c) EXPECT_EQ(history[5 * r + c], 2u * (100 * r + c)) << r << "," << c;
    // Checked after run, when the block has gone out of scope.
    EXPECT_EQ(host.lasUnmaps, 1) << "released with the block";
}

// In the first round the mapping fails, and in the second it would succeed but zero zone rows give
// no size. Either way control bit 8 stays clear and a frame event is only logged.
TEST_F(Backlight, WithoutALasBufferFramesAreRefused) {
    run([&] {
        for (bool maps : {false, true}) {
            // The log is emptied for each round, since both expect exactly one line of the same
            // refusal.
            qumb_test::g_lines.clear();
            Stream s;
            FakeHost host;
            host.stream = &s.stream;
            host.lasMaps = maps;
            host.zoneRows = maps ? 0 : 4;
            BLM b;
            boot(b, host, s);
            b.alloc_las_buffer(nullptr);
            EXPECT_FALSE(b.las_buffer_valid());
            b.did_program_static(&s.stream, false);
            EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
            EXPECT_EQ(s.stream.read(kMcpu + blm::kMcpuControl) & 0x100, 0u);
            b.m3_event_callback_gated(26, 0, 0);
            EXPECT_EQ(s.recorder.count(0x29097C), 0u);
            EXPECT_EQ(qumb_test::lines_with(maps ? "cannot get LAS buffer size" : "LAS buffer alloc failed").size(),
                      1u);
            EXPECT_EQ(qumb_test::lines_with("on_las_ready LAS buffer invalid").size(), 1u);
        }
    });
}

// Each power sample hands the pipe the five energy totals (stored total +
// the high:low register pair) in the order fourth, second, first, fifth,
// third; the final one at power-off keeps them as the new totals. The ring
// holds the newest 499 periodic samples.
TEST_F(Backlight, PowerSamplesReachThePipeAndTheLogKeepsTheNewest) {
    Stream s;
    FakeHost host;
    host.stream = &s.stream;
    uint32_t small = 0, read = 1;
    std::vector<uint8_t> log(blm::kPowerLogBuffer, 0);
    uint64_t totals[5] = {};
    run(
        [&] {
            BLM b;
            boot(b, host, s);
            for (uint32_t i = 0; i < 18; ++i) {
                // Every register gets its own value, so a swapped pair or a wrong order shows up
                // in the sums.
                const uint32_t v = 0x100 + i;
                s.stream.write(kMcpu + 0x62E4 + 4 * i, &v, 1);
            }
            EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
            for (uint32_t k = 0; k < 600; ++k) {
                // This word changes with each sample and marks the log records. It is not part of
                // the five energy pairs, so the reports stay equal.
                s.stream.write(kMcpu + 0x62EC, &k, 1);
                b.m3_event_callback_gated(25, 0, 0);
            }
            std::vector<uint8_t> request(blm::kPowerLogBytes, 0);
            put<uint32_t>(request, 0, 1);
            small = b.read_power_log(request.data(), log.data(), blm::kPowerLogBuffer - 1);
            read = b.read_power_log(request.data(), log.data(), blm::kPowerLogBuffer);
            // Stopping takes the final sample, which makes the 601st report and stores the totals.
            // The log was read before it.
            b.set_timings_enabled(&s.stream, false);
            for (unsigned i = 0; i < 5; ++i) totals[i] = b.power_total(i);
        },
        100000);  // the 40 ms quiesce wait
    // Computes what a register pair was given. For 0x6300 and 0x62FC that is 0x107 low and 0x106
    // high, as the high word has the lower address.
    auto pair = [](uint32_t low, uint32_t high) {
        auto v = [](uint32_t r) { return uint64_t(0x100 + (r - 0x62E4) / 4); };
        return v(high) << 32 | v(low);
    };
    const uint64_t sums[5] = {pair(0x6300, 0x62FC), pair(0x6310, 0x630C), pair(0x6308, 0x6304), pair(0x6318, 0x6314),
                              pair(0x6320, 0x631C)};
    ASSERT_EQ(host.reports.size(), 601u);
    EXPECT_EQ(host.reports[0], (std::vector<uint64_t>{sums[3], sums[1], sums[0], sums[4], sums[2]}));
    EXPECT_EQ(host.reports[600], host.reports[0]) << "no totals kept before the final sample";
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(totals[i], sums[i]) << i;
    EXPECT_EQ(small, 0x8000000Au);
    EXPECT_EQ(read, 0u);
    uint32_t n = 0, first = 0, last = 0;
    std::memcpy(&n, log.data(), 4);
    std::memcpy(&first, log.data() + 4, 4);
    // Records of 28 bytes follow the four-byte count, so the newest of 499 starts at 4 + 28 x 498.
    std::memcpy(&last, log.data() + 4 + 28 * 498, 4);
    EXPECT_EQ(n, 499u);
    // Samples 0 to 599 went in and 499 stay, so the oldest left is 600 - 499 = 101.
    EXPECT_EQ(first, 101u);
    EXPECT_EQ(last, 599u);
}

// "BLMPLimitCfg" keeps its low byte: power-on's control word has bit 1
// for a nonzero configuration and bit 2 for 2 or more.
TEST_F(Backlight, ThePLimitConfigurationKeepsItsLowByte) {
    // 0x100 has a low byte of 0 and acts as no configuration, while 0x102 acts as 2 and sets both
    // bits, 2 | 4 = 6.
    const uint32_t cases[][2] = {{0, 0}, {1, 2}, {2, 6}, {0x100, 0}, {0x102, 6}};
    run([&] {
        for (const auto& c : cases) {
            Stream s;
            FakeHost host;
            BLM b;
            boot(b, host, s);
            GLB::PropMgr props(nullptr, nullptr);
            b.add_runtime_properties(props);
            // Set before power-on, because that is when the control word is put together.
            props.setProp<GLB::kUInt32>(blm::kPLimitCfg, c[0]);
            EXPECT_EQ(b.set_mcpu_power(&s.stream, true), 0u);
            EXPECT_EQ(s.recorder.last(kMcpu + blm::kMcpuControl) & 6, c[1]) << std::hex << c[0];
        }
    });
}
