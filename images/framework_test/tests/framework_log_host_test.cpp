// The host's decoding of the framework's log buffer, which it reads from
// memory the firmware writes: offsets are checked before any slot is read.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/host/framework_log_host.h"

namespace {

// With 16-byte slots, the message slots of a four-slot buffer start at 16, 32 and 48, and offset
// 64 is already past the end.
constexpr uint32_t kSlot = 16;

std::vector<uint8_t> buffer(uint32_t slots, uint32_t write, uint32_t read, std::vector<std::string> texts) {
    std::vector<uint8_t> b(slots * kSlot, 0);
    memcpy(b.data(), &write, 4);
    memcpy(b.data() + 4, &read, 4);
    // Texts go in from slot 1 without their terminators: the zero fill ends a short one, while a
    // 16-byte text fills its slot and has no end mark. Pass fewer texts than slots.
    for (size_t i = 0; i < texts.size(); ++i) memcpy(b.data() + (i + 1) * kSlot, texts[i].c_str(), texts[i].size());
    return b;
}

TEST(FrameworkLogHost, DecodesUnreadMessagesOldestFirstAndRefusesBadOffsets) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
        std::vector<std::string> unread;
    };
    // Reading starts at the read offset and stops before the write offset. From 48 to 32, slot 3
    // gives "c", the header is skipped and slot 1 gives "a"; equal offsets mean nothing is unread.
    const Case cases[] = {
        {"two unread", buffer(4, 48, 16, {"one\n", "two", "three"}), true, {"one", "two"}},
        {"wraps past the end", buffer(4, 32, 48, {"a", "b", "c"}), true, {"c", "a"}},
        {"all read", buffer(4, 32, 32, {"a", "b"}), true, {}},
        {"write offset inside a slot", buffer(4, 40, 16, {}), false, {}},
        {"read offset in the header", buffer(4, 32, 0, {}), false, {}},
        {"read offset past the end", buffer(4, 32, 64, {}), false, {}},
        {"unterminated text cut at the slot", buffer(3, 32, 16, {std::string(16, 'x')}), true, {std::string(16, 'x')}},
    };
    for (const Case& c : cases) {
        sim::FrameworkLog log = sim::decode_framework_log(c.bytes.data(), c.bytes.size(), kSlot);
        EXPECT_EQ(log.valid, c.valid) << c.what;
        EXPECT_EQ(log.unread, c.unread) << c.what;
    }
    EXPECT_FALSE(sim::decode_framework_log(nullptr, 8, kSlot).valid);  // smaller than two slots
}

}  // namespace
