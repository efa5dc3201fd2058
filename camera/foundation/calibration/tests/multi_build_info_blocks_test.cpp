// The multi-camera build-information blocks: each class's configuration
// number and calibration posture at its own byte, and its Info lines.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;

TEST(MultiBuildInfoBlocks, EachClassReadsItsConfigurationAndPostureBytes) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t module;
            uint8_t configuration, version;
            // Offsets within the block. For configuration 2 the configuration number stays at byte
            // 9 while the posture moves with the version: 37, 26, 48, then 15.
            size_t configAt, postureAt;
            const char* label;
        } cases[] = {
            {0xFFFF, 1, 1, 8, 25, "    Dual Camera Config                          0x"},
            {0xFFFF, 2, 1, 9, 37, "    Multi Camera Config                          0x"},
            {0xFFFF, 2, 2, 9, 26, "    Multi Camera Config                          0x"},
            {0xFFFF, 2, 3, 9, 48, "    Multi Camera Config                          0x"},
            {0xFFFF, 2, 4, 9, 15, "    Multi Camera Config                          0x"},
            {0x3D, 35, 2, 9, 48, "    Multi Camera Config                          0x"},
        };
        for (const Case& c : cases) {
            // 64 bytes reach past the highest offset in the table, 48.
            nvmtest::Bytes k(64);
            k.b[0] = c.version;
            // The two marker values differ, so a class that reads one field at the other's offset
            // fails.
            k.b[c.configAt] = 0x95;
            k.b[c.postureAt] = 0x5A;
            const sBlockParserRow* row =
                CNVMParserDualCamera::FindRow(BlockParserTable(eMultiBuildInfo), c.module, c.configuration, c.version);
            // Must stop here on null, since the row is dereferenced next.
            ASSERT_NE(row, nullptr);
            // The unique_ptr takes over the object create returns; the block's bytes in k outlive
            // it.
            std::unique_ptr<CNVMParserDualBuildInfoBase> p(
                static_cast<CNVMParserDualBuildInfoBase*>(row->create("Multi", nullptr, k.b.data())));
            EXPECT_TRUE(p->Valid());
            EXPECT_EQ(p->GetMultiBuildInfoConfigNumber(), 0x95) << row->className;
            auto d = std::make_unique<sDistortionCalData>();
            EXPECT_EQ(p->ParseDistCalData(d.get()), 0u);
            EXPECT_EQ(d->calibrationPosture, 0x5A) << row->className;
            // A null record is accepted and gives the same 0 result.
            EXPECT_EQ(p->ParseDistCalData(nullptr), 0u);
            // Emptied for each case so that the count covers this parser's Info alone.
            fwtest::gPrinted.clear();
            p->Info();
            EXPECT_EQ(count(std::string(c.label) + "95"), 1u) << row->className;
        }
        // The buffer still holds the last case's output only, hence one heading and not six.
        EXPECT_EQ(count("  pMultiBuildInfo      "), 1u);
    });
}

}  // namespace
