// The fixed layout's versions: the old-format test, each version's
// sections by revision byte and where its dual header lies, the colour
// and AF answers falling back version by version, and every section
// bounded by the image's length.
#include "camera/foundation/calibration/nvm_layouts.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <cmath>
#include <memory>
#include <vector>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;

// Where the test image puts its sections (header offsets and the dual
// header's), written from the layout's tables.
constexpr size_t kBuild = 0x40, kColor = 0x60, kSpec = 0x80, kVaskel = 0xA0, kAps = 0xB0, kFpdc = 0xC0;
// kDualAt is where the header's own offset points. It must differ from the parser's fixed
// kDualHeaderAt, because one test places a dual header at both and tells them apart by address.
// The sections from kOverride on are reached through a dual header's offsets, not through the main
// header.
constexpr size_t kShading = 0x100, kDualAt = 0x3A0, kOverride = 0x420, kReCal = 0x440, kExt = 0x460, kDist = 0x480,
                 kImageBytes = 0x500;

// The constructor writes the header fields and the build section's revision byte without a bounds
// check, so `bytes` must be greater than kBuild. Shorter images are made afterwards, by copying a
// prefix or resizing the buffer.
struct Layout : nvmtest::Bytes {
    explicit Layout(uint8_t buildRev = 1, size_t bytes = kImageBytes) : Bytes(bytes) {
        // Flag 0xFE with a zero type byte after it marks the current format. Byte 2 is the value
        // that both GetRevision and GetBuildInfoSensor answer.
        b[0] = 0xFE;
        b[2] = 0x43;
        // Each pair is a header position and the section offset stored there. The offset at 26
        // counts only for builds such as '1'; for '@' and 'C' the parser takes its fixed dual
        // header place instead.
        const size_t offsets[][2] = {{6, kBuild},   {8, kColor}, {10, kSpec},   {12, kShading},
                                     {22, kVaskel}, {24, kAps},  {26, kDualAt}, {28, kFpdc}};
        for (const auto& o : offsets) u16(o[0], static_cast<uint32_t>(o[1]));
        b[kBuild] = buildRev;
    }
    void module(uint8_t project, uint8_t version, uint8_t build, uint8_t plant = 0) {
        b[kBuild + 2] = project;
        b[kBuild + 3] = version;
        // The plant code sits in the upper five bits, so plant 1 is stored as 0x08 and the getter
        // shifts it back by 3. A plant above 31 would lose its top bits here.
        b[kBuild + 4] = static_cast<uint8_t>(plant << 3);
        b[kBuild + 5] = build;
    }
    // A dual header of `rev` at `at`, its sections at the test's places.
    void dual(size_t at, uint8_t rev) {
        // Only the revision and the five section offsets are written. Bytes at + 2 to at + 5 stay
        // as they were, and the Info test fills at + 2 itself.
        b[at] = rev;
        u16(at + 6, 0x410);
        u16(at + 8, kOverride);
        u16(at + 10, kReCal);
        u16(at + 12, kExt);
        u16(at + 14, kDist);
    }
    // Colour values (low R/G, low B/G, high R/G, high B/G) and AF limits.
    void color(size_t at, uint8_t rev, uint16_t base) {
        b[at] = rev;
        // The nine words count up from base, so a result names the word it came from. With base
        // 0x101 the colours are 0x101 to 0x104, the infinity and macro limits 0x105 and 0x106, and
        // the peak limits 0x108 and 0x109; 0x107 appears in no expected value. This writes 20
        // bytes from `at`, so a section placed at 0x410 runs over the start of kOverride.
        for (size_t i = 0; i < 9; ++i) u16(at + 2 + 2 * i, base + static_cast<uint32_t>(i));
    }
};

// The image is taken by non-const reference because the parser can rewrite a marker byte in it.
// The parser also hands out pointers into this buffer, so the vector must outlive the parser and
// must not be resized after parsing.
template <class P>
std::unique_ptr<P> parse(std::vector<uint8_t>& image) {
    return std::make_unique<P>("NVM", nullptr, image.data(), image.size());
}

// All fields start at zero, so a getter that fails to write one shows up as 0 in the comparison.
struct Color {
    uint16_t lowBg = 0, highBg = 0, lowRg = 0, highRg = 0;
};
template <class P>
Color absColor(const P& p) {
    Color c;
    // The getter takes both B/G values before both R/G values, unlike the section, which stores
    // R/G first within each pair. All four are uint16_t, so swapped arguments would still compile.
    EXPECT_EQ(p.GetABSColorCal(&c.lowBg, &c.highBg, &c.lowRg, &c.highRg), 0);
    return c;
}

