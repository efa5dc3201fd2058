// Back-end scaler 1 (0x260000) and its output DMAs 201 (luma) and 202
// (chroma): see IspBackEnd::write_scaler1.
#include <algorithm>

#include "sim/devices/isp_back_end.h"

namespace sim {

namespace {

// Bank 0 addresses: the code adds run.bank * kBankStride to reach another bank's copy.
constexpr uint64_t kControl = 0x260000, kOutput = 0x260008, kCropX = 0x26000C, kStepX = 0x260010, kCropY = 0x260014,
                   kStepY = 0x260018;
// Bit 0 of the control word switches the scaler off when set, so a control word of 0 leaves it on.
constexpr uint32_t kDisabled = 1;

// Along one axis: output sample i of `out` over the window [o, o + n) of
// the frame, as the range of scaler 0's picture (p samples over the frame's
// [o0, o0 + n0)) it covers, at least one sample.
void span(uint32_t i, uint32_t out, uint32_t o, uint32_t n, uint32_t o0, uint32_t n0, uint32_t p, uint32_t* a,
          uint32_t* b) {
    // Sample i's end is sample i + 1's start, so the window is covered without gaps. With o = 100,
    // n = 1000 and out = 4, sample 1 runs from 350 to 600.
    const uint64_t fa = o + uint64_t{n} * i / out, fb = o + uint64_t{n} * (i + 1) / out;
    // The start rounds down and the end up, so neighbours may share a sample: with o0 = 0, n0 =
    // 2000 and p = 500, 350 to 600 becomes 87 up to but not including 150, and sample 0 also takes
    // in 87. The subtraction is unsigned and needs o >= o0, which write_scaler1 checks first.
    const uint64_t pa = (fa - o0) * p / n0, pb = ((fb - o0) * p + n0 - 1) / n0;
    *a = static_cast<uint32_t>(std::min<uint64_t>(pa, p - 1));
    *b = static_cast<uint32_t>(std::clamp<uint64_t>(pb, *a + 1, p));
}

}  // namespace

bool IspBackEnd::scaler1_window(const RegisterFile& space, unsigned bank, uint32_t width, uint32_t height,
                                uint32_t out_width, uint32_t out_height, Window* w) {
    auto at = [&](uint64_t reg) { return space.reg(reg + bank * kBankStride); };
    const uint32_t step_x = at(kStepX) & 0xFFFFFF, step_y = at(kStepY) & 0xFFFFFF;
    w->x = at(kCropX) >> 16 & 0x3FFF;
    w->y = at(kCropY) >> 16 & 0x3FFF;
    // Checked before the subtractions below, which would wrap for a start beyond the frame.
    if (w->x >= width || w->y >= height) return false;
    // The step is 16.16 fixed point, frame samples per output sample, and the product is rounded:
    // 640 outputs at 0x18000 (1.5) cover 960. A step of 0 takes all that is left of the frame.
    auto extent = [](uint32_t out, uint32_t step, uint32_t rest) {
        return step ? static_cast<uint32_t>((uint64_t{out} * step + 0x8000) >> 16) : rest;
    };
    w->width = extent(out_width, step_x, width - w->x);
    w->height = extent(out_height, step_y, height - w->y);
    return w->width && w->height && w->width <= width - w->x && w->height <= height - w->y;
}

IspBackEnd::Yuv IspBackEnd::box_luma(const Yuv& p, const Window& win0, const Window& win1, uint32_t out_width,
                                     uint32_t out_height) {
    Yuv o;
    o.width = out_width, o.height = out_height;
    o.y.resize(size_t{out_width} * out_height);
    // The column ranges are the same for each row, so they are worked out once.
    std::vector<uint32_t> xa(out_width), xb(out_width);
    for (uint32_t x = 0; x < out_width; ++x)
        span(x, out_width, win1.x, win1.width, win0.x, win0.width, p.width, &xa[x], &xb[x]);
    for (uint32_t y = 0; y < out_height; ++y) {
        uint32_t ya = 0, yb = 0;
        span(y, out_height, win1.y, win1.height, win0.y, win0.height, p.height, &ya, &yb);
        for (uint32_t x = 0; x < out_width; ++x) {
            uint64_t sum = 0;
            for (uint32_t r = ya; r < yb; ++r)
                for (uint32_t c = xa[x]; c < xb[x]; ++c) sum += p.y[size_t{r} * p.width + c];
            // span gives at least one sample each way, so n is never 0. Adding n / 2 rounds halves
            // up: a sum of 10 over 4 samples gives 3.
            const uint64_t n = uint64_t{yb - ya} * (xb[x] - xa[x]);
            o.y[size_t{y} * out_width + x] = static_cast<uint8_t>((sum + n / 2) / n);
        }
    }
    return o;
}

// An unrouted scaler or a disabled DMA returns without a note; a later refusal leaves its reason
// in scaler1_note, and run.scaler1 is set only once the picture is written.
void IspBackEnd::write_scaler1(Run& run, const Yuv& picture, const Window& win0, uint32_t width, uint32_t height) {
    const Dma luma = dma(space_, kScaler1LumaBlock, run.bank, kKind4FormatWord);
    if (!luma.enable || !run.scaler1_routed) return;
    auto refuse = [&](const std::string& why) { run.scaler1_note = why; };
    if (space_.reg(kControl + run.bank * kBankStride) & kDisabled) return refuse("scaler 1 off");
    // Luma alone, in 8 or 16 bits as scaler 0's: DMA 202 is not read.
    if (luma.format != kLumaOnly && luma.format != kLuma16)
        return refuse("scaler 1 format " + std::to_string(luma.format) + " not modelled");
    // Width in bits 0-12, height in bits 16-28: 0x02D00500 is 1280 x 720.
    const uint32_t out = space_.reg(kOutput + run.bank * kBankStride);
    const uint32_t ow = out & 0x1FFF, oh = out >> 16 & 0x1FFF;
    if (!ow || !oh || ow != luma.width || oh != luma.height) return refuse("scaler 1 size not its DMA's");
    // The picture holds only what scaler 0's window covers, so this window has to lie wholly
    // inside it.
    Window w;
    if (!scaler1_window(space_, run.bank, width, height, ow, oh, &w) || w.x < win0.x || w.y < win0.y ||
        w.x + w.width > win0.x + win0.width || w.y + w.height > win0.y + win0.height)
        return refuse("scaler 1 window outside scaler 0's");
    const Yuv p = box_luma(picture, win0, w, ow, oh);
    std::string note;
    if (!write_yuv(luma, Dma{}, p, &note)) return refuse("scaler 1 output buffer outside DRAM or below a line");
    run.scaler1 = true;
    run.scaler1_format = luma.format;
}

}  // namespace sim
