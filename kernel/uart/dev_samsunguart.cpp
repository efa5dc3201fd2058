// UART driver ("dev_samsunguart"): line format, baud rate, FIFOs, flow
// control, polled transfers and interrupt callbacks of the serial lines.
//
// Contract: control operations and set-baud run on threads or the start-up
// context (hibernate and resume on the power thread with interrupts
// masked); the polled transfer never blocks: it spins only with the
// wait-for-room flag. Callbacks run in interrupt context. Drain (op 36)
// blocks its caller on a semaphore that the transmit interrupt signals and
// answers 0x8000000F when its time-out passes. Bad transfer flags and
// trigger levels answer 0x80000001, request-to-send under automatic flow
// control 0x80000006, resume with nothing saved 0x80000007, a hibernate
// without memory for the saved registers 0x80000005.
#include <stdlib.h>

#include "dev/dev_window.h"
#include "dev/intc.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"
#include "ziv/uart.h"

namespace {

// ---- register map ----
// Each field is named once; operations write field values through
// with_field, never pre-shifted numbers.

constexpr uint64_t kWindowBytes = 64;

constexpr uint64_t kLineControl = 0x00;
constexpr uint32_t kLineTwoStopBits = 1u << 2;
constexpr uint32_t kLineOption = 1u << 8;

constexpr uint64_t kControl = 0x04;
// The mask is kept unshifted, so values are given from 0 upwards: {16, 0xF} covers register bits
// 16-19, and a value of 3 there is stored as 0x30000.
struct bit_field {
    uint32_t shift;
    uint32_t mask;  // unshifted
};
constexpr bit_field kTransmitMode = {0, 0x3};
constexpr bit_field kReceiveMode = {2, 0x3};
constexpr uint32_t kModeOn = 1, kModeDma = 3;
constexpr uint32_t kModemInterrupt = 1u << 4;
constexpr uint32_t kLoopback = 1u << 5;
// The modem path uses these bits: the modem callback operation sets them and the handler's modem
// branch cycles them. The two error callbacks are enabled through kErrorStatusInterrupt instead.
constexpr uint32_t kErrorInterrupts = (1u << 7) | (1u << 9) | (1u << 11);
constexpr uint32_t kControlBit10 = 1u << 10;
constexpr uint32_t kReceiveInterrupt = 1u << 12;
constexpr uint32_t kTransmitInterrupt = 1u << 13;
constexpr uint32_t kErrorStatusInterrupt = 1u << 14;
constexpr uint32_t kControlReset = 1u << 20;
constexpr uint32_t kControlBit21 = 1u << 21;
// Of kErrorInterrupts only bit 11 is included, so bits 7 and 9 keep their value through hibernate.
// The receive, transmit and error-status interrupts all go off.
constexpr uint32_t kHibernateClear = (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14);

constexpr uint64_t kFifoControl = 0x08;
constexpr uint32_t kFifoEnable = 1u << 0;
constexpr uint32_t kFifoReceiveReset = 1u << 1;
constexpr uint32_t kFifoTransmitReset = 1u << 2;
constexpr bit_field kReceiveTrigger = {4, 0x3};
constexpr bit_field kTransmitTrigger = {6, 0x3};

constexpr uint64_t kModemControl = 0x0C;
constexpr uint32_t kRequestToSend = 1u << 0;
constexpr uint32_t kAutoFlow = 1u << 4;

constexpr uint64_t kStatus = 0x10;
constexpr uint32_t kReceiveReady = 1u << 0;
constexpr uint32_t kHoldingEmpty = 1u << 1;
constexpr uint32_t kTransmitterEmpty = 1u << 2;
constexpr uint32_t kSourceModem = 1u << 3;
constexpr uint32_t kSourceReceive = 1u << 4;
constexpr uint32_t kSourceTransmit = 1u << 5;
constexpr uint32_t kSourceError = 1u << 6;

constexpr uint64_t kErrorStatus = 0x14;
constexpr uint32_t kErrorKinds = 0xF;
constexpr uint32_t kErrorStatusKind = 1u << 3;
constexpr uint32_t kErrorBit8 = 1u << 8;

constexpr uint64_t kFifoStatus = 0x18;
constexpr bit_field kReceiveCount = {0, 0xF};
constexpr bit_field kTransmitCount = {4, 0xF};
constexpr uint32_t kReceiveFull = 1u << 8;
constexpr uint32_t kTransmitFull = 1u << 9;

constexpr uint64_t kTransmitHolding = 0x20;
constexpr uint64_t kReceiveBuffer = 0x24;
constexpr uint64_t kBaudDivisor = 0x28;
// Holds the divisor minus one, so 0 divides by 1 and 0xFFFF by 65536.
constexpr bit_field kDivisor = {0, 0xFFFF};
constexpr bit_field kOversamplingComplement = {16, 0xF};  // 16 − oversampling
constexpr uint64_t kFineAdjust[2] = {0x34, 0x38};
constexpr uint64_t kStatusWord = 0x3C;

// ---- constants of the operations ----

constexpr uint32_t kDefaultOversampling = 13;
constexpr uint32_t kMaxOversampling = 16;
constexpr uint32_t kFineRate = 1250000, kFineOversampling = 10, kFineAdjustValue = 209100;
constexpr uint32_t kFastRate = 1000000, kFastOversampling = 4;
constexpr uint32_t kTriggerStep = 4;
constexpr uint32_t kFifoDepth = 16;
// Exactly one of these must be given per transfer. ZIV_UART_XFER_WAIT is left out because it
// modifies a transfer and does not select one.
constexpr uint32_t kTransferFlags = ZIV_UART_XFER_RECEIVE | ZIV_UART_XFER_TRANSMIT | ZIV_UART_XFER_REPEAT_FIRST;
constexpr int64_t kResetPollTicks = 10;
constexpr uint32_t kResetPolls = 1000;
// The transmitter finishes the character it holds well within this (one
// character at 300 baud with two stop bits takes 37 ms); a line held by
// flow control must not keep the power thread for ever.
constexpr uint64_t kIdleWaitUs = 50000;
constexpr uint64_t kUsPerSecond = 1000000;

// The cast relies on the device header being the first member of _ziv_uart, as the initialisers at
// the end lay it out.
_ziv_uart* as_uart(_ziv_device* device) { return reinterpret_cast<_ziv_uart*>(device); }

constexpr uint32_t get_field(uint32_t value, bit_field f) { return (value >> f.shift) & f.mask; }
// Bits outside the mask are dropped, not reported, so a caller that must refuse large values
// checks them first, as the trigger operations do. The other fields of the register value are
// kept.
constexpr uint32_t with_field(uint32_t value, bit_field f, uint32_t bits) {
    return (value & ~(f.mask << f.shift)) | ((bits & f.mask) << f.shift);
}
constexpr uint32_t with_bits(uint32_t value, uint32_t bits, bool on) { return on ? (value | bits) : (value & ~bits); }

// ---- registers ----

uint32_t rd(_ziv_uart* u, uint64_t offset) {
    // Every register access goes through rd or wr and so needs the window that start maps.
    ZIV_RDI_CHECK_MAPPED(&u->base.rdi);
    return ZIV_reg_read32(u->base.rdi.base + offset);
}
void wr(_ziv_uart* u, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&u->base.rdi);
    ZIV_reg_write32(u->base.rdi.base + offset, value);
}
// A read followed by a write, not one atomic step. Callers that change several fields make one bus
// read and write for each of them.
void set_field(_ziv_uart* u, uint64_t offset, bit_field f, uint32_t bits) {
    wr(u, offset, with_field(rd(u, offset), f, bits));
}
void set_bits(_ziv_uart* u, uint64_t offset, uint32_t bits, bool on) {
    wr(u, offset, with_bits(rd(u, offset), bits, on));
}

