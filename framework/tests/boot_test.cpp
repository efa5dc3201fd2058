#include <vector>
#include <string>

#include "fixture.h"
#include "rig.h"
#include "shared_alloc_host.h"
#include "framework/mmu/mmu.h"
#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_table.h"
#include "framework/platform/managers.h"
#include "framework/platform/platform_map.h"
#include "sim/core/bus.h"
#include "framework/sharedmem/shared_memory.h"

namespace fwtest {
namespace {

using namespace ruzhost;

constexpr uint32_t kBase = static_cast<uint32_t>(kLocalSharedBase);
constexpr uint32_t kEnd = static_cast<uint32_t>(kLocalSharedBase + kLocalSharedSize);

// A four-character code, the first character in the most significant byte.
constexpr uint32_t tag(const char* text) {
    uint32_t t = 0;
    for (const char* p = text; *p; ++p) t = t << 8 | static_cast<uint8_t>(*p);
    return t;
}

std::vector<uint32_t> goodBlock() {
    std::vector<uint32_t> w(16, 0);
    w[kBootTableAddress] = kBase + 0x10000;
    w[kBootSharedBase] = kBase;
    w[kBootSharedSize] = static_cast<uint32_t>(kLocalSharedSize);
    w[kBootLogBuffer] = kBase + 0x100000;
    w[kBootLogBytes] = 512;
    w[kBootLogRecordBytes] = 128;
    return w;
}

// The host chooses the shared region (words 2 and 3): anywhere but the
// null page and the firmware's own RAM. Every other address of the block
// must lie inside it; a bad log buffer is refused on its own.
TEST(BootBlock, AddressesCheckedAgainstTheHostsRegion) {
    Framework f;
    struct Case {
        const char* what;
        uint32_t word;  // 99: the block's own address
        uint32_t value;
        bool refused;
    };
    constexpr uint32_t kRam = 0x0C000000, kLow = 0x00100000, kOther = 0x08000000;
    const Case cases[] = {
        {"a good block", 99, kBase + 0x100, false},
        {"block outside", 99, kRam, true},
        {"block unaligned", 99, kBase + 0x102, true},
        {"block over the end", 99, kEnd - 32, true},
        {"shared size 0", kBootSharedSize, 0, true},
        {"shared region at the null page", kBootSharedBase, 0, true},
        {"table in firmware RAM", kBootTableAddress, kRam, true},
        {"table area past the end", kBootTableAddress, kEnd - 0x1000, true},
        {"host-reserved area past the end", kBootTableArea, static_cast<uint32_t>(kLocalSharedSize), true},
        {"extra heap with a size outside", kBootExtraHeapSize, 0x1000, true},  // base 0
    };
    std::vector<bool> refused, regionRefused;
    std::string otherWhy = "not run", lowWhy;
    f.run([&] {
        RuzOwnRamSet(kRam, 0x01000000);
        for (const Case& c : cases) {
            std::vector<uint32_t> w = goodBlock();
            uint64_t block = kBase + 0x100;
            if (c.word == 99) block = c.value;
            else w[c.word] = c.value;
            refused.push_back(RuzBootBlockCheck(w.data(), block) != nullptr);
        }
        // The same block at another region the host picked, and at one in
        // the firmware's own address space (its image and general space
        // from address 0), where host memory cannot be mapped at its own
        // address.
        const auto checkAt = [](uint32_t base) {
            std::vector<uint32_t> w = goodBlock();
            w[kBootSharedBase] = base;
            w[kBootTableAddress] = base + 0x10000;
            const char* why = RuzBootBlockCheck(w.data(), base + 0x100);
            return std::string(why ? why : "");
        };
        otherWhy = checkAt(kOther);
        lowWhy = checkAt(kLow);
        regionRefused = {RuzSharedRegionCheck(kRam - 0x1000, 0x2000) != nullptr,
                         RuzSharedRegionCheck(kRam + 0xFFF000, 0x2000) != nullptr,
                         RuzSharedRegionCheck(kRam - 0x1000, 0x1000) != nullptr,
                         RuzSharedRegionCheck(kRam + 0x1000000, 0x1000) != nullptr,
                         RuzSharedRegionCheck(0xFFFFC000u, 0x8000) != nullptr};
        RuzOwnRamSet(0, 0);
    });
    EXPECT_EQ(otherWhy, "");
    EXPECT_EQ(lowWhy, "shared region over the firmware's own address space");
    // Reaching into the RAM from below or from inside is refused; touching
    // its edges is not. Past 4 GiB only wide rings can carry addresses.
    const bool wide = kRuzChannelTable.wideEntries;
    EXPECT_EQ(regionRefused, (std::vector<bool>{true, true, false, false, !wide}));
    ASSERT_EQ(refused.size(), std::size(cases));
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(refused[i], cases[i].refused) << cases[i].what;
}

TEST(BootBlock, LogBufferCheckedInTheRegionInForce) {
    Framework f;
    struct Case {
        const char* what;
        uint32_t word, value;
        bool refused;
    };
    const Case cases[] = {
        {"a good buffer", kBootLogBuffer, kBase + 0x100000, false},
        {"outside the region", kBootLogBuffer, 0x0C000000, true},
        {"over the region's end", kBootLogBuffer, kEnd - 256, true},
        {"records under 8 bytes", kBootLogRecordBytes, 4, true},
        {"records larger than half the buffer", kBootLogRecordBytes, 512, true},
    };
    std::vector<bool> refused;
    f.run([&] {
        for (const Case& c : cases) {
            std::vector<uint32_t> w = goodBlock();
            w[c.word] = c.value;
            refused.push_back(RuzLogBufferCheck(w.data()) != nullptr);
        }
    });
    ASSERT_EQ(refused.size(), std::size(cases));
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(refused[i], cases[i].refused) << cases[i].what;
}

TEST(SharedMemory, TagEncodings) {
    Framework f;
    struct Case {
        bool packed;
        uint32_t tag, mode, out;
        int result;
    };
    const Case cases[] = {
        {false, tag("CCMD"), 0, tag("CCMD") & 0x7FFFFFFFu, 0},
        {false, 0xC1424344u, 0, 0x41424344u, 0},  // bit 31 cleared
        {false, tag("CCMD"), 1, tag("CCMD"), -1},
        {true, tag("abc0"), 1, 0x80100000u | 3u << 5 | 2u << 10 | 1u << 15, 0},
        {true, tag("LOG"), 1, 0x80100000u | 7u | 15u << 5 | 12u << 10, 0},  // zero top byte ends the tag
        {true, tag("ab-c"), 1, tag("ab-c"), -1},
        {true, 0x41004100u, 1, 0x41004100u, -1},  // a zero byte below a letter
        {true, 0, 14, 0x80000000u | 14u << 20, 0},
        {true, tag("MISC"), 15, tag("MISC"), -1},
    };
    std::vector<std::pair<int, uint32_t>> got;
    f.run([&] {
        for (const Case& c : cases) {
            uint32_t out = 0;
            const int r = c.packed ? CSharedMemory::Encode5bPacking(c.tag, &out, c.mode)
                                   : CSharedMemory::EncodeLegacy(c.tag, &out, c.mode);
            got.emplace_back(r, out);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].result) << i;
        EXPECT_EQ(got[i].second, cases[i].out) << std::hex << i;
    }
}

TEST(SharedMemory, HostAnswersOutsideTheRegionOrOffThePageGridAreRefused) {
    Framework f;
    std::vector<bool> usable;
    f.run([&] {
        usable.push_back(CSharedMemory::AnswerUsable(kBase + 0x4000, 0x2000));
        usable.push_back(CSharedMemory::AnswerUsable(kBase + 0x4010, 0x1000));  // off the page grid
        usable.push_back(CSharedMemory::AnswerUsable(0x0C000000, 0x1000));      // firmware RAM
        usable.push_back(CSharedMemory::AnswerUsable(kEnd - 0x1000, 0x2000));   // runs past the end
        usable.push_back(CSharedMemory::AnswerUsable(kBase, 0));
    });
    EXPECT_EQ(usable, (std::vector<bool>{true, false, false, false, false}));
}

// Blocks from the host are wired through the MMU manager's registry, which
// lists them (verbose unless uncached) until they are freed.
TEST(SharedMemory, BlocksAreWiredInTheRegistryUntilFreed) {
    if (!kRuzBuild.mmuWiring) GTEST_SKIP() << "this build's MMU manager wires nothing";
    Rig r;
    int cached = -1, uncached = -1, afterFree = -1;
    size_t wiredLength = 0;
    r.run([&] {
        CMMU mmu("MMUManager", nullptr, true, true);
        mmu.InitLogger();
        SharedMemoryHost host;
        void* a = host.alloc.shm->Malloc(100, 0x41414141, nullptr, nullptr, 0, __FILE__, __LINE__);
        void* b = host.alloc.shm->Malloc(100, 0x42424242, nullptr, nullptr, 1, __FILE__, __LINE__);
        void* start = nullptr;
        int length = 0;
        cached = mmu.IfWired(a, 100, &start, &length);
        wiredLength = static_cast<size_t>(length);
        uncached = mmu.IfWired(b, 100, &start, &length);
        host.alloc.shm->Free(a);
        afterFree = mmu.IfWired(a, 100, &start, &length);
        host.alloc.shm->Free(b);
    });
    EXPECT_EQ(cached, 0x11);
    EXPECT_EQ(wiredLength, CMMU::wiringPageSize);
    EXPECT_EQ(uncached, 0x1);
    EXPECT_EQ(afterFree, 0);
}

// An allocation asks whole wiring pages with the tag encoded for its cache
// mode; the video encoder asks the size as given with the raw tag.
TEST(SharedMemory, AllocationRequestsOfTheBuild) {
    Rig r;
    std::vector<std::pair<uint64_t, uint32_t>> asked;
    r.run([&] {
        CMMU mmu("MMUManager", nullptr, true, true);  // the wiring page size
        SharedMemoryHost host;
        host.alloc.shm->Free(host.alloc.shm->Malloc(100, tag("CCMD"), nullptr, nullptr, 0, __FILE__, __LINE__));
        host.alloc.shm->Free(host.alloc.shm->Malloc(100, tag("abc0"), nullptr, nullptr, 1, __FILE__, __LINE__));
        asked = host.alloc.asked;
    });
    ASSERT_EQ(asked.size(), 2u);
    if (kRuzBuild.build == eRuzBuildVideoEncoder) {
        EXPECT_EQ(asked[0], (std::pair<uint64_t, uint32_t>{100, tag("CCMD")}));
        EXPECT_EQ(asked[1], (std::pair<uint64_t, uint32_t>{100, tag("abc0")}));
    } else {
        EXPECT_EQ(asked[0], (std::pair<uint64_t, uint32_t>{CMMU::wiringPageSize, tag("CCMD") & 0x7FFFFFFFu}));
        EXPECT_EQ(asked[1].first, CMMU::wiringPageSize);
        EXPECT_EQ(asked[1].second >> 31, 1u);  // packed, mode 1
    }
}

class TestISR : public CISRManager {
public:
    TestISR() : CISRManager("TestISR", nullptr, 4) {}
    using CISRManager::Dispatch;
};

std::vector<int> sCalls;
int record(void* argument) {
    sCalls.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(argument)));
    return 1;
}

