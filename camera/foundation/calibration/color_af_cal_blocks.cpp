// The colour/AF blocks (colour ratios, AF limits and peaks, the APS
// sensor's resonances, the VCM sag) and the override blocks that replace
// their colour ratios. One class reads every H2 and H4 colour/AF member
// through its variant, which names its AF rule, another the first
// generation's; the container has checked that the class's extent fits
// the buffer. The AF sums are 16-bit, as stored.
#include <math.h>

#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CBlockReader;
using apscomcal::in;
using recordfield::keepOr;

// GetAPSCalFromColorAFCal also takes this off the raw focus codes for project 0x1A, so a change
// here moves that sag fit as well as the answered limits and peaks.
constexpr uint16_t kAfBias = 1024;
// Compared with the owner's project number, and it matters only under eAfFormat3: there the second
// limit comes from 68 instead of 16, the second peak from 70 instead of 22, and the first limit
// gets the precision step.
constexpr uint32_t kPT = 0x49;

// How the limits and peaks are answered: H2's projects, the Y6x family's
// modules, formats 1 and 2 always, format 3 with module 0x49's words, SC.
enum eAfRule : uint8_t { eAfH2, eAfY6x, eAfAlways, eAfFormat3, eAfSC };
// The creation line: the revision, H2V2's note, the Y6x family's two
// lines, the format's name.
enum eCreated : uint8_t { eCreatedRevision, eCreatedH2V2, eCreatedY6x, eCreatedFormat };

// One row per created class. Parsers keep a reference to their row, not a copy, so a row must
// outlive them, as the namespace-scope constants below do.
struct sVariant {
    const char* cls;
    eAfRule af;
    eCreated created;
    const char* format;  // eCreatedFormat: the name in the line
    bool limitsZero;     // GetAFLimits answers 0 and 0
    // Has no effect under eAfSC, whose branch returns before this is tested and takes its sag from
    // 38.
    bool sag;            // the APS record's sag from the float16 at 64
};

// The sum wraps at 16 bits, which lets a stored word act as a signed offset: 500 becomes 1524, and
// 0xFC00 (-1024 when read as signed) becomes 0.
uint16_t biased(uint16_t v) { return static_cast<uint16_t>(v + kAfBias); }
// The four colour words at 2-9 (low R/G, low B/G, high R/G, high B/G) x 8
// into the answer's order.
void ratios(const CBlockReader& r, uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) {
    *lowBg = static_cast<uint16_t>(r.u16(4) * 8);
    *highBg = static_cast<uint16_t>(r.u16(8) * 8);
    *lowRg = static_cast<uint16_t>(r.u16(2) * 8);
    *highRg = static_cast<uint16_t>(r.u16(6) * 8);
}
void fitSag(sApsCalData* aps, float xOffset);

// Nothing is cached: each answer is decoded from the block when asked, under the rule in mV and
// the owner's current project number. The record passed to GetAPSCalFromColorAFCal must already
// hold its focus codes, chart distances and APS zero position, because the sag fit reads them.
class CColorAFCal : public CNVMParserColorAFCalBase {
public:
    CColorAFCal(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const sVariant& v)
        : CNVMParserColorAFCalBase(name, owner, block), mOwner(owner), mV(v), r(block) {}

