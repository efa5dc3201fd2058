// The MMU model on its own: tables written by hand in DRAM (or in host
// memory registered as table memory), TTBR/TCR set on the core, and the
// host mappings and translations the model applies on invalidation.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/soc.h"

namespace {

// Both tables sit below 2 MB while the pages the fixture tests map start at 0x200000, so a store
// through a mapping cannot overwrite a descriptor. kRoot is also 16 KB aligned, which lets the 16
// KB granule fixtures use it as their root.
constexpr uint64_t kRoot = 0x10000, kTable = 0x11000;
// Bit 0 is valid, bit 1 tells a table or page from a block, bit 10 is the access flag. kRoXn adds
// bit 7 (read-only) and bits 53 and 54 (never executable at either privilege level); kBlock leaves
// bit 1 clear.
constexpr uint64_t kRw = 0x403, kRoXn = 0x60000000000483ull, kNoAccessFlag = 0x003, kBlock = 0x401;
// Far above the largest arena used here (64 MB), so a page pointing at it can never resolve to
// DRAM.
constexpr uint64_t kDevice = 0x23F000000ull;
constexpr uint64_t kTwoMb = 2ull << 20;
// T1SZ holds 64 minus the address bits: 34 gives a 30-bit, 1 GB upper region. TG1 has its own
// encoding, 2 for 4 KB and 1 for 16 KB, which differs from TG0's.
constexpr uint64_t kTcrT1sz30 = (64 - 30) << 16, kTcrTg1_4k = 2ull << 30, kTcrTg1_16k = 1ull << 30;
constexpr uint64_t kTcrEpd0 = 1ull << 7;

sim::SocConfig with_dram(uint64_t bytes) {
    sim::SocConfig c;
    c.dram_bytes = bytes;
    return c;
}

class MmuModel : public ::testing::Test {
protected:
    // Only registers are set here. The region is not requested until a test calls reserve(), so
    // descriptors written before that call need no invalidation.
    explicit MmuModel(uint64_t dram = 8ull << 20, uint64_t granule = kTcrTg1_4k) : soc(with_dram(dram)) {
        sim::Cpu& c = soc.cpu(0);
        c.regs().set(sim::reg::TCR_EL1, kTcrT1sz30 | granule | kTcrEpd0);
        c.regs().set(sim::reg::TTBR1_EL1, kRoot);
    }

    // A view of one 4 KB page, 512 entries. Larger indices, as in a 16 KB table, need a longer
    // view taken directly from the arena. Stores through it are plain memory writes that the model
    // does not notice by itself.
    uint64_t* dram_table(uint64_t pa) { return reinterpret_cast<uint64_t*>(soc.dram().host(pa, 4096)); }
    // The 1 selects the TTBR1 region and 30 must agree with kTcrT1sz30. The result is a host
    // address: tests add offsets to it and dereference the sum.
    uint64_t reserve() { return soc.mmu().region_base(soc.cpu(0), 1, 30); }
    // Returns a copy, so a leaf taken before an invalidation keeps its old contents. The lookup
    // result is dereferenced unchecked, so va must lie in a region already reserved.
    sim::Mmu::Leaf leaf(uint64_t va) { return *soc.mmu().lookup(va); }

