// SPI controller device kind (7 slots; everything goes through control):
// maps the controller, programs its idle time, resets it on request and
// turns a client's transfer settings into the eight-word register image the
// client loads itself. The driver moves no data.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"

#define ZIV_SPI_SLOTS 7u
#define ZIV_SPI_IMAGE_WORDS 8u

// Kind-specific control operation: argument = const ziv_spi_settings*,
// out = uint32_t[ZIV_SPI_IMAGE_WORDS].
enum : uint32_t { ZIV_SPI_OP_BUILD_IMAGE = 23 };

enum : uint32_t {
    ZIV_SPI_CLOCK_A = 0,
    ZIV_SPI_CLOCK_B = 1,
};

// A client's transfer settings, in the order the image is built from them.
typedef struct ziv_spi_settings {
    uint32_t mode;            // 0, 1 or 2
    uint32_t mode1_parameter; // 1, 4 or 8 (read in mode 1 only)
    uint32_t clock_select;    // ZIV_SPI_CLOCK_A or ZIV_SPI_CLOCK_B
    uint32_t bit_rate_hz;
    uint32_t clock_mode_a;    // 0 or 1
    uint32_t clock_mode_b;    // 0 or 1
    uint32_t word_bits;       // 8, 16 or 32
    uint8_t flag1;
    uint8_t flag2;
    uint8_t flag3;
    uint32_t delay1_us;
    uint32_t delay2_us;
} ziv_spi_settings;
static_assert(sizeof(ziv_spi_settings) == 40, "settings layout");
static_assert(offsetof(ziv_spi_settings, flag1) == 28 && offsetof(ziv_spi_settings, delay1_us) == 32,
              "settings layout");

// The SPI device record.
typedef struct ZIV_dev_spi {
    _ziv_device base;
    uint32_t clock_a_hz;
    uint32_t clock_b_hz;
    uint32_t idle_time_us;
    uint8_t flag;  // image word 1: 0 gives 1, non-zero 3
    _ziv_lock lock;
} ZIV_dev_spi;

#ifdef __cplusplus
extern "C" {
#endif

// The always-on image's controller (window 0x24A850000, 0x84 bytes).
extern ZIV_dev_spi ZIV_dev_spi_0;

#ifdef __cplusplus
}
#endif
