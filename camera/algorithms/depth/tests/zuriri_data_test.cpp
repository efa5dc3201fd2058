// The structured-light host data: trailers placing references, the
// calibration's size, selection by temperature and the decoded reference
// that a failed decode leaves intact.
#include <lz4.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/depth/reference_decode.h"
#include "camera/algorithms/depth/zuriri_data.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Appends the 20-byte trailer that SetRef reads from the end of a file: index at 0, slot at 4,
// temperature at 8. The word at 16 stays zero, so the stored extra is 0. An empty body gives a
// file that is nothing but a trailer.
std::vector<uint8_t> WithTrailer(std::vector<uint8_t> body, uint32_t index, uint32_t slot, double temperature) {
    uint8_t t[20] = {};
    memcpy(t, &index, 4);
    memcpy(t + 4, &slot, 4);
    memcpy(t + 8, &temperature, 8);
    body.insert(body.end(), t, t + 20);
    return body;
}

// Builds a compressed reference: a 64-byte header followed by one LZ4 block. The raw bytes come in
// runs of 64 equal values that count up from the seed and wrap at 256, so they compress well and
// different seeds give different contents.
std::vector<uint8_t> Container(size_t n, uint8_t seed) {
    std::vector<uint8_t> raw(n);
    for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint8_t>(seed + i / 64);
    // The bound is LZ4's worst-case size, so the compression cannot run out of room.
    std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))));
    const int c = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(block.data()),
                                       static_cast<int>(n), static_cast<int>(block.size()));
    std::vector<uint8_t> out(64 + static_cast<size_t>(c), 0);
    // The first word only holds a place: the four-character mark is copied over it next, so the
    // header has to go in before the mark. The last two words are the raw and the compressed size.
    const uint32_t h[4] = {0, 1, static_cast<uint32_t>(n), static_cast<uint32_t>(c)};
    memcpy(out.data(), h, 16);
    memcpy(out.data(), "IrZv", 4);
    memcpy(out.data() + 64, block.data(), static_cast<size_t>(c));
    return out;
}

TEST(ZuririData, TrailersPlaceReferencesAndRefuseOutsideTheTable) {
    Camera c;
    std::vector<int> results;
    c.run([&] {
        CZuririData z;
        // Slot 4 index 26 is the last place of the table; slot 5 and index 27 are the first values
        // past it. The NaN file names a valid place and is refused for its temperature alone.
        // SetRef keeps pointers into these vectors, so they must live as long as the references
        // are read.
        const std::vector<uint8_t> a = WithTrailer(std::vector<uint8_t>(600, 1), 0, 2, 20.0),
                                   b = WithTrailer(std::vector<uint8_t>(600, 2), 26, 4, 30.0),
                                   slot5 = WithTrailer({}, 0, 5, 20.0), idx27 = WithTrailer({}, 27, 0, 20.0),
                                   nan = WithTrailer({}, 1, 0, __builtin_nan(""));
        fwtest::gPrinted.clear();
        results.push_back(z.SetRef(300, a.data(), static_cast<uint32_t>(a.size()), "PDE"));
        results.push_back(z.SetRef(301, b.data(), static_cast<uint32_t>(b.size()), "PDE"));
        results.push_back(z.SetRef(302, slot5.data(), static_cast<uint32_t>(slot5.size()), "PDE"));
        results.push_back(z.SetRef(303, idx27.data(), static_cast<uint32_t>(idx27.size()), "PDE"));
        results.push_back(z.SetRef(304, nan.data(), static_cast<uint32_t>(nan.size()), "PDE"));
        // Nineteen bytes are one short of a trailer, so the size check refuses the file before any
        // field is read.
        results.push_back(z.SetRef(305, a.data(), 19, "PDE"));
        results.push_back(z.SetRef(306, a.data(), static_cast<uint32_t>(a.size()), "PDE"));  // same place again
        EXPECT_EQ(Camera::count("[PDE] reference type 302 refused: slot 5 index 0"), 1u);
        EXPECT_EQ(Camera::count("[PDE] reference type 303 refused: slot 0 index 27"), 1u);
        EXPECT_EQ(z.Count(2), 1);
        EXPECT_EQ(z.Count(4), 1);
        // Type 306 took the place of type 300, so the count above stayed 1 while the identifier
        // changed. The size is 620 - 20 = 600 because the trailer is not part of the data.
        const sCPDEProcZuririSingleRef& r = z.Ref(2, 0);
        EXPECT_EQ(r.identifier, 306u);
        EXPECT_EQ(r.size, 600u);
        EXPECT_FLOAT_EQ(r.temperature, 20.0f);
        EXPECT_EQ(z.Ref(4, 26).index, 26);
        EXPECT_EQ(z.Ref(5, 0).valid, 0);

        std::vector<uint8_t> cal(CZuririData::kCalibrationBytes, 0);
        cal[0] = 7;
        results.push_back(z.SetCalib(cal.data(), static_cast<uint32_t>(cal.size()), "PDE"));
        EXPECT_EQ(z.Calibration(), cal.data());
        EXPECT_EQ(Camera::count("[PDE] PCE Calibration v7 loaded! (UUID: 00000000-0000-0000-0000-000000000000)"), 1u);
        // One byte short: the version is still read for the message, and the calibration accepted
        // before is dropped, not kept.
        results.push_back(z.SetCalib(cal.data(), static_cast<uint32_t>(cal.size() - 1), "PDE"));
        EXPECT_EQ(z.Calibration(), nullptr);  // none active
        EXPECT_EQ(Camera::count("PCE Calibration loading failed! (7, 13127 != 13128)"), 1u);
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, -1, -1, -1, 0, 0, -1}));
}

