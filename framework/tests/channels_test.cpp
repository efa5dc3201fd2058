/*
 * Plays both ends of the host's rings in one process: HostRing reads and writes raw entries as the
 * host would, while the firmware's ring functions run on the same memory inside Framework::run.
 * The owner bit in an entry's address word passes the entry between the two sides. Each ring test
 * starts with initRingLayer, then creates a channel on the ring and deletes it before the run body
 * ends. Results needed afterwards are copied to locals outside the body. The table tests lay out a
 * channel table in plain memory and compare its entries with the build's constants.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "framework/channels/channel_table.h"
#include "framework/channels/iop_ring.h"

namespace fwtest {
namespace {

using namespace ruzhost;

// Bound to the layout of the build under test, so the field offsets and the 4- or 8-byte field
// width used below follow the build.
constexpr const sRingEntryLayout& kLayout = kRuzChannelTable.wideEntries ? kEntryWide : kEntryNarrow;

// The host's view of a ring: raw entries at the build's field offsets.
struct HostRing {
    // The 64 extra bytes pay for the rounding in ring(), which skips at most 63, so depth whole
    // entries still fit behind the aligned start.
    explicit HostRing(uint32_t depth) : depth(depth), bytes(depth * kRingEntryBytes + 64) {}
    uint8_t* entry(uint32_t i) { return ring() + i * kRingEntryBytes; }
    // Rounds the vector's address up to a multiple of 64: an address ending in 0x10 becomes one
    // ending in 0x40. The vector must not be resized while a channel uses the ring, because its
    // storage could move.
    uint8_t* ring() {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t{63});
    }
    // Starting from zero matters in the narrow layout: only 4 bytes are copied, and the upper half
    // of the result has to stay clear for the 64-bit comparisons in the tests.
    uint64_t get(uint32_t i, uint32_t offset) {
        uint64_t v = 0;
        std::memcpy(&v, entry(i) + offset, kLayout.wide ? 8 : 4);
        return v;
    }
    // In the narrow layout only the low 4 bytes of v are stored, which relies on a little-endian
    // machine.
    void set(uint32_t i, uint32_t offset, uint64_t v) { std::memcpy(entry(i) + offset, &v, kLayout.wide ? 8 : 4); }
    // Posts a request (owner bit clear) or answers one (owner bit set).
    void put(uint32_t i, uint64_t address, uint32_t length, uint32_t argument, bool ownerBit) {
        set(i, kLayout.length, length);
        set(i, kLayout.argument, argument);
        set(i, kLayout.address, address | (ownerBit ? kOwnerBit : 0));
    }
    uint32_t depth;
    std::vector<uint8_t> bytes;
};

int sDoorbells;
void countDoorbell(void*) { ++sDoorbells; }

// Gives the ring layer a zeroing allocator and its matching free, with the remaining arguments
// null. The doorbell count restarts here, so a test sees only its own rings.
void initRingLayer() {
    IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                    nullptr, nullptr, nullptr, nullptr);
    sDoorbells = 0;
}

// Requests are answered in place and in order: an answer lands in the
// oldest unanswered request's entry, whatever message it carries.
TEST(IOPRing, RequestsAnsweredInPlaceAndInOrder) {
    Framework f;
    HostRing host(8);
    std::vector<uint64_t> got;
    // Both start at values that the checks below reject, so a body that ends early at an ASSERT,
    // which leaves only the lambda, still fails the test.
    int ninthBeforeAnswer = 0, ninthAfterAnswer = -1;
    f.run([&] {
        initRingLayer();
        sIOPChannel* ch = IOProcessorChannelCreate(kIOPModeReceive, host.ring(), 8, countDoorbell, nullptr);
        ASSERT_NE(ch, nullptr);
        // Fills the whole ring with messages 0x1000, 0x1100 up to 0x1700. put stores the address
        // word last, so length and argument are in place before the owner bit says the entry is
        // posted.
        for (uint32_t i = 0; i < 8; ++i) host.put(i, 0x1000 + 0x100 * i, 16, 64, false);
        uint64_t m;
        uint32_t len, arg;
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(IOProcessorChannelReceive(ch, &m, &len, &arg), 0);
            got.push_back(m);
            EXPECT_EQ(len, 16u);
            EXPECT_EQ(arg, 64u);
        }
        // All eight requests are taken but unanswered. Entry 0 still has its owner bit clear, so
        // the channel must know by its own bookkeeping that this is not a new request.
        ninthBeforeAnswer = IOProcessorChannelReceive(ch, &m, &len, &arg);
        // Answer the second and third requests' messages first: they land in
        // entries 0 and 1.
        EXPECT_EQ(IOProcessorChannelSend(ch, 0x1100, 4, 0), 0);
        // Message 0x1200 came from entry 2 but goes out in entry 1, the oldest one still
        // unanswered; its length 5 is checked there below.
        EXPECT_EQ(IOProcessorChannelSend(ch, 0x1200, 5, 0), 0);
        host.put(0, 0x2000, 8, 32, false);  // the host reuses the answered entry
        ninthAfterAnswer = IOProcessorChannelReceive(ch, &m, &len, &arg);
        got.push_back(m);
        IOProcessorChannelDelete(ch);
    });
    ASSERT_EQ(got.size(), 9u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], 0x1000u + 0x100 * i);
    EXPECT_EQ(ninthBeforeAnswer, -1);
    EXPECT_EQ(ninthAfterAnswer, 0);
    EXPECT_EQ(got[8], 0x2000u);
    EXPECT_EQ(host.get(1, kLayout.address), 0x1200u | kOwnerBit);
    EXPECT_EQ(host.get(1, kLayout.length), 5u);
    EXPECT_EQ(host.get(1, kLayout.argument), 0u);
    // One doorbell for each of the two answers; the receives ring none.
    EXPECT_EQ(sDoorbells, 2);
}

// Entries the host never handed over (never initialised, or still marked
// not posted) are not requests.
TEST(IOPRing, EntriesNeverPostedAreNotRequests) {
    Framework f;
    HostRing host(4);
    int available = -1, received = 0;
    uint64_t firstWord = 0;
    f.run([&] {
        initRingLayer();
        // An all-zero entry has its owner bit clear, just like a posted request, so the bit alone
        // could not tell the two apart.
        std::memset(host.ring(), 0, 4 * kRingEntryBytes);
        sIOPChannel* ch = IOProcessorChannelCreate(kIOPModeReceive, host.ring(), 4, nullptr, nullptr);
        // Read before any receive, so the owner bit checked below can only have been set while the
        // channel was created.
        firstWord = host.get(0, kLayout.address);
        available = IOProcessorChannelMessageAvailable(ch);
        uint64_t m;
        uint32_t len, arg;
        received = IOProcessorChannelReceive(ch, &m, &len, &arg);
        // A send with no request outstanding has nowhere to go.
        EXPECT_EQ(IOProcessorChannelSend(ch, 0x10, 4, 0), -1);
        IOProcessorChannelDelete(ch);
    });
    EXPECT_EQ(firstWord & kOwnerBit, kOwnerBit);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(received, -1);
}

// The roles are swapped here: the firmware posts with the owner bit clear, and the host answers by
// setting it.
TEST(IOPRing, FirmwareRequestsWaitForAnswers) {
    Framework f;
    HostRing host(8);
    std::vector<int> sends;
    uint64_t answer = 0;
    uint32_t answerLength = 0;
    f.run([&] {
        initRingLayer();
        sIOPChannel* ch = IOProcessorChannelCreate(kIOPModeSend, host.ring(), 8, countDoorbell, nullptr);
        // Nine sends into eight entries: the first eight return 0 and the ninth -1, since no entry
        // has been answered yet.
        for (uint32_t i = 0; i < 9; ++i) sends.push_back(IOProcessorChannelSend(ch, 0x3000 + 0x40 * i, 8, 128));
        uint64_t m;
        uint32_t len, arg;
        EXPECT_EQ(IOProcessorChannelReceive(ch, &m, &len, &arg), -1);  // nothing answered yet
        host.put(0, 0x3000, 24, 0, true);
        EXPECT_EQ(IOProcessorChannelReceive(ch, &answer, &answerLength, &arg), 0);
        // With the answer in entry 0 received there is room again, and the write position has
        // wrapped, so 0x4000 lands in entry 0.
        sends.push_back(IOProcessorChannelSend(ch, 0x4000, 8, 128));
        IOProcessorChannelDelete(ch);
    });
    ASSERT_EQ(sends.size(), 10u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sends[i], 0) << i;
    EXPECT_EQ(sends[8], -1);
    EXPECT_EQ(sends[9], 0);
    EXPECT_EQ(answer, 0x3000u);
    EXPECT_EQ(answerLength, 24u);
    EXPECT_EQ(host.get(0, kLayout.address), 0x4000u);  // posted with the owner bit clear
    EXPECT_EQ(host.get(0, kLayout.argument), 128u);
}

TEST(IOPRing, OneWayRingFullUntilGivenBack) {
    Framework f;
    HostRing host(2);
    std::vector<int> sends;
    int32_t writeWhenFull = -2;
    f.run([&] {
        initRingLayer();
        sIOPChannel* ch = IOProcessorChannelCreate(kIOPModeOneWay, host.ring(), 2, countDoorbell, nullptr);
        sends.push_back(IOProcessorChannelUnidirectionalSend(ch, 0x5000, 10, kTermError));
        sends.push_back(IOProcessorChannelUnidirectionalSend(ch, 0x5080, 11, kTermLog));
        // Both entries are still held by the host, so this send is refused with -1.
        sends.push_back(IOProcessorChannelUnidirectionalSend(ch, 0x5100, 12, kTermPrint));
        // Two sends in a ring of two bring the write position back to 0. Had the refused third
        // send moved it, this would read 1.
        IOProcessorChannelStats(ch, nullptr, nullptr, nullptr, &writeWhenFull);
        // The host gives the entry back by setting the owner bit alone; the rest of the address
        // word stays as it was.
        host.set(0, kLayout.address, host.get(0, kLayout.address) | kOwnerBit);  // consumed
        sends.push_back(IOProcessorChannelUnidirectionalSend(ch, 0x5100, 12, kTermPrint));
        IOProcessorChannelDelete(ch);
    });
    EXPECT_EQ(sends, (std::vector<int>{0, 0, -1, 0}));
    EXPECT_EQ(writeWhenFull, 0);
    EXPECT_EQ(host.get(1, kLayout.address), 0x5080u | kOneWayBit);
    EXPECT_EQ(host.get(1, kLayout.argument), uint64_t{kTermLog});
    EXPECT_EQ(host.get(0, kLayout.address), 0x5100u | kOneWayBit);
    // Three accepted sends, three doorbells: the refused one rings nothing.
    EXPECT_EQ(sDoorbells, 3);
}

// The table at an address off the 64-byte grid: it starts at the next
// multiple of 64, its rings follow, and everything ends inside the area.
TEST(ChannelTable, LaidAtTheNextMultipleOf64) {
    Framework f;
    // The 128 spare bytes cover the worst case: up to 63 to reach the grid, then 64 more to the
    // table. The 0xEE fill makes stray writes visible.
    std::vector<uint8_t> area(kRuzChannelTable.areaBytes + 128, 0xEE);
    uint8_t* given = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(area.data()) + 63) & ~uintptr_t{63}) + 4;
    uint8_t* table = nullptr;
    uint32_t count = 0, bytes = 0;
    std::vector<sChannelEntryView> entries;
    f.run([&] {
        bytes = ChannelTableSizeGet(&count);
        table = ChannelTableCreate(given);
        for (uint32_t i = 0; i < kChannelCount; ++i) entries.push_back(ChannelTableEntry(table, i));
    });
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(bytes, RUZ_BUILD == 1 ? 61248u : RUZ_BUILD == 2 ? 39872u : 62272u);
    // given lies 4 bytes past a multiple of 64, so the next multiple is 60 bytes further on.
    EXPECT_EQ(table, given + 60);
    ASSERT_EQ(entries.size(), 7u);
    const char* names[] = {"TERMINAL", "IO", "DEBUG", "BUF_H2T", "BUF_T2H", "SHAREDMALLOC", "IO_T2H"};
    const uint32_t kinds[] = {2, 0, 0, 0, 1, 1, 1};
    // 32-bit ring addresses except in the wide layout (the test's memory
    // lies above 4 GiB; the host's table area never does).
    const uint64_t ringMask = kRuzChannelTable.wideEntries ? ~uint64_t{0} : 0xFFFFFFFFull;
    uint64_t end = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].kind, kinds[i]);
        EXPECT_EQ(entries[i].ring,
                  ringMask & (reinterpret_cast<uintptr_t>(table) + kRuzChannelTable.channels[i].ringOffset));
        if (i > 0) {
            // Rings lie back to back: each starts exactly where the one before it ends.
            EXPECT_EQ(entries[i].ring, entries[i - 1].ring + entries[i - 1].depth * kRingEntryBytes);
        }
        end = entries[i].ring + entries[i].depth * kRingEntryBytes;
        // Bytes 80.. of every entry are left alone (84.. with 64-bit ring addresses).
        EXPECT_EQ(table[i * kChannelEntryBytes + 100], 0xEE);
    }
    // After the loop, end belongs to the last ring. The limit counts from given and not from
    // table, so the reported size has to include the bytes lost to alignment.
    EXPECT_LE(end, ringMask & (reinterpret_cast<uintptr_t>(given) + bytes));
    EXPECT_EQ(entries[0].ring, ringMask & (reinterpret_cast<uintptr_t>(table) + 0x700));
}

TEST(ChannelTable, TypeAdjust) {
    Framework f;
    std::vector<uint32_t> got;
    f.run([&] {
        for (uint32_t k : {0u, 1u, 2u, 3u}) got.push_back(TypeAdjust(true, k));
        got.push_back(TypeAdjust(false, 2));
    });
    // With true, 0 and 1 change places, 2 becomes 0 and 3 stays; with false, 2 stays 2.
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 0, 0, 3, 2}));
}

}  // namespace
}  // namespace fwtest
