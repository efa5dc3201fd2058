#include <cstring>

#include "fixture.h"
#include "rig.h"
#include "shared_alloc_host.h"
#include "framework/mmu/mmu.h"
#include "framework/debug/bundle.h"
#include "framework/debug/crc16.h"

namespace fwtest {
namespace {

TEST(Crc16, KnownValuesAndChaining) {
    Framework f;
    struct Case {
        const char* text;
        unsigned short start;
        unsigned short crc;
    };
    const Case cases[] = {{"abc", 0, 0x5D5B}, {"", 0x1234, 0x1234}};
    std::vector<unsigned short> got;
    unsigned short chained = 0, whole = 0;
    f.run([&] {
        for (const Case& c : cases) got.push_back(CRC16Buff(c.text, strlen(c.text), c.start));
        // The start value carries a CRC across split buffers.
        chained = CRC16Buff("c", 1, CRC16Buff("ab", 2, 0));
        whole = CRC16Buff("abc", 3, 0);
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].crc) << cases[i].text;
    EXPECT_EQ(chained, whole);
}

uint32_t u32(const uint8_t* m, size_t off) {
    uint32_t v;
    memcpy(&v, m + off, 4);
    return v;
}

TEST(Bundle, LayoutOfHeaderTablesAndData) {
    Framework f;
    std::vector<uint8_t> image;
    int d0 = 0, d1 = 0, d2 = 0, f0 = 0, f1 = 0;
    uintptr_t alignment = 1;
    f.run([&] {
        CBundle b(2, 3, 1000, "dump", 4);
        d0 = b.CreateDir("regs", 4, 0);
        d1 = b.CreateDir("dma", 3, 0);
        d2 = b.CreateDir("more", 4, 0);
        f0 = b.CreateFile("bank0", 5, 600, d0, 7);
        f1 = b.CreateFile("settings", 8, 300, d1, 9);
        b.SetTag(f1, 15, 0xABCD);
        b.SetTag(f1, 16, 0xDEAD);  // beyond the tags: ignored
        alignment = reinterpret_cast<uintptr_t>(b.Memory()) % 64;
        image.assign(b.Memory(), b.Memory() + b.TotalSize());
    });
    ASSERT_EQ(image.size(), 1664u);  // 1616 rounded up to 64
    const uint8_t* m = image.data();
    EXPECT_EQ(alignment, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m), 4), "dump");
    EXPECT_EQ(u32(m, 32), 4u);
    EXPECT_EQ(u32(m, 36), 1664u);
    EXPECT_EQ(u32(m, 44), 2u);  // directories created
    EXPECT_EQ(u32(m, 48), 2u);  // files created
    EXPECT_EQ(u32(m, 116), 124u);
    EXPECT_EQ(u32(m, 120), 220u);
    EXPECT_EQ(d0, 0);
    EXPECT_EQ(d1, 1);
    EXPECT_EQ(d2, -1);
    EXPECT_EQ(f0, 0);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(u32(m, 124 + 48 + 44), 1u);  // second directory's id
    const size_t file0 = 220, file1 = 220 + 132, file2 = 220 + 264;
    EXPECT_EQ(u32(m, file0 + 36), 600u);   // capacity
    EXPECT_EQ(u32(m, file0 + 44), 616u);   // first data right after the file table
    EXPECT_EQ(u32(m, file1 + 44), 1216u);  // creation order, no alignment
    EXPECT_EQ(u32(m, file1 + 48), 1u);     // directory
    EXPECT_EQ(u32(m, file1 + 56), 9u);     // kind
    EXPECT_EQ(u32(m, file1 + 68 + 15 * 4), 0xABCDu);
    EXPECT_EQ(u32(m, file2 + 52), kBundleFreeId);  // third file still free
}

// The host reads a bundle: its block is asked of the host (tag 'DUMP',
// cached) and given back with the bundle.
TEST(Bundle, TheBlockIsHostSharedMemory) {
    Rig rig;
    std::vector<std::pair<uint64_t, uint32_t>> asked;
    bool shared = false;
    unsigned frees = 0;
    uint64_t wiringPage = 0;
    rig.run([&] {
        CMMU mmu("MMUManager", nullptr, true, true);  // the wiring page size
        wiringPage = CMMU::wiringPageSize;
        SharedMemoryHost host;
        {
            CBundle b(2, 3, 1000, "dump", 4);
            asked = host.alloc.asked;
            shared = b.Memory() && RuzInSharedRegion(reinterpret_cast<uintptr_t>(b.Memory()), b.TotalSize());
        }
        frees = host.alloc.frees;
    });
    const uint64_t length = kRuzBuild.build == eRuzBuildVideoEncoder ? 1664 : wiringPage;
    EXPECT_EQ(asked, (std::vector<std::pair<uint64_t, uint32_t>>{{length, 0x44554D50u}}));
    EXPECT_TRUE(shared);
    EXPECT_EQ(frees, 1u);
}

TEST(Bundle, WritesAreCutAtTheFileCapacity) {
    Framework f;
    struct Result {
        int status;
        uint32_t length;
    };
    std::vector<Result> results;
    std::vector<uint8_t> data;
    int noFiles = 0, tooLarge = 0;
    f.run([&] {
        CBundle b(0, 2, 200, "w", 1);
        int file = b.CreateFile("f", 1, 120, 0, 0);
        tooLarge = b.CreateFile("g", 1, 133, 0, 0);  // would reach past the 640-byte block
        char src[100];
        for (int i = 0; i < 100; ++i) src[i] = static_cast<char>(i + 1);
        auto len = [&] { return u32(b.Memory(), 124 + 36 + 4 + 0); };
        results.push_back({b.WriteFile(file, 100, src, 50, 1), len()});  // 70 bytes copied
        results.push_back({b.WriteFile(file, 10, src, 0, 0), len()});    // the length is the last end
        results.push_back({b.WriteFile(file, 1, src, 121, 0), len()});   // past the capacity: nothing
        results.push_back({b.WriteFile(5, 1, src, 0, 0), len()});        // no such file
        const uint8_t* d = b.Memory() + u32(b.Memory(), 124 + 44);
        data.assign(d, d + 121);
        CBundle none(1, 0, 0, "n", 1);
        noFiles = none.CreateFile("f", 1, 1, 0, 0);
    });
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].status, 0);
    EXPECT_EQ(results[0].length, 120u);
    EXPECT_EQ(results[1].status, 0);
    EXPECT_EQ(results[1].length, 10u);
    EXPECT_EQ(results[2].status, -1);
    EXPECT_EQ(results[2].length, 10u);
    EXPECT_EQ(results[3].status, -1);
    EXPECT_EQ(data[50], 1);
    EXPECT_EQ(data[119], 70);
    EXPECT_EQ(data[120], 0);  // the next file's first byte is untouched
    EXPECT_EQ(noFiles, -1);
    EXPECT_EQ(tooLarge, -1);
}

}  // namespace
}  // namespace fwtest
