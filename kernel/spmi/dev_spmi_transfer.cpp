// SPMI master ("dev_spmi"): the write, read and wakeup methods. A call is cut
// into batches (168 bytes for the extended forms, 64 for the register
// forms), a batch into commands of the method's byte count; the block raises
// request-done after the batch's last command, then one response (and, for
// reads, its data words) per command is collected.
#include "spmi/spmi_internal.h"

namespace {

using namespace spmi;

constexpr uint32_t kExtBatch = 168, kRegBatch = 64;
constexpr uint32_t kMaxAddress = 0xFFFF, kRegWriteMaxAddress = 0xFF, kReg0MaxData = 0x7F;
constexpr uint32_t kWakeup = 0x13, kEchoWakeup = 0xFFF;

enum class Form { kExtended, kSingleByte, kReg0 };

struct Method {
    uint32_t code;
    uint32_t per_command;  // bytes
    uint32_t batch;        // bytes
    uint32_t echo_mask;
    bool read;
    Form form;
};

constexpr Method kExtWrite{0x00, 16, kExtBatch, 0xFFF, false, Form::kExtended};
constexpr Method kExtRead{0x20, 16, kExtBatch, 0xFFF, true, Form::kExtended};
constexpr Method kExtWriteLong{0x30, 8, kExtBatch, 0xFFF, false, Form::kExtended};
constexpr Method kExtReadLong{0x38, 8, kExtBatch, 0xFFF, true, Form::kExtended};
constexpr Method kRegWrite{0x40, 1, kRegBatch, 0xFE0, false, Form::kSingleByte};
constexpr Method kRegRead{0x60, 1, kRegBatch, 0xFE0, true, Form::kSingleByte};
constexpr Method kReg0Write{0x80, 1, kRegBatch, 0xF80, false, Form::kReg0};

struct Call {
    ZIV_dev_spmi* dev;
    const Method& m;
    uint32_t slave;
    uint32_t address;
    uint8_t* buffer;
    uint32_t length;
    uint32_t flag;
};

ZIV_dev_spmi* as_spmi(_ziv_device* device) { return reinterpret_cast<ZIV_dev_spmi*>(device); }

// Host-facing argument checks: nothing is queued on a refusal.
bool arguments_ok(const Call& c) {
    if (c.slave > MAX_RCS_ADDRESS) return false;
    if (c.length != 0 && c.buffer == nullptr) return false;
    if (c.m.form == Form::kExtended) return c.address + static_cast<uint64_t>(c.length) <= kMaxAddress + 1ull;
    if (c.m.form == Form::kSingleByte && !c.m.read) return c.address <= kRegWriteMaxAddress;
    return c.address <= kMaxAddress;
}

uint32_t command_word(const Call& c, uint32_t offset, uint32_t count, bool last) {
    uint32_t word = c.m.code | c.slave << kSlaveShift | (c.flag ? kCallerFlag : 0) | (last ? kLast : 0);
    switch (c.m.form) {
        case Form::kExtended: return (word + (count - 1)) | (c.address + offset) << kAddressShift;
        case Form::kSingleByte:
            if (c.m.read) return word | c.address << kAddressShift;
            return word | c.address << kAddressShift | uint32_t{c.buffer[offset]} << kDataShift;
        case Form::kReg0: return word | (c.buffer[offset] & kReg0MaxData);
    }
    return word;
}

void push_data(ZIV_dev_spmi* dev, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4 && i + b < count; ++b) word |= uint32_t{bytes[i + b]} << (8 * b);
        push_request(dev, word);
    }
}

// Writes the commands of bytes [offset, offset + bytes); answers the command
// count, `sleeping` whether the wait sleeps.
uint32_t send_batch(const Call& c, uint32_t offset, uint32_t bytes, bool* sleeping) {
    uint32_t commands = 0;
    for (uint32_t done = 0; done < bytes;) {
        uint32_t count = bytes - done < c.m.per_command ? bytes - done : c.m.per_command;
        bool last = done + count == bytes;
        if (last) *sleeping = wait_begin(c.dev);
        push_request(c.dev, command_word(c, offset + done, count, last));
        if (!c.m.read && c.m.form == Form::kExtended) push_data(c.dev, c.buffer + offset + done, count);
        done += count;
        ++commands;
    }
    return commands;
}

bool echoes(uint32_t response, uint32_t command, uint32_t mask) { return ((response ^ command) & mask) == 0; }

ziv_status_t keep_first(ziv_status_t result, ziv_status_t st) { return result != ZIV_ST_OK ? result : st; }

