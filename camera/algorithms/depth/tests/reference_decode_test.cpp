// The structured-light reference container: every refusal with its code,
// the wrapper, and the capacity bound, over blocks made by liblz4.
#include <lz4.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/depth/reference_decode.h"

namespace {

// Stores w low byte first, so header words come out little-endian on any host. There is no bounds
// check: at + 4 must not exceed v.size().
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(w >> (8 * i));
}

// The pattern depends on n alone, so a decoded buffer can be compared byte for byte. It starts 0,
// 7, 14, 21, which is not the container's magic; the raw data case below relies on that.
std::vector<uint8_t> Picture(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    return p;
}

// Header of 64 bytes: magic at 0, version at 4, decoded size at 8, compressed size at 12, zeros
// after that, then the LZ4 block. The wrapper puts 512 bytes in front: an 8-byte name, 8 zero
// bytes and filler.
std::vector<uint8_t> Container(const std::vector<uint8_t>& raw, bool wrapped) {
    std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(block.data()),
                                       static_cast<int>(raw.size()), static_cast<int>(block.size()));
    // Sized from n, not from the larger compressBound buffer, so the container ends exactly where
    // the compressed size in the header says.
    std::vector<uint8_t> c(64 + static_cast<size_t>(n), 0);
    memcpy(c.data(), "IrZv", 4);
    Put32(c, 4, 1);
    Put32(c, 8, static_cast<uint32_t>(raw.size()));
    Put32(c, 12, static_cast<uint32_t>(n));
    memcpy(c.data() + 64, block.data(), static_cast<size_t>(n));
    if (!wrapped) return c;
    // Bytes 16 to 511 keep the 0x5A filler; a wrapped container still has to decode, so the
    // decoder may not require them to be zero.
    std::vector<uint8_t> w(512 + c.size(), 0x5A);
    memcpy(w.data(), "RefFrame", 8);
    memset(w.data() + 8, 0, 8);
    memcpy(w.data() + 512, c.data(), c.size());
    return w;
}

TEST(ReferenceDecode, DecodesPlainAndWrappedUpToTheCapacity) {
    const std::vector<uint8_t> raw = Picture(797696);
    for (bool wrapped : {false, true}) {
        const std::vector<uint8_t> c = Container(raw, wrapped);
        std::vector<uint8_t> out(raw.size());
        EXPECT_EQ(DecodeLZ4(c.data(), c.size(), out.data(), out.size()), static_cast<int>(raw.size()));
        EXPECT_EQ(out, raw);
        // One byte short, 797695 for a picture of 797696, must be refused before decoding starts;
        // the 0xEE fill shows whether a write happened.
        std::vector<uint8_t> small(raw.size() - 1, 0xEE);
        EXPECT_EQ(DecodeLZ4(c.data(), c.size(), small.data(), small.size()), refcodec::kTooLarge);
        EXPECT_EQ(small[0], 0xEE);  // nothing written
    }
}

TEST(ReferenceDecode, RefusalsByCode) {
    const std::vector<uint8_t> raw = Picture(4096);
    const std::vector<uint8_t> good = Container(raw, false), wrapped = Container(raw, true);
    // Larger than the 4096-byte picture and than the false lengths 4000 and 4100 below, so those
    // cases are not refused for capacity.
    std::vector<uint8_t> out(8192, 0xEE);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    };
    std::vector<Case> cases;
    cases.push_back({"63 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 63), refcodec::kShort});
    // One byte less than the 512-byte wrapper plus the 64-byte header, 576 in all.
    std::vector<uint8_t> w575(575, 0);
    memcpy(w575.data(), "RefFrame", 8);
    cases.push_back({"a 575-byte wrapper", w575, refcodec::kShortWrapper});
    std::vector<uint8_t> sep = wrapped;
    // Byte 12 starts the second of the two zero words behind the name, so a check of the first
    // word alone would miss it.
    sep[12] = 1;
    cases.push_back({"a separator word not 0", sep, refcodec::kBadSeparator});
    std::vector<uint8_t> off = good;
    Put32(off, 12, static_cast<uint32_t>(good.size() - 64 + 1));
    cases.push_back({"compressed size one off", off, refcodec::kNotCompressed});
    std::vector<uint8_t> ver = good;
    Put32(ver, 4, 2);
    cases.push_back({"version 2", ver, refcodec::kNotCompressed});
    cases.push_back({"raw data", raw, refcodec::kNotCompressed});
    std::vector<uint8_t> bad = good;
    // The header stays valid. In LZ4 a 0xFF token announces a literal run whose length goes on
    // through every further 0xFF, so the input ends before the run does.
    for (size_t i = 64; i < bad.size(); ++i) bad[i] = 0xFF;
    cases.push_back({"a broken block", bad, refcodec::kCorrupt});
    std::vector<uint8_t> len = good;
    Put32(len, 8, 4000);
    cases.push_back({"a decoded size short of the block's", len, refcodec::kWrongLength});
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 8);
    // The header is made to agree with the shortened block, otherwise the size check would answer
    // kNotCompressed before LZ4 saw the data.
    Put32(cut, 12, static_cast<uint32_t>(cut.size() - 64));
    cases.push_back({"a block cut short", cut, refcodec::kCorrupt});
    std::vector<uint8_t> neg = good;
    // The top bit alone is 2147483648 unsigned and negative as an int; neither reading may slip
    // past the capacity check.
    Put32(neg, 8, 0x80000000u);
    cases.push_back({"a negative decoded size", neg, refcodec::kTooLarge});
    for (const Case& k : cases)
        EXPECT_EQ(DecodeLZ4(k.bytes.data(), k.bytes.size(), out.data(), out.size()), k.code) << k.what;
    // The block ends before the header's length: another length than said.
    std::vector<uint8_t> longer = good;
    Put32(longer, 8, 4100);
    EXPECT_EQ(DecodeLZ4(longer.data(), longer.size(), out.data(), out.size()), refcodec::kWrongLength);
    EXPECT_TRUE(RefHasWrapper(wrapped.data(), wrapped.size()));
    EXPECT_FALSE(RefHasWrapper(good.data(), good.size()));
}

}  // namespace
