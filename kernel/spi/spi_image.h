// The register image of a transfer, shared by the SPI control operation.
#pragma once
#include "ziv/spi.h"

// Clears `image`, then folds the settings into it in their order; the first
// value outside its list answers 0x80000001 and leaves the image partly built.
ziv_status_t _ziv_spi_build_image(const ZIV_dev_spi* spi, const ziv_spi_settings* settings, uint32_t* image);
