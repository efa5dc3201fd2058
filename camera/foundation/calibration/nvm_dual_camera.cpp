// The container's factory, header revisions and block walk.
#include "camera/foundation/calibration/nvm_dual_camera.h"

#include <string.h>

#include <iterator>

#include "camera/foundation/calibration/module_build_fields.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CNVMParserDualCamera";
constexpr uint32_t kSensorIds[] = {0x337, 0x353, 0x356, 0x372, 0x403, 0x405, 0x503, 0x505,
                                   0x603, 0x613, 0x614, 0x703, 0x713, 0x714, 0x772};
constexpr uint32_t kNone = 0xFFFFFFFF;

enum eRule : uint8_t { eFirstWins, eOverride };

struct sKindInfo {
    const char* label;
    const char* field;  // as the conflict messages name it
    const char* word;   // as the missing-parser error names it
    eRule rule;
};

const sKindInfo kKinds[eBlockKinds] = {
    {"BldInfo", "pNVMParserBuildInfo", "BuildInfo", eOverride},
    {"ClrAFCal", "pNVMParserColorAFCal", "ColorAFCal", eFirstWins},
    {"ClrShade", "pNVMParserColorShading", "ColorShading", eFirstWins},
    {"AFCal", "pNVMParserAPSComCal", "AFCal", eOverride},
    {"SingleAFCal", "pNVMParserAPSComSingleCal", "SingleAFCal", eFirstWins},
    {"VskZCal", "pNVMParserOisZCal", "OisZCal", eFirstWins},
    {"VskCal", "pNVMParserVaskelCal", "VaskelCal", eFirstWins},
    {"MultiBld", "pNVMParserMultiBuildInfo", "MultiBuildInfo", eOverride},
    {"ClrReCal", "pNVMParserColorReCal", "ColorReCal", eOverride},
    {"VskReCal", "pNVMParserVaskelReCal", "VaskelReCal", eOverride},
    {"DistCal", "pNVMParserDistCal", "DistCal", eOverride},
    {"DistOverlayCal", "pNVMParserDistOverlayCal", "DistOverlayCal", eOverride},
    {"FieldCurve", "pNVMParserFieldCurve", "FieldCurve", eOverride},
    {"Ext", "pNVMParserExtCal", "ExtCal", eOverride},
    {"OvrdCal", "pNVMParserOverrideCal", "OverrideCal", eFirstWins},
    {"FPDCInfo", "pNVMParserFPDC", "FPDC", eFirstWins},
    {"MultiDPCTag", "pNVMParserMultiDPCTagging", "MultiDPCTagging", eOverride},
};

// The walk's order after BuildInfo and ColorAFCal (and the dual header).
constexpr eBlockKind kWalkOrder[] = {eOverrideCal,    eColorShading, eAPSSingleCal, eOisZCal,
                                     eVaskelCal,      eAPSComCal,    eExtCal,       eDistCal,
                                     eDistOverlayCal, eFieldCurve,   eVaskelReCal,  eColorReCal};

struct sField {
    eBlockKind kind;
    uint8_t at;
};
// Header offsets per revision; the located-only tables come separately.
constexpr sField kRev1[] = {{eBuildInfo, 6},  {eColorAFCal, 8}, {eColorShading, 12},
                            {eVaskelCal, 22}, {eAPSComCal, 24}, {eFPDC, 28}};
constexpr sField kRev1Dual[] = {{eMultiBuildInfo, 2}, {eColorReCal, 6}, {eOverrideCal, 8},
                                {eVaskelReCal, 10},   {eExtCal, 12},    {eDistCal, 14}};
constexpr sField kRev2[] = {{eBuildInfo, 6},    {eColorAFCal, 8},  {eColorShading, 10},    {eVaskelCal, 14},
                            {eVaskelReCal, 16}, {eColorReCal, 18}, {eMultiBuildInfo, 20},  {eExtCal, 22},
                            {eAPSComCal, 24},   {eDistCal, 26},    {eMultiDPCTagging, 34}, {eOverrideCal, 38}};
constexpr sField kRev3Extra[] = {{eFPDC, 44}, {eFieldCurve, 46}};
constexpr sField kRev4[] = {{eBuildInfo, 9},     {eColorAFCal, 11},  {eColorShading, 13},   {eVaskelCal, 17},
                            {eVaskelReCal, 19},  {eColorReCal, 21},  {eMultiBuildInfo, 23}, {eExtCal, 25},
                            {eAPSSingleCal, 27}, {eAPSComCal, 29},   {eDistCal, 31},        {eMultiDPCTagging, 35},
                            {eOisZCal, 37},      {eOverrideCal, 39}, {eFPDC, 41},           {eDistOverlayCal, 51},
                            {eFieldCurve, 53}};
