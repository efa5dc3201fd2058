// The lateral-leakage load: the block-35 record and its 'CLUT' blob read
// through the nested byte views, the curves, and every refusal.
#include <cmath>
#include <cstring>
#include <vector>

#include "display/framebuffer/colour/lateral_leakage.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::ByteLevel;
using GLB::LateralLeakageHandler;
using qumb_test::lines_with;
using Bytes = std::vector<uint8_t>;

// Low byte first, built by shifts, so the bytes do not depend on the machine's own order.
void u16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void u32(Bytes& b, uint32_t v) { u16(b, uint16_t(v)), u16(b, uint16_t(v >> 16)); }
// Eight bytes, a signed numerator and then an unsigned denominator: 10 and 4 read back as 2.5.
void rational(Bytes& b, int32_t n, uint32_t d) { u32(b, uint32_t(n)), u32(b, d); }

// Temperature keys 3, brightness keys 5 (10, 20, 30, 40, 50), split key 20:
// split index 2, 9 records.
Bytes payload(int32_t split = 20, uint16_t tCount = 3, uint16_t bCount = 5) {
    // Two arrays of twenty 4-byte keys sit back to back: temperature at 8, brightness at 8 + 80 =
    // 88, and the split key follows at 88 + 80 = 168.
    Bytes p(360, 0);
    const uint32_t one = 1;
    std::memcpy(&p[0], &one, 4);
    // All twenty slots are filled whatever the counts say, so a case can change a count without
    // leaving zero keys behind it.
    for (int i = 0; i < 20; ++i) {
        const int32_t t = i * 5, b = (i + 1) * 10;
        std::memcpy(&p[8 + 4 * i], &t, 4);
        std::memcpy(&p[88 + 4 * i], &b, 4);
    }
    std::memcpy(&p[168], &split, 4);
    std::memcpy(&p[340], &tCount, 2);
    std::memcpy(&p[342], &bCount, 2);
    return p;
}

// One entry, the records, one grid, and two curves: an empty one and
// sRGB encoding up to 0.5, decoding from there.
Bytes blob(uint32_t records = 9, uint16_t entryValues = 2) {
    Bytes b;
    u32(b, LateralLeakageHandler::kTag);
    u16(b, 1);
    u16(b, 1);  // E
    // The value count is only a claim: two values of each kind are written below whatever it says,
    // which lets a case ask for 0xFFFF.
    u16(b, 7), u16(b, entryValues);
    for (int i = 0; i < 2; ++i) u32(b, 0x100 + i);
    for (int i = 0; i < 2; ++i) u16(b, uint16_t(i));
    // Six 16-bit values make a record of 12 bytes, so asking for one record fewer shortens the
    // blob by 12.
    for (uint32_t i = 0; i < records * 6; ++i) u16(b, uint16_t(i));
    u16(b, 1);  // G
    for (int p = 0; p < 289; ++p) {
        for (int w = 0; w < 8; ++w) u32(b, uint32_t(p));
        u16(b, 9);
    }
    u16(b, 2);  // C
    u16(b, 0);  // an empty descriptor
    // The rational between the two kind bytes is where the second segment starts. The descriptor
    // is 1 + 8 + 1 = 10 bytes, and 12 with its length in front.
    Bytes curve = {3};
    rational(curve, 1, 2);
    curve.push_back(4);
    u16(b, uint16_t(curve.size()));
    b.insert(b.end(), curve.begin(), curve.end());
    return b;
}

const uint32_t kOffsets[1] = {0};

class LateralLeakage : public qumb_test::QumbTest {};

TEST_F(LateralLeakage, TheByteReaderStaysInsideItsViews) {
    double half = 0, zero = 0;
    uint8_t fourth = 0xFF;
    bool both = false;
    run([&] {
        Bytes r = {0x0A, 0, 0, 0, 4, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0};
        ByteLevel l = {r.data(), uint32_t(r.size()), uint32_t(r.size()), nullptr, false};
        half = LateralLeakageHandler::read_rational(&l);
        // A zero denominator does not fail the read: 7/0 gives the numerator, 7.0, and logs one
        // line.
        zero = LateralLeakageHandler::read_rational(&l);
        Bytes ten(10, 0x11);
        ByteLevel blob = {ten.data(), 10, 10, nullptr, false};
        // This view has no data pointer of its own and reaches its bytes through the parent,
        // limited to 3 of the parent's 10.
        ByteLevel view = {nullptr, 3, 3, &blob, false};
        for (int i = 0; i < 3; ++i) LateralLeakageHandler::read_u8(&view);
        // The fourth read passes the view's limit and gives 0. It marks the parent exhausted too,
        // though the parent holds more than three bytes.
        fourth = LateralLeakageHandler::read_u8(&view);
        both = view.exhausted && blob.exhausted;
    });
    EXPECT_EQ(half, 2.5);
    EXPECT_EQ(zero, 7.0);
    EXPECT_EQ(lines_with("denominator = 0").size(), 1u);
    EXPECT_EQ(fourth, 0u);
    EXPECT_TRUE(both);
}

