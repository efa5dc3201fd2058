// The PDC stage: buffer sizes, the host's table configuration and tables
// (refusals before anything is freed), breakpoints, the temperature input,
// the activity decision and the upload words.
#include <cstring>
#include <vector>

#include "display/blocks/pdc/pdc.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using PDC = GLB::UPBlock_PDC_v3;
namespace pdc = GLB::pdc;

// Host double for the stage: hands out made-up device addresses, answers the PMU and panel
// questions from fields, and records refreshes, allocations, releases and published values. It has
// to outlive the stage, which keeps calling it after set_host.
struct FakeHost : PDC::Host {
    bool alternative_mode() override { return alternative; }
    // The comma expression stores the temperature even when the answer is -1 or 0, so a test can
    // check that the stage judges by the return value and not by what was stored.
    int pmu_temperature(int32_t* hundredths) override { return *hundredths = pmuHundredths, pmuAnswer; }
    void request_refresh() override { ++refreshes; }
    uint32_t allocate(uint32_t bytes, uint64_t* device, void** handle) override {
        // allocations is raised before the comparison, so failAt counts from 1 and its default 0
        // matches no call. A failing call is still counted but leaves device and handle unwritten.
        if (failAt == ++allocations) return 0x80000101u;
        *device = 0x900000000ull + next, next += bytes;
        *handle = reinterpret_cast<void*>(uintptr_t(allocations));
        return 0;
    }
    bool release(void*) override { return ++releases, true; }
    bool panel_size(uint32_t* w, uint32_t* h) override { return *w = width, *h = height, true; }
    void publish_u32(const char* name, uint32_t value) override { published.emplace_back(name, value); }
    int refreshes = 0, allocations = 0, releases = 0, failAt = 0;
    bool alternative = false;
    int pmuAnswer = -1;  // no PMU
    int32_t pmuHundredths = 0;
    uint32_t width = 2560, height = 1600;
    uint64_t next = 0;
    std::vector<std::pair<std::string, uint32_t>> published;
};

// A configuration request: counts (A, B, C, D) and the DC list.
struct Config {
    // countA and countB are sent as given, independent of how many values are listed. A test can
    // therefore claim five temperatures while listing one, and one that lists two must raise
    // countA as well.
    uint16_t countA = 1, countB = 1, countC = 1, countD = 1;
    std::vector<uint16_t> dc = {10, 20, 30};
    std::vector<uint32_t> a = {20u << 16};
    uint32_t kind = 3;
    // Builds the raw request at fixed offsets in a zero-filled buffer: kind at 0, the temperatures
    // (16.16) at 0x004, the DC list (u16) at 0x090 and the counts at 0x0D4. Whatever is not listed
    // stays zero, so axes without values read as value 0.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> r(pdc::kConfigRequestBytes, 0);
        std::memcpy(r.data(), &kind, 4);
        for (size_t i = 0; i < a.size(); ++i) std::memcpy(r.data() + 0x004 + 4 * i, &a[i], 4);
        for (size_t i = 0; i < dc.size(); ++i) std::memcpy(r.data() + 0x090 + 2 * i, &dc[i], 2);
        // The leading 7 is the data version that comes back as "PDCDataVersion". The DC count is
        // taken from the list itself, unlike the other counts.
        const uint16_t counts[7] = {7, countA, countB, uint16_t(dc.size()), 0, countC, countD};
        std::memcpy(r.data() + 0x0D4, counts, sizeof counts);
        return r;
    }
};

// Builds a table request whose first group holds fill in each value and whose second group holds
// fill + 1, so a mix-up of the groups shows. The first group starts at byte 4, the second at
// 0x6CA; table(0x20) gives 0x20 and 0x21.
std::vector<uint8_t> table(uint16_t fill) {
    std::vector<uint8_t> r(pdc::kTableRequestBytes, 0);
    const uint32_t kind = 3;
    std::memcpy(r.data(), &kind, 4);
    for (uint32_t i = 0; i < 2 * pdc::kGroupValues; ++i) {
        const uint16_t v = uint16_t(fill + (i < pdc::kGroupValues ? 0 : 1));
        std::memcpy(r.data() + (i < pdc::kGroupValues ? 4 + 2 * i : 0x6CA + 2 * (i - pdc::kGroupValues)), &v, 2);
    }
    return r;
}

class PDCStage : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Brings a stage up in the order the tests rely on: host first, then init, then did_boot,
    // which gets the recording stream. No tables are loaded afterwards; a test adds a
    // configuration and tables itself.
    static void boot(PDC& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Checks the two size outputs by hand-computed cases. At 1920 x 1080 the tiles take 1920 * 3 =
// 5760 bytes a row, 6220800 in all. Headers take 4 bytes per 128 tile bytes, so 180 a row: 194400,
// rounded up to 194432. One more row adds 5760 and 180 before rounding.
TEST(PDCBuffers, SizesFollowThePanelAndTheFormat) {
    struct Case {
        uint32_t w, h, format, subsampling, tiles, headers;
    };
    const Case cases[] = {
        {1920, 1080, 0x11, 0x14, 6220800, 194432},
        {1920, 1081, 0x11, 0x14, 6220800 + 5760, 194432 + 180},
        {1920, 1080, 0x11, 0x16, 3968 * 540 + 1920 * 540, (31 * 540 + 15 * 540) * 4},  // half width, luma rows
    };
    for (const Case& c : cases) {
        uint32_t tiles = 0, headers = 0;
        PDC::buffer_sizes(c.w, c.h, c.format, c.subsampling, &tiles, &headers);
        EXPECT_EQ(tiles, c.tiles) << c.h << " " << c.subsampling;
        // The header size is a multiple of 128: for the 1081-row case 194612 rounds up to 194688.
        // The tile size is compared exactly.
        EXPECT_EQ(headers, (c.headers + 127) & ~127u) << c.h << " " << c.subsampling;
    }
    // These strings are the names under which the properties are found from outside, so a renamed
    // one would no longer be matched.
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kEnable), "OmkvPDCEnable");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kGlobalTemp), "PDCGlobalTemp");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kSaveRepeatUnstablePCC), "PDCSaveRepeatUnstablePCC");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kCutoff), "overdriveCompCutoff");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kBrightnessLevel), "GLBBrightnessLevel");
}

