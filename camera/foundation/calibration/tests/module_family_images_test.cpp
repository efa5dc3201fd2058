// The image writer's default module image of each family, read by the
// container: every block it places finds its class, and the build
// fields, colour ratios, AF limits, shading table, APS, Vaskel and OIS Z
// values it wrote come back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

// Reads one family's image whole. The id is joined straight onto the macro's path prefix, so
// "0x39" opens the prefix followed by 0x39.bin. A file that cannot be opened gives an empty
// vector, not an error, which the caller's size check then catches.
std::vector<uint8_t> familyImage(const char* id) {
    std::ifstream file(std::string(ZIV_BLOCK_NVM_FAMILIES) + id + ".bin", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ModuleFamilyImages, EachFamilysBlocksDecodeToTheValuesWritten) {
    fwtest::Rig rig;
    // An ASSERT inside the lambda returns from the lambda only, so a family that fails one also
    // ends the run for the families after it.
    rig.run([] {
        // The stabiliser's stops: the Hall codes per micrometre (100 over
        // a ratio of 1) times the family's gain, in Q8, times the stop's
        // reading (10000, contact 8000), at least 23040: 0x49's class has
        // no gain, and 0x3C's contact set comes to 20468. 0x49's first AF
        // limit moves by -10 / 2.0 um/mA x 6.
        struct Case {
            // The id both names the image file and labels each failure message; project is the
            // same number as the build block must report it.
            const char* id;
            uint16_t project;
            // Whether the family's image holds the eAPSComCal and eOisZCal blocks. Both are
            // checked in both directions, so a block that turns up where none is expected fails
            // too.
            bool common, oisZ;
            uint16_t afFirst, afSecond;
            // Four bytes for each grid point: 884 is 4 x 221 and 1140 is 4 x 285.
            size_t shadingBytes;
            uint32_t apsController, oisController;
            // For 0x39, 917 x 10000 / 256 gives 35820 and 917 x 8000 / 256 gives 28656, the
            // fraction dropped both times. With hToMicrons at 0, as for 0x49, both stops rest on
            // the lower bound.
            int32_t hToMicrons, stop, contactStop;
        } cases[] = {
            {"0x39", 0x39, true, false, 1124, 1424, 884, 24, 28, 917, 35820, 28656},
            {"0x3C", 0x3C, true, false, 1124, 1424, 884, 29, 26, 655, 25585, 23040},
            {"0x31", 0x31, true, true, 1124, 1424, 1140, 25, 27, 1114, 43515, 34812},
            {"0x49", 0x49, false, false, 1144, 1444, 1140, 30, 0, 0, 23040, 23040},
            {"0x4A", 0x4A, false, true, 1124, 1424, 1140, 32, 29, 1245, 48632, 38906},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> image = familyImage(c.id);
            ASSERT_EQ(image.size(), 8192u) << c.id;
            // The image is declared before the parser that is handed its bytes, so it is destroyed
            // after it.
            std::unique_ptr<CNVMParserDualCamera> p(
                CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0));
            ASSERT_NE(p, nullptr) << c.id;
            // These five kinds are expected in every family; the two that vary are compared with
            // the case's flags below.
            for (eBlockKind k : {eBuildInfo, eColorAFCal, eColorShading, eAPSSingleCal, eVaskelCal})
                EXPECT_NE(p->Parser(k), nullptr) << c.id << " kind " << k;
            EXPECT_EQ(p->Parser(eAPSComCal) != nullptr, c.common) << c.id;
            EXPECT_EQ(p->Parser(eOisZCal) != nullptr, c.oisZ) << c.id;
            EXPECT_EQ(p->GetBuildInfoCameraProject(), c.project) << c.id;
            // Zeroed first, so the non-zero values expected below must have been filled in by the
            // call.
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
            // Reuses the first two elements of v, so the colour ratios have to be checked before
            // this call.
            EXPECT_EQ(p->GetAFLimits(&v[0], &v[1]), 0u);
            EXPECT_EQ(v[0], c.afFirst) << c.id;
            EXPECT_EQ(v[1], c.afSecond) << c.id;
            std::vector<uint8_t> table(c.shadingBytes);
            EXPECT_TRUE(p->GetLSC(table.data(), table.size())) << c.id;
            // A buffer one byte short is refused outright, not filled as far as it goes.
            EXPECT_FALSE(p->GetLSC(table.data(), table.size() - 1)) << c.id;
            // Starts value-initialised, and is kept to the end of the pass because the OIS Z
            // values are checked in this same record.
            auto aps = std::make_unique<sApsCalData>();
            p->GetAPSCalData(aps.get(), 0);
            EXPECT_EQ(aps->controllerVersion, c.apsController) << c.id;
            EXPECT_EQ(aps->apsCurrentBiasReg, 0x12) << c.id;
            EXPECT_EQ(aps->afeOffsetReg, 0x34) << c.id;
            EXPECT_EQ(aps->afeGainReg, 0x56) << c.id;
            EXPECT_EQ(aps->Bottom_endStop_DAC, 50) << c.id;
            EXPECT_EQ(aps->Top_endStop_DAC, 1000) << c.id;
            EXPECT_EQ(aps->vcmSensitivityMaPerUm, 0.5f) << c.id;
            EXPECT_EQ(aps->vcmSensitivityUmPerMa, 2.0f) << c.id;
            const bool pt = c.project == 0x49;  // its format halves the deltas by order
            // For 0x49 the four deltas come to 8, 4, 2 and 1; the other families give 8 for each.
            // Powers of two are exact in a float, so plain equality holds.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(aps->APS_Delta_C[i], pt ? 8.0f / float(1 << i) : 8.0f) << c.id << i;
            if (pt) {
                EXPECT_EQ(aps->EFL, 278528) << c.id;  // 4.25 in Q16
            }
            // 0x49 is expected to leave these registers, and the Hall trim below, at 0.
            EXPECT_EQ(aps->oisBiasReg, pt ? 0 : 0x0111) << c.id;
            EXPECT_EQ(aps->vaskelBiasReg, pt ? 0 : 0x0333) << c.id;
            auto ois = std::make_unique<sOisCalData>();
            EXPECT_EQ(p->GetOISCalData(ois.get()), 0u);
            EXPECT_EQ(ois->controllerVersion, c.oisController) << c.id;
            EXPECT_EQ(ois->calFudgeFactor, 1.0f) << c.id;
            EXPECT_EQ(ois->plantResFreqHz[0], 150.0f) << c.id;
            EXPECT_EQ(ois->plantResFreqHz[1], 160.0f) << c.id;
            EXPECT_EQ(ois->plantResQ[0], 5.0f) << c.id;
            EXPECT_EQ(ois->plantResQ[1], 6.0f) << c.id;
            EXPECT_EQ(ois->hToMicrons[0], c.hToMicrons) << c.id;
            EXPECT_EQ(ois->hToMicrons[1], c.hToMicrons) << c.id;
            EXPECT_EQ(ois->hallOffsetTrim[0], pt ? 0 : 0x0222) << c.id;
            // The negative-side stops are negated so that one expected value serves both
            // directions and both axes: the limits must be symmetric about zero.
            const int32_t stops[] = {ois->hardStopPX, -ois->hardStopNX, ois->hardStopPY, -ois->hardStopNY};
            const int32_t contact[] = {ois->contactHardStopPX, -ois->contactHardStopNX, ois->contactHardStopPY,
                                       -ois->contactHardStopNY};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(stops[i], c.stop) << c.id << " stop " << i;
                EXPECT_EQ(contact[i], c.contactStop) << c.id << " contact stop " << i;
            }
            EXPECT_EQ(aps->oisZ.valid, c.oisZ ? 1 : 0) << c.id;
            // The Z values are compared only for families whose image has the block; for the
            // others the valid flag must be 0.
            if (c.oisZ) {
                EXPECT_EQ(aps->oisZ.bias, 0x0123) << c.id;
                EXPECT_EQ(aps->oisZ.offset, 0x0789) << c.id;
                // Comes to 199, which a float holds exactly.
                EXPECT_EQ(aps->oisZ.scaledZ, 2.0f * 101 - 4 + 1) << c.id;  // posture-corrected
            }
        }
    });
}

}  // namespace
