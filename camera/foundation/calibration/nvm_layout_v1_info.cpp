// The version-1 layout's description: header, offsets and each section's
// address and revision (-1 where absent).
#include <stdio.h>

#include "camera/foundation/calibration/nvm_layout_v1.h"

namespace {

int revision(const uint8_t* section, int shift = 0) { return section ? section[0] >> shift : -1; }

void offsetLine(const char* label, uint32_t offset) { CLogger::Print("  %-19s %04x\n", label, offset); }

void pointerLine(const char* label, const uint8_t* p, int rev) {
    CLogger::Print("  %-19s %p / %3d\n", label, static_cast<const void*>(p), rev);
}

}  // namespace

void CNVMParserV1::Info() const {
    CLogger::Print("\n");
    CLogger::Print("CNVMParserV1\n");
    if (pNVMHeader) {
        CLogger::Print("  FlagECC                                 0x%02X\n", pNVMHeader[0]);
        CLogger::Print("  NVM Type                                0x%02X\n", pNVMHeader[1]);
        CLogger::Print("  Revision                                0x%02X\n", pNVMHeader[2]);
    }
    if (pBuildInfo && pBuildInfo[0] == 1) {
        CLogger::Print("  Camera Project                          0x%02X\n", pBuildInfo[2]);
        CLogger::Print("  Camera Version                          0x%02X\n", pBuildInfo[3]);
        CLogger::Print("  Camera Build                            0x%02X\n", pBuildInfo[5]);
        CLogger::Print("  Camera Config                           0x%02X\n", pBuildInfo[6]);
    }
    CLogger::Print("  NVM offsets\n");
    if (pNVMHeader) {
        static const struct {
            const char* label;
            size_t at;
        } kOffsets[] = {{"BuildInfo", 6},   {"ColorAFCal", 8},    {"ColorCalSpec", 10}, {"ColorShading", 12},
                        {"DefectMap", 16},  {"FPCGainTable", 18}, {"FPCXTalkMap", 20},  {"VaskelCal", 22},
                        {"APSWideCal", 24}, {"APSTeleCal", 24},   {"DualHeader", 26}};
        for (const auto& o : kOffsets) offsetLine(o.label, headerU16(o.at));
    }
    offsetLine("Distortion", pDualHeader ? dualHeaderU16(10) : 0xFFFFFFFFu);
    offsetLine("VaskelReCal", pDualHeader ? dualHeaderU16(6) : 0xFFFFFFFFu);
    CLogger::Print("\n");
    CLogger::Print("  NVM pointer         addresses / Revision\n");
    pointerLine("pBuildInfo", pBuildInfo, revision(pBuildInfo));
    pointerLine("pColorAFCal", pColorAFCal, revision(pColorAFCal));
    CLogger::Print("  pOverrideColorAFCal %p\n", static_cast<const void*>(pOverrideColorAFCal));
    pointerLine("pColorShading", pColorShading, revision(pColorShading, 2));
    pointerLine("pDefectMap", pDefectMap, revision(pDefectMap));
    CLogger::Print("  pFPCGainTable       %p\n", static_cast<const void*>(pFPCGainTable));
    pointerLine("pFPCXTalkMap", pFPCXTalkMap, revision(pFPCXTalkMap));
    pointerLine("pVaskelCal", pVaskelCal, revision(pVaskelCal));
    pointerLine("pAPSWideCal", pAPSWideCal, revision(pAPSWideCal));
    pointerLine("pAPSTeleCal", pAPSTeleCal, revision(pAPSTeleCal));
    pointerLine("pDualCamera", pDualCamera, revision(pDualCamera));
    pointerLine("pDualHeader", pDualHeader, revision(pDualHeader));
    pointerLine("pDualColorReCal", pDualColorReCal, revision(pDualColorReCal));
    pointerLine("pVaskelReCal", pVaskelReCal, revision(pVaskelReCal, 4));
    pointerLine("pDistCal", pDistCal, revision(pDistCal));
    CLogger::Print("\n");
}