    sim::Soc soc;
};

TEST_F(MmuModel, DescriptorsTakeEffectOnlyWhenInvalidated) {
    // With 4 KB pages a 30-bit region starts at level 2: 512 root entries of 2 MB each. Low bits 3
    // make this one a link to a table.
    dram_table(kRoot)[0] = kTable | 3;
    dram_table(kTable)[0] = 0x200000 | kRw;
    auto* base = reinterpret_cast<volatile uint8_t*>(reserve());
    base[5] = 7;  // mapped when the window was reserved
    EXPECT_EQ(soc.dram().host(0x200000, 8)[5], 7);

    // Written after the window was reserved, so the model still reports the page unmapped until
    // its address is invalidated.
    dram_table(kTable)[1] = 0x201000 | kRw;
    uint64_t second = reinterpret_cast<uint64_t>(base) + 4096;
    EXPECT_EQ(leaf(second).kind, sim::Mmu::Kind::Unmapped);
    // An address inside the page is enough; the applied leaf below starts at the page's first
    // byte.
    soc.mmu().invalidate_va(soc.cpu(0), second + 0x10);
    EXPECT_EQ(leaf(second).kind, sim::Mmu::Kind::Memory);
    EXPECT_EQ(leaf(second).pa, 0x201000u);
    const sim::Mmu::Leaf& last = soc.mmu().applied().back();
    EXPECT_EQ(last.va, second);
    EXPECT_EQ(last.bytes, 4096u);

    dram_table(kTable)[0] = 0;
    soc.mmu().invalidate_all(soc.cpu(0));
    EXPECT_EQ(leaf(reinterpret_cast<uint64_t>(base)).kind, sim::Mmu::Kind::Unmapped);
    // 0x07 is a translation fault at level 3: the root entry still links the table, and only the
    // last-level entry is gone.
    EXPECT_EQ(soc.mmu().fault_status(reinterpret_cast<uint64_t>(base)), 0x07u);
    EXPECT_EQ(leaf(second).kind, sim::Mmu::Kind::Memory);
}

TEST_F(MmuModel, LeavesGiveKindProtectionAndFaultStatus) {
    struct Case {
        const char* what;
        uint64_t descriptor;
        sim::Mmu::Kind kind;
        int prot;
        // The low two bits of the first three codes give level 3: 0x07 translation, 0x0B access
        // flag, 0x0F permission. 0x10 is an external abort and carries no level.
        uint32_t fault_status;
    } cases[] = {
        {"read/write page", 0x200000 | kRw, sim::Mmu::Kind::Memory, PROT_READ | PROT_WRITE | PROT_EXEC, 0x0F},
        {"read-only never executable", 0x201000 | kRoXn, sim::Mmu::Kind::Memory, PROT_READ, 0x0F},
        {"access flag clear", 0x202000 | kNoAccessFlag, sim::Mmu::Kind::NoAccessFlag, PROT_NONE, 0x0B},
        {"device registers", kDevice | kRw, sim::Mmu::Kind::Other, PROT_READ | PROT_WRITE | PROT_EXEC, 0x10},
        {"invalid", 0, sim::Mmu::Kind::Unmapped, PROT_NONE, 0x07},
        {"block type at the last level", 0x203000 | kBlock, sim::Mmu::Kind::Unmapped, PROT_NONE, 0x07},
    };
    dram_table(kRoot)[0] = kTable | 3;
    for (size_t i = 0; i < std::size(cases); ++i) dram_table(kTable)[i] = cases[i].descriptor;
    uint64_t base = reserve();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        sim::Mmu::Leaf l = leaf(base + i * 4096 + 8);
        EXPECT_EQ(l.kind, cases[i].kind);
        if (l.kind != sim::Mmu::Kind::Unmapped) {
            // Keeps bits 12 to 47, dropping attributes at both ends: 0x60000000201483 becomes
            // 0x201000.
            EXPECT_EQ(l.pa, cases[i].descriptor & 0xFFFFFFFFF000ull);
        }
        // The protection column is compared for these two kinds alone; in the other rows PROT_NONE
        // is not checked.
        if (l.kind == sim::Mmu::Kind::Memory || l.kind == sim::Mmu::Kind::Other) {
            EXPECT_EQ(l.prot, cases[i].prot);
        }
        EXPECT_EQ(soc.mmu().fault_status(base + i * 4096 + 8), cases[i].fault_status);
    }
}

TEST_F(MmuModel, TablesMayLieInHostMemoryOutsideDram) {
    constexpr uint64_t kImage = 0x800000000ull;
    alignas(4096) static uint64_t image_tables[2][512];
    // The array is static, so a repeated run in the same process would otherwise start with the
    // previous run's descriptors.
    std::memset(image_tables, 0, sizeof image_tables);
    soc.mmu().add_table_memory(kImage, reinterpret_cast<uint8_t*>(image_tables), sizeof image_tables);
    // Links use the registered physical addresses, not host pointers: the second table is 4096
    // bytes after kImage.
    image_tables[0][3] = (kImage + 4096) | 3;
    image_tables[1][2] = 0x300000 | kRw;
    soc.cpu(0).regs().set(sim::reg::TTBR1_EL1, kImage);
    // Root index 3 and page index 2 give offset 0x602000, so the store at +4 lands at DRAM
    // 0x300004.
    uint64_t va = reserve() + 3 * kTwoMb + 2 * 4096;
    *reinterpret_cast<volatile uint32_t*>(va + 4) = 0xFEEDu;
    uint32_t seen;
    std::memcpy(&seen, soc.dram().host(0x300004, 4), 4);
    EXPECT_EQ(seen, 0xFEEDu);
}

