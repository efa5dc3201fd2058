#include "sim/host/zizazoz_persist_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sim {
namespace {

using P = ZizazozPersistRecord;

TEST(PersistRecord, CheckWordMatchesItsReferenceValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(P::crc16(abc, 3, 0), 0x5D5B);
    EXPECT_EQ(P::crc16(abc, 3, 0xFFFF), 0xCEC8);
}

// A save answer of channel 4 with a cleared record as exported: one
// learned sample, flags 1 in the record and beside it.
std::vector<uint8_t> save_answer() {
    std::vector<uint8_t> a(P::kDataAt + 4096, 0);
    uint8_t* r = &a[P::kDataAt];
    a[P::kChannelAt] = 4;
    const uint32_t size = P::kRecordBytes;
    std::memcpy(&a[P::kSizeAt], &size, 4);
    r[0] = 5, r[4] = 1, r[6] = 0, r[3900] = 1, r[3904] = 1;
    a[P::kFlagsAt] = 1;
    const uint16_t crc = P::crc16(r, P::kRecordBytes, 0xFFFF);
    std::memcpy(&a[P::kCrcAt], &crc, 2);
    return a;
}

TEST(PersistRecord, AWholeRecordPassesAndEachWrongFieldIsNamed) {
    const std::vector<uint8_t> good = save_answer();
    EXPECT_EQ(P::save_faults(good.data(), good.size(), 4, 0), "");
    EXPECT_NE(P::save_faults(good.data(), P::kDataAt + P::kRecordBytes - 1, 4, 0).find("short"), std::string::npos);
    EXPECT_NE(P::save_faults(good.data(), good.size(), 3, 0).find("channel word"), std::string::npos);
    EXPECT_NE(P::save_faults(good.data(), good.size(), 4, 7).find("record time 0"), std::string::npos);
    struct Case {
        uint32_t at;  // in the answer
        uint8_t value;
        const char* named;
    };
    const uint32_t d = P::kDataAt;
    for (const Case& c :
         {Case{P::kTypeAt, 1, "type 1"}, Case{P::kSizeAt, 0xF4, "size"}, Case{P::kFlagsAt, 0, "flags byte"},
          Case{d + 0, 4, "version 4"}, Case{d + 4, 101, "samples 101"}, Case{d + 6, 100, "newest 100"},
          Case{d + 16, 81, "history 81"}, Case{d + 17, 80, "at 80"}, Case{d + 3900, 3, "record flags"},
          Case{d + 3904, 0, "exported 0"}, Case{d + 13, 1, "reserved byte 13"},
          Case{d + 4087, 1, "reserved byte 4087"}}) {
        std::vector<uint8_t> a = good;
        a[c.at] = c.value;
        // Keep the check word right so only the field is at fault.
        const uint16_t crc = P::crc16(&a[d], P::kRecordBytes, 0xFFFF);
        std::memcpy(&a[P::kCrcAt], &crc, 2);
        EXPECT_NE(P::save_faults(a.data(), a.size(), 4, 0).find(c.named), std::string::npos) << c.named;
    }
    std::vector<uint8_t> a = good;
    a[d + 2000] ^= 1;  // a learned byte changed after the check word was taken
    EXPECT_NE(P::save_faults(a.data(), a.size(), 4, 0).find("check word"), std::string::npos);
}

}  // namespace
}  // namespace sim