    uint32_t GetABSColorCal(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) override {
        // An override that answers has filled all four outputs itself. The block's own ratios are
        // used when there is no owner or when the owner's call returns false.
        if (mOwner && mOwner->GetColorCalOverride(lowBg, highBg, lowRg, highRg)) return 0;
        // Each word is multiplied by 8 and cut to 16 bits, so 1000 answers 8000 and a word must be
        // below 8192 to keep its value.
        ratios(r, lowBg, highBg, lowRg, highRg);
        return 0;
    }
    uint32_t GetAFLimits(uint16_t* first, uint16_t* second) override;
    uint32_t GetAFPeakLimits(uint16_t* first, uint16_t* second, uint16_t* third) override;
    uint32_t GetAPSCalFromColorAFCal(sApsCalData* aps) override;
    uint32_t GetOISCalFromColorAFCal(sOisCalData* ois) override {
        if (!ois) return 1;
        // This layout has a single frequency and Q pair, so entry 1 of both arrays is left as the
        // caller had it.
        if (mV.af == eAfSC) {
            keepOr(ois->apsResFreqHz[0], r.f16(74));
            keepOr(ois->apsResQ[0], r.f16(76));
            return 0;
        }
        keepOr(ois->apsResFreqHz[0], r.f16(56));
        keepOr(ois->apsResQ[0], r.f16(58));
        keepOr(ois->apsResFreqHz[1], r.f16(60));
        keepOr(ois->apsResQ[1], r.f16(62));
        return 0;
    }
    void Info() const override {
        Out()("\n");
        if (mBlock) Out()("  pColorAFCal         %p / %3d\n", static_cast<const void*>(mBlock), mBlock[0]);
    }
    void LogCreation() const;

private:
    // Without an owner the project is 0, which is in none of the lists tested here, so such a
    // parser takes the path of an unlisted project.
    uint32_t project() const { return mOwner ? mOwner->GetBuildInfoCameraProject() : 0; }
    // Decides both whether the limits get the bias and whether peaks exist. The H2 list is written
    // in decimal: 44, 54 and 63 are 0x2C, 0x36 and 0x3F. Rules other than H2 and Y6x answer true
    // whatever the project.
    bool projectHasPeaks() const {
        const uint32_t p = project();
        return mV.af == eAfH2 ? in(p, {44, 54, 63}) : mV.af == eAfY6x ? in(p, {0x31, 0x39, 0x3C, 0x58}) : true;
    }
    uint16_t Format3First();
    void SCFields(sApsCalData* aps);

    CNVMParserDualCamera* mOwner;
    const sVariant& mV;
    CBlockReader r;
};

// Called by make once the object is built. The lines that show a revision read byte 0, so the
// block must be present.
void CColorAFCal::LogCreation() const {
    const void* b = mBlock;
    switch (mV.created) {
        case eCreatedRevision: CLogger::Print("%s pColorAFCal = %p version = 0x%x\n", mV.cls, b, mBlock[0]); break;
        case eCreatedH2V2:
            CLogger::Print("%s pColorAFCal = %p version = 0x%x, NOTE based on version 0x%x\n", mV.cls, b, mBlock[0], 1);
            break;
        // Two lines come out, first the base's under its own fixed name and then the variant's, as
        // if two constructors had run.
        case eCreatedY6x:
            CLogger::Print("%s pColorAFCal = %p version = Y6xBase\n", "CNVMParserColorAFCal_H4_Y6xBase", b);
            CLogger::Print("%s pColorAFCal = %p version = 0x%x, NOTE based Y6xBase\n", mV.cls, b, mBlock[0]);
            break;
        case eCreatedFormat: CLogger::Print("%s pColorAFCal = %p version = %s\n", mV.cls, b, mV.format); break;
    }
}

uint32_t CColorAFCal::GetAFLimits(uint16_t* first, uint16_t* second) {
    // Tested before the AF rule, so a row with this flag answers zeros on every project, even
    // where its peaks are real.
    if (mV.limitsZero) {
        *first = *second = 0;
        return 0;
    }
    switch (mV.af) {
        case eAfSC:
            *first = biased(r.u16(10));
            *second = biased(r.u16(12));
            return 0;
        case eAfFormat3:
            *first = Format3First();
            *second = biased(r.u16(project() == kPT ? 68 : 16));
            return 0;
        default: break;
    }
    // An unlisted H2 or Y6x project still gets its limits, only without the bias, and the call
    // still returns 0. A stored 300 at 14 answers 1324 on project 54 and 300 on a project outside
    // the list.
    const bool bias = mV.af == eAfAlways || projectHasPeaks();
    *first = bias ? biased(r.u16(14)) : r.u16(14);
    *second = bias ? biased(r.u16(16)) : r.u16(16);
    return 0;
}

