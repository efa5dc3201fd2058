// The distortion calibration blocks of the compact record (0xC306): one
// variant table over the payload layouts, the per-project output windows
// and pixel-size defaults, and the classes that extend another.
#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {

float f24(const uint8_t* p) { return CNVMParserDualCamera::Float24ToFloat32({{p[0], p[1], p[2]}}); }
float f16(const uint8_t* p) { return CNVMParserDualCamera::Float16ToFloat32({{p[0], p[1]}}); }
// Copied by memcpy because fields sit at odd offsets such as 11, where reading through a float
// pointer would be misaligned.
float f32(const uint8_t* p) {
    float f = 0;
    memcpy(&f, p, sizeof f);
    return f;
}

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// mm x 65536, toward zero, saturating (NaN gives 0).
int32_t q16(float mm) {
    const double v = static_cast<double>(mm) * 65536.0;
    // Only NaN differs from itself. It has to be caught here because both range tests below are
    // false for it and the cast would be undefined.
    if (v != v) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    // 6.5 mm gives 425984. Values from 32768 mm up stop at INT32_MAX.
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Where the common copy puts its values: the record's own fields, or
// their overlay twins.
struct sApsTarget {
    // Copy writes two floats through this pointer, so the target needs its slope and offset next
    // to each other in memory.
    float* model;  // slope, offset
    int32_t* efl;
    float* zRef;
    float* z;  // five chart slots
    float* offset;
};

// Prints only at the error level or above; the caller still has to return its own failure.
void noBlock(const CObject* o, const char* what) {
    if (o->DbgLevel() >= kDbgLevelError) CLogger::Print("%s", what);
}

// The layout selects more than offsets: eH2 also runs Estimate, eH4Y6x moves the chart range to
// 254, and ePA has one optical centre and refuses the APS call.
enum eLayout : uint8_t { eH2, eH4, eH4Y6x, ePA };

// One project's output window set (A-D, 0 none) on platform 196 and
// elsewhere, and its pixel-size default (0: none).
struct sProject {
    // A set of 0 leaves the record's windows alone without logging, which differs from a project
    // that has no row at all.
    uint16_t project;
    char on196, elsewhere;
    float pixel;
};
// With logMissing false an unlisted project is passed over silently; either way parsing goes on
// and the record keeps its windows.
struct sProjectTable {
    const sProject* rows;
    uint32_t count;
    bool logMissing;
};

constexpr uint32_t kPlatform196 = 196;
constexpr sProject kH2Projects[] = {
    {0x2C, 'A', 'B', 1.4f}, {0x36, 'C', 'C', 1.0f}, {0x3F, 'C', 'C', 1.0f}, {0x28, 'A', 'D', 1.0f}};
// The H2 rows plus 0x35. The table that uses them does not log unlisted projects.
constexpr sProject kH2V4Projects[] = {{0x2C, 'A', 'B', 1.4f},
                                      {0x36, 'C', 'C', 1.0f},
                                      {0x3F, 'C', 'C', 1.0f},
                                      {0x28, 'A', 'D', 1.0f},
                                      {0x35, 'D', 'D', 0.9f}};
// A pixel default of 0 means the table has nothing to offer: if the payload's value is 0 too, the
// record keeps the pixel size it came with.
constexpr sProject kY6xProjects[] = {{0x39, 'A', 'B', 1.4f}, {0x58, 'A', 'B', 1.4f}, {0x36, 'C', 'C', 0},
                                     {0x3F, 'C', 'C', 0},    {0x28, 'A', 'D', 1.0f}, {0x35, 'D', 'D', 0}};
constexpr sProject kSWideProjects[] = {
    {0x28, 'D', 'D', 1.0f}, {0x3E, 'D', 'D', 1.0f}, {0x3D, 'D', 'D', 1.0f}, {0x4B, 'D', 'D', 0}};
constexpr sProject kM83Projects[] = {{0x31, 'B', 'B', 1.7f}, {0x3C, 'C', 'C', 1.0f}};
constexpr sProject kF1Projects[] = {{0x4A, 'B', 'B', 0}};
constexpr sProject kF2Projects[] = {{0x49, 'D', 'D', 0}};
constexpr sProject kF3Projects[] = {{0x48, 'C', 'C', 0}};
constexpr sProject kPAProjects[] = {{0x47, 0, 0, 1.0f}, {0x2E, 0, 0, 1.0f}};
// Takes the row count from the array itself, so it must be given an array and not a pointer.
#define ZIV_PROJECTS(rows, log) \
    { rows, sizeof rows / sizeof rows[0], log }
constexpr sProjectTable kTH2 = ZIV_PROJECTS(kH2Projects, true), kTH2V4 = ZIV_PROJECTS(kH2V4Projects, false),
                        kTY6x = ZIV_PROJECTS(kY6xProjects, true), kTSWide = ZIV_PROJECTS(kSWideProjects, true),
                        kTM83 = ZIV_PROJECTS(kM83Projects, true), kTF1 = ZIV_PROJECTS(kF1Projects, true),
                        kTF2 = ZIV_PROJECTS(kF2Projects, true), kTF3 = ZIV_PROJECTS(kF3Projects, true),
                        kTPA = ZIV_PROJECTS(kPAProjects, false);
#undef ZIV_PROJECTS

struct sWindowSet {
    uint16_t width[2], height4x3[2], height16x9[2];
};
// Indexed by the letter less 'A', so the rows must stay in the order A to D: set 'D' is row 3,
// with widths of 680.
constexpr sWindowSet kSets[4] = {{{640, 640}, {512, 512}, {400, 400}},
                                 {{672, 640}, {480, 480}, {360, 360}},
                                 {{640, 640}, {480, 480}, {360, 360}},
                                 {{680, 680}, {520, 520}, {400, 400}}};

// What a class adds to the APS record beyond the common copy.
enum eApsExtra : uint8_t { eApsNone, eApsH2V3, eApsH2V9, eApsH2V11, eApsH2V12, eApsExtended };

struct sLevel {
    const char* className;
    // Used for the creation lines only. A nonzero value is the version named in the log, except
    // 0xFF, which selects the line about the Y6x base.
    uint8_t extends;  // 0: the first level
};

// Rows are filled by position, so a field added anywhere but at the end shifts the meaning of
// every row. Unused levels stay null, and make stops at the first of them.
struct sDistVariant {
    sLevel levels[4];  // construction order, the class itself last
    eLayout layout;
    uint16_t pixelAt;
    // When nonzero, the offset of a 16-bit float in the payload.
    uint16_t scaleAt;  // 0: 0.5 on project 0x28, else 1.0
    const sProjectTable* projects;
    bool payloadPixel;  // the payload's pixel size even when 0
    bool h2v9;          // the H2V4 fill, then the pixel size at 271 and scale at 281
    // How many bytes from the start of the block Dump prints.
    uint16_t dump;
    bool radiusLine;
    eApsExtra apsExtra = eApsNone;
    bool eflCopy = false;  // the Y6x generation repeats the focal length
    bool overlay = false;  // answers the overlay block's APS values
};

constexpr sDistVariant kH2V1{{{"CNVMParserDistCal_H2V1", 0}}, eH2, 437, 0, &kTH2, false, false, 439, true};
constexpr sDistVariant kH2V2{
    {{"CNVMParserDistCal_H2V1", 0}, {"CNVMParserDistCal_H2V2", 1}}, eH2, 437, 0, &kTH2, false, false, 439, true};
// Parses like H2V2; the difference is the code at 433 and the value at 435 that Additions puts in
// the APS record.
constexpr sDistVariant kH2V3{
    {{"CNVMParserDistCal_H2V1", 0}, {"CNVMParserDistCal_H2V2", 1}, {"CNVMParserDistCal_H2V3", 2}},
    eH2,
    437,
    0,
    &kTH2,
    false,
    false,
    439,
    true,
    eApsH2V3};
constexpr sDistVariant kH2V4{{{"CNVMParserDistCal_H2V4", 0}}, eH2, 275, 0, &kTH2V4, false, false, 288, false};
constexpr sDistVariant kH2V6{{{"CNVMParserDistCal_H2V6", 0}}, eH2, 437, 0, &kTH2, false, false, 447, false};
// The pixel offset 275 serves the first fill, and the h2v9 flag then makes Pixel run a second pass
// over 271 and 281.
constexpr sDistVariant kH2V9{{{"CNVMParserDistCal_H2V4", 0}, {"CNVMParserDistCal_H2V9", 4}},
                             eH2,
                             275,
                             0,
                             &kTH2V4,
                             false,
                             true,
                             288,
                             false,
                             eApsH2V9};
// Behaves as H2V9 does, and only the creation lines gain a level.
constexpr sDistVariant kH2V10{
    {{"CNVMParserDistCal_H2V4", 0}, {"CNVMParserDistCal_H2V9", 4}, {"CNVMParserDistCal_H2V10", 9}},
    eH2,
    275,
    0,
    &kTH2V4,
    false,
    true,
    288,
    false,
    eApsH2V9};
constexpr sDistVariant kH2V11{{{"CNVMParserDistCal_H2V4", 0},
                               {"CNVMParserDistCal_H2V9", 4},
                               {"CNVMParserDistCal_H2V10", 9},
                               {"CNVMParserDistCal_H2V11", 10}},
                              eH2,
                              275,
                              0,
                              &kTH2V4,
                              false,
                              true,
                              288,
                              false,
                              eApsH2V11};
// Extends version 9 directly, so no H2V10 line is logged for it.
constexpr sDistVariant kH2V12{
    {{"CNVMParserDistCal_H2V4", 0}, {"CNVMParserDistCal_H2V9", 4}, {"CNVMParserDistCal_H2V12", 9}},
    eH2,
    275,
    0,
    &kTH2V4,
    false,
    true,
    288,
    false,
    eApsH2V12};
constexpr sDistVariant kY6x{
    {{"CNVMParserDistCal_H4_Y6xBase", 0}}, eH4Y6x, 275, 285, &kTY6x, false, false, 293, false, eApsNone, true};
// The Y6x row with the extension at 287 added to the APS record.
constexpr sDistVariant kMOV2{{{"CNVMParserDistCal_H4_Y6xBase", 0}, {"CNVMParserDistCal_MO_V2", 0xFF}},
                             eH4Y6x,
                             275,
                             285,
                             &kTY6x,
                             false,
                             false,
                             293,
                             false,
                             eApsExtended,
                             true};
// The only row here with both eflCopy and overlay set: the focal length is repeated in
// sensitivityWord, and GetAPSCalDataOL answers.
constexpr sDistVariant kSWideV{{{"CNVMParserDistCal_H4_Y6xSWideBase", 0}},
                               eH4,
                               271,
                               281,
                               &kTSWide,
                               false,
                               false,
                               289,
                               false,
                               eApsNone,
                               true,
                               true};
constexpr sDistVariant kM83V{{{"CNVMParserDistCal_H4_M83Base", 0}}, eH4, 271, 281, &kTM83, false, false, 289, false};
constexpr sDistVariant kM83V2{
    {{"CNVMParserDistCal_H4_M83BaseV2", 0}}, eH4, 271, 281, &kTM83, false, false, 306, false, eApsExtended};
constexpr sDistVariant kPAV1{{{"CNVMParserDistCal_PA_V1", 0}}, ePA, 245, 255, &kTPA, false, false, 263, false};
// payloadPixel makes the block's pixel size final, even a 0, so the table's pixel column is not
// consulted for the three Format rows.
constexpr sDistVariant kF1V{
    {{"CNVMParserDistCal_H4_Format1", 0}}, eH4, 271, 281, &kTF1, true, false, 296, false, eApsExtended, false, true};
constexpr sDistVariant kF2V{
    {{"CNVMParserDistCal_H4_Format2", 0}}, eH4, 271, 281, &kTF2, true, false, 317, false, eApsNone, false, true};
constexpr sDistVariant kF3V{
    {{"CNVMParserDistCal_H4_Format3", 0}}, eH4, 271, 281, &kTF3, true, false, 297, false, eApsExtended};

// Null means the project has no row, which callers treat apart from a row whose entries are 0.
const sProject* findProject(const sProjectTable& t, uint32_t project) {
    for (uint32_t i = 0; i < t.count; ++i)
        if (t.rows[i].project == project) return &t.rows[i];
    return nullptr;
}

// Five singles then three doubles copied bit for bit, into a packed
// record's array (its doubles need not be aligned).
void coefficients(const uint8_t* p, void* to) {
    // Reads 20 + 24 = 44 bytes and writes eight doubles, 64 bytes. That 44 is the step between the
    // sets in Payload.
    auto* out = static_cast<uint8_t*>(to);
    for (int i = 0; i < 5; ++i) {
        const double v = f32(p + 4 * i);
        memcpy(out + i * sizeof(double), &v, sizeof v);
    }
    memcpy(out + 5 * sizeof(double), p + 20, 3 * sizeof(double));
}

// Serves every compact layout from one row of the table. The parse and the APS answers read the
// block independently, so neither has to run before the other.
class CNVMParserDistCalCompact : public CNVMParserDistCalBase {
public:
    CNVMParserDistCalCompact(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const sDistVariant& v)
        : CNVMParserDistCalBase(name, owner, block), mOwner(owner), mVariant(v) {}

    uint32_t ParseDistCalData(sDistortionCalData* record) override {
        if (!mBlock) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("Distortion Calibration Data parse failed.\n");
            return 1;
        }
        sDistortionCompact r;
        // The record is copied in, changed and copied back, so whatever the steps below do not set
        // keeps the caller's value. Window and Pixel rely on this when a project has no entry.
        memcpy(&r, record, sizeof r);
        const uint32_t project = mOwner->GetBuildInfoCameraProject();
        Window(r, project);
        r.version = 0xC306;
        Payload(r);
        // Must follow Payload, since it replaces the radius only where the payload left it at 0.
        if (mVariant.layout == ePA) NominalRadius(r);
        Pixel(r, project);
        memcpy(record, &r, sizeof r);
        return 0;
    }
    uint32_t GetAPSCalData(sApsCalData* aps) override {
        // Comes before the null tests, so this layout reports that it is not supported whatever it
        // is given.
        if (mVariant.layout == ePA) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR("CNVMParserDistCal", "%s: %s: Not supported", Name(), "GetAPSCalData");
            return 1;
        }
        if (!mBlock || !aps) {
            noBlock(this, "Distortion Calibration Data not available.\n");
            return 1;
        }
        // The order from here matters: Estimate reads the chart distances and the optical offset
        // that Copy has just written.
        Copy({&aps->dynamicDistortionFactor_m, &aps->EFL, &aps->pflZEstimate, aps->distFocusPfl, &aps->distFocusDac});
        if (mVariant.eflCopy) aps->sensitivityWord = aps->EFL;
        if (mVariant.layout == eH2) Estimate(aps);
        Additions(aps);
        return 0;
    }
    uint32_t GetAPSCalDataOL(sApsCalData* aps) override {
        if (!mVariant.overlay || !aps) return 1;
        // A missing block also clears apsOlValid, so a record used before does not go on claiming
        // overlay values. A null record or a row without overlay returns earlier and changes
        // nothing.
        if (!mBlock) {
            noBlock(this, "Distortion OL Calibration Data not available.\n");
            aps->apsOlValid = 0;
            return 1;
        }
        aps->apsOlValid = 1;
        // The same Copy as in GetAPSCalData, aimed at the overlay fields. Estimate and Additions
        // are not run, so a missing optical offset stays 0 here.
        Copy({aps->apsOlModelLinear, &aps->apsOlEflQ16, &aps->apsOlPflZRef, aps->apsOlPflZ, &aps->apsOlOpticalOffset});
        return 0;
    }
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override {
        return DumpEntry(a, b, c, d, [this] { Dump(); });
    }
    void Info() const override {
        CLogger::Print("\n  pDistCal            %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

private:
    // The APS model, focal length, chart z-estimates (the 1000 mm one
    // twice) and optical offset; model and offset bit for bit.
    void Copy(const sApsTarget& t) {
        const uint8_t* b = mBlock;
        // Eight bytes, covering the slope at 238 and the offset at 242.
        memcpy(t.model, b + 238, 2 * sizeof(float));
        *t.efl = q16(f32(b + 11));
        *t.zRef = f16(b + 226);
        // Four stored charts fill five slots: slot 3 repeats the 1000 mm value of slot 2, and the
        // 2000 mm chart goes to slot 4.
        static constexpr uint16_t kCharts[5] = {222, 224, 226, 226, 228};
        for (int i = 0; i < 5; ++i) t.z[i] = f16(b + kCharts[i]);
        memcpy(t.offset, b + 246, sizeof(float));
    }
    // A module without an optical offset: the mean distance from the
    // focal length to the charts' z-estimates; with a 2000 mm chart, the
    // nearest chart's term takes the thin-lens image distance.
    void Estimate(sApsCalData* aps) {
        // Testing the bits instead of the value means that only an exact positive zero counts as a
        // missing offset; a stored -0.0 is kept.
        uint32_t bits = 0;
        memcpy(&bits, &aps->distFocusDac, sizeof bits);
        const uint32_t project = mOwner->GetBuildInfoCameraProject();
        if (bits || (project != 0x2C && project != 0x36 && project != 0x3F) ||
            mOwner->GetBuildInfoCameraBuild() != 0x50)
            return;
        // e is the focal length after two single-precision divisions, which may differ from the
        // stored one in its last bit. Using the stored value directly could change the result
        // slightly.
        const float r = 1.0f / f32(mBlock + 11), e = 1.0f / r;
        const float* z = aps->distFocusPfl;
        // A zero at 228 means there is no 2000 mm chart, so three terms are averaged. Dividing by
        // 1000 brings the estimates to millimetres: a focal length of 4 with 3900, 3920 and 3940
        // gives (0.1 + 0.08 + 0.06) / 3 = 0.08.
        if (f16(mBlock + 228) == 0.0f) {
            aps->distFocusDac = ((e - z[0] / 1000.0f) + (e - z[1] / 1000.0f) + (e - z[2] / 1000.0f)) / 3.0f;
            return;
        }
        // Added to 1/f before inverting, so the first term uses an image distance a little longer
        // than the focal length: for f = 4 it is 1 / (0.25 - 0.0081891), about 4.1355.
        constexpr double kNearChart = -0.008189136291795305;
        const float t0 =
            static_cast<float>(1.0 / (static_cast<double>(r) + kNearChart) - static_cast<double>(z[0] / 1000.0f));
        // z[3] is skipped because it repeats z[2] and would give that chart double weight.
        const float t1 = e - z[1] / 1000.0f, t2 = e - z[2] / 1000.0f, t4 = e - z[4] / 1000.0f;
        aps->distFocusDac = (t4 + (t2 + (t1 + t0))) * 0.25f;
    }
    void Additions(sApsCalData* aps) {
        const uint8_t* b = mBlock;
        // H2V11 and H2V12 pass through here for the reference temperatures and then take their
        // extension in the tests after the switch.
        switch (mVariant.apsExtra) {
            case eApsH2V3:
                aps->distAuxCode = u16(b + 433);
                aps->distAuxValue = f16(b + 435);
                break;
            case eApsH2V9:
            case eApsH2V11:
            case eApsH2V12: RefTemps(aps); break;
            case eApsExtended: Extension(aps, 287); break;
            case eApsNone: break;
        }
        if (mVariant.apsExtra == eApsH2V11) {
            // This layout has two halves and then the flag at 287, but Extension reads a third
            // half at 287 and a flag at 289. The two assignments after it put both fields right,
            // so they must stay behind the call.
            Extension(aps, 283);
            aps->pflErrorAux = 0.0f;
            aps->pflErrorFdrValid = b[287] != 0;
        } else if (mVariant.apsExtra == eApsH2V12) {
            // Here all three halves and the flag at 289 are real, and two more halves follow at
            // 290 and 292.
            Extension(aps, 283);
            aps->pflErrorAuxValid = 1;
            aps->pflErrorExtra[0] = f16(b + 290);
            aps->pflErrorExtra[1] = f16(b + 292);
        }
    }
    void RefTemps(sApsCalData* aps) {
        aps->apsRefTemp.value[0] = f16(mBlock + 230);
        aps->apsRefTemp.value[1] = f16(mBlock + 232);
    }
    // Three halves and the flag byte after them.
    void Extension(sApsCalData* aps, uint32_t at) {
        // Takes seven bytes: from 287 the halves are at 287, 289 and 291 and the flag is at 293.
        // Any nonzero flag byte counts as valid.
        aps->pflErrorMacroUm = f16(mBlock + at);
        aps->pflErrorInfUm = f16(mBlock + at + 2);
        aps->pflErrorAux = f16(mBlock + at + 4);
        aps->pflErrorFdrValid = mBlock[at + 6] != 0;
    }

    void Window(sDistortionCompact& r, uint32_t project) {
        const sProject* p = findProject(*mVariant.projects, project);
        // The platform chooses between the row's two letters: 0x2C gets set A on platform 196 and
        // set B elsewhere.
        const char set = p ? (FW_platformID == kPlatform196 ? p->on196 : p->elsewhere) : 0;
        // Both cases leave the record's windows as they came, but only a project without a row is
        // logged, and only where the table asks for it.
        if (!set) {
            if (!p && mVariant.projects->logMissing && DbgLevel() >= kDbgLevelError)
                RUZ_ERR("CNVMParserDistCal", "%s: Unsupport project 0x%02x", "ParseDistCalData", project);
            return;
        }
        const sWindowSet& w = kSets[set - 'A'];
        for (int i = 0; i < 2; ++i) {
            r.outputWidth[i] = w.width[i];
            r.outputHeight4x3[i] = w.height4x3[i];
            r.outputHeight16x9[i] = w.height16x9[i];
        }
    }
    void Payload(sDistortionCompact& r) {
        const uint8_t* b = mBlock;
        // The PA layout stores one optical centre where the others store two. Two 3-byte values
        // are therefore missing, and its coefficients start at 24 instead of 30.
        const bool pa = mVariant.layout == ePA;
        r.efl = f32(b + 11);
        r.radius = f24(b + 15);
        if (pa) {
            r.oc_x = r.dis_oc_x = f24(b + 18);
            r.oc_y = r.dis_oc_y = f24(b + 21);
        } else {
            r.dis_oc_x = f24(b + 18);
            r.dis_oc_y = f24(b + 21);
            r.oc_x = f24(b + 24);
            r.oc_y = f24(b + 27);
            // Both centres change sign in x together, so they stay consistent with each other; y
            // is not touched. The PA branch has no such flip.
            if (extCalModelNumber == 1) {
                r.oc_x = -r.oc_x;
                r.dis_oc_x = -r.dis_oc_x;
            }
        }
        // Four sets of 44 bytes follow, then the two 8-byte order lists. From 30 they end at 222,
        // where the focus values start, and from 24 they end at 216, where the PA model starts.
        const uint32_t c = pa ? 24 : 30;
        coefficients(b + c, &r.baseCoef);
        coefficients(b + c + 44, &r.dynCoef);
        coefficients(b + c + 88, &r.baseInverseCoef);
        coefficients(b + c + 132, &r.dynInverseCoef);
        memcpy(r.basePolynomialOrder, b + c + 176, 8);
        memcpy(r.dynPolynomialOrder, b + c + 184, 8);
        if (!pa)
            for (int i = 0; i < 8; ++i) r.focusCalValues[i] = f16(b + 222 + 2 * i);
        r.calibrationTemperature = r.focusCalValues[6];
        // Slope, offset and optical offset are three singles in a row. In the other layouts they
        // begin at 238, the same place that Copy reads for the APS record.
        const uint32_t m = pa ? 216 : 238;
        r.aps_model_linear_m = f32(b + m);
        r.aps_model_linear_b = f32(b + m + 4);
        r.apsOpticalOffset = f32(b + m + 8);
        // The chart range follows the optical offset at once, at 250 or 228 for PA, except in the
        // Y6x layout, which has it four bytes later.
        const uint32_t range = mVariant.layout == eH4Y6x ? 254 : m + 12;
        r.focusPFLChartMin = f32(b + range);
        r.focusPFLChartMax = f32(b + range + 4);
    }
    // The builds that left the radius out of their block have the lens's
    // nominal one.
    void NominalRadius(sDistortionCompact& r) {
        const uint32_t build = mOwner->GetBuildInfoCameraBuild();
        // Both conditions are needed: a radius that was stored is kept on every build, and a zero
        // on an unlisted build stays zero.
        if (r.radius != 0.0 || (build != 0x20 && build != 0x30 && build != 0x40 && build != 0x41 && build != 0x50))
            return;
        // The log level affects the warning only; the radius below is replaced either way.
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CNVMParserDistCal", __LINE__,
                           "%s: cameraBuild = %u, radius is ZERO, use nominal value!\n", Name(), build);
        r.radius = 1.9;
    }
    void Pixel(sDistortionCompact& r, uint32_t project) {
        const float payload = f16(mBlock + mVariant.pixelAt);
        const sProject* p = findProject(*mVariant.projects, project);
        // The payload's value comes first, then the project's default, then whatever the record
        // already held.
        if (payload != 0.0f || mVariant.payloadPixel) r.pixelSize = payload;
        else if (p && p->pixel != 0.0f) r.pixelSize = p->pixel;
        // Derived after the choice, so the two fields agree: 1.4 gives 1400.
        r.pixelSizeNm = r.pixelSize * 1000;
        r.scaleFactor = mVariant.scaleAt ? f16(mBlock + mVariant.scaleAt) : project == 0x28 ? 0.5 : 1.0;
        // The second pass replaces the result of the first. A nonzero value at 271 wins; with a
        // zero there, the listed projects take their fixed sizes and others keep the first pass's
        // value. The scale comes from 281 without any test, and the nanometre field has to be
        // worked out again.
        if (!mVariant.h2v9) return;
        const float own = f16(mBlock + 271);
        if (own != 0.0f) r.pixelSize = own;
        else if (project == 0x2C) r.pixelSize = 1.4f;
        else if (project == 0x36 || project == 0x28 || project == 0x3F) r.pixelSize = 1.0f;
        r.pixelSizeNm = r.pixelSize * 1000;
        r.scaleFactor = f16(mBlock + 281);
    }
    void Dump() {
        sDistortionCompact r{};
        // A zeroed record goes through the real parse, so fields that the parse leaves alone print
        // as 0 and not as any caller's earlier values.
        sDistortionCalData scratch{};
        ParseDistCalData(&scratch);
        memcpy(&r, &scratch, sizeof r);
        // Read through the packed record itself: its doubles are not aligned.
        for (unsigned i = 0; i < 8; ++i) CLogger::Print("  baseCoef[%u] %.15lf\n", i, r.baseCoef[i]);
        for (unsigned i = 0; i < 8; ++i) CLogger::Print("  baseInverseCoef[%u] %.15lf\n", i, r.baseInverseCoef[i]);
        for (unsigned i = 0; i < 8; ++i) CLogger::Print("  basePolynomialOrder[%u] %u\n", i, r.basePolynomialOrder[i]);
        for (unsigned i = 0; i < 8; ++i) CLogger::Print("  dynCoef[%u] %.15lf\n", i, r.dynCoef[i]);
        for (unsigned i = 0; i < 8; ++i) CLogger::Print("  dynInverseCoef[%u] %.15lf\n", i, r.dynInverseCoef[i]);
        for (unsigned i = 0; i < 8; ++i) CLogger::Print("  dynPolynomialOrder[%u] %u\n", i, r.dynPolynomialOrder[i]);
        // The model number is left out for PA because Payload does not flip that layout's centre.
        if (mVariant.layout == ePA) CLogger::Print("  Optical Center: X %f, Y %f\n", r.oc_x, r.oc_y);
        else
            CLogger::Print("  Optical Center: X %f, Y %f, model number %u (1 for OC_X flipped)\n", r.oc_x, r.oc_y,
                           extCalModelNumber);
        CLogger::Print("  focuslPFLChart: Min %f Max %f\n", r.focusPFLChartMin, r.focusPFLChartMax);
        CLogger::Print("  pixelSize:      %f um\n", r.pixelSize);
        if (mVariant.radiusLine) CLogger::Print("  radius:      %f mm\n", r.radius);
        char caption[40];
        snprintf(caption, sizeof caption, "unsigned char RCAM_DISTORTION_H2V%u", mBlock[0]);
        // Prints the raw bytes after the decoded values, as many as the row's dump length says.
        CNVMParserDualCamera::CStyleByteMapDump(mBlock, mVariant.dump, caption);
    }

    CNVMParserDualCamera* mOwner;
    const sDistVariant& mVariant;
};