TEST(ISRManager, FiveCallbacksPerLineNewestFirst) {
    Framework f;
    std::vector<uint32_t> ids;
    uint32_t sixth = 1, again = 0, beyond = 1;
    uint64_t interrupts = 0;
    f.run([&] {
        TestISR isr;
        sCalls.clear();
        for (uintptr_t i = 1; i <= 5; ++i) ids.push_back(isr.Register(9, &record, reinterpret_cast<void*>(i)));
        sixth = isr.Register(9, &record, nullptr);
        isr.Unregister(ids[2]);
        isr.Unregister(0x00FF0001);  // not an id of this manager: nothing changes
        again = isr.Register(9, &record, reinterpret_cast<void*>(6));
        // Lines past the four groups (the neural engine names doorbell lines
        // up to 142) are refused rather than indexed past the table.
        beyond = isr.Register(140, &record, nullptr);
        isr.Dispatch(9);
        isr.Dispatch(200);
        interrupts = isr.Interrupts(9);
    });
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0], 9u << 8 | 1);
    EXPECT_EQ(ids[4], 9u << 8 | 5);
    EXPECT_EQ(sixth, 0u);
    EXPECT_EQ(again, ids[2]);
    EXPECT_EQ(beyond, 0u);
    EXPECT_EQ(sCalls, (std::vector<int>{6, 5, 4, 2, 1}));
    EXPECT_EQ(interrupts, 1u);
}

