// The APS record from the module's blocks: the distortion blocks' copy,
// the optical-offset estimate and each class's additions, the extrinsic
// blocks' temperature terms, and the container's OIS and APS merges.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

// Frees whatever parser the slot held before storing the new one, so p has to be heap-allocated
// and the caller gives it up to the container. The block address is only recorded, not copied: its
// bytes have to stay in place for as long as the container may read them.
void NvmDualCameraTestAccess::Install(CNVMParserDualCamera* c, eBlockKind kind, CNVMBlockParser* p,
                                      const uint8_t* block) {
    delete c->mParser[kind];
    c->mParser[kind] = p;
    c->mBlockAt[kind] = block;
}

namespace {

using nvmtest::count;
using Access = NvmDualCameraTestAccess;

// Returns the float's raw bit pattern, copied with memcpy because a pointer cast would break the
// aliasing rules. Comparing patterns tells -0.0f from 0.0f, which a plain float comparison treats
// as equal; the offset cases depend on that difference.
uint32_t bits(float f) {
    uint32_t b = 0;
    memcpy(&b, &f, 4);
    return b;
}

// A container over an empty revision-4 image, its build information set.
struct Owner {
    // Sized and zeroed before the constructor body fills in the header bytes. The container is
    // built over this storage, and since the destructor body runs before members are destroyed,
    // the container is deleted while the image still exists.
    std::vector<uint8_t> image = std::vector<uint8_t>(256);
    CNVMParserDualCamera* c = nullptr;
    explicit Owner(uint16_t project, uint16_t build = 0, uint16_t version = 0) {
        image[0] = 0xFE;
        image[2] = 4;
        c = CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0);
        // Sets the build information directly, since the image holds only the two header bytes and
        // zeros. Note the order: the constructor takes build before version, while this call
        // passes version first.
        Access::Project(c, project, version, build);
    }
    ~Owner() { delete c; }
};

// An H2/H4 distortion payload as the block layout places it: efl 4.0 at
// 11, chart z-estimates (halves) 10, 20, 30 at 222-226 and none at 228,
// the reference temperatures 20 and 30 at 230 and 232, the APS model 0.5 /
// 2.0 at 238, no optical offset at 246.
struct Dist : nvmtest::Bytes {
    // The halves decode as sign, five exponent bits and ten fraction bits: 0x4900 is 8 * 1.25 =
    // 10, 0x4D00 is 16 * 1.25 = 20 and 0x4F80 is 16 * 1.875 = 30. Offsets not written here stay
    // zero, so a test can add a field without clearing anything first.
    explicit Dist(uint8_t version) : Bytes(512) {
        b[0] = version;
        f32(11, 4.0f);
        half(222, 0x4900);
        half(224, 0x4D00);
        half(226, 0x4F80);
        half(230, 0x4D00);
        half(232, 0x4F80);
        f32(238, 0.5f);
        f32(242, 2.0f);
    }
};

// Runs a parser's APS copy once and deletes it.
uint32_t aps(CNVMBlockParser* p, sApsCalData& a) {
    // The cast is unchecked, so p has to come from a factory whose class derives from the
    // distortion base. The result is kept in a local because the parser is gone by the time it is
    // returned; the caller must not use p again.
    const uint32_t r = static_cast<CNVMParserDistCalBase*>(p)->GetAPSCalData(&a);
    delete p;
    return r;
}

