// The block-registry container under the fuzzing engine: a module image
// and host blocks of any content and length.
//   n(1), len(2), image bytes, then n % 4 host blocks as len(2), bytes
// Each buffer is allocated to its exact length, so a read past it shows
// under the sanitizer. Whatever the bytes say, every parser held reads a
// block inside the module image or a host block's copy, and the dumps,
// getters (colour, AF, shading tables of any grid) and the OIS and APS
// merges run. The image is also read as a fixed-layout one, its
// stabiliser, APS, distortion and extrinsic records too, and as an M81
// module's.
#include <string.h>

#include <vector>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/calibration/nvm_m81.h"
#include "camera/hardware/sensors/tests/sensor_module_fuzz.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    std::vector<uint8_t> take() {
        if (left < 2) {
            left = 0;
            return {};
        }
        size_t n = p[0] | p[1] << 8;
        p += 2;
        left -= 2;
        if (n > left) n = left;
        std::vector<uint8_t> v(p, p + n);
        p += n;
        left -= n;
        return v;
    }
};

// The same bytes as a fixed-layout image, read by the newest version.
void fixedLayout(std::vector<uint8_t> image) {
    CNVMParserV7 p("FuzzNVM", nullptr, image.empty() ? nullptr : image.data(), image.size());
    uint16_t a = 0, b = 0, c = 0, d = 0;
    p.GetABSColorCal(&a, &b, &c, &d);
    p.GetAFLimits(&a, &b);
    p.GetAFPeakLimits(&a, &b);
    static uint8_t table[CNVMParserV1::kShadingTableBytes];
    p.GetLSC(table);
    sDualColorReCalData re{};
    p.GetDualColorReCalData(&re);
    static uCIspFPDCCoeff k;
    uint32_t rev = 0, crc = 0;
    p.GetFPDCCoeffs(&rev, &k, &crc);
    static sOisCalData ois;
    p.GetOISCalData(&ois);
    // The APS record from a record of another module's values.
    static sApsCalData aps;
    p.GetAPSCalData(&aps);
    sCImageSensorModuleInfo info{};
    p.UpdateModuleBuildInfo(&info);
    static sDistortionCalData dist;
    p.GetDistortionCalData(&dist);
    sExtBaseCalData ext{};
    p.GetExtBaseCalData(&ext);
    p.SpecialFn(0, 0, CNVMParserDualCamera::kByteMapKey, 0);
    p.SpecialFn(0, 1, CNVMParserDualCamera::kByteMapKey, 0);
    p.GetBuildInfoEEEERX();
    p.GetBuildInfoLens();
    p.Info();
    CNVMParserM81V1 m("FuzzM81", nullptr, image.empty() ? nullptr : image.data(), image.size());
    m.GetDistortionCalData(&dist);
    m.GetExtBaseCalData(&ext);
    m.SpecialFn(0, 1, CNVMParserM81V1::kByteMapKey, 0);
}

// Every getter of the build information held, with its module fixes.
void buildInfo(CNVMParserBuildInfoBase* b) {
    if (!b) return;
    uint16_t (CNVMParserBuildInfoBase::*const get[])() = {
        &CNVMParserBuildInfoBase::GetBuildInfoCameraProject,
        &CNVMParserBuildInfoBase::GetBuildInfoProjectVersion,
        &CNVMParserBuildInfoBase::GetBuildInfoIntegratorPlantCode,
        &CNVMParserBuildInfoBase::GetBuildInfoCameraBuild,
        &CNVMParserBuildInfoBase::GetBuildInfoConfigNumber,
        &CNVMParserBuildInfoBase::GetBuildInfoIRCF,
        &CNVMParserBuildInfoBase::GetBuildInfoCFADesign,
        &CNVMParserBuildInfoBase::GetBuildInfoSubstrate,
        &CNVMParserBuildInfoBase::GetBuildInfoSensor,
        &CNVMParserBuildInfoBase::GetBuildInfoActuator,
        &CNVMParserBuildInfoBase::GetBuildInfoLens,
        &CNVMParserBuildInfoBase::GetBuildInfoDriver,
        &CNVMParserBuildInfoBase::GetBuildInfoVaskelSensor,
        &CNVMParserBuildInfoBase::GetBuildInfoAPS,
        &CNVMParserBuildInfoBase::GetBuildInfoFlex,
        &CNVMParserBuildInfoBase::GetBuildInfoFlexRev,
        &CNVMParserBuildInfoBase::GetBuildInfoStiffener,
    };
    for (auto g : get) (b->*g)();
    b->GetBuildInfoPPPYWW();
    b->GetBuildInfoDSSSS();
    b->GetBuildInfoEEEERX();
    b->Valid();
}

