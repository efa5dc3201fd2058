// SMBus transactions (part of "dev_smb"): each slot checks its limits
// before anything is queued (0x80000001), then runs the frame: begin (lock,
// power, leftovers of the last transaction, callback mode off, line on),
// queue the command words, wait for completion, finish (status check, flush
// or reset on failure, status cleared), move the received bytes out and
// check the PEC, end (callback mode back on, power released, unlock).
// Threads only: the wait blocks on the completion semaphore, or sleeps
// between polls in polling mode.
#include "smbus/smb_internal.h"
#include "time/timebase.h"
#include "ziv/thread.h"

namespace smb {

namespace {

constexpr uint32_t kBlockProcessLimit = 32;
// Pause between looks at a block write still on the bus, in interrupt mode.
constexpr int64_t kDrainPollUs = 10;

// One transaction in progress: the lock token, its power reference and the
// running CRC-8 of every byte on the bus.
struct Frame {
    ZIV_dev_smb* dev;
    ziv_status_t token;
    bool took_power;
    bool keep_power;
    uint8_t crc;
};

ZIV_dev_smb* as_smb(_ziv_device* device) { return reinterpret_cast<ZIV_dev_smb*>(device); }
uint32_t pec_bytes(const ZIV_dev_smb* dev) { return dev->pec ? 1 : 0; }

// ---- queueing ----

void put(Frame& f, uint32_t word) { write_reg(f.dev, kCommandFifo, word); }

void put_start(Frame& f, uint8_t address, bool read) {
    uint8_t byte = static_cast<uint8_t>(address | (read ? kReadBit : 0));
    f.crc = crc8_update_byte(f.crc, byte);
    put(f, byte | kStart);
}

void put_byte(Frame& f, uint8_t byte, uint32_t flags = 0) {
    f.crc = crc8_update_byte(f.crc, byte);
    put(f, byte | flags);
}

void put_bytes(Frame& f, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) put_byte(f, bytes[i]);
}

// The last written byte carries the STOP, or is followed by the PEC with it.
void put_last(Frame& f, uint8_t byte) {
    if (!f.dev->pec) return put_byte(f, byte, kStop);
    put_byte(f, byte);
    put(f, f.crc | kStop);
}

void put_read(Frame& f, uint32_t count) { put(f, (count & kByteMask) | kRead | kStop); }

// ---- waiting ----

ziv_status_t wait_interrupt(ZIV_dev_smb* dev) {
    if (dev->wait_timeout_us == 0) return ZIV_semaphore_wait(&dev->done);
    return ZIV_semaphore_wait_timeout(&dev->done, static_cast<int64_t>(dev->wait_timeout_us));
}

bool past(uint64_t deadline, bool limited) { return limited && ziv_timebase_ticks() > deadline; }

// Polling mode continues a block read here, as the handler would.
ziv_status_t wait_polling(ZIV_dev_smb* dev) {
    bool limited = dev->wait_timeout_us != 0;
    uint64_t deadline = ziv_timebase_ticks() + ziv_timebase_us_to_ticks(dev->wait_timeout_us);
    for (;;) {
        uint32_t status = read_reg(dev, kStatus);
        if (status & read_reg(dev, kMask)) {
            if (!(dev->block_phase && continue_block(dev, status))) return ZIV_ST_OK;
            continue;
        }
        if (past(deadline, limited)) return ZIV_ST_TIMEOUT;
        ZIV_scheduler_pause(static_cast<int64_t>(dev->poll_interval_us));
    }
}

ziv_status_t wait(ZIV_dev_smb* dev) { return interrupt_mode(dev) ? wait_interrupt(dev) : wait_polling(dev); }

// A block write returned before its bytes were on the bus: the next
// transaction waits until its commands are done or the controller stopped
// on an error (bounded by the wait time-out), so they are neither cut short
// by a flush nor by power going off.
ziv_status_t wait_drained(ZIV_dev_smb* dev) {
    bool limited = dev->wait_timeout_us != 0;
    uint64_t deadline = ziv_timebase_ticks() + ziv_timebase_us_to_ticks(dev->wait_timeout_us);
    int64_t pause = interrupt_mode(dev) ? kDrainPollUs : static_cast<int64_t>(dev->poll_interval_us);
    while ((read_reg(dev, kFifoStatus) & kByteMask) != 0 && !(read_reg(dev, kStatus) & kDone)) {
        if (past(deadline, limited)) return ZIV_ST_TIMEOUT;
        ZIV_scheduler_pause(pause);
    }
    return ZIV_ST_OK;
}

// ---- the frame ----

ziv_status_t fifo_result(ZIV_dev_smb* dev, uint32_t expected_rx) {
    uint32_t status = dev->last_status, fifo = dev->last_fifo_status;
    if (status & kNotFound) return ZIV_ST_NOT_FOUND;
    bool transmit_left = (fifo & kByteMask) != 0;
    bool receive_off = ((fifo >> 8) & kByteMask) != expected_rx;
    return ((status & kFailure) || transmit_left || receive_off) ? ZIV_ST_DEVICE_FAULT : ZIV_ST_OK;
}

ziv_status_t finish(ZIV_dev_smb* dev, uint32_t expected_rx, ziv_status_t waited) {
    dev->last_status = read_reg(dev, kStatus);
    dev->last_fifo_status = read_reg(dev, kFifoStatus);
    ziv_status_t result = fifo_result(dev, expected_rx);
    if (result != ZIV_ST_OK || waited != ZIV_ST_OK) {
        if (dev->reset_on_error) reset(dev);
        else flush(dev);
    }
    write_reg(dev, kStatus, read_reg(dev, kStatus));
    if (waited != ZIV_ST_TIMEOUT) return result;
    set_line(dev, false);
    ZIV_semaphore_try(&dev->done);  // a completion that came after the time-out
    return ZIV_ST_TIMEOUT;
}

// The outcome of a block write collected at the next transaction's begin.
void collect_block_write(ZIV_dev_smb* dev) {
    finish(dev, 0, wait_drained(dev));
    ZIV_semaphore_try(&dev->done);  // its completion signal, if any
    dev->write_pending = 0;
    if (dev->auto_power) power_release(dev);
}

ziv_status_t begin(Frame& f, ZIV_dev_smb* dev) {
    f = Frame{dev, ZIV_lock_lock(&dev->lock), false, false, 0};
    if (dev->auto_power) {
        power_take(dev);
        f.took_power = true;
    } else if (dev->power_refs == 0) {
        return ZIV_ST_NOT_ACTIVE;
    }
    if (dev->write_pending) collect_block_write(dev);
    else finish(dev, 0, ZIV_ST_OK);
    callback_mode_off(dev);
    set_line(dev, true);
    return ZIV_ST_OK;
}

ziv_status_t end(Frame& f, ziv_status_t status) {
    ZIV_dev_smb* dev = f.dev;
    if (dev->callback) callback_mode_on(dev);
    if (f.took_power && !f.keep_power) power_release(dev);
    if (f.token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
    return status;
}

// ---- received bytes ----

void take_bytes(Frame& f, uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte = static_cast<uint8_t>(read_reg(f.dev, kReceiveFifo) & kByteMask);
        f.crc = crc8_update_byte(f.crc, byte);
        if (buffer) buffer[i] = byte;
    }
}

ziv_status_t check_pec(Frame& f) {
    if (!f.dev->pec) return ZIV_ST_OK;
    uint8_t pec = static_cast<uint8_t>(read_reg(f.dev, kReceiveFifo) & kByteMask);
    return pec == f.crc ? ZIV_ST_OK : ZIV_ST_CHECKSUM_MISMATCH;
}

// Wait, finish and move `count` bytes (and the PEC) out.
ziv_status_t complete_read(Frame& f, uint8_t* buffer, uint32_t count) {
    ziv_status_t st = finish(f.dev, count + pec_bytes(f.dev), wait(f.dev));
    if (st != ZIV_ST_OK) return st;
    take_bytes(f, buffer, count);
    return check_pec(f);
}

ziv_status_t complete_write(Frame& f) { return finish(f.dev, 0, wait(f.dev)); }

// ---- blocks ----

void enter_block_phase(ZIV_dev_smb* dev) {
    dev->saved_mask = read_reg(dev, kMask);
    write_reg(dev, kMask, kMaskCountByte);
    dev->block_count = 0;
    dev->block_clamped = 0;
    dev->expected_rx = 0;
    dev->block_phase = 1;
}

// A wait that ended before the count byte leaves the phase behind.
void leave_block_phase(ZIV_dev_smb* dev) {
    if (!dev->block_phase) return;
    dev->block_phase = 0;
    write_reg(dev, kMask, dev->saved_mask);
}

ziv_status_t complete_block(Frame& f, uint8_t* buffer, uint32_t* capacity) {
    ZIV_dev_smb* dev = f.dev;
    ziv_status_t waited = wait(dev);
    leave_block_phase(dev);
    ziv_status_t st = finish(dev, dev->expected_rx, waited);
    if (st != ZIV_ST_OK) return st;
    uint32_t n = dev->block_count;
    f.crc = crc8_update_byte(f.crc, dev->block_count);
    if (dev->block_clamped || n + pec_bytes(dev) > *capacity) {
        take_bytes(f, nullptr, dev->expected_rx);  // drained, not stored
        return ZIV_ST_BUFFER_TOO_SMALL;
    }
    take_bytes(f, buffer, n);
    *capacity = n + pec_bytes(dev);
    return check_pec(f);
}

}  // namespace