TEST(ApsFromBlocks, TheCommonCopyAndTheOpticalOffsetEstimate) {
    fwtest::Rig rig;
    rig.run([] {
        // Three charts: the mean of efl - z / 1000, in single precision.
        const float e = 4.0f;
        // Works out as (3.99 + 3.98 + 3.97) / 3, about 3.98. The test compares bit patterns, so
        // the grouping and the single-precision type matter: a sum that is equal on paper but
        // added in another order could differ in its last bit.
        const float three = ((e - 10.0f / 1000) + (e - 20.0f / 1000) + (e - 30.0f / 1000)) / 3;
        // Four charts: the nearest through the thin lens at -1/K mm.
        const double k = -0.008189136291795305;
        // With efl 4.0 the reciprocal is 0.25, and 1 / (0.25 - 0.008189) is about 4.1355; taking
        // off 10 / 1000 leaves about 4.1255. The lens step runs in double and is narrowed once, at
        // the end.
        const float t0 = static_cast<float>(1.0 / (0.25 + k) - static_cast<double>(10.0f / 1000));
        // Adds 3.96, 3.97 and 3.98 to the lens term, innermost first, and takes a quarter: about
        // 16.0355 / 4 = 4.0089. The nesting fixes the rounding order that the bit comparison
        // relies on.
        const float four = ((e - 40.0f / 1000) + ((e - 30.0f / 1000) + ((e - 20.0f / 1000) + t0))) * 0.25f;
        struct {
            uint16_t project, build;
            bool far;
            // An estimate is expected only for a stored +0.0f on a matching project and build:
            // build 0x51 and project 0x28 keep their zero, 1.75 passes through, and -0.0f counts
            // as a stored value although it compares equal to zero.
            float stored;
            float offset;
        } cases[] = {{0x36, 0x50, false, 0.0f, three}, {0x2C, 0x50, false, 0.0f, three},
                     {0x3F, 0x50, true, 0.0f, four},   {0x36, 0x51, false, 0.0f, 0.0f},
                     {0x28, 0x50, false, 0.0f, 0.0f},  {0x28, 0x50, false, 1.75f, 1.75f},
                     {0x36, 0x50, false, -0.0f, -0.0f}};
        // This k is the table row and hides the lens constant of the same name above.
        for (const auto& k : cases) {
            Owner o(k.project, k.build);
            Dist d(1);
            d.f32(246, k.stored);
            // 0x5100 is 32 * 1.25 = 40, the fourth chart. Its presence is what moves the expected
            // offset from the three-chart mean to the four-chart one.
            if (k.far) d.half(228, 0x5100);
            sApsCalData a{};
            EXPECT_EQ(aps(distcal::CreateH2V1("D", o.c, d.b.data()), a), 0u);
            EXPECT_EQ(bits(a.distFocusDac), bits(k.offset)) << std::hex << k.project << " " << k.build;
            // Q16 keeps 16 fraction bits, so 4.0 becomes 4 * 65536 = 262144.
            EXPECT_EQ(a.EFL, 4 * 65536);
            EXPECT_EQ(a.dynamicDistortionFactor_m, 0.5f);
            EXPECT_EQ(a.dynamicDistortionFactor_b, 2.0f);
            EXPECT_EQ(a.pflZEstimate, 30.0f);
            // Four stored charts fill five places: the third value is repeated at index 3 and the
            // fourth chart goes to index 4, staying 0 when the block has none.
            const float z[5] = {10, 20, 30, 30, k.far ? 40.0f : 0.0f};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(a.distFocusPfl[i], z[i]) << i;
            EXPECT_EQ(a.sensitivityWord, 0);
        }
        // The focal length in Q16 saturates; the Y6x generation repeats it.
        Owner o(0x39);
        for (float efl : {1e6f, -1e6f, 2.5f}) {
            Dist d(2);
            d.f32(11, efl);
            sApsCalData a{};
            EXPECT_EQ(aps(distcal::CreateH4Y6xBase("D", o.c, d.b.data()), a), 0u);
            // 1e6 * 65536 is about 6.6e10, far beyond 32 bits, so both large inputs have to clamp
            // to the limits. 2.5 is in range and gives 2.5 * 65536 = 163840.
            const int32_t q = efl > 1e5f ? INT32_MAX : efl < -1e5f ? INT32_MIN : 163840;
            EXPECT_EQ(a.EFL, q);
            EXPECT_EQ(a.sensitivityWord, q);
        }
        // No block, or a PA block: nothing written, 1.
        sApsCalData a{};
        // A marker value: a zeroed record could not show whether a refused copy had written a zero
        // here.
        a.EFL = 7;
        Dist d(1);
        for (CNVMBlockParser* p :
             {distcal::CreateH2V1("D", o.c, nullptr), distcal::CreatePAV1("Pa", o.c, d.b.data())}) {
            // Set on each parser before its copy runs, because the counts after the loop look for
            // the error text that the copy prints.
            p->DbgLevelSet(kDbgLevelError);
            EXPECT_EQ(aps(p, a), 1u);
        }
        EXPECT_EQ(a.EFL, 7);
        EXPECT_EQ(count("Distortion Calibration Data not available."), 1u);
        EXPECT_EQ(count("Pa: GetAPSCalData: Not supported"), 1u);
    });
}