// The layout's three number forms at their worked values and edges: a
// subnormal half is a signed zero, a not-a-number an infinity; a 24-bit
// float of exponent 127 an infinity whatever its fraction, of 0 a zero.
TEST(NvmLayoutV1, TheNumberFormsConvertAtTheirWorkedValues) {
    // 0x4248 shows the half form: exponent 16 less the bias of 15 gives 2, and fraction 0x248 is
    // 584/1024, so the value is 2 * 1.5703125 = 3.140625.
    const struct {
        uint16_t h;
        float value;
        bool negative;
    } halves[] = {{0x3C00, 1.0f, false}, {0xC500, -5.0f, true},     {0x4248, 3.140625f, false}, {0x0001, 0.0f, false},
                  {0x8200, 0.0f, true},  {0x7E00, INFINITY, false}, {0xFC00, -INFINITY, true}};
    for (const auto& k : halves) {
        // The converter takes the bytes low first, as they lie in the image.
        const float v = CNVMParserV1::Float16ToFloat32({{static_cast<uint8_t>(k.h), static_cast<uint8_t>(k.h >> 8)}});
        EXPECT_EQ(v, k.value) << std::hex << k.h;
        // The sign needs its own check because -0.0f compares equal to 0.0f, so the line above
        // would pass 0x8200 with either sign.
        EXPECT_EQ(std::signbit(v), k.negative) << std::hex << k.h;
    }
    // The bytes are low first, with one sign bit, seven exponent bits of bias 63 and sixteen
    // fraction bits. {0x00, 0x40, 0x40} is 0x404000: exponent 64 gives 2 and fraction 0x4000 is a
    // quarter, so the value is 2.5.
    const struct {
        uint8_t b[3];
        float value;
        bool negative;
    } f24s[] = {{{0x00, 0x80, 0x3F}, 1.5f, false}, {{0x00, 0x00, 0xC0}, -2.0f, true},
                {{0x00, 0x40, 0x40}, 2.5f, false}, {{0x34, 0x12, 0x7F}, INFINITY, false},
                {{0x34, 0x12, 0x80}, 0.0f, true},  {{0xFF, 0xFF, 0x00}, 0.0f, false}};
    for (const auto& k : f24s) {
        const float v = CNVMParserV1::Float24ToFloat32({{k.b[0], k.b[1], k.b[2]}});
        EXPECT_EQ(v, k.value) << int(k.b[2]);
        EXPECT_EQ(std::signbit(v), k.negative) << int(k.b[2]);
    }
    // The raw value is signed and divided by 256: 0x0180 is 384, hence 1.5, and 0x8000 is -32768,
    // hence -128.
    EXPECT_EQ(CNVMParserV1::Fixed8_8ToFloat32(0x0180), 1.5f);
    EXPECT_EQ(CNVMParserV1::Fixed8_8ToFloat32(static_cast<int16_t>(0xFF00)), -1.0f);
    EXPECT_EQ(CNVMParserV1::Fixed8_8ToFloat32(static_cast<int16_t>(0x8000)), -128.0f);
    EXPECT_EQ(CNVMParserV1::Fixed8_8ToFloat32(0x7FFF), 32767.0f / 256.0f);
}

// Both the flag and the type must fit for the build section to be used. Otherwise the build
// getters answer 0 although the section's bytes are in place, while GetRevision still answers
// header byte 2.
TEST(NvmLayoutV1, TheHeaderDecidesTheFormatAndTheBuildInformationIsRead) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint8_t flag, type;
            bool fresh;
        } cases[] = {{0xFE, 0, true}, {0xFF, 0, true}, {0xFD, 0, false}, {0xFE, 1, false}};
        for (const auto& c : cases) {
            Layout l;
            l.module(26, 3, 'C');
            l.b[0] = c.flag;
            l.b[1] = c.type;
            // These are the first and last of the four bytes of PPPYWW, most significant first.
            // The expected 0x12000034 therefore also relies on the two bytes between them being
            // zero.
            l.b[kBuild + 7] = 0x12;
            l.b[kBuild + 10] = 0x34;
            l.b[kBuild + 22] = 0xA0;
            // The old-format message comes while the parser is being constructed, so the captured
            // output has to be cleared before parse.
            fwtest::gPrinted.clear();
            auto p = parse<CNVMParserV1>(l.b);
            EXPECT_EQ(count("NVM is old format"), c.fresh ? 0u : 1u) << int(c.flag);
            EXPECT_EQ(p->GetBuildInfoCameraProject(), c.fresh ? 26u : 0u);
            EXPECT_EQ(p->GetBuildInfoCameraBuild(), c.fresh ? uint32_t{'C'} : 0u);
            EXPECT_EQ(p->GetBuildInfoPPPYWW(), c.fresh ? 0x12000034u : 0u);
            EXPECT_EQ(p->GetBuildInfoLens(), c.fresh ? 5u : 0u);
            EXPECT_EQ(p->GetRevision(), 0x43u);
        }
    });
}

