// Data-cache maintenance as the simulated core records it: which lines a
// range touches and with which operation, when the whole-cache walk replaces
// the range (never for an invalidate), and that partial lines at the edges
// of an invalidate are cleaned too. The simulated core has a 64 KiB L1
// (256 sets, 4 ways) and a 4 MiB L2 (4096 sets, 16 ways), 64-byte lines.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "sim/core/cpu.h"
#include "testing/harness.h"
#include "ziv/cache.h"

namespace {

using Op = sim::MaintenanceOp;

constexpr uint64_t kLine = 64;
constexpr uint64_t kLargest = 4096 * 16 * 64;       // the L2: the whole-cache threshold
constexpr size_t kSetWayOps = 256 * 4 + 4096 * 16;  // one set/way pass over both levels
constexpr uint64_t kBase = 0x10000;                 // maintenance is recorded, not performed

struct DcOp {
    Op::Kind kind;
    uint64_t operand;
    bool operator==(const DcOp& o) const { return kind == o.kind && operand == o.operand; }
};

std::ostream& operator<<(std::ostream& os, const DcOp& op) {
    static const char* names[] = {"CVAC", "IVAC", "CIVAC", "CSW", "ISW", "CISW", "IALLU", "VMALLE1", "VAE1"};
    return os << names[op.kind] << "@0x" << std::hex << op.operand << std::dec;
}

class CacheOps : public ::testing::Test {
protected:
    // Runs `body` on the core and answers the maintenance it issued.
    std::vector<DcOp> recorded(std::function<void()> body) {
        static sim::Cpu* s_cpu;
        static std::function<void()> s_body;
        s_cpu = &h.soc().cpu(0);
        s_body = std::move(body);
        h.boot([] {
            ziv_test::become_thread("init", 30);
            s_cpu->maintenance.clear();
            s_body();
            ziv_test::park();
        });
        h.run_until_idle();
        EXPECT_FALSE(h.halted()) << h.halt_message();
        std::vector<DcOp> ops;
        for (const Op& op : h.soc().cpu(0).maintenance) ops.push_back({op.kind, op.operand});
        return ops;
    }
    static std::map<Op::Kind, size_t> by_kind(const std::vector<DcOp>& ops) {
        std::map<Op::Kind, size_t> counts;
        for (const DcOp& op : ops) counts[op.kind]++;
        return counts;
    }
    ziv_test::KernelHarness h;
};

const void* at(uint64_t address) { return reinterpret_cast<const void*>(address); }

// --- whole cache or range ---------------------------------------------------

enum class Call { Clean, CleanInvalidate, Invalidate };

struct SizeCase {
    const char* name;
    Call call;
    uint64_t size;
    std::map<Op::Kind, size_t> expected;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class RangeSize : public CacheOps, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RangeSize, PicksTheWholeCacheWalkOnlyForCleansOfAtLeastTheLargestCache) {
    static const SizeCase* s_case;
    s_case = &GetParam();
    auto ops = recorded([] {
        switch (s_case->call) {
            case Call::Clean: ZIV_cache_clean(at(kBase), s_case->size); break;
            case Call::CleanInvalidate: ZIV_cache_clean_invalidate(at(kBase), s_case->size); break;
            case Call::Invalidate: ZIV_dcache_invalidate(at(kBase), s_case->size); break;
        }
    });
    EXPECT_EQ(by_kind(ops), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RangeSize,
    ::testing::Values(
        SizeCase{"CleanOfTheLargestCacheCleansItWhole", Call::Clean, kLargest, {{Op::DcCsw, kSetWayOps}}},
        SizeCase{"CleanAboveTheLargestCache", Call::Clean, 3 * kLargest, {{Op::DcCsw, kSetWayOps}}},
        SizeCase{"CleanJustBelowGoesByLine", Call::Clean, kLargest - 1, {{Op::DcCvac, kLargest / kLine}}},
        SizeCase{"CleanInvalidateOfTheLargestCache", Call::CleanInvalidate, kLargest, {{Op::DcCisw, kSetWayOps}}},
        SizeCase{
            "CleanInvalidateJustBelow", Call::CleanInvalidate, kLargest - kLine, {{Op::DcCivac, kLargest / kLine - 1}}},
        SizeCase{
            "InvalidateOfTheLargestCacheOnlyTheRange", Call::Invalidate, kLargest, {{Op::DcIvac, kLargest / kLine}}},
        SizeCase{"InvalidateAboveTheLargestCacheOnlyTheRange",
                 Call::Invalidate,
                 2 * kLargest,
                 {{Op::DcIvac, 2 * kLargest / kLine}}},
        SizeCase{"EmptyCleanDoesNothing", Call::Clean, 0, {}},
        SizeCase{"EmptyInvalidateDoesNothing", Call::Invalidate, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- lines of a range -------------------------------------------------------

struct LineCase {
    const char* name;
    Call call;
    uint64_t offset, size;  // from kBase
    std::vector<DcOp> expected;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RangeLines : public CacheOps, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RangeLines, TouchEveryLineOfTheRangeWithTheRightOperation) {
    static const LineCase* s_case;
    s_case = &GetParam();
    auto ops = recorded([] {
        const void* address = at(kBase + s_case->offset);
        switch (s_case->call) {
            case Call::Clean: ZIV_cache_clean(address, s_case->size); break;
            case Call::CleanInvalidate: ZIV_cache_clean_invalidate(address, s_case->size); break;
            case Call::Invalidate: ZIV_dcache_invalidate(address, s_case->size); break;
        }
    });
    EXPECT_EQ(ops, GetParam().expected);
}

constexpr uint64_t L0 = kBase, L1 = kBase + kLine, L2 = kBase + 2 * kLine, L3 = kBase + 3 * kLine;

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeLines,
    ::testing::Values(
        LineCase{"CleanFromTheLineBelowTheStart", Call::Clean, 10, 100, {{Op::DcCvac, L0}, {Op::DcCvac, L1}}},
        LineCase{"CleanOfOneByte", Call::Clean, 63, 1, {{Op::DcCvac, L0}}},
        LineCase{"CleanEndingOnALineBoundary", Call::Clean, 0, 2 * kLine, {{Op::DcCvac, L0}, {Op::DcCvac, L1}}},
        LineCase{"CleanInvalidateUnaligned", Call::CleanInvalidate, 32, kLine, {{Op::DcCivac, L0}, {Op::DcCivac, L1}}},
        LineCase{"InvalidateOfWholeLines", Call::Invalidate, 0, 2 * kLine, {{Op::DcIvac, L0}, {Op::DcIvac, L1}}},
        LineCase{"InvalidateCleansAPartialFirstLine",
                 Call::Invalidate,
                 16,
                 2 * kLine - 16,
                 {{Op::DcCivac, L0}, {Op::DcIvac, L1}}},
        LineCase{"InvalidateCleansAPartialLastLine",
                 Call::Invalidate,
                 0,
                 2 * kLine + 8,
                 {{Op::DcIvac, L0}, {Op::DcIvac, L1}, {Op::DcCivac, L2}}},
        LineCase{"InvalidateCleansBothPartialEdges",
                 Call::Invalidate,
                 16,
                 3 * kLine,
                 {{Op::DcCivac, L0}, {Op::DcIvac, L1}, {Op::DcIvac, L2}, {Op::DcCivac, L3}}},
        LineCase{"InvalidateInsideOneLine", Call::Invalidate, 8, 16, {{Op::DcCivac, L0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheOps, InvalidatePastTheTopOfTheAddressSpaceStopsThere) {
    auto ops = recorded([] { ZIV_dcache_invalidate(at(~0ull - kLine + 1 - 8), 2 * kLine); });
    EXPECT_EQ(ops, (std::vector<DcOp>{{Op::DcCivac, ~0ull - 2 * kLine + 1}, {Op::DcCivac, ~0ull - kLine + 1}}));
}

// --- whole-cache calls --------------------------------------------------------

struct WholeCase {
    const char* name;
    void (*call)();
    std::map<Op::Kind, size_t> expected;
};
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class WholeCache : public CacheOps, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(WholeCache, WalksEverySetAndWayOfBothLevels) {
    static void (*s_call)();
    s_call = GetParam().call;
    EXPECT_EQ(by_kind(recorded([] { s_call(); })), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WholeCache,
    ::testing::Values(WholeCase{"CleanWhole", ZIV_dcache_clean_whole, {{Op::DcCsw, kSetWayOps}}},
                      WholeCase{"CleanInvalidateWhole", ZIV_dcache_clean_invalidate_whole, {{Op::DcCisw, kSetWayOps}}},
                      WholeCase{"ArmClean", [] { arm_do_whole_dcache(1, 0); }, {{Op::DcCsw, kSetWayOps}}},
                      WholeCase{"ArmInvalidate", [] { arm_do_whole_dcache(0, 1); }, {{Op::DcIsw, kSetWayOps}}},
                      WholeCase{"ArmBoth", [] { arm_do_whole_dcache(1, 1); }, {{Op::DcCisw, kSetWayOps}}},
                      WholeCase{"ArmNeither", [] { arm_do_whole_dcache(0, 0); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheOps, WithoutCachesEveryCallReturnsAtOnce) {
    auto ops = recorded([] {
        _ziv_cache_geometry.present = 0;
        ZIV_cache_clean(at(kBase), 100);
        ZIV_cache_clean(at(kBase), kLargest);
        ZIV_cache_clean_invalidate(at(kBase), 100);
        ZIV_dcache_invalidate(at(kBase + 8), 100);
        ZIV_dcache_clean_whole();
        ZIV_dcache_clean_invalidate_whole();
        arm_do_whole_dcache(1, 1);
    });
    EXPECT_TRUE(ops.empty());
}

TEST_F(CacheOps, LineSizesComeFromTheCacheTypeRegister) {
    static uint32_t s_data, s_instruction;
    recorded([] {
        s_data = ZIV_cache_get_line_size();
        s_instruction = ZIV_cache_get_instruction_line_size();
    });
    EXPECT_EQ(s_data, 64u);
    EXPECT_EQ(s_instruction, 64u);
}

}  // namespace