TEST(ApsFromBlocks, EachClassAddsItsOwnFields) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x28);
        using Create = CNVMBlockParser* (*)(const char*, CNVMParserDualCamera*, const uint8_t*);
        // The extension fields: halves 1, 2, 3 and the flag after them.
        auto extension = [](Dist& d, size_t at) {
            // Three two-byte halves and then the flag, so the fields end at at + 6. Starting at
            // 283 they occupy 283 to 288 with the flag at 289; starting at 287 the flag falls at
            // 293.
            d.half(at, 0x3C00);
            d.half(at + 2, 0x4000);
            d.half(at + 4, 0x4200);
            // Deliberately neither 0 nor 1: the record is expected to hold 1, so the copy has to
            // reduce the flag to a truth value instead of passing the byte on.
            d.b[at + 6] = 9;
        };
        struct {
            Create create;
            uint8_t version;
            size_t extensionAt;  // 0: none
            bool refTemps;
        } cases[] = {{distcal::CreateH2V9, 9, 0, true},         {distcal::CreateH2V10, 10, 0, true},
                     {distcal::CreateH2V11, 11, 283, true},     {distcal::CreateH2V12, 12, 283, true},
                     {distcal::CreateMOV2, 2, 287, false},      {distcal::CreateH4M83BaseV2, 4, 287, false},
                     {distcal::CreateH4Format1, 1, 287, false}, {distcal::CreateH4Format3, 4, 287, false},
                     {distcal::CreateH4Format2, 1, 0, false},   {distcal::CreateH2V1, 1, 0, false}};
        for (const auto& k : cases) {
            Dist d(k.version);
            if (k.extensionAt) extension(d, k.extensionAt);
            const bool h2v12 = k.create == distcal::CreateH2V12;
            if (h2v12) {
                // These two halves, 4.0 and 5.0, directly follow the flag at 289. H2V12 is the one
                // row that is expected to fill the extra fields and mark the auxiliary value
                // valid.
                d.half(290, 0x4400);
                d.half(292, 0x4500);
            }
            sApsCalData a{};
            EXPECT_EQ(aps(k.create("D", o.c, d.b.data()), a), 0u);
            // Points at the last class name in the printed log, so a failing row identifies
            // itself. It is taken after the copy because more printing can move the string's
            // storage; the text runs on to the end of the log.
            const char* name = fwtest::gPrinted.c_str() + fwtest::gPrinted.rfind("CNVMParser");
            EXPECT_EQ(a.apsRefTemp.value[0], k.refTemps ? 20.0 : 0.0) << name;
            EXPECT_EQ(a.apsRefTemp.value[1], k.refTemps ? 30.0 : 0.0) << name;
            const bool h2v11 = k.create == distcal::CreateH2V11;
            EXPECT_EQ(a.pflErrorMacroUm, k.extensionAt ? 1.0f : 0.0f) << name;
            EXPECT_EQ(a.pflErrorInfUm, k.extensionAt ? 2.0f : 0.0f) << name;
            EXPECT_EQ(a.pflErrorAux, k.extensionAt && !h2v11 ? 3.0f : 0.0f) << name;
            // H2V11's flag is the byte after its two halves (the third half's low byte: 0x00).
            EXPECT_EQ(a.pflErrorFdrValid, k.extensionAt && !h2v11 ? 1 : 0) << name;
            EXPECT_EQ(a.pflErrorAuxValid, h2v12 ? 1 : 0) << name;
            EXPECT_EQ(a.pflErrorExtra[0], h2v12 ? 4.0f : 0.0f) << name;
            EXPECT_EQ(a.pflErrorExtra[1], h2v12 ? 5.0f : 0.0f) << name;
        }
        // H2V11's flag byte set: valid.
        Dist v11(11);
        // No extension is written in this block, so the two halves before the flag are zero and
        // this byte alone has to turn the valid flag on.
        v11.b[287] = 1;
        sApsCalData a{};
        aps(distcal::CreateH2V11("D", o.c, v11.b.data()), a);
        EXPECT_EQ(a.pflErrorFdrValid, 1);
        // H2V3: a code and a value at the block's end.
        Dist v3(3);
        v3.u16(433, 0x1234);
        // 0x3E00 is 1 * 1.5, the value expected below.
        v3.half(435, 0x3E00);
        a = {};
        aps(distcal::CreateH2V3("D", o.c, v3.b.data()), a);
        EXPECT_EQ(a.distAuxCode, 0x1234);
        EXPECT_EQ(a.distAuxValue, 1.5f);
    });
}