// Loads a good configuration with its one table, sends five bad ones, then reads the table back. A
// refused request must be rejected before the old set is touched, otherwise the stage would lose
// working tables to a bad call.
TEST_F(PDCStage, RefusedConfigurationsLeaveTheLoadedTablesAlone) {
    struct Case {
        const char* what;
        Config c;
        uint32_t status;
    };
    Config decreasing, five, fiveSets, eleven, kind2;
    // The equal pair 20, 20 is enough for a refusal: each DC value must be strictly greater than
    // the one before, which also keeps the gaps used as slope divisors above zero.
    decreasing.dc = {10, 20, 20};
    five.countA = 5;
    fiveSets.countC = 5;
    eleven.countB = 11;
    kind2.kind = 2;
    const Case cases[] = {
        {"a DC list that does not rise", decreasing, 0x80000001},
        {"five temperatures", five, 0x80000001},
        {"five table sets", fiveSets, 0x80000001},
        {"eleven brightnesses", eleven, 0x80000001},
        {"kind 2", kind2, 0x8000000B},
    };
    std::vector<uint32_t> got;
    bool stillComplete = false;
    uint32_t loadedStatus = 0;
    run([&] {
        Stream s;
        FakeHost host;
        PDC b;
        boot(b, host, s);
        Config good;
        EXPECT_EQ(b.set_tab_config(good.bytes().data()), 0u);
        // All four counts are 1, so this single table at index 0 on each axis completes the set.
        const uint32_t sel[4] = {0, 0, 0, 0};
        EXPECT_EQ(b.table_set(table(0x10).data(), sel), 0u);
        for (const Case& c : cases) got.push_back(b.set_tab_config(c.c.bytes().data()));
        stillComplete = b.tables_complete();
        auto reply = table(0);
        // table_get looks a table up by axis values, while table_set takes indices. 20.0 is the
        // configured temperature; the other three axes were left at value 0.
        const uint32_t values[4] = {20u << 16, 0, 0, 0};
        loadedStatus = b.table_get(reply.data(), values);
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].status) << cases[i].what;
    EXPECT_TRUE(stillComplete);
    EXPECT_EQ(loadedStatus, 0u) << "the table is still there";
    EXPECT_EQ(qumb_test::lines_with("DC and PM index values should be increasing").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("at most 4 temperatures").size(), 2u);
}

// Two entries on the fourth axis make a set of two tables. Follows the set from empty to complete,
// with the refused calls in between, and checks that buffers, dirty bits and the refresh come with
// completion.
TEST_F(PDCStage, TheLastTableCompletesTheSetAndAllocatesTheBuffers) {
    FakeHost host;
    std::vector<uint32_t> statuses;
    bool completeAfterFirst = true, complete = false, allocated = false;
    uint8_t dirty = 0;
    uint16_t stored = 0, second = 0;
    uint32_t missing = 0, notLoaded = 0;
    run([&] {
        Stream s;
        PDC b;
        boot(b, host, s);
        Config two;
        two.countD = 2;
        EXPECT_EQ(b.set_tab_config(two.bytes().data()), 0u);
        const uint32_t first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 1}, outside[4] = {0, 0, 0, 2};
        auto reply = table(0);
        const uint32_t values[4] = {20u << 16, 0, 0, 0};
        // Asked before a table is loaded, the stage answers 0x80000007. That differs from
        // 0x80000001, which an axis value missing from the configuration gives further down.
        notLoaded = b.table_get(reply.data(), values);
        statuses.push_back(b.table_set(table(0x1234).data(), first));
        completeAfterFirst = b.tables_complete();
        // A second load of the same index is refused and must not overwrite: the entry still shows
        // the first table's limited value 0xFFF, not 0x20.
        statuses.push_back(b.table_set(table(0x20).data(), first));  // already loaded
        // Index 2 is one past the end of an axis with two entries and is refused, so the set stays
        // incomplete until index 1 arrives.
        statuses.push_back(b.table_set(table(0x20).data(), outside));
        statuses.push_back(b.table_set(table(0x20).data(), last));
        complete = b.tables_complete();
        allocated = b.buffers_allocated();
        // Read before a swap takes place, so the bits still show what the last table left to be
        // sent.
        dirty = b.dirty();
        stored = b.entry(0, 0, 0, 0)->group1[0];
        second = b.entry(0, 0, 0, 1)->group2[5];
        // 21.0 is not on the axis, whose one value is 20.0. The lookup needs an exact match and
        // does not take the nearest entry.
        const uint32_t unknown[4] = {21u << 16, 0, 0, 0};
        missing = b.table_get(reply.data(), unknown);
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0x80000001, 0x80000001, 0}));
    EXPECT_FALSE(completeAfterFirst);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(allocated);
    EXPECT_EQ(host.allocations, 4) << "headers and tiles of two sets";
    EXPECT_EQ(dirty & (PDC::kDirtyTables | PDC::kDirtyBuffers), PDC::kDirtyTables | PDC::kDirtyBuffers);
    // The limit clamps rather than masks: keeping the low 12 bits of 0x1234 would give 0x234.
    EXPECT_EQ(stored, 0xFFF) << "0x1234 is limited to 12 bits";
    EXPECT_EQ(second, 0x21);
    EXPECT_EQ(notLoaded, 0x80000007u);
    EXPECT_EQ(missing, 0x80000001u);
    // The whole sequence, with one configuration, two accepted tables and two refused ones, asks
    // for a single refresh.
    EXPECT_EQ(host.refreshes, 1);
    ASSERT_EQ(host.published.size(), 1u);
    EXPECT_EQ(host.published[0], std::make_pair(std::string("PDCDataVersion"), 7u));
}