ziv_status_t write_command(_ziv_device* device, uint8_t address, uint8_t command, const uint8_t* data, uint32_t count) {
    ZIV_dev_smb* dev = as_smb(device);
    if (count + pec_bytes(dev) + 2 > dev->tx_depth || (count != 0 && data == nullptr)) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    put_start(f, address, false);
    if (count == 0) {
        put(f, command | kStop);  // the command alone, without a PEC
    } else {
        put_byte(f, command);
        put_bytes(f, data, count - 1);
        put_last(f, data[count - 1]);
    }
    return end(f, complete_write(f));
}

ziv_status_t write_bytes(_ziv_device* device, uint8_t address, const uint8_t* buffer, uint32_t count) {
    if (count == 0 || buffer == nullptr) return ZIV_ST_INVALID_PARAMETER;
    return write_command(device, address, buffer[0], buffer + 1, count - 1);
}

ziv_status_t receive(_ziv_device* device, uint8_t address, uint8_t* buffer, uint32_t count) {
    ZIV_dev_smb* dev = as_smb(device);
    if (count + pec_bytes(dev) > dev->rx_depth || (count != 0 && buffer == nullptr)) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    put_start(f, address, true);
    put_read(f, count + pec_bytes(dev));
    return end(f, complete_read(f, buffer, count));
}

