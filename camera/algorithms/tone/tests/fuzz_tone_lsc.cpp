// The tone-curve driver, the HDR exposure-ratio search and adaptive lens
// shading under the fuzzing engine: an input is a script of steps, each an
// operation byte and its bytes (zeros past the input's end): the host's
// lux tables and biases of any index and count, curve parameters, manual
// control, lux scales, histograms of any counts, frames of any lux and
// gain, the search's properties and frames of any crop, and the adaptive
// shading's CCT and polynomial tables, grids of any size, CCT limits and
// updates, and the host's lens-shading and flash records of any geometry
// with crops of any size, the profiles, normalisations and hardware tables
// made of them. Whatever arrives: each setter answers 0 or -1, a refused one
// changes nothing, the curve ends at 0xFFFF, the search's value stays in
// its range and the firmware never stops.
#include <cstring>
#include <memory>

#include "camera/frame/lsc/adaptive_ls.h"
#include "camera/frame/lsc/lens_shading.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/algorithms/tone/hdr_exposure_ratio.h"
#include "camera/algorithms/tone/tone_curve_drv.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace tonecurve;

using camera_fuzz::Check;
using camera_fuzz::Reader;

void ToneStep(CToneCurveDrv& d, sRGBHistStats& h, Reader& in, uint8_t op) {
    switch (op % 6) {
        case 0: {
            // The index may fall outside the driver's tables to try the refusal. The copies before
            // and after then come from table 0, as the getter needs a valid index.
            const uint32_t param = in.u8() % 7;
            sToneCurveLuxAdapationTable t;
            sToneCurveLuxAdapationTableBias b;
            in.bytes(&t, sizeof t);
            in.bytes(&b, sizeof b);
            sToneCurveLuxAdapationTable before{};
            d.GetLuxAdaptationTable(param < kParams ? param : 0, &before, nullptr);
            const int r = d.SetLuxAdaptationTable(param, &t, &b);
            Check(r, "SetLuxAdaptationTable");
            sToneCurveLuxAdapationTable after{};
            d.GetLuxAdaptationTable(param < kParams ? param : 0, &after, nullptr);
            // Only the table is compared; the getter is given no place for the bias.
            if (r == -1 && std::memcmp(&before, &after, sizeof before) != 0)
                ziv_fuzz::fail("a refused lux table changed the table");
            break;
        }
        case 1: {
            int16_t p[5];
            in.bytes(p, sizeof p);
            d.SetCurveParam(p[0], p[1], p[2], p[3], p[4]);
            d.SetManualControl(in.u8() & 1);
            break;
        }
        case 2: d.SetLuxAdaptationTableLuxScale(in.u8() & 3); break;
        case 3: {
            const uint32_t bin = in.u8(), ch = in.u8() % 4;
            // One count changes a step, and the histogram lives for the whole input, so later tone
            // and ratio steps both see what has built up here.
            h.bins[ch][bin] = in.u32();
            break;
        }
        case 4: d.BuildHistogram(&h, in.u8(), in.u8() & 1); break;
        default: {
            d.Process(in.u16(), in.u16());
            sToneCurveMetaData m{};
            d.GetMetaData(&m);
            // The curve has one entry more than the histogram has bins, so index kBins is its last
            // entry.
            if (m.curve[kBins] != 0xFFFF) ziv_fuzz::fail("the curve's last entry is not 0xFFFF");
            break;
        }
    }
}