TEST(ZuririData, SelectionByTemperature) {
    Camera c;
    c.run([&] {
        CZuririData z;
        std::vector<std::vector<uint8_t>> files;
        // Five references 5 degrees apart, 20 to 40, at indexes 0 to 4 of slot 1.
        for (uint32_t i = 0; i < 5; ++i) files.push_back(WithTrailer(std::vector<uint8_t>(64), i, 1, 20.0 + 5.0 * i));
        for (uint32_t i = 0; i < 5; ++i)
            z.SetRef(256 + i, files[i].data(), static_cast<uint32_t>(files[i].size()), "PDE");
        const struct {
            float t;
            uint32_t index;
        } cases[] = {{-40.0f, 0}, {19.9f, 0}, {22.4f, 0}, {22.6f, 1}, {31.0f, 2}, {39.9f, 4}, {500.0f, 4}, {1e30f, 4}};
        // With a step of 5 the index is (t - 20 + 2.5) / 5, truncated: 22.4 gives 4 / 5 = 0, 22.6
        // gives 5 / 5 = 1 and 31 gives 13 / 5 = 2. The values far outside the table end at its
        // first or last filled place.
        for (const auto& k : cases) EXPECT_EQ(z.SelectRef(1, k.t, false), k.index) << k.t;
        EXPECT_EQ(z.LastSlot(), 1u);
        // The fixed index counts only when the caller asks for it: the same 20 degrees gives 3
        // with the flag and 0 without.
        z.FixRef(3);
        EXPECT_EQ(z.SelectRef(1, 20.0f, true), 3u);
        EXPECT_EQ(z.SelectRef(1, 20.0f, false), 0u);
        // One reference: the step is taken against an empty record and
        // the index clamps to 0.
        const std::vector<uint8_t> one = WithTrailer(std::vector<uint8_t>(64), 0, 3, 40.0);
        z.SetRef(300, one.data(), static_cast<uint32_t>(one.size()), "PDE");
        // The step is 0 - 40 = -40 and the offset 90 - 40 - 20 = 30; 30 / -40 truncates to 0.
        EXPECT_EQ(z.SelectRef(3, 90.0f, false), 0u);
        EXPECT_EQ(z.SelectRef(0, 90.0f, false), 0u);  // empty slot
    });
}

TEST(ZuririData, FailedDecodeKeepsTheLastGoodReference) {
    Camera c;
    c.run([&] {
        CZuririData z;
        const std::vector<uint8_t> good = WithTrailer(Container(300000, 3), 0, 1, 20.0);
        std::vector<uint8_t> broken = WithTrailer(Container(300000, 9), 1, 1, 25.0);
        // The header, the first 100 bytes of the block and its last 20 stay valid, so decoding
        // starts normally and fails after it has written output.
        for (size_t i = 64 + 100; i < broken.size() - 40; ++i) broken[i] = 0xFF;  // fails halfway
        const std::vector<uint8_t> raw = WithTrailer(std::vector<uint8_t>(511, 5), 2, 1, 30.0);
        z.SetRef(256, good.data(), static_cast<uint32_t>(good.size()), "PDE");
        z.SetRef(257, broken.data(), static_cast<uint32_t>(broken.size()), "PDE");
        z.SetRef(258, raw.data(), static_cast<uint32_t>(raw.size()), "PDE");
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(z.SmartRef(z.Ref(1, 0), data, size, "PDE"));
        EXPECT_EQ(size, 300000u);
        const uint8_t* held = data;
        // A copy of the contents, since comparing pointers alone would not show a buffer that was
        // partly overwritten.
        const std::vector<uint8_t> before(held, held + size);
        fwtest::gPrinted.clear();
        EXPECT_FALSE(z.SmartRef(z.Ref(1, 1), data, size, "PDE"));
        EXPECT_EQ(Camera::count("ZuririSetSmartRef LZ4 Error=-5! (DT=257 IDX=1 25.000000 Size=" +
                                std::to_string(broken.size() - 20) + ")"),
                  1u);
        EXPECT_EQ(data, held);  // the channel keeps the last good one, intact
        EXPECT_TRUE(std::equal(before.begin(), before.end(), held));
        EXPECT_EQ(z.DecodedIdentifier(), 256u);
        // The same reference again: no new decode.
        ASSERT_TRUE(z.SmartRef(z.Ref(1, 0), data, size, "PDE"));
        EXPECT_EQ(data, held);
        // A raw reference under 512 bytes is used as it is, after a warning.
        ASSERT_TRUE(z.SmartRef(z.Ref(1, 2), data, size, "PDE"));
        EXPECT_EQ(Camera::count("ZuririSetSmartRef size too small (511 512)!"), 1u);
        EXPECT_EQ(size, 511u);
        // The raw path hands out the file's own memory, and identifier 0 says that no decoded
        // reference is current any more.
        EXPECT_EQ(data, raw.data());
        EXPECT_EQ(z.DecodedIdentifier(), 0u);
    });
}

}  // namespace
}  // namespace camtest