bool fifo_on(_ziv_uart* u) { return (rd(u, kFifoControl) & kFifoEnable) != 0; }

// A full FIFO reads a count of 0 with its full bit: both make the level.
uint32_t receive_level(uint32_t fifo_status) {
    // With 5 bytes waiting the count gives 5. With 16 the count reads 0 and the full bit supplies
    // the 16, so a full FIFO is not taken for an empty one.
    return get_field(fifo_status, kReceiveCount) + ((fifo_status & kReceiveFull) ? kFifoDepth : 0);
}
uint32_t transmit_level(uint32_t fifo_status) {
    return get_field(fifo_status, kTransmitCount) + ((fifo_status & kTransmitFull) ? kFifoDepth : 0);
}

// The source of the answer depends on the FIFO: the count when it is enabled, otherwise the
// single-character ready bit. The enable bit is read again on each call, so the check follows a
// mode change.
bool receive_available(_ziv_uart* u) {
    if (fifo_on(u)) return receive_level(rd(u, kFifoStatus)) != 0;
    return (rd(u, kStatus) & kReceiveReady) != 0;
}
bool transmit_room(_ziv_uart* u) {
    if (fifo_on(u)) return (rd(u, kFifoStatus) & kTransmitFull) == 0;
    return (rd(u, kStatus) & kHoldingEmpty) != 0;
}
// Both conditions are needed: an empty FIFO alone can still leave the last character on its way
// out of the transmitter.
bool transmitter_idle(_ziv_uart* u) {
    return transmit_level(rd(u, kFifoStatus)) == 0 && (rd(u, kStatus) & kTransmitterEmpty) != 0;
}

