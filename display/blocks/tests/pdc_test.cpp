// The PDC stage: buffer sizes, the host's table configuration and tables
// (refusals before anything is freed), breakpoints, the temperature input,
// the activity decision and the upload words.
#include <cstring>
#include <vector>

#include "display/blocks/pdc/pdc.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using PDC = GLB::UPBlock_PDC_v3;
namespace pdc = GLB::pdc;

struct FakeHost : PDC::Host {
    void request_refresh() override { ++refreshes; }
    uint32_t allocate(uint32_t bytes, uint64_t* device, void** handle) override {
        if (failAt == ++allocations) return 0x80000101u;
        *device = 0x900000000ull + next, next += bytes;
        *handle = reinterpret_cast<void*>(uintptr_t(allocations));
        return 0;
    }
    bool release(void*) override { return ++releases, true; }
    bool panel_size(uint32_t* w, uint32_t* h) override { return *w = 2560, *h = 1600, true; }
    void publish_u32(const char* name, uint32_t value) override { published.emplace_back(name, value); }
    int refreshes = 0, allocations = 0, releases = 0, failAt = 0;
    uint64_t next = 0;
    std::vector<std::pair<std::string, uint32_t>> published;
};

// A configuration request: counts (A, B, C, D) and the DC list.
struct Config {
    uint16_t countA = 1, countB = 1, countC = 1, countD = 1;
    std::vector<uint16_t> dc = {10, 20, 30};
    std::vector<uint32_t> a = {20u << 16};
    uint32_t kind = 3;
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> r(pdc::kConfigRequestBytes, 0);
        std::memcpy(r.data(), &kind, 4);
        for (size_t i = 0; i < a.size(); ++i) std::memcpy(r.data() + 0x004 + 4 * i, &a[i], 4);
        for (size_t i = 0; i < dc.size(); ++i) std::memcpy(r.data() + 0x090 + 2 * i, &dc[i], 2);
        const uint16_t counts[7] = {7, countA, countB, uint16_t(dc.size()), 0, countC, countD};
        std::memcpy(r.data() + 0x0D4, counts, sizeof counts);
        return r;
    }
};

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
    static void boot(PDC& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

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
        EXPECT_EQ(headers, (c.headers + 127) & ~127u) << c.h << " " << c.subsampling;
    }
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kEnable), "OmkvPDCEnable");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kGlobalTemp), "PDCGlobalTemp");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kSaveRepeatUnstablePCC), "PDCSaveRepeatUnstablePCC");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kCutoff), "overdriveCompCutoff");
    EXPECT_STREQ(GLB::getRuntimePropertyName(pdc::kBrightnessLevel), "GLBBrightnessLevel");
}

TEST_F(PDCStage, RefusedConfigurationsLeaveTheLoadedTablesAlone) {
    struct Case {
        const char* what;
        Config c;
        uint32_t status;
    };
    Config decreasing, five, fiveSets, eleven, kind2;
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
        const uint32_t sel[4] = {0, 0, 0, 0};
        EXPECT_EQ(b.table_set(table(0x10).data(), sel), 0u);
        for (const Case& c : cases) got.push_back(b.set_tab_config(c.c.bytes().data()));
        stillComplete = b.tables_complete();
        auto reply = table(0);
        const uint32_t values[4] = {20u << 16, 0, 0, 0};
        loadedStatus = b.table_get(reply.data(), values);
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].status) << cases[i].what;
    EXPECT_TRUE(stillComplete);
    EXPECT_EQ(loadedStatus, 0u) << "the table is still there";
    EXPECT_EQ(qumb_test::lines_with("DC and PM index values should be increasing").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("at most 4 temperatures").size(), 2u);
}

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
        notLoaded = b.table_get(reply.data(), values);
        statuses.push_back(b.table_set(table(0x1234).data(), first));
        completeAfterFirst = b.tables_complete();
        statuses.push_back(b.table_set(table(0x20).data(), first));  // already loaded
        statuses.push_back(b.table_set(table(0x20).data(), outside));
        statuses.push_back(b.table_set(table(0x20).data(), last));
        complete = b.tables_complete();
        allocated = b.buffers_allocated();
        dirty = b.dirty();
        stored = b.entry(0, 0, 0, 0)->group1[0];
        second = b.entry(0, 0, 0, 1)->group2[5];
        const uint32_t unknown[4] = {21u << 16, 0, 0, 0};
        missing = b.table_get(reply.data(), unknown);
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0x80000001, 0x80000001, 0}));
    EXPECT_FALSE(completeAfterFirst);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(allocated);
    EXPECT_EQ(host.allocations, 4) << "headers and tiles of two sets";
    EXPECT_EQ(dirty & (PDC::kDirtyTables | PDC::kDirtyBuffers), PDC::kDirtyTables | PDC::kDirtyBuffers);
    EXPECT_EQ(stored, 0xFFF) << "0x1234 is limited to 12 bits";
    EXPECT_EQ(second, 0x21);
    EXPECT_EQ(notLoaded, 0x80000007u);
    EXPECT_EQ(missing, 0x80000001u);
    EXPECT_EQ(host.refreshes, 1);
    ASSERT_EQ(host.published.size(), 1u);
    EXPECT_EQ(host.published[0], std::make_pair(std::string("PDCDataVersion"), 7u));
}

