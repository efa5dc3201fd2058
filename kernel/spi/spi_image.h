// The register image of a transfer, shared by the SPI control operation.
#pragma once
#include "ziv/spi.h"

// The clocks and the variant of a computation.
typedef struct ziv_spi_image_params {
    uint32_t clock_a_hz;
    uint32_t clock_b_hz;
    uint32_t word_one;   // image word 1 (pin control)
    bool divider_words;  // words 5 and 6 filled, zero bit rate refused
} ziv_spi_image_params;

ziv_status_t _ziv_spi_compute_image(const ziv_spi_image_params* params, const ziv_spi_settings* settings,
                                    uint32_t* image);

// The always-on controller's image. Clears `image`, then folds the settings into it in their order; the first
// value outside its list answers 0x80000001 and leaves the image partly built.
ziv_status_t _ziv_spi_build_image(const ZIV_dev_spi* spi, const ziv_spi_settings* settings, uint32_t* image);
