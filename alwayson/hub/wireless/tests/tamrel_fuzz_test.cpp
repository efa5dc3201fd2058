// Random answers of the wireless-charging chip through the transport's
// reading of them: the status and size it answers, the bytes read into a
// buffer of random room, and what the service makes of the input report.
// Nothing is read past the room or 32 bytes, a self-command comes only from
// a well-formed counters report, and the address book is taken only whole.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "alwayson/hub/wireless/tamrel_frames.h"

namespace {

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 2000;
}

TEST(TamrelFuzz, ChipAnswersStayInsideTheBufferAndOnlyWellFormedReportsCommand) {
    std::mt19937 g(35);
    for (int seed = 0; seed < seeds(); ++seed) {
        uint8_t head[3] = {uint8_t(g() % 4 ? 0 : g()), uint8_t(g()), uint8_t(g() % 3 ? 0 : g())};
        TamrelGetStatus status = tamrel_get_status(head);
        uint64_t room = g() % 80;
        uint32_t n = tamrel_get_read_length(status.size, room);
        ASSERT_LE(n, room);
        ASSERT_LE(n, 32u);
        ASSERT_LE(n, status.size);
        std::vector<uint8_t> buffer(n);
        for (auto& b : buffer) b = uint8_t(g());
        // Steer half the 16-byte answers towards a counters report.
        if (n == 16 && g() % 2) {
            buffer[1] = 0xA0;
            buffer[2] = uint8_t(g() % 4);
            buffer[3] = uint8_t(g() % 2 ? g() % 8 : 255);
            buffer[4] = buffer[5] = buffer[6] = uint8_t(g() % 8 ? 0 : g());
            buffer[7] = uint8_t(g() % 4 ? 0 : g());
        }
        if (n < 2) continue;
        const uint8_t* report = buffer.data() + 1;
        uint32_t length = n - 1;
        TamrelInputAction a = tamrel_classify_input(report, length);
        if (a.kind != TamrelInputAction::kSelfCommandAndEvent) continue;
        ASSERT_EQ(length, 15u);
        ASSERT_EQ(report[0], 0xA0);
        ASSERT_EQ(report[6], 0);
        ASSERT_TRUE(a.command == 19 || a.command == 20 || a.command == 8);
        ASSERT_TRUE(a.argument[0] >= 0x42 && a.argument[0] <= 0x48);
    }
}

TEST(TamrelFuzz, AddressBooksOfAnyLength) {
    std::mt19937 g(36);
    for (int seed = 0; seed < seeds(); ++seed) {
        std::vector<uint8_t> bytes(g() % 120);
        for (auto& b : bytes) b = uint8_t(g());
        TamrelAddressBook book{};
        bool ok = tamrel_parse_address_book(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &book);
        ASSERT_EQ(ok, bytes.size() == 60);
    }
}

}  // namespace
