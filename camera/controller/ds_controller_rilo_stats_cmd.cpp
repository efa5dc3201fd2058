// The Rilo layer's front-end statistics rows: the statistics block's
// configuration, the tile grid, the colour conversions, the colour
// histogram, the gamma, the histogram capture, the pixel output and the
// AF filters, each to the channel's statistics filter. What a channel
// start re-applies (the colour conversion, the histogram, the gamma) is
// kept in the channel's record: the host reuses its message, so nothing
// is read from it after the row returns.
#include <string.h>

#include "camera/algo/algo_fe_stat.h"
#include "camera/awb/awb_base.h"
#include "camera/controller/ds_channel_cmd.h"
#include "camera/controller/ds_controller_rilo.h"
#include "framework/log/logger.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kStatPool = 4;
// These index the channel's hostReplaced marks. CscSet, ColorHistSet and GammaSet each set their
// mark after storing their copy, so a mark never stands beside an unfilled copy.
enum : uint32_t { kReplacedCsc = 0, kReplacedColorHist = 1, kReplacedGamma = 2 };

// A window in thousandths: invalid (true) outside the frame or of no size.
bool invalidWindow(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Ending exactly on the frame's edge is allowed: 600 + 400 passes, 601 + 400 does not. The
    // single limits come first, so the sums stay below 2000 and cannot wrap.
    return x >= 1000 || y >= 1000 || w == 0 || h == 0 || w > 1000 || h > 1000 || x + w > 1000 || y + h > 1000;
}

// A null handle stays null through the cast, so the callers test the result before using it.
CAWBBase* awbOf(sDSCChannelInfo& r) { return static_cast<CAWBBase*>(r.hAWB); }

}  // namespace