class MmuSmallDram : public MmuModel {
protected:
    // 3 MB ends halfway through the 2 MB block at physical 2 MB, which forces the model to split
    // one descriptor into two leaves.
    MmuSmallDram() : MmuModel(3ull << 20) {}
};

TEST_F(MmuSmallDram, BlockRunningPastTheEndOfDramIsMemoryThenOutside) {
    dram_table(kRoot)[1] = kTwoMb | kBlock;  // 2 MB at PA 2 MB; DRAM ends at 3 MB
    uint64_t base = reserve();
    sim::Mmu::Leaf inside = leaf(base + kTwoMb + 0x1000);
    sim::Mmu::Leaf outside = leaf(base + kTwoMb + (1u << 20) + 0x1000);
    EXPECT_EQ(inside.kind, sim::Mmu::Kind::Memory);
    EXPECT_EQ(inside.bytes, 1u << 20);
    EXPECT_EQ(inside.level, 2u);
    EXPECT_EQ(outside.kind, sim::Mmu::Kind::Other);
    // The second leaf starts where DRAM ends, so its pa is 3 MB although the lookup was 0x1000
    // further in.
    EXPECT_EQ(outside.pa, 3u << 20);
    *reinterpret_cast<volatile uint8_t*>(base + kTwoMb + 0xFFFFF) = 1;  // the arena's last byte
    EXPECT_EQ(soc.dram().host((3u << 20) - 1, 1)[0], 1);
}

class Mmu16k : public MmuModel {
protected:
    Mmu16k() : MmuModel(8ull << 20, kTcrTg1_16k) {}
};

TEST_F(Mmu16k, SixteenKilobyteGranuleWalksElevenBitsPerLevel) {
    // 1 GB region: a 32-entry root of 32 MB entries, then 2048 16 KB pages.
    constexpr uint64_t kRoot16 = 0x10000, kTable16 = 0x14000;
    dram_table(kRoot16)[1] = kTable16 | 3;
    // Entry 2047 is at byte 16376 of the table, beyond what dram_table() exposes, hence the 16 KB
    // view.
    reinterpret_cast<uint64_t*>(soc.dram().host(kTable16, 16384))[2047] = 0x200000 | kRw;
    // The last page under root entry 1: 32 MB + 2047 * 16 KB is 64 MB less 16 KB.
    uint64_t va = reserve() + (32ull << 20) + 2047 * 16384;
    sim::Mmu::Leaf l = leaf(va + 0x3FFC);
    EXPECT_EQ(l.kind, sim::Mmu::Kind::Memory);
    EXPECT_EQ(l.va, va);
    EXPECT_EQ(l.bytes, 16384u);
    EXPECT_EQ(l.pa, 0x200000u);
    *reinterpret_cast<volatile uint32_t*>(va + 0x3FFC) = 0x16;
    EXPECT_EQ(soc.dram().host(0x203FFC, 1)[0], 0x16);
}

class Mmu16kBlocks : public MmuModel {
protected:
    // 64 MB holds the whole block at physical 32 MB, so it stays a single leaf, unlike the block
    // in the small arena.
    Mmu16kBlocks() : MmuModel(64ull << 20, kTcrTg1_16k) {}
};

TEST_F(Mmu16kBlocks, LevelTwoBlockMapsThirtyTwoMegabytes) {
    constexpr uint64_t kThirtyTwoMb = 32ull << 20;
    dram_table(kRoot)[2] = kThirtyTwoMb | kBlock;  // VA 64 MB -> PA 32 MB
    uint64_t base = reserve();
    sim::Mmu::Leaf l = leaf(base + 2 * kThirtyTwoMb + 0x123456);
    EXPECT_EQ(l.kind, sim::Mmu::Kind::Memory);
    EXPECT_EQ(l.va, base + 2 * kThirtyTwoMb);
    EXPECT_EQ(l.bytes, kThirtyTwoMb);
    EXPECT_EQ(l.level, 2u);
    *reinterpret_cast<volatile uint8_t*>(base + 3 * kThirtyTwoMb - 1) = 0x32;  // the block's last byte
    EXPECT_EQ(soc.dram().host((64ull << 20) - 1, 1)[0], 0x32);
}

