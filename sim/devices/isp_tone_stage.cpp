/*
 * Bends RGB values in place through curves copied from the gamma table and counts linear values
 * into histograms stored back in table memory. The curve is a copy, so later table writes do not
 * reach a stage already read; histograms must be counted before apply() overwrites the linear
 * values.
 */
#include "sim/devices/isp_tone_stage.h"

#include <algorithm>

namespace sim {

IspToneStage IspToneStage::read(const RegisterFile& space, const IspTablePorts* ports, unsigned bank) {
    IspToneStage s;
    if (!ports || (space.reg(kGammaControl + bank * kBankStride) & 1)) return s;
    s.curve.resize(3 * kEntries);
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 0; i < kEntries; ++i)
            s.curve[c * kEntries + i] = static_cast<uint16_t>(ports->entry(bank, kGammaTable, c, i));
    s.on = std::any_of(s.curve.begin(), s.curve.end(), [](uint16_t v) { return v != 0; });
    if (!s.on) s.curve.clear();
    return s;
}

void IspToneStage::apply(std::vector<uint16_t>& rgb) const {
    if (!on || curve.size() != 3 * kEntries) return;
    for (size_t k = 0; k < rgb.size(); ++k) {
        const uint16_t* t = &curve[(k % 3) * kEntries];
        const uint32_t v = rgb[k], i = v >> 8, f = v & 255;
        // For v = 0x1280, i is 18 and f is 128, halfway between T[18] and T[19]. The top i is 255,
        // hence the 257th entry.
        rgb[k] = static_cast<uint16_t>(((256 - f) * t[i] + f * t[i + 1] + 128) >> 8);
    }
}

std::vector<uint32_t> IspToneStage::histogram(const std::vector<uint16_t>& rgb) {
    std::vector<uint32_t> bins(4 * kBins);
    count(rgb.data(), rgb.size(), true, bins);
    return bins;
}

void IspToneStage::count(const uint16_t* rgb, size_t values, bool add, std::vector<uint32_t>& bins) {
    if (bins.size() != 4 * kBins) return;
    // Taking out wraps as adding does: counts that went in come out whole.
    const uint32_t step = add ? 1u : ~0u;
    // An incomplete triple at the end is left out.
    for (size_t k = 0; k + 2 < values; k += 3) {
        const uint32_t r = rgb[k], g = rgb[k + 1], b = rgb[k + 2];
        bins[r >> 8] += step;
        bins[kBins + (g >> 8)] += step;
        bins[2 * kBins + (b >> 8)] += step;
        // The weights add up to 10000, so luma stays within 16 bits and its bin below 256; the
        // weighted sum fits 32 bits.
        bins[3 * kBins + ((2126 * r + 7152 * g + 722 * b) / 10000 >> 8)] += step;
    }
}

void IspToneStage::write_histogram(IspTablePorts* ports, unsigned bank, const std::vector<uint32_t>& bins) {
    if (!ports) return;
    const unsigned n = std::min<unsigned>(ports->entries(kHistTable), static_cast<unsigned>(bins.size()));
    for (unsigned i = 0; i < n; ++i) ports->set_entry(bank, kHistTable, 0, i, bins[i]);
}

std::string IspToneStage::line() const {
    if (!on) return "";
    std::string text = "; TC on";
    for (uint16_t v : curve) text += " " + std::to_string(v);
    return text;
}

}  // namespace sim