// Drives two swaps through a fully loaded stage and checks the register words. The first takes its
// temperature from "PDCGlobalTemp", the second falls back to the PMU because that property is 0.
TEST_F(PDCStage, AnActiveSwapWritesBreakpointsTemperatureAndControl) {
    Stream s;
    FakeHost host;
    std::vector<uint32_t> tempWords;
    run([&] {
        PDC b;
        boot(b, host, s);
        GLB::PropMgr props(nullptr, nullptr);
        // Properties added before add_runtime_properties keep their values when the stage picks
        // them up; the settle count of 2 shows later in the control word.
        props.addTypedProp<GLB::kBoolean>(pdc::kEnable, 1, nullptr, nullptr, nullptr);
        props.addTypedProp<GLB::kUInt32>(pdc::kGlobalTemp, 0x90, nullptr, nullptr, nullptr);
        props.addTypedProp<GLB::kUInt32>(pdc::kSettleCount, 2, nullptr, nullptr, nullptr);
        b.add_runtime_properties(props);
        b.set_normal_mode(1);
        Config c;
        c.a = {10u << 16, 30u << 16};
        c.countA = 2;
        b.set_tab_config(c.bytes().data());
        // Each temperature needs its own table, otherwise the set stays incomplete and the stage
        // inactive.
        for (uint32_t a = 0; a < 2; ++a) {
            const uint32_t sel[4] = {a, 0, 0, 0};
            b.table_set(table(1).data(), sel);
        }
        EXPECT_TRUE(b.is_active()) << "ambient 0 below the default cutoff";
        b.program_swap(&s.stream, nullptr, false);
        // Zero turns the property's override off. With the PMU answering -1 the temperature
        // becomes 0, which is raised to the axis's first value, 10.0.
        props.setProp<GLB::kUInt32>(pdc::kGlobalTemp, 0);
        b.program_swap(&s.stream, nullptr, false);  // no PMU: 0, limited to the first axis value
        // Collects the temperature words of both swaps in order, so the comparison also proves
        // that each swap wrote the word once.
        for (const auto& w : s.recorder.writes)
            if (w.first == pdc::kTempMode) tempWords.push_back(w.second);
        EXPECT_TRUE(b.is_active()) << "it stays active";
    });
    // The word carries the temperature in sixteenths with bit 0 as the global-mode flag: 10.0 is
    // 655360, shifted right by 12 gives 160, and with the flag 161.
    EXPECT_EQ(tempWords, (std::vector<uint32_t>{0x101, ((10u << 16) >> 12 & 0x7FE) | 1}));
    // DC count 3: the rest 0x1FFF, one slope to it and then none.
    EXPECT_EQ(s.recorder.last(pdc::kDcPoints[1] + 4 * 2), 30u);
    EXPECT_EQ(s.recorder.last(pdc::kDcPoints[2] + 4 * 3), 0x1FFFu);
    // A slope is 0x1000000 divided by the gap to the next point. From 30 to 0x1FFF the gap is
    // 8161, giving 2055; the next gap is zero, so its slope is written as 0 instead of being
    // divided.
    EXPECT_EQ(s.recorder.last(pdc::kDcSlopes[0] + 4 * 2), 0x1000000u / (0x1FFF - 30));
    EXPECT_EQ(s.recorder.last(pdc::kDcSlopes[0] + 4 * 3), 0u);
    EXPECT_EQ(s.recorder.last(pdc::kDcSlopes[0]), 0x1000000u / 10);
    // Temperature breakpoints are stored in eighths of a degree: 30.0 becomes 240 and 10.0 becomes
    // 80. The reciprocal of the step is 0x100000 / 160 = 6553.
    EXPECT_EQ(s.recorder.last(pdc::kTempPoints + 4), (30u << 16) >> 13);
    EXPECT_EQ(s.recorder.last(pdc::kTempRecips), 0x100000u / (((30u << 16) >> 13) - ((10u << 16) >> 13)));
    // The mask keeps bits 0, 1, 4 and 5. Bit 0 is the active bit and the settle count sits from
    // bit 4, so a count of 2 gives 0x20 | 1.
    EXPECT_EQ(s.recorder.last(pdc::kControl) & 0x33, 0x21u) << "active, settle count 2";
    EXPECT_EQ(s.recorder.last(pdc::kFormat), 0x11u) << "the unconfigured stage's defaults";
    EXPECT_EQ(s.recorder.last(pdc::kMatrixIn + 4 * 4), 64663u);
    // Width in the low half, height in the high half, both from the host because no panel size was
    // set on the stage.
    EXPECT_EQ(s.recorder.last(pdc::kFrameSize), 2560u | 1600u << 16);
    EXPECT_EQ(qumb_test::lines_with("temperature hint no pmu").size(), 1u);
}