// Every build getter from its byte, through version 1's section and
// through version 2's (revisions 2 and 3), each byte distinct.
TEST(NvmLayoutV1, BuildInformationGettersReadTheirBytes) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint8_t rev : {1, 2, 3}) {
            Layout l(rev);
            // Filling starts at 2 to keep the revision byte that picks the section's version. As 7
            // is odd, the steps do not repeat within 256 bytes, so a getter reading the wrong byte
            // gives a wrong value.
            for (size_t i = 2; i < CNVMParserV1::kBuildInfoBytes; ++i)
                l.b[kBuild + i] = static_cast<uint8_t>(0x31 + 7 * i);
            // With the filled pattern, bytes 21, 22 and 23 would be 0xC4, 0xCB and 0xD2, all with
            // 6 in their top three bits, and a getter on the wrong neighbour would pass. These
            // values give 1, 2 and 7.
            l.b[kBuild + 21] = 0x25;  // the three-bit codes differ from their neighbours'
            l.b[kBuild + 22] = 0x47;
            l.b[kBuild + 23] = 0xE9;
            auto p = parse<CNVMParserV7>(l.b);
            const uint8_t* b = &l.b[kBuild];
            // The order matters: the checks on the plain V1 parser below use rows 8 (lens) and 16
            // (EEEERX) by index, so a new row belongs at the end. IRCF and substrate share byte
            // 18, and the multi-byte codes are most significant byte first.
            const struct {
                uint32_t got, want;
            } cases[] = {
                {p->GetBuildInfoCameraProject(), b[2]},
                {p->GetBuildInfoProjectVersion(), b[3]},
                {p->GetBuildInfoIntegratorPlantCode(), uint32_t{b[4]} >> 3},
                {p->GetBuildInfoCameraBuild(), b[5]},
                {p->GetBuildInfoConfigNumber(), b[6]},
                {p->GetBuildInfoIRCF(), b[18]},
                {p->GetBuildInfoSubstrate(), b[18]},
                {p->GetBuildInfoActuator(), uint32_t{b[21]} >> 5},
                {p->GetBuildInfoLens(), uint32_t{b[22]} >> 5},
                {p->GetBuildInfoDriver(), b[23]},
                {p->GetBuildInfoVaskelSensor(), b[24]},
                {p->GetBuildInfoAPS(), b[25]},
                {p->GetBuildInfoFlex(), b[26]},
                {p->GetBuildInfoStiffener(), b[27]},
                {p->GetBuildInfoPPPYWW(), uint32_t(b[7]) << 24 | b[8] << 16 | b[9] << 8 | b[10]},
                {p->GetBuildInfoDSSSS(), uint32_t(b[11]) << 16 | b[12] << 8 | b[13]},
                {p->GetBuildInfoEEEERX(), uint32_t(b[14]) << 24 | b[15] << 16 | b[16] << 8 | b[17]},
                {p->GetBuildInfoSensor(), 0x43},
            };
            for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
                EXPECT_EQ(cases[i].got, cases[i].want) << "getter " << i << " revision " << int(rev);
            // The version 1 parser must read the same fields from sections of revision 2 and 3
            // too, as this runs for each revision in the loop.
            CNVMParserV1 v1("NVM1", nullptr, l.b.data(), l.b.size());
            EXPECT_EQ(v1.GetBuildInfoEEEERX(), cases[16].want);
            EXPECT_EQ(v1.GetBuildInfoLens(), cases[8].want);
            // The module record's build fields through the newest layout's
            // getters; the record's other fields stay.
            sCImageSensorModuleInfo m{};
            // A value that is not the default, to show that the update leaves alone a field it has
            // no build data for.
            m.year = 7;
            EXPECT_EQ(p->UpdateModuleBuildInfo(&m), 0);
            EXPECT_EQ(m.config1, uint32_t{b[4]} >> 3) << int(rev);
            EXPECT_EQ(m.actuatorId, 1u);
            EXPECT_EQ(m.lensId, 2u);
            EXPECT_EQ(m.irFilterId, b[18]);
            EXPECT_EQ(m.driverCode, 0xE9u);
            EXPECT_EQ(m.cameraBuild, b[5]);
            EXPECT_EQ(m.year, 7u);
        }
    });
}