// Module 0x49's first limit moves by the VCM's precision from its APS
// record; without one, or where the precision gives no finite step, it is
// the stored word.
uint16_t CColorAFCal::Format3First() {
    // The fallback everywhere in this method is the word at 20 plus the bias, with no step
    // applied.
    if (project() != kPT || !mOwner) return biased(r.u16(20));
    // The record starts zeroed, so a precision that the owner's call leaves unset is 0. The step
    // is then infinite and the finite test below rejects it. GetAPSCalFromColorAFCal must not call
    // GetAFLimits, since the two could then call each other through this request.
    auto* aps = new sApsCalData{};
    const bool loaded = mOwner->GetAPSCalData(aps, 0) == 0;
    // With a precision of 0.5 the step is -10 / 0.5 * 6 = -120, so a stored 500 becomes 380 and
    // the answer is 1404. The stored word is read as signed here, so a negative one moves the
    // right way.
    const double step = loaded ? -10.0 / aps->vcmHigherPrecision * 6.0 : 0.0;
    delete aps;
    const double v = trunc(static_cast<double>(r.s16(20)) + step);
    // Checked before the cast below, because converting a double that is not finite or lies
    // outside int32_t is undefined.
    if (!loaded || !isfinite(v) || fabs(v) > 2147483647.0) return biased(r.u16(20));
    return static_cast<uint16_t>(static_cast<int32_t>(v) + kAfBias);
}

// Returns 1 with three zeros where the project has no peaks. The limits have no such failure, so a
// caller must not take a successful GetAFLimits as proof that peaks exist.
uint32_t CColorAFCal::GetAFPeakLimits(uint16_t* first, uint16_t* second, uint16_t* third) {
    // The third output is not written on this path, so the caller has to give it a value
    // beforehand.
    if (mV.af == eAfSC) {
        *first = biased(r.u16(14));
        *second = biased(r.u16(16));
        return 0;
    }
    if (!projectHasPeaks()) {
        *first = *second = *third = 0;
        return 1;
    }
    *first = biased(r.u16(20));
    *second = biased(r.u16(mV.af == eAfFormat3 && project() == kPT ? 70 : 22));
    *third = biased(r.u16(24));
    return 0;
}

// The stereo sag: twice the least-squares line's intercept through the
// APS block's focus points 0, 1, 2 and 4 (codes less `xOffset`) above the
// APS zero position; kept as it was when the codes give no line.
void fitSag(sApsCalData* aps, float xOffset) {
    float sx = 0, sy = 0, sxx = 0, sxy = 0;
    // Slot 3 is left out because the distortion parsers fill it with a repeat of slot 2; including
    // it would count that chart twice. The constant 4 in the intercept is this number of points
    // and must change with the list.
    for (int i : {0, 1, 2, 4}) {
        const float x = aps->colorAfRawCodes[i] - xOffset, y = aps->distFocusPfl[i];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    // For codes 0, 1, 2, 3 and distances 5, 7, 9, 11 the sums are sx 6, sy 32, sxx 14 and sxy 58,
    // giving (448 - 348) / (56 - 36) = 5. With a zero position of 3 the sag is (5 - 3) * 2 = 4.
    // Four equal codes of 100 make it 0 / 0, which is the case where no line exists.
    const float intercept = (sxx * sy - sxy * sx) / (4 * sxx - sx * sx);
    keepOr(aps->vcmSagUmStereo, (static_cast<double>(intercept) - aps->pAps_B_zPos) * 2);
}

uint32_t CColorAFCal::GetAPSCalFromColorAFCal(sApsCalData* aps) {
    if (!aps) return 1;
    // Runs for every rule, SC included, and takes the codes as they stand, with no offset.
    fitSag(aps, 0);
    if (mV.af == eAfSC) {
        SCFields(aps);
        return 0;
    }
    if (mV.sag) keepOr(aps->vcmSagUm, r.f16(64));
    uint16_t peaks[3] = {static_cast<uint16_t>(aps->infdPeak), static_cast<uint16_t>(aps->mcupPeak),
                         static_cast<uint16_t>(aps->peakAux)};
    // The result is ignored on purpose of the flow: a project without peaks puts zeros in the
    // record's three peak fields, and the record as a whole still succeeds.
    GetAFPeakLimits(&peaks[0], &peaks[1], &peaks[2]);
    aps->infdPeak = static_cast<int16_t>(peaks[0]);
    aps->mcupPeak = static_cast<int16_t>(peaks[1]);
    aps->peakAux = static_cast<int16_t>(peaks[2]);
    return 0;
}

// A value into signed 16.16, saturating; not finite keeps the field.
void q16Or(int32_t& field, float v) {
    // Only NaN leaves here. An infinity goes on and is saturated by the limits below.
    if (isnan(v)) return;
    // 4.25 becomes 278528. The limits are compared in double before the cast, since a cast of a
    // larger value would be undefined.
    const double q = trunc(static_cast<double>(v) * 65536.0);
    field = q >= 2147483647.0 ? INT32_MAX : q <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(q);
}
// Toward zero into 32 bits, its low 16 kept; not finite keeps the field.
void low16Or(int16_t& field, float v) {
    if (!isfinite(v)) return;
    const double t = trunc(static_cast<double>(v));
    const int32_t w = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(t);
    // Keeps the low half and not the nearest 16-bit value: 70000 gives 4464 and 40000 gives
    // -25536, while 3e9 is first held at INT32_MAX and so gives -1.
    field = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(w)));
}

