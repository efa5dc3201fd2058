/*
 * Programs the phase-pixel stages of the raw scalers and statistics units, and does the small
 * conversions that go with them. PDPSetup turns each scaler's part of the frame into a window in
 * sensor coordinates, generates a record for it and returns the windows. PDCPhaseSetup takes those
 * windows, so it has to run after PDPSetup for the same frame; an empty window tells it that the
 * scaler was bypassed. The generated records sit in an sPdpRecords that the caller owns and passes
 * in, while the descriptor, gravity and lens functions keep no state.
 */
#include "camera/frame/blocksetup/pdp_setup.h"

#include <math.h>
#include <string.h>

#include "camera/hardware/engine/driver/Ridez/raw_scale_drv.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace ridez {
namespace {
// Bytes are stored one by one, low byte first, so the layout does not depend on the host's byte
// order or on the alignment of p.
void Put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }
}  // namespace

uint32_t FpcLayoutClass(uint32_t kind) { return kind == 2 || kind == 5 || kind == 6 ? 1 : 0; }

void GetFPCInfo(uint64_t word, const sFpcPattern patterns[kFpcPatterns], uint32_t kind, uint16_t xOffset,
                uint16_t yOffset, uint8_t out[kFpcDescriptorBytes]) {
    // The layout is exact: eight entries of 24 bytes from byte 8 end at 200, where the four bytes
    // of the word bring it to 204.
    constexpr uint32_t kEntriesAt = 8, kWordAt = 200, kTypes = 4;
    memset(out, 0, kFpcDescriptorBytes);
    if (!word) return;
    Put32(out + kWordAt, static_cast<uint32_t>(word));
    Put32(out, 1);
    uint32_t n = 0;
    for (uint32_t i = 0; i < kFpcPatterns; ++i) {
        const sFpcPattern& p = patterns[i];
        if (!p.width || !p.height) continue;
        // n advances only for records that are kept: if just records 0 and 2 have a size, they
        // land at bytes 8 and 32 and the count written last is 2.
        uint8_t* e = out + kEntriesAt + kFpcEntryBytes * n++;
        Put32(e, FpcLayoutClass(kind));
        // Types 0 to 3 are stored as 1 to 4, which leaves 0 to mark a type outside that range.
        Put32(e + 4, p.type < kTypes ? p.type + 1u : 0u);
        Put16(e + 8, static_cast<uint16_t>(p.x + xOffset));
        Put16(e + 10, static_cast<uint16_t>(p.y + yOffset));
        Put16(e + 12, p.a);
        Put16(e + 14, p.b);
        Put32(e + 16, p.width);
        Put32(e + 20, p.height);
    }
    Put32(out + 4, n);
}

void GravityAngles(const float v[3], uint16_t out[3]) {
    constexpr double kDegrees = 57.29578;
    for (uint32_t i = 0; i < 3; ++i) {
        // Not a number: no angle, as without a gravity sample.
        if (isnan(v[i])) {
            out[i] = 0;
            continue;
        }
        // Outside +-1 acos gives not-a-number, which has no defined conversion to an integer. In
        // range, a component of 0 gives 90 and -1 gives 180.
        const double c = v[i] > 1 ? 1 : v[i] < -1 ? -1 : v[i];
        out[i] = static_cast<uint16_t>(acos(c) * kDegrees + 0.5);
    }
}

bool GravityUnit(const float g[3], float out[3]) {
    const double n = sqrt(double{g[0]} * g[0] + double{g[1]} * g[1] + double{g[2]} * g[2]);
    // Written as !(n > 0) the test also catches a length that is not a number, which n <= 0 would
    // let through. An infinite length would divide the components down to 0 or to not-a-number.
    if (!(n > 0) || isinf(n)) return false;
    for (uint32_t i = 0; i < 3; ++i) out[i] = static_cast<float>(g[i] / n);
    return true;
}

