// The distortion blocks' compact record: the payload layouts, the mirrored
// optical centre, the per-project output windows and pixel-size defaults,
// the classes that extend another, and the container handing them the
// extrinsic block's coordinate model.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"
#include "camera/foundation/device/system_configurator.h"

// The container's build information, as a BuildInfo block would give it.

namespace {

// Stands in for a parsed build-information block: the getters hand back plain fields, and the base
// receives a null data pointer, so a test chooses the module's identity without writing any block
// bytes.
struct FakeBuild : CNVMParserBuildInfoBase {
    FakeBuild(CObject* parent, uint16_t p) : CNVMParserBuildInfoBase("FakeBuild", parent, nullptr), project(p) {}
    uint16_t GetBuildInfoCameraProject() override { return project; }
    uint16_t GetBuildInfoProjectVersion() override { return version; }
    uint16_t GetBuildInfoCameraBuild() override { return build; }
    uint16_t GetBuildInfoLens() override { return lens; }
    uint16_t GetBuildInfoIntegratorPlantCode() override { return plant; }
    uint16_t GetBuildInfoActuator() override { return actuator; }
    uint32_t GetBuildInfoPPPYWW() override { return serial; }
    // The low 24 bits of the same serial the four-byte getters return whole, so one value feeds
    // three fields: 0x12345678 would give 0x345678 here.
    uint32_t GetBuildInfoDSSSS() override { return serial & 0xFFFFFF; }
    uint32_t GetBuildInfoEEEERX() override { return serial; }
    // The constructor sets project; the rest default to 0, so a test names just the fields its
    // case depends on.
    uint16_t project, version = 0, build = 0, lens = 0, plant = 0, actuator = 0;
    uint32_t serial = 0;
};

}  // namespace

// Swaps the container's build-information parser for a FakeBuild holding the given values. It can
// be called repeatedly on one container, as the radius test does for each case. Code that asks for
// the build information sees the new values from then on, so call it before the parse under test.
void NvmDualCameraTestAccess::Project(CNVMParserDualCamera* c, uint16_t project, uint16_t version, uint16_t build,
                                      uint16_t lens, uint32_t serial, uint16_t plant, uint16_t actuator) {
    // The slot's old parser is freed before its pointer is overwritten. Deleting a null pointer
    // does nothing, so an empty slot needs no check.
    delete c->mParser[eBuildInfo];
    auto* b = new FakeBuild(c, project);
    b->version = version;
    b->build = build;
    b->lens = lens;
    b->serial = serial;
    b->plant = plant;
    b->actuator = actuator;
    c->mParser[eBuildInfo] = b;
}

namespace {

using nvmtest::count;

// The highest offset these tests write in it is the two-byte half at 440, so 512 bytes leave room.
// A new field past 511 needs a larger block.
struct Block : nvmtest::Bytes {
    Block() : Bytes(512) {}
};

// An H2/H4 payload: efl 4.0, radius 2.5, distortion centre (0.25, -0.5),
// optical centre (1.5, -1.25), coefficient group g's singles 10g + i + 1
// and doubles 10g + 5.125 + i, orders 0-15, the focus values as halves
// 1, 2, 3, 4, 5, 6, 25 and 8, APS model 0.5 / 2.0, offset 0.125, chart
// range 10 / 20.
void payload(Block& k, uint8_t version, bool y6x) {
    k.b[0] = version;
    k.f32(11, 4.0f);
    k.f24(15, 2.5f);
    k.f24(18, 0.25f);
    k.f24(21, -0.5f);
    k.f24(24, 1.5f);
    k.f24(27, -1.25f);
    // A group is 44 bytes: five 4-byte singles, then three 8-byte doubles from its byte 20. Group
    // 1 thus has singles from 74 and doubles from 94, and group 3 ends at 206, where the orders
    // start.
    for (int g = 0; g < 4; ++g) {
        for (int i = 0; i < 5; ++i) k.f32(30 + 44 * g + 4 * i, static_cast<float>(g * 10 + i + 1));
        for (int i = 0; i < 3; ++i) k.f64(50 + 44 * g + 8 * i, g * 10 + 5.125 + i);
    }
    for (int i = 0; i < 16; ++i) k.b[206 + i] = static_cast<uint8_t>(i);
    // IEEE half floats, spelled as bits. 0x4E40 has exponent 19 - 15 = 4 and fraction 576/1024, so
    // it is 1.5625 * 16 = 25.
    const uint16_t halves[8] = {0x3C00, 0x4000, 0x4200, 0x4400, 0x4500, 0x4600, 0x4E40, 0x4800};
    for (int i = 0; i < 8; ++i) k.half(222 + 2 * i, halves[i]);
    k.f32(238, 0.5f);
    k.f32(242, 2.0f);
    k.f32(246, 0.125f);
    // The y6x layout holds the chart range four bytes later. Offset 254 is the maximum in one
    // layout and the minimum in the other, so the flag has to match the class that reads the
    // block.
    k.f32(y6x ? 254 : 250, 10.0f);
    k.f32(y6x ? 258 : 254, 20.0f);
}

// A container built from an image whose header gives no block offsets, with a FakeBuild for the
// project. Tests create the parser they want and pass this container as its owner. The destructor
// body deletes the container before the image member goes, so the bytes outlive it.
struct Fixture {
    std::vector<uint8_t> image = std::vector<uint8_t>(256);
    CNVMParserDualCamera* owner = nullptr;
    explicit Fixture(uint16_t project) {
        image[0] = 0xFE;
        image[2] = 4;
        owner = CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0);
        NvmDualCameraTestAccess::Project(owner, project);
    }
    ~Fixture() { delete owner; }
};