// ---- the parent interrupt controller ----

_ziv_device* parent_of(_ziv_uart* u) { return u->parent ? u->parent : ZIV_dev_wrapper_icu; }

// Serves both directions: a handler attaches and enables the line, a null one detaches and
// disables it. The enable comes after a successful attach, and a failed attach leaves the enable
// state alone.
ziv_status_t attach_line(_ziv_uart* u, ziv_interrupt_handler_t handler) {
    _ziv_device* p = parent_of(u);
    ziv_status_t status = ZIV_DEVICE_METHOD(p, ZIV_INTC_ATTACH, ziv_intc_attach_t)(p, u->line, handler, u);
    if (status != ZIV_ST_OK) return status;
    ZIV_DEVICE_METHOD(p, ZIV_INTC_ENABLE, ziv_intc_enable_t)(p, u->line, handler ? 1 : 0);
    return ZIV_ST_OK;
}

// ---- interrupt ----

void report_errors(_ziv_uart* u) {
    // One read serves both callbacks. Kinds 1, 2 and 4 are reported one per call, lowest first: a
    // value of 5 calls the error callback with 1 and then with 4. Bit 3 goes only to the
    // error-status callback.
    uint32_t errors = rd(u, kErrorStatus);
    if ((errors & kErrorStatusKind) && u->error_status_callback) u->error_status_callback(u->error_status_context);
    if (u->error_callback == nullptr) return;
    for (uint32_t kind = 1; kind <= 4; kind <<= 1)
        if (errors & kind) u->error_callback(u->error_context, kind);
}

void uart_interrupt(void* context) {
    auto* u = static_cast<_ziv_uart*>(context);
    uint32_t status = rd(u, kStatus);
    // Writes back exactly the value read, before any callback runs. A source that appears after
    // the read is not part of what is written, and all decisions below use this one snapshot.
    wr(u, kStatus, status);
    if (status & kSourceError) report_errors(u);
    if (status & kSourceTransmit) {
        // Signalled on every transmit interrupt, whether or not a drain is waiting, so signals can
        // pile up. wait_drained allows for that by testing the FIFO level again after each
        // wake-up.
        ZIV_semaphore_signal(&u->drained);
        if (u->transmit_callback) u->transmit_callback(u->transmit_context);
    }
    if ((status & kSourceReceive) && u->receive_callback) u->receive_callback(u->receive_context);
    if (status & kSourceModem) {
        if (u->modem_callback) u->modem_callback(u->modem_context);
        // The bits are dropped and raised in two separate register writes after the callback, so
        // they end up set whatever the callback did to them.
        set_bits(u, kControl, kErrorInterrupts, false);
        set_bits(u, kControl, kErrorInterrupts, true);
    }
}

// ---- baud rate ----

// |c / (o·d) − r| compared without division: scale both errors to a common
// denominator o·d·(d + 1).
bool closer_with_next(uint64_t c, uint64_t o, uint64_t r, uint64_t d) {
    using wide = unsigned __int128;
    // The errors of d and d + 1 are |c − r·o·d| / (o·d) and |c − r·o·(d + 1)| / (o·(d + 1)), which
    // leads to the cross-multiplication below. On a tie the strict comparison keeps d.
    wide at_d = static_cast<wide>(r) * o * d, at_next = static_cast<wide>(r) * o * (d + 1);
    wide error_d = at_d > c ? at_d - c : c - at_d;
    wide error_next = at_next > c ? at_next - c : c - at_next;
    return error_next * d < error_d * (d + 1);
}