// A swap on an unconfigured stage must switch it off without disturbing the other control bits. A
// direct program_control call then shows the full control word for a stage without tables.
TEST_F(PDCStage, WithoutTablesOrBuffersOnlyTheControlBitIsCleared) {
    Stream s;
    run([&] {
        const uint32_t control = 0xFF;
        // Preloads the register with all eight low bits set. The swap's first write of 0xFE then
        // proves that it reads the old value and clears bit 0 alone.
        s.stream.write(pdc::kControl, &control, 1);
        s.recorder.writes.clear();
        FakeHost host;
        PDC b;
        boot(b, host, s);
        // Drops what did_boot wrote, so that writes[0] is the first write of the swap.
        s.recorder.writes.clear();
        b.program_swap(&s.stream, nullptr, false);
        b.program_control(&s.stream);
    });
    ASSERT_GE(s.recorder.writes.size(), 2u);
    EXPECT_EQ(s.recorder.writes[0], std::make_pair(pdc::kControl, 0xFEu));
    EXPECT_EQ(s.recorder.last(pdc::kControl), 0x18u) << "no tables: mode 8, bit 4";
    EXPECT_EQ(s.recorder.last(pdc::kValueA), 5u);
    EXPECT_EQ(s.recorder.last(pdc::kValuesB + 12), 5u);
    EXPECT_EQ(s.recorder.last(pdc::kSelect), 0x10104u);
}

// The first half checks how four tables are packed into upload words, the second that a swap
// without an immediate stream logs the failure and leaves the table upload unbuilt.
TEST_F(PDCStage, UploadWordsPairTheFourthAxisAndPinnedBuffersNeedAnEngine) {
    std::vector<uint32_t> g1(pdc::kLutWords), g2(pdc::kLutWords);
    bool built = true;
    run([&] {
        Stream s;
        FakeHost host;
        PDC b;
        boot(b, host, s);
        Config c;
        c.countA = 2, c.countD = 2;
        c.a = {10u << 16, 30u << 16};
        b.set_tab_config(c.bytes().data());
        for (uint32_t a = 0; a < 2; ++a)
            for (uint32_t d = 0; d < 2; ++d) {
                const uint32_t sel[4] = {a, 0, 0, d};
                // The fill names the table: temperature index 0 gives 0x100 and 0x101 for the two
                // fourth-axis entries, index 1 gives 0x200 and 0x201. The second group is one
                // higher in each.
                b.table_set(table(uint16_t(0x100 * (a + 1) + d)).data(), sel);
            }
        // Packs the words straight from the loaded tables; neither the enable property nor a swap
        // is needed for it.
        b.lut_words(0, g1.data(), g2.data());
        GLB::PropMgr props(nullptr, nullptr);
        props.addTypedProp<GLB::kBoolean>(pdc::kEnable, 1, nullptr, nullptr, nullptr);
        b.add_runtime_properties(props);
        b.set_normal_mode(1);
        b.program_swap(&s.stream, nullptr, false);  // no immediate stream: no pinned buffer
        built = b.lut_built();
    });
    // Fourth-axis entry 0 goes to the low 16 bits and entry 1 to the high 16 bits. Each
    // temperature takes kGroupValues words, so index 1 starts at that offset and unused
    // temperatures stay zero.
    EXPECT_EQ(g1[0], 0x100u | 0x101u << 16);
    EXPECT_EQ(g2[0], 0x101u | 0x102u << 16);
    EXPECT_EQ(g1[pdc::kGroupValues], 0x200u | 0x201u << 16) << "temperature index 1";
    EXPECT_EQ(g1[2 * pdc::kGroupValues], 0u) << "no third temperature";
    EXPECT_FALSE(built);
    EXPECT_EQ(qumb_test::lines_with("beginPinnedBuffer failed").size(), 1u);
}

// ---- the temperature compensators' listeners ----

constexpr int32_t kDeg = 0x10000;

// The 2D compensator's record as the host lays it out: version 1, the
// u16 flags at 4, zones 18 x 18 at 356, x axis at 1652, y axis at 1720.
struct Record2D {
    std::vector<uint8_t> b = std::vector<uint8_t>(1788, 0);
    // Copies bytes instead of casting the pointer, since a byte vector holds no int32_t objects.
    // Returning the record lets calls be chained.
    Record2D& at(uint32_t off, int32_t v) {
        std::memcpy(&b[off], &v, 4);
        return *this;
    }
    explicit Record2D(uint16_t flags) {
        at(0, 1);
        std::memcpy(&b[4], &flags, 2);
    }
    Record2D& zones(int32_t base) {  // zone (column, row) = base + column + row degrees
        // Zones are stored row by row, 4 bytes each: the last one, row 17 and column 17, lies at
        // 356 + 4 * 323 = 1648, right before the x axis at 1652.
        for (int32_t row = 0; row < 18; ++row)
            for (int32_t col = 0; col < 18; ++col) at(356 + 4 * uint32_t(row * 18 + col), (base + col + row) * kDeg);
        return *this;
    }
    // Seventeen rising points, with the y axis at half the x step. A step of 160 gives x from 160
    // to 2720 and y from 80 to 1360; a step of 100 ends at 1700 and 850.
    Record2D& axes(int32_t step) {
        for (int32_t k = 0; k < 17; ++k)
            at(1652 + 4 * uint32_t(k), step * (k + 1)).at(1720 + 4 * uint32_t(k), step * (k + 1) / 2);
        return *this;
    }
};
constexpr uint16_t kZonesFlag = 2, kAxesFlag = 4;