// Runs one parser over a fresh record and returns the record's leading part as the compact layout.
// It takes ownership of `p` and deletes it, so a caller must finish with the parser beforehand.
// The coordinate model is set by hand here, a job the container does in normal use.
sDistortionCompact parse(CNVMBlockParser* p, uint8_t model, const sDistortionCompact* before = nullptr) {
    auto* d = static_cast<CNVMParserDistCalBase*>(p);
    d->extCalModelNumber = model;
    sDistortionCalData rec{};
    // Seeding the record lets a test tell a field the parser left alone from one it wrote. Without
    // a seed the record starts as zeros.
    if (before) memcpy(&rec, before, sizeof rec);
    d->ParseDistCalData(&rec);
    sDistortionCompact c;
    memcpy(&c, &rec, sizeof c);
    delete p;
    return c;
}

TEST(DistCalBlocks, TheCompactFillTakesThePayloadAndMirrorsModelOne) {
    fwtest::Rig rig;
    rig.run([] {
        Fixture f(0x36);
        Block k;
        payload(k, 1, false);
        // The pixel size in this layout, half 1.0. Giving it a value makes the pixel size checked
        // below independent of any project default.
        k.half(437, 0x3C00);
        // Model 1 negates just the x coordinates, 1.5 to -1.5 and 0.25 to -0.25, while y keeps its
        // sign. Models 0 and 2 on either side show that the test is for equality with 1, not for a
        // nonzero model.
        for (uint8_t model : {0, 1, 2}) {
            const sDistortionCompact r = parse(distcal::CreateH2V1("D", f.owner, k.b.data()), model);
            EXPECT_EQ(r.version, 0xC306u);
            const double sign = model == 1 ? -1 : 1;
            EXPECT_DOUBLE_EQ(r.oc_x, 1.5 * sign) << int(model);
            EXPECT_DOUBLE_EQ(r.dis_oc_x, 0.25 * sign) << int(model);
            EXPECT_DOUBLE_EQ(r.oc_y, -1.25);
            EXPECT_DOUBLE_EQ(r.dis_oc_y, -0.5);
            EXPECT_DOUBLE_EQ(r.efl, 4.0);
            EXPECT_DOUBLE_EQ(r.radius, 2.5);
            EXPECT_DOUBLE_EQ(r.baseCoef[0], 1.0);
            EXPECT_DOUBLE_EQ(r.baseCoef[5], 5.125);
            // Groups arrive in the order base, dynamic, base inverse, dynamic inverse; entries 0-4
            // are the singles and 5-7 the doubles. Here group 1, single 4 gives 10 + 4 + 1 = 15,
            // and below, group 2, double 2 gives 20 + 5.125 + 2 = 27.125.
            EXPECT_DOUBLE_EQ(r.dynCoef[4], 15.0);
            EXPECT_DOUBLE_EQ(r.baseInverseCoef[7], 27.125);
            EXPECT_DOUBLE_EQ(r.dynInverseCoef[0], 31.0);
            // The sixteen order bytes split in half: bytes 206-213 are the base orders and 214-221
            // the dynamic ones, so dynamic entry 7 is the last byte, 15.
            EXPECT_EQ(r.basePolynomialOrder[3], 3);
            EXPECT_EQ(r.dynPolynomialOrder[7], 15);
            EXPECT_DOUBLE_EQ(r.focusCalValues[0], 1.0);
            EXPECT_DOUBLE_EQ(r.focusCalValues[6], 25.0);
            EXPECT_DOUBLE_EQ(r.calibrationTemperature, 25.0);
            EXPECT_DOUBLE_EQ(r.aps_model_linear_m, 0.5);
            EXPECT_DOUBLE_EQ(r.aps_model_linear_b, 2.0);
            EXPECT_DOUBLE_EQ(r.apsOpticalOffset, 0.125);
            EXPECT_DOUBLE_EQ(r.focusPFLChartMin, 10.0);
            EXPECT_DOUBLE_EQ(r.focusPFLChartMax, 20.0);
            EXPECT_DOUBLE_EQ(r.pixelSize, 1.0);
            EXPECT_DOUBLE_EQ(r.scaleFactor, 1.0);
        }
        // The PA layout has one centre and is never mirrored.
        Block pa;
        // Written by hand because payload() uses the H2/H4 offsets. Here the first coefficient
        // double is at 44 instead of 50, and the APS slope at 216 instead of 238.
        pa.b[0] = 1;
        pa.f24(18, 0.75f);
        pa.f24(21, -0.25f);
        pa.f64(44, 3.5);
        pa.f32(216, 0.5f);
        // Model 1 is passed on purpose: it is the value that flips the sign in the H2V1 layout
        // above, yet x must stay 0.75 here.
        const sDistortionCompact r = parse(distcal::CreatePAV1("P", f.owner, pa.b.data()), 1);
        EXPECT_DOUBLE_EQ(r.oc_x, 0.75);
        EXPECT_DOUBLE_EQ(r.dis_oc_x, 0.75);
        EXPECT_DOUBLE_EQ(r.dis_oc_y, -0.25);
        EXPECT_DOUBLE_EQ(r.baseCoef[5], 3.5);
        EXPECT_DOUBLE_EQ(r.aps_model_linear_m, 0.5);
    });
}