TEST(ApsFromBlocks, TheOverlayTwinsAndTheChartBlock) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x3E);
        Dist d(1);
        // Being nonzero, the stored offset is expected to come through as it is, without an
        // estimate.
        d.f32(246, 0.75f);
        d.half(228, 0x5100);
        sApsCalData a{};
        auto* wide = static_cast<CNVMParserDistCalBase*>(distcal::CreateH4Y6xSWideBase("D", o.c, d.b.data()));
        EXPECT_EQ(wide->GetAPSCalDataOL(&a), 0u);
        EXPECT_EQ(a.apsOlValid, 1);
        EXPECT_EQ(a.apsOlModelLinear[0], 0.5f);
        EXPECT_EQ(a.apsOlModelLinear[1], 2.0f);
        EXPECT_EQ(a.apsOlEflQ16, 4 * 65536);
        EXPECT_EQ(a.apsOlPflZRef, 30.0f);
        EXPECT_EQ(a.apsOlPflZ[3], 30.0f);
        EXPECT_EQ(a.apsOlPflZ[4], 40.0f);
        EXPECT_EQ(a.apsOlOpticalOffset, 0.75f);
        // The overlay copy fills its own twin fields and leaves the main ones alone, so the main
        // focal length still has its initial zero.
        EXPECT_EQ(a.EFL, 0);
        delete wide;
        // Without a block the overlay is marked invalid; a class without
        // an overlay leaves the flag.
        auto* none = static_cast<CNVMParserDistCalBase*>(distcal::CreateH4Format2("D", o.c, nullptr));
        // The record is reused on purpose: its valid flag is still 1 from the wide parser, so
        // reading 0 afterwards proves the call cleared it.
        EXPECT_EQ(none->GetAPSCalDataOL(&a), 1u);
        EXPECT_EQ(a.apsOlValid, 0);
        delete none;
        // 7 is neither valid nor invalid, which shows that a class without an overlay returns 1
        // and does not touch the flag at all.
        a.apsOlValid = 7;
        auto* plain = static_cast<CNVMParserDistCalBase*>(distcal::CreateH2V1("D", o.c, d.b.data()));
        EXPECT_EQ(plain->GetAPSCalDataOL(&a), 1u);
        EXPECT_EQ(a.apsOlValid, 7);
        delete plain;
        // The chart block: model at 393, offset at 401, z-estimates and
        // DAC codes of charts 0, 1, 2, 2, 3; two projects replace or add.
        nvmtest::Bytes v5(512);
        v5.b[0] = 5;
        v5.f32(6, 3.5f);
        v5.f32(393, 0.25f);
        v5.f32(397, 8.0f);
        v5.f32(401, 1.25f);
        v5.f24(405, 0.75f);
        // The last code is 0xFFFE so that the signed reading is tested: as a 16-bit two's
        // complement number it is -2, not 65534.
        const uint16_t z[4] = {0x4900, 0x4D00, 0x4F80, 0x5100}, dac[4] = {100, 200, 300, 0xFFFE};
        for (int i = 0; i < 4; ++i) {
            // The z-estimates are packed two bytes apart, at 345, 347, 349 and 351, while the DAC
            // codes sit ten bytes apart, at 293, 303, 313 and 323.
            v5.half(345 + 2 * i, z[i]);
            v5.u16(293 + 10 * i, dac[i]);
        }
        struct {
            uint8_t project, version;
            float m, b, slope;
        } cases[] = {{0x23, 0x1B, 0.0014017592184245586f, 4.138919830322266f, 0.0f},
                     {0x19, 0x0E, 0.25f, 8.0f, 0.75f},
                     {0x19, 0x0F, 0.25f, 8.0f, 0.0f}};
        for (const auto& k : cases) {
            sApsCalData r{};
            // Module and version are inputs here, set before the copy. The container stays at
            // project 0x3E for all three rows, so the differing results have to come from the
            // record's own fields. Project 0x23 with version 0x1B replaces the block's model of
            // 0.25 and 8.0; 0x19 takes the slope at 405 for version 0x0E but not for 0x0F.
            r.cameraModule = k.project;
            r.cameraVer = k.version;
            EXPECT_EQ(aps(distcal::CreateV5("D", o.c, v5.b.data()), r), 0u);
            EXPECT_EQ(r.dynamicDistortionFactor_m, k.m);
            EXPECT_EQ(r.dynamicDistortionFactor_b, k.b);
            EXPECT_EQ(r.EFL_Model_Temp_COE, k.slope);
            // 3.5 * 65536 = 229376.
            EXPECT_EQ(r.EFL, 229376);
            EXPECT_EQ(r.distFocusDac, 1.25f);
            EXPECT_EQ(r.pflZEstimate, 30.0f);
            const float zs[5] = {10, 20, 30, 30, 40};
            const int16_t codes[5] = {100, 200, 300, 300, -2};
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(r.distFocusPfl[i], zs[i]);
                EXPECT_EQ(r.colorAfRawCodes[i], codes[i]);
            }
        }
    });
}

// Per-pair extrinsic block at 0: temperature 45 (half at 58 or 40), the
// slope 0.002 (float24 at 51 or 33).
nvmtest::Bytes extBlock(uint8_t version, bool short_) {
    nvmtest::Bytes e(128);
    e.b[0] = version;
    e.b[11] = 3;
    // The short layout has both fields 18 bytes earlier, 58 to 40 and 51 to 33. 0x51A0 is 32 *
    // 1.40625 = 45.
    e.half(short_ ? 40 : 58, 0x51A0);
    e.f24(short_ ? 33 : 51, 0.002f);
    return e;
}