int16_t LensPosition128(float pixels) {
    // 1.5 pixels become 192; from 256 pixels up the result stays at 32767. The limits come before
    // the cast because an out-of-range conversion is undefined.
    const double v = static_cast<double>(pixels) * 256 / 2;
    return static_cast<int16_t>(v >= 32767 ? 32767 : v <= -32768 ? -32768 : v);
}

int FocusModelOfRunMode(uint32_t mode) {
    switch (mode) {
        case 3:
        case 5:
        case 8: return -1;
        case 6:
        case 7: return 2;
        case 1: return 1;
        default: return 0;
    }
}

struct sPdpRecords {
    PDAF::ISP::PDP pdp[2];
    PDAF::ISP::PDC pdc[2];
    PDAF::ISP::PDP stats[2];  // the statistics units'
};

// The caller owns the result and has to release it through PdpRecordsDelete, since the type is
// complete only in this source. Both scalers and both statistics units have their own slots.
sPdpRecords* PdpRecordsNew() {
    auto* r = new sPdpRecords;
    memset(r, 0, sizeof *r);
    return r;
}
void PdpRecordsDelete(sPdpRecords* r) { delete r; }

namespace {
bool Empty(const uint32_t r[4]) { return !r[2] || !r[3]; }
}  // namespace

sPdpRects PDPSetup(CISPRawScaleDrvRidez* const scalers[2], const sPdpFrame& f, sPdpRecords* records) {
    // Windows start empty and are filled only for a scaler whose record is generated, which is
    // what PDCPhaseSetup relies on.
    sPdpRects out{};
    const bool generate = f.enable && f.sensor && f.sensor->descr && records;
    for (uint32_t k = 0; k < 2; ++k) {
        CISPRawScaleDrvRidez* r = scalers[k];
        if (!r) continue;
        const uint32_t* s = f.scaler[k];
        if (!generate || Empty(s)) {
            r->PDPBypass(true);
            continue;
        }
        const PDAF::Sensor& sensor = *f.sensor;
        // A binning of 0 or less counts as 1, so the window never collapses or flips.
        const int32_t bx = sensor.binX > 0 ? sensor.binX : 1, by = sensor.binY > 0 ? sensor.binY : 1;
        // The scaler's origin, the readout and the crop add up in raw pixels and are then scaled
        // by the binning. With a window origin of 8, binning 2, scaler origin 100, readout 50 and
        // crop 0, x is 150 and the rectangle starts at 8 + 2 * 150 = 308.
        const uint32_t x = s[0] + (f.still ? 0 : f.readout[0]) + f.crop[0];
        const uint32_t y = s[1] + (f.still ? 0 : f.readout[1]) + f.crop[1];
        PDAF::ISP::PDP::Input in{};
        in.rect = {sensor.window.x + bx * static_cast<int32_t>(x), sensor.window.y + by * static_cast<int32_t>(y),
                   bx * static_cast<int32_t>(s[2]), by * static_cast<int32_t>(s[3])};
        in.binX = bx, in.binY = by;
        in.inputMode = f.firstPixel;
        in.black = f.black;
        in.oisX = f.lens[0], in.oisY = f.lens[1];
        in.focusDistance = static_cast<int16_t>(f.focusDistance);
        in.enable = in.tuning = in.focusDistanceCorrection = in.stabiliserCorrection = 1;
        PDAF::ISP::PDP& p = records->pdp[k];
        p.Gen(sensor, in);
        r->PDPSetParams(p, 0, 0);
        r->PDPBypass(false);
        uint32_t* o = out.rect[k];
        o[0] = static_cast<uint32_t>(in.rect.x), o[1] = static_cast<uint32_t>(in.rect.y);
        o[2] = static_cast<uint32_t>(in.rect.w), o[3] = static_cast<uint32_t>(in.rect.h);
    }
    return out;
}