TEST(MmuLowWindow16k, TranslationGranuleZeroTwoWalksSixteenKilobytePages) {
    // TG0 2 is 16 KB (TG1 uses 1 for it): a 512 MB low region of sixteen
    // 32 MB entries, index 8 linking a table of 2048 pages, index 9 a block.
    sim::Soc soc(with_dram(64ull << 20));
    sim::Cpu& c = soc.cpu(0);
    // T0SZ 35 leaves 29 address bits; bit 23 turns off TTBR1 walks, so only the low region is in
    // use.
    c.regs().set(sim::reg::TCR_EL1, (64 - 29) | (2ull << 14) | (1ull << 23));
    c.regs().set(sim::reg::TTBR0_EL1, 0x4000);
    reinterpret_cast<uint64_t*>(soc.dram().host(0x4000, 16384))[8] = 0x8000 | 3;
    reinterpret_cast<uint64_t*>(soc.dram().host(0x4000, 16384))[9] = (32ull << 20) | kBlock;
    reinterpret_cast<uint64_t*>(soc.dram().host(0x8000, 16384))[2047] = 0x100000 | kRw;
    // Low virtual addresses are used as host addresses unchanged. This call comes before the
    // lookups and stores because it sets the region up.
    EXPECT_EQ(soc.mmu().region_base(c, 0, 29), 0u);
    EXPECT_TRUE(soc.mmu().claims((512ull << 20) - 1));
    // Index 8 starts at 8 * 32 MB = 256 MB; page 2047 is the last one before the block at 288 MB.
    uint64_t page_va = (256ull << 20) + 2047 * 16384;
    sim::Mmu::Leaf page = *soc.mmu().lookup(page_va + 0x3FFF);
    EXPECT_EQ(page.va, page_va);
    EXPECT_EQ(page.bytes, 16384u);
    EXPECT_EQ(page.level, 3u);
    *reinterpret_cast<volatile uint8_t*>(page_va + 0x3FFF) = 0x61;
    EXPECT_EQ(soc.dram().host(0x103FFF, 1)[0], 0x61);
    sim::Mmu::Leaf block = *soc.mmu().lookup((288ull << 20) + 5);
    EXPECT_EQ(block.bytes, 32ull << 20);
    EXPECT_EQ(block.level, 2u);
    // The leaf reports the block's start; the 5 bytes added to the lookup address do not show in
    // pa.
    EXPECT_EQ(block.pa, 32ull << 20);
}

TEST(MmuLowWindow, StartsAtZeroAndClaimsTheNullPage) {
    sim::Soc soc(with_dram(4ull << 20));
    sim::Cpu& c = soc.cpu(0);
    c.regs().set(sim::reg::TCR_EL1, (64 - 25) | (1ull << 23));  // 32 MB low region, TTBR1 walks off
    c.regs().set(sim::reg::TTBR0_EL1, 0x1000);
    // 25 bits less 12 for the offset and 9 for the page table leave a 16-entry root of 2 MB
    // entries; index 10 is 20 MB.
    reinterpret_cast<uint64_t*>(soc.dram().host(0x1000, 4096))[10] = 0x2000 | 3;
    reinterpret_cast<uint64_t*>(soc.dram().host(0x2000, 4096))[0] = 0x100000 | kRw;
    EXPECT_EQ(soc.mmu().region_base(c, 0, 25), 0u);
    // Claiming covers the region, not just what is mapped: root entry 0 is empty here.
    EXPECT_TRUE(soc.mmu().claims(0x8));
    EXPECT_TRUE(soc.mmu().claims((32u << 20) - 1));
    EXPECT_FALSE(soc.mmu().claims(32u << 20));
    *reinterpret_cast<volatile uint8_t*>(10 * kTwoMb + 3) = 0x42;  // virtual 20 MB is DRAM 1 MB
    EXPECT_EQ(soc.dram().host(0x100003, 1)[0], 0x42);
}