// Finds the divisor whose rate lies nearest to the request. With a 24 MHz clock, 115200 baud and
// oversampling 13, one step is 1497600, d is 16 and d + 1 is further off, so the register gets 15
// with complement 3 (0x3000F), about 115385 baud. The oversampling must suit the rate first, since
// it decides which divisors are possible.
ziv_status_t uart_set_baud(_ziv_device* device, uint32_t rate) {
    _ziv_uart* u = as_uart(device);
    if (rate == 0 || u->clock_hz == 0) return ZIV_ST_INVALID_PARAMETER;
    // The chosen oversampling is the register's; the instance keeps its own,
    // so a later rate starts again from it.
    uint32_t o = u->oversampling ? u->oversampling : kDefaultOversampling;
    uint32_t fine = 0;
    // Must be tested before the fast-rate branch, which would also match 1250000. At 24 MHz it
    // gives oversampling 10 and divisor 2. It applies only while the instance has the default
    // oversampling; with another one this rate takes the fast branch.
    if (rate == kFineRate && o == kDefaultOversampling) {
        o = kFineOversampling;
        fine = kFineAdjustValue;
    } else if (rate >= kFastRate) {
        o = kFastOversampling;
    }
    // A larger oversampling would make the complement below wrap around. The value 16 itself is
    // stored as 0.
    if (o > kMaxOversampling) return ZIV_ST_INVALID_PARAMETER;
    uint64_t per_divisor = static_cast<uint64_t>(o) * rate;
    // Division rounds down, so a rate above what the clock can reach would give 0; it is held at
    // 1, the fastest setting.
    uint64_t d = per_divisor > u->clock_hz ? 1 : u->clock_hz / per_divisor;
    // Rounding down can miss the nearer divisor. At 24 MHz and 300 baud with oversampling 13, d
    // starts at 6153 with an error of 3300 clock cycles against 600 for 6154, so 6154 is taken.
    if (closer_with_next(u->clock_hz, o, rate, d)) ++d;
    // Checked before any register is written, so a refused rate leaves the current one running. At
    // 24 MHz with oversampling 13 the limit lies between 28 baud, refused, and 29 baud, accepted.
    if (d - 1 > kDivisor.mask) return ZIV_ST_INVALID_PARAMETER;
    uint32_t divisor = with_field(0, kDivisor, static_cast<uint32_t>(d - 1));
    wr(u, kBaudDivisor, with_field(divisor, kOversamplingComplement, kMaxOversampling - o));
    // Written for every rate, with 0 for the ordinary ones, so an earlier fine adjustment does not
    // stay behind after a rate change.
    wr(u, kFineAdjust[0], fine);
    wr(u, kFineAdjust[1], fine);
    return ZIV_ST_OK;
}

// ---- polled transfer ----

bool valid_flags(uint32_t flags) {
    uint32_t kind = flags & kTransferFlags;
    // kind & (kind - 1) is 0 only for a single bit, so receive together with transmit is refused.
    // The wait flag alone is refused as well, because kind is then 0.
    return (flags & ~(kTransferFlags | ZIV_UART_XFER_WAIT)) == 0 && kind != 0 && (kind & (kind - 1)) == 0;
}

// Takes what is there and stops at the first empty check. It gets no flags, so the wait flag has
// no effect on a receive.
uint32_t receive_bytes(_ziv_uart* u, uint8_t* buffer, uint32_t wanted) {
    uint32_t moved = 0;
    while (moved < wanted && receive_available(u)) buffer[moved++] = static_cast<uint8_t>(rd(u, kReceiveBuffer));
    return moved;
}

uint32_t transmit_bytes(_ziv_uart* u, uint32_t flags, const uint8_t* buffer, uint32_t wanted) {
    uint32_t moved = 0;
    while (moved < wanted) {
        if (!transmit_room(u)) {
            // Tries again with no limit or time-out, so the call lasts as long as the line refuses
            // characters.
            if (flags & ZIV_UART_XFER_WAIT) continue;
            break;
        }
        // With repeat-first only buffer[0] is read, so a one-byte buffer is enough for any count.
        uint8_t byte = (flags & ZIV_UART_XFER_REPEAT_FIRST) ? buffer[0] : buffer[moved];
        wr(u, kTransmitHolding, byte);
        ++moved;
    }
    return moved;
}

