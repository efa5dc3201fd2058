// The later layouts' blocks of `Info`, each after its base's: the
// version's name, its build information, V4's correction factors and
// the override flags of V5 to V7.
#include "camera/foundation/calibration/nvm_layouts.h"

namespace {

// An absent section reports -1, which keeps it apart from a section whose revision byte is 0. The
// whole of byte 0 is returned, so sections that pack other bits beside the revision are shifted by
// their callers instead.
int revision(const uint8_t* section) { return section ? section[0] : -1; }
void offsetLine(const char* label, uint32_t offset) { CLogger::Print("  %-19s %04x\n", label, offset); }
void pointerLine(const char* label, const uint8_t* p, int rev) {
    CLogger::Print("  %-19s %p / %3d\n", label, static_cast<const void*>(p), rev);
}

}  // namespace

// Prints where the header says each section lies, then where the parser found it. The view carries
// the pointers that differ from version to version; sections without a newer form, such as the
// defect map, come straight from the members, so they repeat unchanged in every version's block.
void CNVMParserV2::InfoSections(const sInfoView& v) const {
    CLogger::Print("  NVM offsets\n");
    // The wide and tele APS entries share header position 24, so both lines show the same offset.
    const struct {
        const char* label;
        size_t at;
    } kOffsets[] = {{"BuildInfo", 6},   {"ColorAFCal", 8},    {"ColorCalSpec", 10}, {"ColorShading", 12},
                    {"DefectMap", 16},  {"FPCGainTable", 18}, {"FPCXTalkMap", 20},  {"VaskelCal", 22},
                    {"APSWideCal", 24}, {"APSTeleCal", 24},   {"DualHeader", 26}};
    for (const auto& o : kOffsets) {
        const char* label = v.version == 2 && o.at == 10 ? "OverrideColorAFCal" : o.label;
        // Version 2 takes this line from u16 2 of the dual header itself, which gives 0 when there
        // is no such header; the later versions print the image header's entry at 26.
        offsetLine(label, v.version == 2 && o.at == 26 ? dualU16(v.dual, 2) : headerU16(o.at));
    }
    if (v.version == 7) offsetLine("FPDC", headerU16(28));
    if (v.version >= 3) offsetLine("Distortion", dualU16(v.dual, 14));
    // Version 7 leaves out this offset, although the pointer line for the same section is still
    // printed for it below.
    if (v.version >= 3 && v.version <= 6) offsetLine("VaskelReCal", dualU16(v.dual, 10));
    CLogger::Print("\n");
    CLogger::Print("  NVM pointer         addresses / Revision\n");
    pointerLine("pBuildInfo", pBuildInfoV2, revision(pBuildInfoV2));
    pointerLine("pColorAFCal", v.color, revision(v.color));
    // The revision sits in the upper six bits here: a first byte of 0x0D gives 0x0D >> 2 = 3.
    pointerLine("pColorShading", pColorShading, pColorShading ? pColorShading[0] >> 2 : -1);
    pointerLine("pDefectMap", pDefectMap, revision(pDefectMap));
    CLogger::Print("  pFPCGainTable       %p\n", static_cast<const void*>(pFPCGainTable));
    CLogger::Print("  pFPCXTalkMap        %p\n", static_cast<const void*>(pFPCXTalkMap));
    pointerLine("pVaskelCal", v.vaskel, revision(v.vaskel));
    pointerLine("pAPSWideCal", pAPSWideCal, revision(pAPSWideCal));
    pointerLine("pAPSTeleCal", pAPSTeleCal, revision(pAPSTeleCal));
    pointerLine("pAPSCommonCal", v.aps, revision(v.aps));
    if (v.version != 7) pointerLine("pDualCamera", pDualCamera, revision(pDualCamera));
    pointerLine("pDualHeader", v.dual, revision(v.dual));
    pointerLine("pDualColorReCal", v.dualColorReCal, revision(v.dualColorReCal));
    // Only the high nibble is the revision: a first byte of 0x21 gives 2.
    pointerLine("pVaskelReCal", v.vaskelReCal, v.vaskelReCal ? v.vaskelReCal[0] >> 4 : -1);
    pointerLine(v.version >= 3 ? "pDistCalV5" : "pDistCal", v.dist, revision(v.dist));
    if (v.version == 7) pointerLine("pFPDC", pFPDC, revision(pFPDC));
}

// Shared by the V5, V6 and V7 blocks, which all pass the V4 section. Nothing is printed without
// one, and the mode is a constant rather than a byte of the section.
void CNVMParserV2::InfoDualColorReCal(const uint8_t* s) const {
    if (!s) return;
    CLogger::Print("    Dual Color ReCal Data\n");
    CLogger::Print("        Revision      %d\n", s[0]);
    CLogger::Print("        Mode          %d\n", 1);
    // Both ratios are stored in units of 1/2048, so a raw 2048 prints as 1.0 and 1024 as 0.5.
    CLogger::Print("        D50_R_G       %f\n", u16In(s, 2) / 2048.0);
    CLogger::Print("        D50_B_G       %f\n", u16In(s, 4) / 2048.0);
    CLogger::Print("        D50_AE_ratio  %f\n", static_cast<double>(halfIn(s, 6)));
}