// The bytes are joined unsigned and then read as two's complement: FE FF gives -2.
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// Four singles then three doubles, into a packed record's array (its
// doubles need not be aligned); entry 7 is not written.
void chartCoefficients(const uint8_t* p, void* to) {
    // Reads 16 + 24 = 40 bytes, which is why the four sets in CNVMParserDistCalV5 start at 25, 65,
    // 105 and 145.
    auto* out = static_cast<uint8_t*>(to);
    for (int i = 0; i < 4; ++i) {
        const double v = f32(p + 4 * i);
        memcpy(out + i * sizeof(double), &v, sizeof v);
    }
    memcpy(out + 4 * sizeof(double), p + 16, 3 * sizeof(double));
}

// The first generation's block: the chart record (0xC305), four of its
// five charts (400, 700, 1000 and 2000 mm).
class CNVMParserDistCalV5 : public CNVMParserDistCalBase {
public:
    using CNVMParserDistCalBase::CNVMParserDistCalBase;
    uint32_t ParseDistCalData(sDistortionCalData* record) override {
        if (!mBlock) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("Distortion Calibration Data parse failed.\n");
            return 1;
        }
        sDistortionCharts r;
        // As in the compact class, the record goes in and out whole, so fields without a source in
        // this block keep the caller's values.
        memcpy(&r, record, sizeof r);
        const uint8_t* b = mBlock;
        r.version = 0xC305;
        r.error_reprojection_mean = f16(b + 2);
        r.error_reprojection_max = f16(b + 4);
        r.efl = f32(b + 6);
        r.radius = f24(b + 10);
        r.dis_oc_x = f24(b + 13);
        r.dis_oc_y = f24(b + 16);
        r.oc_x = f24(b + 19);
        r.oc_y = f24(b + 22);
        chartCoefficients(b + 25, &r.base_approx_coef);
        chartCoefficients(b + 65, &r.dynamic_approx_coef);
        chartCoefficients(b + 105, &r.base_approx_inverse_coef);
        chartCoefficients(b + 145, &r.dynamic_approx_inverse_coef);
        // The block's fourth chart goes to slot 4. Slot 3 of the record is not written and stays
        // as the caller had it.
        static constexpr int kSlots[4] = {0, 1, 2, 4};
        for (int i = 0; i < 4; ++i) ParseDistChartData(&r.charts[kSlots[i]], i);
        r.aps_model_linear_m = f32(b + 393);
        r.aps_model_linear_b = f32(b + 397);
        // Must come after the chart loop, which fills charts[2] with the temperature read at 373.
        r.calibrationTemperature = r.charts[2].focus3_sensor_temp;
        r.apsOpticalOffset = f32(b + 401);
        for (int i = 0; i < 3; ++i) r.lensTempEFLTempCo[i] = f24(b + 405 + 3 * i);
        // The five values have mixed widths, 4, 2, 2, 3 and 2 bytes, so a set takes 13 and the
        // second begins at 427. They are widened in local arrays and then copied as bytes into the
        // record.
        const double t1[5] = {f32(b + 414), f16(b + 418), f16(b + 420), f24(b + 422), f16(b + 425)};
        const double change[5] = {f32(b + 427), f16(b + 431), f16(b + 433), f24(b + 435), f16(b + 438)};
        memcpy(r.lensTempT1, t1, sizeof t1);
        memcpy(r.lensTempChange, change, sizeof change);
        r.pixSize_um = f16(b + 440);
        r.pixelSizeNm = r.pixSize_um * 1000;
        memcpy(record, &r, sizeof r);
        return 0;
    }
    uint32_t GetAPSCalData(sApsCalData* aps) override {
        if (!mBlock || !aps) {
            noBlock(this, "Distortion Calibration Data not available.\n");
            return 1;
        }
        const uint8_t* b = mBlock;
        // Fills the slope and the offset with one copy, so the two fields must stay adjacent in
        // the record.
        memcpy(&aps->dynamicDistortionFactor_m, b + 393, 2 * sizeof(float));
        // These tests read the module and version from the record, so the caller must have set
        // them before the call.
        if (aps->cameraModule == 0x19 && aps->cameraVer == 0x0E) {
            aps->EFL_Model_Temp_COE = f24(b + 405);
        } else if (aps->cameraModule == 0x23 && aps->cameraVer == 0x1B) {
            // Replaces the stored model for this one module version, so it has to follow the copy
            // from the block above.
            aps->dynamicDistortionFactor_m = 0.0014017592184245586f;
            aps->dynamicDistortionFactor_b = 4.138919830322266f;
        }
        aps->EFL = q16(f32(b + 6));
        aps->pflZEstimate = f16(b + 349);
        // The distances are each chart's first z-estimate and the codes its third focus code: 293
        // is 289 + 2 * 2, and each next chart lies 10 bytes on. Slot 3 repeats slot 2 in both
        // lists, which is why fitSag leaves it out.
        static constexpr uint16_t kZ[5] = {345, 347, 349, 349, 351}, kDac[5] = {293, 303, 313, 313, 323};
        for (int i = 0; i < 5; ++i) {
            aps->distFocusPfl[i] = f16(b + kZ[i]);
            aps->colorAfRawCodes[i] = static_cast<int16_t>(u16(b + kDac[i]));
        }
        memcpy(&aps->distFocusDac, b + 401, sizeof(float));
        return 0;
    }
    // i counts the charts in the block, 0 to 3, and not the record's slots; c may point anywhere
    // in the record.
    void ParseDistChartData(sDistortionChart* c, int i) {
        if (!mBlock) {
            if (DbgLevel() >= kDbgLevelError) CLogger::Print("Distortion Calibration Data not available.\n");
            return;
        }
        const uint8_t* b = mBlock;
        c->mag_oc_x = f24(b + 185 + 6 * i);
        c->mag_oc_y = f24(b + 188 + 6 * i);
        for (int k = 0; k < 5; ++k) {
            // Here and for the codes a chart's five values lie together, 20 and 10 bytes per
            // chart. The z-estimates below go the other way, with the charts side by side for each
            // focus: chart 1 at focus 2 is at 345 + 2 + 16 = 363.
            c->focus_pfl[k] = f32(b + 209 + 20 * i + 4 * k);
            c->focusDAC[k] = s16(b + 289 + 10 * i + 2 * k);
            c->focus_pfl_zestimate[k] = f16(b + 345 + 2 * i + 8 * k);
        }
        c->focus3_sensor_temp = f16(b + 369 + 2 * i);
        c->chartExtra[0] = s16(b + 377 + 4 * i);
        c->chartExtra[1] = s16(b + 379 + 4 * i);
    }
    void Info() const override {
        CLogger::Print("\n  pDistCal            %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }
};

CNVMBlockParser* make(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const sDistVariant& v) {
    auto* p = new CNVMParserDistCalCompact(name, parent, block, v);
    if (!p) return nullptr;
    // A missing block is accepted here and logged with version -1; the parser then fails in its
    // own calls.
    const int version = block ? block[0] : -1;
    // Prints one line per level, base first, although a single object was built.
    for (const sLevel& l : v.levels) {
        if (!l.className) break;
        // Tested before the general nonzero case, which would otherwise report 0xff as the version
        // extended.
        if (l.extends == 0xFF)
            CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE based on Y6xBase\n", l.className,
                           static_cast<const void*>(block), version);
        else if (l.extends)
            CLogger::Print("%s pDistCal = %p version = 0x%x, NOTE extends on version 0x%x\n", l.className,
                           static_cast<const void*>(block), version, l.extends);
        else CLogger::Print("%s pDistCal = %p version = 0x%x\n", l.className, static_cast<const void*>(block), version);
    }
    return p;
}

}  // namespace

