// The image writer's default module image of each family, read by the
// container: every block it places finds its class, and the build
// fields, colour ratios, AF limits, shading table and OIS Z values it
// wrote come back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "camera/calibration/tests/nvm_test_bytes.h"

namespace {

// Reads one prepared image file per module family and checks that the container built over it
// returns the stored values. The file path is the configured prefix, the family's id and ".bin"
// joined as they are, so the prefix must bring its own separator. A file that cannot be opened
// gives an empty vector, which the size check in the test then reports.
std::vector<uint8_t> familyImage(const char* id) {
    std::ifstream file(std::string(ZIV_BLOCK_NVM_FAMILIES) + id + ".bin", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ModuleFamilyImages, EachFamilysBlocksDecodeToTheValuesWritten) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            const char* id;
            uint16_t project;
            bool common, oisZ;
            uint16_t afFirst, afSecond;
            size_t shadingBytes;
        } cases[] = {
            {"0x39", 0x39, true, false, 1124, 1424, 884},   {"0x3C", 0x3C, true, false, 1124, 1424, 884},
            {"0x31", 0x31, true, true, 1124, 1424, 1140},   {"0x49", 0x49, false, false, 1174, 1444, 1140},
            {"0x4A", 0x4A, false, true, 1124, 1424, 1140},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> image = familyImage(c.id);
            // ASSERT returns from the enclosing lambda, so a bad image also ends the run for the
            // families after it.
            ASSERT_EQ(image.size(), 8192u) << c.id;
            // The image is declared before the parser and so outlives it.
            std::unique_ptr<CNVMParserDualCamera> p(
                CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0));
            ASSERT_NE(p, nullptr) << c.id;
            for (eBlockKind k : {eBuildInfo, eColorAFCal, eColorShading, eAPSSingleCal, eVaskelCal})
                EXPECT_NE(p->Parser(k), nullptr) << c.id << " kind " << k;
            EXPECT_EQ(p->Parser(eAPSComCal) != nullptr, c.common) << c.id;
            EXPECT_EQ(p->Parser(eOisZCal) != nullptr, c.oisZ) << c.id;
            EXPECT_EQ(p->GetBuildInfoCameraProject(), c.project) << c.id;
            // The record starts at zero, so the nonzero values below can only come from the
            // update.
            sCImageSensorModuleInfo m{};
            p->UpdateModuleBuildInfo(&m);
            EXPECT_EQ(m.config1, 3) << c.id;
            EXPECT_EQ(m.actuatorId, 4) << c.id;
            EXPECT_EQ(m.lensId, 5) << c.id;
            EXPECT_EQ(m.irFilterId, 1) << c.id;
            EXPECT_EQ(m.cameraBuild, 0x30) << c.id;
            EXPECT_EQ(p->GetBuildInfoCFADesign(), 0x34u) << c.id;
            EXPECT_EQ(p->GetBuildInfoPPPYWW(), 0x12345678u) << c.id;
            uint16_t v[4] = {};
            EXPECT_EQ(p->GetABSColorCal(&v[0], &v[1], &v[2], &v[3]), 0u);
            EXPECT_EQ(v[0], 1536) << c.id;
            EXPECT_EQ(v[1], 1280) << c.id;
            EXPECT_EQ(v[2], 2048) << c.id;
            EXPECT_EQ(v[3], 2560) << c.id;
            // v still holds the colour ratios 1536 and 1280, which match no family's limits, so a
            // call that wrote nothing would fail below.
            EXPECT_EQ(p->GetAFLimits(&v[0], &v[1]), 0u);
            EXPECT_EQ(v[0], c.afFirst) << c.id;
            EXPECT_EQ(v[1], c.afSecond) << c.id;
            std::vector<uint8_t> table(c.shadingBytes);
            EXPECT_TRUE(p->GetLSC(table.data(), table.size())) << c.id;
            // The size must cover the whole table: 883 bytes are refused where 884 pass.
            EXPECT_FALSE(p->GetLSC(table.data(), table.size() - 1)) << c.id;
            // make_unique zeroes the record, so valid reads 0 for a family without the Z block
            // even if nothing is written to it.
            auto aps = std::make_unique<sApsCalData>();
            p->GetAPSCalData(aps.get(), 0);
            EXPECT_EQ(aps->oisZ.valid, c.oisZ ? 1 : 0) << c.id;
            if (c.oisZ) {
                EXPECT_EQ(aps->oisZ.bias, 0x0123) << c.id;
                EXPECT_EQ(aps->oisZ.offset, 0x0789) << c.id;
                // The expected value works out as 202 - 4 + 1 = 199.
                EXPECT_EQ(aps->oisZ.scaledZ, 2.0f * 101 - 4 + 1) << c.id;  // posture-corrected
            }
        }
    });
}

}  // namespace
