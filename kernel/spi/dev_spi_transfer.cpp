// SPI bus driver ("dev_spi"): full-duplex transfers through the 16-entry
// FIFOs. The transfer lasts the larger count: the transmit side pads with
// all-ones words, the receive side drops what does not fit.
#include "spi/spi_bus.h"
#include "ziv/interrupts.h"
#include "time/timebase.h"
#include "ziv/thread.h"

namespace {

using namespace spi_bus;

constexpr uint32_t kPad = 0xFFFFFFFFu;
constexpr unsigned kTxLevelShift = 8, kRxLevelShift = 24;
constexpr uint32_t kLevelMask = 0xFF;
constexpr unsigned kIdlePolls = 1000;

ZIV_dev_spi_bus* as_spi(_ziv_device* device) { return reinterpret_cast<ZIV_dev_spi_bus*>(device); }

struct Side {
    uint8_t* bytes;
    uint32_t count;
    uint32_t done;
};

uint32_t load(const ZIV_dev_spi_bus* dev, const uint8_t* p) {
    switch (dev->word_bytes) {
        case 2: return uint32_t{p[0]} | uint32_t{p[1]} << 8;
        case 4: return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        default: return p[0];
    }
}

void store(const ZIV_dev_spi_bus* dev, uint8_t* p, uint32_t word) {
    for (uint32_t i = 0; i < dev->word_bytes; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
}

void set_chip_select(ZIV_dev_spi_bus* dev, uint8_t level) {
    if (!dev->manual_cs) return;
    uint32_t pins = read_reg(dev, kPinControl);
    bool high = level == dev->cs_polarity;
    write_reg(dev, kPinControl, high ? pins | kChipSelect : pins & ~kChipSelect);
}

// The thread sleeps for the poll pause (at least a microsecond).
void sleep_poll_pause(ZIV_dev_spi_bus* dev) {
    uint64_t us = ziv_timebase_ticks_to_us(dev->poll_pause_ticks);
    ZIV_scheduler_pause(static_cast<int64_t>(us != 0 ? us : 1));
}

void pause(ZIV_dev_spi_bus* dev) {
    if (dev->transfer_mode == 0 || dev->interrupt == 0) {
        sleep_poll_pause(dev);
        return;
    }
    ZIV_interrupt_enable(dev->interrupt);
    ZIV_semaphore_wait(&dev->done);
}

bool wait_idle(ZIV_dev_spi_bus* dev) {
    for (unsigned i = 0; i < kIdlePolls; ++i) {
        if (read_reg(dev, kControl) == 0) return true;
        sleep_poll_pause(dev);
    }
    return false;
}

// Moves what the FIFOs allow now; false when nothing could move.
bool move(ZIV_dev_spi_bus* dev, Side* tx, Side* rx, uint32_t n) {
    uint32_t levels = read_reg(dev, kLevels);
    uint32_t queued = (levels >> kTxLevelShift) & kLevelMask;
    uint32_t free_slots = queued < kFifoWords ? kFifoWords - queued : 0;
    uint32_t waiting = (levels >> kRxLevelShift) & kLevelMask;
    bool moved = false;
    for (; free_slots > 0 && tx->done < n; --free_slots, ++tx->done, moved = true)
        write_reg(dev, kTxFifo, tx->done < tx->count ? load(dev, tx->bytes + tx->done * dev->word_bytes) : kPad);
    for (; waiting > 0 && rx->done < n; --waiting, ++rx->done, moved = true) {
        uint32_t word = read_reg(dev, kRxFifo);
        if (rx->done < rx->count) store(dev, rx->bytes + rx->done * dev->word_bytes, word);
    }
    return moved;
}

ziv_status_t run(ZIV_dev_spi_bus* dev, Side tx, Side rx) {
    if (!wait_idle(dev)) return ZIV_ST_TIMEOUT;
    write_reg(dev, kStatus, kStatusClear);
    uint32_t n = tx.count > rx.count ? tx.count : rx.count;
    write_reg(dev, kTxCount, n);
    write_reg(dev, kRxCount, n);
    set_chip_select(dev, 1);
    write_reg(dev, kControl, kStart);
    ziv_status_t st = ZIV_ST_OK;
    while (tx.done < n || rx.done < n) {
        write_reg(dev, kStatus, kStatusAck);
        if (read_reg(dev, kStatus) & kStatusErrors) {
            st = ZIV_ST_DEVICE_FAULT;
            break;
        }
        if (!move(dev, &tx, &rx, n)) pause(dev);
    }
    set_chip_select(dev, 0);
    write_reg(dev, kControl, kStop);
    return st;
}

bool word_size_ok(const ZIV_dev_spi_bus* dev) {
    return dev->word_bytes == 1 || dev->word_bytes == 2 || dev->word_bytes == 4;
}

ziv_status_t locked_run(ZIV_dev_spi_bus* dev, Side tx, Side rx) {
    if (!word_size_ok(dev)) return ZIV_ST_INVALID_PARAMETER;  // never configured
    if ((tx.count != 0 && tx.bytes == nullptr) || (rx.count != 0 && rx.bytes == nullptr))
        return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    ziv_status_t st = run(dev, tx, rx);
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
    return st;
}

}  // namespace

ziv_status_t _ziv_spi_bus_full_duplex(_ziv_device* device, const void* tx, uint32_t tx_count, void* rx,
                                      uint32_t rx_count) {
    return locked_run(as_spi(device), Side{static_cast<uint8_t*>(const_cast<void*>(tx)), tx_count, 0},
                      Side{static_cast<uint8_t*>(rx), rx_count, 0});
}

ziv_status_t _ziv_spi_bus_transfer(_ziv_device* device, uint32_t direction, void* buffer, uint32_t* count) {
    if (!(direction & (ZIV_SPI_RECEIVE | ZIV_SPI_SEND)) || count == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    Side tx{bytes, (direction & ZIV_SPI_SEND) ? *count : 0, 0};
    Side rx{bytes, (direction & ZIV_SPI_RECEIVE) ? *count : 0, 0};
    return locked_run(as_spi(device), tx, rx);
}