TEST(DistCalBlocks, ProjectsGiveTheirWindowsAndPixelDefaults) {
    fwtest::Rig rig;
    rig.run([] {
        // The platform is a global that every row overwrites. It is put back after the loop so
        // that later tests do not inherit the last row's value.
        const uint32_t platform = FW_platformID;
        using Create = CNVMBlockParser* (*)(const char*, CNVMParserDualCamera*, const uint8_t*);
        struct Case {
            Create create;
            bool y6x;
            uint16_t project;
            uint32_t platform;
            uint16_t width[2], h43[2], h169[2];  // 0: left as the record held it (7)
            double pixel;                        // with a zero payload pixel size, the record's 0.75 before
            bool logged;
        };
        // The first two rows differ by platform alone and get different windows. On project 0x30,
        // H2V1 logs the unsupported project while H2V4 leaves the windows in silence. The two
        // Format rows expect 0.0, so those classes store the block's zero pixel size where others
        // keep the earlier 0.75.
        const Case cases[] = {
            {distcal::CreateH2V1, false, 0x2C, 196, {640, 640}, {512, 512}, {400, 400}, 1.399999976158142, false},
            {distcal::CreateH2V1, false, 0x2C, 0xE0, {672, 640}, {480, 480}, {360, 360}, 1.399999976158142, false},
            {distcal::CreateH2V1, false, 0x30, 196, {7, 7}, {7, 7}, {7, 7}, 0.75, true},
            {distcal::CreateH2V4, false, 0x35, 0xE0, {680, 680}, {520, 520}, {400, 400}, 0.8999999761581421, false},
            {distcal::CreateH2V4, false, 0x30, 0xE0, {7, 7}, {7, 7}, {7, 7}, 0.75, false},
            {distcal::CreateH4Y6xBase, true, 0x39, 196, {640, 640}, {512, 512}, {400, 400}, 1.399999976158142, false},
            {distcal::CreateH4Y6xBase, true, 0x36, 0xE0, {640, 640}, {480, 480}, {360, 360}, 0.75, false},
            {distcal::CreateH4Y6xSWideBase, false, 0x4B, 0xE0, {680, 680}, {520, 520}, {400, 400}, 0.75, false},
            {distcal::CreateH4M83Base,
             false,
             0x31,
             0xE0,
             {672, 640},
             {480, 480},
             {360, 360},
             1.7000000476837158,
             false},
            {distcal::CreateH4Format2, false, 0x49, 0xE0, {680, 680}, {520, 520}, {400, 400}, 0.0, false},
            {distcal::CreateH4Format3, false, 0x31, 0xE0, {7, 7}, {7, 7}, {7, 7}, 0.0, true},
        };
        for (const Case& c : cases) {
            FW_platformID = c.platform;
            Fixture f(c.project);
            Block k;
            // Version byte 1 goes to every class. That does no harm, because the row's create
            // function is called directly and no lookup by version takes place.
            payload(k, 1, c.y6x);
            sDistortionCompact before{};
            // No window in the table is 7 and no default is 0.75, so finding either afterwards
            // means the parser did not touch that field.
            before.pixelSize = 0.75;
            for (int i = 0; i < 3; ++i)
                before.outputWidth[i] = before.outputHeight4x3[i] = before.outputHeight16x9[i] = 7;
            // Cleared after the container is made, so the count below covers this row's creation
            // and parse alone.
            fwtest::gPrinted.clear();
            const sDistortionCompact r = parse(c.create("D", f.owner, k.b.data()), 0, &before);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(r.outputWidth[i], c.width[i]) << c.project;
                EXPECT_EQ(r.outputHeight4x3[i], c.h43[i]) << c.project;
                EXPECT_EQ(r.outputHeight16x9[i], c.h169[i]) << c.project;
            }
            // Each window array has a third entry that no project fills, so the seed must survive
            // in every row.
            EXPECT_EQ(r.outputWidth[2], 7);
            // Compared exactly, not within a tolerance. A default such as 1.399999976158142 is the
            // single-precision 1.4 widened to double, so a parser that stored a double 1.4 would
            // fail.
            EXPECT_EQ(r.pixelSize, c.pixel) << c.project;
            // The nanometre field follows the final pixel size even when that was left alone. The
            // seed sets pixelSize to 0.75 and pixelSizeNm to 0, so a row that keeps 0.75 must
            // still end with 750.
            EXPECT_EQ(r.pixelSizeNm, c.pixel * 1000) << c.project;
            char line[48];
            snprintf(line, sizeof line, "ParseDistCalData: Unsupport project 0x%02x", c.project);
            EXPECT_EQ(count(line), c.logged ? 1u : 0u) << c.project;
        }
        FW_platformID = platform;
    });
}