void CColorAFCal::SCFields(sApsCalData* aps) {
    keepOr(aps->vcmSagUm, r.f16(38));
    keepOr(aps->afResFreqHz, r.f16(70));
    keepOr(aps->afResQ, r.f16(72));
    // The single at 52 is used twice, here as 16.16 and below as a float in singleModulePfl, so
    // both fields come from the same stored length.
    q16Or(aps->EFL, r.f32(52));
    q16Or(aps->sensitivityWord, r.f32(60));
    keepOr(aps->singleModulePfl, r.f32(52));
    aps->pflChartDistance = aps->colorAfFocus[2] = r.s16(46);
    aps->colorAfFocus[3] = r.s16(50);
    // One coefficient feeds three fields. Two take it as a float, while apsOffsetE takes its whole
    // part, so 0.5 arrives there as 0.
    const float tempCoeff = r.f16(64);
    keepOr(aps->eflTempCoeff, tempCoeff);
    low16Or(aps->apsOffsetE, tempCoeff);
    keepOr(aps->EFL_Temp_Delta, tempCoeff);
    low16Or(aps->apsOffsetW, r.f16(68));
    keepOr(aps->infDownPeakZ, r.f16(18));
    keepOr(aps->macroUpZ, r.f16(20));
    // The third value is only a place for the argument: this rule does not write it, and peakAux
    // in the record stays untouched.
    uint16_t infinity = 0, macro = 0, unused = 0;
    GetAFPeakLimits(&infinity, &macro, &unused);
    aps->infdPeak = static_cast<int16_t>(infinity);
    aps->mcupPeak = static_cast<int16_t>(macro);
    aps->scCalCode0 = r.u16(48);
    // The low half comes first: 0x1234 at 56 and 0x5678 at 58 give 0x56781234. The cast before the
    // shift keeps a high half of 0x8000 or more out of the sign bit of int.
    aps->scCalWord = static_cast<uint32_t>(r.u16(56)) | static_cast<uint32_t>(r.u16(58)) << 16;
    keepOr(aps->scCalValue0, r.f16(66));
    aps->scCalCode1 = r.u16(82);
    keepOr(aps->scCalValue1, r.f16(84));
}