// *count is the wanted number on entry and the moved number on return. A short transfer, even of 0
// bytes, still answers ZIV_ST_OK, so callers must look at the count. A null buffer is accepted
// only with a count of 0.
ziv_status_t uart_transfer(_ziv_device* device, uint32_t flags, uint8_t* buffer, uint32_t* count) {
    if (!valid_flags(flags) || count == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (*count != 0 && buffer == nullptr) return ZIV_ST_INVALID_PARAMETER;
    _ziv_uart* u = as_uart(device);
    *count =
        (flags & ZIV_UART_XFER_RECEIVE) ? receive_bytes(u, buffer, *count) : transmit_bytes(u, flags, buffer, *count);
    return ZIV_ST_OK;
}

// ---- start, stop, reset ----

ziv_status_t start(_ziv_uart* u) {
    if (u->base.rdi.size == 0) u->base.rdi.size = kWindowBytes;
    ziv_status_t status = ziv_dev_map_window(&u->base);
    if (status != ZIV_ST_OK) return status;
    // Set up once per instance. A restart or a reset comes through here again and must not
    // initialise a semaphore that a drain may be waiting on.
    if (!u->drained_ready) {
        ZIV_semaphore_init(&u->drained);
        u->drained_ready = 1;
    }
    status = attach_line(u, uart_interrupt);
    if (status != ZIV_ST_OK) return status;
    u->oversampling = kDefaultOversampling;
    set_bits(u, kFifoControl, kFifoEnable | kFifoReceiveReset, true);
    if (u->set_control_bit10) set_bits(u, kControl, kControlBit10, true);
    set_bits(u, kFifoControl, kFifoEnable | kFifoReceiveReset | kFifoTransmitReset, true);
    // Receiving is switched on without a callback, so polled transfers work right after start. The
    // receive interrupt is enabled only when a callback is registered.
    set_field(u, kControl, kReceiveMode, kModeOn);
    set_bits(u, kControl, kModemInterrupt, false);
    return ZIV_ST_OK;
}

ziv_status_t stop(_ziv_uart* u) {
    attach_line(u, nullptr);
    free(u->saved);
    // Cleared so that a later resume answers ZIV_ST_NOT_ACTIVE and the next hibernate allocates
    // again. The window stays mapped and the semaphore stays initialised.
    u->saved = nullptr;
    return ZIV_ST_OK;
}

// Touches registers before start is called, so the window must already be mapped by an earlier
// start.
ziv_status_t reset(_ziv_uart* u) {
    set_bits(u, kControl, kControlReset, true);
    uint32_t polls = 0;
    while (rd(u, kControl) & kControlReset) {
        // The bit is read up to 1001 times with 1000 delays of 10 ticks between the reads, so a
        // stuck reset is given up after roughly 10000 ticks and start is not run.
        if (++polls > kResetPolls) return ZIV_ST_DEVICE_FAULT;
        ZIV_delay_ticks(kResetPollTicks);
    }
    return start(u);
}

// ---- hibernate and resume ----

void wait_transmitter_idle(_ziv_uart* u) {
    uint64_t start_ticks = ziv_timebase_ticks(), limit = ziv_timebase_us_to_ticks(kIdleWaitUs);
    // The unsigned difference stays right even if the tick counter wraps. The caller is not told
    // whether the transmitter went idle or the time ran out.
    while (!transmitter_idle(u) && ziv_timebase_ticks() - start_ticks < limit) {}
}

ziv_status_t hibernate(_ziv_uart* u) {
    // The block is kept after resume and reused, so only the first hibernate after a start or stop
    // without one allocates. A failed allocation returns before any register has changed, and the
    // line keeps working.
    if (u->saved == nullptr) u->saved = static_cast<ziv_uart_saved*>(malloc(sizeof(ziv_uart_saved)));
    if (u->saved == nullptr) return ZIV_ST_NO_MEMORY;
    ziv_uart_saved* s = u->saved;
    // All registers are saved before the first change below, so resume restores the running modes
    // and interrupt enables, not the quiet state that hibernate sets up.
    s->line_control = rd(u, kLineControl);
    s->control = rd(u, kControl);
    s->fifo_control = rd(u, kFifoControl);
    s->modem_control = rd(u, kModemControl);
    s->baud_divisor = rd(u, kBaudDivisor);
    s->fine_adjust[0] = rd(u, kFineAdjust[0]);
    s->fine_adjust[1] = rd(u, kFineAdjust[1]);
    set_bits(u, kFifoControl, kFifoTransmitReset, true);
    set_field(u, kControl, kReceiveMode, 0);
    wait_transmitter_idle(u);
    // Done after the wait, as the last step, and it touches only interrupt enables; the transmit
    // mode stays on so that the character in progress can finish.
    set_bits(u, kControl, kHibernateClear, false);
    return ZIV_ST_OK;
}

ziv_status_t resume(_ziv_uart* u) {
    const ziv_uart_saved* s = u->saved;
    if (s == nullptr) return ZIV_ST_NOT_ACTIVE;
    wr(u, kLineControl, s->line_control);
    wr(u, kBaudDivisor, s->baud_divisor);
    wr(u, kFineAdjust[0], s->fine_adjust[0]);
    wr(u, kFineAdjust[1], s->fine_adjust[1]);
    // The reset bits are masked out so that restoring the register does not also request a FIFO
    // reset, and the same is done for the reset bit of the control register.
    wr(u, kFifoControl, s->fifo_control & ~(kFifoReceiveReset | kFifoTransmitReset));
    wr(u, kModemControl, s->modem_control);
    // Written last: it turns the modes and interrupts back on, which must wait until format, rate,
    // FIFOs and flow control are in place.
    wr(u, kControl, s->control & ~kControlReset);
    return ZIV_ST_OK;
}

// ---- kind-specific operations ----

template <typename F>
ziv_status_t set_callback(F* slot, void** context_slot, uint64_t argument, void* context) {
    *slot = reinterpret_cast<F>(static_cast<uintptr_t>(argument));
    *context_slot = context;
    return ZIV_ST_OK;
}

ziv_status_t set_receive_path(_ziv_uart* u, uint64_t argument) {
    // The argument carries the trigger in bits 4-5, already in field form, and flags in bits 0 and
    // 1. For example 0x32 sets trigger field 3, which is level 16, and sets control bit 21.
    set_field(u, kFifoControl, kReceiveTrigger, static_cast<uint32_t>(argument >> kReceiveTrigger.shift));
    if (argument & 1) set_field(u, kControl, kTransmitMode, kModeDma);
    set_bits(u, kControl, kControlBit21, (argument & 2) != 0);
    return ZIV_ST_OK;
}

ziv_status_t set_transmit_path(_ziv_uart* u, uint64_t argument) {
    set_field(u, kFifoControl, kTransmitTrigger, static_cast<uint32_t>(argument >> kTransmitTrigger.shift));
    if (argument & 1) set_field(u, kControl, kReceiveMode, kModeDma);
    // The receive and transmit path operations write the same control bit, so the later of the two
    // calls decides it.
    set_bits(u, kControl, kControlBit21, (argument & 2) != 0);
    return ZIV_ST_OK;
}

void put_out(void* out, uint32_t value) {
    if (out) *static_cast<uint32_t*>(out) = value;
}

// Transmit trigger levels 0, 4, 8, 12 are field values 0..3.
ziv_status_t set_transmit_trigger(_ziv_uart* u, uint64_t level, void* out) {
    // Level 8 becomes field 2; 6 is refused as no multiple of 4, and 16 because 16 / 4 exceeds the
    // field's 3. The check runs on the full 64-bit argument, before it is narrowed.
    if (level % kTriggerStep || level / kTriggerStep > kTransmitTrigger.mask) return ZIV_ST_INVALID_PARAMETER;
    uint32_t fifo = rd(u, kFifoControl);
    // Hands back the previous level, taken from the same read that the new value is built on. A
    // refused level leaves the output untouched, and a null output is allowed.
    put_out(out, get_field(fifo, kTransmitTrigger) * kTriggerStep);
    wr(u, kFifoControl, with_field(fifo, kTransmitTrigger, static_cast<uint32_t>(level / kTriggerStep)));
    return ZIV_ST_OK;
}

// Receive trigger levels 4, 8, 12, 16 are field values 0..3.
ziv_status_t set_receive_trigger(_ziv_uart* u, uint64_t level, void* out) {
    if (level == 0 || level % kTriggerStep || level / kTriggerStep - 1 > kReceiveTrigger.mask)
        return ZIV_ST_INVALID_PARAMETER;
    uint32_t fifo = rd(u, kFifoControl);
    // The field is one less than the level in steps of 4, so the old value gets 1 added before
    // scaling: field 1 is reported as 8.
    put_out(out, (get_field(fifo, kReceiveTrigger) + 1) * kTriggerStep);
    wr(u, kFifoControl, with_field(fifo, kReceiveTrigger, static_cast<uint32_t>(level / kTriggerStep - 1)));
    return ZIV_ST_OK;
}

uint64_t ticks_to_us_up(uint64_t ticks) {
    uint64_t us = ziv_timebase_ticks_to_us(ticks);
    // Rounds up so that a wait is not shorter than the ticks asked for, and answers at least 1 so
    // that a small remainder does not become a zero time-out.
    if (ziv_timebase_us_to_ticks(us) < ticks) ++us;
    return us ? us : 1;
}

// The level is tested before the first wait, so an empty FIFO returns at once, and before the time
// check, so a FIFO that empties right at the deadline still counts as drained. It covers the FIFO
// only; the last character may still be leaving the transmitter. The time-out is in timebase
// ticks, and 0 waits without limit.
ziv_status_t wait_drained(_ziv_uart* u, uint64_t timeout_ticks) {
    uint64_t start_ticks = ziv_timebase_ticks();
    while (transmit_level(rd(u, kFifoStatus)) != 0) {
        set_bits(u, kControl, kTransmitInterrupt, true);
        if (timeout_ticks == 0) {
            ZIV_semaphore_wait(&u->drained);
            continue;
        }
        uint64_t spent = ziv_timebase_ticks() - start_ticks;
        if (spent >= timeout_ticks) return ZIV_ST_TIMEOUT;
        // Only the rest of the budget is waited for, so repeated wake-ups do not stretch the
        // total. The result is ignored because the loop tests level and time itself.
        ZIV_semaphore_wait_timeout(&u->drained, static_cast<int64_t>(ticks_to_us_up(timeout_ticks - spent)));
    }
    return ZIV_ST_OK;
}

ziv_status_t drain(_ziv_uart* u, uint64_t timeout_ticks) {
    // Without the FIFO there is no level to wait for, so the call succeeds at once.
    if (!fifo_on(u)) return ZIV_ST_OK;
    ziv_status_t status = wait_drained(u, timeout_ticks);
    // The transmit interrupt stays on only for a transmit callback.
    set_bits(u, kControl, kTransmitInterrupt, u->transmit_callback != nullptr);
    return status;
}

ziv_status_t read_out(_ziv_uart* u, uint64_t offset, void* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    put_out(out, rd(u, offset));
    return ZIV_ST_OK;
}

ziv_status_t error_status(_ziv_uart* u, void* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint32_t errors = rd(u, kErrorStatus);
    // Register bit 8 is moved down to bit 4 beside the four kinds: 0x102 is reported as 0x12.
    put_out(out, (errors & kErrorKinds) | ((errors & kErrorBit8) ? 0x10u : 0));
    return ZIV_ST_OK;
}

ziv_status_t fifo_counts(_ziv_uart* u, void* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint32_t fifo = rd(u, kFifoStatus);
    // The full flag lands in bit 4, directly above the count, so a full FIFO with its count of 0
    // reads as 16.
    put_out(out, get_field(fifo, kReceiveCount) | ((fifo & kReceiveFull) ? 0x10u : 0));
    return ZIV_ST_OK;
}

ziv_status_t request_to_send(_ziv_uart* u, uint64_t argument) {
    uint32_t modem = rd(u, kModemControl);
    // Under automatic flow control the hardware drives this line, so the request is refused and
    // the register is left as it was.
    if (modem & kAutoFlow) return ZIV_ST_BUSY;
    wr(u, kModemControl, with_bits(modem, kRequestToSend, argument != 0));
    return ZIV_ST_OK;
}

ziv_status_t set_bits_op(_ziv_uart* u, uint64_t offset, uint32_t bits, bool on) {
    set_bits(u, offset, bits, on);
    return ZIV_ST_OK;
}

// For the callback operations the argument is the function address and out is the context handed
// to it, not an output. The callback is stored before its interrupt is enabled, so the first
// interrupt already finds it.
ziv_status_t kind_control(_ziv_uart* u, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_UART_OP_STATUS_WORD: return read_out(u, kStatusWord, out);
        case ZIV_UART_OP_SET_BAUD: return uart_set_baud(&u->base, static_cast<uint32_t>(argument));
        case ZIV_UART_OP_RECEIVE_CALLBACK:
            set_callback(&u->receive_callback, &u->receive_context, argument, out);
            return set_bits_op(u, kControl, kReceiveInterrupt, true);
        case ZIV_UART_OP_TRANSMIT_CALLBACK:
            set_callback(&u->transmit_callback, &u->transmit_context, argument, out);
            return set_bits_op(u, kControl, kTransmitInterrupt, argument != 0);
        case ZIV_UART_OP_TRANSMIT_MODE:
            if (argument > kTransmitMode.mask) return ZIV_ST_INVALID_PARAMETER;
            set_field(u, kControl, kTransmitMode, static_cast<uint32_t>(argument));
            return ZIV_ST_OK;
        case ZIV_UART_OP_RECEIVE_MODE: set_field(u, kControl, kReceiveMode, argument ? kModeOn : 0); return ZIV_ST_OK;
        // Only the value 2 selects two stop bits; any other argument clears the bit.
        case ZIV_UART_OP_STOP_BITS: return set_bits_op(u, kLineControl, kLineTwoStopBits, argument == 2);
        case ZIV_UART_OP_MODEM_INTERRUPT: return set_bits_op(u, kControl, kModemInterrupt, true);
        case ZIV_UART_OP_RECEIVE_PATH: return set_receive_path(u, argument);
        case ZIV_UART_OP_TRANSMIT_PATH: return set_transmit_path(u, argument);
        case ZIV_UART_OP_CONTROL_BIT5: return set_bits_op(u, kControl, kLoopback, argument != 0);
        case ZIV_UART_OP_LINE_BIT8: return set_bits_op(u, kLineControl, kLineOption, argument != 0);
        case ZIV_UART_OP_ERROR_STATUS_CALLBACK:
            set_callback(&u->error_status_callback, &u->error_status_context, argument, out);
            return set_bits_op(u, kControl, kErrorStatusInterrupt, true);
        case ZIV_UART_OP_TRANSMIT_TRIGGER_OUT:
        case ZIV_UART_OP_TRANSMIT_TRIGGER: return set_transmit_trigger(u, argument, out);
        case ZIV_UART_OP_RECEIVE_TRIGGER: return set_receive_trigger(u, argument, out);
        case ZIV_UART_OP_MODEM_CALLBACK:
            set_callback(&u->modem_callback, &u->modem_context, argument, out);
            return set_bits_op(u, kControl, kErrorInterrupts, true);
        // Shares its interrupt enable with the error-status callback; report_errors decides by the
        // error bits which of the two is called.
        case ZIV_UART_OP_ERROR_CALLBACK:
            set_callback(&u->error_callback, &u->error_context, argument, out);
            return set_bits_op(u, kControl, kErrorStatusInterrupt, true);
        case ZIV_UART_OP_DRAIN: return drain(u, argument);
        case ZIV_UART_OP_FIFO_ENABLE:
            if (argument)
                return set_bits_op(u, kFifoControl, kFifoEnable | kFifoReceiveReset | kFifoTransmitReset, true);
            // Only the enable bit is cleared here, whereas enabling also requests a reset of both
            // FIFOs.
            return set_bits_op(u, kFifoControl, kFifoEnable, false);
        case ZIV_UART_OP_AUTO_FLOW: return set_bits_op(u, kModemControl, kAutoFlow, argument != 0);
        case ZIV_UART_OP_RTS: return request_to_send(u, argument);
        case ZIV_UART_OP_ERROR_STATUS: return error_status(u, out);
        case ZIV_UART_OP_FIFO_COUNTS: return fifo_counts(u, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

ziv_status_t uart_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_uart* u = as_uart(device);
    switch (op) {
        case ZIV_DEV_START: return start(u);
        case ZIV_DEV_STOP: return stop(u);
        case ZIV_UART_OP_RESET: return reset(u);
        case ZIV_DEV_HIBERNATE: return hibernate(u);
        case ZIV_DEV_RESUME: return resume(u);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_UART_SLOTS, argument, out);
        default: return kind_control(u, op, argument, out);
    }
}

constexpr uint64_t kUartClockHz = 24000000;

}  // namespace

