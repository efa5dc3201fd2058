// The wireless-charging chip's wire formats.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/hub/wireless/tamrel_frames.h"

namespace {

TEST(TamrelFrames, AhbFramesCarryAddressAndLengthMinusOne) {
    uint8_t data[256] = {0xAB}, out[262];
    // A write frame is a 6-byte head plus the data, so 4 bytes give 10. The head is 0x01, the
    // address low byte first, then the length minus one: 4 - 1 = 0x03.
    EXPECT_EQ(tamrel_ahb_write_frame(0x4000341C, data, 4, out), 10u);
    const uint8_t head[6] = {0x01, 0x1C, 0x34, 0x00, 0x40, 0x03};
    EXPECT_EQ(0, memcmp(out, head, 6));
    EXPECT_EQ(out[6], 0xAB);
    // 256 bytes is the longest write: 256 - 1 = 0xFF still fits the single length byte, and 6 +
    // 256 = 262 exactly fills `out`. Lengths 257 and 0 and a null source all answer 0.
    EXPECT_EQ(tamrel_ahb_write_frame(0, data, 256, out), 262u);
    EXPECT_EQ(out[5], 0xFF);
    EXPECT_EQ(tamrel_ahb_write_frame(0, data, 257, out), 0u);
    EXPECT_EQ(tamrel_ahb_write_frame(0, data, 0, out), 0u);
    EXPECT_EQ(tamrel_ahb_write_frame(0, nullptr, 4, out), 0u);
    EXPECT_TRUE(tamrel_ahb_read_frame(0x20020000, 64, out));
    const uint8_t read[6] = {0x00, 0x00, 0x00, 0x02, 0x20, 0x3F};
    EXPECT_EQ(0, memcmp(out, read, 6));
    EXPECT_FALSE(tamrel_ahb_read_frame(0, 0, out));
    EXPECT_FALSE(tamrel_ahb_read_frame(0, 257, out));
}

TEST(TamrelFrames, ReportCommands) {
    uint8_t payload[26] = {}, out[32];
    // Seven head bytes and 25 payload bytes make the full 32; a 26th byte would need 33 and is
    // refused with 0.
    EXPECT_EQ(tamrel_set_command(0x83, payload, 25, out), 32u);
    const uint8_t head[7] = {0xF1, 0x00, 0x30, 0x03, 0x83, 25, 0};
    EXPECT_EQ(0, memcmp(out, head, 7));
    EXPECT_EQ(tamrel_set_command(0x83, payload, 26, out), 0u);
    tamrel_get_command(tamrel_type_byte(0), 0, out);
    const uint8_t get[5] = {0xF1, 0x00, 0x10, 0x02, 0x00};
    EXPECT_EQ(0, memcmp(out, get, 5));
    EXPECT_EQ(tamrel_type_byte(2), 0x30);
    const uint8_t answer[3] = {0, 40, 0};
    EXPECT_EQ(tamrel_get_status(answer).size, 40);
    // The read length is the smallest of the answered size, the room and 32: 40 with room for 100
    // reads 32, but with room for 5 reads 5.
    const std::tuple<uint16_t, uint64_t, uint32_t> lengths[] = {{40, 100, 32}, {10, 100, 10}, {40, 5, 5}, {0, 9, 0}};
    for (auto [size, room, n] : lengths) EXPECT_EQ(tamrel_get_read_length(size, room), n);
}

TEST(TamrelFrames, InputReportsByTheirFirstByte) {
    // Layout: 0xA0, a signed selector, a 32-bit count at 2, byte 6, and a 32-bit value at 7. The
    // value is copied only if all four of its bytes fit in the report.
    auto counters = [](int8_t s, uint32_t c, uint32_t v, uint8_t byte6 = 0, size_t length = 15) {
        std::vector<uint8_t> r(length, 0);
        r[0] = 0xA0;
        r[1] = uint8_t(s);
        memcpy(&r[2], &c, 4);
        r[6] = byte6;
        if (length >= 11) memcpy(&r[7], &v, 4);
        return r;
    };
    struct Case {
        std::vector<uint8_t> report;
        TamrelInputAction::Kind kind;
        uint32_t command, code;
    };
    // Selectors 0, 1 and 2 choose commands 19, 20 and 8. Counts 1, 6 and 255 give codes 0x42, 0x47
    // and 0x48. Another selector, a count of 0 or 7, a non-zero byte 6 or a length of 14 leaves a
    // plain event.
    const Case cases[] = {
        {counters(1, 255, 0x1234), TamrelInputAction::kSelfCommandAndEvent, 20, 0x48},
        {counters(0, 1, 7), TamrelInputAction::kSelfCommandAndEvent, 19, 0x42},
        {counters(2, 6, 7), TamrelInputAction::kSelfCommandAndEvent, 8, 0x47},
        {counters(3, 1, 7), TamrelInputAction::kEvent, 0, 0},
        {counters(-1, 1, 7), TamrelInputAction::kEvent, 0, 0},
        {counters(1, 7, 7), TamrelInputAction::kEvent, 0, 0},
        {counters(1, 0, 7), TamrelInputAction::kEvent, 0, 0},
        {counters(1, 1, 7, 1), TamrelInputAction::kEvent, 0, 0},
        {counters(1, 1, 7, 0, 14), TamrelInputAction::kEvent, 0, 0},
        {{0xA1, 1, 2}, TamrelInputAction::kDrop, 0, 0},
        {{0x82, 1, 2}, TamrelInputAction::kTouch, 0, 0},
        {{0x90}, TamrelInputAction::kEvent, 0, 0},
    };
    for (const Case& c : cases) {
        TamrelInputAction a = tamrel_classify_input(c.report.data(), uint32_t(c.report.size()));
        EXPECT_EQ(a.kind, c.kind) << int(c.report[0]) << " " << c.report.size();
        EXPECT_EQ(a.command, c.command);
        // A code of 0 marks the rows without a self-command, whose arguments are not compared.
        if (c.code) {
            EXPECT_EQ(a.argument[0], c.code);
        }
    }
    EXPECT_EQ(tamrel_classify_input(counters(1, 255, 0x1234).data(), 15).argument[1], 0x1234u);
    EXPECT_EQ(tamrel_classify_input(nullptr, 0).kind, TamrelInputAction::kEvent);
}

TEST(TamrelFrames, AddressBookAndHealthWord) {
    std::vector<uint8_t> book(60);
    // Each byte holds its own offset, so an expected value shows where its field lies: 0x0B0A0908
    // is read from offset 8, low byte first.
    for (size_t i = 0; i < book.size(); ++i) book[i] = uint8_t(i);
    TamrelAddressBook b;
    ASSERT_TRUE(tamrel_parse_address_book(book.data(), 60, &b));
    EXPECT_EQ(b.writeAddr, 0x0B0A0908u);
    EXPECT_EQ(b.paddr, 0x2B2A292827262524ull);
    EXPECT_EQ(b.loadSize, 0x3B3A3938u);
    EXPECT_FALSE(tamrel_parse_address_book(book.data(), 59, &b));
    EXPECT_FALSE(tamrel_parse_address_book(nullptr, 60, &b));
    // The voltage sits above the low 11 bits, so setting all of those keeps 116 legal, while 117
    // is the first value refused. All ones read as 0xFF because the field is 8 bits wide.
    EXPECT_TRUE(tamrel_vboost_legal(116u << 11 | 0x7FF));
    EXPECT_FALSE(tamrel_vboost_legal(117u << 11));
    EXPECT_EQ(tamrel_vboost(0xFFFFFFFF), 0xFFu);
}

}  // namespace
