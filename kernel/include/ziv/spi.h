// SPI controller device kinds. The always-on set-up kind (7 slots;
// everything goes through control) maps the controller, programs its idle
// time, resets it on request and turns a client's transfer settings into the
// eight-word register image the client loads itself; it moves no data. The
// bus kind (`dev_spi`, 4 slots) configures the controller itself and moves
// words through its 16-entry FIFOs, polled or on the controller's interrupt.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/semaphore.h"

#define ZIV_SPI_SLOTS 7u
#define ZIV_SPI_IMAGE_WORDS 8u

// Kind-specific control operation: argument = const ziv_spi_settings*,
// out = uint32_t[ZIV_SPI_IMAGE_WORDS].
// Configure (bus kind): argument = const ziv_spi_settings*; its mode is the
// transfer mode (0 polled, 1 and 2 on the interrupt).
enum : uint32_t { ZIV_SPI_OP_CONFIGURE = 9, ZIV_SPI_OP_BUILD_IMAGE = 23 };

enum : uint32_t {
    ZIV_SPI_CLOCK_A = 0,
    ZIV_SPI_CLOCK_B = 1,
};

// A client's transfer settings, in the order the image is built from them.
typedef struct ziv_spi_settings {
    uint32_t mode;             // 0, 1 or 2
    uint32_t mode1_parameter;  // 1, 4 or 8 (read in mode 1 only)
    uint32_t clock_select;     // ZIV_SPI_CLOCK_A or ZIV_SPI_CLOCK_B
    uint32_t bit_rate_hz;
    uint32_t clock_mode_a;  // 0 or 1
    uint32_t clock_mode_b;  // 0 or 1
    uint32_t word_bits;     // 8, 16 or 32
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

// The bus kind's slots and transfers. Counts are words of the configured
// size (1, 2 or 4 bytes in the buffers). Statuses: 0; 0x80000001 a bad
// argument; 0x8000000A a controller error bit (status bits 2-5); 0x8000000F
// the controller stayed busy before a transfer.
#define ZIV_SPI_BUS_SLOTS 4u
enum ziv_spi_bus_slot : unsigned {
    ZIV_SPI_TRANSFER = 1,     // ziv_spi_transfer_t
    ZIV_SPI_FULL_DUPLEX = 3,  // ziv_spi_full_duplex_t
};
#define ZIV_SPI_RECEIVE 0x1u
#define ZIV_SPI_SEND 0x2u
// One direction, or both from the same buffer: `*count` words.
typedef ziv_status_t (*ziv_spi_transfer_t)(_ziv_device* device, uint32_t direction, void* buffer, uint32_t* count);
// Sends `tx_count` words (then all-ones words) and receives `rx_count`
// (further words are dropped); the transfer lasts the larger count.
typedef ziv_status_t (*ziv_spi_full_duplex_t)(_ziv_device* device, const void* tx, uint32_t tx_count, void* rx,
                                              uint32_t rx_count);

// The bus kind's device record.
typedef struct ZIV_dev_spi_bus {
    _ziv_device base;
    uint32_t interrupt;  // 0: none (polled only)
    uint32_t clock_a_hz;
    uint32_t clock_b_hz;
    uint32_t delay_factor;
    uint64_t poll_pause_ticks;  // 0 means 10
    uint8_t manual_cs;
    uint8_t cs_polarity;
    uint32_t transfer_mode;  // 0 polled, else on the interrupt (the last configuration's mode)
    uint32_t word_bytes;     // 1, 2 or 4
    _ziv_semaphore done;
    _ziv_lock lock;
} ZIV_dev_spi_bus;

#ifdef __cplusplus
extern "C" {
#endif

extern const ziv_method_t ZIV_dev_spi_bus_dispatch[ZIV_SPI_BUS_SLOTS];

// The always-on image's controller (window 0x24A850000, 0x84 bytes).
extern ZIV_dev_spi ZIV_dev_spi_0;

#ifdef __cplusplus
}
#endif
