// The Rilo layer's front-end statistics rows (the statistics block's
// configuration, the tile grid, the colour conversions, the colour
// histogram, the gamma, the histogram capture, the pixel output and the
// AF filters, each to the channel's statistics filter), and its noise,
// defect-pixel and focus-pixel rows. What a channel
// start re-applies (the colour conversion, the histogram, the gamma) is
// kept in the channel's record: the host reuses its message, so nothing
// is read from it after the row returns.
#include <string.h>

#include <algorithm>

#include "camera/algorithms/af/af_filter.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/algorithms/awb/awb_base.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/control/algo/algo_control.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "framework/log/logger.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kStatPool = 4;
// The colour histogram capture: the header, then the 16,384-byte histogram.
constexpr uint32_t kColorHistCaptureBytes = 12 + 16384;
// Indices into the channel's hostReplaced flags. CscSet, ColorHistSet and GammaSet set their own
// flag once the host's values are in the record, which marks those values as the host's.
enum : uint32_t { kReplacedCsc = 0, kReplacedColorHist = 1, kReplacedGamma = 2 };

// A window in thousandths: invalid (true) outside the frame or of no size.
bool invalidWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // The sum may reach 1000 exactly: x 600 with w 400 passes, w 401 does not. Both parts are
    // bounded before they are added, so a sum stays below 2000 and cannot wrap.
    return x >= 1000 || y >= 1000 || w == 0 || h == 0 || w > 1000 || h > 1000 || x + w > 1000 || y + h > 1000;
}

// A null handle stays null through the cast, so the callers test the result before they use it.
CAWBBase* awbOf(sDSCChannelInfo& r) { return static_cast<CAWBBase*>(r.hAWB); }

}  // namespace

