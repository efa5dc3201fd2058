// The visual-inertial filter's configuration: output sizes, the host's
// lists checked whole, the threshold override, the output header and the
// enables that bring the resources up once.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/tests/camera_rig.h"
#include "camera/algorithms/vio/vio_config.h"

namespace camtest {
namespace {

using namespace vio;

// Goes through memcpy because the offsets under test need not be aligned for a 32-bit access.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
uint32_t Get(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}

// A list of `n` entries of `bytes` each after its offset table.
std::vector<uint8_t> List(uint32_t n, uint32_t bytes) {
    // Entries lie back to back behind the table: three 142-byte operation entries make 4 + 12 +
    // 426 = 442 bytes, at offsets 16, 158 and 300. Their zeros are valid content, pool index 0 or
    // global operation 0 with no buffers.
    std::vector<uint8_t> b(4 + 4 * n + n * bytes, 0);
    Put(b, 0, n);
    for (uint32_t i = 0; i < n; ++i) Put(b, 4 + 4 * i, 4 + 4 * n + i * bytes);
    return b;
}

// The reserve gets 2048 bytes on top of the request before rounding to 64, so 0 gives 2048 and 1
// gives 2049, rounded to 2112. The first total is 64 + 2048 + 128 + 576 = 2816.
TEST(VioSizes, ReserveAndDumpRoundUpAndTheOutputHoldsTheHeader) {
    sOutputSizes s{};
    SetReserveSize(s, 0, 100);
    EXPECT_EQ(s.reserve, 2048u);
    EXPECT_EQ(s.dump, 128u);
    SetBlobSize(s, 64);
    EXPECT_EQ(OutputSize(s), 2816u);
    SetBlobSize(s, 65);
    EXPECT_EQ(s.blob, 128u);
    SetReserveSize(s, 1, 0);
    EXPECT_EQ(s.reserve, 2112u);
    EXPECT_EQ(s.dump, 0u);
}

TEST(VioLists, OperationListsAreTakenOnlyWhole) {
    std::vector<uint8_t> ops = List(3, kOpEntryBytes);
    for (uint32_t i = 0; i < 3; ++i) Put(ops, ListEntry(ops.data(), i) + 4, kKindResKey);
    EXPECT_EQ(CheckOperationList(ops.data(), ops.size()), kListOk);
    // The last entry ends exactly at the list's 442 bytes, so a size of 441 is enough to lose it.
    EXPECT_EQ(CheckOperationList(ops.data(), ops.size() - 1), kListEntry);  // the last entry cut short
    std::vector<uint8_t> bad = ops;
    // Four times this count is 2^32, which wraps to 0 in 32 bits and would make the table look 4
    // bytes long. The check has to multiply in 64 bits to refuse it.
    Put(bad, 0, 0x40000000);  // a count past the list
    EXPECT_EQ(CheckOperationList(bad.data(), bad.size()), kListShort);
    bad = ops;
    // Byte 8 holds entry 1's offset; the table of three ends at 16, so 2 points back into it.
    Put(bad, 8, 2);  // an offset into the offset table
    EXPECT_EQ(CheckOperationList(bad.data(), bad.size()), kListOffset);
    bad = ops;
    // Adding the entry's 142 bytes wraps to 126 in 32 bits, inside the list; only a 64-bit sum
    // sees the overrun.
    Put(bad, 4, 0xFFFFFFF0u);
    EXPECT_EQ(CheckOperationList(bad.data(), bad.size()), kListEntry);
    bad = ops;
    Put(bad, ListEntry(bad.data(), 1), 257);  // past the 256 slots
    EXPECT_EQ(CheckOperationList(bad.data(), bad.size()), kListPoolIndex);
    // The no-pool value is larger than the greatest index and passes only because it is compared
    // first.
    Put(bad, ListEntry(bad.data(), 1), kNoPool);
    EXPECT_EQ(CheckOperationList(bad.data(), bad.size()), kListOk);
    EXPECT_EQ(CheckOperationList(nullptr, 0), kListShort);
}

// The offset table is read only when the list holds all of it: a list one
// offset word short is refused before its last offset is read.
TEST(VioLists, TheOffsetTableIsReadOnlyWhole) {
    // A table needs 4 + 4n bytes: for three entries 15 is short, while 16 holds the table and
    // fails on the first entry instead. An empty list of 4 bytes is valid.
    const struct {
        uint32_t n;
        size_t size;  // the list's bytes: its first `size` bytes, no more
        int want;
    } kRows[] = {{0, 4, kListOk},     {1, 4, kListShort},  {1, 8, kListEntry},
                 {3, 12, kListShort}, {3, 15, kListShort}, {3, 16, kListEntry}};
    for (const auto& row : kRows) {
        for (const uint32_t bytes : {kOpEntryBytes, kActionEntryBytes}) {
            const std::vector<uint8_t> whole = List(row.n, bytes);
            // The cut list is a vector of its own with exactly that many bytes, so a read beyond
            // the size leaves the allocation instead of finding the rest of the list.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(row.size));
            const int got = bytes == kOpEntryBytes ? CheckOperationList(cut.data(), cut.size())
                                                   : CheckActionList(cut.data(), cut.size(), 2048);
            EXPECT_EQ(got, row.want) << row.n << " entries in " << row.size << " bytes";
        }
    }
}

TEST(VioLists, ActionListsStayInsideTheirSlotsAndTheOutputsRoom) {
    std::vector<uint8_t> a = List(2, kActionEntryBytes);
    const uint32_t e0 = ListEntry(a.data(), 0), e1 = ListEntry(a.data(), 1);
    // Both references are the greatest accepted: 256 for a local one, 255 for a global one.
    Put(a, e0, kLocal | 256);
    Put(a, e1, 255);
    Put(a, e0 + 4 * kActionCountWord, 2);
    // Entry 0 starts at byte 12, so its records are at 12 + 152 = 164 and, 84 bytes on, 248.
    const uint32_t r0 = e0 + 4 * kActionBuffersWord, r1 = r0 + 4 * kBufferWords;
    Put(a, r0, kPlacementBlob);
    Put(a, r1, 0);
    Put(a, r1 + 4, 2047);
    EXPECT_EQ(CheckActionList(a.data(), a.size(), 2048), kListOk);
    // The offset must be below the room: 2047 fits in 2048 but not in 2047.
    EXPECT_EQ(CheckActionList(a.data(), a.size(), 2047), kListPlacement);
    Put(a, r1, kPlacementSkip);  // skipped: its offset is not read
    EXPECT_EQ(CheckActionList(a.data(), a.size(), 16), kListOk);
    struct Case {
        uint32_t at, value;
        int want;
    };
    // Each case goes one past a limit on a fresh copy, so the three errors do not hide one
    // another.
    for (const Case& k : {Case{e0, kLocal | 257, kListOperation}, Case{e1, 256, kListOperation},
                          Case{e0 + 4 * kActionCountWord, 8, kListBuffers}}) {
        std::vector<uint8_t> b = a;
        Put(b, k.at, k.value);
        EXPECT_EQ(CheckActionList(b.data(), b.size(), 2048), k.want) << k.at;
    }
    EXPECT_EQ(CheckActionList(a.data(), a.size() - 4, 2048), kListEntry);
}

TEST(VioLists, AThresholdOfMinusOneKeepsTheEntrysThresholds) {
    std::vector<uint8_t> e(kOpEntryBytes, 0);
    Put(e, 4, kKindResKey);
    // Writes the low byte of each 16-bit threshold, giving every slot a different value so that a
    // single changed one would show.
    for (uint32_t i = 0; i < kThresholds; ++i) e[kThresholdsAt + 2 * i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> kept = e;
    ApplyThreshold(kept.data(), kept.size(), -1);
    EXPECT_EQ(kept, e);
    ApplyThreshold(e.data(), e.size(), 300);
    for (uint32_t i = 0; i < kThresholds; ++i) {
        uint16_t t;
        memcpy(&t, &e[kThresholdsAt + 2 * i], 2);
        EXPECT_EQ(t, 300) << i;
    }
    // With another kind the 7 must not land: the low byte stays that of 300, which is 44.
    Put(e, 4, 3);  // not a resource-key entry: untouched
    ApplyThreshold(e.data(), e.size(), 7);
    EXPECT_EQ(e[kThresholdsAt], 300 & 0xFF);
}

TEST(VioLists, ARefusedListLeavesTheOldOneAndANewOneReplacesIt) {
    Camera c;
    c.run([] {
        CVioLists lists;
        std::vector<uint8_t> ops = List(1, kOpEntryBytes);
        ASSERT_EQ(lists.Set(2, CVioLists::kOperations, ops.data(), static_cast<uint32_t>(ops.size()), 0), 0);
        std::vector<uint8_t> bad = ops;
        // The pool index 300 is above 256, which gives the -4 that the warning prints.
        Put(bad, ListEntry(bad.data(), 0), 300);
        EXPECT_EQ(lists.Set(2, CVioLists::kOperations, bad.data(), static_cast<uint32_t>(bad.size()), 0),
                  kListPoolIndex);
        EXPECT_EQ(Camera::count("[2]: Operation list refused (-4), the old one stays"), 1u) << fwtest::gPrinted;
        ASSERT_NE(lists.List(CVioLists::kOperations), nullptr);
        EXPECT_EQ(0, memcmp(lists.List(CVioLists::kOperations), ops.data(), ops.size()));
        std::vector<uint8_t> other = List(2, kOpEntryBytes);
        ASSERT_EQ(lists.Set(2, CVioLists::kOperations, other.data(), static_cast<uint32_t>(other.size()), 0), 0);
        // The size in the message is the old list's: 4 + 4 + 142 = 150 bytes.
        EXPECT_EQ(Camera::count("[2]: Operation Config buffer already allocated 150, free first"), 1u);
        EXPECT_EQ(lists.Size(CVioLists::kOperations), other.size());
        // An unknown type returns 0 like a taken list, so the null action list is what shows that
        // nothing was stored.
        EXPECT_EQ(lists.Set(2, 5, other.data(), 4, 0), 0);  // another type: ignored
        EXPECT_EQ(lists.List(CVioLists::kActions), nullptr);
    });
}

TEST(VioOutput, TheHeaderNamesEachArea) {
    sOutputSizes s{};
    SetBlobSize(s, 64);
    SetReserveSize(s, 0, 100);
    std::vector<uint8_t> out(4096, 0xEE);
    WriteHeader(out.data(), out.size(), 42, s, 90, 30, -1);
    // Read as words: the blob starts at 576, the reserve at 576 + 64 = 640 and the dump at 640 +
    // 2048 = 2688. The copied size is 90 because the input is smaller than the 128-byte dump, and
    // the -1 threshold appears as all ones.
    const uint32_t want[] = {1, 42, 4, 2816, 0, 0, 0, 0, 64, 512, 576, 64, 640, 2048, 2688, 90, 30, 0xFFFFFFFF};
    for (uint32_t i = 0; i < sizeof want / 4; ++i) EXPECT_EQ(Get(out, 4 * i), want[i]) << 4 * i;
    // Byte 575 is the header's last, cleared from the 0xEE fill; the write must end there.
    EXPECT_EQ(out[575], 0);
    EXPECT_EQ(out[576], 0xEE);  // the blob is the operations'
}

TEST(VioEnables, TheFirstEnableInitialisesOnceAndTheLastDisableDeinitialises) {
    sEnables e;
    EXPECT_EQ(SetEnable(e, 2, 1), kStepInit);
    EXPECT_EQ(SetEnable(e, 2, 0), kStepDeInit);
    EXPECT_EQ(SetEnable(e, 7, 1), kStepInit);
    // Output 7 already holds the resources, so neither this enable nor the disable of 7 that
    // follows asks for a step.
    EXPECT_EQ(SetEnable(e, 3, 1), kStepNone);
    EXPECT_EQ(SetEnable(e, 7, 0), kStepNone);
    EXPECT_EQ(SetEnable(e, 3, 0), kStepDeInit);
    EXPECT_EQ(SetEnable(e, 8, 1), kStepRefused);
    EXPECT_FALSE(e.initialised);
}

}  // namespace
}  // namespace camtest
