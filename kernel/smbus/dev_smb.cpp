// SMBus controllers ("dev_smb"): the device records, control, power
// references, programming and reset, the interrupt handler and the crash-log
// section; the transactions are in dev_smb_transactions.cpp.
//
// Contract: transactions and the control operations that change the
// controller (3, 4, 5, 20, 21) take the device lock and are for threads.
// The interrupt handler only disables its line and signals the waiting
// transaction, continues a block read after its count byte, or (between
// transactions, with a callback registered) reports the bus event to the
// callback. Reset may also be called from interrupt context (it then skips
// the lock). Start answers the mapping's failure, 0x80000001 for a zero
// timing word, or the semaphore's or the interrupt attach's failure.
#include <stdio.h>
#include <string.h>

#include "dev/dev_window.h"
#include "dev/intc.h"
#include "power/dev_pmgr.h"
#include "smbus/smb_internal.h"
#include "ziv/crashlog.h"
#include "ziv/interrupts.h"
#include "ziv/log_format.h"

namespace smb {

namespace {

constexpr uint32_t kControlProgrammed = 0xF00;
constexpr uint32_t kFlushFifos = 0x600;
constexpr uint32_t kEnableBit = 0x80000000u;
constexpr uint32_t kDomainOff = 0, kDomainOn = 2;
constexpr uint32_t kDefaultDepth = 128;
constexpr uint32_t kCrashTag = ZIV_CRASHLOG_TAG('C', 's', 'm', 'b');
constexpr uint32_t kCrashFlags = 0x100;
constexpr uint32_t kNameBytes = 16;
constexpr uint32_t kSectionBytes = kNameBytes + 4 * sizeof(uint32_t);
constexpr uint32_t kBlockReadLimit = 0xFF;  // a read count is one byte of the command word

ZIV_dev_smb* as_smb(_ziv_device* device) { return reinterpret_cast<ZIV_dev_smb*>(device); }
_ziv_device* intc_of(ZIV_dev_smb* dev) { return dev->intc; }
bool has_domain(const ZIV_dev_smb* dev) { return dev->pmgr != nullptr && dev->power_domain != 0; }

void set_domain(ZIV_dev_smb* dev, uint32_t state) {
    if (!has_domain(dev)) return;
    ZIV_DEVICE_METHOD(dev->pmgr, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t)(dev->pmgr, dev->power_domain, state);
}

// No power manager or domain counts as on.
bool domain_is_on(ZIV_dev_smb* dev) {
    if (!has_domain(dev)) return true;
    uint32_t state = kDomainOff;
    ziv_status_t st =
        ZIV_DEVICE_METHOD(dev->pmgr, ZIV_PMGR_GET_POWER_STATE, ziv_pmgr_get_t)(dev->pmgr, dev->power_domain, &state);
    return st == ZIV_ST_OK && state == kDomainOn;
}

void clear_status(ZIV_dev_smb* dev) { write_reg(dev, kStatus, read_reg(dev, kStatus)); }

void program(ZIV_dev_smb* dev) {
    for (uint32_t i = 0; i < ZIV_SMB_TIMING_WORDS; ++i) write_reg(dev, kTiming + 4 * i, dev->timing[i]);
    write_reg(dev, kControl, dev->control_value | kControlProgrammed);
    write_reg(dev, kEnable, kEnableBit);
    clear_status(dev);
    write_reg(dev, kMask, dev->callback ? kMaskCallback : kMaskTransaction);
}

bool timing_complete(const ZIV_dev_smb* dev) {
    for (uint32_t word : dev->timing)
        if (word == 0) return false;
    return true;
}

// Threads take the lock (an owner re-entering keeps it); interrupt handlers
// do without.
ziv_status_t take_lock_on_thread(ZIV_dev_smb* dev) {
    if (!ZIV_arch_in_thread_context()) return ZIV_ST_ALREADY_OWNED;
    return ZIV_lock_lock(&dev->lock);
}
void give_lock(ZIV_dev_smb* dev, ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
}

// ---- interrupt ----

ziv_status_t callback_code(uint32_t status) {
    if (status & 0x800040u) return ZIV_ST_TIMEOUT;
    if (status & 0x7000000u) return ZIV_ST_DEVICE_FAULT;
    if (status & kNotFound) return ZIV_ST_NOT_FOUND;
    return ZIV_ST_OK;
}

void report_bus_event(ZIV_dev_smb* dev) {
    uint32_t status = read_reg(dev, kStatus);
    if (dev->callback) dev->callback(dev->callback_context, callback_code(status));
    flush(dev);
    write_reg(dev, kStatus, status);
}

void interrupt_handler(void* context) {
    ZIV_dev_smb* dev = static_cast<ZIV_dev_smb*>(context);
    if (dev->block_phase && continue_block(dev, read_reg(dev, kStatus))) return;
    if (!dev->callback_mode) {
        set_line(dev, false);
        ZIV_semaphore_signal(&dev->done);
        return;
    }
    report_bus_event(dev);
}

// ---- crash log ----

uint32_t write_section(void* context, void* data, uint32_t room) {
    ZIV_dev_smb* dev = static_cast<ZIV_dev_smb*>(context);
    if (dev->power_refs == 0 || room < kSectionBytes) return 0;
    char name[kNameBytes + 1] = {};
    if (dev->name) strncpy(name, dev->name, kNameBytes);
    else ZIV_format(name, sizeof name, "%p", static_cast<void*>(dev));
    uint32_t words[4] = {read_reg(dev, kStatus), read_reg(dev, kFifoStatus), read_reg(dev, kSaved),
                         read_reg(dev, kMask)};
    memcpy(data, name, kNameBytes);
    memcpy(static_cast<uint8_t*>(data) + kNameBytes, words, sizeof words);
    return kSectionBytes;
}

// ---- control ----

ziv_status_t register_once(ZIV_dev_smb* dev) {
    if (dev->semaphore_registered) {
        ZIV_semaphore_try(&dev->done);  // a second start only empties it
        return ZIV_ST_OK;
    }
    ziv_status_t st = ZIV_semaphore_init(&dev->done);
    if (st != ZIV_ST_OK) return st;
    dev->semaphore_registered = 1;
    return ZIV_ST_OK;
}

void register_section_once(ZIV_dev_smb* dev) {
    if (dev->section_registered) return;
    if (ZIV_crashlog_register_handler(kCrashTag, kCrashFlags, write_section, dev) == ZIV_ST_OK)
        dev->section_registered = 1;
}

ziv_status_t attach_interrupt(ZIV_dev_smb* dev) {
    if (!interrupt_mode(dev)) return ZIV_ST_OK;
    if (dev->intc == nullptr) dev->intc = ZIV_dev_wrapper_icu;
    return ZIV_DEVICE_METHOD(dev->intc, ZIV_INTC_ATTACH, ziv_intc_attach_t)(dev->intc, dev->interrupt,
                                                                            interrupt_handler, dev);
}

ziv_status_t start(ZIV_dev_smb* dev) {
    ziv_status_t st = ziv_dev_map_window(&dev->base);
    if (ZIV_ST_IS_ERROR(st)) return st;
    if (dev->pmgr == nullptr) dev->pmgr = ZIV_dev_pmgr;
    if (!timing_complete(dev)) return ZIV_ST_INVALID_PARAMETER;
    ZIV_lock_init(&dev->lock);
    st = register_once(dev);
    if (st != ZIV_ST_OK) return st;
    st = attach_interrupt(dev);
    if (st != ZIV_ST_OK) return st;
    dev->power_refs = 0;
    if (domain_is_on(dev)) {
        dev->power_refs = 1;
        program(dev);
    }
    if (dev->rx_depth == 0) dev->rx_depth = kDefaultDepth;
    if (dev->tx_depth == 0) dev->tx_depth = kDefaultDepth;
    register_section_once(dev);
    return ZIV_ST_OK;
}

ziv_status_t locked_power(ZIV_dev_smb* dev, void (*change)(ZIV_dev_smb*)) {
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    change(dev);
    give_lock(dev, token);
    return ZIV_ST_OK;
}

ziv_status_t set_control_value(ZIV_dev_smb* dev, uint64_t value) {
    if (value == 0) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    dev->control_value = static_cast<uint32_t>(value);
    reset(dev);
    give_lock(dev, token);
    return ZIV_ST_OK;
}

ziv_status_t set_callback(ZIV_dev_smb* dev, uint64_t function, void* context) {
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    callback_mode_off(dev);
    dev->callback = reinterpret_cast<ziv_smb_callback_t>(function);
    dev->callback_context = context;
    if (dev->callback) callback_mode_on(dev);
    give_lock(dev, token);
    return ZIV_ST_OK;
}

ziv_status_t smb_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    ZIV_dev_smb* dev = as_smb(device);
    switch (op) {
        case ZIV_DEV_START: return start(dev);
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_DEV_RESTART: reset(dev); return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return locked_power(dev, power_release);
        case ZIV_DEV_RESUME: return locked_power(dev, power_take);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SMB_SLOTS, argument, out);
        case ZIV_SMB_OP_SET_CONTROL: return set_control_value(dev, argument);
        case ZIV_SMB_OP_SET_CALLBACK: return set_callback(dev, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

ziv_status_t bus_state(_ziv_device* device, uint8_t* flag1, uint8_t* flag2) {
    uint32_t status = read_reg(as_smb(device), kStatus);
    if (flag1) *flag1 = (status & kBusFlag1) ? 1 : 0;
    if (flag2) *flag2 = (status & kBusFlag2) ? 1 : 0;
    return ZIV_ST_OK;
}

// A block larger than the receive FIFO (or than a read count can name) is
// read only as far as the FIFO holds, and refused as too large afterwards.
uint32_t block_read_limit(const ZIV_dev_smb* dev) {
    return dev->rx_depth < kBlockReadLimit ? dev->rx_depth : kBlockReadLimit;
}

}  // namespace

// ---- shared with the transactions ----

uint32_t read_reg(ZIV_dev_smb* dev, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&dev->base.rdi);
    return ZIV_reg_read32(dev->base.rdi.base + offset);
}

void write_reg(ZIV_dev_smb* dev, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&dev->base.rdi);
    ZIV_reg_write32(dev->base.rdi.base + offset, value);
}