// A booted stage that runs: temperature axis 10.0 .. 30.0, tables loaded,
// buffers allocated, "PDCGlobalTemp" 0. With fewer tables loaded the set
// is incomplete and no buffers are allocated.
struct ActiveStage {
    // Declared before the stage, so it is destroyed after the stage that points to it. The stream
    // comes before the stage for the same order.
    FakeHost host;
    Stream s;
    PDC b;
    GLB::PropMgr props{nullptr, nullptr};
    // Runs the whole path to an active stage: boot, properties, normal mode, configuration, then
    // the first loaded tables of the two required. Host fields that influence the start must be
    // set before this call.
    void start(uint32_t loaded = 2) {
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
        props.addTypedProp<GLB::kBoolean>(pdc::kEnable, 1, nullptr, nullptr, nullptr);
        props.addTypedProp<GLB::kUInt32>(pdc::kGlobalTemp, 0, nullptr, nullptr, nullptr);
        b.add_runtime_properties(props);
        b.set_normal_mode(1);
        Config c;
        c.a = {10 * kDeg, 30 * kDeg};
        c.countA = 2;
        b.set_tab_config(c.bytes().data());
        for (uint32_t a = 0; a < loaded; ++a) {
            const uint32_t sel[4] = {a, 0, 0, 0};
            b.table_set(table(1).data(), sel);
        }
    }
    // One swap; the writes it made.
    std::vector<std::pair<uint32_t, uint32_t>> swap() {
        // Cleared first so that the result holds this swap's writes alone; it is returned by value
        // and survives the next swap.
        s.recorder.writes.clear();
        b.program_swap(&s.stream, nullptr, false);
        return s.recorder.writes;
    }
};

size_t writes_to(const std::vector<std::pair<uint32_t, uint32_t>>& w, uint32_t reg) {
    size_t n = 0;
    for (const auto& x : w) n += x.first == reg;
    return n;
}

// Takes a snapshot of the three pending flags and the refresh count after each step. Events set
// flags, and a swap sends what is pending and clears them, so each snapshot builds on the one
// before and the order of steps matters.
TEST_F(PDCStage, TheTemperatureCompensatorsListenersSetWhatTheNextSwapSends) {
    struct Flags {
        bool temp, zones, axes;
        int refreshes;
        bool operator==(const Flags&) const = default;
    };
    std::vector<Flags> seen;
    std::vector<std::pair<uint32_t, uint32_t>> keySwap, quietSwap;
    const GLB::TableCompensator* source = nullptr;
    const GLB::TemperatureCompensator2D* source2d = nullptr;
    std::vector<std::pair<std::string, uint32_t>> published;
    run([&] {
        ActiveStage st;
        st.start();
        auto look = [&] {
            seen.push_back({st.b.temperature_update_pending(), st.b.zone_update_pending(), st.b.axes_update_pending(),
                            st.host.refreshes});
        };
        GLB::TemperatureCompensator single(nullptr);
        GLB::TemperatureCompensator2D grid(nullptr);
        // start() may already have asked for refreshes, so the count begins again from here.
        st.host.refreshes = 0;
        st.b.listen_to(&single, nullptr);
        look();  // 0: attached, a refresh
        st.b.listen_to(nullptr, &grid);
        look();  // 1: both 2D flags, no refresh
        source = st.b.temperature_source(), source2d = st.b.temperature_source_2d();
        // No key has been given yet, so this swap takes the PMU fallback: 0 raised to 10.0, word
        // 161.
        quietSwap = st.swap();  // clears all three (the grid holds no zones: one value)
        look();                 // 2
        const int32_t first[4] = {20 * kDeg, 20 * kDeg, 20 * kDeg, 20 * kDeg};
        single.set_keys(first);  // the first key: told 1, which the stage ignores
        single.refresh();
        look();  // 3
        // The four sensors differ on purpose. Outside the alternative mode the first one counts:
        // 22.0 gives 22 * 16 = 352, and with bit 0 the word is 353, while the average of 24.0
        // would give 385.
        const int32_t next[4] = {22 * kDeg, 26 * kDeg, 24 * kDeg, 24 * kDeg};
        single.set_keys(next);  // told 0
        look();                 // 4
        keySwap = st.swap();
        grid.notify(0);
        look();  // 5: zones only
        grid.notify(2);
        look();  // 6: nobody told
        grid.notify(1);
        look();                          // 7: zones and axes
        // Both compensators are already linked. Linking again must not raise the temperature flag
        // or ask for another refresh, so the snapshot equals the previous one.
        st.b.listen_to(&single, &grid);  // a second link changes nothing
        look();                          // 8
        published = st.host.published;
    });
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0], (Flags{true, false, false, 1}));
    EXPECT_EQ(seen[1], (Flags{true, true, true, 1})) << "the 2D attach asks no refresh";
    EXPECT_EQ(seen[2], (Flags{false, false, false, 1}));
    EXPECT_EQ(seen[3], (Flags{false, false, false, 1})) << "table changes are not the stage's";
    EXPECT_EQ(seen[4], (Flags{true, false, false, 2}));
    EXPECT_EQ(seen[5], (Flags{false, true, false, 2}));
    EXPECT_EQ(seen[6], seen[5]);
    EXPECT_EQ(seen[7], (Flags{false, true, true, 2}));
    EXPECT_EQ(seen[8], seen[7]);
    EXPECT_NE(source, nullptr);
    EXPECT_NE(source2d, nullptr);
    // No key yet: the PMU fallback, limited to the first axis value.
    auto tempWord = [](const std::vector<std::pair<uint32_t, uint32_t>>& w) {
        // A marker for a swap without such a write; it matches none of the expected words.
        uint32_t v = 0xDEAD;
        for (const auto& x : w)
            if (x.first == pdc::kTempMode) v = x.second;
        return v;
    };
    EXPECT_EQ(tempWord(quietSwap), ((10u << 16) >> 12 & 0x7FE) | 1);
    // The first sensor, 22.0: (22.0 >> 12) & 0x7FE, bit 0 the global mode.
    EXPECT_EQ(tempWord(keySwap), ((22u << 16) >> 12 & 0x7FE) | 1);
    // The 2D compensator is linked but holds no zones, so the stage sends one global value and
    // leaves the grid registers alone.
    EXPECT_EQ(writes_to(keySwap, pdc::kTempGrid), 0u);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), std::make_pair(std::string("OmkvPDCTemperature"), uint32_t(22 * kDeg)));
}