extern "C" {

// The position is the slot number that callers look up, so entries must stay in order and unused
// slots need the bad-method filler. A const object has internal linkage in C++ unless declared
// extern, which makes the table visible to other units.
__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_samsunguart_dispatch[ZIV_UART_SLOTS] = {
    ZIV_METHOD(&uart_control),         // 0
    ZIV_METHOD(&uart_transfer),        // 1
    ZIV_METHOD(&_ziv_dev_bad_method),  // 2
    ZIV_METHOD(&uart_set_baud),        // 3
    ZIV_METHOD(&_ziv_dev_bad_method),  // 4
};

// Interrupt lines are external lines of the wrapper's controller (the
// image's configuration, like the windows).
_ziv_uart ZIV_dev_uart_0 = {{ZIV_dev_samsunguart_dispatch, {0x24AA00000ull, kWindowBytes, 0}},
                            nullptr,
                            ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 80),
                            kUartClockHz,
                            kDefaultOversampling,
                            0,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            {0},
                            0,
                            nullptr};
// The initialiser is positional and must follow the member order of _ziv_uart. The instances
// differ only in window, 0x4000 apart, and in interrupt line, 80 to 82. The ready flag starts at
// 0, so the first start sets up the semaphore.
_ziv_uart ZIV_dev_uart_1 = {{ZIV_dev_samsunguart_dispatch, {0x24AA04000ull, kWindowBytes, 0}},
                            nullptr,
                            ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 81),
                            kUartClockHz,
                            kDefaultOversampling,
                            0,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            {0},
                            0,
                            nullptr};
_ziv_uart ZIV_dev_uart_2 = {{ZIV_dev_samsunguart_dispatch, {0x24AA08000ull, kWindowBytes, 0}},
                            nullptr,
                            ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 82),
                            kUartClockHz,
                            kDefaultOversampling,
                            0,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            {0},
                            0,
                            nullptr};

}  // extern "C"