bool interrupt_mode(const ZIV_dev_smb* dev) { return dev->poll_interval_us == 0; }

void flush(ZIV_dev_smb* dev) { write_reg(dev, kControl, read_reg(dev, kControl) | kFlushFifos); }

void reset(ZIV_dev_smb* dev) {
    ziv_status_t token = take_lock_on_thread(dev);
    if (has_domain(dev)) _ziv_pmgr_reset(dev->pmgr, dev->power_domain);
    if (dev->power_refs > 0) program(dev);
    give_lock(dev, token);
}

void power_take(ZIV_dev_smb* dev) {
    if (dev->power_refs++ != 0) return;
    set_domain(dev, kDomainOn);
    program(dev);
}

void power_release(ZIV_dev_smb* dev) {
    if (dev->power_refs == 0) return;
    if (--dev->power_refs == 0) set_domain(dev, kDomainOff);
}

void set_line(ZIV_dev_smb* dev, bool on) {
    if (!interrupt_mode(dev)) return;
    _ziv_device* intc = intc_of(dev);
    ZIV_DEVICE_METHOD(intc, ZIV_INTC_ENABLE, ziv_intc_enable_t)(intc, dev->interrupt, on ? 1 : 0);
}

void callback_mode_on(ZIV_dev_smb* dev) {
    dev->callback_mode = 1;
    write_reg(dev, kMask, kMaskCallback);
    set_line(dev, true);
}