TEST(DistCalBlocks, ExtendedClassesOverrideThePixelSizeAndLogEachLevel) {
    fwtest::Rig rig;
    rig.run([] {
        Fixture f(0x35);
        Block k;
        payload(k, 11, false);
        k.half(281, 0x3800);  // scale 0.5
        fwtest::gPrinted.clear();
        sDistortionCompact r = parse(distcal::CreateH2V11("D", f.owner, k.b.data()), 0);
        // Creating one H2V11 prints the H2V4 and H2V9 lines as well as its own, which shows that
        // the class is built on both. The version in those lines is the block's own, 0xb, not that
        // of the class being extended.
        EXPECT_EQ(count("CNVMParserDistCal_H2V4 pDistCal = "), 1u);
        EXPECT_EQ(count("CNVMParserDistCal_H2V9 pDistCal = "), 1u);
        EXPECT_EQ(count("version = 0xb, NOTE extends on version 0x4"), 1u);
        EXPECT_EQ(count("version = 0xb, NOTE extends on version 0x9"), 1u);
        EXPECT_EQ(count("CNVMParserDistCal_H2V11 pDistCal = 0x"), 1u);
        EXPECT_EQ(count("NOTE extends on version 0xa"), 1u);
        // Offsets 271 and 275 are still unwritten at this point, so the project default is not
        // replaced at any level.
        EXPECT_EQ(r.pixelSize, 0.8999999761581421);  // H2V4's default for 0x35 survives
        EXPECT_DOUBLE_EQ(r.scaleFactor, 0.5);
        // Both levels now have a value. H2V4 reads 2.0 from 275 and H2V9 must replace it with the
        // 1.5 at 271; the nanometre value has to be worked out again after that, giving 1500 and
        // not 2000.
        k.half(271, 0x3E00);  // 1.5
        k.half(275, 0x4000);  // H2V4's 2.0, overridden
        r = parse(distcal::CreateH2V9("D", f.owner, k.b.data()), 0);
        EXPECT_DOUBLE_EQ(r.pixelSize, 1.5);
        EXPECT_DOUBLE_EQ(r.pixelSizeNm, 1500.0);
        // H2V1's scale: 0.5 on project 0x28 only.
        Fixture mb(0x28);
        r = parse(distcal::CreateH2V1("D", mb.owner, k.b.data()), 0);
        EXPECT_DOUBLE_EQ(r.scaleFactor, 0.5);
    });
}

// A first-generation block without a radius: the builds that left it out
// take the nominal 1.9 mm with a warning, any other build keeps the 0, and
// a radius the block gives stays.
TEST(DistCalBlocks, ThePaBlockTakesTheNominalRadiusOnTheBuildsThatLeftItOut) {
    fwtest::Rig rig;
    rig.run([] {
        Fixture f(0x47);
        // Builds 0x42 and 0x51 come right after accepted builds and keep 0, so the match is by
        // exact value, not by range. Build 0x41 appears twice: a zero radius becomes 1.9, while
        // 2.5 is kept without a warning.
        const struct {
            uint16_t build;
            float radius;
            double want;
            size_t warnings;
        } cases[] = {{0x20, 0, 1.9, 1}, {0x30, 0, 1.9, 1}, {0x40, 0, 1.9, 1}, {0x41, 0, 1.9, 1},
                     {0x50, 0, 1.9, 1}, {0x42, 0, 0.0, 0}, {0x51, 0, 0.0, 0}, {0x41, 2.5f, 2.5, 0}};
        for (const auto& c : cases) {
            NvmDualCameraTestAccess::Project(f.owner, 0x47, 0, c.build);
            Block k;
            k.b[0] = 1;
            k.f24(15, c.radius);
            CNVMBlockParser* p = distcal::CreatePAV1("D", f.owner, k.b.data());
            // Must come before parse(), which runs the parser and then deletes it.
            p->DbgLevelSet(20);
            fwtest::gPrinted.clear();
            const sDistortionCompact r = parse(p, 0);
            EXPECT_DOUBLE_EQ(r.radius, c.want) << c.build;
            // The log prints the build in decimal and to_string does the same, so build 0x41 is
            // looked for as 65.
            EXPECT_EQ(count("cameraBuild = " + std::to_string(c.build) + ", radius is ZERO, use nominal value!"),
                      c.warnings)
                << c.build;
        }
    });
}