void RatioStep(CAEHdrExposureRatio& x, CToneCurveDrv& d, sRGBHistStats& h, Reader& in, uint8_t op) {
    if (op & 1) {
        // The ids run from 2560 to 2659, which takes in every id PropertyWrite handles, from 2561
        // to 2656, and unknown ones between them.
        x.PropertyWrite(2560 + in.u8() % 100, in.u32());
        return;
    }
    sToneCurveMetaData m{};
    d.GetMetaData(&m);
    // The sums must be built anew before Process, which replaces them with their roots when it
    // scores.
    x.BuildEndHist(&h, &m);
    sHdrFrame f{};
    // Raw bytes fill the whole frame, so the lux can be infinite or not a number, the crop can be
    // empty and the frame type can be the reprocessed one.
    in.bytes(&f, sizeof f);
    sAEHDRExposureOutputMeta o{};
    x.Process(f, &o);
    // The mode tested is the one the search wrote. After a mode write other than 0 or 1 no search
    // runs, o.mode keeps its initial 0 and the range is not tested.
    if (o.mode == CAEHdrExposureRatio::kModeRatio && (x.Ratio() < 1.0f || x.Ratio() > 8.0f))
        ziv_fuzz::fail("the exposure ratio left 1.0 ... 8.0");
}

void ShadingStep(lsc::CAdaptiveLS& a, lsc::sLensShadingProfile& p, Reader& in, uint8_t op) {
    switch (op % 5) {
        case 0: {
            uint32_t ccts[6];
            const uint8_t n = in.u8() % 7;
            // All six words are read whatever n is, so the position in the script does not depend
            // on n, and n of 6 still stays within the array.
            for (uint32_t& c : ccts) c = in.u16();
            Check(a.SetCCTTableForALS(n, ccts), "SetCCTTableForALS");
            break;
        }
        case 1: {
            int64_t c[6];
            in.bytes(c, sizeof c);
            const uint8_t index = in.u8() % 6, n = in.u8() % 6;
            Check(a.SetALSPolynomialTable(index, n, in.u16(), c), "SetALSPolynomialTable");
            break;
        }
        case 2:
            // The counts can go up to 255, past the 64 x 72 grid, and the profile keeps this
            // geometry for the UpdateALS calls of later steps.
            p.countX = in.u8();
            p.countY = in.u8();
            p.originX = in.u16();
            p.originY = in.u16();
            p.pitchX = in.u16();
            p.pitchY = in.u16();
            a.SetParamsFullImage(in.u16(), in.u16());
            Check(a.SetParamsCroppedImage(nullptr, &p), "SetParamsCroppedImage");
            break;
        case 3:
            a.SetALSCOperationMode(in.u8() % 4);
            a.EnableHalfALSC(in.u8() % 8);
            a.SetEnable(in.u8() & 1, 1);
            a.UpdateALS(in.u16(), &p);
            break;
        default: {
            a.SetALSManualCCT(in.u8() & 1, in.u16());
            a.SetCCTLimits(in.u16(), in.u16());
            a.SetCCTFilter(in.u8() & 1);
            a.SetCCTConvSpeed(in.u8(), in.u8());
            a.SetCCTDeltaThres(in.u16());
            // A braced list is evaluated from left to right, so the script's bytes go to these two
            // members in a fixed order.
            const lsc::sLsConfigMeta m{in.u16(), static_cast<int16_t>(in.u8() % 3)};
            uint32_t cct = in.u16();
            const int r = a.UpdateT(&m, &cct);
            // UpdateT has answers of its own, 0 or 1, so it is tested here and not through Check.
            if (r != 0 && r != 1) ziv_fuzz::fail("UpdateT answered neither 0 nor 1");
            break;
        }
    }
}

// The host's lens-shading records and the crop, as the host may write them.
struct Records {
    // These records carry state between steps: some steps fill the host records and the crop, and
    // later ones make pitches, profiles and tables from whatever they hold by then.
    std::unique_ptr<lsc::sCIspCmdCorvaneChLSCConfigure> lsc = std::make_unique<lsc::sCIspCmdCorvaneChLSCConfigure>();
    std::unique_ptr<lsc::sCIspCmdCorvaneChFlashLSCConfigure> flash =
        std::make_unique<lsc::sCIspCmdCorvaneChFlashLSCConfigure>();
    std::unique_ptr<lsc::sLensShadingMeta> meta = std::make_unique<lsc::sLensShadingMeta>();
    lsc::sLSParamsCropped crop{};
};

