// The build-information blocks: each layout's fields, the module fixes of
// the project version and driver code, the serial test that decides
// whether a host block replaces the module's, and the bytes a class reads.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;

struct Image : nvmtest::Bytes {
    explicit Image(size_t bytes = 1024) : Bytes(bytes) {
        b[0] = 0xFE;
        b[2] = 4;
    }
    void module(uint32_t id, uint8_t configuration) {
        u16(4, id);
        b[6] = configuration;
    }
    // A layout-B block at `at`: project, build, version and a serial.
    void buildInfo(size_t at, uint16_t project, uint8_t build, uint8_t version, uint32_t serial) {
        u16(9, static_cast<uint32_t>(at));
        b[at] = 1;
        u16(at + 2, project);
        b[at + 4] = version;
        b[at + 6] = build;
        for (int i = 0; i < 4; ++i) b[at + 8 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
        b[at + 12] = 0xAB, b[at + 13] = 0xCD, b[at + 14] = 0xEF;
        for (int i = 0; i < 4; ++i) b[at + 15 + i] = static_cast<uint8_t>(0x10 + i);
    }
};

CNVMParserDualCamera* make(Image& m) {
    return CNVMParserDualCamera::IsSupported("BackWideNVM", nullptr, m.b.data(), m.b.size(), 0x603, 0);
}

using Info = CNVMParserBuildInfoBase;

std::unique_ptr<Info> parse(uint16_t module, uint8_t configuration, uint8_t version, nvmtest::Bytes& k) {
    return std::unique_ptr<Info>(
        static_cast<Info*>(CNVMParserDualCamera::FindRow(BlockParserTable(eBuildInfo), module, configuration, version)
                               ->create("BldInfo", nullptr, k.b.data())));
}

TEST(BuildInfoBlocks, EachLayoutsFields) {
    fwtest::Rig rig;
    rig.run([] {
        nvmtest::Bytes a(64);  // layout A
        a.b[0] = 2, a.b[2] = 0x2C, a.b[3] = 7, a.b[4] = 0xF8, a.b[5] = 0x50, a.b[6] = 3;
        a.b[7] = 0x12, a.b[8] = 0x34, a.b[9] = 0x56, a.b[10] = 0x78, a.b[11] = 0x9A, a.b[12] = 0xBC, a.b[13] = 0xDE;
        a.b[18] = 0x5A, a.b[20] = 0x44, a.b[21] = 0xE0, a.b[22] = 0x60, a.b[23] = 9, a.b[24] = 0xA0, a.b[27] = 6;
        auto v2 = parse(0xFFFF, 1, 2, a);
        EXPECT_EQ(v2->GetBuildInfoCameraProject(), 0x2C);
        EXPECT_EQ(v2->GetBuildInfoProjectVersion(), 7);
        EXPECT_EQ(v2->GetBuildInfoIntegratorPlantCode(), 0x1F);
        EXPECT_EQ(v2->GetBuildInfoCameraBuild(), 0x50);
        EXPECT_EQ(v2->GetBuildInfoConfigNumber(), 3);
        EXPECT_EQ(v2->GetBuildInfoPPPYWW(), 0x12345678u);
        EXPECT_EQ(v2->GetBuildInfoDSSSS(), 0x9ABCDEu);
        for (uint16_t v : {v2->GetBuildInfoIRCF(), v2->GetBuildInfoCFADesign(), v2->GetBuildInfoSubstrate()})
            EXPECT_EQ(v, 0x5A);
        EXPECT_EQ(v2->GetBuildInfoSensor(), 0x44);
        EXPECT_EQ(v2->GetBuildInfoActuator(), 7);
        EXPECT_EQ(v2->GetBuildInfoLens(), 3);
        EXPECT_EQ(v2->GetBuildInfoDriver(), 9);
        EXPECT_EQ(v2->GetBuildInfoVaskelSensor(), 0xA0);
        EXPECT_EQ(v2->GetBuildInfoStiffener(), 6);
        EXPECT_EQ(v2->GetBuildInfoFlexRev(), 0);
        EXPECT_EQ(count("CNVMParserBuildInfoV2 pBuildInfo = "), 1u);

        // Layout B and its variants over one block: the words' top bits.
        nvmtest::Bytes k(64);
        k.b[0] = 1, k.u16(2, 0x39), k.b[5] = 0x18;
        k.b[19] = 0x34, k.b[20] = 0x12;
        k.u16(21, 0x2000), k.u16(23, 0x3000), k.u16(25, 0x4000), k.u16(27, 0xE000), k.u16(29, 0x5000);
        k.u16(31, 0x6000), k.u16(33, 0xF800), k.u16(35, 0x8007), k.u16(37, 0x9000);
        for (int i = 0; i < 11; ++i) k.b[43 + i] = static_cast<uint8_t>(0xA0 + i);
        struct Case {
            uint16_t module;
            uint8_t configuration, version;
            uint16_t substrate, lens, vaskel, aps, flex, stiffener, flexRev;
            uint32_t pppyww;
        } cases[] = {
            {0xFFFF, 2, 1, 2, 0xE, 6, 0xF, 8, 9, 0, 0},         // H2V1
            {0x39, 32, 1, 2, 0xE, 6, 0xF, 8, 9, 7, 0},          // H4 base: flex revision
            {0x4A, 0, 1, 0, 7, 0, 0, 6, 0x1F, 0, 0},            // format 3
            {0x31, 0, 26, 0, 7, 0, 0, 8, 9, 0, 0},              // WI 26: lens by 13
            {0x2E, 0, 1, 2, 0xE, 6, 0xF, 8, 9, 0, 0xA0A1A2A3},  // PA: serial at 43
        };
        for (const Case& c : cases) {
            auto p = parse(c.module, c.configuration, c.version, k);
            EXPECT_EQ(p->GetBuildInfoCFADesign(), 0x34) << c.module;
            EXPECT_EQ(p->GetBuildInfoIRCF(), 1) << c.module;
            EXPECT_EQ(p->GetBuildInfoIntegratorPlantCode(), 3) << c.module;
            EXPECT_EQ(p->GetBuildInfoSensor(), 3) << c.module;
            EXPECT_EQ(p->GetBuildInfoActuator(), 4) << c.module;
            EXPECT_EQ(p->GetBuildInfoSubstrate(), c.substrate) << c.module;
            EXPECT_EQ(p->GetBuildInfoLens(), c.lens) << c.module;
            EXPECT_EQ(p->GetBuildInfoDriver(), 5) << c.module;
            EXPECT_EQ(p->GetBuildInfoVaskelSensor(), c.vaskel) << c.module;
            EXPECT_EQ(p->GetBuildInfoAPS(), c.aps) << c.module;
            EXPECT_EQ(p->GetBuildInfoFlex(), c.flex) << c.module;
            EXPECT_EQ(p->GetBuildInfoStiffener(), c.stiffener) << c.module;
            EXPECT_EQ(p->GetBuildInfoFlexRev(), c.flexRev) << c.module;
            EXPECT_EQ(p->GetBuildInfoPPPYWW(), c.pppyww) << c.module;
            if (c.pppyww) {
                EXPECT_EQ(p->GetBuildInfoDSSSS(), 0xA4A5A6u);
                EXPECT_EQ(p->GetBuildInfoEEEERX(), 0xA7A8A9AAu);
            }
        }
    });
}

TEST(BuildInfoBlocks, TheModulesDriverAndLensFixes) {
    fwtest::Rig rig;
    rig.run([] {
        nvmtest::Bytes k(64);
        k.b[0] = 1, k.u16(27, 0xE000), k.u16(29, 0x5000);
        struct Case {
            uint16_t project, module;
            uint8_t configuration;
            uint16_t driver, lens;
        } cases[] = {
            {0x31, 0x39, 32, 3, 7}, {0x3D, 0x39, 32, 0, 0xE}, {0x3D, 0x4A, 0, 5, 7},
            {0x31, 0x4A, 0, 3, 7},  {0x3D, 0x2E, 0, 0, 0xE},  {0x31, 0x48, 0, 5, 7},
        };
        for (const Case& c : cases) {
            k.u16(2, c.project);
            auto p = parse(c.module, c.configuration, 1, k);
            EXPECT_EQ(p->GetBuildInfoDriver(), c.driver) << c.project << " " << c.module;
            EXPECT_EQ(p->GetBuildInfoLens(), c.lens) << c.project << " " << c.module;
        }
        EXPECT_EQ(count("BuildInfo_H4_Y6xBase:: Hack WI to report buildInfo_Driver 3"), 1u);
        EXPECT_EQ(count("BuildInfo_H4_Y6xBase:: Hack MR to report buildInfo_Driver 0"), 1u);
        EXPECT_EQ(count("BuildInfo_H4_Format3:: Hack WI"), 1u);
        EXPECT_EQ(count("BuildInfo_PA_V1:: Hack MR"), 1u);
        // MR with no driver word says nothing.
        k.u16(2, 0x3D), k.u16(29, 0);
        EXPECT_EQ(parse(0x39, 32, 1, k)->GetBuildInfoDriver(), 0);
        EXPECT_EQ(count("Hack MR"), 2u);
    });
}

TEST(BuildInfoBlocks, ProjectVersionFixesWriteOnlyTheModulesImage) {
    fwtest::Rig rig;
    rig.run([] {
        Image m;
        m.module(0x49, 0);
        m.buildInfo(0x100, 0x49, 0x41, 0x07, 0x11223344);
        std::unique_ptr<CNVMParserDualCamera> c(make(m));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->Parser(eBuildInfo), nullptr);
        EXPECT_EQ(c->GetBuildInfoProjectVersion(), 0u);
        EXPECT_EQ(m.b[0x104], 0);
        EXPECT_EQ(m.b[0x101], CNVMParserDualCamera::ComputeCRC8(&m.b[0x102], 63, 0xEA));
        EXPECT_NE(m.b[0x101], 0);
        EXPECT_EQ(c->GetBuildInfoProjectVersion(), 0u);
        EXPECT_GE(count("hack for C5 and C4 PT module project version to 0x0"), 2u);

        // The BR fix: 0x21 every time, said once, the image corrected.
        Image br;
        br.module(0x3E, 32);
        br.buildInfo(0x100, 0x3E, 0x50, 0x10, 1);
        std::unique_ptr<CNVMParserDualCamera> d(make(br));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d->GetBuildInfoProjectVersion(), 0x21u);
        EXPECT_EQ(br.b[0x104], 0x21);
        EXPECT_EQ(count("hack for C5.0 BR-X module project version to 0x21"), 1u);

        // A block outside the container's image is answered, not written.
        nvmtest::Bytes host(80);
        host.b[0] = 1, host.u16(2, 0x49), host.b[4] = 7, host.b[6] = 0x40, host.b[1] = 0x5C;
        auto p = parse(0x49, 0, 1, host);
        EXPECT_EQ(p->GetBuildInfoProjectVersion(), 0);
        EXPECT_EQ(host.b[4], 7);
        EXPECT_EQ(host.b[1], 0x5C);
        // The WI 21 answer for build 0x40 writes nothing either.
        host.u16(2, 0x31), host.b[4] = 0x14;
        EXPECT_EQ(parse(0x31, 0, 21, host)->GetBuildInfoProjectVersion(), 1);
        host.b[6] = 0x41;
        EXPECT_EQ(parse(0x31, 0, 21, host)->GetBuildInfoProjectVersion(), 0x14);
    });
}