TEST(ApsFromBlocks, ExtrinsicBlocksGiveTheTemperatureTerms) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x39);
        tagRCAM_FLOAT_24 t{};
        // 0.002 has no exact 24-bit form, so the expected slope goes through the same packing as
        // the block's. Comparing with the plain 0.002f would bring in the rounding difference.
        CNVMParserDualCamera::Float32ToFloat24(0.002f, t);
        const double defl = CNVMParserDualCamera::Float24ToFloat32(t);
        using Create = CNVMBlockParser* (*)(const char*, CNVMParserDualCamera*, const uint8_t*);
        struct {
            Create create;
            uint8_t version;
            // The first flag selects the block layout. The second marks the class that also stores
            // the slope before it is multiplied by 1000; the others leave that field at zero.
            bool short_, unscaled;
        } cases[] = {{extcal::CreateH2V3, 3, false, false},
                     {extcal::CreateH4Y6xBase, 1, false, false},
                     {extcal::CreateH2V5, 5, true, false},
                     {extcal::CreateH2V6, 6, true, true}};
        for (const auto& k : cases) {
            nvmtest::Bytes e = extBlock(k.version, k.short_);
            auto* p = static_cast<CNVMParserExtCalBase*>(k.create("E", o.c, e.b.data()));
            sApsCalData a{};
            EXPECT_EQ(p->GetAPSCalData(&a), 0u);
            EXPECT_EQ(a.eflTempCoeff, 45.0f) << int(k.version);
            EXPECT_EQ(a.PFL_Temp, 45.0f);
            // The product is formed in double and narrowed afterwards, because the comparison is
            // exact.
            EXPECT_EQ(a.EFL_Model_Temp_COE, static_cast<float>(defl * 1000));
            EXPECT_EQ(a.extCalAux, k.unscaled ? static_cast<float>(defl) : 0.0f);
            delete p;
        }
        // The flat block: chart distances, then the wide or the tele terms.
        nvmtest::Bytes v2(128);
        v2.b[0] = 2;
        const float charts[10] = {0, 0, 0, 0, 0, 0, 400, 700, 1000, 2000};
        // Three-byte floats indexed from offset 2, so charts 6 to 9 lie at 20, 23, 26 and 29. The
        // six leading zeros only keep the array index equal to the chart index.
        for (int i = 6; i < 10; ++i) v2.f24(2 + 3 * i, charts[i]);
        v2.f24(44, 0.5f);   // wide slope
        v2.f24(47, 0.25f);  // tele slope
        // 0x4E40 is 16 * 1.5625 = 25, the temperature that goes with the wide slope; the half at
        // 60 is 45 and goes with the tele slope.
        v2.half(54, 0x4E40);
        v2.half(60, 0x51A0);
        struct {
            // Projects are decimal in this table: 25 is 0x19, and 35 with version 27 is 0x23 with
            // 0x1B. Project 25 takes the wide pair, 24 the tele pair, 35 the wide slope without a
            // temperature, and 40 neither, though its chart distances are still copied.
            uint16_t project, version;
            float temp, slopeX1000;
        } flat[] = {{25, 0, 25.0f, 500.0f}, {24, 0, 45.0f, 250.0f}, {35, 27, 0.0f, 500.0f}, {40, 0, 0.0f, 0.0f}};
        for (const auto& k : flat) {
            // One container serves all rows, so its project is rewritten before each parser is
            // created.
            Access::Project(o.c, k.project, k.version);
            auto* p = static_cast<CNVMParserExtCalBase*>(extcal::CreateV2("E", o.c, v2.b.data()));
            sApsCalData a{};
            EXPECT_EQ(p->GetAPSCalData(&a), 0u);
            EXPECT_EQ(a.eflTempCoeff, k.temp) << k.project;
            EXPECT_EQ(a.PFL_Temp, k.temp);
            EXPECT_EQ(a.EFL_Model_Temp_COE, k.slopeX1000);
            const float d[4] = {400, 700, 1000, 2000};
            for (int i = 0; i < 4; ++i) EXPECT_EQ(a.distCoeffs[i], d[i]);
            delete p;
        }
    });
}