ziv_status_t quick(_ziv_device* device, uint8_t address, uint32_t read) {
    Frame f;
    ziv_status_t st = begin(f, as_smb(device));
    if (st != ZIV_ST_OK) return end(f, st);
    put(f, address | (read & kReadBit) | kStart | kStop);
    return end(f, complete_write(f));
}

ziv_status_t read_command(_ziv_device* device, uint8_t address, uint8_t command, uint8_t* buffer, uint32_t count) {
    ZIV_dev_smb* dev = as_smb(device);
    if (count + pec_bytes(dev) > dev->rx_depth || (count != 0 && buffer == nullptr)) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    put_start(f, address, false);
    put_byte(f, command);
    put_start(f, address, true);
    put_read(f, count + pec_bytes(dev));
    return end(f, complete_read(f, buffer, count));
}

ziv_status_t write_read(_ziv_device* device, uint8_t address, const uint8_t* write, uint32_t write_count, uint8_t* read,
                        uint32_t read_count) {
    ZIV_dev_smb* dev = as_smb(device);
    bool fits = read_count + pec_bytes(dev) <= dev->rx_depth && write_count < dev->tx_depth;
    bool buffers = (write_count == 0 || write != nullptr) && (read_count == 0 || read != nullptr);
    if (!fits || !buffers) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    put_start(f, address, false);
    put_bytes(f, write, write_count);
    put_start(f, address, true);
    put_read(f, read_count + pec_bytes(dev));
    return end(f, complete_read(f, read, read_count));
}

ziv_status_t block_read(_ziv_device* device, uint8_t address, uint8_t command, uint8_t* buffer, uint32_t* capacity) {
    ZIV_dev_smb* dev = as_smb(device);
    if (capacity == nullptr || (*capacity != 0 && buffer == nullptr)) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    enter_block_phase(dev);
    put_start(f, address, false);
    put_byte(f, command);
    put_start(f, address, true);
    put(f, kCountByte);
    return end(f, complete_block(f, buffer, capacity));
}

ziv_status_t block_write(_ziv_device* device, uint8_t address, uint8_t command, const uint8_t* data, uint32_t count) {
    ZIV_dev_smb* dev = as_smb(device);
    if (count < 1 || count + pec_bytes(dev) >= dev->tx_depth || data == nullptr) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    put_start(f, address, false);
    put_byte(f, command);
    put_byte(f, static_cast<uint8_t>(count));
    put_bytes(f, data, count - 1);
    put_last(f, data[count - 1]);
    // Not waited for: the next transaction's begin collects the outcome, and
    // the power reference stays until then.
    dev->write_pending = 1;
    f.keep_power = true;
    return end(f, ZIV_ST_OK);
}

ziv_status_t process_call(_ziv_device* device, uint8_t address, uint8_t command, uint16_t word, uint16_t* result) {
    ZIV_dev_smb* dev = as_smb(device);
    if (result == nullptr) return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    put_start(f, address, false);
    put_byte(f, command);
    put_byte(f, static_cast<uint8_t>(word & kByteMask));
    put_byte(f, static_cast<uint8_t>(word >> 8));
    put_start(f, address, true);
    put_read(f, 2 + pec_bytes(dev));
    uint8_t bytes[2] = {0, 0};
    st = complete_read(f, bytes, 2);
    if (st == ZIV_ST_OK) *result = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return end(f, st);
}

ziv_status_t block_process_call(_ziv_device* device, uint8_t address, uint8_t command, const uint8_t* write,
                                uint32_t write_count, uint8_t* read, uint32_t* capacity) {
    ZIV_dev_smb* dev = as_smb(device);
    if (capacity == nullptr || write == nullptr || read == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (write_count < 1 || *capacity < 1 || write_count + *capacity > kBlockProcessLimit)
        return ZIV_ST_INVALID_PARAMETER;
    Frame f;
    ziv_status_t st = begin(f, dev);
    if (st != ZIV_ST_OK) return end(f, st);
    enter_block_phase(dev);
    put_start(f, address, false);
    put_byte(f, command);
    put_byte(f, static_cast<uint8_t>(write_count));
    put_bytes(f, write, write_count);
    put_start(f, address, true);
    put(f, kCountByte);
    return end(f, complete_block(f, read, capacity));
}

}  // namespace smb
