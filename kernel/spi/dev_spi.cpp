// SPI bus driver ("dev_spi"): start, configuration and the control method;
// the transfers are in dev_spi_transfer.cpp.
#include "dev/dev_window.h"
#include "spi/spi_bus.h"
#include "spi/spi_image.h"
#include "ziv/interrupts.h"

namespace spi_bus {

uint32_t read_reg(ZIV_dev_spi_bus* dev, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&dev->base.rdi);
    return ZIV_reg_read32(dev->base.rdi.base + offset);
}

void write_reg(ZIV_dev_spi_bus* dev, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&dev->base.rdi);
    ZIV_reg_write32(dev->base.rdi.base + offset, value);
}

}  // namespace spi_bus

namespace {

using namespace spi_bus;

constexpr uint64_t kUsPerSecond = 1000000;
constexpr uint64_t kDefaultPollPause = 10;
constexpr uint32_t kPinControlPolarity = 1, kPinControlDefault = 3;

enum ImageWord : unsigned { kConfigWord = 0, kPinWord = 1, kDividerWord = 2, kDelay1Word = 4, kDelay2Word = 7 };

ZIV_dev_spi_bus* as_spi(_ziv_device* device) { return reinterpret_cast<ZIV_dev_spi_bus*>(device); }

// The line is masked here; the transfer loop unmasks it before each wait.
void interrupt_handler(void* context) {
    ZIV_dev_spi_bus* dev = static_cast<ZIV_dev_spi_bus*>(context);
    ZIV_interrupt_disable(dev->interrupt);
    ZIV_semaphore_signal(&dev->done);
}

ziv_status_t start(ZIV_dev_spi_bus* dev) {
    ziv_status_t st = ziv_dev_map_window(&dev->base);
    if (ZIV_ST_IS_ERROR(st)) return st;
    ZIV_lock_init(&dev->lock);
    write_reg(dev, kDelay2, static_cast<uint32_t>(uint64_t{dev->clock_b_hz} * dev->delay_factor / kUsPerSecond));
    if (dev->interrupt != 0) {
        st = ZIV_interrupt_attach(dev->interrupt, interrupt_handler, dev);
        if (st != ZIV_ST_OK) return st;
    }
    if (dev->poll_pause_ticks == 0) dev->poll_pause_ticks = kDefaultPollPause;
    return ZIV_semaphore_init(&dev->done);
}

ziv_status_t compute(ZIV_dev_spi_bus* dev, const ziv_spi_settings* s, uint32_t* image) {
    const ziv_spi_image_params p = {dev->clock_a_hz, dev->clock_b_hz,
                                    dev->cs_polarity ? kPinControlPolarity : kPinControlDefault, false};
    return _ziv_spi_compute_image(&p, s, image);
}

uint32_t word_bytes(uint32_t bits) { return bits / 8; }

// Nothing is written unless the whole configuration is valid.
ziv_status_t configure(ZIV_dev_spi_bus* dev, const ziv_spi_settings* s) {
    uint32_t image[ZIV_SPI_IMAGE_WORDS];
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    ziv_status_t st = compute(dev, s, image);
    if (st == ZIV_ST_OK) {
        write_reg(dev, kConfig, image[kConfigWord]);
        write_reg(dev, kPinControl, image[kPinWord]);
        write_reg(dev, kDivider, image[kDividerWord]);
        write_reg(dev, kZeroed, 0);
        write_reg(dev, kDelay1, image[kDelay1Word]);
        write_reg(dev, kDelay2, image[kDelay2Word]);
        dev->transfer_mode = s->mode;
        dev->word_bytes = word_bytes(s->word_bits);
    }
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
    return st;
}

ziv_status_t spi_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    ZIV_dev_spi_bus* dev = as_spi(device);
    const ziv_spi_settings* settings = reinterpret_cast<const ziv_spi_settings*>(argument);
    switch (op) {
        case ZIV_DEV_START: return start(dev);
        case ZIV_DEV_STOP:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_RESTART: write_reg(dev, kControl, kStop); return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SPI_BUS_SLOTS, argument, out);
        case ZIV_SPI_OP_CONFIGURE: return configure(dev, settings);
        case ZIV_SPI_OP_BUILD_IMAGE: return compute(dev, settings, static_cast<uint32_t*>(out));
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

ziv_status_t _ziv_spi_bus_transfer(_ziv_device* device, uint32_t direction, void* buffer, uint32_t* count);
ziv_status_t _ziv_spi_bus_full_duplex(_ziv_device* device, const void* tx, uint32_t tx_count, void* rx,
                                      uint32_t rx_count);

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_spi_bus_dispatch[ZIV_SPI_BUS_SLOTS] = {
    ZIV_METHOD(spi_control),
    ZIV_METHOD(_ziv_spi_bus_transfer),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_spi_bus_full_duplex),
};

}  // extern "C"