// Sends three records through the 2D compensator: zones with axes, zones alone, and axes alone.
// The first two check what reaches the registers and in which scale, the third how the compensator
// ends axes that stop short of the panel.
TEST_F(PDCStage, TheTwoDimensionalCompensatorsZonesGoToTheGrid) {
    std::vector<std::pair<uint32_t, uint32_t>> first, zonesOnly;
    uint32_t asked[2] = {};
    run([&] {
        ActiveStage st;
        st.start();
        GLB::TemperatureCompensator2D grid(nullptr);
        st.b.listen_to(nullptr, &grid);
        // Uses up the flags set by attaching, so the next swap's writes are due to the record
        // alone.
        st.swap();
        // Axes reaching past the panel (2560 x 1600) stay as given.
        Record2D r(kZonesFlag | kAxesFlag);
        // The zones run from 5.0 to 39.0 and so cross both ends of the 10.0 to 30.0 temperature
        // axis. The x points run to 2720, past the 2560 wide panel.
        r.zones(5).axes(160);
        EXPECT_EQ(grid.set_2d(r.b.data(), uint32_t(r.b.size())), 0u);
        first = st.swap();
        // The axis bytes of this record are zero, but without their flag they are not to be taken
        // over.
        Record2D z(kZonesFlag);
        z.zones(12);
        EXPECT_EQ(grid.set_2d(z.b.data(), uint32_t(z.b.size())), 0u);
        zonesOnly = st.swap();
        // The stage answers the compensator's panel-size question.
        Record2D a(kAxesFlag);
        a.axes(100);  // reaches neither 2560 nor 1600: the last becomes the panel size
        grid.set_2d(a.b.data(), uint32_t(a.b.size()));
        asked[0] = uint32_t(grid.x_axis()[16]), asked[1] = uint32_t(grid.y_axis()[16]);
    });
    // The words a swap wrote to the n registers from reg.
    auto words = [](const std::vector<std::pair<uint32_t, uint32_t>>& w, uint32_t reg, uint32_t n) {
        // Registers are 4 bytes apart, so n of them span 4 * n. Results stay in write order, and
        // indexing them as register numbers relies on the stage writing upwards.
        std::vector<uint32_t> out;
        for (const auto& x : w)
            if (x.first >= reg && x.first < reg + 4 * n) out.push_back(x.second);
        return out;
    };
    const std::vector<uint32_t> x = words(first, pdc::kAxisPoints[0], 17);
    ASSERT_EQ(x.size(), 17u);
    EXPECT_EQ(x[0], 160u);
    // Point 15 is 160 * 16 = 2560 and lands on the panel edge by itself. Point 16 would be 2720
    // and is cut to 2560, which makes the last step zero.
    EXPECT_EQ(x[15], 2560u);
    EXPECT_EQ(x[16], 2560u) << "past the panel width: the width";
    EXPECT_EQ(words(first, pdc::kAxisPoints[1], 17).at(0), 80u);
    const std::vector<uint32_t> rx = words(first, pdc::kAxisRecips[0], 17);
    ASSERT_EQ(rx.size(), 17u);
    EXPECT_EQ(rx[0], 0x100000u / 160) << "the first step from 0";
    EXPECT_EQ(rx[1], 0x100000u / 160);
    // A zero step has no reciprocal, so 0 is written instead of dividing by it.
    EXPECT_EQ(rx[16], 0u) << "a zero step";
    const std::vector<uint32_t> g = words(first, pdc::kTempGrid, 324);
    ASSERT_EQ(g.size(), 324u);
    EXPECT_EQ(g[0], uint32_t(10 * kDeg) >> 13) << "5.0 limited to the first axis value";
    // Base 5 plus column 7 plus row 3 is 15.0, within the limits and therefore unchanged: 120 in
    // eighths of a degree. Swapped rows and columns would be caught by the count of 18 per row
    // only together with the corner checks.
    EXPECT_EQ(g[3 * 18 + 7], uint32_t(15 * kDeg) >> 13) << "row 3, column 7";
    EXPECT_EQ(g[17 * 18 + 17], uint32_t(30 * kDeg) >> 13) << "39.0 limited to the last";
    EXPECT_EQ(words(first, pdc::kTempMode, 1), std::vector<uint32_t>{0}) << "grid mode";
    // Zones alone: the grid again, the axes not.
    EXPECT_EQ(writes_to(zonesOnly, pdc::kAxisPoints[0]), 0u);
    const std::vector<uint32_t> g2 = words(zonesOnly, pdc::kTempGrid, 324);
    ASSERT_EQ(g2.size(), 324u);
    // Column 1 of row 0 is 12 + 1 = 13.0, or 104 in eighths, so the new zones have replaced the
    // old ones.
    EXPECT_EQ(g2[1], uint32_t(13 * kDeg) >> 13);
    EXPECT_EQ(asked[0], 2560u);
    EXPECT_EQ(asked[1], 1600u);
}

