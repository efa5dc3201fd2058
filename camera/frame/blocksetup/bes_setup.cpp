/*
 * Programs the back-end scaler for one frame and reports what was switched on. BESSetup drives the
 * rest: it derives the tap mode and the wide-GDC choice, programs the frame's main output and then
 * output 1, writes the warp set-up, and finally picks the two pipe selections. The frame flags
 * decide the routes, while the channel's configuration gives sizes and formats and remembers
 * output 1's last scaling steps, so the same configuration object must be passed from frame to
 * frame.
 */
#include "camera/frame/blocksetup/bes_setup.h"

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"

namespace ridez {

// The bounds are exclusive: a width of 2304 gives 1 and 2305 gives 0.
uint32_t VertTapMode(uint32_t w) { return w > 2304 ? 0 : w > 1536 ? 1 : w > 1152 ? 2 : 3; }

uint32_t DmaPixelFormat(uint32_t format) {
    // The entries must stay one byte wide, since sizeof below doubles as the entry count.
    static constexpr uint8_t kCode[] = {16, 18, 17, 19, 20, 21, 5};
    return format < sizeof kCode ? kCode[format] : kNoDmaFormat;
}

uint32_t DdaStep(uint32_t crop, uint32_t out) {
    // One extra fraction bit is kept, then rounded away: 2 onto 3 gives 262144 / 3 = 87381, and
    // (87381 + 1) >> 1 = 43691. The shift needs 64 bits once the crop reaches 32768. An output
    // size of 0 gives 0 instead of a division by zero.
    return out ? static_cast<uint32_t>(((static_cast<uint64_t>(crop) << 17) / out + 1) >> 1) : 0;
}

void InputCrop(uint32_t width, uint32_t height, const uint16_t crop[4], const uint16_t frame[2], uint32_t out[4]) {
    out[0] = out[1] = 0, out[2] = width, out[3] = height;
    // The whole input set above stands for an absent crop. Inputs below 2 also stop here, as width
    // - 2 would wrap.
    if (!crop[2] || !crop[3] || !frame[0] || !frame[1] || width < 2 || height < 2) return;
    auto scale = [](uint32_t v, uint32_t to, uint32_t from) {
        // Rounds down to even: 103 in a 4000-wide frame on a 2000-wide input gives 51, then 50.
        return static_cast<uint32_t>(uint64_t{v} * to / from) & ~1u;
    };
    const uint32_t x = scale(crop[0], width, frame[0]), y = scale(crop[1], height, frame[1]);
    // The origin stops at least 2 short of the far edge, so the room left below can hold the
    // minimum size of 2.
    out[0] = x < width - 2 ? x : (width - 2) & ~1u;
    out[1] = y < height - 2 ? y : (height - 2) & ~1u;
    const uint32_t w = scale(crop[2], width, frame[0]), h = scale(crop[3], height, frame[1]);
    const uint32_t roomW = width - out[0], roomH = height - out[1];
    out[2] = w < 2 ? 2 : w < roomW ? w : roomW;
    out[3] = h < 2 ? 2 : h < roomH ? h : roomH;
}

namespace {

void PipeSelect(CIspHWRegConfig* config, uint32_t index, uint32_t code) {
    if (config) config->WriteRegValue(ispreg::kPipeSelFirst[index], code);
}

// An output whose format has no DMA code would reach the DMA as 255: it is
// left off for the frame.
bool FormatUsable(const sBesFrame& f, uint32_t output, uint32_t format) {
    if (DmaPixelFormat(format) != kNoDmaFormat) return true;
    CLogger::Print("ALGO ERR: ch %llu: output %u format %u unknown, output off\n",
                   static_cast<unsigned long long>(f.channel), output, format);
    return false;
}

void ColourOutputSelect(CISPCLRProcDrvRidez* clr, uint32_t format) {
    if (!clr) return;
    if (format == 1 || format == 3) clr->OutputSelConfig(0, 1);
    else clr->OutputSelConfig(1, 2);
}

// Returns false before touching any register, which leaves pipe22 at the caller's value. The
// enable flag is tested for output 0; a still's output 2 goes ahead without it.
bool MainOutput(CISPBESProcDrvRidez& bes, CISPCLRProcDrvRidez* clr, sBesConfig& cfg, const sBesFrame& f, bool wideGdc,
                uint32_t& pipe22) {
    const uint32_t k = f.still ? 2 : 0;
    const sBesOutput& o = cfg.out[k];
    if (f.reprocess || (k == 0 && !o.enable) || !FormatUsable(f, k, o.format)) return false;
    const uint32_t dma = (f.tileGdc || f.yuvReplay) ? DmaPixelFormat(o.format) : 18;
    // A YUV replay takes the picture at its output size from the origin, so its scaling is 1:1 and
    // the configured crop is ignored.
    const uint32_t x = f.yuvReplay ? 0 : o.crop[0], y = f.yuvReplay ? 0 : o.crop[1];
    const uint32_t w = f.yuvReplay ? o.width : o.crop[2], h = f.yuvReplay ? o.height : o.crop[3];
    bes.SetScalerCropStart(static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    bes.SetOutputPictureSizeFormat(static_cast<uint16_t>(w), static_cast<uint16_t>(h), o.width, o.height, o.pad,
                                   o.format, 0, 0, 0, true, 0, dma, wideGdc, 0, 0);
    // Bits 2 and 13 are decided afresh for the frame; the other bits of the warp word are kept as
    // read.
    uint32_t word = bes.GetWarpConfig() & ~(1u << 2 | 1u << 13);
    if (cfg.out[0].format == 4 || cfg.out[0].format == 5) word |= 1u << 2;
    if (f.tileGdc && !f.yuvReplay) {
        bes.SetWarpConfig(word);
        pipe22 = 34;
        ColourOutputSelect(clr, cfg.out[0].format);
    } else {
        bes.SetWarpConfig(word | 0x2000);
        pipe22 = f.yuvReplay ? 36 : 31;
    }
    return true;
}

bool AuxOutput(CISPBESProcDrvRidez& bes, sBesConfig& cfg, const sBesFrame& f) {
    const sBesOutput& o = cfg.out[1];
    if (!o.enable || f.replayFromMemory || !FormatUsable(f, 1, o.format)) return false;
    const uint32_t x = f.yuvReplay ? 0 : o.crop[0], y = f.yuvReplay ? 0 : o.crop[1];
    const uint32_t w = f.yuvReplay ? o.width : o.crop[2], h = f.yuvReplay ? o.height : o.crop[3];
    bes.SetScalerCropStart(static_cast<int16_t>(x), static_cast<int16_t>(y), 1);
    const uint32_t dx = DdaStep(w, o.width), dy = DdaStep(h, o.height);
    // Compares the steps, not the sizes: going from 1920 onto 960 to 1280 onto 640 keeps 131072
    // and asks for no reload. The comparison must come before the new steps are stored.
    const bool reload = dx != cfg.auxDda[0] || dy != cfg.auxDda[1];
    cfg.auxDda[0] = dx, cfg.auxDda[1] = dy;
    uint32_t dma = 18;
    if (f.yuvReplay) dma = DmaPixelFormat(o.format);
    else if (f.tileGdc && cfg.auxCascade) dma = DmaPixelFormat(cfg.out[0].format);
    bes.SetOutputPictureSizeFormat(static_cast<uint16_t>(w), static_cast<uint16_t>(h), o.width, o.height, o.pad,
                                   o.format, 0, 0, 1, reload, 0, dma, false, 0, 0);
    return true;
}

// The eighth argument differs between the two calls. The first call's values follow the tile GDC,
// unless a YUV replay overrides it; the second's depend on the taps alone.
void WarpSetup(CISPBESProcDrvRidez& bes, const sBesFrame& f, uint32_t taps, bool wideGdc) {
    uint32_t a[12] = {0, 0, 0, 7, taps, 0, 0, 0, 1, 0, 0, 0};
    if (f.tileGdc && !f.yuvReplay) {
        a[3] = wideGdc ? 2 : 7, a[8] = 0, a[10] = f.m3Enable ? 3 : 1, a[11] = 1;
    }
    bes.SetupWarpConfig(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
    bes.SetupWarpConfig(0, 0, 0, 7, taps, 0, 0, 1, 1, 0, 0, 0);
}

}  // namespace

sBesResult BESSetup(CISPBESProcDrvRidez& bes, CISPCLRProcDrvRidez* clr, sBesConfig& cfg, const sBesFrame& f,
                    CIspHWRegConfig* config) {
    sBesResult r{};
    r.taps = VertTapMode(cfg.inputWidth);
    r.wideGdc = (cfg.inputWidth > 2304 || f.channel == 2) && f.tileGdc && f.m3Enable;
    bes.EnableScaler(true, 0);
    bes.EnableScaler(true, 1);
    // Preset because MainOutput leaves it alone when the output is off, and the selection is
    // written either way.
    r.pipe22 = 31;
    r.outputOn[0] = MainOutput(bes, clr, cfg, f, r.wideGdc, r.pipe22);
    r.outputOn[1] = AuxOutput(bes, cfg, f);
    bes.SetAuxPyrProcConfig(false, false, 0, 0);
    WarpSetup(bes, f, r.taps, r.wideGdc);
    if (cfg.auxCascade == 1 || (cfg.auxCascade == 2 && f.flowTileGdc)) {
        // In the cascade output 1 reads output 0's picture, so its source size is output 0's
        // output size.
        bes.SetSrcSize(cfg.out[0].width, cfg.out[0].height, 1);
        r.pipe21 = 35;
    } else {
        r.pipe21 = f.yuvReplay ? 32 : 31;
    }
    PipeSelect(config, 22, r.pipe22);
    PipeSelect(config, 21, r.pipe21);
    return r;
}

}  // namespace ridez