// The handlers in kRows share one signature: the controller, the channel's record and the command.
// A refusal the host should see goes into c.status, while the return value tells whether the work
// itself succeeded, -1 being the usual answer when an object it needs is absent.
struct sDSCRiloStatRows {
    // Null has two causes, no Rilo record for the channel or no statistics filter in it. Callers
    // treat both alike and return -1.
    static CAlgoControlFEStat* stat(Rilo& s, sDSCChannelInfo& r) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        return x ? x->algoFEStat : nullptr;
    }
    // True means the command has been answered with status 2 and the caller should return 0 at
    // once. Where a handler calls this matters: what it stored before the call stays in the record
    // even though the channel has no configuration.
    static bool noConfig(sDSCChannelInfo& r, sDSCCmd& c) {
        if (r.configIndex != CDSControllerBase::kNoConfig) return false;
        c.status = 2;
        return true;
    }

    static int ConfigGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (noConfig(r, c)) return 0;
        CAlgoControlFEStat* f = stat(s, r);
        // Zeroed first, so that a channel without a filter answers size 0 and alignment 0 and not
        // stack contents.
        sCFEStatConfig k = {};
        const int res = f ? f->ConfigGet(&k) : -1;
        // Pool numbers run in steps of 34 per channel, with the statistics pool at place 4:
        // channel 0 gives 4, channel 2 gives 72.
        c.Put<uint32_t>(12, static_cast<uint32_t>(r.channel * 34 + kStatPool));
        c.Put<uint32_t>(16, static_cast<uint32_t>(k.size));
        c.Put<uint32_t>(20, static_cast<uint32_t>(k.alignment));
        return res;
    }

    // The grid's tiles over the region the rectangle maps to, each side a
    // multiple of 4 (0 for no columns or rows).
    static int TileRegionSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // Six 16-bit values fill bytes 12 to 23, which is why the row asks for 24 bytes.
        const uint16_t x = c.U16(12), y = c.U16(14), w = c.U16(16), h = c.U16(18), cols = c.U16(20), rows = c.U16(22);
        // Checked before anything is stored, so a refused rectangle leaves the previous grid and
        // rectangle in the record.
        if (invalidWindow(x, y, w, h)) {
            c.status = 2;
            return 1;
        }
        sDSCChannelInfoRilo* k = s.RiloChannel(r.channel);
        if (!k) return -1;
        // Grid and rectangle are stored ahead of the configuration test, so a request on an
        // unconfigured channel gets status 2 but its values are still remembered. They are kept in
        // thousandths, as the host sent them, not as mapped.
        k->tileGrid[0] = cols, k->tileGrid[1] = rows;
        k->tileRect[0] = x, k->tileRect[1] = y, k->tileRect[2] = w, k->tileRect[3] = h;
        if (noConfig(r, c)) return 0;
        CAlgoControlFEStat* f = k->algoFEStat;
        if (!f) return -1;
        const CDSControllerRilo::sNormRect n = {x, y, w, h};
        sBTRect region = {};
        if (CDSControllerRilo::StatWindowMap(&r, &n, &region) != 0) return -1;
        const int res = f->ComponentRegionSet(7, &region, true);
        // Clearing the low two bits rounds down, so the tiles together never reach past the
        // region. A region 1000 wide with 32 columns gives 31, rounded to 28, and the tiles cover
        // 896. The test on cols also keeps the division from dividing by zero.
        const uint16_t tw = cols ? static_cast<uint16_t>((region.width / cols) & 0xFFFC) : 0;
        const uint16_t th = rows ? static_cast<uint16_t>((region.height / rows) & 0xFFFC) : 0;
        f->TileIntervalSet(tw, th, true);
        return res;
    }

    // The 27 values in three groups of nine; with both offsets at 50 and
    // 52 at most 255 values 19 and 20 take them times 64. The statistics
    // block gets it at the next start.
    static int CscSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        // 27 values of 16 bits are 54 bytes, from 12 to 65 in the message, which matches the row's
        // length of 66.
        memcpy(x->cscConfig, c.m + 12, 54);
        // Bytes 54 to 58 lie beyond the host's 54 and are not part of its message, so they are
        // filled in here on every set.
        x->cscConfig[54] = x->cscConfig[55] = x->cscConfig[56] = x->cscConfig[57] = 8;
        x->cscConfig[58] = 1;
        // Offsets 50 and 52 are values 19 and 20 counted from 0, since (50 - 12) / 2 is 19, and
        // they sit at byte 38 of the record. They are read as signed, so negative values pass the
        // test too. The largest product, 255 * 64 = 16320, fits 16 bits. If either one is above
        // 255, both stay as sent.
        const int16_t a = c.Get<int16_t>(50), b = c.Get<int16_t>(52);
        if (a <= 255 && b <= 255) {
            const uint16_t v[2] = {static_cast<uint16_t>(a * 64), static_cast<uint16_t>(b * 64)};
            memcpy(x->cscConfig + 38, v, sizeof v);
        }
        // Set before the white balance is looked up, so the host's conversion stays marked even
        // when the channel has no AWB object and the row returns -1.
        x->hostReplaced[kReplacedCsc] = 1;
        CAWBBase* awb = awbOf(r);
        return awb ? awb->CSCConfigUpdate(r.channel, x->cscConfig) : -1;
    }

    // The answer is read from the statistics filter, not from the record's cscConfig, so it does
    // not have to equal what CscSet last stored. The bytes CscSet adds after the 54 are not
    // returned.
    static int CscGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        sFEStatCSCConfig k = {};
        const int res = f ? f->CSCConfigGet(&k) : -1;
        c.PutBytes(12, k.bytes, 54);
        return res;
    }

    // Unlike CscSet, this hands the values to the statistics filter at once as well as to the AWB
    // object. No hostReplaced flag is set for them. The 41 bytes from 12 on account for the row's
    // length of 53.
    static int Csc2Set(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        memcpy(x->csc2Config, c.m + 12, 41);
        sFEStatCSC2Config k;
        memcpy(k.bytes, x->csc2Config, sizeof k.bytes);
        if (x->algoFEStat) x->algoFEStat->CSC2ConfigSet(&k);
        CAWBBase* awb = awbOf(r);
        return awb ? awb->CSC2ConfigUpdate(r.channel, x->csc2Config) : -1;
    }

    static int Csc2Get(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        sFEStatCSC2Config k = {};
        const int res = f ? f->CSC2ConfigGet(&k) : -1;
        c.PutBytes(12, k.bytes, 41);
        return res;
    }

    // Both 32-bit words above 1024 are kept in 64ths.
    static int ColorHistSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        uint8_t* h = x->colorHistConfig;
        // The copies below leave gaps, such as bytes 54 and 55. Clearing first keeps values of an
        // earlier set out of them.
        memset(h, 0, sizeof x->colorHistConfig);
        memcpy(h, c.m + 24, 30);
        memcpy(h + 30, c.m + 54, 16);
        uint32_t a = c.U32(12), b = c.U32(16);
        // The two words are scaled together or not at all, which keeps their ratio: 2048 and 4096
        // become 32 and 64, while 2048 and 1000 stay as they are. A word of exactly 1024 counts as
        // small.
        if (a > 1024 && b > 1024) a >>= 6, b >>= 6;
        const uint16_t at20 = c.U16(20), at22 = c.U16(22);
        // The fields are copied bytewise because the record is a plain byte array, where a typed
        // store could break the alignment and aliasing rules.
        memcpy(h + 46, &at20, 2);
        memcpy(h + 48, &a, 4);
        memcpy(h + 52, &at22, 2);
        memcpy(h + 56, &b, 4);
        x->hostReplaced[kReplacedColorHist] = 1;
        sFEStatColorHistConfig k;
        memcpy(k.bytes, h, sizeof k.bytes);
        if (x->algoFEStat) x->algoFEStat->ColorHistConfigSet(&k);
        CAWBBase* awb = awbOf(r);
        return awb ? awb->ColorHistConfigUpdate(r.channel, h) : -1;
    }

    // The table is copied into the channel's record, which the next start
    // re-applies.
    static int GammaSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        memcpy(x->gammaTable, c.m + 12, sizeof x->gammaTable);
        // The table and its flag stay in place even when there is no filter yet and the row
        // returns -1, so a later start can still find the host's gamma.
        x->hostReplaced[kReplacedGamma] = 1;
        return x->algoFEStat ? x->algoFEStat->CSCGammaSet(x->gammaTable, CDSControllerRilo::kGammaEntries) : -1;
    }

    // The histogram (16,384 bytes) lands in the message from 12: past the
    // 4 KiB message area, so a host's request is refused naming the size
    // before the capture could write past the message.
    static int ColorHistCapture(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // The filter writes straight into the message, with no copy between: 16,384 bytes are 4096
        // words of 32 bits. The row's length, kColorHistCaptureBytes, must therefore cover the
        // header and the whole histogram.
        CAlgoControlFEStat* f = stat(s, r);
        const int res = f ? f->ColorHistCapture(reinterpret_cast<uint32_t*>(c.m + 12)) : -1;
        return res;
    }

    static int PixelOutputSourceSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        // The converted source, not the host's number, goes into the record, and it is kept there
        // even when the channel has no filter to take it.
        x->statPixelOutputSrc = CDSControllerBase::StatPixelOutputSrcConvert(c.U32(12));
        return x->algoFEStat ? x->algoFEStat->StatPixelOutputConfig(0, static_cast<uint32_t>(x->statPixelOutputSrc))
                             : -1;
    }

    // Colour spaces 0 and 1 only (any other does nothing: done); their
    // coefficients at 18, a set's in its request, a get's answer in the
    // room.
    static int AfFilterCoeff(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        // Nine coefficients of 2 bytes from 18 on end at 36. The get's row asks for those 36
        // bytes, but the set's row asks for only 18, so a set's length has to be tested here
        // before the coefficients are read.
        constexpr uint32_t kCoefficients = 9, kCoefficientsAt = 18;
        constexpr uint32_t kEnd = kCoefficientsAt + kCoefficients * sizeof(short);
        const uint32_t space = c.U32(12);
        // This comes ahead of the length test, so a short set for another colour space also ends
        // as done.
        if (space > 1) return 0;
        const bool set = c.Id() == 0xC010;
        if (set && c.length < kEnd) {
            CLogger::Print("[%s] CMD = %#04x: %u bytes, %u needed\n", s.Name(), c.Id(), c.length, kEnd);
            return -1;
        }
        CAlgoControlFEStat* f = stat(s, r);
        if (!f) return -1;
        short k[kCoefficients];
        // Copied for a get as well, so k holds defined values: if the get writes nothing, the
        // answer repeats the bytes that were already in the message.
        memcpy(k, c.m + kCoefficientsAt, sizeof k);
        const int res = set ? f->AF2DFilterCoefSet(space, c.U16(16), k) : f->AF2DFilterCoefGet(space, c.U16(16), k);
        if (!set) {
            c.PutBytes(kCoefficientsAt, k, sizeof k);
        }
        return res;
    }

    static int HorzCoeff(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kCoefficients = 16;
        CAlgoControlFEStat* f = stat(s, r);
        short k[kCoefficients];
        memcpy(k, c.m + 12, sizeof k);
        return f ? f->AFHorzFiltCoefSet(k) : -1;
    }
    static int HorzEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        return f ? f->AFHorzFiltEnableSet(c.U8(12) != 0, c.U8(13) != 0, c.U8(14) != 0, c.U8(15) != 0) : -1;
    }
    static int HorzSumMode(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        return f ? f->AFHorzFiltSumModeSet(c.U16(12), c.U8(14) != 0, c.U8(15) != 0, c.U8(16) != 0, c.U8(17) != 0) : -1;
    }
    static int HorzThreshold(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        return f ? f->AFHorzFiltThdSet(c.U16(12), c.U16(14), c.U16(16), c.U16(18)) : -1;
    }
    static int RawAverage(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        // Recorded before the filter is looked at, so the choice survives on a channel that has no
        // filter yet.
        x->rawAverageEnable = c.U8(12) != 0;
        return x->algoFEStat ? x->algoFEStat->RawAvgModeEnable(x->rawAverageEnable != 0) : -1;
    }

    // ---- temporal and spatial noise, defect and focus pixels

    // A second start is status 2. The reference memory is the shared
    // set's size when the sessions share one, else the channel's own
    // front-end or raw size; the filter forces side-by-side on, whether
    // or not its memory was had.
    static int TemporalFilterStart(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kWithFusion = 20;
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        // The reference memory doubles as the started mark: a second start is refused by it, the
        // stop does nothing without it, and the enable needs it.
        if (x->tfReferenceMemory) {
            c.status = 2;
            return 0;
        }
        r.bMSTFScale0En = c.U8(12) != 0;
        // The fusion type at 16 is read only when the message is exactly 20 bytes long. The row
        // accepts 13 bytes, so a shorter message leaves the channel's fusion type as it was.
        if (c.length == kWithFusion) {
            // A type already set through the property wins; the host's value is then only
            // reported, not taken.
            if (r.fusionTypeSet)
                s.Print("[%s] CH = 0x%x   fusionType was already set to %d by ISP_PROPERTY_FUSION_TYPE\n", s.Name(),
                        c.Word(), static_cast<int>(r.fusionType));
            else r.fusionType = c.U32(16);
        }
        CLogger::Print("[%s] CH = 0x%x   bMSTFScale0En=%d, fusionType=%d\n", s.Name(), c.Word(), r.bMSTFScale0En,
                       static_cast<int>(r.fusionType));
        const bool shared = s.ShouldEnableSharedCTFPool(&r);
        // Fusion type 0 sizes the memory by the front-end output, any other by the raw frame. The
        // fusion type must therefore be settled above before this line.
        uint64_t w = r.fusionType == 0 ? r.maxFesWidth : r.rawWidth,
                 h = r.fusionType == 0 ? r.maxFesHeight : r.rawHeight;
        if (shared) r.fusionType == 0 ? s.GetMaxFESOutputSize(&w, &h) : s.GetMaxRawOutputSize(&w, &h);
        int res = s.TemporalFilterStart(r.channel, static_cast<uint32_t>(w), static_cast<uint32_t>(h), shared,
                                        r.bMSTFScale0En != 0);
        // The host's setting too, so the next start's flow type keeps it on.
        r.sbsEnable = 1, r.sbsOverride = 1;
        // The results are joined by OR, so a failure in one step does not stop the next, and any
        // non-zero part makes the whole result non-zero.
        if (r.hIC) res |= r.hIC->SBSEnable(r.channel, true) == 0 ? 0 : -1;
        if (CAlgoControl* a = s.Algo()) res |= a->SBSEnable(r.channel, true);
        return res;
    }
    static int TemporalFilterStop(Rilo& s, sDSCChannelInfo& r, sDSCCmd&) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        // Stopping a filter that was not started counts as done and returns 0.
        return x && x->tfReferenceMemory ? s.TemporalFilterStop(r.channel, 0, 0) : 0;
    }
    // Without the reference memory the enable is logged as an error; the
    // capture's side is switched either way.
    static int TemporalFilterEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const bool on = c.Id() == 0xC113;
        CAlgoControl* a = s.Algo();
        // Only switching on needs the reference memory. Switching off goes through to the
        // algorithm control without it.
        if (on && !x->tfReferenceMemory) {
            if (s.DbgLevel() >= kDbgLevelError) CLogger::Print("ERR: Temporal filtering is not started yet!\n");
        } else if (a && a->TFEnable(r.channel, on, on && r.bMSTFScale0En, r.fusionType, true) == 0) {
            // The record changes only after the algorithm control accepted the switch, so tfActive
            // keeps its old value on failure. Switching off also clears the scale 0 choice; a
            // later enable passes it as off unless it has been set again, as TemporalFilterStart
            // does.
            x->tfActive = on;
            if (!on) r.bMSTFScale0En = 0;
        }
        return r.hIC && r.hIC->TFEnable(r.channel, on) == 0 ? 0 : -1;
    }

    static int TnrAverageStart(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        CAlgoControl* a = s.Algo();
        // 1 is the only accepted value at 12; anything else fails before the filter is touched.
        if (!x || !a || c.U32(12) != 1) return -1;
        const int res = a->TFTNRAverageEnable(r.channel, 1, 1);
        x->tnrAverage = 1;
        return res;
    }
    static int TnrAverageStop(Rilo& s, sDSCChannelInfo& r, sDSCCmd&) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        CAlgoControl* a = s.Algo();
        if (!x || !a) return -1;
        a->TFTNRAverageEnable(r.channel, 0, 1);
        x->tnrAverage = 0;
        // Averaging is switched off first, then the channel's stored filter configuration is
        // applied again, so the filter ends up with the record's values.
        return a->TFConfig(r.channel, x->tfConfigValues[0], x->tfConfigValues[1], x->tfConfigFlag != 0, true);
    }
    static int TnrFrameCount(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->TFTNRAverageFrameCountSet(r.channel, c.U32(12)) : -1;
    }
    static int SnfSwitch(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        CAlgoControl* a = s.Algo();
        if (!x || !a) return -1;
        const bool on = c.Id() == 0xC400;
        const int res = a->RNFEnable(r.channel, on, true);
        // The record follows only a switch that succeeded, so a failed one leaves it at the
        // previous state.
        if (res == 0) x->spatialNoiseEnable = on;
        return res;
    }
    static int SnfKnobSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->RNFKnobSet(r.channel, c.U8(12)) : -1;
    }
    static int SnfKnobGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        uint8_t knob = 0;
        const int res = a ? a->RNFKnobGet(r.channel, &knob) : -1;
        c.Put<uint8_t>(12, knob);
        return res;
    }
    static int DpcEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->DPCEnable(r.channel, c.U8(12) != 0, true) : -1;
    }
    static CDPCCorvaneSarn* dpc(Rilo& s, sDSCChannelInfo& r) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        return x ? x->staticDpc : nullptr;
    }
    // Serves the ids 0xC503 to 0xC50E with the defect-pixel object, choosing the call by id. Where
    // a run of ids shares one layout, the distance from the run's first id is the index: 0xC507
    // sets threshold group 2, 0xC50A limit group 1.
    static int DpcRow(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CDPCCorvaneSarn* d = dpc(s, r);
        if (!d) return -1;
        const uint16_t id = c.Id();
        if (id == 0xC503) return d->CtrlValueOverride(c.Get<int32_t>(12), c.U8(16) != 0);
        if (id == 0xC504) return d->MaxDynCountOverride(c.U32(12), c.U8(16) != 0);
        if (id >= 0xC505 && id <= 0xC508) {
            const uint16_t t[4] = {c.U16(12), c.U16(14), c.U16(16), c.U16(18)};
            return d->ThresholdOverride(id - 0xC505u, t, c.U8(20));
        }
        if (id >= 0xC509 && id <= 0xC50B) {
            const uint8_t v[5] = {c.U8(12), c.U8(13), c.U8(14), c.U8(15), c.U8(16)};
            return d->LimitOverride(id - 0xC509u, v);
        }
        if (id == 0xC50C) return d->CorrectionModeSet(c.U8(12));
        // Everything not caught above ends here: 0xC50D starts the filter and any other id stops
        // it. A new id given to this handler needs its own test before this line, or it would stop
        // the filter.
        return id == 0xC50D ? d->FilterStart() : d->FilterStop();
    }
    static int FocusPixelEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        // Bits 0 to 6 are seven separate switches, passed in that order; 5 turns on the first and
        // the third. Higher bits are ignored. The shift binds tighter than the AND, so b >> 1 & 1
        // is bit 1 alone.
        const uint64_t b = c.U64(12);
        return a ? a->FocusPixelEnable(r.channel, b & 1, b >> 1 & 1, b >> 2 & 1, b >> 3 & 1, b >> 4 & 1, b >> 5 & 1,
                                       b >> 6 & 1)
                 : -1;
    }
    static int RawPdpEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->RawPDPEnable(r.channel, c.U8(12)) : -1;
    }

    // ---- windows, hardware blocks, vision

    // Host windows 0-3: AE's measured as the block's windows 4-7, AWB's as
    // 0-3; any other index (the table would be overrun) status 2.
    static constexpr uint32_t kHostWindows = 4, kAeFirst = 4;
    static int WindowSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool ae = c.Id() == 0x8200;
        const uint32_t i = c.U32(12);
        const uint16_t x = c.U16(16), y = c.U16(18), w = c.U16(20), h = c.U16(22);
        sDSCChannelInfoRilo* k = s.RiloChannel(r.channel);
        if (!k) return -1;
        // The index has to be tested before the reference below is formed, because the window
        // arrays are indexed with it directly.
        if (i >= kHostWindows || invalidWindow(x, y, w, h)) {
            c.status = 2;
            return 1;
        }
        sDSCChannelInfoRilo::sHostWindow& stored = ae ? k->aeWindows[i] : k->awbWindows[i];
        // The host's own rectangle is stored, before any mapping and before the configuration
        // test, so an unconfigured channel keeps it although the answer is status 2.
        stored = {x, y, w, h};
        const CDSControllerRilo::sNormRect n = {x, y, w, h};
        if (noConfig(r, c)) return 0;
        CAlgoControlFEStat* f = k->algoFEStat;
        if (!f) return -1;
        // AE window 2 becomes the block's window 6, AWB window 2 stays 2, so the two sets do not
        // collide.
        const int index = static_cast<int>(ae ? i + kAeFirst : i);
        sBTRect R = {};
        if (ae) {
            // Starts as the host's rectangle and is replaced only when the command word's top bit
            // is set on channel 0, 1 or 4. Other AE requests are measured as sent.
            CDSControllerRilo::sNormRect m = n;
            if ((c.Word() & 0x80000000u) && (r.channel == 0 || r.channel == 1 || r.channel == 4)) {
                s.MapRefCamNormalizedRect2TargetCam(r.channel, &n, &m);
                // The mapping between cameras can shrink a small window; at least 10 thousandths
                // per side keep it from vanishing. A mapped width of 3 becomes 10.
                m.width = std::max<uint16_t>(m.width, 10), m.height = std::max<uint16_t>(m.height, 10);
            }
            CDSControllerRilo::MapNormalizedRawRect2Stat(&r, &m, &R);
        } else {
            CDSControllerRilo::StatWindowMap(&r, &n, &R);
        }
        int res = ae ? f->AEWindowSet(index, &R, true) : f->AWBWindowSet(index, &R, true);
        // A failed set turns the stored entry into a window of no size, the same form
        // WindowSetOrOff stores for one switched off. If only the enable fails, the stored window
        // keeps its size.
        if (res != 0) stored.width = stored.height = 0;
        else res = ae ? f->AEWindowEnable(index, true, true) : f->AWBWindowEnable(index, true, true);
        s.Print(ae ? "[%s] CH = 0x%x   AE Window Set [#%d: %u, %u, %u, %u] %s\n"
                   : "[%s] CH = 0x%x   AWB Window Set [#%d: %u, %u, %u, %u] %s\n",
                s.Name(), c.Word(), index, R.x, R.y, R.width, R.height, res ? "--- FAILED!!!" : "");
        return res;
    }
    static int WindowSetOrOff(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint16_t w = c.U16(20), h = c.U16(22);
        // One zero side is enough to mean off. An index of 4 or more is sent to WindowSet even
        // with a zero size, because that is where it gets its status 2.
        if ((w && h) || c.U32(12) >= kHostWindows) return WindowSet(s, r, c);
        // A window of no size switches the statistics window off.
        const bool ae = c.Id() == 0x8200;
        // Below 4 by now, since larger indices have left through WindowSet, so it can index the
        // arrays directly.
        const uint32_t i = c.U32(12);
        sDSCChannelInfoRilo* k = s.RiloChannel(r.channel);
        if (!k) return -1;
        (ae ? k->aeWindows[i] : k->awbWindows[i]) = {c.U16(16), c.U16(18), w, h};
        if (noConfig(r, c)) return 0;
        CAlgoControlFEStat* f = k->algoFEStat;
        if (!f) return -1;
        return ae ? f->AEWindowEnable(static_cast<int>(i + kAeFirst), false, true)
                  : f->AWBWindowEnable(static_cast<int>(i), false, true);
    }

    // Translates the host's block number into a component and switches it in the object that owns
    // it. The numbers are not the same on both sides: 11 and 12 become 13 and 14, while 13 and 14
    // become 11 and 12. Blocks 15, 103, 106 and 300 belong to other objects and return from their
    // own case; the rest go to mBayerProc at the end.
    static int HardwareBlock(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool on = c.Id() == 0x8100;
        const uint32_t block = c.U32(12);
        CAlgoControl* a = s.Algo();
        uint32_t component = 0;
        switch (block) {
            case 0:
            case 1:
            case 3:
            case 5:
            case 6:
            case 8: component = block; break;
            case 11: component = 13; break;
            case 12: component = 14; break;
            case 13: component = 11; break;
            case 14: component = 12; break;
            case 15: return a ? a->ComponentEnable(r.channel, 45, on, true) : -1;
            case 103:
            case 106:
                return s.mNoiClrProc ? s.mNoiClrProc->ComponentEnable(r.channel, block == 103 ? 10 : 14, on, true) : -1;
            case 300: {
                sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
                return x && x->visionResize ? x->visionResize->PDPEnable(on) : -1;
            }
            default:
                if (s.DbgLevel() >= kDbgLevelError)
                    CLogger::Print("%s: Unsupported command request; CMD id = 0x%x\n", s.Name(), block);
                // An unknown block is answered as done, and logged only when the debug level
                // includes errors.
                return 0;
        }
        return s.mBayerProc ? s.mBayerProc->ComponentEnable(r.channel, component, on, true) : -1;
    }

    // Outputs 1 to 3 pass unchanged and any other number becomes 0, so the host cannot hand on an
    // index outside 0 to 3.
    static uint32_t outputId(uint32_t id) { return id >= 1 && id <= 3 ? id : 0; }
    static int VisionResEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->VisionResEnable(r.channel, c.U8(12) != 0, outputId(c.U32(16))) : -1;
    }
    static int VisionResCrop(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        // Four 32-bit words from 12 make the crop and the output number follows at 28, which gives
        // the row's 32 bytes.
        const sBTRect k = {c.U32(12), c.U32(16), c.U32(20), c.U32(24)};
        return a ? a->VisionResCropSet(r.channel, &k, outputId(c.U32(28))) : -1;
    }
    static int VisionResSize(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->VisionResSizeSet(r.channel, c.U16(12), c.U16(14), outputId(c.U32(16))) : -1;
    }
    static int DoViMetaData(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->ClrProcDoViMetaData(r.channel, c.U8(12) != 0) : -1;
    }
    static int IrSelect(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kIrSelectProperty = 0xE00;
        const uint16_t type = c.U16(12);
        // A missing image sensor object and a failed write both end as -1, and the line printed
        // below marks either as failed.
        const int res = r.hIC && r.hIC->PropertyWrite(r.channel, kIrSelectProperty, type) == 0 ? 0 : -1;
        s.Print("[%s] CH = 0x%x   IR Select  [Type %u] %s\n", s.Name(), c.Word(), type, res ? "--- FAILED!!!" : "");
        return res;
    }
    static int FloatingWindow(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        const uint16_t mask = c.U16(12);
        const int res = f ? f->AFFloatingWindowSet(mask, true) : -1;
        s.Print("[%s] CH = 0x%x   AF Floating Config [mask %u]\n", s.Name(), c.Word(), mask);
        return res;
    }

    // The group focus switches: the AF filter's properties 6 (position
    // system) and 7 (contrast, also the controller's flag).
    static int GroupFocus(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint8_t v = c.U8(12);
        const bool contrast = c.Id() == 0x8417;
        // The controller's flag changes even when the channel has no AF object. The flag belongs
        // to the controller, so one channel's command changes it for the others too.
        if (contrast) s.mContrastFocus = v != 0;
        if (auto* af = static_cast<CAFBase*>(r.hAF)) af->PropertyWrite(r.channel, contrast ? 7 : 6, v, -1);
        return 0;
    }

    // The handle is cast to CAFBase first, the type GroupFocus also takes it as, and then down to
    // CAFCorvane. The second cast is not checked at run time, so the rows using it rely on hAF
    // being a CAFCorvane.
    static CAFCorvane* focus(sDSCChannelInfo& r) {
        return r.hAF ? static_cast<CAFCorvane*>(static_cast<CAFBase*>(r.hAF)) : nullptr;
    }
    static int SlaveGet(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        CAFCorvane* af = focus(r);
        // Stays 0 when there is no AF object, so the answer at 12 is defined even with -1.
        int32_t v = 0;
        const int res = !af                ? -1
                        : c.Id() == 0x8418 ? af->FocusSlavePosGet(r.channel, &v)
                                           : af->FocusSlaveDistGet(r.channel, &v);
        c.Put<int32_t>(12, v);
        return res;
    }
    // Behaviours 1 and 2 set it, any other clears it.
    static int MultiCamBehavior(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t b = c.U32(12);
        CAFCorvane* af = focus(r);
        // Autofocus gets only a yes or no, while phase detection tells 1 from 2: behaviour 2 gives
        // 1 here but WIDE_MASTER below. Phase detection is told even when the channel has no AF
        // object.
        const int res = af ? af->FocusMultiCamBehaviorSet(r.channel, b == 1 || b == 2 ? 1 : 0) : -1;
        // Phase detection follows: behaviour 6 for 1, else 7.
        if (CPDAF* pdaf = s.ImageFlow() ? s.ImageFlow()->PDAFGet() : nullptr)
            pdaf->setMultiCamBehavior(b == 1 ? ALL : WIDE_MASTER);
        return res;
    }
    static int BracketFocusWait(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        if (CAFCorvane* af = focus(r)) af->FocusAndSuspendForBracketParams(r.channel, c.U32(16));
        return 0;
    }

    static const sDSCRiloRow kRows[];
};