TEST(MmuLowWindow, SixtyFourGigabytesMapAPageAtEightGigabytesEachTime) {
    // The camera's region: 36 bits, its device window at 8 GB. Under the
    // address sanitizer that lies in the runtime's gap, which the model
    // takes page by page and gives back when the machine goes.
    for (int run = 0; run < 2; ++run) {
        // Destroyed at the end of each pass, so the second machine can reserve the same fixed
        // addresses again.
        sim::Soc soc(with_dram(4ull << 20));
        sim::Cpu& c = soc.cpu(0);
        c.regs().set(sim::reg::TCR_EL1, (64 - 36) | (1ull << 23));  // 4 KB pages, TTBR1 walks off
        c.regs().set(sim::reg::TTBR0_EL1, 0x1000);
        // 36 bits need three levels, with a 64-entry root. Indices 8, 0 and 1 add up to 8 GB +
        // 0x1000.
        reinterpret_cast<uint64_t*>(soc.dram().host(0x1000, 4096))[8] = 0x2000 | 3;  // 1 GB entries
        reinterpret_cast<uint64_t*>(soc.dram().host(0x2000, 4096))[0] = 0x3000 | 3;
        reinterpret_cast<uint64_t*>(soc.dram().host(0x3000, 4096))[1] = 0x100000 | kRw;
        EXPECT_EQ(soc.mmu().region_base(c, 0, 36), 0u);
        EXPECT_TRUE(soc.mmu().claims((64ull << 30) - 1));
        uint64_t va = (8ull << 30) + 0x1000;
        EXPECT_EQ(soc.mmu().lookup(va)->kind, sim::Mmu::Kind::Memory);
        *reinterpret_cast<volatile uint8_t*>(va + 7) = static_cast<uint8_t>(0x50 + run);
        // The value differs per run, so a byte left from the first machine could not satisfy the
        // second.
        EXPECT_EQ(soc.dram().host(0x100007, 1)[0], 0x50 + run);
    }
}

TEST(Dram, HostViewIsBoundsChecked) {
    sim::Dram dram(1u << 20);
    EXPECT_NE(dram.host(0, 1u << 20), nullptr);
    EXPECT_EQ(dram.host(1, 1u << 20), nullptr);
    EXPECT_EQ(dram.host(1u << 20, 1), nullptr);
    // Added in 64 bits, the offset and length wrap to 1, which a plain end comparison would
    // accept.
    EXPECT_EQ(dram.host(~0ull, 2), nullptr);  // no wrap-around
    uint32_t v = 0x1234;
    // 0xFFFFC + 4 is exactly the arena's end and is allowed; one byte later is refused.
    EXPECT_TRUE(dram.write(0xFFFFC, &v, 4));
    EXPECT_FALSE(dram.write(0xFFFFD, &v, 4));
    EXPECT_THROW(sim::Dram(100), std::invalid_argument);
    // A fill across page edges sets its bytes alone; one leaving the arena
    // sets none.
    EXPECT_TRUE(dram.fill(0xFFF, 0xEE, 0x2002));
    // The fill covers 0xFFF to 0x3000 inclusive: one byte in the first page, two whole pages, one
    // byte in the fourth. The bytes on either side must stay zero.
    EXPECT_EQ(dram.host(0xFFE, 1)[0], 0);
    for (uint64_t at : {0xFFFull, 0x1000ull, 0x2FFFull, 0x3000ull}) EXPECT_EQ(dram.host(at, 1)[0], 0xEE) << at;
    EXPECT_EQ(dram.host(0x3001, 1)[0], 0);
    EXPECT_FALSE(dram.fill(0xFFFF0, 0x55, 0x11));
    EXPECT_EQ(dram.host(0xFFFF0, 1)[0], 0);
    EXPECT_TRUE(dram.fill(0xFFFF0, 0x55, 0x10));
    EXPECT_EQ(dram.host(0xFFFFF, 1)[0], 0x55);
}

// Fills again over pages an earlier fill brought in (a lent buffer every
// frame), across the record's 64-page words and up to the arena's end.
TEST(Dram, FillsAgainOverPagesBroughtInBefore) {
    // 256 pages make four 64-page words. The 130-page fill from page 63 touches all four.
    sim::Dram dram(256u << 12);
    const uint64_t end = 256u << 12;
    struct Fill {
        uint64_t at, len;
        uint8_t value;
    } fills[] = {{60u << 12, 10u << 12, 0x11},
                 {0, end, 0x22},
                 {(63u << 12) + 5, (130u << 12), 0x33},
                 {end - 4097, 4097, 0x44},
                 {(64u << 12) - 1, 2, 0x55},
                 {100u << 12, 0, 0x66},
                 {60u << 12, 10u << 12, 0x77}};
    // A plain copy of the expected arena. Comparing all of it after each fill catches stray bytes
    // outside the range as well as missing ones inside, and shows that the zero-length fill
    // succeeds and changes nothing.
    std::vector<uint8_t> want(end, 0);
    for (const Fill& f : fills) {
        ASSERT_TRUE(dram.fill(f.at, f.value, f.len));
        std::fill(want.begin() + ptrdiff_t(f.at), want.begin() + ptrdiff_t(f.at + f.len), f.value);
        ASSERT_EQ(0, std::memcmp(dram.host(0, end), want.data(), end)) << std::hex << f.at;
    }
}

}  // namespace
