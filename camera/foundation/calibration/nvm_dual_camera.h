// The block-registry container of a module's calibration: checks the NVM
// header, walks its block offsets in a fixed order, makes one block
// parser per kind through the registry and keeps the records they fill;
// the host's factory and system-configuration blocks in the same format
// are walked on top of it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/foundation/device/nv_storage.h"

struct tagRCAM_FLOAT_24 {
    uint8_t b[3];
};
struct tagRCAM_FLOAT_16 {
    uint8_t b[2];
};

class CNVMParserDualCamera : public CObject, public CNVMParserBase {
public:
    // The factory: a container for the listed sensors whose image has a
    // valid header, else null. `bytes` is the image's length.
    static CNVMParserDualCamera* IsSupported(const char* name, CObject* parent, uint8_t* nvm, size_t bytes,
                                             uint32_t sensorId, uint32_t position);
    CNVMParserDualCamera(const char* name, CObject* parent, uint8_t* nvm, size_t bytes, uint32_t position);
    ~CNVMParserDualCamera() override;

    uint32_t ParseNVMData(uint32_t position);
    // A host block: copied first, so the quirks never write the host's
    // memory and the parsers outlive the host's buffer.
    uint32_t ParseFdrSyscfgData(const uint8_t* block, size_t bytes, uint32_t position);
    uint32_t ParseData(uint8_t* buffer, size_t bytes, uint32_t position);

    // The merges: the stabiliser record from the Vaskel, re-calibration
    // and colour/AF parsers; the APS record by source (0 automatic, 1
    // single, 2 bracket), 0 when an APS block filled it.
    uint32_t GetOISCalData(sOisCalData* ois) override;
    uint32_t GetAPSCalData(sApsCalData* aps, uint32_t source) override;
    uint32_t GetExtBaseCalData(sExtBaseCalData* dst) const override;
    uint32_t GetDistortionCalData(sDistortionCalData* dst) const override;
    uint32_t GetDistortionOverlayCalData(sDistortionCalData* dst) const override;
    bool IsValidDistortionOverlayCalData() const override { return mBlockAt[eDistOverlayCal] != nullptr; }
    const uint8_t* GetFocusPixelGainMap() const override { return mFPCGainTable; }
    const uint8_t* GetFocusPixelXtalk() const override { return mFPCXTalkMap; }
    CNVMBlockParser* Parser(eBlockKind kind) const { return kind < eBlockKinds ? mParser[kind] : nullptr; }
    const uint8_t* Image() const { return mNvm; }
    size_t ImageBytes() const { return mNvmBytes; }