// The bytes each revision's header spans.
constexpr uint32_t kHeaderBytes[5] = {0, 30, 42, 48, 55};

uint32_t u16At(const uint8_t* p) { return p[0] | p[1] << 8; }

}  // namespace

struct CNVMParserDualCamera::sWalk {
    uint8_t* buffer;
    uint8_t* header;
    size_t bytes;
    uint32_t revision, moduleId, configuration;
    uint32_t offset[eBlockKinds];
    uint32_t gainTable, xtalkMap, defectMap, dual;
};

CNVMParserDualCamera* CNVMParserDualCamera::IsSupported(const char* name, CObject* parent, uint8_t* nvm, size_t bytes,
                                                        uint32_t sensorId, uint32_t position) {
    CLogger::Log("CNVMParserDualCamera::IsSupported()\n");
    CLogger::Log("IsSupported() sensorID = %04x\n", sensorId);
    char shown[32] = {};
    strncpy(shown, name ? name : "", sizeof shown - 1);
    if (char* at = strstr(shown, "SensorNVM")) memcpy(at, "NVM", 4);
    CNVMParserDualCamera* p = nullptr;
    bool listed = false;
    for (uint32_t id : kSensorIds) listed = listed || id == sensorId;
    if (listed) p = new CNVMParserDualCamera(shown, parent, nvm, bytes, position);
    if (p && !p->mNvm) {
        CLogger::Log("%s: Init fail, deleting\n", p->Name());
        delete p;
        p = nullptr;
    }
    CLogger::Log("supported = %d pNVMParserV2 = %p\n", p ? 1 : 0, static_cast<void*>(p));
    return p;
}

CNVMParserDualCamera::CNVMParserDualCamera(const char* name, CObject* parent, uint8_t* nvm, size_t bytes,
                                           uint32_t position)
    : CObject(name, parent), mNvm(nvm), mNvmBytes(nvm ? bytes : 0) {
    ParseNVMData(position);
}

// The parsers are the container's children: the object tree deletes them
// with it (and, when a driver goes, before it), so they are not deleted
// here as well.
CNVMParserDualCamera::~CNVMParserDualCamera() {
    for (uint32_t i = 0; i < mHostCount; ++i) _ruzFree(mHostCopies[i]);
}

uint32_t CNVMParserDualCamera::ParseNVMData(uint32_t position) {
    const uint32_t rev = mNvm && position < mNvmBytes && mNvmBytes - position > 2 ? mNvm[position + 2] : 0;
    if (rev < 1 || rev > 4 || mNvmBytes - position < kHeaderBytes[rev]) {
        CLogger::Log("NVM header revision invalid\n");
        mNvm = nullptr;
        mNvmBytes = 0;
        return 1;
    }
    mHeader[rev - 1] = mNvm + position;
    return ParseData(mNvm, mNvmBytes, position);
}

uint32_t CNVMParserDualCamera::ParseFdrSyscfgData(const uint8_t* block, size_t bytes, uint32_t position) {
    if (!block || bytes == 0 || mHostCount == kMaxHostBlocks) {
        CLogger::Log("%s: syscfg block refused (%zu bytes, %u held)\n", Name(), bytes, mHostCount);
        return 1;
    }
    auto* copy = static_cast<uint8_t*>(_ruzMalloc(bytes));
    if (!copy) {
        CLogger::Log("%s: no memory for a %zu-byte syscfg block\n", Name(), bytes);
        return 1;
    }
    memcpy(copy, block, bytes);
    mHostCopies[mHostCount++] = copy;
    const uint32_t rev = position < bytes && bytes - position > 2 ? copy[position + 2] : 0;
    if (rev >= 1 && rev <= 4) {
        if (!mHeader[rev - 1]) CLogger::Log("NVM header and syscfg header V%u miss match\n", rev);
    } else {
        CLogger::Log("syscfg header revision invalid\n");
    }
    return ParseData(copy, bytes, position);
}