// Each layout's own pixel size (half 1.5) and scale (half 0.5) where the
// block carries them; nothing else in the block is either.
TEST(DistCalBlocks, EachLayoutReadsItsPixelSizeAndScaleInPlace) {
    fwtest::Rig rig;
    rig.run([] {
        Fixture f(0x4B);
        using Create = CNVMBlockParser* (*)(const char*, CNVMParserDualCamera*, const uint8_t*);
        // Where a layout has a scale, it lies ten bytes after the pixel size. The Y6xBase pair
        // sits four bytes beyond the SWide one, the same shift as the chart range in payload().
        const struct {
            Create create;
            uint16_t pixelAt, scaleAt;  // 0: no scale in the block
        } cases[] = {{distcal::CreateH2V1, 437, 0},
                     {distcal::CreateH2V4, 275, 0},
                     {distcal::CreateH2V6, 437, 0},
                     {distcal::CreateH4Y6xBase, 275, 285},
                     {distcal::CreateH4Y6xSWideBase, 271, 281},
                     {distcal::CreateH4M83Base, 271, 281},
                     {distcal::CreateH4M83BaseV2, 271, 281},
                     {distcal::CreateH4Format1, 271, 281},
                     {distcal::CreateH4Format2, 271, 281},
                     {distcal::CreateH4Format3, 271, 281},
                     {distcal::CreatePAV1, 245, 255}};
        for (const auto& c : cases) {
            Block k;
            k.b[0] = 1;
            // Apart from the version byte and the scale, this is the one value written, so a class
            // reading a neighbouring offset cannot arrive at 1.5.
            k.half(c.pixelAt, 0x3E00);
            if (c.scaleAt) k.half(c.scaleAt, 0x3800);
            const sDistortionCompact r = parse(c.create("D", f.owner, k.b.data()), 0);
            EXPECT_EQ(r.pixelSize, 1.5) << c.pixelAt;
            if (c.scaleAt) {
                EXPECT_EQ(r.scaleFactor, 0.5) << c.scaleAt;
            }
        }
    });
}

TEST(DistCalBlocks, TheContainerHandsOnTheExtrinsicModelAndKeepsTheRecord) {
    fwtest::Rig rig;
    rig.run([] {
        std::vector<uint8_t> image(2048);
        // This container goes through the real header path. Block offsets are stored low byte
        // first, so 0x00, 0x02 at 26 means 0x200.
        image[0] = 0xFE;
        image[2] = 2;
        image[26] = 0x00;  // DistCal at 0x200
        image[27] = 0x02;
        Block k;
        payload(k, 1, false);
        // 439 bytes reach just past the two-byte pixel size at 437, the last field H2V1 is shown
        // to read.
        memcpy(&image[0x200], k.b.data(), 439);
        auto* p = CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0);
        ASSERT_NE(p, nullptr);
        // The image has no extrinsic block, so no model is known. That is logged but is not a
        // failure: the record is still filled, with the centre unmirrored.
        EXPECT_EQ(count("ParseData: Unknown ExtCal model number"), 1u);
        sDistortionCalData d{};
        ASSERT_EQ(p->GetDistortionCalData(&d), 0u);
        sDistortionCompact c;
        memcpy(&c, &d, sizeof c);
        EXPECT_DOUBLE_EQ(c.oc_x, 1.5);
        // A host block with an ExtCal of model 1 and another DistCal: the
        // new parser replaces the old, mirrored.
        std::vector<uint8_t> host(1024);
        host[0] = 0xFE;
        host[2] = 2;
        host[22] = 0x00;  // ExtCal at 0x100
        host[23] = 0x01;
        // Version 3 of the extrinsic block, with its coordinate model in byte 11.
        host[0x100] = 3;
        host[0x100 + 11] = 1;
        host[26] = 0x00;  // DistCal at 0x200
        host[27] = 0x02;
        memcpy(&host[0x200], k.b.data(), 439);
        // The distortion payload is the same as in the image, so the sign change checked below can
        // come only from the extrinsic model being handed to the new parser.
        EXPECT_EQ(p->ParseFdrSyscfgData(host.data(), host.size(), 0), 0u);
        EXPECT_EQ(count("pNVMParserDistCal override existing instance"), 1u);
        ASSERT_EQ(p->GetDistortionCalData(&d), 0u);
        memcpy(&c, &d, sizeof c);
        EXPECT_DOUBLE_EQ(c.oc_x, -1.5);
        EXPECT_DOUBLE_EQ(c.dis_oc_x, -0.25);
        delete p;
    });
}

