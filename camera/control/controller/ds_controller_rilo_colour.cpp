// The statistics block's colour defaults a channel set-up stores (colour
// conversion, second conversion, colour histogram, gamma) and what a start
// re-applies of the values the host replaced.
#include <math.h>
#include <string.h>

#include "camera/control/algo/algo_fe_stat.h"
#include "camera/algorithms/awb/awb_base.h"
#include "camera/control/controller/ds_controller_rilo.h"

namespace {

// 16-bit little-endian words in record order.
constexpr uint16_t kCscDefault[30] = {0x1000, 0, 0,      0x03DD, 0x0BB2, 0x0071, 0,      0,      0x1000, 0,
                                      0x1000, 0, 0x08A5, 0x04D1, 0xF28A, 0x0D76, 0xE9E4, 0x08A5, 0,      0x6FB0,
                                      0x425D, 0, 0,      0,      0xFFFF, 0xFFFF, 0xFFFF, 0x2000, 0x2000, 0};
constexpr uint16_t kCsc2Default[21] = {0x0400, 0x0A00, 0x0200, 0, 0,      0,      0,      0,      0,      0, 0,
                                       0,      0,      0,      0, 0xFFFF, 0xFFFF, 0xFFFF, 0x2000, 0x2000, 0};
constexpr uint16_t kColorHistDefault[30] = {0x00DD, 0x00DF, 0x00E2, 0x00E4, 0x00E6, 0x00E8, 0x00EA, 0x00ED,
                                            0x00EF, 0x00F2, 0x00F4, 0x00F6, 0x00F8, 0x00FB, 0x00FD, 0x0200,
                                            0x0202, 0x0202, 0x0302, 0x0303, 0x0303, 0x0303, 0x0003, 0,
                                            0x4000, 0,      0,      0,      0,      0x0001};
constexpr uint16_t kGammaEntries = 257;
// Indexes into hostReplaced: a set flag makes UpdateSetFileParams send the value held in the
// channel record.
enum : uint32_t { kReplacedCsc = 0, kReplacedColorHist = 1, kReplacedGamma = 2 };

template <size_t N, size_t W>
void store(uint8_t (&record)[N], const uint16_t (&words)[W]) {
    // The record must hold exactly two bytes for each word, so a 30-word table needs a 60-byte
    // record; any other size stops the build.
    static_assert(N == 2 * W);
    memcpy(record, words, N);
}

// 0, 16, then 32 log2(i) rounded, at most 255.
struct sGamma {
    uint16_t v[kGammaEntries];
    // Entries 0 and 1 are given outright because the formula does not fit them: log2(0) is minus
    // infinity, and log2(1) would give 0 instead of 16.
    sGamma() : v{0, 16} {
        for (uint32_t i = 2; i < kGammaEntries; ++i) {
            // i = 3 gives 32 x 1.585 = 50.7, stored as 51; from i = 254 on the rounded value is
            // 256, which the cap holds at 255.
            const long g = lround(32.0 * log2(static_cast<double>(i)));
            v[i] = static_cast<uint16_t>(g < 255 ? g : 255);
        }
    }
};

}  // namespace

const uint16_t* CDSControllerRilo::DefaultGamma() {
    // Built on the first call and kept until the program ends, so the pointer handed out stays
    // valid.
    static const sGamma g;
    return g.v;
}

// Writes the two conversion defaults into the record and sends the block a copy of those bytes, so
// both agree. The histogram and gamma defaults go to the block without being stored in the record
// here. Without a channel or its statistics control nothing is done and 0 is returned; otherwise
// the result is that of the last call alone.
int CDSControllerRilo::ColourDefaultsSetup(sDSCChannelInfo* info) {
    sDSCChannelInfoRilo* x = RiloChannel(info->channel);
    CAlgoControlFEStat* s = x ? x->algoFEStat : nullptr;
    if (!s) return 0;
    CAWBBase* awb = static_cast<CAWBBase*>(info->hAWB);
    store(x->cscConfig, kCscDefault);
    sFEStatCSCConfig csc;
    memcpy(csc.bytes, x->cscConfig, sizeof csc.bytes);
    s->CSCConfigSet(&csc);
    if (awb) awb->CSCConfigUpdate(info->channel, x->cscConfig);
    DefaultConfigurationCSC2(info->channel);
    s->CSCGammaSet(DefaultGamma(), kGammaEntries);
    static_assert(sizeof kColorHistDefault == sizeof(sFEStatColorHistConfig));
    sFEStatColorHistConfig hist;
    memcpy(hist.bytes, kColorHistDefault, sizeof hist.bytes);
    s->ColorHistConfigSet(&hist);
    if (awb) awb->ColorHistConfigUpdate(info->channel, hist.bytes);
    return s->StatPixelOutputConfig(0, static_cast<uint32_t>(x->statPixelOutputSrc));
}

// The record takes the defaults even when the channel has no statistics control; only the sending
// is skipped.
int CDSControllerRilo::DefaultConfigurationCSC2(uint64_t ch) {
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!x) return 0;
    store(x->csc2Config, kCsc2Default);
    sFEStatCSC2Config c;
    memcpy(c.bytes, x->csc2Config, sizeof c.bytes);
    if (x->algoFEStat) x->algoFEStat->CSC2ConfigSet(&c);
    return 0;
}

// What the host replaced, each from the channel's record (the gamma's 257
// values copied there by the gamma row).
int CDSControllerRilo::UpdateSetFileParams(uint64_t ch) {
    // The flags are read and not cleared, so a later call sends the same values again.
    sDSCChannelInfoRilo* x = RiloChannel(ch);
    CAlgoControlFEStat* s = x ? x->algoFEStat : nullptr;
    if (!s) return 0;
    if (x->hostReplaced[kReplacedCsc]) {
        sFEStatCSCConfig c;
        memcpy(c.bytes, x->cscConfig, sizeof c.bytes);
        s->CSCConfigSet(&c);
    }
    if (x->hostReplaced[kReplacedColorHist]) {
        sFEStatColorHistConfig c;
        memcpy(c.bytes, x->colorHistConfig, sizeof c.bytes);
        s->ColorHistConfigSet(&c);
    }
    if (x->hostReplaced[kReplacedGamma]) s->CSCGammaSet(x->gammaTable, kGammaEntries);
    return 0;
}