// One command's response and data words; bytes land in buffer[offset..).
ziv_status_t collect_one(const Call& c, uint32_t offset, uint32_t count, uint32_t command) {
    uint32_t response = 0;
    if (!next_response(c.dev, &response) || !echoes(response, command, c.m.echo_mask))
        bad_response(c.dev, __LINE__, command, response);
    if (!c.m.read) return (response & kAck) ? ZIV_ST_OK : ZIV_ST_NOT_ACTIVE;
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t word;
        if (!next_data(c.dev, &word)) bad_response(c.dev, __LINE__, command, response);
        for (uint32_t b = 0; b < 4 && i + b < count; ++b)
            c.buffer[offset + i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    if (!(response & kAck)) return ZIV_ST_NOT_ACTIVE;
    uint32_t all = (1u << count) - 1;
    return ((response >> kStatusShift) & all) == all ? ZIV_ST_OK : ZIV_ST_CHECKSUM_MISMATCH;
}

ziv_status_t collect_batch(const Call& c, uint32_t offset, uint32_t bytes) {
    ziv_status_t result = ZIV_ST_OK;
    for (uint32_t done = 0; done < bytes;) {
        uint32_t count = bytes - done < c.m.per_command ? bytes - done : c.m.per_command;
        ziv_status_t st = collect_one(c, offset + done, count, command_word(c, offset + done, count, false));
        result = keep_first(result, st);
        done += count;
    }
    return result;
}

// Posted responses of the previous write: 4 while its batch is in flight.
ziv_status_t collect_posted(ZIV_dev_spmi* dev) {
    if (dev->pending == 0) return ZIV_ST_OK;
    if (!done_set(dev)) return ZIV_SPMI_ST_BUSY;
    clear_done(dev);
    for (uint32_t word; dev->pending > 0 && next_response(dev, &word);) --dev->pending;
    dev->pending = 0;
    return ZIV_ST_OK;
}

ziv_status_t run_batches(const Call& c) {
    ziv_status_t result = ZIV_ST_OK;
    for (uint32_t offset = 0; offset < c.length;) {
        uint32_t bytes = c.length - offset < c.m.batch ? c.length - offset : c.m.batch;
        bool sleeping = false;
        uint32_t commands = send_batch(c, offset, bytes, &sleeping);
        offset += bytes;
        if (!c.m.read && c.dev->posted_writes && offset == c.length) {
            c.dev->pending = commands;
            return result;
        }
        ziv_status_t st = wait_done(c.dev, sleeping);
        if (st != ZIV_ST_OK) return st;
        result = keep_first(result, collect_batch(c, offset - bytes, bytes));
    }
    return result;
}

// Under the lock, after the responses of a posted write: `body` on an idle
// queue.
template <typename Body>
ziv_status_t on_idle_queue(ZIV_dev_spmi* dev, Body body) {
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    ziv_status_t st = collect_posted(dev);
    if (st == ZIV_ST_OK) {
        require_idle(dev, __LINE__);
        st = body();
    }
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
    return st;
}

ziv_status_t transfer(const Call& c) {
    if (!arguments_ok(c)) return ZIV_ST_INVALID_PARAMETER;
    return on_idle_queue(c.dev, [&c] { return run_batches(c); });
}

ziv_status_t wakeup(ZIV_dev_spmi* dev, uint32_t slave, uint32_t flag) {
    uint32_t command = kLast | kWakeup | slave << kSlaveShift | (flag ? kCallerFlag : 0);
    bool sleeping = wait_begin(dev);
    push_request(dev, command);
    ziv_status_t st = wait_done(dev, sleeping);
    if (st != ZIV_ST_OK) return st;
    uint32_t response = 0;
    if (!next_response(dev, &response) || !echoes(response, command, kEchoWakeup))
        bad_response(dev, __LINE__, command, response);
    return (response & kAck) ? ZIV_ST_OK : ZIV_ST_NOT_ACTIVE;
}

}  // namespace

#define SPMI_TRANSFER(name, method)                                                                            \
    ziv_status_t name(_ziv_device* device, uint32_t slave, uint32_t address, uint8_t* buffer, uint32_t length, \
                      uint32_t flag) {                                                                         \
        return transfer(Call{as_spmi(device), method, slave, address, buffer, length, flag});                  \
    }

SPMI_TRANSFER(_ziv_spmi_ext_write, kExtWrite)
SPMI_TRANSFER(_ziv_spmi_ext_read, kExtRead)
SPMI_TRANSFER(_ziv_spmi_ext_write_long, kExtWriteLong)
SPMI_TRANSFER(_ziv_spmi_ext_read_long, kExtReadLong)
SPMI_TRANSFER(_ziv_spmi_reg_write, kRegWrite)
SPMI_TRANSFER(_ziv_spmi_reg_read, kRegRead)

ziv_status_t _ziv_spmi_reg0_write(_ziv_device* device, uint32_t slave, uint32_t data, uint32_t flag) {
    if (data > kReg0MaxData) return ZIV_ST_INVALID_PARAMETER;
    uint8_t byte = static_cast<uint8_t>(data);
    return transfer(Call{as_spmi(device), kReg0Write, slave, 0, &byte, 1, flag});
}

ziv_status_t _ziv_spmi_wakeup(_ziv_device* device, uint32_t slave, uint32_t flag) {
    if (slave > MAX_RCS_ADDRESS) return ZIV_ST_INVALID_PARAMETER;
    ZIV_dev_spmi* dev = as_spmi(device);
    return on_idle_queue(dev, [=] { return wakeup(dev, slave, flag); });
}

ziv_status_t _ziv_spmi_slave_setting(_ziv_device* device, uint32_t slave, uint32_t setting) {
    if (slave > MAX_RCS_ADDRESS) return ZIV_ST_INVALID_PARAMETER;
    ZIV_dev_spmi* dev = as_spmi(device);
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    write_reg(dev, kSlaveSetting + 4ull * slave, setting);
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
    return ZIV_ST_OK;
}

extern "C" ziv_status_t ZIV_spmi_read_long(_ziv_device* device, uint32_t bus_flags, uint16_t address, uint8_t* buffer,
                                           uint32_t count) {
    if (device == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (bus_flags & ~(ZIV_SPMI_BUS_FLAGS_SLAVE_MASK | ZIV_SPMI_BUS_FLAGS_CALLER_FLAG)) return ZIV_ST_INVALID_PARAMETER;
    uint32_t slave = bus_flags & ZIV_SPMI_BUS_FLAGS_SLAVE_MASK;
    uint32_t flag = (bus_flags & ZIV_SPMI_BUS_FLAGS_CALLER_FLAG) ? 1 : 0;
    return ZIV_DEVICE_METHOD(device, ZIV_SPMI_EXT_READ_LONG, ziv_spmi_transfer_t)(device, slave, address, buffer, count,
                                                                                  flag);
}