// The extrinsic blocks that ask the build information: the flat block's
// module quirks, and the H2V7 block's serial.
TEST(DistCalBlocks, ExtrinsicQuirksAndSerialFollowTheBuildInformation) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t project, version, build, lens;
            double wideDEFLdt, wideTemp;
        };
        // The block's own values: DEFLdt 2^-11, temperature 25.
        const Case cases[] = {{35, 25, 48, 2, 0.0009f, 25.0},  {35, 25, 48, 1, 0.0008f, 25.0},
                              {35, 25, 48, 3, 0x1p-11f, 25.0}, {35, 25, 49, 2, 0x1p-11f, 25.0},
                              {35, 27, 48, 2, 0x1p-11f, 0.0},  {36, 25, 48, 2, 0x1p-11f, 25.0}};
        // Project 35, version 25, build 48 replaces DEFLdt by lens: 0.0009 for lens 2, 0.0008 for
        // lens 1, and the block's value for lens 3. Build 49 or project 36 changes nothing.
        // Version 27 leaves DEFLdt alone but zeroes the temperature.
        for (const Case& c : cases) {
            Fixture f(0);
            NvmDualCameraTestAccess::Project(f.owner, c.project, c.version, c.build, c.lens);
            std::vector<uint8_t> host(512);
            host[0] = 0xFE;
            host[2] = 1;
            // The meaning of a header byte depends on byte 2. With 1 there, offset 26 leads to a
            // second header, whose own byte 12 gives the extrinsic block; with 2, as in the
            // previous test, 26 is the distortion block's offset.
            host[26] = 0x40;  // the dual header, its ExtCal at 0x80
            host[0x40 + 12] = 0x80;
            Block k;
            k.b[0] = 2;
            // A power of two survives the 24-bit format without rounding, so an untouched value
            // compares equal to 0x1p-11.
            k.f24(44, 0x1p-11f);
            k.half(54, 0x4E40);
            memcpy(&host[0x80], k.b.data(), 80);
            ASSERT_EQ(f.owner->ParseFdrSyscfgData(host.data(), host.size(), 0), 0u);
            sExtBaseCalData e{};
            ASSERT_EQ(f.owner->GetExtBaseCalData(&e), 0u);
            EXPECT_EQ(e.version, 0x9020u);
            EXPECT_DOUBLE_EQ(e.flat.wideDEFLdt, c.wideDEFLdt) << c.version << " " << c.build << " " << c.lens;
            EXPECT_DOUBLE_EQ(e.flat.wideTempCorrectedTemp, c.wideTemp) << c.version;
        }
        // H2V7: a serial the build information gives replaces the pair block.
        Fixture f(0);
        NvmDualCameraTestAccess::Project(f.owner, 0, 0, 0, 0, 0x00123456);
        // The first block carries the serial the build information reports and is taken; the
        // second carries another and must be refused. The order matters, since the refusal is
        // judged by the first block's data still being there.
        for (uint32_t serial : {0x00123456u, 0x00654321u}) {
            std::vector<uint8_t> host(256);
            host[0] = 0xFE;
            host[2] = 2;
            host[22] = 0x40;
            host[0x40] = 7;
            host[0x40 + 11] = 3;
            // The serial is stored high byte first in three runs: four bytes at 62, the low three
            // at 66, and four again at 69. For 0x00123456 that is 00 12 34 56, 12 34 56, 00 12 34
            // 56, matching what FakeBuild's three serial getters return.
            for (int i = 0; i < 4; ++i)
                host[0x40 + 62 + i] = host[0x40 + 69 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
            for (int i = 0; i < 3; ++i) host[0x40 + 66 + i] = static_cast<uint8_t>(serial >> (16 - 8 * i));
            tagRCAM_FLOAT_24 t{};
            // Marks which block the data came from: 1.0 for the matching one, 2.0 for the other.
            CNVMParserDualCamera::Float32ToFloat24(serial == 0x00123456u ? 1.0f : 2.0f, t);
            memcpy(&host[0x40 + 12], t.b, 3);
            fwtest::gPrinted.clear();
            ASSERT_EQ(f.owner->ParseFdrSyscfgData(host.data(), host.size(), 0), 0u);
            EXPECT_EQ(count("BldInf"), serial == 0x00123456u ? 0u : 1u);
        }
        sExtBaseCalData e{};
        ASSERT_EQ(f.owner->GetExtBaseCalData(&e), 0u);
        EXPECT_DOUBLE_EQ(e.pairs.transX[0], 1.0);  // the mismatched second block stayed out
        EXPECT_EQ(count("pNVMParserExtCal override inval keep original"), 1u);
        // A mismatched block's dump warns too, and names the dump.
        std::vector<uint8_t> block(80);
        block[0] = 7;
        block[11] = 3;
        // The last byte of the first serial run, making it 1 against the container's 0x00123456.
        block[65] = 1;
        CNVMBlockParser* p = extcal::CreateH2V7("Cam7", f.owner, block.data());
        fwtest::gPrinted.clear();
        p->SpecialFn(0, 0, 0, 0);
        EXPECT_EQ(count("Cam7: SpecialFn: Calibration invalid"), 1u);
        EXPECT_EQ(count("Print help"), 1u);
        delete p;
    });
}