bool CNVMParserDualCamera::HeaderFields(sWalk& w) const {
    const uint32_t rev = w.revision;
    if (rev < 1 || rev > 4) return false;
    const uint8_t* h = w.buffer;
    const sField* set = rev == 1 ? kRev1 : rev == 4 ? kRev4 : kRev2;
    const size_t n = rev == 1 ? std::size(kRev1) : rev == 4 ? std::size(kRev4) : std::size(kRev2);
    for (size_t i = 0; i < n; ++i) w.offset[set[i].kind] = u16At(h + set[i].at);
    if (rev == 3)
        for (const sField& f : kRev3Extra) w.offset[f.kind] = u16At(h + f.at);
    w.moduleId = rev == 4 ? u16At(h + 4) : 0xFFFF;
    w.configuration = rev == 4 ? h[6] : rev == 1 ? 1 : 2;
    const uint32_t skip = rev == 1 ? 0 : 2;
    const uint32_t gain = u16At(h + (rev == 1 ? 18 : rev == 4 ? 43 : 30));
    const uint32_t xtalk = u16At(h + (rev == 1 ? 20 : rev == 4 ? 45 : 32));
    w.gainTable = gain ? gain + skip : 0;
    w.xtalkMap = xtalk ? xtalk + skip : 0;
    w.defectMap = rev == 1 ? u16At(h + 16) : 0;
    w.dual = rev == 1 ? u16At(h + 26) : 0;
    return true;
}

uint32_t CNVMParserDualCamera::ParseData(uint8_t* buffer, size_t bytes, uint32_t position) {
    sWalk w{};
    // Offsets count from the buffer; the header sits at `position`.
    w.buffer = buffer;
    w.bytes = bytes;
    w.revision = buffer && position < bytes && bytes - position > 2 ? buffer[position + 2] : 0;
    if (w.revision >= 1 && w.revision <= 4 && bytes - position < kHeaderBytes[w.revision]) {
        CLogger::Log("%s: header revision %u cut at %zu bytes\n", Name(), w.revision, bytes);
        return 0;
    }
    w.buffer = w.header = buffer + position;
    if (!HeaderFields(w)) return 0;
    w.buffer = buffer;
    WalkKind(w, eBuildInfo, w.offset[eBuildInfo]);
    HeaderQuirks(w);
    WalkKind(w, eColorAFCal, w.offset[eColorAFCal]);
    if (w.revision == 1 && w.dual && !mDualHeader) {
        if (w.dual >= bytes || bytes - w.dual < 16) {
            CLogger::Log("%s: dual header at %#x: block outside the image\n", Name(), w.dual);
        } else {
            mDualHeader = buffer + w.dual;
            CLogger::Log("pDualHeader->Revision 0x%02x\n", mDualHeader[0]);
            for (const sField& f : kRev1Dual) w.offset[f.kind] = u16At(mDualHeader + f.at);
        }
    }
    for (eBlockKind k : kWalkOrder) {
        if (k == eColorShading && w.revision == 1 && w.offset[k] && w.defectMap) {
            if (mDefectMap) {
                mDefectMap = nullptr;
                CLogger::Log("pDefectMap address already assigned\n");
            } else if (w.defectMap < bytes) {
                mDefectMap = buffer + w.defectMap;
            }
        }
        WalkKind(w, k, w.offset[k]);
    }
    const struct {
        uint32_t at;
        const uint8_t** field;
        const char *name, *shown;
    } located[] = {{w.gainTable, &mFPCGainTable, "pFPCGainTable", "FPCGain"},
                   {w.xtalkMap, &mFPCXTalkMap, "pFPCXTalkMap", "FPCXtalk"}};
    for (const auto& l : located) {
        if (!l.at) continue;
        if (*l.field) {
            CLogger::Log("%s address already assigned\n", l.name);
        } else if (l.at >= bytes) {
            CLogger::Log("%s: %s at %#x: block outside the image\n", Name(), l.name, l.at);
        } else {
            *l.field = buffer + l.at;
            CLogger::Log("%s module %#x:%c %p\n", l.shown, w.moduleId, ConfigChar(w.configuration),
                         static_cast<const void*>(*l.field));
        }
    }
    WalkKind(w, eFPDC, w.offset[eFPDC]);
    WalkKind(w, eMultiBuildInfo, w.offset[eMultiBuildInfo]);
    WalkKind(w, eMultiDPCTagging, w.offset[eMultiDPCTagging]);
    return 0;
}

