// The bit writer: Exp-Golomb codes over the whole 32-bit range, emulation
// prevention, the start code's place, the buffer's end, and the helpers
// that repack slice headers for the entropy coder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/bitstream/write_bits.h"
#include "fixture.h"

namespace {

// The first n bits the writer holds, as '0' and '1'.
std::string bits(WriteBits& w, uint32_t n) {
    // Pads the last partial byte out into the buffer first, as the loop reads whole bytes only.
    // This changes the writer, so take lengths before calling it and write nothing after it.
    w.align();
    std::string s;
    // Reads from the most significant bit down: i = 10 is byte 1 shifted right by 5. A writer
    // holding fewer than n bits gives a shorter string, so the comparison fails rather than
    // reading past the written bytes.
    for (uint32_t i = 0; i < n && i / 8 < w.BytePos(); ++i) s += (w.Buffer()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

std::vector<uint8_t> bytes(const WriteBits& w) { return {w.Buffer(), w.Buffer() + w.BytePos()}; }

template <typename Body>
void onCore(Body body) {
    // Runs the body inside the framework's run. The tests carry their results out through captured
    // references and check them once run has returned.
    fwtest::Framework f;
    f.run([&] { body(); });
}

TEST(WriteBits, ExpGolombCodesCoverTheWholeRange) {
    struct Case {
        bool isSigned;
        int64_t value;
        std::string code;
    };
    const std::string zeros32(32, '0');
    // An unsigned v is coded as v + 1 in binary behind one zero fewer than its bits: 4 gives 101
    // behind two zeros. A signed v first becomes 2v - 1 if positive, otherwise -2v. INT_MIN thus
    // becomes 2^32 and is coded as 2^32 + 1, which takes 33 bits behind 32 zeros, 65 in all: more
    // than 32-bit arithmetic can hold.
    const std::vector<Case> cases = {
        {false, 0, "1"},
        {false, 4, "00101"},
        {true, 1, "010"},
        {true, -1, "011"},
        {true, 0, "1"},
        {false, 0xFFFFFFFFll, zeros32 + "1" + zeros32},
        {true, INT_MIN, zeros32 + "1" + std::string(31, '0') + "1"},
        {true, INT_MAX, std::string(31, '0') + "1" + std::string(30, '1') + "0"},
    };
    std::vector<std::string> got;
    std::vector<uint32_t> lengths;
    onCore([&] {
        for (const Case& c : cases) {
            // A new writer for each case, so every code starts at bit 0 of byte 0.
            auto* w = new WriteBits(false);
            lengths.push_back(c.isSigned ? w->write_se(static_cast<int32_t>(c.value))
                                         : w->write_ue(static_cast<uint32_t>(c.value)));
            got.push_back(bits(*w, static_cast<uint32_t>(c.code.size())));
            delete w;
        }
    });
    // Fatal on a mismatch, since the loop below indexes got and lengths by the case number.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].code) << "case " << i;
        EXPECT_EQ(lengths[i], cases[i].code.size()) << "case " << i;
    }
}

// A run of codes, read back by an independent Exp-Golomb reader (Python's
// bitstring module, as Debian packages it).
TEST(WriteBits, AnIndependentReaderReadsTheCodesBack) {
    // The top values straddle the longest prefix: 0xFFFFFFFE is coded as 32 ones behind 31 zeros
    // (63 bits), while 0xFFFFFFFF needs 65 bits.
    const std::vector<uint32_t> ues = {0, 1, 2, 7, 255, 65535, 0x7FFFFFFF, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const std::vector<int32_t> ses = {0, 1, -1, 100, -100, INT_MAX, INT_MIN + 1, INT_MIN};
    std::vector<uint8_t> out;
    onCore([&] {
        // No emulation prevention here: the reader takes the raw bits, and an inserted 3 would
        // shift every code after it.
        auto* w = new WriteBits(false);
        for (uint32_t v : ues) w->write_ue(v);
        for (int32_t v : ses) w->write_se(v);
        // Brings the last code to a byte boundary; bytes() copies whole bytes only.
        w->RbspTrailingBits(nullptr);
        out = bytes(*w);
        delete w;
    });
    char dir[] = "/tmp/encoder-golomb-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/codes", text = std::string(dir) + "/values";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    const std::string cmd =
        "/usr/bin/python3 -c \"import bitstring,sys; b=bitstring.BitStream(filename=sys.argv[1]); "
        "print(' '.join(str(b.read('ue')) for _ in range(" +
        std::to_string(ues.size()) + "))); print(' '.join(str(b.read('se')) for _ in range(" +
        std::to_string(ses.size()) + ")))\" " + in + " > " + text + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::stringstream got;
    got << std::ifstream(text).rdbuf();
    std::remove(in.c_str());
    std::remove(text.c_str());
    rmdir(dir);
    // Builds the text as the two Python prints write it: the values with single spaces between
    // them and a newline after each list.
    std::string want;
    for (size_t i = 0; i < ues.size(); ++i) want += (i ? " " : "") + std::to_string(ues[i]);
    want += "\n";
    for (size_t i = 0; i < ses.size(); ++i) want += (i ? " " : "") + std::to_string(ses[i]);
    want += "\n";
    EXPECT_EQ(got.str(), want);
}

TEST(WriteBits, EmulationPreventionEscapesOnlyTheFourPatterns) {
    struct Case {
        bool prevention;
        std::vector<uint8_t> in, out;
        uint64_t bitCount;
    };
    // A 3 goes in when two zeros are followed by a byte of 0 to 3, so 4 passes unescaped. The
    // inserted 3 ends the run of zeros: five zeros become 0 0 3 0 0 3 0. The bit count includes
    // the inserted bytes, 7 * 8 = 56 there.
    const std::vector<Case> cases = {
        {true, {0, 0, 1}, {0, 0, 3, 1}, 32},       {false, {0, 0, 1}, {0, 0, 1}, 24},
        {true, {0, 0, 4}, {0, 0, 4}, 24},          {true, {0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}, 56},
        {true, {0, 0, 0, 0}, {0, 0, 3, 0, 0}, 40},
    };
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint64_t> counts;
    onCore([&] {
        for (const Case& c : cases) {
            auto* w = new WriteBits(c.prevention);
            w->putbits(0xFF, 8);  // a history of its own, so the first zeros count
            // Empties the writer too: neither the 0xFF nor its 8 bits appear in the expected bytes
            // and counts.
            w->restWriteBits(c.prevention);
            for (uint8_t b : c.in) w->putbits(b, 8);
            got.push_back(bytes(*w));
            counts.push_back(w->BitCount());
            delete w;
        }
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].out) << "case " << i;
        EXPECT_EQ(counts[i], cases[i].bitCount) << "case " << i;
    }
}

TEST(WriteBits, StartCodesAlignmentAndTrailingBits) {
    std::vector<uint8_t> nal, trailing;
    // 99 is a value align must overwrite, so the 0 expected below can't be a leftover.
    uint32_t alignBits = 99, length = 0;
    onCore([&] {
        auto* w = new WriteBits(true);
        w->nal_header(0, 1);  // header byte 0x01 right after the start code: never escaped
        nal = bytes(*w);
        alignBits = w->align();
        length = w->RbspTrailingBits(nullptr);
        trailing = bytes(*w);
        delete w;
    });
    EXPECT_EQ(nal, (std::vector<uint8_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(alignBits, 0u);
    // On an aligned writer the stop bit and its seven zeros make a whole byte, 0x80, after the
    // five of the NAL. The value returned is the length in bytes, 5 + 1.
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(trailing.back(), 0x80);
}

TEST(WriteBits, APastTheEndByteReplacesTheLastAndMarksTheOverflow) {
    uint32_t length = 0;
    uint8_t last = 0;
    // Both flags start opposite to what is expected, so a body that never ran would fail.
    bool before = true, after = false;
    onCore([&] {
        auto* w = new WriteBits(false);
        // Fills the buffer exactly. A full buffer is not yet an overflow; the next byte is.
        for (uint32_t i = 0; i < WriteBits::kBufferBytes; ++i) w->putbits(0x11, 8);
        before = w->Overflowed();
        w->putbits(0x22, 8);
        after = w->Overflowed();
        length = w->BytePos();
        last = w->Buffer()[WriteBits::kBufferBytes - 1];
        delete w;
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(length, WriteBits::kBufferBytes);
    EXPECT_EQ(last, 0x22);
}

TEST(WriteBits, RepackingHelpers) {
    uint32_t reversed = 0, codeLength = 0;
    uint64_t code = 0;
    // aligned[1] starts as all ones to show that the insert also writes the word after the last
    // one filled, here with a carry of 0, while aligned[2] keeps its 7.
    uint32_t aligned[3] = {0, 0xFFFFFFFF, 7}, shifted[3] = {0x5, 0, 0};
    bool inside = false, past = true;
    onCore([&] {
        reversed = bitReverse(1);
        // The code is the value plus one, 2^32, which needs 33 bits and so a 64-bit result; with
        // its 32 leading zeros the length is 65.
        codeLength = numtoue(0xFFFFFFFFu, &code);
        const uint32_t word = 0xABCD1234, two[2] = {0x80000001u, 0x3};
        inside = insertBitsLsb(aligned, 3, 0, &word, 32);
        insertBitsLsb(shifted, 3, 4, two, 34);
        past = insertBitsLsb(shifted, 3, 64, &word, 32);  // would need words 2 and 3
    });
    EXPECT_EQ(reversed, 0x80000000u);
    EXPECT_EQ(codeLength, 65u);
    EXPECT_EQ(code, 0x100000000ull);
    EXPECT_TRUE(inside);
    EXPECT_EQ(aligned[0], 0xABCD1234u);
    EXPECT_EQ(aligned[1], 0u);
    EXPECT_EQ(aligned[2], 7u);
    EXPECT_EQ(shifted[0], 0x00000015u);  // the kept low bits, then the first word shifted up by 4
    EXPECT_EQ(shifted[1], 0x38u);        // the carried top bits and the second word
    EXPECT_FALSE(past);
}

}  // namespace