// The camera's six status-polled sources, as registers on the bus.
class PolledStatus : public sim::MmioDevice {
public:
    uint64_t read(uint64_t offset, unsigned) override {
        ++reads;
        return offset % kRuzPolledStride == 0 && offset / kRuzPolledStride < 6 ? status[offset / kRuzPolledStride] : 0;
    }
    void write(uint64_t, unsigned, uint64_t) override {}
    uint32_t status[6] = {0, 2, 1, 5, 2, 0};
    int reads = 0;
};

// One interrupt of lines 8..13 reads the six statuses once and serves every
// source whose status is 2 or more, in line order; each line served and
// the one that interrupted are unmasked again, the quiet ones left masked.
TEST(ISRManager, StatusPolledLinesServeEverySourceThatFires) {
    if (kRuzBuild.build != eRuzBuildCamera) GTEST_SKIP() << "the camera's lines";
    Framework f;
    PolledStatus status;
    f.h.board().soc().bus().map(kRuzPolledStatus, 6 * kRuzPolledStride, &status);
    f.run([&] {
        CPlatformISRManager isr("ISRManager", nullptr);
        sCalls.clear();
        for (uintptr_t line = 8; line <= 13; ++line)
            isr.Register(static_cast<uint32_t>(line), &record, reinterpret_cast<void*>(line));
        for (uint32_t line = 8; line <= 13; ++line) isr.Mask(line);
        isr.ServiceRoutine(10);
    });
    f.h.board().soc().bus().unmap(&status);
    EXPECT_EQ(sCalls, (std::vector<int>{9, 11, 12}));
    EXPECT_EQ(status.reads, 6);
    const bool masked[6] = {true, false, false, false, false, true};
    for (unsigned line = 8; line <= 13; ++line)
        EXPECT_EQ(f.h.board().intc().line_masked(line), masked[line - 8]) << "line " << line;
}