// Stand-ins for the kinds whose classes come with their own blocks: each
// records that it ran and what it was given.
struct FakeAps : CNVMParserAPSComCalBase {
    FakeAps(CObject* parent, uint8_t mark, uint32_t answer = 0)
        : CNVMParserAPSComCalBase("FakeAps", parent, nullptr), mark(mark), answer(answer) {}
    uint32_t GetAPSCalData(sApsCalData* a) override {
        // The build field is borrowed as a trace: reading the mark back tells which of the
        // installed blocks the merge ran, and 0 means that none did.
        a->cameraBuild = mark;
        return answer;
    }
    uint8_t mark;
    uint32_t answer;
};
struct FakeMulti : CNVMParserDualBuildInfoBase {
    explicit FakeMulti(CObject* parent) : CNVMParserDualBuildInfoBase("FakeMulti", parent, nullptr) {}
    uint32_t ParseDistCalData(sDistortionCalData*) override { return 0; }
    // The lens-temperature test installs this parser in one pass and leaves it out in the other;
    // the corrected offset is expected only when it is there.
    uint16_t GetMultiBuildInfoConfigNumber() override { return 0x95; }
};
struct FakeVaskel : CNVMParserVaskelCalBase {
    explicit FakeVaskel(CObject* parent) : CNVMParserVaskelCalBase("FakeVaskel", parent, nullptr) {}
    uint32_t GetOISCalData(sOisCalData* o, float fudge) override {
        // Echoes the factor it was handed, so a test can see what the container passed in.
        o->calFudgeFactor = fudge;
        return 0;
    }
    uint32_t GetAPSCalData(sApsCalData* a) override {
        a->vaskelBiasReg = 0x55;
        return 0;
    }
};
struct FakeReCal : CNVMParserVaskelReCalBase {
    explicit FakeReCal(CObject* parent) : CNVMParserVaskelReCalBase("FakeReCal", parent, nullptr) {}
    uint32_t GetOISCalData(sOisCalData* o, CNVMParserVaskelCalBase* cal) override {
        // The sign reports whether the container supplied the first Vaskel parser along with the
        // record.
        o->margin = cal ? 2.0f : -2.0f;
        // Multiplies instead of assigning, which makes the order visible: the result is right only
        // if the first parser has already written the factor.
        o->calFudgeFactor *= 4;
        return 0;
    }
    float GetFudgeFactor() override { return 0.5f; }
};

