/*
 * Runs the four channel sets from fixed tables of register blocks, one set after another. For each
 * channel it decodes the DMA registers, matches the programmed size to a pyramid level, then
 * copies that level into DRAM or sums the bytes already there. All sets share one pyramid, built
 * from the picture when a channel first needs it. A channel that can't be moved records a reason
 * and the rest carry on. The outcome is gathered per set and can then be turned into a line of
 * text.
 */
#include "sim/devices/isp_fusion_dma.h"

#include <algorithm>
#include <optional>

#include "sim/devices/isp_back_end.h"

namespace sim {

namespace {

// Entry i of a table belongs to channel i of its set, so its printed number is the set's first
// number plus i: 0x3501F8 is channel 164.
constexpr uint64_t kRasterWriteBlocks[] = {0x3501A4, 0x3501F8, 0x35024C, 0x3502A0, 0x3502F4, 0x350348, 0x35039C};
constexpr uint64_t kRasterReadBlocks[] = {0x340110, 0x340154, 0x340198, 0x3401DC, 0x340220, 0x340264, 0x3402A8};
// The first three blocks are 0x68 apart instead of 0x44, because their compression registers
// follow at +0x44.
constexpr uint64_t kReferenceReadBlocks[] = {0x3402F0, 0x340358, 0x3403C0, 0x340428, 0x34046C, 0x3404B0, 0x3404F4};
constexpr uint64_t kReferenceWriteBlocks[] = {0x3503F4, 0x350470, 0x3504EC, 0x350568, 0x3505BC, 0x350610, 0x350664};
// The compression blocks of the first three reference channels: kind 3
// (control at word 3) behind the reads, kind 7 (control at word 0) behind
// the writes.
constexpr uint64_t kReadCompressionAt = 0x44, kWriteCompressionAt = 0x54;
// Word indexes, not byte offsets: channel 133's control is at 0x3402F0 + 0x44 + 4 * 3 = 0x340340.
constexpr unsigned kKind3Control = 3, kKind7Control = 0;
// An index within a set, so it means channels 165, 128, 135 and 172.
constexpr unsigned kChromaChannel = 2;

// The pyramid's planes: luma levels 0-5 and each level's Cb and Cr.
struct Levels {
    std::vector<uint8_t> y[IspFusionDma::kLevels], cb[IspFusionDma::kLevels], cr[IspFusionDma::kLevels];
    // A level that is never made keeps width 0, which level_of skips.
    uint32_t width[IspFusionDma::kLevels] = {}, height[IspFusionDma::kLevels] = {};
    uint32_t chroma_width[IspFusionDma::kLevels] = {}, chroma_height[IspFusionDma::kLevels] = {};
};

Levels levels_of(const IspFusionDma::Picture& p) {
    Levels l;
    l.y[0] = p.y;
    l.width[0] = p.width, l.height[0] = p.height;
    const uint32_t cw = p.width / 2, ch = p.chroma_lines;
    // resize fills with zeros, so samples for which uv is too short stay 0.
    l.cb[0].resize(size_t{cw} * ch), l.cr[0].resize(size_t{cw} * ch);
    for (size_t i = 0; i < size_t{cw} * ch && 2 * i + 1 < p.uv.size(); ++i)
        l.cb[0][i] = p.uv[2 * i], l.cr[0][i] = p.uv[2 * i + 1];
    l.chroma_width[0] = cw, l.chroma_height[0] = ch;
    for (unsigned k = 1; k < IspFusionDma::kLevels; ++k) {
        // Luma too small to halve ends the pyramid, while chroma that runs out first only skips
        // its own planes and lets luma go on.
        if (l.width[k - 1] < 2 || l.height[k - 1] < 2) break;
        l.y[k] = IspBackEnd::half(l.y[k - 1], l.width[k - 1], l.height[k - 1], &l.width[k], &l.height[k]);
        if (l.chroma_width[k - 1] < 2 || l.chroma_height[k - 1] < 2) continue;
        l.cb[k] = IspBackEnd::half(l.cb[k - 1], l.chroma_width[k - 1], l.chroma_height[k - 1], &l.chroma_width[k],
                                   &l.chroma_height[k]);
        l.cr[k] = IspBackEnd::half(l.cr[k - 1], l.chroma_width[k - 1], l.chroma_height[k - 1], &l.chroma_width[k],
                                   &l.chroma_height[k]);
    }
    return l;
}

// The pyramid made at the first channel that moves one: most runs have every
// channel off, and a full-size picture's levels are tens of megabytes.
class LazyLevels {
public:
    // Keeps a reference, so the picture must outlive this object.
    explicit LazyLevels(const IspFusionDma::Picture& p) : picture_(p) {}
    const Levels& get() {
        if (!levels_) levels_ = levels_of(picture_);
        return *levels_;
    }

private:
    const IspFusionDma::Picture& picture_;
    std::optional<Levels> levels_;
};

// The level a channel of this size carries, or -1.
int level_of(const Levels& l, uint32_t width, uint32_t height) {
    // Each level is smaller than the one before in both directions, so at most one can match: for
    // a 1920x1080 picture, 960x540 gives 1.
    for (unsigned k = 0; k < IspFusionDma::kLevels; ++k)
        if (l.width[k] && l.width[k] == width && l.height[k] == height) return static_cast<int>(k);
    return -1;
}

bool compressed(const RegisterFile& space, uint64_t block, unsigned bank, unsigned control) {
    return space.reg(block + 4 * control + bank * IspBackEnd::kBankStride) & 1;
}

// Moves one channel: `write` the level into DRAM, else adds up what is there.
IspFusionDma::Channel move(const RegisterFile& space, Dram& dram, unsigned bank, uint64_t block, unsigned format_word,
                           bool chroma, bool write, bool packed, LazyLevels& lazy) {
    // The checks run from cheap to costly. The size is stored before the first refusal so that the
    // text line can show it beside the reason.
    IspFusionDma::Channel c;
    const IspBackEnd::Dma d = IspBackEnd::dma(space, block, bank, format_word);
    c.on = d.enable;
    if (!c.on) return c;
    c.width = d.width, c.height = d.height;
    // Tested before lazy.get(), so a compressed channel doesn't cause the pyramid to be built.
    if (packed) {
        c.note = "compressed layout not modelled";
        return c;
    }
    const Levels& levels = lazy.get();
    const int k = level_of(levels, d.width, d.height);
    if (k < 0) {
        c.note = "not a level";
        return c;
    }
    // A chroma channel is programmed with the luma level's size: its width already counts Cb and
    // Cr bytes together, and only the lines are halved, 135 becoming 68.
    const uint32_t lines = chroma ? (d.height + 1) / 2 : d.height;
    // With x + width within the stride, the last line also ends inside the view taken below, which
    // spans whole strides from the address through line y + lines - 1.
    if (d.stride < d.x + d.width) {
        c.note = "stride below the line";
        return c;
    }
    uint8_t* at = dram.master_view(d.address, uint64_t{d.stride} * (d.y + lines));
    if (!at) {
        c.note = "outside DRAM";
        return c;
    }
    for (uint32_t r = 0; r < lines; ++r) {
        uint8_t* line = at + uint64_t{d.stride} * (d.y + r) + d.x;
        for (uint32_t x = 0; x < d.width; ++x) {
            if (write) {
                // Stays 0 where the channel reaches past the level's chroma planes.
                uint8_t v = 0;
                if (!chroma) {
                    v = levels.y[k][size_t{r} * levels.width[k] + x];
                } else if (r < levels.chroma_height[k] && x / 2 < levels.chroma_width[k]) {
                    // Even bytes are Cb and odd ones Cr of the same pair: bytes 6 and 7 both come
                    // from column 3.
                    const size_t i = size_t{r} * levels.chroma_width[k] + x / 2;
                    v = x & 1 ? levels.cr[k][i] : levels.cb[k][i];
                }
                line[x] = v;
            }
            // Summed from DRAM after any write, so the same line serves both directions.
            c.sum += line[x];
        }
    }
    c.moved = true;
    return c;
}

// A compression_at of 0 means the set has no compression registers; otherwise only its first three
// channels are checked for them.
void move_set(const RegisterFile& space, Dram& dram, unsigned bank, const uint64_t (&blocks)[IspFusionDma::kChannels],
              unsigned format_word, bool write, uint64_t compression_at, unsigned control, LazyLevels& levels,
              IspFusionDma::Channel (&out)[IspFusionDma::kChannels]) {
    for (unsigned i = 0; i < IspFusionDma::kChannels; ++i) {
        const bool packed = compression_at && i < 3 && compressed(space, blocks[i] + compression_at, bank, control);
        out[i] = move(space, dram, bank, blocks[i], format_word, i == kChromaChannel, write, packed, levels);
    }
}

}  // namespace

bool IspFusionDma::Result::any() const {
    for (unsigned i = 0; i < kChannels; ++i)
        if (raster_write[i].on || raster_read[i].on || reference_read[i].on || reference_write[i].on) return true;
    return false;
}

IspFusionDma::Result IspFusionDma::run(const RegisterFile& space, Dram& dram, unsigned bank, const Picture& picture) {
    Result r;
    LazyLevels levels(picture);
    constexpr unsigned k0 = IspBackEnd::kKind0FormatWord, k4 = IspBackEnd::kKind4FormatWord;
    // Written before the raster reads, so a read channel aimed at the same buffer sums this run's
    // bytes.
    move_set(space, dram, bank, kRasterWriteBlocks, k4, true, 0, 0, levels, r.raster_write);
    move_set(space, dram, bank, kRasterReadBlocks, k0, false, 0, 0, levels, r.raster_read);
    move_set(space, dram, bank, kReferenceReadBlocks, k0, false, kReadCompressionAt, kKind3Control, levels,
             r.reference_read);
    move_set(space, dram, bank, kReferenceWriteBlocks, k4, true, kWriteCompressionAt, kKind7Control, levels,
             r.reference_write);
    return r;
}

std::string IspFusionDma::line(const Result& r) {
    // Past this point at least one channel is on, so the text is sure to end in the comma removed
    // at the end.
    if (!r.any()) return {};
    std::string text = "; fusion";
    // `first` is the number of the set's channel 0. Channels that are off are skipped but still
    // count, so the numbers stay right.
    auto set = [&](const Channel(&c)[kChannels], uint32_t first) {
        for (unsigned i = 0; i < kChannels; ++i) {
            if (!c[i].on) continue;
            text +=
                " " + std::to_string(first + i) + " " + std::to_string(c[i].width) + "x" + std::to_string(c[i].height);
            text += c[i].moved ? " sum " + std::to_string(c[i].sum) : " not moved: " + c[i].note;
            text += ",";
        }
    };
    set(r.raster_write, kRasterWrite);
    set(r.raster_read, kRasterRead);
    set(r.reference_read, kReferenceRead);
    set(r.reference_write, kReferenceWrite);
    if (text.back() == ',') text.pop_back();
    return text;
}

}  // namespace sim