// Two separate checks: a panel size set on the stage wins over the host's, each dimension on its
// own with 0 meaning not set; and a cutoff change asks for a refresh when the value really
// changes.
TEST_F(PDCStage, ThePanelSizeAnswerAndTheCutoffCallback) {
    struct Case {
        uint32_t panelW, panelH, hostW, hostH, w, h;
    };
    const Case cases[] = {
        {0, 0, 1920, 1080, 1920, 1080},
        {800, 600, 1920, 1080, 800, 600},
        {800, 0, 1920, 1080, 800, 1080},
    };
    std::vector<std::pair<uint32_t, uint32_t>> answers;
    int atRegister = 0, sameValue = 0, newValue = 0;
    run([&] {
        for (const Case& c : cases) {
            FakeHost host;
            host.width = c.hostW, host.height = c.hostH;
            PDC b;
            b.set_host(&host);
            b.init(nullptr);
            b.set_panel_size(c.panelW, c.panelH);
            // Starts from a value that no case expects, so an output left unwritten would show.
            uint32_t w = 7, h = 7;
            b.get_panel_size(&w, &h);
            answers.emplace_back(w, h);
        }
        Stream s;
        FakeHost host;
        PDC b;
        boot(b, host, s);
        GLB::PropMgr props(nullptr, nullptr);
        // The property set is empty here, so the stage registers the cutoff itself with its
        // default.
        b.add_runtime_properties(props);
        atRegister = host.refreshes;
        // 5100.0 equals the registered default, so no refresh follows; 4000.0 differs and brings
        // one.
        props.setProp<GLB::kIOFixed>(pdc::kCutoff, 5100u << 16);
        sameValue = host.refreshes - atRegister;
        props.setProp<GLB::kIOFixed>(pdc::kCutoff, 4000u << 16);
        newValue = host.refreshes - atRegister - sameValue;
    });
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], std::make_pair(cases[i].w, cases[i].h)) << "case " << i;
    EXPECT_EQ(atRegister, 1) << "registering runs the callback once";
    EXPECT_EQ(sameValue, 0);
    EXPECT_EQ(newValue, 1);
}

// The last control word a swap wrote.
uint32_t control_word(const std::vector<std::pair<uint32_t, uint32_t>>& w) {
    // Bit 0 of this marker is set, so a swap that wrote no control word would look active and fail
    // the cases that expect the stage to be stopped.
    uint32_t v = 0xDEAD;
    for (const auto& x : w)
        if (x.first == pdc::kControl) v = x.second;
    return v;
}

// Takes whole units and shifts them to 16.16. It is called after start(), so the property joins
// the set once the stage has already registered its own.
void brightness_level(ActiveStage& st, uint32_t degrees) {
    st.props.addTypedProp<GLB::kIOFixed>(pdc::kBrightnessLevel, degrees << 16, nullptr, nullptr, nullptr);
}

