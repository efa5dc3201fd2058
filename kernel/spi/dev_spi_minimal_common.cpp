// SPI controller ("dev_spi_minimal_common"): the always-on image's one SPI
// controller. Control: 1 maps the window, clears the device lock and
// programs the idle-time register; 3 writes the control reset under the
// device lock (threads only); 5 programs the idle time again; 23 builds a
// transfer's register image (any context); 2 and 4 answer 0; 8 hands out a
// method; everything else 0x80000003.
#include "dev/dev_window.h"
#include "spi/spi_image.h"

namespace {

constexpr uint64_t kWindowBase = 0x24A850000ull;
constexpr uint64_t kWindowBytes = 0x84;
constexpr uint64_t kControlReg = 0x00, kIdleTimeReg = 0x3C;
constexpr uint32_t kControlReset = 0x0C;
constexpr uint64_t kUsPerSecond = 1000000;

ZIV_dev_spi* as_spi(_ziv_device* device) { return reinterpret_cast<ZIV_dev_spi*>(device); }

void write_reg(ZIV_dev_spi* spi, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&spi->base.rdi);
    ZIV_reg_write32(spi->base.rdi.base + offset, value);
}

// The idle time in clock B cycles (the product needs 64 bits).
void program_idle_time(ZIV_dev_spi* spi) {
    uint64_t cycles = static_cast<uint64_t>(spi->clock_b_hz) * spi->idle_time_us / kUsPerSecond;
    write_reg(spi, kIdleTimeReg, static_cast<uint32_t>(cycles));
}

ziv_status_t start(ZIV_dev_spi* spi) {
    ziv_status_t st = ziv_dev_map_window(&spi->base);
    if (ZIV_ST_IS_ERROR(st)) return st;
    ZIV_lock_init(&spi->lock);
    program_idle_time(spi);
    return ZIV_ST_OK;
}

ziv_status_t restart(ZIV_dev_spi* spi) {
    ziv_status_t token = ZIV_lock_lock(&spi->lock);
    write_reg(spi, kControlReg, kControlReset);
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&spi->lock);
    return ZIV_ST_OK;
}

ziv_status_t spi_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    ZIV_dev_spi* spi = as_spi(device);
    switch (op) {
        case ZIV_DEV_START: return start(spi);
        case ZIV_DEV_STOP:
        case ZIV_DEV_HIBERNATE: return ZIV_ST_OK;
        case ZIV_DEV_RESTART: return restart(spi);
        case ZIV_DEV_RESUME: program_idle_time(spi); return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SPI_SLOTS, argument, out);
        case ZIV_SPI_OP_BUILD_IMAGE:
            return _ziv_spi_build_image(spi, reinterpret_cast<const ziv_spi_settings*>(argument),
                                        static_cast<uint32_t*>(out));
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

#define BAD ZIV_METHOD(_ziv_dev_bad_method)

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_spi_dispatch[ZIV_SPI_SLOTS] = {
    ZIV_METHOD(spi_control), BAD, BAD, BAD, BAD, BAD, BAD,
};

ZIV_dev_spi ZIV_dev_spi_0 = {
    {ZIV_dev_spi_dispatch, {kWindowBase, kWindowBytes, 0}}, 24000000, 24000000, 10000, 0, {0},
};

}  // extern "C"