TEST_F(LateralLeakage, ABlobLoadsItsRecordsGridsAndCurves) {
    // The starting values differ from the expected ones, so a result that is never written fails
    // the test.
    uint32_t status = 99, records = 0, curves = 0;
    double headStart = -1, low = 0, high = 0;
    bool emptyCurve = false;
    uint8_t state[64] = {};
    unsigned told = 0;
    run([&] {
        LateralLeakageHandler h;
        h.set_register_offsets(kOffsets);
        h.set_listener([](void* c) { ++*static_cast<unsigned*>(c); }, &told);
        const Bytes p = payload(), b = blob();
        status = h.set(p.data(), b.data(), uint32_t(b.size()));
        records = h.records(), curves = h.curves();
        emptyCurve = h.curve(0) && !h.curve(0)->head();
        // The head is the later of the two segments, the one starting at 0.5, not the one that
        // covers the low inputs.
        headStart = h.curve(1)->head()->start;
        // One input on each side of 0.5: 0.25 is encoded to about 0.537 and 0.75 is decoded to
        // about 0.522.
        low = h.curve(1)->evaluate(0.25), high = h.curve(1)->evaluate(0.75);
        h.state(state);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(records, 9u);
    EXPECT_EQ(curves, 2u);
    EXPECT_TRUE(emptyCurve);
    EXPECT_EQ(headStart, 0.5);
    EXPECT_NEAR(low, 1.055 * std::pow(0.25, 1 / 2.4) - 0.055, 1e-5);
    EXPECT_NEAR(high, std::pow((0.75 + 0.055) / 1.055, 2.4), 1e-5);
    EXPECT_EQ(told, 1u);
    EXPECT_EQ(state[0], 1u);
    EXPECT_EQ(state[5], 1u);  // loaded
}

TEST_F(LateralLeakage, RefusalsKeepOrDropWhatWasLoaded) {
    struct Case {
        const char* what;
        Bytes p, b;
        uint32_t status;
        // Here a kBadArgument leaves the earlier load in place, while a kRefused drops it, so the
        // handler is then not loaded.
        bool loadedAfter;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"a wrong tag: the earlier data stays", payload(), Bytes{1, 2, 3, 4, 1, 0}, GLB::kBadArgument, true});
    cases.push_back(
        {"21 temperature keys: refused, the earlier data stays", payload(20, 21), blob(), GLB::kBadArgument, true});
    // 25 falls between the brightness keys 20 and 30; the split key must equal one of them.
    cases.push_back({"a split key that is not a brightness key", payload(25), blob(), GLB::kRefused, false});
    cases.push_back(
        {"an entry claiming more values than the blob holds", payload(), blob(9, 0xFFFF), GLB::kRefused, false});
    {
        // kind 3, 1/2, kind 4, then 1/2 again and kind 4.
        Bytes b = blob();
        // This cuts the last curve, a 2-byte length and its 10 bytes. The curve count of 2 stays,
        // so the descriptor built below takes its place.
        b.resize(b.size() - 12);
        Bytes curve = {3};
        rational(curve, 1, 2);
        curve.push_back(4);
        rational(curve, 1, 2);
        curve.push_back(4);
        u16(b, uint16_t(curve.size()));
        b.insert(b.end(), curve.begin(), curve.end());
        cases.push_back({"a second start equal to the first", payload(), b, GLB::kRefused, false});
    }
    cases.push_back({"fewer records than the counts ask", payload(20, 3, 5), blob(8), GLB::kRefused, false});
    std::vector<std::pair<uint32_t, bool>> got;
    run([&] {
        for (const Case& c : cases) {
            // A fresh handler takes a good load before each case; without it, loaded() could not
            // tell data that was dropped from data that never arrived.
            LateralLeakageHandler h;
            h.set_register_offsets(kOffsets);
            const Bytes p = payload(), b = blob();
            EXPECT_EQ(h.set(p.data(), b.data(), uint32_t(b.size())), 0u);
            const uint32_t s = h.set(c.p.data(), c.b.data(), uint32_t(c.b.size()));
            got.push_back({s, h.loaded()});
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].status) << cases[i].what;
        EXPECT_EQ(got[i].second, cases[i].loadedAfter) << cases[i].what;
    }
    EXPECT_TRUE(lines_with("error parsing curve descriptor").empty());
}

}  // namespace