void StatsPDPSetup(CISPPDPDrvRidez* pdp, uint32_t unit, const sPdpFrame& f, uint32_t width, uint32_t height,
                   sPdpRecords* records) {
    if (!pdp) return;
    // The unit is checked before it indexes the two stats records; a zero width or height would
    // leave no window to generate for.
    if (!f.enable || !f.sensor || !f.sensor->descr || !records || unit > 1 || !width || !height) {
        pdp->PDPBypass(true);
        return;
    }
    const PDAF::Sensor& sensor = *f.sensor;
    const int32_t bx = sensor.binX > 0 ? sensor.binX : 1, by = sensor.binY > 0 ? sensor.binY : 1;
    // Unlike PDPSetup there is no scaler origin here, as the unit's window starts at the frame's
    // own origin.
    const uint32_t x = f.crop[0] + (f.still ? 0 : f.readout[0]), y = f.crop[1] + (f.still ? 0 : f.readout[1]);
    PDAF::ISP::PDP::Input in{};
    in.rect = {sensor.window.x + bx * static_cast<int32_t>(x), sensor.window.y + by * static_cast<int32_t>(y),
               bx * static_cast<int32_t>(width), by * static_cast<int32_t>(height)};
    in.binX = bx, in.binY = by;
    in.inputMode = f.firstPixel;
    in.black = f.black;
    in.oisX = f.lens[0], in.oisY = f.lens[1];
    in.enable = 1, in.stabiliserCorrection = 1;
    PDAF::ISP::PDP& p = records->stats[unit];
    p.Gen(sensor, in);
    pdp->PDPSet(p);
    pdp->PDPBypass(false);
}

void PDCPhaseSetup(CISPRawScaleDrvRidez* const scalers[2], bool rawPdcBypassed, bool rawPdpBypassed, const sPdcFrame& f,
                   const sPdpRects& rects, sPdpRecords* records) {
    // Both corrections depend on the raw PDP running; with it bypassed a and b are false and each
    // scaler gets a bypass setting.
    const bool present = f.sensor && f.sensor->descr && records && !rawPdpBypassed;
    const bool a = present && f.correctA, b = present && f.correctB;
    for (uint32_t k = 0; k < 2; ++k) {
        CISPRawScaleDrvRidez* r = scalers[k];
        if (!r) continue;
        // Without records the scaler's correction is set from a bypass
        // record of its own.
        PDAF::ISP::PDC* pdc = records ? &records->pdc[k] : nullptr;
        const uint32_t* w = rects.rect[k];
        // Past this test a or b is true, which implies present, so the sensor and the records can
        // be used below without another check.
        if (!pdc || (!a && !b) || Empty(w)) {
            if (!pdc) {
                r->PDCSetConfigFP(0, 0);
                continue;
            }
            pdc->GenBypass();
            r->PDCSetConfigFP(*pdc);
            continue;
        }
        constexpr uint32_t kNoise[3] = {262144, 131072, 8192};
        constexpr uint32_t kLux = 1000;
        constexpr uint16_t kUnity = 256;
        PDAF::ISP::PDC::Input in{};
        in.rect = {static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                   static_cast<int32_t>(w[3])};
        in.binX = f.sensor->binX > 0 ? f.sensor->binX : 1;
        in.binY = f.sensor->binY > 0 ? f.sensor->binY : 1;
        in.inputMode = f.firstPixel;
        in.lux = f.lux ? f.lux : kLux;
        // Each noise term falls back on its own, so a model with only its first value set keeps
        // that one and takes the defaults for the other two.
        for (uint32_t i = 0; i < 3; ++i) in.noise[i] = f.noise[i] ? f.noise[i] : kNoise[i];
        in.g0 = in.g1 = kUnity;
        in.digitalGain = kUnity;
        in.black = f.black;
        in.step = f.step;
        in.red = f.red, in.green = f.green, in.blue = f.blue;
        in.fpxEnable = a, in.fpcEnable = b;
        pdc->Gen(*f.sensor, in);
        r->PDCSetFP(*pdc);
        if (rawPdcBypassed) r->DPCDisable();
        r->PDCBypass(false);
    }
}

}  // namespace ridez