TEST(BuildInfoBlocks, AHostBlockReplacesTheModulesOnlyWithItsSerial) {
    fwtest::Rig rig;
    rig.run([] {
        Image m;
        m.module(0x39, 32);
        m.buildInfo(0x100, 0x39, 0x50, 2, 0x11223344);
        std::unique_ptr<CNVMParserDualCamera> c(make(m));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(count("inval "), 0u);  // the first block has nothing to match
        EXPECT_EQ(c->GetBuildInfoPPPYWW(), 0x11223344u);
        struct Case {
            size_t byte;  // the serial byte changed, 0: none
            bool replaces;
        } cases[] = {{0, true}, {8, false}, {13, false}, {18, false}};
        uint8_t build = 0x60;
        for (const Case& k : cases) {
            Image host(512);
            host.module(0x39, 32);
            host.buildInfo(0x80, 0x39, build, 2, 0x11223344);
            if (k.byte) host.b[0x80 + k.byte] ^= 1;
            const size_t replaced = count("pNVMParserBuildInfo override existing instance");
            EXPECT_EQ(c->ParseFdrSyscfgData(host.b.data(), host.b.size(), 0), 0u);
            EXPECT_EQ(count("pNVMParserBuildInfo override existing instance") - replaced, k.replaces ? 1u : 0u);
            EXPECT_EQ(c->GetBuildInfoCameraBuild(), k.replaces ? build : 0x60u) << k.byte;
            ++build;
        }
        EXPECT_EQ(count("pNVMParserBuildInfo override inval ABORT!"), 3u);
        EXPECT_EQ(count("inval 0x10223344abcdef10111213 != 0x11223344abcdef10111213 (BldInf)"), 1u);
    });
}

TEST(BuildInfoBlocks, AClassReadsItsWholeExtentOrIsRefused) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t module;
            uint8_t configuration, version;
            size_t extent;
        } cases[] = {{0x39, 32, 1, 65}, {0x4A, 0, 1, 35}, {0x2E, 0, 1, 54}, {0x31, 0, 26, 39}};
        for (const Case& k : cases) {
            for (size_t room : {k.extent - 1, k.extent}) {
                Image m(0x100 + room);
                m.module(k.module, k.configuration);
                m.u16(9, 0x100);
                m.b[0x100] = k.version;
                std::unique_ptr<CNVMParserDualCamera> c(make(m));
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->Parser(eBuildInfo) != nullptr, room == k.extent) << k.module << " " << room;
            }
        }
        EXPECT_EQ(count("bytes, 64 left: block outside the image"), 1u);
    });
}

}  // namespace