// The colour/AF, override, shading and module answers, the shading table
// at the largest grid a block can name and one byte short of what it gives.
void colourAndShading(CNVMParserDualCamera* p) {
    uint16_t a = 0, b = 0, c = 0, d = 0;
    p->GetABSColorCal(&a, &b, &c, &d);
    p->GetAFLimits(&a, &b);
    p->GetAFPeakLimits(&a, &b, &c);
    p->GetColorCalOverride(&a, &b, &c, &d);
    static uint8_t table[4 * 255 * 255];
    p->GetLSC(table, sizeof table);
    const uint8_t* s = p->Parser(eColorShading) ? p->Parser(eColorShading)->Block() : nullptr;
    if (s && s[2] && s[3]) p->GetLSC(table, 4u * s[2] * s[3] - 1);
    uint8_t revision = 0;
    p->GetLSCRevision(&revision);
    sCImageSensorModuleInfo info{};
    p->UpdateModuleBuildInfo(&info);
    if (auto* z = static_cast<CNVMParserOisZCalBase*>(p->Parser(eOisZCal))) {
        static sOisZCalData record;
        z->GetOisZCalData(&record);
    }
}

// The re-calibration, focus-pixel, tagging and multi-build answers.
void defectsAndReCal(CNVMParserDualCamera* p) {
    sDualColorReCalData re{};
    p->GetDualColorReCalData(&re);
    static uCIspFPDCCoeff k;
    uint32_t revision = 0, crc = 0;
    p->GetFPDCCoeffs(&revision, &k, &crc);
    p->GetFPDCCoeffs(&revision, nullptr, &crc);
    uint8_t list[19];
    p->GetD50HermitDefectCount();
    p->GetDarkHermitDefectCount();
    p->GetD50HermitDefecList(list, sizeof list);
    p->GetDarkHermitDefecList(list, sizeof list - 1);
    if (auto* m = static_cast<CNVMParserDualBuildInfoBase*>(p->Parser(eMultiBuildInfo))) {
        static sDistortionCalData d;
        m->ParseDistCalData(&d);
        m->GetMultiBuildInfoConfigNumber();
    }
}

void one(const uint8_t* data, size_t size) {
    if (size == 0) return;
    Reader r{data + 1, size - 1};
    std::vector<uint8_t> image = r.take();
    fixedLayout(image);
    auto* p = CNVMParserDualCamera::IsSupported("FuzzSensorNVMV2", nullptr, image.empty() ? nullptr : image.data(),
                                                image.size(), 0x603, 0);
    if (!p) return;
    for (unsigned k = 0; k < data[0] % 4u; ++k) {
        std::vector<uint8_t> block = r.take();
        p->ParseFdrSyscfgData(block.empty() ? nullptr : block.data(), block.size(), 0);
    }
    sExtBaseCalData e{};
    static sDistortionCalData d;
    p->GetExtBaseCalData(&e);
    p->GetDistortionCalData(&d);
    p->SpecialFn(0, 0, CNVMParserDualCamera::kByteMapKey, 0);
    p->SpecialFn(0, 1, CNVMParserDualCamera::kByteMapKey, 0);
    for (unsigned long long source = 0; source < 4; ++source) p->SpecialFn(0, 2, 0, source);
    static sOisCalData ois;
    p->GetOISCalData(&ois);
    p->GetDistortionOverlayCalData(&d);
    p->Info();
    for (int k = 0; k < eBlockKinds; ++k)
        if (CNVMBlockParser* b = p->Parser(static_cast<eBlockKind>(k))) {
            b->Info();
            b->SpecialFn(0, 0, 0, 1);
        }
    buildInfo(static_cast<CNVMParserBuildInfoBase*>(p->Parser(eBuildInfo)));
    colourAndShading(p);
    defectsAndReCal(p);
    delete p;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { sensorfuzz::PlayInOneRun(inputs, one); }
