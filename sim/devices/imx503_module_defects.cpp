#include "sim/devices/imx503_module_defects.h"

#include <algorithm>
#include <array>

namespace sim::imx503 {

namespace {

struct Category {
    uint32_t count_at;
    bool wide_count;  // two bytes, big endian
    unsigned type_bits, step;
};
// Categories 0 to 8; `step` is the partner's distance (categories 1-3).
constexpr std::array<Category, 9> kCategories{{{0x14C1, false, 0, 0},
                                               {0x14C2, false, 2, 2},
                                               {0x14C3, false, 2, 4},
                                               {0x14C4, false, 1, 6},
                                               {0x14C5, false, 0, 0},
                                               {0x14C6, true, 0, 0},
                                               {0x14C8, false, 0, 0},
                                               {0x14C9, false, 0, 0},
                                               {0x14CA, false, 0, 0}}};

class BitReader {
public:
    BitReader(const std::vector<uint8_t>& bytes, uint64_t bit) : bytes_(bytes), bit_(bit) {}
    void fresh_byte() { bit_ = (bit_ + 7) / 8 * 8; }
    bool fits(unsigned n) const { return bit_ + n <= uint64_t{bytes_.size()} * 8; }
    uint32_t take(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++bit_) v = v << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
        return v;
    }

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t bit_;
};

// The pixels one record names, as (row, column) offsets from its own.
std::vector<std::array<int, 2>> record_pixels(unsigned category, uint32_t type) {
    if (category == 0) return {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const int s = static_cast<int>(kCategories[category].step);
    if (category == 1 || category == 2) {
        constexpr int kRows[4] = {0, 1, 1, 1}, kColumns[4] = {1, 1, 0, -1};
        return {{0, 0}, {kRows[type] * s, kColumns[type] * s}};
    }
    if (category == 3) return {{0, 0}, type ? std::array<int, 2>{0, s} : std::array<int, 2>{s, 0}};
    return {{0, 0}};
}

}  // namespace

std::vector<DefectPixel> module_defects(const std::vector<uint8_t>& nvm) {
    std::vector<DefectPixel> out;
    if (nvm.size() < kDefectRecords) return out;
    BitReader bits(nvm, uint64_t{kDefectRecords} * 8 + (uint64_t{nvm[kDefectCounts]} * 25 + 7) / 8 * 8);
    for (unsigned c = 0; c < kCategories.size(); ++c) {
        const Category& k = kCategories[c];
        const uint32_t count = k.wide_count ? uint32_t{nvm[k.count_at]} << 8 | nvm[k.count_at + 1] : nvm[k.count_at];
        if (!count) continue;
        bits.fresh_byte();
        for (uint32_t i = 0; i < count && bits.fits(25 + k.type_bits); ++i) {
            const int column = static_cast<int>(bits.take(13)) - static_cast<int>(kColumnCode);
            const int row = static_cast<int>(bits.take(12)) - static_cast<int>(kRowCode);
            const uint32_t type = bits.take(k.type_bits);
            for (const auto& [dr, dc] : record_pixels(c, type))
                if (row + dr >= 0 && column + dc >= 0)
                    out.push_back({static_cast<uint32_t>(row + dr), static_cast<uint32_t>(column + dc)});
        }
    }
    std::sort(out.begin(), out.end(), [](const DefectPixel& a, const DefectPixel& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace sim::imx503