// The modules whose headers or block versions were written wrong.
TEST(DistCalBlocks, ModuleQuirksCorrectTheImageBeforeTheLookups) {
    fwtest::Rig rig;
    rig.run([] {
        Fixture f(0);
        // The corrections are chosen by the build information's project and build, so this has to
        // be in place before the host block is parsed.
        NvmDualCameraTestAccess::Project(f.owner, 0x31, 0, 0x50);
        std::vector<uint8_t> host(4096);
        host[0] = 0xFE;
        host[2] = 4;
        host[4] = 0x31;   // module 0x31, configuration 0
        host[8] = 3;      // OisZCal then at 0x0AA1
        host[13] = 0x00;  // ColorShading at 0x200
        host[14] = 0x02;
        host[19] = 0x00;  // VaskelReCal at 0x300
        host[20] = 0x03;
        // The version byte of the OisZCal block. It is rewritten from 5 to 2 before the table
        // lookup, which is why the lookup's line reports rev 0x2.
        host[0x0AA1] = 5;
        fwtest::gPrinted.clear();
        ASSERT_EQ(f.owner->ParseFdrSyscfgData(host.data(), host.size(), 0), 0u);
        EXPECT_EQ(count("hack for C5.0 WI module bad header addr"), 1u);
        EXPECT_EQ(count("ColourShading rev on WI C5p0 modules were corrected in the FW"), 1u);
        // The host holds 0 at 0x200 and 0x300, yet the lookups report revisions 2 and 1, so the
        // corrected values are the ones used to pick a parser.
        EXPECT_EQ(count("ClrShade module 0x31:- rev 0x2"), 1u);
        EXPECT_EQ(count("hack for C5.0 WI module OISZ cal revision from 0x5 to 0x02"), 1u);
        EXPECT_EQ(count("VskZCal module 0x31:- rev 0x2"), 1u);
        EXPECT_EQ(count("VaskelReCal rev on MO, WI and AR C5p0 modules were corrected in the FW"), 1u);
        EXPECT_EQ(count("VskReCal module 0x31:- rev 0x1"), 1u);
        EXPECT_EQ(host[0x200], 0);  // the host's own buffer is never written
        // MO C5.0: fixed offsets, the header's word at 33 corrected.
        Fixture mo(0);
        NvmDualCameraTestAccess::Project(mo.owner, 0x58, 0, 0x50);
        std::vector<uint8_t> m(4096);
        m[0] = 0xFE;
        m[2] = 4;
        m[4] = 0x58;
        m[31] = 0x00;  // the header's DistCal offset, replaced by 0x08DB
        m[32] = 0x01;
        // The version byte sits at the corrected address alone. Had the header's 0x0100 been
        // followed, the lookup would have met a 0 there instead of 1.
        m[0x08DB] = 1;
        fwtest::gPrinted.clear();
        ASSERT_EQ(mo.owner->ParseFdrSyscfgData(m.data(), m.size(), 0), 0u);
        EXPECT_EQ(count("hack for C5.0 MO module bad header addr"), 1u);
        EXPECT_EQ(count("CNVMParserDistCal_H4_Y6xBase pDistCal = "), 1u);
        EXPECT_EQ(count("FPCGain module 0x58:- "), 1u);
        EXPECT_EQ(count("FPCXtalk module 0x58:- "), 1u);
        // Project 0x3F takes no FieldCurve block.
        Fixture q(0);
        NvmDualCameraTestAccess::Project(q.owner, 0x3F);
        std::vector<uint8_t> r(1024);
        r[0] = 0xFE;
        r[2] = 3;
        r[46] = 0x00;  // FieldCurve at 0x100
        r[47] = 0x01;
        fwtest::gPrinted.clear();
        // The header does give a FieldCurve offset, but skipping the block still counts as
        // success: the call returns 0 and prints no line for it.
        ASSERT_EQ(q.owner->ParseFdrSyscfgData(r.data(), r.size(), 0), 0u);
        EXPECT_EQ(count("FieldCurve module"), 0u);
    });
}