TEST(ApsFromBlocks, TheApsMergeChoosesItsBlockBySource) {
    fwtest::Rig rig;
    rig.run([] {
        // Nothing held: 1, the missing parts named, the source recorded.
        {
            Owner o(0);
            sApsCalData a{};
            // Set beforehand so that the merge has to clear it when no field curvature data is
            // held.
            a.fieldCurve.valid = 1;
            EXPECT_EQ(o.c->GetAPSCalData(&a, 0), 1u);
            EXPECT_EQ(a.apsCalSource, 2u);
            EXPECT_EQ(a.fieldCurve.valid, 0);
            EXPECT_EQ(count("Some APS data not updated due to distortion calibration data not available."), 1u);
            EXPECT_EQ(count("Some APS data not updated due to distortion OL calibration data not available."), 1u);
            EXPECT_EQ(count("Some APS data not updated due to Field Curvature calibration data not available."), 1u);
            // Sources 0, 1 and 2 are handled; 3 is the first value past them and is refused with a
            // message.
            EXPECT_EQ(o.c->GetAPSCalData(&a, 3), 1u);
            EXPECT_EQ(count("Cam: GetAPSCalData: Unhandled source: 3"), 1u);
            EXPECT_EQ(o.c->GetAPSCalData(nullptr, 0), 1u);
        }
        // Source 0 by project and build: 1 single, 2 bracket.
        struct {
            // Project 0x31 covers the finest split: build 0x40 takes the bracket block, 0x31 the
            // single one, and build 0x30 is decided by the config number, with 1 and 2 giving
            // bracket and 3 single. Project 0x3C changes over between builds 0x3F and 0x40.
            uint16_t project, build, config;
            uint32_t source;
        } automatic[] = {{0x39, 0, 0, 1},    {0x48, 0, 0, 1},    {0x49, 0, 0, 1},    {0x4A, 0, 0, 1},
                         {0x31, 0x40, 0, 2}, {0x31, 0x31, 0, 1}, {0x31, 0x30, 1, 2}, {0x31, 0x30, 2, 2},
                         {0x31, 0x30, 3, 1}, {0x3C, 0x3F, 0, 1}, {0x3C, 0x40, 0, 2}, {0x58, 0, 0, 2}};
        for (const auto& k : automatic) {
            Owner o(k.project, k.build);
            // Answers with the row's project, build and config number. The config number can reach
            // the container only through this parser, since Owner has no argument for it.
            struct Config : CNVMParserBuildInfoBase {
                Config(CObject* p, uint16_t pr, uint16_t bu, uint16_t co)
                    : CNVMParserBuildInfoBase("Cfg", p, nullptr), pr(pr), bu(bu), co(co) {}
                uint16_t GetBuildInfoCameraProject() override { return pr; }
                uint16_t GetBuildInfoCameraBuild() override { return bu; }
                uint16_t GetBuildInfoConfigNumber() override { return co; }
                uint16_t pr, bu, co;
            };
            Access::Install(o.c, eBuildInfo, new Config(o.c, k.project, k.build, k.config), nullptr);
            // Both blocks are installed, so the choice cannot be decided by which one is
            // available. The marks equal the source numbers, which lets one column check both the
            // block that ran and the recorded source.
            Access::Install(o.c, eAPSSingleCal, new FakeAps(o.c, 1), o.image.data());
            Access::Install(o.c, eAPSComCal, new FakeAps(o.c, 2), o.image.data());
            sApsCalData a{};
            EXPECT_EQ(o.c->GetAPSCalData(&a, 0), 0u);
            EXPECT_EQ(a.cameraBuild, k.source) << std::hex << k.project << " " << k.build << " " << k.config;
            EXPECT_EQ(a.apsCalSource, k.source);
        }
        // The log builds up over the whole loop: seven rows expect source 1 and five expect source
        // 2.
        EXPECT_EQ(count("Cam: GetAPSCalData: Loading single cal"), 7u);
        EXPECT_EQ(count("Cam: GetAPSCalData: Loading bracket cal"), 5u);
        // Source 0 falls back to the other block; an asked-for source does not.
        Owner o(0x39);
        Access::Install(o.c, eAPSComCal, new FakeAps(o.c, 2), o.image.data());
        sApsCalData a{};
        EXPECT_EQ(o.c->GetAPSCalData(&a, 0), 0u);
        EXPECT_EQ(a.cameraBuild, 2);
        // The recorded source is the one preferred for the project, not the one loaded: 0x39
        // prefers single, and the mark shows that the bracket block ran.
        EXPECT_EQ(a.apsCalSource, 1u);
        EXPECT_EQ(count("Cam: GetAPSCalData: Missing desired APS cal; loaded another instead"), 1u);
        // Clears the mark left by the previous call; otherwise the old 2 would look as if the
        // bracket block had run again.
        a = {};
        EXPECT_EQ(o.c->GetAPSCalData(&a, 1), 1u);
        EXPECT_EQ(a.cameraBuild, 0);
        // A failing block: 1 and the error; the later parsers still add.
        o.c->DbgLevelSet(kDbgLevelError);
        // Replaces the earlier fake in the same slot with one that answers 1, a failure.
        Access::Install(o.c, eAPSComCal, new FakeAps(o.c, 2, 1), o.image.data());
        Access::Install(o.c, eVaskelCal, new FakeVaskel(o.c), o.image.data());
        nvmtest::Bytes e = extBlock(3, false);
        Access::Install(o.c, eExtCal, extcal::CreateH2V3("E", o.c, e.b.data()), e.b.data());
        a = {};
        EXPECT_EQ(o.c->GetAPSCalData(&a, 2), 1u);
        EXPECT_EQ(count("Cam: GetAPSCalData: APSComCal load failed"), 1u);
        // The failure is reported in the return value but does not end the merge: the Vaskel mark
        // and the extrinsic temperature are both present.
        EXPECT_EQ(a.vaskelBiasReg, 0x55);
        EXPECT_EQ(a.eflTempCoeff, 45.0f);
        // Without an APS block the extrinsic terms stay out.
        a = {};
        // Source 1 has no block here, and an explicit request does not fall back. The Vaskel
        // parser still adds its field, while the extrinsic terms need an APS block to be held for
        // the source.
        EXPECT_EQ(o.c->GetAPSCalData(&a, 1), 1u);
        EXPECT_EQ(a.vaskelBiasReg, 0x55);
        EXPECT_EQ(a.eflTempCoeff, 0.0f);
    });
}