// The stage runs only with "OmkvPDCEnable", its buffers, the normal mode,
// the activity state and every table: each one off in turn stops it, and
// the swap's control bit 0 follows. In the alternative mode the state
// follows "GLBBrightnessLevel" against the cutoff (125.0 there).
TEST_F(PDCStage, EachConditionOfTheActivityTestStopsTheStage) {
    struct Case {
        const char* what;
        bool alternative;
        uint32_t loaded;
        // A plain function pointer suffices, because the lambdas below capture nothing and get the
        // stage as an argument.
        void (*change)(ActiveStage&);
        bool buffers, complete, active;
    };
    const Case cases[] = {
        {"every condition", false, 2, [](ActiveStage&) {}, true, true, true},
        {"OmkvPDCEnable off", false, 2, [](ActiveStage& st) { st.props.setProp<GLB::kBoolean>(pdc::kEnable, 0); }, true,
         true, false},
        {"buffers freed", false, 2, [](ActiveStage& st) { st.b.free_buffers(); }, false, true, false},
        {"outside the normal mode", false, 2, [](ActiveStage& st) { st.b.set_normal_mode(0); }, true, true, false},
        {"a table missing", false, 1, [](ActiveStage& st) { st.b.allocate_buffers(); }, true, false, false},
        {"alternative, level at the cutoff", true, 2, [](ActiveStage& st) { brightness_level(st, 125); }, true, true,
         true},
        {"alternative, level above the cutoff", true, 2, [](ActiveStage& st) { brightness_level(st, 126); }, true, true,
         false},
    };
    struct Seen {
        bool buffers, complete, active, controlBit;
    };
    std::vector<Seen> seen;
    std::vector<bool> hysteresis;
    run([&] {
        for (const Case& c : cases) {
            ActiveStage st;
            // Set before start(), so the stage sees the chosen mode from its first host call on.
            st.host.alternative = c.alternative;
            st.start(c.loaded);
            // For the missing-table case this allocates the buffers by hand. An incomplete set
            // does not allocate them, and two conditions would then be off at once.
            c.change(st);
            const bool buffers = st.b.buffers_allocated(), complete = st.b.tables_complete();
            const bool active = st.b.is_active();
            // The swap comes after the queries, so buffers, completeness and activity are read in
            // the state left by the change, and the control bit is then compared with that
            // activity.
            seen.push_back({buffers, complete, active, (control_word(st.swap()) & 1) != 0});
        }
        // Off above 125.0; on again only at 115.0 or below.
        ActiveStage st;
        st.host.alternative = true;
        st.start();
        brightness_level(st, 200);
        // No swap runs between the steps, so is_active itself carries the state along. 200, 120
        // and 116 stay off, 115 turns it on, 125 keeps it on because the cutoff itself still
        // counts as inside, and 126 turns it off.
        for (uint32_t l : {200u, 120u, 116u, 115u, 125u, 126u}) {
            st.props.setProp<GLB::kIOFixed>(pdc::kBrightnessLevel, l << 16);
            hysteresis.push_back(st.b.is_active());
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(seen[i].buffers, c.buffers) << c.what;
        EXPECT_EQ(seen[i].complete, c.complete) << c.what;
        EXPECT_EQ(seen[i].active, c.active) << c.what;
        EXPECT_EQ(seen[i].controlBit, c.active) << c.what;
    }
    EXPECT_EQ(hysteresis, (std::vector<bool>{false, false, false, true, true, false}));
}

// In the alternative mode the single value is the four sensors' average:
// 20.0, 22.0, 26.5 and 31.0 + 3/65536 sum to 6520835, a quarter of which
// is 1630208 (24.875, the remainder dropped), word (398 & 0x7FE) | 1.
// Otherwise the first sensor, 20.0: word 320 | 1.
TEST_F(PDCStage, TheAlternativeModeAveragesTheFourSensors) {
    // Both modes get the same four sensor values on a new stage, so the two results differ through
    // the mode alone.
    std::vector<uint32_t> published, words;
    run([&] {
        for (bool alternative : {true, false}) {
            ActiveStage st;
            st.host.alternative = alternative;
            st.start();
            GLB::TemperatureCompensator single(nullptr);
            st.b.listen_to(&single, nullptr);
            const int32_t sensors[4] = {20 * kDeg, 22 * kDeg, 26 * kDeg + kDeg / 2, 31 * kDeg + 3};
            single.set_keys(sensors);
            // set_keys left the temperature pending, so this swap sends and publishes it.
            const auto w = st.swap();
            for (const auto& x : w)
                if (x.first == pdc::kTempMode) words.push_back(x.second);
            // A fatal assertion leaves just the lambda, but that is enough to keep back() from
            // being called on an empty list.
            ASSERT_FALSE(st.host.published.empty());
            EXPECT_EQ(st.host.published.back().first, "OmkvPDCTemperature");
            published.push_back(st.host.published.back().second);
        }
    });
    EXPECT_EQ(published, (std::vector<uint32_t>{1630208, 1310720}));
    // The published value keeps the full 16.16 precision, while the word drops everything below an
    // eighth of a degree: 1630208 >> 12 is 398, and bit 0 then serves as the mode flag.
    EXPECT_EQ(words, (std::vector<uint32_t>{399, 321}));
}

// Without a key (a compensator attached but never given one) the PMU's
// "Temperature" in hundredths becomes 16.16: 23.45 is 153681920 / 100 =
// 1536819, 29.99 is 196542464 / 100 = 1965424. No PMU, or no value, logs
// its line and takes 0, limited to the axis's first value 10.0.
TEST_F(PDCStage, WithoutAKeyThePmuTemperatureIsConverted) {
    struct Case {
        int answer;
        int32_t hundredths;
        uint32_t published;
    };
    const Case cases[] = {
        {1, 2345, 1536819},
        {1, 2999, 1965424},
        {-1, 2345, 10 * kDeg},
        {0, 2345, 10 * kDeg},
    };
    std::vector<uint32_t> published;
    run([&] {
        for (const Case& c : cases) {
            ActiveStage st;
            st.host.pmuAnswer = c.answer, st.host.pmuHundredths = c.hundredths;
            st.start();
            // Attached but without keys, so the stage has a temperature source and still has to
            // ask the PMU.
            GLB::TemperatureCompensator single(nullptr);
            st.b.listen_to(&single, nullptr);
            st.swap();
            // The marker stands for a swap that published nothing and equals none of the expected
            // temperatures.
            published.push_back(st.host.published.empty() ? 0xDEAD : st.host.published.back().second);
        }
    });
    ASSERT_EQ(published.size(), std::size(cases));
    for (size_t i = 0; i < published.size(); ++i) EXPECT_EQ(published[i], cases[i].published) << "case " << i;
    // Each failing case logs its own line once: -1 means no PMU, 0 means a PMU without a value.
    EXPECT_EQ(qumb_test::lines_with("program_global_temp temperature hint no pmu").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("program_global_temp: PDC temperature hint no data").size(), 1u);
}

}  // namespace