TEST(NvmLayoutV1, ABuildAtModuleHasItsFixedExtrinsicMarkerRewritten) {
    fwtest::Rig rig;
    rig.run([] {
        // Under a revision-1 build information the rewritten marker is
        // refused as not of version 1; a later build keeps the section.
        for (uint8_t buildRev : {1, 2}) {
            for (uint8_t marker : {1, 2, 3}) {
                Layout l(buildRev);
                // '@' is the camera build for which the marker is rewritten.
                l.module(23, 1, '@');
                l.b[CNVMParserV1::kFixedExtCalAt] = marker;
                auto p = parse<CNVMParserV1>(l.b);
                sExtBaseCalData e{};
                // The condition groups as (marker == 3 || buildRev == 1) ? 1 : 0. Success
                // therefore needs build revision 2 and marker 1 or 2.
                EXPECT_EQ(p->GetExtBaseCalData(&e), marker == 3 || buildRev == 1 ? 1 : 0) << int(marker);
                // The change is made in the caller's image itself: marker 1 becomes 2, 2 stays 2,
                // and 3 is left alone.
                EXPECT_EQ(l.b[CNVMParserV1::kFixedExtCalAt], marker == 3 ? 3 : 2);
            }
        }
    });
}

TEST(NvmLayoutV1, AfLimitsByProjectAndTheOverrideSection) {
    fwtest::Rig rig;
    rig.run([] {
        // Project 23 has 0x400 added to its limits. Project 27 has no peak limits, so that getter
        // answers 1. In the last row the spec section has revision 2 and supplies the limits from
        // its own base, hence 0x205 in place of 0x105.
        const struct {
            uint8_t project, spec;
            uint16_t inf, macro, peakInf, peakMacro;
            int32_t peak;
        } cases[] = {
            {23, 0, 0x400 + 0x105, 0x400 + 0x106, 0x400 + 0x108, 0x400 + 0x109, 0},
            {26, 0, 0x105, 0x106, 0x108, 0x109, 0},
            {27, 0, 0x105, 0x106, 0, 0, 1},
            {27, 2, 0x205, 0x206, 0, 0, 1},
        };
        for (const auto& c : cases) {
            Layout l;
            l.module(c.project, 1, 'C');
            l.color(kColor, 1, 0x101);
            // The section's values are written in every case; with revision 0 they must be
            // ignored, and only the revision byte decides that.
            l.color(kSpec, c.spec, 0x201);
            fwtest::gPrinted.clear();
            auto p = parse<CNVMParserV1>(l.b);
            uint16_t inf = 0, macro = 0;
            EXPECT_EQ(p->GetAFLimits(&inf, &macro), 0);
            EXPECT_EQ(inf, c.inf) << int(c.project);
            EXPECT_EQ(macro, c.macro);
            EXPECT_EQ(count("override af limits"), c.spec ? 1u : 0u);
            // The same variables are reused on purpose. They still hold the plain limits, so the
            // zeros expected for project 27 show that the getter clears its outputs even when it
            // answers 1.
            EXPECT_EQ(p->GetAFPeakLimits(&inf, &macro), c.peak);
            EXPECT_EQ(inf, c.peakInf);
            EXPECT_EQ(macro, c.peakMacro);
            const Color col = absColor(*p);  // the colour values stay ColorAFCal's
            // Colour words come back shifted left by three, so 0x101 is answered as 0x808.
            EXPECT_EQ(col.lowRg, 0x101 << 3);
            EXPECT_EQ(col.lowBg, 0x102 << 3);
            EXPECT_EQ(col.highRg, 0x103 << 3);
            EXPECT_EQ(col.highBg, 0x104 << 3);
        }
    });
}