TEST(ApsFromBlocks, OneModuleBuildCorrectsItsOffsetForLensTemperature) {
    fwtest::Rig rig;
    rig.run([] {
        for (bool multi : {true, false}) {
            Owner o(0x3F, 0x40);
            Access::Install(o.c, eAPSComCal, new FakeAps(o.c, 2), o.image.data());
            if (multi) Access::Install(o.c, eMultiBuildInfo, new FakeMulti(o.c), o.image.data());
            // H2V11 supplies the stored offset and the reference temperatures 20 and 30. The
            // correction also needs the 45 degrees and the unscaled slope, which is why H2V6 is
            // the extrinsic class used.
            Dist d(11);
            d.f32(246, 2.0f);
            Access::Install(o.c, eDistCal, distcal::CreateH2V11("D", o.c, d.b.data()), d.b.data());
            nvmtest::Bytes e = extBlock(6, true);
            Access::Install(o.c, eExtCal, extcal::CreateH2V6("E", o.c, e.b.data()), e.b.data());
            sApsCalData a{};
            EXPECT_EQ(o.c->GetAPSCalData(&a, 0), 0u);
            // 2 - 0.5 * k * ((45 - 20) + (45 - 30)), k the unscaled slope.
            const double k = a.extCalAux;
            // Guards the comparison below: with a slope of zero the corrected and uncorrected
            // offsets would both be 2.0 and the test would prove nothing.
            EXPECT_GT(k, 0.0019);
            // With k near 0.002 the correction is 0.5 * 0.002 * 40 = 0.04, so the offset drops
            // from 2.0 to about 1.96. Without the multi-build parser it stays at exactly 2.0.
            const float want = multi ? static_cast<float>(2.0 - 0.5 * k * 40.0) : 2.0f;
            EXPECT_EQ(a.distFocusDac, want) << multi;
            EXPECT_EQ(count("Some APS data not updated due to distortion calibration data not available."), 0u);
        }
    });
}

TEST(ApsFromBlocks, TheOisMergeRunsTheVaskelParsersInOrder) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint16_t project : {0x39, 0x49}) {
            Owner o(project);
            sOisCalData r{};
            // Neither expected result is 7, so both the 0 for project 0x49 and the 1 for the other
            // have to be written by the merge.
            r.dualCameraOisFlag = 7;
            EXPECT_EQ(o.c->GetOISCalData(&r), 0u);
            EXPECT_EQ(r.dualCameraOisFlag, project == 0x49 ? 0 : 1);
        }
        Owner o(0x39);
        Access::Install(o.c, eVaskelCal, new FakeVaskel(o.c), o.image.data());
        sOisCalData r{};
        EXPECT_EQ(o.c->GetOISCalData(&r), 0u);
        // Without a re-calibration parser the container passes -1 as the factor.
        EXPECT_EQ(r.calFudgeFactor, -1.0f);
        Access::Install(o.c, eVaskelReCal, new FakeReCal(o.c), o.image.data());
        EXPECT_EQ(o.c->GetOISCalData(&r), 0u);
        // The re-calibration parser offers 0.5, the first parser stores it, and the multiplication
        // by 4 gives 2.0. In the reverse order the first parser would overwrite the product and
        // leave 0.5.
        EXPECT_EQ(r.calFudgeFactor, 2.0f);  // the fudge in, then the re-calibration after it
        EXPECT_EQ(r.margin, 2.0f);
        EXPECT_EQ(o.c->GetOISCalData(nullptr), 1u);
    });
}

TEST(ApsFromBlocks, AHostBlockRepeatingAFirstWinsKindLeavesItsParser) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x39);
        struct FakeColour : CNVMParserColorAFCalBase {
            explicit FakeColour(CObject* p) : CNVMParserColorAFCalBase("FakeColour", p, nullptr) {}
            uint32_t GetABSColorCal(uint16_t*, uint16_t*, uint16_t*, uint16_t*) override { return 0; }
            uint32_t GetAFLimits(uint16_t*, uint16_t*) override { return 0; }
            uint32_t GetAFPeakLimits(uint16_t*, uint16_t*, uint16_t*) override { return 1; }
            uint32_t GetAPSCalFromColorAFCal(sApsCalData*) override { return 0; }
            uint32_t GetOISCalFromColorAFCal(sOisCalData* r) override {
                // A mark that reaches the record only if this very parser is still the one the OIS
                // merge calls.
                r->hallSpinMode = 3;
                return 0;
            }
        };
        // The raw pointer is kept only to compare identity later; the container's slot holds the
        // object from the next line on.
        auto* colour = new FakeColour(o.c);
        Access::Install(o.c, eColorAFCal, colour, o.image.data());
        nvmtest::Bytes host(256);
        host.b[0] = 0xFE;
        host.b[2] = 4;
        // The word at 11 gives the colour block's offset, 0x80, and the byte placed there is its
        // version.
        host.u16(11, 0x80);
        host.b[0x80] = 4;
        // The repeated kind is not an error: parsing returns 0 and only the message tells that the
        // block was passed over.
        EXPECT_EQ(o.c->ParseFdrSyscfgData(host.b.data(), host.b.size(), 0), 0u);
        EXPECT_EQ(count("pNVMParserColorAFCal class already created"), 1u);
        EXPECT_EQ(o.c->Parser(eColorAFCal), colour);
        sOisCalData r{};
        o.c->GetOISCalData(&r);
        EXPECT_EQ(r.hallSpinMode, 3);
    });
}

}  // namespace
