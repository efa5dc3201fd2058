// The compressed panel-response curves: streams made by the host-side
// encoder (written from the format, not from the decoder) decode to the
// curves that went in; every malformed container is refused, logged and
// leaves the caller's curves as they were.
#include <string.h>

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "display/blocks/prc/huffman_decoder.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/host/glazon_prc_curves.h"

namespace {

namespace enc = sim::prc_curves;
using Decoder = GLB::HuffmanDecoder;
using qumb_test::lines_with;

// Round-trips three-column curves through the host-side encoder and the decoder, then feeds the
// decoder damaged containers. Containers are built first, decoding happens inside run(), and the
// decoded values and log lines are asserted on after run() has returned. The decoder answers
// through its bool, the caller's buffer and the log, so the refusal tests prefill the buffer with
// a known value to see whether it was written.
class CompressedCurves : public qumb_test::QumbTest {};

using Samples = std::array<int32_t, Decoder::kValues>;

// The flat array's own storage is decoded into, with curve c of row r at index r * 3 + c. Anything
// a failing decode stored would therefore show up in out.
bool decode(const std::vector<uint8_t>& c, Samples& out) {
    return Decoder::decode_container(c.data(), uint32_t(c.size()), *reinterpret_cast<Decoder::Curves*>(out.data()));
}

TEST_F(CompressedCurves, EncodedCurvesDecodeToTheSamplesThatWentInForSeveralCodes) {
    const enc::Lengths codes[] = {
        {3, 3, 3, 3, 3, 3, 3, 3},  // complete: every 8-bit table index filled
        {4, 3, 2, 1, 5, 6, 7, 7},  // the correction of 0 gets the shortest word
        {2, 2, 3, 3, 3, 4, 5, 5},
        {8, 8, 7, 6, 5, 4, 3, 1},  // escape shortest
    };
    const enc::Curves curves = enc::sample_curves();
    std::vector<enc::Encoded> encoded;
    for (const enc::Lengths& lengths : codes) {
        // The last set of lengths leaves its code incomplete: the words cover 1+1+2+4+8+16+32+128
        // = 192 of the 256 8-bit patterns, where the other three sets cover all 256.
        ASSERT_TRUE(enc::is_prefix_free(enc::build_code(lengths)));
        encoded.push_back(enc::encode(curves, lengths));
        // The samples must use the escape and all seven plain symbols, otherwise a wrong table
        // entry for an unused one would go unnoticed.
        EXPECT_GT(encoded.back().symbol_count[enc::kEscape], 0u);
        for (unsigned s = 0; s < 7; ++s) EXPECT_GT(encoded.back().symbol_count[s], 0u) << "symbol " << s;
    }
    std::vector<Samples> out(encoded.size());
    std::vector<bool> ok(encoded.size());
    run([&] {
        for (size_t i = 0; i < encoded.size(); ++i) ok[i] = decode(encoded[i].container, out[i]);
    });
    for (size_t k = 0; k < encoded.size(); ++k) {
        SCOPED_TRACE(testing::PrintToString(codes[k]));
        ASSERT_TRUE(ok[k]);
        for (unsigned i = 0; i < Decoder::kValues; ++i) ASSERT_EQ(out[k][i], curves[i]) << "value " << i;
    }
}

TEST_F(CompressedCurves, ACorrectionOfZeroContinuesTheLineOfTheTwoSamplesBefore) {
    enc::Curves ramp = {};
    // Curve c rises by 10 + c per row, so twice the last sample less the one before gives the
    // next: for c = 0, 2 * 110 - 100 = 120.
    for (unsigned r = 0; r < enc::kSamples; ++r)
        for (unsigned c = 0; c < 3; ++c) ramp[r * 3 + c] = int32_t(100 + r * (10 + c));
    const enc::Encoded e = enc::encode(ramp);
    EXPECT_EQ(e.symbol_count[3], 254u * 3);
    Samples out = {};
    bool ok = false;
    run([&] { ok = decode(e.container, out); });
    ASSERT_TRUE(ok);
    // Late rows are the telling ones, because each sample is predicted from decoded ones and a
    // small error would grow along the line. Row 256 of curve 2 is 100 + 3072 = 3172.
    EXPECT_EQ(out[256 * 3 + 2], 100 + 256 * 12);
    EXPECT_EQ(out[128 * 3 + 0], 100 + 128 * 10);
}

TEST_F(CompressedCurves, AStreamEndingAtItsLastNeededWordDecodesAndOneWordShortFails) {
    const enc::Encoded e = enc::encode(enc::sample_curves());
    // Four bytes are one 32-bit word of the bit stream.
    std::vector<uint8_t> shortOne(e.container.begin(), e.container.end() - 4);
    Samples out = {}, untouched = {};
    untouched.fill(77);
    out = untouched;
    bool exact = false, cut = true;
    run([&] {
        // The good stream decodes into its own array so that out is only ever offered to the cut
        // one.
        Samples tmp = {};
        exact = decode(e.container, tmp);
        cut = decode(shortOne, out);
    });
    EXPECT_TRUE(exact);
    EXPECT_FALSE(cut);
    EXPECT_EQ(out, untouched);
    // Both decodes share this log, so a count of one also shows that the complete stream logged
    // neither line.
    EXPECT_EQ(lines_with("decompress: Decode read beyond input").size(), 1u);
    EXPECT_EQ(lines_with("generate_polarity_luts: PRC Calib Data decode failure").size(), 1u);
}

TEST_F(CompressedCurves, MalformedContainersAreRefusedWithTheirMessages) {
    const std::vector<uint8_t> good = enc::encode(enc::sample_curves()).container;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* first;   // nullptr: no message at all
        const char* second;  // the failure line that follows, if any
    };
    // Byte 1 holds the version and bytes 4 to 7 the magic, low byte first: 0x48, 0x4D reads back
    // as the 4d48 in the expected message.
    std::vector<uint8_t> magic = good, version = good;
    magic[4] = 0x48;
    version[1] = 1;
    // All lengths 1: the construction gives words that do not fit the table.
    std::vector<uint8_t> ones = {0, 2, 0, 0, 0x47, 0x4D, 0, 0};
    {
        enc::BitWriter w;
        // Three 4-bit fields come before the lengths. Each length is stored as three bits holding
        // length - 1, so 24 zero bits are eight lengths of 1, and eight one-bit words would need 8
        // * 128 = 1024 entries of a 256-entry table.
        for (int r = 0; r < 3; ++r) w.put(0, 4);
        w.put(0, 24);  // eight lengths of 1
        for (uint32_t word : w.finish())
            for (int b = 0; b < 4; ++b) ones.push_back(uint8_t(word >> (8 * b)));
        for (int i = 0; i < 200; ++i) ones.push_back(0);
    }
    // "magic without bits" has one word after the magic, 32 bits, while the three fields and eight
    // lengths alone take 12 + 24 = 36.
    const Case cases[] = {
        {"three bytes", {0, 2, 0}, "generate_polarity_luts: PRC Calib Data too short @ 3 bytes", nullptr},
        {"version 1", version, nullptr, nullptr},
        {"no magic word",
         {0, 2, 0, 0, 0x47, 0x4D},
         "decompress: Decode read beyond input",
         "PRC Calib Data decode failure"},
        {"wrong magic", magic, "decompress: decode read wrong magic number 4d48", "PRC Calib Data decode failure"},
        {"magic without bits",
         {0, 2, 0, 0, 0x47, 0x4D, 0, 0, 1, 2, 3, 4},
         "decompress: Decode read beyond input",
         "PRC Calib Data decode failure"},
        {"eight lengths of one", ones, "generate_polarity_luts: PRC Calib Data decode failure", nullptr},
    };
    struct Result {
        bool ok;
        bool untouched;
        std::vector<std::string> lines;
    };
    std::vector<Result> results;
    run([&] {
        for (const Case& c : cases) {
            // Clearing per case ties the lines copied into the result to that one container.
            qumb_test::g_lines.clear();
            Samples out = {}, untouched = {};
            untouched.fill(5);
            out = untouched;
            const bool ok = decode(c.bytes, out);
            results.push_back({ok, out == untouched, qumb_test::g_lines});
        }
    });
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(results[i].ok);
        EXPECT_TRUE(results[i].untouched);
        // lines_with searches g_lines, so the case's saved lines are put back before it is asked.
        qumb_test::g_lines = results[i].lines;
        if (!c.first) {
            EXPECT_TRUE(qumb_test::g_lines.empty());
            continue;
        }
        EXPECT_EQ(lines_with(c.first).size(), 1u);
        if (c.second) {
            EXPECT_EQ(lines_with(c.second).size(), 1u);
        }
    }
}

}  // namespace