    // The module's project and version as the host's blocks name it: the
    // build information's, or without it a revision-4 header's module id
    // and configuration.
    void ModuleIdentity(uint16_t* project, uint8_t* version) const;
    // The build information held, 0 without a BuildInfo parser.
    uint32_t GetBuildInfoCameraProject() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoCameraProject);
    }
    uint32_t GetBuildInfoProjectVersion() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoProjectVersion);
    }
    uint32_t GetBuildInfoCameraBuild() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoCameraBuild);
    }
    uint32_t GetBuildInfoConfigNumber() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoConfigNumber);
    }
    uint32_t GetBuildInfoLens() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoLens); }
    uint32_t GetBuildInfoIntegratorPlantCode() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoIntegratorPlantCode);
    }
    uint32_t GetBuildInfoActuator() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoActuator); }
    uint32_t GetBuildInfoIRCF() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoIRCF); }
    uint32_t GetBuildInfoCFADesign() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoCFADesign);
    }
    uint32_t GetBuildInfoDriver() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoDriver); }
    // The serial number's words and the module flex, asked through the base.
    uint32_t GetBuildInfoVaskelSensor() override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoVaskelSensor);
    }
    uint32_t GetBuildInfoAPS() override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoAPS); }
    uint32_t GetBuildInfoFlex() override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoFlex); }
    uint32_t GetBuildInfoFlexRev() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoFlexRev); }
    // The module record's build fields from the build information; 0.
    uint32_t UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) const override;
    // The colour/AF block's answers: 0, or 1 without one (the outputs
    // then untouched).
    uint32_t GetABSColorCal(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) const override {
        auto* c = static_cast<CNVMParserColorAFCalBase*>(mParser[eColorAFCal]);
        return c ? c->GetABSColorCal(lowBg, highBg, lowRg, highRg) : 1;
    }
    uint32_t GetAFLimits(uint16_t* first, uint16_t* second) const override {
        auto* c = static_cast<CNVMParserColorAFCalBase*>(mParser[eColorAFCal]);
        return c ? c->GetAFLimits(first, second) : 1;
    }
    uint32_t GetAFPeakLimits(uint16_t* infinity, uint16_t* macro, uint16_t* aux) const override {
        auto* c = static_cast<CNVMParserColorAFCalBase*>(mParser[eColorAFCal]);
        return c ? c->GetAFPeakLimits(infinity, macro, aux) : 1;
    }
    // The override block's colour ratios: true when it gave them.
    bool GetColorCalOverride(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) const override {
        auto* o = static_cast<CNVMParserOverrideCalBase*>(mParser[eOverrideCal]);
        return o && o->GetColorCalOverride(lowBg, highBg, lowRg, highRg);
    }
    // The colour re-calibration record: 0, or 1 without a block.
    uint32_t GetDualColorReCalData(sDualColorReCalData* record) const override {
        auto* c = static_cast<CNVMParserColorReCalBase*>(mParser[eColorReCal]);
        return c ? c->GetDualColorReCalData(record) : 1;
    }
    // The focus-pixel coefficients: the FPDC block's, or without one a
    // zero record, revision and CRC flag; 0 with all three outputs.
    uint32_t GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcOk) const override;
    // The defect-tagging block's counts and lists; 0 without one.
    uint32_t GetD50HermitDefectCount() const override {
        auto* t = static_cast<CNVMParserMultiDPCTaggingBase*>(mParser[eMultiDPCTagging]);
        return t ? t->GetD50HermitDefectCount() : 0;
    }
    uint32_t GetDarkHermitDefectCount() const override {
        auto* t = static_cast<CNVMParserMultiDPCTaggingBase*>(mParser[eMultiDPCTagging]);
        return t ? t->GetDarkHermitDefectCount() : 0;
    }
    uint32_t GetD50HermitDefecList(uint8_t* out, size_t bytes) const {
        auto* t = static_cast<CNVMParserMultiDPCTaggingBase*>(mParser[eMultiDPCTagging]);
        return t ? t->GetD50HermitDefecList(out, bytes) : 0;
    }
    uint32_t GetDarkHermitDefecList(uint8_t* out, size_t bytes) const {
        auto* t = static_cast<CNVMParserMultiDPCTaggingBase*>(mParser[eMultiDPCTagging]);
        return t ? t->GetDarkHermitDefecList(out, bytes) : 0;
    }
    // The shading table into `table` (`tableBytes` long): true when a
    // valid one was copied; false without a shading block.
    bool GetLSC(uint8_t* table, size_t tableBytes) const override {
        auto* s = static_cast<CNVMParserColorShadingBase*>(mParser[eColorShading]);
        return s && table && s->GetLSC(table, tableBytes);
    }
    // The bytes the shading block's grid holds (0 without one).
    size_t LSCTableBytes() const {
        auto* s = static_cast<CNVMParserColorShadingBase*>(mParser[eColorShading]);
        return s ? s->LSCTableBytes() : 0;
    }
    uint32_t GetLSCRevision(uint8_t* revision) const override {
        auto* s = static_cast<CNVMParserColorShadingBase*>(mParser[eColorShading]);
        return s && revision ? s->GetLSCRevision(revision) : 1;
    }
    uint32_t GetBuildInfoPPPYWW() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoPPPYWW); }
    uint32_t GetBuildInfoDSSSS() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoDSSSS); }
    uint32_t GetBuildInfoEEEERX() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoEEEERX); }
    uint32_t GetBuildInfoSubstrate() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoSubstrate);
    }
    uint32_t GetBuildInfoSensor() const override { return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoSensor); }
    uint32_t GetBuildInfoStiffener() const override {
        return buildInfo(&CNVMParserBuildInfoBase::GetBuildInfoStiffener);
    }

    void ShowExtBaseData() const;
    void RevisionOneOffsets() const;
    // A held distortion record, labelled (0 DistCal, 1 the overlay), and
    // its bytes as C byte maps when `bytes`.
    void ShowDistortionData(const sDistortionCalData& record, uint32_t which, bool bytes) const;
    // The APS record a merge by `source` gives (DEBUG "special NAME 0 2 0 source").
    void ShowApsData(uint32_t source);
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    void Info() const override;

    static uint8_t ComputeCRC8(const uint8_t* data, size_t length, uint8_t koopmanPolynomial);
    static float Float24ToFloat32(tagRCAM_FLOAT_24 value);
    static float Float16ToFloat32(tagRCAM_FLOAT_16 value);
    static void Float32ToFloat24(float value, tagRCAM_FLOAT_24& out);
    // Module configuration as its letter: 10-35 'A'-'Z', 1-3 '1'-'3'.
    // The bytes as " %02x," items, sixteen to a line, with the caption's
    // C array around them when one is given.
    static void CStyleByteMapDump(const void* data, int length, const char* caption);
    static char ConfigChar(uint32_t configuration);
    // The registry lookup: the last row matching exactly, its parser named
    // after the container plus `label`; null without one, or when the
    // class reads past the `room` left in the buffer.
    CNVMBlockParser* FindBlockParser(const char* label, uint32_t moduleId, uint32_t configuration, uint32_t version,
                                     const sBlockParserTable& table, const uint8_t* block, size_t room);

    // The table's last row for exactly that key, or null.
    static const sBlockParserRow* FindRow(const sBlockParserTable& table, uint32_t moduleId, uint32_t configuration,
                                          uint32_t version);

    // The key that adds C-style byte maps to SpecialFn's dumps.
    static constexpr unsigned long long kByteMapKey = 0x4E564D4D41505321ull;  // "NVMMAPS!"
    // The flat extrinsic record's fields with their names, in the order
    // the dumps print them.
    struct sNamedValue {
        const char* name;
        double value;
    };
    static constexpr size_t kFlatExtRows = 28;
    static void FlatExtrinsicRows(const sExtFlatFields& f, sNamedValue (&rows)[kFlatExtRows]);