TEST(NvmLayoutV1, TheShadingTableIsCopiedAndItsCrcChecked) {
    fwtest::Rig rig;
    rig.run([] {
        const uint8_t check[] = "123456789";
        // The length is 9, which leaves out the string's terminating zero. Over no bytes at all
        // the CRC is 0.
        EXPECT_EQ(CNVMParserV1::ComputeCRC8(check, 9, 0xEA), 0xBC);
        EXPECT_EQ(CNVMParserV1::ComputeCRC8(check, 0, 0xEA), 0);
        for (int flags : {0, 1, 3}) {
            for (bool good : {true, false}) {
                Layout l;
                l.module(26, 1, 'C');
                for (size_t i = 2; i < CNVMParserV1::kShadingBytes; ++i)
                    l.b[kShading + i] = static_cast<uint8_t>(i * 7);
                // The low two bits hold the flags and the 4 lies above them. GetLSC answers 1 only
                // when the flags are not zero and the CRC matches.
                l.b[kShading] = static_cast<uint8_t>(4 << 2 | flags);
                // The CRC covers everything after the first two bytes, so neither the flags nor
                // the CRC byte itself is part of it. It must be computed after the fill loop.
                const uint8_t crc =
                    CNVMParserV1::ComputeCRC8(&l.b[kShading + 2], CNVMParserV1::kShadingBytes - 2, 0xEA);
                l.b[kShading + 1] = good ? crc : static_cast<uint8_t>(crc ^ 1);
                auto p = parse<CNVMParserV1>(l.b);
                std::vector<uint8_t> table(CNVMParserV1::kShadingTableBytes);
                EXPECT_EQ(p->GetLSC(table.data()), flags && good ? 1 : 0) << flags;
                // The table is copied from 4 bytes into the section whatever the result, so a
                // caller must go by the return value and not by the table being filled. Bytes 2
                // and 3 count in the CRC but are not copied.
                EXPECT_EQ(memcmp(table.data(), &l.b[kShading + 4], table.size()), 0);
            }
        }
    });
}

// Each cut of the image leaves the sections that do not fit absent: the
// getters answer 0, nothing is read past the end (the buffer is exact).
TEST(NvmLayoutV1, SectionsRunningPastTheImageAreAbsent) {
    fwtest::Rig rig;
    rig.run([] {
        Layout whole;
        whole.module(23, 1, 'C');
        whole.color(kColor, 1, 0x101);
        whole.b[kShading] = 1;
        // Each cut but the first and last ends one byte short of a section's end, so the section
        // being tested is the first that does not fit. A header cut short reads as the old format,
        // even with its flag byte present.
        const struct {
            size_t bytes;
            bool header, build, color, shading;
        } cases[] = {
            {0, false, false, false, false},
            {CNVMParserV1::kHeaderBytes - 1, false, false, false, false},
            {kBuild + CNVMParserV1::kBuildInfoBytes - 1, true, false, false, false},
            {kColor + CNVMParserV1::kColorAFBytes - 1, true, true, false, false},
            {kShading + CNVMParserV1::kShadingBytes - 1, true, true, true, false},
            {kShading + CNVMParserV1::kShadingBytes, true, true, true, true},
        };
        for (const auto& c : cases) {
            // A fresh vector of exactly the cut size lets a memory checker catch a read past the
            // end, which shrinking the whole image in place might hide.
            std::vector<uint8_t> image(whole.b.begin(), whole.b.begin() + static_cast<long>(c.bytes));
            fwtest::gPrinted.clear();
            auto p =
                std::make_unique<CNVMParserV7>("NVM", nullptr, image.empty() ? nullptr : image.data(), image.size());
            EXPECT_EQ(count("NVM is old format"), c.header ? 0u : 1u) << c.bytes;
            EXPECT_EQ(p->GetBuildInfoCameraProject(), c.build ? 23u : 0u) << c.bytes;
            if (!c.header) continue;
            uint16_t inf = 1, macro = 1;
            p->GetAFLimits(&inf, &macro);
            // The project shift is applied even without a colour section. Project 23 then answers
            // 0 + 0x400, and plain 0 once the build section is gone too and the project is
            // unknown.
            EXPECT_EQ(inf, c.color ? 0x400 + 0x105 : (c.build ? 0x400 : 0)) << c.bytes;
            std::vector<uint8_t> table(CNVMParserV1::kShadingTableBytes, 0x5A);
            p->GetLSC(table.data());
            // An absent shading section leaves the caller's table untouched, so the fill value
            // remains.
            EXPECT_EQ(table[0], c.shading ? whole.b[kShading + 4] : 0x5A) << c.bytes;
            p->Info();
        }
    });
}

TEST(NvmLayouts, TheDualHeaderMovesWithTheCameraBuild) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint8_t build;
            size_t at;
        } cases[] = {{'@', CNVMParserV1::kDualHeaderAt}, {'C', CNVMParserV1::kDualHeaderAt}, {'1', kDualAt}};
        for (const auto& c : cases) {
            Layout l(2);
            l.module(27, 2, c.build);
            // Both places get a valid dual header, so only the returned address shows which one
            // was chosen.
            l.dual(CNVMParserV1::kDualHeaderAt, 1);
            l.dual(kDualAt, 2);
            auto p = parse<CNVMParserV2>(l.b);
            EXPECT_EQ(p->DualHeaderV2(), l.b.data() + c.at) << char(c.build);
        }
    });
}