// The first generation's block (revisions 3 to 5, one layout): limits
// at 10 and 12, peaks at 16 and 18, the resonances at 52-58, the sag at
// 60; projects 0x17-0x19, 0x23, 0x24 and 0x2C add the AF bias, 0x1A
// takes its peaks as stored and its sag from the fit.
class CColorAFCalV3 : public CNVMParserColorAFCalBase {
public:
    CColorAFCalV3(const char* name, CNVMParserDualCamera* owner, const uint8_t* block)
        : CNVMParserColorAFCalBase(name, owner, block), mOwner(owner), r(block) {}
    // Follows the same order as CColorAFCal: the owner's override first, then the block's four
    // words.
    uint32_t GetABSColorCal(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) override {
        if (mOwner && mOwner->GetColorCalOverride(lowBg, highBg, lowRg, highRg)) return 0;
        ratios(r, lowBg, highBg, lowRg, highRg);
        return 0;
    }
    // Every project gets limits and a return of 0; the project decides only whether 1024 is added.
    uint32_t GetAFLimits(uint16_t* first, uint16_t* second) override {
        const bool bias = biasedProject();
        *first = bias ? biased(r.u16(10)) : r.u16(10);
        *second = bias ? biased(r.u16(12)) : r.u16(12);
        return 0;
    }
    // This layout has no third peak, so that output is 0 on every path.
    uint32_t GetAFPeakLimits(uint16_t* first, uint16_t* second, uint16_t* third) override {
        *third = 0;
        if (biasedProject()) {
            *first = biased(r.u16(16));
            *second = biased(r.u16(18));
            return 0;
        }
        // Reached only by projects outside the bias list. 0x1A gets its words unbiased and 0, and
        // the others get zeros and 1.
        const bool stored = project() == kStoredPeaks;
        *first = stored ? r.u16(16) : 0;
        *second = stored ? r.u16(18) : 0;
        return stored ? 0 : 1;
    }
    uint32_t GetOISCalFromColorAFCal(sOisCalData* ois) override {
        if (!ois) return 1;
        keepOr(ois->apsResFreqHz[0], r.f16(52));
        keepOr(ois->apsResQ[0], r.f16(54));
        keepOr(ois->apsResFreqHz[1], r.f16(56));
        keepOr(ois->apsResQ[1], r.f16(58));
        return 0;
    }
    uint32_t GetAPSCalFromColorAFCal(sApsCalData* aps) override {
        if (!aps) return 1;
        const bool fit = project() == kStoredPeaks;
        // The fit must come first, because the next statement may copy its result. For 0x1A a raw
        // code of 1500 enters the line as 476.
        fitSag(aps, fit ? kAfBias : 0);
        // Bit 2 of the record's flags turns the fitted sag off, and 0x1A then reads the stored one
        // at 60 like the other projects.
        if (fit && !(aps->apsCalFlags & kStereoSagOff)) aps->vcmSagUm = aps->vcmSagUmStereo;
        else keepOr(aps->vcmSagUm, r.f16(60));
        uint16_t peaks[3] = {};
        // The return value is not used, so a project without peaks leaves zeros in the record and
        // the call still reports 0.
        GetAFPeakLimits(&peaks[0], &peaks[1], &peaks[2]);
        aps->infdPeak = static_cast<int16_t>(peaks[0]);
        aps->mcupPeak = static_cast<int16_t>(peaks[1]);
        aps->peakAux = static_cast<int16_t>(peaks[2]);
        return 0;
    }
    void Info() const override {
        Out()("\n");
        if (mBlock) Out()("  pColorAFCal         %p / %3d\n", static_cast<const void*>(mBlock), mBlock[0]);
    }

private:
    static constexpr uint32_t kStoredPeaks = 0x1A;
    static constexpr uint8_t kStereoSagOff = 1 << 2;
    uint32_t project() const { return mOwner ? mOwner->GetBuildInfoCameraProject() : 0; }
    // 0x1A must stay out of this list, since GetAFPeakLimits tests the list first and would then
    // bias its peaks.
    bool biasedProject() const { return in(project(), {0x17, 0x18, 0x19, 0x23, 0x24, 0x2C}); }

    CNVMParserDualCamera* mOwner;
    CBlockReader r;
};