// The row handlers share one signature so that kRows can hold them. Offsets count from the
// message's start and the arguments begin at byte 12. A refusal may travel in c.status while the
// return value carries the filter's or the AWB's result.
struct sDSCRiloStatRows {
    // Null covers both a channel without a record and a record without a filter; the handlers
    // answer either with -1.
    static CAlgoControlFEStat* stat(Rilo& s, sDSCChannelInfo& r) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        return x ? x->algoFEStat : nullptr;
    }
    // True means the row is already answered: status 2 is set and the caller returns 0, so the
    // refusal shows in the status and not in the result.
    static bool noConfig(sDSCChannelInfo& r, sDSCCmd& c) {
        if (r.configIndex != CDSControllerBase::kNoConfig) return false;
        c.status = 2;
        return true;
    }

    static int ConfigGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        if (noConfig(r, c)) return 0;
        CAlgoControlFEStat* f = stat(s, r);
        // Zeroed so that a channel without a filter still replies, with size 0 and alignment 0,
        // beside the result -1.
        sCFEStatConfig k = {};
        const int res = f ? f->ConfigGet(&k) : -1;
        // Each channel's number lies 34 after the previous one's: channel 2 replies 2 * 34 + 4 =
        // 72.
        c.Put<uint32_t>(12, static_cast<uint32_t>(r.channel * 34 + kStatPool));
        c.Put<uint32_t>(16, static_cast<uint32_t>(k.size));
        c.Put<uint32_t>(20, static_cast<uint32_t>(k.alignment));
        c.ReplyAll();
        return res;
    }

    // The grid's tiles over the region the rectangle maps to, each side a
    // multiple of 4 (0 for no columns or rows).
    static int TileRegionSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint16_t x = c.U16(12), y = c.U16(14), w = c.U16(16), h = c.U16(18), cols = c.U16(20), rows = c.U16(22);
        if (invalidWindow(x, y, w, h)) {
            c.status = 2;
            return 1;
        }
        sDSCChannelInfoRilo* k = s.RiloChannel(r.channel);
        if (!k) return -1;
        // The grid and rectangle are recorded before the configuration check, so a host may send
        // them while the channel has no configuration. They are kept although the row then answers
        // status 2.
        k->tileGrid[0] = cols, k->tileGrid[1] = rows;
        k->tileRect[0] = x, k->tileRect[1] = y, k->tileRect[2] = w, k->tileRect[3] = h;
        if (noConfig(r, c)) return 0;
        CAlgoControlFEStat* f = k->algoFEStat;
        if (!f) return -1;
        const CDSControllerRilo::sNormRect n = {x, y, w, h};
        sBTRect region = {};
        if (CDSControllerRilo::StatWindowMap(&r, &n, &region) != 0) return -1;
        const int res = f->ComponentRegionSet(7, &region, true);
        // Dividing first and then clearing the two low bits rounds each side down: a region 1000
        // wide with 16 columns gives 62, then 60, so the tiles span 960 of it. The test for 0 also
        // avoids the division by zero.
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
        memcpy(x->cscConfig, c.m + 12, 54);
        // The message carries just the first 54 bytes; bytes 54 to 58 of the record's
        // configuration are filled here with fixed values.
        x->cscConfig[54] = x->cscConfig[55] = x->cscConfig[56] = x->cscConfig[57] = 8;
        x->cscConfig[58] = 1;
        // Message offsets 50 and 52 are bytes 38 and 40 of the copy, which starts at message byte
        // 12. If either value exceeds 255, both stay as sent; otherwise 255 becomes 16320, and -1
        // becomes 65472, which is -64 when read as signed.
        const int16_t a = c.Get<int16_t>(50), b = c.Get<int16_t>(52);
        if (a <= 255 && b <= 255) {
            const uint16_t v[2] = {static_cast<uint16_t>(a * 64), static_cast<uint16_t>(b * 64)};
            memcpy(x->cscConfig + 38, v, sizeof v);
        }
        x->hostReplaced[kReplacedCsc] = 1;
        CAWBBase* awb = awbOf(r);
        // The AWB gets the record's copy with the scaled offsets, not the message. Without an AWB
        // the row returns -1, yet the copy and its mark stay.
        return awb ? awb->CSCConfigUpdate(r.channel, x->cscConfig) : -1;
    }

    // Reads back from the filter, not from the copy CscSet keeps in the record. Without a filter
    // the reply holds 54 zero bytes.
    static int CscGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        sFEStatCSCConfig k = {};
        const int res = f ? f->CSCConfigGet(&k) : -1;
        c.PutBytes(12, k.bytes, 54);
        c.ReplyAll();
        return res;
    }

    static int Csc2Set(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        memcpy(x->csc2Config, c.m + 12, 41);
        sFEStatCSC2Config k;
        memcpy(k.bytes, x->csc2Config, sizeof k.bytes);
        // A missing filter is passed over here, because the record and the AWB still take the
        // values; the row's result is the AWB's alone.
        if (x->algoFEStat) x->algoFEStat->CSC2ConfigSet(&k);
        CAWBBase* awb = awbOf(r);
        return awb ? awb->CSC2ConfigUpdate(r.channel, x->csc2Config) : -1;
    }

    static int Csc2Get(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        sFEStatCSC2Config k = {};
        const int res = f ? f->CSC2ConfigGet(&k) : -1;
        c.PutBytes(12, k.bytes, 41);
        c.ReplyAll();
        return res;
    }

    // Both 32-bit words above 1024 are kept in 64ths.
    static int ColorHistSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        uint8_t* h = x->colorHistConfig;
        // The message's fields are reordered into the record's layout, which leaves gaps such as
        // bytes 54 and 55. Clearing first keeps old bytes out of them.
        memset(h, 0, sizeof x->colorHistConfig);
        memcpy(h, c.m + 24, 30);
        memcpy(h + 30, c.m + 54, 16);
        uint32_t a = c.U32(12), b = c.U32(16);
        // Both words must exceed 1024 or neither is scaled: 2048 and 4096 become 32 and 64, while
        // 2048 and 1024 stay as they are. This keeps the pair in one unit.
        if (a > 1024 && b > 1024) a >>= 6, b >>= 6;
        const uint16_t at20 = c.U16(20), at22 = c.U16(22);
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
        x->hostReplaced[kReplacedGamma] = 1;
        // The filter is handed the record's table and not the message's, since the record outlives
        // this row and the host reuses the message.
        return x->algoFEStat ? x->algoFEStat->CSCGammaSet(x->gammaTable, CDSControllerRilo::kGammaEntries) : -1;
    }

    static int ColorHistCapture(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        CAlgoControlFEStat* f = stat(s, r);
        // The word goes both ways: the filter may change it through the pointer, and the reply
        // returns it. Without a filter the host gets its own value back.
        uint32_t destination = c.U32(12);
        const int res = f ? f->ColorHistCapture(&destination) : -1;
        c.Put<uint32_t>(12, destination);
        return res;
    }

    static int PixelOutputSourceSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        // The record keeps the converted source, not the host's number, and keeps it even when
        // there is no filter and the row returns -1.
        x->statPixelOutputSrc = CDSControllerBase::StatPixelOutputSrcConvert(c.U32(12));
        return x->algoFEStat ? x->algoFEStat->StatPixelOutputConfig(0, static_cast<uint32_t>(x->statPixelOutputSrc))
                             : -1;
    }

    // Colour spaces 0 and 1 only; the coefficients lie in the message (the
    // row's length).
    static int AfFilterCoeff(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kCoefficients = 9;
        const uint32_t space = c.U32(12);
        // Other spaces are ignored with result 0, before the filter is even looked up.
        if (space > 1) return 0;
        CAlgoControlFEStat* f = stat(s, r);
        if (!f) return -1;
        short k[kCoefficients];
        // The local array serves both directions. For a get it starts with the message's own
        // bytes, so entries the filter does not write go back unchanged.
        memcpy(k, c.m + 18, sizeof k);
        // Two ids share this handler: 0xC010 sets, and 0xC011 gets and replies.
        const bool set = c.Id() == 0xC010;
        const int res = set ? f->AF2DFilterCoefSet(space, c.U16(16), k) : f->AF2DFilterCoefGet(space, c.U16(16), k);
        if (!set) {
            c.PutBytes(18, k, sizeof k);
            c.ReplyAll();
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
        // Stored before the filter is tested, so the record holds the host's choice even if the
        // row returns -1.
        x->rawAverageEnable = c.U8(12) != 0;
        return x->algoFEStat ? x->algoFEStat->RawAvgModeEnable(x->rawAverageEnable != 0) : -1;
    }

    static const sDSCRiloRow kRows[];
};

// Each length is the end of the last byte its handler touches, such as 18 + 9 * 2 = 36 for the AF
// coefficients. A handler that comes to read or write further needs a larger length here.
const sDSCRiloRow sDSCRiloStatRows::kRows[] = {
    {0xC000, 24, ConfigGet},      {0xC001, 24, TileRegionSet},    {0xC005, 66, CscSet},
    {0xC006, 66, CscGet},         {0xC007, 53, Csc2Set},          {0xC008, 53, Csc2Get},
    {0xC009, 70, ColorHistSet},   {0xC00B, 12 + 2 * 257, GammaSet}, {0xC00C, 16, ColorHistCapture},
    {0xC00E, 16, PixelOutputSourceSet}, {0xC010, 36, AfFilterCoeff}, {0xC011, 36, AfFilterCoeff},
    {0xC013, 44, HorzCoeff},      {0xC014, 16, HorzEnable},       {0xC015, 18, HorzSumMode},
    {0xC016, 20, HorzThreshold},  {0xC017, 13, RawAverage},
};

// Returns null for an id this table lacks. A found row lies in static storage, so the caller may
// keep the pointer.
const sDSCRiloRow* CDSControllerRilo::FindStatRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloStatRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