TEST(NvmLayouts, AfLimitsAnswerThroughTheVersionOfTheColourRevision) {
    fwtest::Rig rig;
    rig.run([] {
        // All rows go through the V7 parser, and the colour section's revision picks the version
        // that answers. Project 23 is shifted under revision 3 but not under revision 6, where it
        // has no peak limits either.
        const struct {
            uint8_t rev, project;
            uint16_t inf, peakInf;
            int32_t peak;
        } cases[] = {
            {6, 25, 0x400 + 0x105, 0x400 + 0x108, 0},  // V7: only project 25 shifted
            {6, 23, 0x105, 0, 1},
            {3, 23, 0x400 + 0x105, 0x400 + 0x108, 0},  // V4: the wide projects
            {3, 26, 0x105, 0x108, 0},
            {2, 36, 0x400 + 0x105, 0x400 + 0x108, 0},  // V2
            {4, 27, 0x105, 0, 1},                      // no version's: V1's
        };
        for (const auto& c : cases) {
            Layout l(3);
            l.module(c.project, 1, 'C');
            l.color(kColor, c.rev, 0x101);
            l.color(kSpec, 2, 0x201);  // consulted by V1 only
            auto p = parse<CNVMParserV7>(l.b);
            uint16_t inf = 0, macro = 0;
            EXPECT_EQ(p->GetAFLimits(&inf, &macro), 0);
            // Revision 4 falls through to V1, the one version that looks at the spec section, so
            // the limit is 0x205 from there in place of the row's own value.
            EXPECT_EQ(inf, c.rev == 4 ? 0x205 : c.inf) << int(c.rev) << " " << int(c.project);
            EXPECT_EQ(p->GetAFPeakLimits(&inf, &macro), c.peak);
            EXPECT_EQ(inf, c.peakInf) << int(c.rev) << " " << int(c.project);
        }
    });
}

TEST(NvmLayouts, ColourValuesAreScaledOnlyForTheMeasuredModule) {
    fwtest::Rig rig;
    rig.run([] {
        // Scaling needs project 25, version 14, plant 1 and colour revision 3 or 6 together. The
        // unscaled rows each change one of these.
        const struct {
            uint8_t rev, project, version, build, plant;
            bool scaled;
        } cases[] = {
            {3, 25, 14, '0', 1, true},  {6, 25, 14, '0', 1, true},  {3, 25, 14, '0', 2, false},
            {3, 25, 13, '0', 1, false}, {3, 26, 14, '0', 1, false}, {2, 25, 14, '0', 1, false},
        };
        for (const auto& c : cases) {
            Layout l(2);
            l.module(c.project, c.version, c.build, c.plant);
            l.color(kColor, c.rev, 1000);
            auto p = parse<CNVMParserV7>(l.b);
            const Color col = absColor(*p);
            auto want = [&](uint16_t v, float f) {
                // The factor applies after the shift, and adding 0.5 before the truncating cast
                // rounds to nearest: 1000 becomes 8000, times 1.0168 is 8134.4, answered as 8134.
                return static_cast<uint16_t>(static_cast<float>(v << 3) * (c.scaled ? f : 1.0f) + 0.5f);
            };
            EXPECT_EQ(col.lowRg, want(1000, 1.0168f)) << int(c.rev) << " " << int(c.plant);
            EXPECT_EQ(col.lowBg, want(1001, 0.99943f));
            EXPECT_EQ(col.highRg, want(1002, 1.0156f));
            EXPECT_EQ(col.highBg, want(1003, 0.99881f));
            fwtest::gPrinted.clear();
            p->Info();
            // The correction factor lines are expected only for colour revision 3, although
            // revision 6 is scaled by the same factors.
            const bool v4Scaled = c.scaled && c.rev == 3;
            EXPECT_EQ(count("    A R/G correctionFactor        1.016800\n"), v4Scaled ? 1u : 0u);
            EXPECT_EQ(count("  D50 B/G correctionFactor        0.998810\n"), v4Scaled ? 1u : 0u);
        }
        EXPECT_NE(uint16_t(8000 * 1.0168f + 0.5f), 8000);  // the factors show
    });
}