// Modules whose header or block versions were written wrong: the walk
// takes the corrected offsets, and the corrections go into the image
// (the firmware's own: a host block is a copy by now).
void CNVMParserDualCamera::HeaderQuirks(sWalk& w) {
    const uint32_t project = GetBuildInfoCameraProject(), build = GetBuildInfoCameraBuild();
    uint8_t* h = w.header;
    if (project == 0x58 && build == 0x50 && w.revision == 4) {
        CLogger::Log("%s: %s: hack for C5.0 MO module bad header addr\n", Name(), "ParseData");
        const uint32_t info = w.offset[eBuildInfo];
        if (GetBuildInfoConfigNumber() == 0x20 && mBlockAt[eBuildInfo] && info + 31 <= w.bytes) {
            CLogger::Log("%s: %s: hack for C5020 MO module buildInfo override\n", Name(), "ParseData");
            memmove(w.buffer + info + 17, h + 32, 14);
        }
        h[33] = 0x00;
        h[34] = 0x0A;
        w.offset[eOverrideCal] = w.offset[eOisZCal] = 0;
        w.offset[eDistCal] = 0x08DB;
        w.offset[eFPDC] = 0x0A5A;
        w.offset[eMultiDPCTagging] = 0x0A22;
        w.gainTable = 0x0CC0 + 2;
        w.xtalkMap = 0x0F02 + 2;
    } else if (project == 0x31 && build == 0x50 && w.configuration == 0) {
        CLogger::Log("%s: %s: hack for C5.0 WI module bad header addr\n", Name(), "ParseData");
        w.offset[eOisZCal] = h[8] >= 1 && h[8] <= 4 ? 0x0AA1 : 0x0AB0;
    } else if (project == 0x3C && build == 0x50) {
        CLogger::Log("%s: %s: hack for C5.0 AR module bad header addr\n", Name(), "ParseData");
        w.offset[eOverrideCal] = 0;
    } else if (project == 0x3F) {
        w.offset[eFieldCurve] = 0;
    }
}

void CNVMParserDualCamera::BlockQuirk(const sWalk& w, eBlockKind kind, uint8_t* block) {
    const uint32_t project = GetBuildInfoCameraProject(), build = GetBuildInfoCameraBuild();
    const bool wiC50 = project == 0x31 && build == 0x50 && w.configuration == 0;
    if (kind == eColorShading && wiC50) {
        block[0] = 0x8B;
        CLogger::Log("ColourShading rev on WI C5p0 modules were corrected in the FW\n");
    } else if (kind == eOisZCal && wiC50 && block[0] != 2) {
        CLogger::Log("%s: %s: hack for C5.0 WI module OISZ cal revision from %#02x to 0x02\n", Name(), "ParseData",
                     block[0]);
        block[0] = 2;
    } else if (kind == eVaskelReCal && build == 0x50 && (project == 0x58 || project == 0x31 || project == 0x3C)) {
        block[0] = 0x13;
        CLogger::Log("VaskelReCal rev on MO, WI and AR C5p0 modules were corrected in the FW\n");
    }
}

namespace {

uint32_t blockVersion(eBlockKind kind, uint8_t first, uint32_t revision) {
    switch (kind) {
        case eOverrideCal: return first >> 2;
        case eColorShading: return revision == 1 ? first >> 2 : (first >> 2) & 0x1F;
        case eVaskelCal: return first & 0x7F;
        case eVaskelReCal: return first >> 4;
        default: return first;
    }
}

}  // namespace

void CNVMParserDualCamera::WalkKind(sWalk& w, eBlockKind kind, uint32_t offset) {
    if (!offset) return;
    const sKindInfo& k = kKinds[kind];
    if (offset >= w.bytes) {
        CLogger::Log("%s: %s at %#x: block outside the image\n", Name(), k.word, offset);
        return;
    }
    const uint8_t* block = w.buffer + offset;
    if (k.rule == eFirstWins && mParser[kind]) {
        CLogger::Log("%s class already created\n", k.field);
        return;
    }
    if (k.rule == eFirstWins) mBlockAt[kind] = block;
    BlockQuirk(w, kind, w.buffer + offset);
    const uint32_t version = blockVersion(kind, block[0], w.revision);
    CNVMBlockParser* p =
        FindBlockParser(k.label, w.moduleId, w.configuration, version, BlockParserTable(kind), block, w.bytes - offset);
    if (!p) {
        const bool warn = kind == eMultiDPCTagging;
        if (DbgLevel() >= (warn ? kDbgLevelWarning : kDbgLevelError))
            CLogger::Error(warn ? "WRN: " : "ERR: ", kSource, __LINE__, "%s: %s: No matching %s parser", Name(),
                           "ParseData", k.word);
        return;
    }
    if (k.rule == eFirstWins || !mParser[kind]) {
        Adopt(kind, p, block);
    } else if (p->Valid()) {
        CLogger::Log("%s: %s override existing instance\n", Name(), k.field);
        delete mParser[kind];
        mParser[kind] = nullptr;
        Adopt(kind, p, block);
    } else {
        CLogger::Log(kind == eBuildInfo ? "%s: %s override inval ABORT!\n" : "%s: %s override inval keep original\n",
                     Name(), k.field);
        delete p;
    }
}