// The first generation's chart block: four charts into slots 0, 1, 2 and
// 4, entry 7 of each coefficient group and the 1500 mm chart untouched.
TEST(DistCalBlocks, TheChartBlockFillsFourChartsAndTheLensTemperatureTerms) {
    fwtest::Rig rig;
    rig.run([] {
        Fixture f(0);
        Block k;
        k.b[0] = 5;
        k.half(2, 0x3800);  // 0.5
        k.f32(6, 4.5f);
        k.f24(19, 1.25f);
        k.f32(25, 3.0f);
        k.f64(41, 7.5);
        // A coefficient group here is 40 bytes, four singles and three doubles, and the fourth
        // starts at 145. Skipping 16 bytes of singles and two doubles lands on entry 6.
        k.f64(145 + 16 + 16, 9.25);
        // Per-chart data is grouped by field, not by chart: centres every 6 bytes, five singles
        // every 20, five words every 10, then the halves. The + 16 and + 8 pick the fifth item, so
        // a wrong stride or count shows up.
        for (int i = 0; i < 4; ++i) {
            k.f24(185 + 6 * i, static_cast<float>(i + 1));
            k.f32(209 + 20 * i + 16, static_cast<float>(10 * i));
            // The words are signed: -100 is stored as 0xFF9C and must read back as -100, not
            // 65436.
            k.u16(289 + 10 * i + 8, static_cast<uint16_t>(-100 - i));
            k.half(345 + 2 * i, 0x4000);                                    // zestimate[0] 2.0
            k.half(369 + 2 * i, static_cast<uint16_t>(0x4E00 + 0x40 * i));  // 24, 25, 26, 27
            k.u16(379 + 4 * i, static_cast<uint16_t>(-i));
        }
        k.f32(393, 0.25f);
        k.f24(411, 1.5f);
        k.half(425, 0x4E40);
        k.half(440, 0x3C00);
        // Entry 7 and chart 3 get marks that the block cannot produce there, so they prove those
        // places were skipped. The copies into and out of the record rely on sDistortionCharts and
        // sDistortionCalData being the same size.
        sDistortionCharts before;
        memset(&before, 0, sizeof before);
        before.base_approx_coef[7] = -1;
        before.charts[3].mag_oc_x = -2;
        sDistortionCalData rec;
        memcpy(&rec, &before, sizeof rec);
        fwtest::gPrinted.clear();
        auto* p = distcal::CreateV5("D", f.owner, k.b.data());
        EXPECT_EQ(count("CNVMParserDistCalV5 pDistCal = "), 1u);
        // parse() is not used because it returns the compact layout, while this block fills the
        // chart layout of the same record.
        static_cast<CNVMParserDistCalBase*>(p)->ParseDistCalData(&rec);
        delete p;
        sDistortionCharts r;
        memcpy(&r, &rec, sizeof r);
        EXPECT_EQ(r.version, 0xC305u);
        EXPECT_DOUBLE_EQ(r.error_reprojection_mean, 0.5);
        EXPECT_DOUBLE_EQ(r.efl, 4.5);
        EXPECT_DOUBLE_EQ(r.oc_x, 1.25);
        EXPECT_DOUBLE_EQ(r.base_approx_coef[0], 3.0);
        EXPECT_DOUBLE_EQ(r.base_approx_coef[4], 7.5);
        EXPECT_DOUBLE_EQ(r.base_approx_coef[7], -1.0);
        EXPECT_DOUBLE_EQ(r.dynamic_approx_inverse_coef[6], 9.25);
        // The block's fourth chart goes to slot 4, so the index in the block and the index in the
        // record part ways after 2.
        const int slots[4] = {0, 1, 2, 4};
        for (int i = 0; i < 4; ++i) {
            const sDistortionChart& c = r.charts[slots[i]];
            EXPECT_DOUBLE_EQ(c.mag_oc_x, i + 1.0) << i;
            EXPECT_DOUBLE_EQ(c.focus_pfl[4], 10.0 * i) << i;
            EXPECT_DOUBLE_EQ(c.focusDAC[4], -100.0 - i) << i;
            EXPECT_DOUBLE_EQ(c.focus_pfl_zestimate[0], 2.0) << i;
            EXPECT_DOUBLE_EQ(c.focus3_sensor_temp, 24.0 + i) << i;
            EXPECT_DOUBLE_EQ(c.chartExtra[1], -i) << i;
        }
        EXPECT_DOUBLE_EQ(r.charts[3].mag_oc_x, -2.0);
        // The same value as the third chart's sensor temperature, 24 + 2.
        EXPECT_DOUBLE_EQ(r.calibrationTemperature, 26.0);
        EXPECT_DOUBLE_EQ(r.aps_model_linear_m, 0.25);
        EXPECT_DOUBLE_EQ(r.lensTempEFLTempCo[2], 1.5);
        EXPECT_DOUBLE_EQ(r.lensTempT1[4], 25.0);
        EXPECT_DOUBLE_EQ(r.pixSize_um, 1.0);
        EXPECT_DOUBLE_EQ(r.pixelSizeNm, 1000.0);
    });
}

}  // namespace
