// The image's start-up and endpoint 32 as the host sees them: the hello,
// the init message and its checks, ping, performance requests before the
// init message, and answers of features that are off.
#include "powermgmt/config/core_chip.h"
#include "zura_fixture.h"
#include "ziv/ktr.h"

namespace {

using namespace zura_test;
namespace cc = core_chip;

class Endpoint : public Fixture {};

TEST_F(Endpoint, AllFeaturesOffHelloCarriesZeroAndInitAnswersWithoutPage) {
    boot();
    EXPECT_EQ(answers(0, 0), std::vector<uint64_t>{0});
    init();
    EXPECT_EQ(answers(0, 2), std::vector<uint64_t>{0x2000000000000ull});
    EXPECT_TRUE(zura_initialised());
}

TEST_F(Endpoint, PingIsAnsweredBeforeAndAfterTheInitMessage) {
    boot();
    send(word(0, 5, 0));
    init();
    send(word(0, 5, 0x123));
    EXPECT_EQ(answers(0, 6), (std::vector<uint64_t>{0x6000000000000ull, 0x6000000000000ull}));
}

TEST_F(Endpoint, PerformanceRequestBeforeInitIsDroppedAsNotReady) {
    boot();
    ASSERT_NE(pm_config.core, nullptr);
    send(word(2, 3, 0xAB0000000000ull));
    zura_request_error e = zura_last_error;  // read after the run
    EXPECT_EQ(e.status, 0x80000007u);
    EXPECT_EQ(e.command, 0x3Au);  // bits 44-51: subtype 3, payload bits 44-47
    EXPECT_TRUE(answers(2, 3).empty());
}

// The buffer must be a page inside DRAM; a refused address creates nothing
// and the host may send a good one afterwards. A second init is refused.
TEST_F(Endpoint, InitMessageChecksTheBufferAndIsTakenOnce) {
    boot();
    const uint64_t kBad[] = {kBufferPa + 0x10, 0xFFF8000, 0x10000000, 0, 0xFFFFFFFFF000};
    for (uint64_t bad : kBad) {
        init(bad);
        EXPECT_FALSE(pm_buffer_ready()) << std::hex << bad;
    }
    EXPECT_TRUE(answers(0, 2).empty());
    init();
    init(kBufferPa + 0x10000);
    EXPECT_EQ(answers(0, 2).size(), 1u);
    EXPECT_TRUE(pm_buffer_ready());
}

// Features that are off answer as their part does on failure, never
// claiming success; their other requests get no answer.
TEST_F(Endpoint, RequestsOfFeaturesThatAreOff) {
    boot();
    init();
    send(word(5, 0, (1ull << 29) | (2ull << 27) | 500));  // sampler start, slot 2
    send(word(6, 0, (1ull << 32) | 100));                 // battery stream on
    send(word(7, 0, 1));                                  // fast-die start
    send(word(7, 4, 80));                                 // fast-die limit
    send(word(0, 9, 0));                                  // unlisted subtype
    send(word(6, 5, 0));                                  // unlisted battery subtype
    EXPECT_EQ(answers(5, 0), std::vector<uint64_t>{0x50000030FFFFFFull});
    EXPECT_EQ(answers(6, 1), std::vector<uint64_t>{0x61000000000000ull});
    EXPECT_EQ(answers(7, 1), std::vector<uint64_t>{0x71000000000000ull});
    EXPECT_TRUE(answers(7, 5).empty());
    EXPECT_EQ(host.received.size(), 1u + 1u + 3u);  // hello, init answer, the three above
}

TEST_F(Endpoint, EhubRequestsWithoutEhubEchoTheirFields) {
    boot();
    init();
    send(word(1, 0, 0x5));
    send(word(1, 4, (3ull << 42) | (0x77ull << 16) | 16));
    send(word(1, 6, (3ull << 42) | (0x77ull << 16)));
    send(word(1, 3, 0x42));
    EXPECT_EQ(answers(1, 1), std::vector<uint64_t>{word(1, 1, 0x5)});
    EXPECT_EQ(answers(1, 5), std::vector<uint64_t>{word(1, 5, (3ull << 42) | (0x77ull << 16) | 16)});
    EXPECT_EQ(answers(1, 7), std::vector<uint64_t>{word(1, 7, (3ull << 42) | (0x77ull << 16))});
    EXPECT_EQ(answers(1, 3), std::vector<uint64_t>{word(1, 3, 0x42)});
}

TEST_F(Endpoint, PropertySetBeforeInitIsRefused) {
    boot();
    send(word(0, 3, (5ull << 32) | 7));
    EXPECT_EQ(answers(0, 4), std::vector<uint64_t>{word(0, 4, (5ull << 32) | 0xFFFFFFFFull)});
}

}  // namespace

namespace {

// ktr's capacity: TCAP, but the configured maximum from it up or with the
// sampler on; a ring that does not fit the heap is refused without a stop.
uint32_t g_tcap, g_max;
void set_tcap() {
    _zura_patch_TCAP.value = g_tcap;
    pm_config.ktr_max_capacity = g_max;
}

TEST_F(Endpoint, KtrCapacityIsCappedByTheConfiguredMaximum) {
    struct Case {
        uint32_t tcap, smpl, max, capacity;
        bool ring;
    };
    const Case cases[] = {
        {1000, 0, cc::kKtrMaxCapacity, 1000, true},
        {0xFFFFFFFF, 0, cc::kKtrMaxCapacity, cc::kKtrMaxCapacity, true},
        {cc::kKtrMaxCapacity, 0, cc::kKtrMaxCapacity, cc::kKtrMaxCapacity, true},
        {10, 1, cc::kKtrMaxCapacity, cc::kKtrMaxCapacity, true},
        {10, 1, 0, 0x8000, false},  // the default maximum: a ring beyond the heap, refused
    };
    for (const Case& c : cases) {
        ziv_test::KernelHarness run;
        run.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
        sim::ZuraBoard models(run.board());
        Host other(run.board());
        g_features = Features{};
        g_features.smpl = c.smpl;
        g_tcap = c.tcap;
        g_max = c.max;
        g_before_main = set_tcap;
        run.boot(boot_body);
        run.run_for(20000);
        ASSERT_FALSE(run.halted()) << run.halt_message();
        EXPECT_EQ(_ziv_ktr_state.capacity, c.capacity + 1) << "TCAP " << c.tcap;
        EXPECT_EQ(_ziv_ktr_state.ring != nullptr, c.ring) << "TCAP " << c.tcap;
    }
}

}  // namespace