// The name is printed even when `build` is null. The bytes are read directly from `build` instead
// of through the getters, so there is no fallback to version 1's values, and a non-null block must
// hold at least seven bytes.
void CNVMParserV2::InfoTitle(const char* name, const uint8_t* build) const {
    CLogger::Print("\n");
    CLogger::Print("%s\n", name);
    if (!build) return;
    CLogger::Print("  Camera Project                          0x%02X\n", build[2]);
    CLogger::Print("  Camera Version                          0x%02X\n", build[3]);
    CLogger::Print("  Camera Build                            0x%02X\n", build[5]);
    CLogger::Print("  Camera Config                           0x%02X\n", build[6]);
}

void CNVMParserV2::Info() const {
    CNVMParserV1::Info();
    // Only a revision 2 section gets its build lines here. A section of another revision leaves
    // the bare name, and its lines first appear in V3's block, which passes the pointer
    // unconditionally.
    InfoTitle("CNVMParserV2", pBuildInfoV2 && pBuildInfoV2[0] == 2 ? pBuildInfoV2 : nullptr);
    // The view is filled by position and its pointers share one type, so a swapped pair would
    // compile and merely print under the wrong label. Keep the order of `sInfoView`.
    InfoSections({2, pDualHeaderV2, pColorAFCalV2, pVaskelCalV2, pAPSCommonCalV2, pDualColorReCalV2, pVaskelReCalV2,
                  pDistCalV2});
    CLogger::Print("\n");
}

void CNVMParserV3::Info() const {
    CNVMParserV2::Info();
    InfoTitle("CNVMParserV3", pBuildInfoV2);
    // APS, Vaskel re-calibration and distortion switch to this version's pointers; the other four
    // stay those of V2.
    InfoSections({3, pDualHeaderV2, pColorAFCalV2, pVaskelCalV2, pAPSCommonCalV3, pDualColorReCalV2, pVaskelReCalV3,
                  pDistCalV5});
    CLogger::Print("\n");
}

void CNVMParserV4::Info() const {
    CNVMParserV3::Info();
    InfoTitle("CNVMParserV4", pBuildInfoV2);
    InfoSections({4, pDualHeaderV2, pColorAFCalV4, pVaskelCalV4, pAPSCommonCalV4, pDualColorReCalV4, pVaskelReCalV4,
                  pDistCalV5});
    // The factors are mutable and start at 1.0, so const getters may change them; these lines show
    // what they hold at the moment of the call.
    CLogger::Print("    A R/G correctionFactor        %f\n", static_cast<double>(correctionFactor[0]));
    CLogger::Print("    A B/G correctionFactor        %f\n", static_cast<double>(correctionFactor[1]));
    CLogger::Print("  D50 R/G correctionFactor        %f\n", static_cast<double>(correctionFactor[2]));
    CLogger::Print("  D50 B/G correctionFactor        %f\n", static_cast<double>(correctionFactor[3]));
    CLogger::Print("\n");
}

void CNVMParserV5::Info() const {
    CNVMParserV4::Info();
    InfoTitle("CNVMParserV5", pBuildInfoV2);
    // V5 adds no section pointers, so this view equals V4's except for the version number.
    InfoSections({5, pDualHeaderV2, pColorAFCalV4, pVaskelCalV4, pAPSCommonCalV4, pDualColorReCalV4, pVaskelReCalV4,
                  pDistCalV5});
    CLogger::Print("    Override Color Cal                    %d\n", overrideColorCalV5);
    InfoDualColorReCal(pDualColorReCalV4);
    CLogger::Print("\n");
}

void CNVMParserV6::Info() const {
    CNVMParserV5::Info();
    InfoTitle("CNVMParserV6", pBuildInfoV2);
    // The distortion and VaskelReCal offsets are read through the dual header given here, so they
    // can differ from V5's block even though those two pointers are the same.
    InfoSections({6, pDualHeaderV6, pColorAFCalV4, pVaskelCalV4, pAPSCommonCalV6, pDualColorReCalV4, pVaskelReCalV4,
                  pDistCalV5});
    CLogger::Print("    Override Color Cal                      %d\n", overrideColorCalV6);
    InfoDualColorReCal(pDualColorReCalV4);
    CLogger::Print("\n");
}

void CNVMParserV7::Info() const {
    CNVMParserV6::Info();
    InfoTitle("CNVMParserV7", pBuildInfoV2);
    // Passing 7 also adds the FPDC lines and drops the pDualCamera pointer line.
    InfoSections({7, pDualHeaderV7, pColorAFCalV7, pVaskelCalV7, pAPSCommonCalV7, pDualColorReCalV4, pVaskelReCalV4,
                  pDistCalV5});
    CLogger::Print("    Override Color Cal                      %d\n", overrideColorCalV7);
    InfoDualColorReCal(pDualColorReCalV4);
    CLogger::Print("\n");
}