void CNVMParserDualCamera::Adopt(eBlockKind kind, CNVMBlockParser* parser, const uint8_t* block) {
    mParser[kind] = parser;
    mBlockAt[kind] = block;
    if (kind == eExtCal) static_cast<CNVMParserExtCalBase*>(parser)->ParseExtBaseCalData(&mExtrinsic);
    if (kind != eDistCal && kind != eDistOverlayCal) return;
    auto* d = static_cast<CNVMParserDistCalBase*>(parser);
    if (auto* e = static_cast<CNVMParserExtCalBase*>(mParser[eExtCal])) {
        d->extCalModelNumber = e->GetModelNumber();
    } else if (DbgLevel() >= kDbgLevelWarning) {
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: %s: Unknown ExtCal model number", Name(), "ParseData");
    }
    d->ParseDistCalData(kind == eDistCal ? &mDistortion : &mDistortionOverlay);
}

CNVMBlockParser* CNVMParserDualCamera::FindBlockParser(const char* label, uint32_t moduleId, uint32_t configuration,
                                                       uint32_t version, const sBlockParserTable& table,
                                                       const uint8_t* block, size_t room) {
    CLogger::Log("%s module %#x:%c rev %#02x\n", label, moduleId, ConfigChar(configuration), version);
    if (table.count == 0) {
        CLogger::Log("%s: Parser list empty %u\n", Name(), table.count);
        return nullptr;
    }
    const sBlockParserRow* row = FindRow(table, moduleId, configuration, version);
    if (row && row->create && row->extent > room) {
        CLogger::Log("%s: %s reads %u bytes, %zu left: block outside the image\n", Name(), row->className, row->extent,
                     room);
        return nullptr;
    }
    CNVMBlockParser* p = nullptr;
    if (row && row->create) {
        char name[kObjectNameBytes];
        p = row->create(NameAppend(name, label), this, block);
        if (p) p->Bound(room);
    }
    if (!p) CLogger::Log("%s: Could not find a matching parser\n", Name());
    return p;
}

const sBlockParserRow* CNVMParserDualCamera::FindRow(const sBlockParserTable& table, uint32_t moduleId,
                                                     uint32_t configuration, uint32_t version) {
    for (uint32_t i = table.count; i-- > 0;) {
        const sBlockParserRow& r = table.rows[i];
        if (r.moduleId == moduleId && r.configuration == configuration && r.version == version) return &r;
    }
    return nullptr;
}

char CNVMParserDualCamera::ConfigChar(uint32_t configuration) {
    if (configuration >= 10 && configuration <= 35) return static_cast<char>('A' + configuration - 10);
    if (configuration >= 1 && configuration <= 3) return static_cast<char>('0' + configuration);
    return '-';
}

uint32_t CNVMParserDualCamera::GetExtBaseCalData(sExtBaseCalData* dst) const {
    if (!dst || !mBlockAt[eExtCal]) return 1;
    *dst = mExtrinsic;
    return 0;
}

uint32_t CNVMParserDualCamera::GetDistortionCalData(sDistortionCalData* dst) const {
    if (!dst || !mBlockAt[eDistCal]) return 1;
    *dst = mDistortion;
    return 0;
}

uint32_t CNVMParserDualCamera::GetDistortionOverlayCalData(sDistortionCalData* dst) const {
    if (!dst || !mBlockAt[eDistOverlayCal]) return 1;
    *dst = mDistortionOverlay;
    return 0;
}

uint32_t CNVMParserDualCamera::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcOk) const {
    if (auto* f = static_cast<CNVMParserFPDCBase*>(mParser[eFPDC])) return f->GetCoeffs(revision, coeffs, crcOk);
    return CNVMParserBase::GetFPDCCoeffs(revision, coeffs, crcOk);
}

uint32_t CNVMParserDualCamera::UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) const {
    FillModuleBuildFields(*this, info);
    return 0;
}

void CNVMParserDualCamera::ModuleIdentity(uint16_t* project, uint8_t* version) const {
    *project = static_cast<uint16_t>(GetBuildInfoCameraProject());
    *version = static_cast<uint8_t>(GetBuildInfoProjectVersion());
    if (mParser[eBuildInfo] || !mHeader[3]) return;
    *project = static_cast<uint16_t>(u16At(mHeader[3] + 4));
    *version = mHeader[3][6];
}