void CheckProfile(const lsc::sLensShadingProfile& p, int r, const char* what) {
    // A refusal leaves no profile to judge. Otherwise the answer is the column count, which has to
    // agree with the profile's own countX.
    if (r == -1) return;
    if (r < 1 || r > static_cast<int>(lsc::kGridColumns) || p.countX != r || p.countY > lsc::kGridRows)
        ziv_fuzz::fail(std::string(what) + " made a grid past 64 x 72");
    // A profile holds pointers to its own planes; the first and the last are tested, as pointers
    // into another profile would go stale with it.
    if (p.planes[0] != p.plane[0] || p.planes[3] != p.plane[3]) ziv_fuzz::fail("a profile points at other planes");
}

void ProfileStep(lsc::CLensShadingZoro& ls, Records& rec, lsc::sLensShadingProfile& p, Reader& in, uint8_t op) {
    switch (op % 8) {
        case 0: {
            // The flash record derives from the plain one, so one reference fills the fields the
            // two share in either.
            auto& h = in.u8() & 1 ? *rec.lsc : static_cast<lsc::sCIspCmdCorvaneChLSCConfigure&>(*rec.flash);
            // One read covers the four bytes from calibWidth on and then the channel array, so
            // those fields must stay adjacent and in this order in the record.
            in.bytes(&h.calibWidth, 4 + sizeof h.channel);
            const uint32_t at = in.u16() % lsc::kHostTableEntries, n = in.u8();
            // Up to 255 entries are written, wrapping at the table's end: starting two before the
            // end, n of 5 writes the last two entries and then entries 0 to 2.
            for (uint32_t i = 0; i < n; ++i) h.table[(at + i) % lsc::kHostTableEntries] = in.u16();
            break;
        }
        case 1: in.bytes(&rec.crop, sizeof rec.crop); break;
        case 2: {
            const float r = ls.SetLSParamFullImage(rec.lsc.get(), in.u8() & 1);
            // -1 is the one negative answer allowed; it marks a refusal.
            if (r < 0 && r != -1.0f) ziv_fuzz::fail("SetLSParamFullImage answered below 0");
            break;
        }
        case 3: {
            const bool flash = in.u8() & 1;
            // The pitches are taken before the call, so that a refused crop can be shown to have
            // left them alone.
            const uint16_t px = ls.CroppedPitchX(), py = ls.CroppedPitchY();
            const int r = flash ? ls.GenerateLSParamFESCroppedImage_flash(rec.flash.get(), &rec.crop, in.u8() & 1)
                                : ls.GenerateLSParamFESCroppedImage(rec.lsc.get(), &rec.crop, in.u8() & 1);
            Check(r, "GenerateLSParamFESCroppedImage");
            if (r == -1 && (px != ls.CroppedPitchX() || py != ls.CroppedPitchY()))
                ziv_fuzz::fail("a refused crop moved the cropped pitches");
            break;
        }
        case 4: {
            // Each flag bit is independent: bit 8 enables flash shading while bit 1 picks the
            // flash generator, so that generator also runs with flash shading off.
            const uint8_t flags = in.u8();
            // The blend stays within 0 to 1024 and the headroom below is 1.0, 1.1 or 1.2. Blend is
            // read for both generators though only the flash one takes it, so both use up the same
            // bytes.
            const uint16_t luma = in.u16(), blend = in.u16() % 1025;
            const float headroom = (in.u8() % 3) * 0.1f + 1.0f;
            ls.FlashLSCEnable(flags & 8);
            const int r =
                flags & 1 ? ls.GenerateLSProfile_flash(rec.lsc.get(), rec.flash.get(), &rec.crop, flags & 2, headroom,
                                                       luma, flags & 4, blend, flags & 16, &p)
                          : ls.GenerateLSProfile(rec.lsc.get(), &rec.crop, flags & 2, headroom, luma, flags & 16, &p);
            CheckProfile(p, r, "GenerateLSProfile");
            break;
        }
        case 5: {
            lsc::eLSCNormalizationType type{};
            // Being static, the buffer keeps its contents from one step and one input to the next.
            static uint16_t divisors[lsc::kGridPoints];
            const int r = ls.NormalizeAdjustedProfile(&p, in.u8() & 1, lsc::eLSNormSelect(in.u8() % 6), in.u8() & 1,
                                                      divisors, &type);
            Check(r, "NormalizeAdjustedProfile");
            if (r == 0 && type > 3) ziv_fuzz::fail("a normalisation type past 3");
            break;
        }
        case 6: {
            lsc::uLensShadingConfiguration cfg{};
            // The table is a pointer and has to be set before the call; here it borrows the first
            // table of the records' meta.
            cfg.table = rec.meta->table[0];
            const int r = ls.GetLSParamsFromProfile(&p, &cfg, in.u8() & 1, static_cast<int8_t>(in.u8()));
            Check(r, "GetLSParamsFromProfile");
            if (r == 0 && (cfg.countX > lsc::kGridColumns || cfg.countY > lsc::kGridRows))
                ziv_fuzz::fail("a hardware table past 64 x 72");
            break;
        }
        default:
            // One slot is replaced and the other keeps what an earlier step left, so the two
            // profiles may differ in geometry.
            rec.meta->profile[in.u8() & 1] = p;
            Check(ls.GetLSConfigsFromProfiles(rec.meta.get()), "GetLSConfigsFromProfiles");
            break;
    }
}

