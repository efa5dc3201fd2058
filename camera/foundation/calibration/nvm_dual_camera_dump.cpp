// The container's debug dumps: the held extrinsic and distortion records
// as labelled values, and as C-style byte maps under the key.
#include "camera/foundation/calibration/nvm_dual_camera.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

void CNVMParserDualCamera::CStyleByteMapDump(const void* data, int length, const char* caption) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (caption) CLogger::Print("\n%s[%d] = {\n", caption, length);
    char line[16 * 5 + 1];
    for (int i = 0; i < length; i += 16) {
        int n = 0;
        for (int k = i; k < length && k < i + 16; ++k) n += snprintf(line + n, sizeof line - n, " %02x,", p[k]);
        CLogger::Print("%s\n", line);
    }
    if (caption) CLogger::Print("};\n");
}

void CNVMParserDualCamera::FlatExtrinsicRows(const sExtFlatFields& f, sNamedValue (&rows)[kFlatExtRows]) {
    const sNamedValue all[kFlatExtRows] = {{"transX", f.transX},
                                           {"transY", f.transY},
                                           {"transZ", f.transZ},
                                           {"rotX", f.rotX},
                                           {"rotY", f.rotY},
                                           {"rotZ", f.rotZ},
                                           {"disChart400", f.disChart400},
                                           {"disChart700", f.disChart700},
                                           {"disChart1000", f.disChart1000},
                                           {"disChart1500", f.disChart1500},
                                           {"disChart2000", f.disChart2000},
                                           {"errEuclideanMean", f.errEuclideanMean},
                                           {"errParallelMean", f.errParallelMean},
                                           {"errPerpendicularMean", f.errPerpendicularMean},
                                           {"errEuclideanMax", f.errEuclideanMax},
                                           {"errParallelMax", f.errParallelMax},
                                           {"errPerpendicularMax", f.errPerpendicularMax},
                                           {"teleDEFLdt", f.teleDEFLdt},
                                           {"teleTempCorrectedEFL", f.teleTempCorrectedEFL},
                                           {"teleTempCorrectedTemp", f.teleTempCorrectedTemp},
                                           {"wideDEFLdt", f.wideDEFLdt},
                                           {"wideTempCorrectedEFL", f.wideTempCorrectedEFL},
                                           {"wideTempCorrectedTemp", f.wideTempCorrectedTemp},
                                           {"refTemp", f.refTemp},
                                           {"wideAPSEFL", f.wideAPSEFL},
                                           {"wideAPSOffset", f.wideAPSOffset},
                                           {"teleAPSEFL", f.teleAPSEFL},
                                           {"teleAPSOffset", f.teleAPSOffset}};
    for (size_t i = 0; i < kFlatExtRows; ++i) rows[i] = all[i];
}

void CNVMParserDualCamera::ShowExtBaseData() const {
    if (!mBlockAt[eExtCal]) {
        CLogger::Print("No extrinsic calibration data.\n");
        return;
    }
    CLogger::Print("Extrinsic calibration data(ver %04x):\n", mExtrinsic.version);
    if (mExtrinsic.version == 0x9030) {
        mParser[eExtCal]->SpecialFn(0, 0, 0, 1);
        return;
    }
    sNamedValue rows[kFlatExtRows];
    FlatExtrinsicRows(mExtrinsic.flat, rows);
    // The container's dump stops before the tele APS pair.
    for (size_t i = 0; i + 2 < kFlatExtRows; ++i) CLogger::Print("  %s %f\n", rows[i].name, rows[i].value);
}

unsigned long long CNVMParserDualCamera::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                                   unsigned long long d) {
    if (a != 0) return 0;
    if (b == 0) {
        ShowExtBaseData();
        if (c == kByteMapKey) CStyleByteMapDump(&mExtrinsic, sizeof mExtrinsic, "unsigned char ExtrinsicCalDataWide");
    } else if (b == 1) {
        if (!mBlockAt[eDistCal]) {
            CLogger::Print("No distortion calibration data.\n");
        } else {
            CLogger::Print("Distortion calibration data(ver %04x):\n", mDistortion.version);
            if (mDistortion.version == 0xC306) mParser[eDistCal]->SpecialFn(0, 0, 0, 1);
        }
        if (c == kByteMapKey) CStyleByteMapDump(&mDistortion, sizeof mDistortion, "unsigned char DistCalDataWide");
    } else if (b == 2) {
        ShowApsData(static_cast<uint32_t>(d > 3 ? 3 : d));
    } else if (b == 3) {
        // The host's blocks that came after the module was read.
        ParseFdrSysCfgBlocks(this, "CNVMParserDualCamera", this);
    }
    return 0;
}

// A fresh merge into a zeroed record (on the heap: the debug task's stack
// is small), its block-derived fields printed.
void CNVMParserDualCamera::ShowApsData(uint32_t source) {
    auto* a = static_cast<sApsCalData*>(_ruzMalloc(sizeof(sApsCalData)));
    if (!a) return;
    memset(a, 0, sizeof *a);
    const uint32_t result = GetAPSCalData(a, source);
    CLogger::Print("APS calibration from the module's blocks (source %u): %u\n", a->apsCalSource, result);
    CLogger::Print("  EFL %d (Q16) copy %d\n", static_cast<int>(a->EFL), static_cast<int>(a->sensitivityWord));
    CLogger::Print("  model m %.9g b %.9g\n", static_cast<double>(a->dynamicDistortionFactor_m),
                   static_cast<double>(a->dynamicDistortionFactor_b));
    CLogger::Print("  pflZ %g %g %g %g %g ref %g\n", static_cast<double>(a->distFocusPfl[0]),
                   static_cast<double>(a->distFocusPfl[1]), static_cast<double>(a->distFocusPfl[2]),
                   static_cast<double>(a->distFocusPfl[3]), static_cast<double>(a->distFocusPfl[4]),
                   static_cast<double>(a->pflZEstimate));
    CLogger::Print("  opticalOffset %.9g\n", static_cast<double>(a->distFocusDac));
    CLogger::Print("  calTemp %g %g DEFLdt x1000 %.9g\n", static_cast<double>(a->eflTempCoeff),
                   static_cast<double>(a->PFL_Temp), static_cast<double>(a->EFL_Model_Temp_COE));
    _ruzFree(a);
}

void CNVMParserDualCamera::Info() const {
    CObject::Info();
    CLogger::Print("CNVMParserDualCamera\n");
    for (uint32_t r = 0; r < 4; ++r)
        if (mHeader[r]) CLogger::Print("  header revision %u at %p\n", r + 1, static_cast<const void*>(mHeader[r]));
    for (const CNVMBlockParser* p : mParser)
        if (p) p->Info();
    CLogger::Print("  pFPCGainTable %p pFPCXTalkMap %p pDualHeader %p\n", static_cast<const void*>(mFPCGainTable),
                   static_cast<const void*>(mFPCXTalkMap), static_cast<const void*>(mDualHeader));
}

void CNVMBlockParser::PrintHelp() const {
    CLogger::Print("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
    CLogger::Print("    [0] [0] [0] [0]: Print help\n");
    CLogger::Print("    [0] [0] [0] [1]: Print calibration data\n");
}
