// SPMI master ("dev_spmi"): the register accessors, the control method and
// the start of one queue of the SPMI block.
#include "dev/dev_window.h"
#include "dev/intc.h"
#include "spmi/spmi_internal.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"

namespace spmi {

namespace {

constexpr uint32_t kQueue6 = 6;
constexpr uint64_t kQueueBlocks = 0x1000, kQueueStride = 0x100, kQueue6Block = 0x3000;
constexpr uint64_t kIrqStatusBank = 0x60, kIrqEnableBank = 0x80;
constexpr uint64_t kDoneWord = 0x18;  // bank word of bit 192, queues 0-5
constexpr uint32_t kDoneBit = 1u;
constexpr uint32_t kIdQueue6 = ZIV_SPMI_REQUEST_DONE_ID & ~0xFFu;

bool g_interrupt_waits = false;

uint64_t done_word(const ZIV_dev_spmi* dev) { return dev->queue == kQueue6 ? 0 : kDoneWord; }
uint32_t done_id(const ZIV_dev_spmi* dev) { return dev->queue == kQueue6 ? kIdQueue6 : ZIV_SPMI_REQUEST_DONE_ID; }

}  // namespace

uint64_t queue_base(const ZIV_dev_spmi* dev) {
    return dev->queue == kQueue6 ? kQueue6Block : kQueueBlocks + dev->queue * kQueueStride;
}

uint32_t read_reg(ZIV_dev_spmi* dev, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&dev->base.rdi);
    return ZIV_reg_read32(dev->base.rdi.base + offset);
}

void write_reg(ZIV_dev_spmi* dev, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&dev->base.rdi);
    ZIV_reg_write32(dev->base.rdi.base + offset, value);
}

uint32_t read_queue(ZIV_dev_spmi* dev, uint64_t reg) { return read_reg(dev, queue_base(dev) + reg); }
void write_queue(ZIV_dev_spmi* dev, uint64_t reg, uint32_t value) { write_reg(dev, queue_base(dev) + reg, value); }

bool done_set(ZIV_dev_spmi* dev) { return (read_queue(dev, kIrqStatusBank + done_word(dev)) & kDoneBit) != 0; }
void clear_done(ZIV_dev_spmi* dev) { write_queue(dev, kIrqStatusBank + done_word(dev), kDoneBit); }

void set_done_interrupt(ZIV_dev_spmi* dev, bool on) {
    if (dev->intc != nullptr) {
        ZIV_DEVICE_METHOD(dev->intc, ZIV_INTC_ENABLE, ziv_intc_enable_t)(dev->intc, done_id(dev), on ? 1 : 0);
        return;
    }
    uint64_t enable = kIrqEnableBank + done_word(dev);
    uint32_t bits = read_queue(dev, enable);
    write_queue(dev, enable, on ? bits | kDoneBit : bits & ~kDoneBit);
}

bool may_sleep() { return g_interrupt_waits && ZIV_are_interrupts_enabled() && ZIV_arch_in_thread_context(); }
void allow_interrupt_waits() { g_interrupt_waits = true; }

void ring_log(ziv_spmi_ring* ring, uint32_t word) {
    if (ring->words == nullptr || ring->size == 0) return;
    ring->words[ring->next] = word;
    ring->next = (ring->next + 1) % ring->size;
}

void push_request(ZIV_dev_spmi* dev, uint32_t word) {
    write_queue(dev, kRequestFifo, word);
    ring_log(&dev->requests, word);
}

}  // namespace spmi