// A row is the command id, the least message length and the handler. The handlers read their
// fields without testing the length, so the number must cover the last byte they need: HorzCoeff
// reads 16 values of 2 bytes from 12, hence 44. Handlers serving two ids tell them apart by
// c.Id(), so changing an id here means changing its test there as well.
const sDSCRiloRow sDSCRiloStatRows::kRows[] = {
    {0x8418, 16, SlaveGet},
    {0x8419, 16, SlaveGet},
    {0x841A, 16, MultiCamBehavior},
    {0x242, 20, BracketFocusWait},
    {0x8416, 13, GroupFocus},
    {0x8417, 13, GroupFocus},
    {0xC000, 24, ConfigGet},
    {0xC001, 24, TileRegionSet},
    {0xC005, 66, CscSet},
    {0xC006, 66, CscGet},
    {0xC007, 53, Csc2Set},
    {0xC008, 53, Csc2Get},
    {0xC009, 70, ColorHistSet},
    {0xC00B, 12 + 2 * 257, GammaSet},
    {0xC00C, kColorHistCaptureBytes, ColorHistCapture},
    {0xC00E, 16, PixelOutputSourceSet},
    {0xC010, 18, AfFilterCoeff},
    {0xC011, 36, AfFilterCoeff},
    {0xC013, 44, HorzCoeff},
    {0xC014, 16, HorzEnable},
    {0xC015, 18, HorzSumMode},
    {0xC016, 20, HorzThreshold},
    {0xC017, 13, RawAverage},
    {0xC100, 13, TemporalFilterStart},
    {0xC101, 12, TemporalFilterStop},
    {0xC113, 12, TemporalFilterEnable},
    {0xC114, 12, TemporalFilterEnable},
    {0xC111, 16, TnrAverageStart},
    {0xC112, 12, TnrAverageStop},
    {0xC115, 16, TnrFrameCount},
    {0xC400, 12, SnfSwitch},
    {0xC401, 12, SnfSwitch},
    {0xC402, 13, SnfKnobSet},
    {0xC403, 13, SnfKnobGet},
    {0xC500, 13, DpcEnable},
    {0xC503, 17, DpcRow},
    {0xC504, 17, DpcRow},
    {0xC505, 21, DpcRow},
    {0xC506, 21, DpcRow},
    {0xC507, 21, DpcRow},
    {0xC508, 21, DpcRow},
    {0xC509, 17, DpcRow},
    {0xC50A, 17, DpcRow},
    {0xC50B, 17, DpcRow},
    {0xC50C, 13, DpcRow},
    {0xC50D, 12, DpcRow},
    {0xC50E, 12, DpcRow},
    {0xC600, 20, FocusPixelEnable},
    {0xC601, 13, RawPdpEnable},
    {0x8200, 24, WindowSetOrOff},
    {0x8303, 24, WindowSetOrOff},
    {0x8100, 16, HardwareBlock},
    {0x8101, 16, HardwareBlock},
    {0x5000, 20, VisionResEnable},
    {0x5001, 32, VisionResCrop},
    {0x5002, 20, VisionResSize},
    {0x1007, 13, DoViMetaData},
    {0x6004, 14, IrSelect},
    {0x8412, 14, FloatingWindow},
};

// Searches the table from the top, so the first row would win if an id were listed twice. The
// pointer leads into a static table and stays valid; null means the id is not one of these rows.
const sDSCRiloRow* CDSControllerRilo::FindStatRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloStatRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