// The video encoder's doorbell word: bits pending from the host, cleared
// by the firmware's write of them (one register for both).
class EncoderDoorbells : public sim::MmioDevice {
public:
    uint64_t read(uint64_t, unsigned) override { return pending; }
    void write(uint64_t, unsigned, uint64_t value) override { pending &= ~static_cast<uint32_t>(value); }
    uint32_t pending = 0;
};

// The video encoder's four doorbell lines share wrapper interrupt 24: one
// interrupt acknowledges every pending doorbell and serves the lines that
// are switched on. Masking one line leaves the interrupt on, so the other
// groups' doorbells still arrive.
TEST(ISRManager, EncoderDoorbellLinesAreSwitchedOneByOne) {
    if (kRuzBuild.build != eRuzBuildVideoEncoder) GTEST_SKIP() << "the video encoder's doorbells";
    Framework f;
    EncoderDoorbells doorbells;
    f.h.board().soc().bus().map(kRuzPlatform.doorbellPending, 4, &doorbells);
    constexpr uint32_t kShared = 0x10018, kWrapperLine = 24;
    bool lineMaskedAfter = true;
    f.run([&] {
        CPlatformIPIManager ipi("IPIManager", nullptr, false);
        CPlatformISRManager isr("ISRManager", nullptr);
        sCalls.clear();
        for (uintptr_t line = 112; line <= 115; ++line) {
            isr.Register(static_cast<uint32_t>(line), &record, reinterpret_cast<void*>(line));
            isr.Unmask(static_cast<uint32_t>(line));
        }
        isr.Mask(113);
        lineMaskedAfter = f.h.board().intc().line_masked(kWrapperLine);
        doorbells.pending = 0x2F;  // groups 0..3 and a bit past them
        isr.ServiceRoutine(kShared);
    });
    f.h.board().soc().bus().unmap(&doorbells);
    EXPECT_FALSE(lineMaskedAfter) << "masking one doorbell line switched the shared interrupt off";
    EXPECT_EQ(sCalls, (std::vector<int>{112, 114, 115}));
    EXPECT_EQ(doorbells.pending, 0u) << "every doorbell is acknowledged, served or not";
}

// The camera's interrupt listing ends with where its dispatch table lives.
TEST(ISRManager, CameraInfoNamesTheDispatchTable) {
    if (kRuzBuild.build != eRuzBuildCamera) GTEST_SKIP() << "the camera's listing";
    Rig r;
    std::string info;
    r.run([&] {
        CPlatformISRManager isr("ISRManager", nullptr);
        gPrinted.clear();
        isr.Info();
        info = gPrinted;
    });
    const size_t lines = info.find("  IRQs lines = 4\n"), base = info.find("  IRQs base address = 0x");
    ASSERT_NE(lines, std::string::npos) << info;
    ASSERT_NE(base, std::string::npos) << info;
    EXPECT_LT(lines, base);
}

}  // namespace
}  // namespace fwtest