namespace {

using namespace spmi;

ZIV_dev_spmi* as_spmi(_ziv_device* device) { return reinterpret_cast<ZIV_dev_spmi*>(device); }

// Request-done: masked here, the waiter looks at the bit itself.
void request_done(void* context) {
    ZIV_dev_spmi* dev = static_cast<ZIV_dev_spmi*>(context);
    set_done_interrupt(dev, false);
    ZIV_semaphore_signal(&dev->done);
}

// The queue's line. Without an SPMI interrupt controller the master reads
// its own request-done bit; with one, the controller demultiplexes.
void queue_line(void* context) {
    ZIV_dev_spmi* dev = static_cast<ZIV_dev_spmi*>(context);
    if (dev->intc != nullptr) {
        ZIV_DEVICE_METHOD(dev->intc, ZIV_INTC_DISPATCH, ziv_intc_dispatch_t)(dev->intc, 0);
        return;
    }
    if (done_set(dev)) request_done(dev);
}

void allocate_ring(ziv_spmi_ring* ring) {
    if (ring->words != nullptr || ring->size == 0) return;
    ring->words = static_cast<uint32_t*>(_ziv_libc_calloc(ring->size, sizeof(uint32_t)));
    ring->next = 0;
}

ziv_status_t attach_interrupts(ZIV_dev_spmi* dev) {
    ziv_status_t st;
    if (dev->intc2 != nullptr) {
        st = ZIV_DEVICE_METHOD(dev->intc2, ZIV_INTC_ATTACH, ziv_intc_attach_t)(dev->intc2, dev->interrupt, queue_line,
                                                                               dev);
        if (st == ZIV_ST_OK)
            ZIV_DEVICE_METHOD(dev->intc2, ZIV_INTC_ENABLE, ziv_intc_enable_t)(dev->intc2, dev->interrupt, 1);
    } else {
        st = ZIV_interrupt_attach(dev->interrupt, queue_line, dev);
        if (st == ZIV_ST_OK) ZIV_interrupt_enable(dev->interrupt);
    }
    if (st != ZIV_ST_OK || dev->intc == nullptr) return st;
    return ZIV_DEVICE_METHOD(dev->intc, ZIV_INTC_ATTACH, ziv_intc_attach_t)(dev->intc, done_id(dev), request_done, dev);
}

ziv_status_t start(ZIV_dev_spmi* dev) {
    if (dev->queue >= ZIV_SPMI_QUEUES) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t st = ziv_dev_map_window(&dev->base);
    if (ZIV_ST_IS_ERROR(st)) return st;
    ZIV_lock_init(&dev->lock);
    st = ZIV_semaphore_init(&dev->done);
    if (st != ZIV_ST_OK) return st;
    if (dev->intc != nullptr) {
        st = ZIV_DEVICE_CONTROL(dev->intc, ZIV_DEV_START, 0, nullptr);
        if (ZIV_ST_IS_ERROR(st)) return st;
    }
    if (dev->reset_on_error) reset_queue(dev);
    allocate_ring(&dev->requests);
    allocate_ring(&dev->responses);
    require_idle(dev, __LINE__);
    st = attach_interrupts(dev);
    if (st != ZIV_ST_OK) return st;
    if (!dev->no_interrupt_waits) allow_interrupt_waits();
    dev->pending = 0;
    return ZIV_ST_OK;
}

ziv_status_t reset_under_lock(ZIV_dev_spmi* dev) {
    ziv_status_t token = ZIV_lock_lock(&dev->lock);
    reset_queue(dev);
    dev->pending = 0;
    if (token == ZIV_ST_OK) ZIV_lock_unlock(&dev->lock);
    return ZIV_ST_OK;
}

ziv_status_t spmi_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    ZIV_dev_spmi* dev = as_spmi(device);
    switch (op) {
        case ZIV_DEV_START: return start(dev);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SPMI_SLOTS, argument, out);
        case ZIV_SPMI_OP_RESET_QUEUE: return reset_under_lock(dev);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

ziv_status_t answer_ok(_ziv_device*) { return ZIV_ST_OK; }
ziv_status_t answer_unsupported(_ziv_device*) { return ZIV_ST_NOT_IMPLEMENTED; }

}  // namespace

// The transfer methods (dev_spmi_transfer.cpp).
ziv_status_t _ziv_spmi_ext_write(_ziv_device*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_ext_read(_ziv_device*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_ext_write_long(_ziv_device*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_ext_read_long(_ziv_device*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_reg0_write(_ziv_device*, uint32_t, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_wakeup(_ziv_device*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_reg_write(_ziv_device*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_reg_read(_ziv_device*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t);
ziv_status_t _ziv_spmi_slave_setting(_ziv_device*, uint32_t, uint32_t);

#define BAD ZIV_METHOD(_ziv_dev_bad_method)
#define OK ZIV_METHOD(answer_ok)
#define NO ZIV_METHOD(answer_unsupported)

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_spmi_dispatch[ZIV_SPMI_SLOTS] = {
    ZIV_METHOD(spmi_control),
    BAD,
    BAD,
    OK,
    OK,
    NO,
    NO,
    ZIV_METHOD(_ziv_spmi_ext_write),
    ZIV_METHOD(_ziv_spmi_ext_read),
    ZIV_METHOD(_ziv_spmi_ext_write_long),
    ZIV_METHOD(_ziv_spmi_ext_read_long),
    ZIV_METHOD(_ziv_spmi_reg0_write),
    NO,
    NO,
    NO,
    ZIV_METHOD(_ziv_spmi_wakeup),
    NO,
    ZIV_METHOD(_ziv_spmi_reg_write),
    ZIV_METHOD(_ziv_spmi_reg_read),
    ZIV_METHOD(_ziv_spmi_slave_setting),
};

}  // extern "C"