void callback_mode_off(ZIV_dev_smb* dev) {
    dev->callback_mode = 0;
    write_reg(dev, kMask, kMaskTransaction);
}

bool continue_block(ZIV_dev_smb* dev, uint32_t status) {
    write_reg(dev, kMask, dev->saved_mask);
    dev->block_phase = 0;
    if (!(status & kCountReady)) return false;  // the first phase failed: the wait ends
    dev->block_count = static_cast<uint8_t>(read_reg(dev, kReceiveFifo) & kByteMask);
    uint32_t want = dev->block_count + dev->pec;
    uint32_t limit = block_read_limit(dev);
    dev->block_clamped = want > limit;
    dev->expected_rx = dev->block_clamped ? limit : want;
    write_reg(dev, kCommandFifo, dev->expected_rx | kRead);
    return true;
}

}  // namespace smb

extern "C" {

#define M(fn) ZIV_METHOD(fn)
#define BAD ZIV_METHOD(_ziv_dev_bad_method)

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_smb_dispatch[ZIV_SMB_SLOTS] = {
    M(smb::smb_control),
    BAD,
    BAD,
    M(smb::write_bytes),
    M(smb::receive),
    M(smb::write_command),
    M(smb::read_command),
    M(smb::quick),
    M(smb::read_command),
    M(smb::write_read),
    M(smb::block_read),
    M(smb::block_write),
    M(smb::process_call),
    M(smb::block_process_call),
    M(smb::bus_state),
};

}  // extern "C"

namespace {

// Both always-on controllers: control value 4, the hardware's timing words,
// auto power, a 50 ms wait time-out, interrupt mode, PEC off, FIFOs of 128.
constexpr ZIV_dev_smb always_on(uint64_t window, uint32_t interrupt, uint32_t domain) {
    ZIV_dev_smb d{};
    d.base = {ZIV_dev_smb_dispatch, {window, 0x48, 0}};
    d.interrupt = interrupt;
    d.control_value = 4;
    const uint32_t timing[ZIV_SMB_TIMING_WORDS] = {0x44330000, 0x44340000, 0x096004B0, 0x433343A9, 0x000927C0};
    for (uint32_t i = 0; i < ZIV_SMB_TIMING_WORDS; ++i) d.timing[i] = timing[i];
    d.rx_depth = d.tx_depth = 128;
    d.auto_power = 1;
    d.power_domain = domain;
    d.wait_timeout_us = 50000;
    return d;
}

}  // namespace

extern "C" {

constinit ZIV_dev_smb ZIV_dev_smb_0 = always_on(0x24A854000ull, 0x10006, 11);
constinit ZIV_dev_smb ZIV_dev_smb_1 = always_on(0x24A858000ull, 0x10007, 12);

}  // extern "C"