namespace distcal {
// The row is passed by reference and kept that way in the parser, so the argument must be one of
// the constants above and not a temporary.
#define ZIV_DISTCAL(name, variant)                                                            \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* o, const uint8_t* b) { \
        return make(n, o, b, variant);                                                        \
    }
ZIV_DISTCAL(H2V1, kH2V1)
ZIV_DISTCAL(H2V2, kH2V2)
ZIV_DISTCAL(H2V3, kH2V3)
ZIV_DISTCAL(H2V4, kH2V4)
ZIV_DISTCAL(H2V6, kH2V6)
ZIV_DISTCAL(H2V9, kH2V9)
ZIV_DISTCAL(H2V10, kH2V10)
ZIV_DISTCAL(H2V11, kH2V11)
ZIV_DISTCAL(H2V12, kH2V12)
ZIV_DISTCAL(H4Y6xBase, kY6x)
ZIV_DISTCAL(MOV2, kMOV2)
ZIV_DISTCAL(H4Y6xSWideBase, kSWideV)
ZIV_DISTCAL(H4M83Base, kM83V)
ZIV_DISTCAL(H4M83BaseV2, kM83V2)
ZIV_DISTCAL(PAV1, kPAV1)
ZIV_DISTCAL(H4Format1, kF1V)
ZIV_DISTCAL(H4Format2, kF2V)
ZIV_DISTCAL(H4Format3, kF3V)
#undef ZIV_DISTCAL

CNVMBlockParser* CreateV5(const char* n, CNVMParserDualCamera* o, const uint8_t* b) {
    // This class has no variant row, so its single creation line is printed here instead of in
    // make.
    auto* p = new CNVMParserDistCalV5(n, o, b);
    if (p)
        CLogger::Print("%s pDistCal = %p version = 0x%x\n", "CNVMParserDistCalV5", static_cast<const void*>(b),
                       b ? b[0] : -1);
    return p;
}
}  // namespace distcal
