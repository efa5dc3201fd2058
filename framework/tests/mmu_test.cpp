// CMMU's wiring against the kernel's real tables: pages mapped at both
// windows, references counted, host-shared pages never removed, ranges
// that need nothing left alone. The video-encoder build wires nothing.
#include "fixture.h"
#include "framework/config/build.h"
#include "framework/mmu/mmu.h"
#include "framework/mmu/mmu_glue.h"
#include "ziv/vm.h"

namespace fwtest {
namespace {

constexpr uint64_t kShared = 0x0E000000ull;
constexpr uint64_t kSharedBytes = 0x400000ull;

bool mapped(uint64_t virt, uint64_t phys) {
    uint64_t out = 0;
    return ZIV_vm_virt_to_phys(virt, &out) == ZIV_ST_OK && out == phys;
}

TEST(Mmu, WiresBothWindowsCountsAndNeverRemovesSharedPages) {
    Framework f;
    ziv_status_t st[4] = {1, 1, 1, 1};
    bool pages = false, alias = false, afterFirst = false, afterSecond = false, imageLeft = false;
    size_t refs = 0, used = 0, usedAfter = 0;
    f.run([&] {
        sys_shared_base = kShared;
        sys_shared_size = kSharedBytes;
        CMMU mmu("MMUManager", nullptr, true, true);
        mmu.InitLogger();
        const size_t page = CMMU::wiringPageSize;
        const uint64_t start = kShared + 5 * page - 16;  // 100 bytes over a page boundary
        const void* p = reinterpret_cast<const void*>(start);
        st[0] = mmu.WireShared(p, 100, 0, 0, false);
        pages = mapped(kShared + 4 * page, kShared + 4 * page) && mapped(kShared + 5 * page, kShared + 5 * page) &&
                !mapped(kShared + 6 * page, kShared + 6 * page);
        alias = mapped((kShared + 5 * page) | kRuzSharedAliasBit, kShared + 5 * page);
        st[1] = mmu.WireShared(p, 100, 0, 0, false);
        if (CMMULogger* log = mmu.GetLoggerInstance()) refs = log->Entry(0).refCount;
        st[2] = mmu.UnwireShared(p, 100, 0, 0);
        afterFirst = mapped(start, start);
        st[3] = mmu.UnwireShared(p, 100, 0, 0);
        afterSecond = mapped(start, start) && mapped(start | kRuzSharedAliasBit, start);
        if (CMMULogger* log = mmu.GetLoggerInstance()) used = log->InUse();
        // A range inside the image needs nothing and is not registered.
        sys_shared_base = reinterpret_cast<uintptr_t>(&sys_shared_size) & ~uint64_t{page - 1};
        imageLeft = mmu.WireShared(&sys_shared_size, 8, 0, 0, true) == ZIV_ST_OK;
        if (CMMULogger* log = mmu.GetLoggerInstance()) usedAfter = log->InUse();
    });
    for (ziv_status_t s : st) EXPECT_EQ(s, ZIV_ST_OK);
    EXPECT_TRUE(imageLeft);
    EXPECT_EQ(usedAfter, used);
    if (!kRuzBuild.mmuWiring) {
        EXPECT_FALSE(pages);
        EXPECT_FALSE(alias);
        return;
    }
    EXPECT_TRUE(pages);
    EXPECT_TRUE(alias);
    EXPECT_EQ(refs, 2u);
    EXPECT_TRUE(afterFirst);
    EXPECT_TRUE(afterSecond);
    EXPECT_EQ(used, 1u);
}

TEST(MmuGlue, RefusesWhatItCannotWire) {
    Framework f;
    ziv_status_t st[5] = {};
    f.run([&] {
        _ruzMMUInit(0);
        const size_t page = _ruzMMUGetPageSize();
        void* v = reinterpret_cast<void*>(kShared);
        const _sMemInfo plain = {eRuzMemPlain, 1}, shared = {eRuzMemHostShared, 1}, badCache = {eRuzMemPrivate, 2};
        const _sMemInfo priv = {eRuzMemPrivate, 1};
        st[0] = _ruzMMUWire(v, kShared, page + 1, &shared);
        st[1] = _ruzMMUWire(v, kShared, page, &plain);
        st[2] = _ruzMMUWire(v, kShared, page, &badCache);
        st[3] = _ruzMMUWire(v, kShared, page, &priv) | _ruzMMUUnwire(v, page, &priv);
        st[4] = _ruzMMUUnwire(v, page, &shared);
    });
    EXPECT_EQ(st[0], ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(st[1], ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(st[2], ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(st[3], ZIV_ST_OK);
    EXPECT_EQ(st[4], ZIV_ST_INVALID_PARAMETER);
}

TEST(MmuGlue, HeapAliasIsPageAlignedInward) {
    struct Case {
        uint64_t base, length, alias, start, rounded;
    };
    const uint64_t p = 16384;
    const Case cases[] = {
        {p + 1, 3 * p, (2 * p) | kRuzHeapAliasBits, 2 * p, 2 * p},
        {p, p - 1, 0, p, p - 1},                    // nothing whole: unchanged
        {0x100000000ull, p, 0, 0x100000000ull, p},  // the end already has bit 32
    };
    std::vector<uint64_t> got;
    Framework f;
    f.run([&] {
        for (const Case& c : cases) {
            uint64_t base = c.base, length = c.length;
            got.push_back(_ruzMMUGetHeapVirtualAddress(&base, &length));
            got.push_back(base);
            got.push_back(length);
        }
    });
    ASSERT_EQ(got.size(), 3 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[3 * i], cases[i].alias) << i;
        if (cases[i].alias) {
            EXPECT_EQ(got[3 * i + 1], cases[i].start) << i;
            EXPECT_EQ(got[3 * i + 2], cases[i].rounded) << i;
        }
    }
}

}  // namespace
}  // namespace fwtest
