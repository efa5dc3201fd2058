// Guarded-mode requests: the front ends' range check, the region switch by
// context id against the loader's root table, flush requests and the
// address translator's idle and wake in the hand-off block.
#include "arch/cpu.h"
#include "grafel_fixture.h"
#include "startup/regions.h"
#include "ziv/vm.h"

namespace {

using namespace grafel_test;

constexpr uint64_t kRootOf3 = 0x6000000;  // a context's root page table (physical)

class Halq : public PartFixture {
protected:
    void SetUp() override {
        PartFixture::SetUp();
        uint64_t entry = kRootOf3 | 1;
        dram().write(gh::kRootTablePhys + 16 * 3, &entry, 8);
        uint64_t invalid = kRootOf3;  // valid bit clear
        dram().write(gh::kRootTablePhys + 16 * 4, &invalid, 8);
    }
    uint32_t handoff32(uint64_t at) {
        uint32_t v = 0;
        dram().read(gh::kHandoffPhys + at, &v, 4);
        return v;
    }
    void request_slot(uint32_t slot, uint32_t state) {
        dram().write(gh::kHandoffPhys + 32 + 24 * slot, &state, 4);
        uint64_t range[2] = {0x1000, 0x4000};
        dram().write(gh::kHandoffPhys + 32 + 24 * slot + 8, range, 16);
    }
};

TEST_F(Halq, SwitchByContextIdChecksTheRootTable) {
    static uint32_t answers[4];
    static uint64_t ttbr0;
    run_fw([] {
        answers[0] = _ziv_mmu_switch_region_base_by_contextID(0, 3);
        ttbr0 = ziv_cpu_sysreg_read(ZIV_SYSREG_TTBR0_EL1);
        answers[1] = _ziv_mmu_switch_region_base_by_contextID(0, 64);  // beyond the usable 64
        answers[2] = _ziv_mmu_switch_region_base_by_contextID(1, 3);
        answers[3] = ZIV_mmu_map(0x100, 0x10, 1, ZIV_VM_ATTR_IMAGE_DATA);  // the low region is gone
    });
    EXPECT_EQ(answers[0], 0u);
    EXPECT_EQ(ttbr0, kRootOf3);
    EXPECT_EQ(answers[1], 0x8000000Cu);
    EXPECT_EQ(answers[2], 0x8000000Bu);
    EXPECT_EQ(answers[3], 0x8000000Bu);
    EXPECT_EQ(handoff32(24), 3u);          // the block's current context
    EXPECT_EQ(handoff32(8), 0x66663031u);  // the firmware's magic, low word
}

// The loader gives the root table's byte size: 64 bytes hold four entries.
TEST_F(Halq, TheRootTablesByteSizeBoundsTheContextIds) {
    ASSERT_TRUE(h.loader().patch_le("GptS", 4 * 16, 8));
    static uint32_t answers[2];
    run_fw([] {
        answers[0] = _ziv_mmu_switch_region_base_by_contextID(0, 3);
        answers[1] = _ziv_mmu_switch_region_base_by_contextID(0, 4);
    });
    EXPECT_EQ(answers[0], 0u);
    EXPECT_EQ(answers[1], 0x8000000Cu) << "entry 4 lies past the table";
    EXPECT_EQ(_mmu_config_gfx.context_entries, 4u);
}

TEST_F(Halq, NoContextLeavesTheLowRegionOff) {
    static uint64_t tcr;
    run_fw([] {
        _ziv_mmu_switch_region_base_by_contextID(0, 3);
        _ziv_mmu_switch_region_base_by_contextID(0, kNoContext);
        tcr = ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1);
    });
    EXPECT_TRUE(tcr & (1u << 7));  // EPD0
    EXPECT_EQ(_mmu_config_gfx.current_context, kNoContext);
}

TEST_F(Halq, FlushRequestsAnswerByContextAndMarkTheSlotDone) {
    static uint32_t answers[3];
    request_slot(64, 1);
    request_slot(5, 1);
    request_slot(3, 1);
    run_fw([] {
        _ziv_mmu_switch_region_base_by_contextID(0, 3);
        answers[0] = _ziv_mmu_mevra_flush_request(64);
        answers[1] = _ziv_mmu_mevra_flush_request(5);
        answers[2] = _ziv_mmu_mevra_flush_request(3);
    });
    EXPECT_EQ(std::vector<uint32_t>(answers, answers + 3), (std::vector<uint32_t>{0, 2, 0}));
    for (uint32_t slot : {64u, 5u, 3u}) EXPECT_EQ(handoff32(32 + 24 * slot), 2u) << slot;
}

TEST_F(Halq, IdleAndWakeFollowTheCore) {
    static uint8_t idle_flags[2];
    run_fw([] {
        vrezHalqRequest(kHalqMevraIdle, nullptr);
        idle_flags[0] = _mmu_config_gfx.handoff->idle;
        vrezHalqRequest(kHalqMevraWake, nullptr);
        idle_flags[1] = _mmu_config_gfx.handoff->idle;
    });
    EXPECT_EQ(idle_flags[0], 1);
    EXPECT_EQ(idle_flags[1], 0);
}

// Fatal inconsistencies, each with its message.
struct Fatal {
    const char* what;
    void (*body)();
    const char* message;
};
void PrintTo(const Fatal& f, std::ostream* os) { *os << f.what; }
const Fatal kFatals[] = {
    {"range_past_the_high_region",
     [] {
         const ziv_vm_region& r = _ziv_vm_regions[1];
         _ziv_mmu_halq_map(0, (r.virtual_base >> 14) + r.size_pages, 1, ZIV_VM_ATTR_IMAGE_DATA);
     },
     "Halq !invalid range"},
    {"unknown_operation", [] { vrezHalqRequest(7, nullptr); }, "Halq !op=7"},
    {"invalid_root_entry", [] { _ziv_mmu_switch_region_base_by_contextID(0, 4); }, "!context: 4"},
    {"flush_slot_not_requested", [] { _ziv_mmu_mevra_flush_request(9); }, "Mevra bad flush: 9 0"},
    {"magic_mismatch",
     [] {
         _mmu_config_gfx.handoff->host_magic = 1;
         _ziv_mmu_mevra_flush_request(64);
     },
     "Omq handoff !magic"},
};

class HalqFatal : public Halq, public ::testing::WithParamInterface<Fatal> {};

TEST_P(HalqFatal, Stops) {
    static void (*body)();
    body = GetParam().body;
    uint64_t magic = 0x4f6d714866663031ull;
    dram().write(gh::kHandoffPhys, &magic, 8);
    gh::lay_out(dram(), {sim::GrafelBoard::kHolvoBase, sim::GrafelBoard::kGpuBase, sim::GrafelBoard::kSleepWindowBase},
                {});
    h.run_as_thread(
        [] {
            vrezHalqSetup();
            body();
        },
        20000, 30);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find(GetParam().message), std::string::npos) << h.halt_message();
}
INSTANTIATE_TEST_SUITE_P(Grafel, HalqFatal, ::testing::ValuesIn(kFatals),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