// The override block: bit 0 of byte 0 switches it off.
class COverrideCal : public CNVMParserOverrideCalBase {
public:
    // Byte 0 holds the off switch in bit 0 and the revision from bit 2 up: 0x0D is revision 3,
    // switched off.
    COverrideCal(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const char* cls)
        : CNVMParserOverrideCalBase(name, owner, block), r(block) {
        CLogger::Print("%s pOverrideCal = %p version = 0x%x\n", cls, static_cast<const void*>(block), block[0] >> 2);
    }
    bool GetColorCalOverride(uint16_t* lowBg, uint16_t* highBg, uint16_t* lowRg, uint16_t* highRg) override {
        // The outputs are untouched when this returns false, and GetABSColorCal then falls back to
        // the colour/AF block's own ratios.
        if (!mBlock || (mBlock[0] & 1)) return false;
        ratios(r, lowBg, highBg, lowRg, highRg);
        CLogger::Log("%s line %d Overriding color cal\n", "GetColorCalOverride",
                     59);  // a fixed number the log readers match
        return true;
    }
    void Info() const override {
        Out()("\n");
        Out()("  pOverrideCal         %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

private:
    CBlockReader r;
};

// The name becomes both the constant, with k in front, and the end of the logged class name; zero
// and sag fill limitsZero and sag.
#define ZIV_Y6X(name, zero, sag) \
    constexpr sVariant k##name{"CNVMParserColorAFCal_" #name, eAfY6x, eCreatedY6x, nullptr, zero, sag};
ZIV_Y6X(AR_V1, false, false)
ZIV_Y6X(BR_V1, true, false)
ZIV_Y6X(MO_V1, false, false)
ZIV_Y6X(MR_V1, true, false)
ZIV_Y6X(QC_V1, false, true)
ZIV_Y6X(QC_V2, false, false)
ZIV_Y6X(WI_V2, false, false)
ZIV_Y6X(WI_V3, false, false)
ZIV_Y6X(MB_V1, true, false)
ZIV_Y6X(PA_V1, false, true)
#undef ZIV_Y6X
constexpr sVariant kH2V1{"CNVMParserColorAFCal_H2V1", eAfH2, eCreatedRevision, nullptr, false, true};
constexpr sVariant kH2V2{"CNVMParserColorAFCal_H2V2", eAfH2, eCreatedH2V2, nullptr, true, true};
constexpr sVariant kH4_Format1{"CNVMParserColorAFCal_H4_Format1", eAfAlways, eCreatedFormat, "Format1", false, false};
constexpr sVariant kH4_Format2{"CNVMParserColorAFCal_H4_Format2", eAfAlways, eCreatedFormat, "Format2", false, false};
constexpr sVariant kH4_Format3{"CNVMParserColorAFCal_H4_Format3", eAfFormat3, eCreatedFormat, "Format3", false, false};
constexpr sVariant kSC_V3{"CNVMParserColorAFCal_SC_V3", eAfSC, eCreatedRevision, nullptr, false, false};

// The new object is handed back as a raw pointer, and nothing here keeps or deletes it.
CNVMBlockParser* make(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const sVariant& v) {
    auto* p = new CColorAFCal(name, parent, block, v);
    p->LogCreation();
    return p;
}

}  // namespace

namespace colorafcal {
// Pastes the same name into the function and the row, so a new variant needs a constant of that
// name above and a line in this list.
#define ZIV_COLORAF(name)                                                                              \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return make(n, parent, block, k##name);                                                        \
    }
ZIV_COLORAF(H2V1)
ZIV_COLORAF(H2V2)
ZIV_COLORAF(AR_V1)
ZIV_COLORAF(BR_V1)
ZIV_COLORAF(MO_V1)
ZIV_COLORAF(MR_V1)
ZIV_COLORAF(QC_V1)
ZIV_COLORAF(QC_V2)
ZIV_COLORAF(WI_V2)
ZIV_COLORAF(WI_V3)
ZIV_COLORAF(MB_V1)
ZIV_COLORAF(PA_V1)
ZIV_COLORAF(H4_Format1)
ZIV_COLORAF(H4_Format2)
ZIV_COLORAF(H4_Format3)
ZIV_COLORAF(SC_V3)
#undef ZIV_COLORAF
CNVMBlockParser* CreateV3(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    // V3, V4 and V5 build the same class and differ only in the line printed here, which reads
    // byte 0 before the parser exists.
    CLogger::Print("%s pColorAFCal = %p version = 0x%x\n", "CNVMParserColorAFCalV3", static_cast<const void*>(block),
                   block[0]);
    return new CColorAFCalV3(n, parent, block);
}
CNVMBlockParser* CreateV4(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pColorAFCal = %p version = 0x%x\n", "CNVMParserColorAFCalV4", static_cast<const void*>(block),
                   block[0]);
    return new CColorAFCalV3(n, parent, block);
}
CNVMBlockParser* CreateV5(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pColorAFCal = %p version = 0x%x, NOTE only name change to version 0x%x\n",
                   "CNVMParserColorAFCalV5", static_cast<const void*>(block), block[0], 4);
    return new CColorAFCalV3(n, parent, block);
}
CNVMBlockParser* CreateOverrideV2(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    // The four override creators likewise share one class; the string is used for the creation
    // line alone.
    return new COverrideCal(n, parent, block, "CNVMParserOverrideCalV2");
}
CNVMBlockParser* CreateOverrideSC_V1(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new COverrideCal(n, parent, block, "CNVMParserOverrideCal_SC_V1");
}
CNVMBlockParser* CreateOverrideH2V1(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new COverrideCal(n, parent, block, "CNVMParserOverrideCal_H2V1");
}
CNVMBlockParser* CreateOverrideH4_Format1(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new COverrideCal(n, parent, block, "CNVMParserOverrideCal_H4_Format1");
}
}  // namespace colorafcal
