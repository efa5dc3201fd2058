#include <cstring>

#include "fixture.h"
#include "framework/util/ruz_util.h"

namespace fwtest {
namespace {

// The utilities are pure, but they are firmware code: they run on the core.
TEST(RuzUtil, NextPowerOfTwo) {
    Framework f;
    struct Case {
        int32_t n;
        uint32_t expected;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16}, {0, 2}, {-7, 2}, {1 << 30, 1u << 30}};
    std::vector<uint32_t> got;
    f.run([&] {
        for (const Case& c : cases) got.push_back(MGB2(c.n));
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << "MGB2(" << cases[i].n << ")";
}

TEST(RuzUtil, Crc32IsBzip2) {
    Framework f;
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {{"123456789", 0xFC891918u}, {"a", 0x19939B6Bu}, {"", 0}};
    std::vector<uint32_t> got;
    f.run([&] {
        for (const Case& c : cases) got.push_back(CRC32(c.text, strlen(c.text)));
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].crc) << cases[i].text;
}

TEST(RuzUtil, Base34Digits) {
    Framework f;
    struct Case {
        std::vector<uint8_t> bytes;
        size_t room;
        const char* text;
        int result;
    };
    const std::vector<Case> cases = {
        {{34}, 8, "01", 2},  // least significant digit first
        {{33}, 8, "Z", 1},
        {{18}, 8, "J", 1},  // no I and no O in the alphabet
        {{0, 0}, 8, "", 0},
        {{0xFF, 0xFF}, 2, "HP", 2},  // 65535: digits 17, 23, 24, 1 cut at the room
        {std::vector<uint8_t>(17, 1), 8, "", -2},
    };
    std::vector<std::string> texts;
    std::vector<int> results;
    f.run([&] {
        for (const Case& c : cases) {
            char text[40] = {};
            results.push_back(stringDecodeBase34(c.bytes.data(), c.bytes.size(), text, c.room));
            texts.emplace_back(text);
        }
    });
    ASSERT_EQ(texts.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << i;
        EXPECT_EQ(texts[i], cases[i].text) << i;
    }
}

// Every single-bit error is found at its position and mended; two flipped
// data bits are uncorrectable; a wrong parity bit alone is no error.
TEST(RuzUtil, HammingFindsAndMendsSingleErrors) {
    Framework f;
    int wrongPosition = 0, notMended = 0, doubleMissed = 0, positions = 0;
    int parityOnly8 = -5, parityOnly16 = -5;
    f.run([&] {
        uint8_t data[5] = {0x5A, 0x00, 0xFF, 0x31, 0x80};
        const uint8_t good8 = eccCompute8(data, sizeof data);
        const uint16_t good16 = eccCompute16(data, sizeof data);
        parityOnly8 = eccCheck8(data, sizeof data, good8 ^ 0x80);
        parityOnly16 = eccCheck16(data, sizeof data, good16 ^ 0x8000);
        for (int pos = 1; pos <= 46; ++pos) {  // 40 data bits and 6 check bits
            uint8_t copy[5];
            memcpy(copy, data, sizeof data);
            uint8_t check = good8;
            eccFix8(copy, sizeof copy, &check, pos);  // plant the error
            ++positions;
            const int found = eccCheck8(copy, sizeof copy, check);
            if (found != pos) ++wrongPosition;
            eccFix8(copy, sizeof copy, &check, found);
            if (memcmp(copy, data, sizeof data) || check != good8) ++notMended;
        }
        for (int bit = 1; bit < 40; ++bit) {
            uint8_t copy[5];
            memcpy(copy, data, sizeof data);
            copy[0] ^= 1;
            copy[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            if (eccCheck8(copy, sizeof copy, good8) != -1) ++doubleMissed;
        }
    });
    EXPECT_EQ(positions, 46);
    EXPECT_EQ(wrongPosition, 0);
    EXPECT_EQ(notMended, 0);
    EXPECT_EQ(doubleMissed, 0);
    EXPECT_EQ(parityOnly8, 0);
    EXPECT_EQ(parityOnly16, 0);
}

// Over 29 bytes (a module's serial-number section) the byte code's seven
// position bits no longer reach every bit: intact data still agree, and a
// single flip anywhere is named as a single error modulo 128, never as an
// uncorrectable one.
TEST(RuzUtil, HammingByteCodeOverLongDataNamesPositionsModulo128) {
    Framework f;
    int intactDisagree = 0, wrongPosition = 0, positions = 0;
    f.run([&] {
        uint8_t patterns[3][29];
        for (int i = 0; i < 29; ++i) {
            patterns[0][i] = 0xFF;
            patterns[1][i] = static_cast<uint8_t>(i * 37 + 11);
            patterns[2][i] = i == 28 ? 0x80 : 0;  // one set bit past position 128
        }
        for (const auto& data : patterns) {
            const uint8_t good = eccCompute8(data, sizeof data);
            if (eccCheck8(data, sizeof data, good) != 0) ++intactDisagree;
            for (int pos = 1; pos <= 240; ++pos) {  // 232 data bits and 8 power-of-two places
                uint8_t copy[29];
                memcpy(copy, data, sizeof copy);
                uint8_t check = good;
                if (!eccFix8(copy, sizeof copy, &check, pos)) continue;
                ++positions;
                if (eccCheck8(copy, sizeof copy, check) != pos % 128) ++wrongPosition;
            }
        }
    });
    EXPECT_EQ(intactDisagree, 0);
    EXPECT_EQ(positions, 3 * 240);
    EXPECT_EQ(wrongPosition, 0);
}

}  // namespace
}  // namespace fwtest
