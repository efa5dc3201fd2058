// SPI register image ("dev_spi_common"): turns a client's transfer settings
// into the eight words loaded into the controller. Pure computation on the
// caller's buffers; any context. A value outside its list (mode, mode-1
// parameter, clock select, clock mode bits, word size) answers 0x80000001,
// with the words built so far left in place. The always-on form also refuses
// a zero bit rate and fills the divider words 5 and 6; the bus driver's form
// takes a zero rate as divider 0 and leaves them 0.
#include "spi/spi_image.h"

namespace {

enum ImageWord : unsigned {
    kConfig = 0,
    kWordOne = 1,
    kDivider = 2,
    kDelay1 = 4,
    kOddDivider = 5,
    kDividerLess1 = 6,
    kDelay2 = 7,
};

constexpr uint32_t kAlways = 0x18;
constexpr uint32_t kMode0 = 0x40000, kMode1 = 0x1FA0, kMode2 = 0x40040;
constexpr unsigned kMode1ParameterShift = 17;
constexpr uint32_t kWord16 = 1u << 15, kWord32 = 1u << 16;
constexpr uint32_t kFlag1Clear = 1u << 13, kFlag2Set = 1u << 19, kClockASelected = 1u << 14;
constexpr uint32_t kClockModeA = 1u << 2, kClockModeB = 1u << 1, kFlag3Set = 1u << 0;
constexpr uint32_t kOddBit = 1u << 4, kOddSymmetric = 1u << 0;
constexpr uint32_t kWordOneDefault = 1, kWordOneFlagged = 3;
constexpr uint64_t kUsPerSecond = 1000000;

bool is_bit(uint32_t v) { return v <= 1; }

ziv_status_t fold_mode(const ziv_spi_settings* s, uint32_t* config) {
    switch (s->mode) {
        case 0: *config |= kMode0; return ZIV_ST_OK;
        case 2: *config |= kMode2; return ZIV_ST_OK;
        case 1: break;
        default: return ZIV_ST_INVALID_PARAMETER;
    }
    uint32_t p = s->mode1_parameter;
    if (p != 1 && p != 4 && p != 8) return ZIV_ST_INVALID_PARAMETER;
    *config |= kMode1 | (p << kMode1ParameterShift);
    return ZIV_ST_OK;
}

ziv_status_t fold_word_size(uint32_t bits, uint32_t* config) {
    switch (bits) {
        case 8: return ZIV_ST_OK;
        case 16: *config |= kWord16; return ZIV_ST_OK;
        case 32: *config |= kWord32; return ZIV_ST_OK;
        default: return ZIV_ST_INVALID_PARAMETER;
    }
}

uint32_t clock_b_cycles(const ziv_spi_image_params* p, uint32_t us) {
    return static_cast<uint32_t>(static_cast<uint64_t>(p->clock_b_hz) * us / kUsPerSecond);
}

// An odd divider needs bit 4, and bit 0 as well unless exactly one clock
// mode bit is set.
uint32_t odd_divider_word(uint32_t divider, const ziv_spi_settings* s) {
    if ((divider & 1) == 0) return 0;
    bool exactly_one = (s->clock_mode_a ^ s->clock_mode_b) != 0;
    return kOddBit | (exactly_one ? 0 : kOddSymmetric);
}

}  // namespace

ziv_status_t _ziv_spi_build_image(const ZIV_dev_spi* spi, const ziv_spi_settings* s, uint32_t* image) {
    const ziv_spi_image_params p = {spi->clock_a_hz, spi->clock_b_hz, spi->flag ? kWordOneFlagged : kWordOneDefault,
                                    true};
    return _ziv_spi_compute_image(&p, s, image);
}

ziv_status_t _ziv_spi_compute_image(const ziv_spi_image_params* p, const ziv_spi_settings* s, uint32_t* image) {
    if (s == nullptr || image == nullptr) return ZIV_ST_INVALID_PARAMETER;
    for (unsigned i = 0; i < ZIV_SPI_IMAGE_WORDS; ++i) image[i] = 0;
    image[kWordOne] = p->word_one;
    uint32_t& config = image[kConfig];
    config = kAlways;
    ziv_status_t st = fold_mode(s, &config);
    if (st != ZIV_ST_OK) return st;
    if (s->clock_select != ZIV_SPI_CLOCK_A && s->clock_select != ZIV_SPI_CLOCK_B) return ZIV_ST_INVALID_PARAMETER;
    if (s->clock_select == ZIV_SPI_CLOCK_A) config |= kClockASelected;
    // A zero bit rate has no divider: refused or taken as 0, never divided by.
    if (s->bit_rate_hz == 0 && p->divider_words) return ZIV_ST_INVALID_PARAMETER;
    uint32_t clock = s->clock_select == ZIV_SPI_CLOCK_A ? p->clock_a_hz : p->clock_b_hz;
    uint32_t divider = s->bit_rate_hz != 0 ? clock / s->bit_rate_hz : 0;
    image[kDivider] = divider;
    if (p->divider_words) image[kDividerLess1] = divider - 1;
    if (!is_bit(s->clock_mode_a)) return ZIV_ST_INVALID_PARAMETER;
    if (s->clock_mode_a) config |= kClockModeA;
    if (!is_bit(s->clock_mode_b)) return ZIV_ST_INVALID_PARAMETER;
    if (s->clock_mode_b) config |= kClockModeB;
    if (p->divider_words) image[kOddDivider] = odd_divider_word(divider, s);
    st = fold_word_size(s->word_bits, &config);
    if (st != ZIV_ST_OK) return st;
    if (!s->flag1) config |= kFlag1Clear;
    if (s->flag2) config |= kFlag2Set;
    if (s->flag3) config |= kFlag3Set;
    // The delays count clock B cycles, whichever clock drives the divider.
    image[kDelay1] = clock_b_cycles(p, s->delay1_us);
    image[kDelay2] = clock_b_cycles(p, s->delay2_us);
    return ZIV_ST_OK;
}
