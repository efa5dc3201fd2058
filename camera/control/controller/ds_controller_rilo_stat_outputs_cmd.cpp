// The Rilo layer's statistics output rows: the colour histogram read
// back, the pixel output's geometry, the edge map over both statistics
// pipes, the row and column sums, and the flash shading table, the
// temporal filter's parameters and the spatial noise's radial gains to the
// algorithm control. Tables the host sends are copied before the row
// returns: the host reuses its message.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/lsc/lens_shading.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kStatPool = 4, kPixelBytes = 64, kRowColComponent = 11, kRadialGains = 257;

bool invalidWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return x >= 1000 || y >= 1000 || w == 0 || h == 0 || w > 1000 || h > 1000 || x + w > 1000 || y + h > 1000;
}

uint32_t poolId(uint64_t ch) { return static_cast<uint32_t>(ch * 34 + kStatPool); }

}  // namespace

struct sDSCRiloStatOutputRows {
    // 0xC00A: the fields where the set takes them from.
    static int ColorHistGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        sFEStatColorHistConfig k = {};
        const int res = x && x->algoFEStat ? x->algoFEStat->ColorHistConfigGet(&k) : -1;
        c.PutBytes(24, k.bytes, 30);
        c.PutBytes(54, k.bytes + 30, 16);
        c.PutBytes(20, k.bytes + 46, 2);
        c.PutBytes(12, k.bytes + 48, 4);
        c.PutBytes(22, k.bytes + 52, 2);
        c.PutBytes(16, k.bytes + 56, 4);
        return res;
    }

    static void putInfo(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t source, uint32_t at) {
        sStatPixelOutputInfo o = {};
        s.StatPixelOutputWidthRatioGet(&r, source, &o);
        c.PutBytes(at, &o, sizeof o);
    }

    // 0xC00F: the source's geometry, the statistics pool, 64 bytes a pixel
    // row's alignment.
    static int PixelOutputInfo(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        putInfo(s, r, c, c.U32(12), 16);
        c.Put<uint32_t>(28, poolId(r.channel));
        c.Put<uint32_t>(32, kPixelBytes);
        return 0;
    }

    // 0xC012: source A on the channel's own pipe; with either source set
    // (dual statistics) source B on the partner's, its buffers from the
    // partner's pool.
    static int EdgeMap(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const uint32_t A = c.U32(12), B = c.U32(16);
        x->dualStat = A != 0 || B != 0;
        const int a = CDSControllerBase::StatPixelOutputSrcConvert(A),
                  b = CDSControllerBase::StatPixelOutputSrcConvert(B);
        putInfo(s, r, c, A, 20);
        c.Put<uint32_t>(32, poolId(r.channel));
        c.Put<uint32_t>(36, kPixelBytes);
        int res = x->algoFEStat ? x->algoFEStat->StatPixelOutputConfig(0, static_cast<uint32_t>(a)) : -1;
        if (res != 0 || !x->dualStat) return res;
        s.StatPixelOutputBufferConfigure(&r, &r, A);
        putInfo(s, r, c, B, 40);
        c.Put<uint32_t>(56, kPixelBytes);
        const uint64_t other = r.channel == 0 ? 1 : 0;
        c.Put<uint32_t>(52, poolId(other));
        sDSCChannelInfoRilo* ox = s.RiloChannel(other);
        sDSCChannelInfo* o = s.Channel(other);
        res = ox && ox->algoFEStat ? ox->algoFEStat->StatPixelOutputConfig(0, static_cast<uint32_t>(b)) : -1;
        // Channel 0's second output from channel 1's pool; any other
        // channel's the other way round.
        sDSCChannelInfo* zero = s.Channel(0);
        sDSCChannelInfo* one = s.Channel(1);
        if (res == 0 && o && zero && one)
            r.channel == 0 ? s.StatPixelOutputBufferConfigure(zero, one, B)
                           : s.StatPixelOutputBufferConfigure(one, zero, B);
        return res;
    }

    // 0xC018: the window kept; placed when a configuration is selected.
    static int RowColWindow(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const Rilo::sNormRect n = {c.U16(12), c.U16(14), c.U16(16), c.U16(18)};
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x || invalidWindow(n.x, n.y, n.width, n.height)) {
            c.status = 2;
            return 1;
        }
        x->rowColWindow[0] = n.x, x->rowColWindow[1] = n.y, x->rowColWindow[2] = n.width, x->rowColWindow[3] = n.height;
        if (r.configIndex == CDSControllerBase::kNoConfig) {
            c.status = 2;
            return 0;
        }
        return Rilo::RowColWindowPlace(r, *x);
    }

    // 0xC019: 1 and 2 the modes, 0 off, any other mode 2 while on.
    static int RowColEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x || !x->algoFEStat) return -1;
        const uint8_t v = c.U8(12);
        uint32_t mode = 0;
        if (v == 1 || v == 2) mode = v;
        else if (v != 0 && x->rowColEnable) mode = 2;
        x->rowColEnable = mode != 0;
        if (mode) {
            sCFEStatFPNSConfig k = {};
            memcpy(k.bytes + 48, &mode, 4);
            memset(k.bytes + 52, 1, 4);
            x->algoFEStat->FPNSConfigSet(&k, true);
        }
        return x->algoFEStat->ComponentEnable(kRowColComponent, x->rowColEnable, true);
    }

    // 0xC01B: the flash table, the lens-shading command's layout.
    static int FlashLscTable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControl* a = s.Algo();
        return a ? a->FlashLsParamsFullImageSet(r.channel, c.m) : -1;
    }

    // 0xC11B: five, five, three and three words from 12.
    static int CtfParams(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        uint32_t p[5], q[5], u[3], v[3];
        memcpy(p, c.m + 12, sizeof p);
        memcpy(q, c.m + 32, sizeof q);
        memcpy(u, c.m + 52, sizeof u);
        memcpy(v, c.m + 64, sizeof v);
        CAlgoControl* a = s.Algo();
        return a ? a->CTFParamSet(r.channel, p, q, u, v) : -1;
    }

    // 0xC404: the radius scale kept, the 257 gains copied once and given to
    // the noise filter, the vision resize and the registration filter.
    static int RadialGains(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const uint16_t scale = c.U16(12);
        uint16_t gains[kRadialGains];
        memcpy(gains, c.m + 14, sizeof gains);
        x->spatialNoiseRadiusScale = scale;
        CAlgoControl* a = s.Algo();
        int res = a ? a->RNFRadiusScaleSet(r.channel, scale) | a->RNFRadialGainsInit(r.channel, gains) : -1;
        const uint8_t low = static_cast<uint8_t>(scale);
        res |= x->visionResize ? x->visionResize->RadialGainInit(low, gains) : 0;
        CImageFlowRidez* flow = s.RiloFlow();
        if (CNccProcRidez* ncc = flow ? flow->NccGet() : nullptr)
            res |= ncc->ResizeRadialGainInit(r.channel, low, gains);
        x->radialGainsLoaded = 1;
        return res;
    }

    static const sDSCRiloRow kRows[];
};

const sDSCRiloRow sDSCRiloStatOutputRows::kRows[] = {
    {0xC00A, 70, ColorHistGet}, {0xC00F, 36, PixelOutputInfo},
    {0xC012, 60, EdgeMap},      {0xC018, 20, RowColWindow},
    {0xC019, 13, RowColEnable}, {0xC01B, sizeof(lsc::sCIspCmdCorvaneChLSCConfigure), FlashLscTable},
    {0xC11B, 76, CtfParams},    {0xC404, 14 + 2 * kRadialGains, RadialGains},
};

const sDSCRiloRow* CDSControllerRilo::FindStatOutputRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloStatOutputRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