// Made and freed on the host's heap: deleted through its virtual
// destructor, whose deleting form comes with the firmware's class, a class
// without an allocator of its own would go to the kernel heap's free.
struct HostDelete {
    template <typename T>
    void operator()(T* object) const {
        // The destructor and the release are separate steps, so the memory goes back to the global
        // heap that HostNew took it from.
        object->~T();
        ::operator delete(object);
    }
};
template <typename T, typename... Args>
std::unique_ptr<T, HostDelete> HostNew(Args... args) {
    // Plain operator new promises only the default alignment; a type that needs more would be
    // built at a misaligned address.
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return std::unique_ptr<T, HostDelete>(::new (::operator new(sizeof(T))) T(args...));
}

void run_one(const uint8_t* data, size_t size) {
    Reader in{data, size};
    CToneCurveDrv d("FuzzTCDev", nullptr);
    // No Initialize call is needed: the member defaults already equal what it sets.
    CAEHdrExposureRatio x("FuzzHDRRatioDrv", nullptr);
    auto a = HostNew<lsc::CAdaptiveLS>();
    auto p = std::make_unique<lsc::sLensShadingProfile>();
    *p = {};
    auto h = std::make_unique<sRGBHistStats>();
    *h = {};
    std::unique_ptr<lsc::CLensShadingZoro> ls{new lsc::CLensShadingZoro(0)};
    // ProfileStep uses the generator without a test, so a null one has to end the run here.
    if (!ls) ziv_fuzz::fail("no room for the lens-shading generator");
    Records rec;
    *rec.lsc = {};
    *rec.flash = {};
    // This profile is apart from p: the generated profiles of ProfileStep never reach the adaptive
    // shading steps.
    auto lp = std::make_unique<lsc::sLensShadingProfile>();
    *lp = {};
    d.Initialize(in.u8());
    for (int steps = 0; in.more() && steps < 400; ++steps) {
        const uint8_t op = in.u8();
        // The operation byte picks the group by range and the step within it by remainder: 130 is
        // a ratio step and, being even, a frame; 216 is a profile step whose remainder of 0 by 8
        // fills a host record.
        if (op < 120) ToneStep(d, *h, in, op);
        else if (op < 170) RatioStep(x, d, *h, in, op);
        else if (op < 215) ShadingStep(*a, *p, in, op);
        else ProfileStep(*ls, rec, *lp, in, op);
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