TEST_F(PDCStage, AnActiveSwapWritesBreakpointsTemperatureAndControl) {
    Stream s;
    FakeHost host;
    std::vector<uint32_t> tempWords;
    run([&] {
        PDC b;
        boot(b, host, s);
        GLB::PropMgr props(nullptr, nullptr);
        props.addTypedProp<GLB::kBoolean>(pdc::kEnable, 1, nullptr, nullptr, nullptr);
        props.addTypedProp<GLB::kUInt32>(pdc::kGlobalTemp, 0x90, nullptr, nullptr, nullptr);
        props.addTypedProp<GLB::kUInt32>(pdc::kSettleCount, 2, nullptr, nullptr, nullptr);
        b.add_runtime_properties(props);
        b.set_allowed(1);
        Config c;
        c.a = {10u << 16, 30u << 16};
        c.countA = 2;
        b.set_tab_config(c.bytes().data());
        for (uint32_t a = 0; a < 2; ++a) {
            const uint32_t sel[4] = {a, 0, 0, 0};
            b.table_set(table(1).data(), sel);
        }
        EXPECT_TRUE(b.is_active()) << "ambient 0 below the default cutoff";
        b.program_swap(&s.stream, nullptr, false);
        props.setProp<GLB::kUInt32>(pdc::kGlobalTemp, 0);
        b.program_swap(&s.stream, nullptr, false);  // no PMU: 0, limited to the first axis value
        for (const auto& w : s.recorder.writes)
            if (w.first == pdc::kTempMode) tempWords.push_back(w.second);
        EXPECT_TRUE(b.is_active()) << "it stays active";
    });
    EXPECT_EQ(tempWords, (std::vector<uint32_t>{0x101, ((10u << 16) >> 12 & 0x7FE) | 1}));
    // DC count 3: the rest 0x1FFF, one slope to it and then none.
    EXPECT_EQ(s.recorder.last(pdc::kDcPoints[1] + 4 * 2), 30u);
    EXPECT_EQ(s.recorder.last(pdc::kDcPoints[2] + 4 * 3), 0x1FFFu);
    EXPECT_EQ(s.recorder.last(pdc::kDcSlopes[0] + 4 * 2), 0x1000000u / (0x1FFF - 30));
    EXPECT_EQ(s.recorder.last(pdc::kDcSlopes[0] + 4 * 3), 0u);
    EXPECT_EQ(s.recorder.last(pdc::kDcSlopes[0]), 0x1000000u / 10);
    EXPECT_EQ(s.recorder.last(pdc::kTempPoints + 4), (30u << 16) >> 13);
    EXPECT_EQ(s.recorder.last(pdc::kTempRecips), 0x100000u / (((30u << 16) >> 13) - ((10u << 16) >> 13)));
    EXPECT_EQ(s.recorder.last(pdc::kControl) & 0x33, 0x21u) << "active, settle count 2";
    EXPECT_EQ(s.recorder.last(pdc::kFormat), 0x11u) << "the unconfigured stage's defaults";
    EXPECT_EQ(s.recorder.last(pdc::kMatrixIn + 4 * 4), 64663u);
    EXPECT_EQ(s.recorder.last(pdc::kFrameSize), 2560u | 1600u << 16);
    EXPECT_EQ(qumb_test::lines_with("temperature hint no pmu").size(), 1u);
}

TEST_F(PDCStage, WithoutTablesOrBuffersOnlyTheControlBitIsCleared) {
    Stream s;
    run([&] {
        const uint32_t control = 0xFF;
        s.stream.write(pdc::kControl, &control, 1);
        s.recorder.writes.clear();
        FakeHost host;
        PDC b;
        boot(b, host, s);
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
                b.table_set(table(uint16_t(0x100 * (a + 1) + d)).data(), sel);
            }
        b.lut_words(0, g1.data(), g2.data());
        GLB::PropMgr props(nullptr, nullptr);
        props.addTypedProp<GLB::kBoolean>(pdc::kEnable, 1, nullptr, nullptr, nullptr);
        b.add_runtime_properties(props);
        b.set_allowed(1);
        b.program_swap(&s.stream, nullptr, false);  // no immediate stream: no pinned buffer
        built = b.lut_built();
    });
    EXPECT_EQ(g1[0], 0x100u | 0x101u << 16);
    EXPECT_EQ(g2[0], 0x101u | 0x102u << 16);
    EXPECT_EQ(g1[pdc::kGroupValues], 0x200u | 0x201u << 16) << "temperature index 1";
    EXPECT_EQ(g1[2 * pdc::kGroupValues], 0u) << "no third temperature";
    EXPECT_FALSE(built);
    EXPECT_EQ(qumb_test::lines_with("beginPinnedBuffer failed").size(), 1u);
}

}  // namespace