TEST(NvmLayouts, TheOverrideColourSectionOfTheLaterDualHeaders) {
    fwtest::Rig rig;
    rig.run([] {
        // Dual header revision 3 leads to the V6 override and revision 2 to the V5 one, which also
        // needs project 25. Either needs the section's first byte to be 2; otherwise the colours
        // stay those of the main section.
        const struct {
            uint8_t dualRev, project, flag;
            bool v5, v6;
        } cases[] = {
            {3, 27, 2, false, true}, {3, 27, 1, false, false}, {2, 25, 2, true, false}, {2, 27, 2, false, false}};
        for (const auto& c : cases) {
            Layout l(2);
            l.module(c.project, 1, '1');
            l.u16(26, kDualAt);
            l.dual(kDualAt, c.dualRev);
            l.color(kColor, 3, 1000);
            l.color(kOverride, c.flag, 3000);
            auto p = parse<CNVMParserV6>(l.b);
            const Color col = absColor(*p);
            EXPECT_EQ(col.lowRg, (c.v5 || c.v6 ? 3000 : 1000) << 3) << int(c.dualRev) << " " << int(c.project);
            EXPECT_EQ(p->OverrideColorCalV6(), c.v6 ? 1 : 0);
            EXPECT_EQ(p->OverrideColorCal(), c.v5 ? 1 : 0);
            fwtest::gPrinted.clear();
            p->Info();
            // The V5 and V6 lines differ only in the padding before the 1, so the exact spaces
            // tell which version printed.
            EXPECT_EQ(count("    Override Color Cal                      1\n"), c.v6 ? 1u : 0u);
            EXPECT_EQ(count("    Override Color Cal                    1\n"), c.v5 ? 1u : 0u);
            EXPECT_EQ(count("CNVMParserV6\n"), 1u);
        }
    });
}

TEST(NvmLayouts, TheVersion7DualHeaderTakesDistortionRevisions5And6) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint8_t rev : {4, 5, 6, 7}) {
            Layout l(2);
            l.module(25, 1, '1');
            l.dual(kDualAt, 4);
            l.b[kDist] = rev;
            auto p = parse<CNVMParserV7>(l.b);
            EXPECT_EQ(p->DualHeaderV7(), l.b.data() + kDualAt);
            // Only the distortion pointer depends on its revision; the dual header is found in
            // every case. Revisions 4 and 7 check both sides of the accepted range.
            EXPECT_EQ(p->DistCalV5(), rev == 5 || rev == 6 ? l.b.data() + kDist : nullptr) << int(rev);
        }
    });
}

TEST(NvmLayouts, DualColourReCalibrationByItsRevision) {
    fwtest::Rig rig;
    rig.run([] {
        // Revision 3 has one set, with its ratio at + 2 and its half float at + 6. Revision 2 has
        // a second set at + 8 and + 12, and that set goes to the first fields: rgRatio is 0x204 <<
        // 3 and aeRatio 2.0, while the set at + 2 moves to rgRatio2 and aeRatio2.
        const struct {
            uint8_t rev;
            uint32_t mode;
            uint16_t rg, rg2;
            float ae, ae2;
        } cases[] = {{2, 2, 0x204 << 3, 0x201 << 3, 2.0f, 0.5f}, {3, 1, 0x201 << 3, 0, 0.5f, 0}, {4, 0, 0, 0, 0, 0}};
        for (const auto& c : cases) {
            Layout l(2);
            l.module(27, 1, '1');
            l.dual(kDualAt, 2);
            l.color(0x410, c.rev, 0x201);
            // These must follow color(), since they replace two of the words it wrote, 0x203 and
            // 0x206.
            l.half(0x410 + 6, 0x3800);   // 0.5
            l.half(0x410 + 12, 0x4000);  // 2.0
            auto p = parse<CNVMParserV7>(l.b);
            sDualColorReCalData r{};
            // Set beforehand so the zeros expected for revisions 3 and 4 prove the field is
            // cleared. The call answers 0 even for revision 4, where mode 0 is the sign of no
            // data.
            r.rgRatio2 = 7;
            EXPECT_EQ(p->GetDualColorReCalData(&r), 0);
            EXPECT_EQ(r.mode, c.mode) << int(c.rev);
            EXPECT_EQ(r.rgRatio, c.rg);
            EXPECT_EQ(r.rgRatio2, c.rg2);
            EXPECT_EQ(r.aeRatio, c.ae);
            EXPECT_EQ(r.aeRatio2, c.ae2);
        }
    });
}