private:
    friend struct NvmDualCameraTestAccess;
    template <typename R>
    uint32_t buildInfo(R (CNVMParserBuildInfoBase::*get)()) const {
        auto* b = static_cast<CNVMParserBuildInfoBase*>(mParser[eBuildInfo]);
        return b ? (b->*get)() : 0;
    }
    struct sWalk;
    void WalkKind(sWalk& w, eBlockKind kind, uint32_t offset);
    void HeaderQuirks(sWalk& w);
    void BlockQuirk(const sWalk& w, eBlockKind kind, uint8_t* block);
    void Adopt(eBlockKind kind, CNVMBlockParser* parser, const uint8_t* block);
    bool HeaderFields(sWalk& w) const;
    uint32_t AutomaticApsSource() const;
    CNVMParserAPSComCalBase* ApsParser(uint32_t source, uint32_t resolved, bool* other) const;
    void CorrectOffsetForLensTemperature(sApsCalData* aps) const;

    uint8_t* mNvm;
    size_t mNvmBytes;
    const uint8_t* mHeader[4] = {};
    const uint8_t* mBlockAt[eBlockKinds] = {};
    const uint8_t* mDefectMap = nullptr;
    const uint8_t* mFPCGainTable = nullptr;
    const uint8_t* mFPCXTalkMap = nullptr;
    const uint8_t* mDualHeader = nullptr;
    sDistortionCalData mDistortion{};
    sDistortionCalData mDistortionOverlay{};
    sExtBaseCalData mExtrinsic{};
    CNVMBlockParser* mParser[eBlockKinds] = {};
    // The host blocks' copies, which the parsers read for the container's life.
    static constexpr uint32_t kMaxHostBlocks = 8;
    uint8_t* mHostCopies[kMaxHostBlocks] = {};
    uint32_t mHostCount = 0;
    // The block manager's blocks this container was offered.
    uint32_t mManagerBlocksSeen = 0;
    friend uint32_t ParseFdrSysCfgBlocks(const CObject*, const char*, CNVMParserDualCamera*);
};