TEST(NvmLayouts, FpdcCoefficientsWithTheirCrcCheck) {
    fwtest::Rig rig;
    rig.run([] {
        // `all` tells whether the CRC output is passed: without it the call answers 1 but still
        // fills the others. A bad CRC is reported only through crcValid, with result 0 and the
        // coefficients delivered. An unknown revision or a cut section also answers 0, with
        // everything zeroed, so callers must look at revision.
        const struct {
            uint8_t rev;
            bool goodCrc, all, cut;
            int32_t result;
            uint32_t revision, crcValid, word0;
        } cases[] = {
            {1, true, true, false, 0, 1, 1, 0x03020100},
            {1, false, true, false, 0, 1, 0, 0x03020100},
            {1, true, false, false, 1, 1, 1, 0x03020100},
            {2, true, true, false, 0, 0, 0, 0},
            {1, true, true, true, 0, 0, 0, 0},
        };
        for (const auto& c : cases) {
            Layout l(2);
            l.b[kFpdc] = c.rev;
            // Fifty-six bytes make fourteen words, low byte first: bytes 0 to 3 give 0x03020100
            // and bytes 52 to 55 give 0x37363534.
            for (size_t i = 0; i < 56; ++i) l.b[kFpdc + 2 + i] = static_cast<uint8_t>(i);
            const uint8_t crc = CNVMParserV1::ComputeCRC8(&l.b[kFpdc + 2], 56, 0xEA);
            l.b[kFpdc + 1] = c.goodCrc ? crc : static_cast<uint8_t>(crc + 1);
            // One byte short of the section's end makes it absent. The resize comes before parse
            // because it changes the size the parser is given.
            if (c.cut) l.b.resize(kFpdc + CNVMParserV7::kFPDCBytes - 1);
            auto p = parse<CNVMParserV7>(l.b);
            uCIspFPDCCoeff k;
            // The fill tells written words from untouched ones. On success words 0 to 13 are set
            // and word 14 keeps 0xEE bytes; with no usable section word 14 is expected to be 0 as
            // well.
            memset(&k, 0xEE, sizeof k);
            uint32_t revision = 9, crcValid = 9;
            EXPECT_EQ(p->GetFPDCCoeffs(&revision, &k, c.all ? &crcValid : nullptr), c.result) << int(c.rev);
            EXPECT_EQ(revision, c.revision) << int(c.rev) << c.cut;
            if (c.all) {
                EXPECT_EQ(crcValid, c.crcValid) << c.goodCrc;
            }
            EXPECT_EQ(k.words[0], c.word0);
            EXPECT_EQ(k.words[13], c.word0 ? 0x37363534u : 0u);
            EXPECT_EQ(k.words[14], c.word0 ? 0xEEEEEEEEu : 0u);  // the rest left as given
        }
    });
}

}  // namespace

namespace {

// Each later version's offset and pointer lines, by version: V2's own
// labels, V3 on the re-calibration offset and the third-form distortion
// pointer, V7 the FPDC lines and no dual-camera pointer, V5 on the dual
// colour re-calibration block.
TEST(NvmLayouts, InfoListsEachVersionsOffsetsAndPointers) {
    fwtest::Rig rig;
    rig.run([] {
        Layout l(2);
        l.module(25, 1, '1');
        l.dual(kDualAt, 2);
        l.u16(kDualAt + 2, 0x1234);
        // Revision 3 selects the single-set form, whose R/G word lies at + 2. The word 4096 is
        // printed as 2.000000, so 2048 stands for a ratio of 1.
        l.b[0x410] = 3;
        l.u16(0x412, 4096);
        auto p = parse<CNVMParserV7>(l.b);
        // Cleared after parse, so only what Info prints is counted. Info of the newest version
        // also prints the older versions' lines, so a count above one is the number of versions
        // that list the label.
        fwtest::gPrinted.clear();
        p->Info();
        EXPECT_EQ(count("  OverrideColorAFCal  "), 1u);
        EXPECT_EQ(count("  DualHeader          1234\n"), 1u);
        // The leading spaces are part of the match: they keep this line apart from the pointer
        // line, whose label has a p before FPDC.
        EXPECT_EQ(count("  FPDC                00c0\n"), 1u);
        EXPECT_EQ(count("  pFPDC               "), 1u);
        EXPECT_EQ(count("  pDistCalV5          "), 5u);
        EXPECT_EQ(count("  VaskelReCal         "), 5u);  // V1's and V3 to V6
        EXPECT_EQ(count("  Distortion          "), 6u);  // V1's and V3 to V7, none in V2's
        EXPECT_EQ(count("  pAPSCommonCal       "), 6u);
        EXPECT_EQ(count("  pDualCamera         "), 6u);
        EXPECT_EQ(count("    Dual Color ReCal Data\n"), 3u);
        EXPECT_EQ(count("        D50_R_G       2.000000\n"), 3u);
        EXPECT_EQ(count("CNVMParserV7\n"), 1u);
    });
}

}  // namespace
