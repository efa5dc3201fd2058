// Power-manager device (source "dev_pmgr"): the driver of the chip's
// power-domain registers. Control: operation 1 maps the window, 2..5 answer
// 0, 8 hands out a method. Methods look the domain up in the device's
// table (0x8000000C when absent, id 0 included), refuse registers the
// domain lacks (0x8000000B) and bad values (0x80000001). Setters that the
// hardware acknowledges busy-wait until it has; they may be called from any
// context that can spin. Read-modify-writes always write the status flags
// (bits 8..9, cleared by writing 1) as 0, so no flag is cleared by accident.
#include "dev/dev_window.h"
#include "power/dev_pmgr.h"
#include "ziv/status.h"

namespace {

constexpr uint32_t kRequestedShift = 0, kCurrentShift = 4, kMinimumShift = 16;
constexpr uint32_t kCodeMask = 0xF;
constexpr uint32_t kStatusFlags = 0x3u << 8;
constexpr uint32_t kStatus0 = 1u << 8, kStatus1 = 1u << 9;
constexpr uint32_t kControl = 1u << 10, kControlBusy = 1u << 11;
constexpr uint32_t kBit13 = 1u << 13, kBit28 = 1u << 28, kBit29 = 1u << 29, kReset = 1u << 31;
constexpr uint32_t kClockSourceMask = 0x1F, kClockBit12 = 1u << 12, kClockDividerShift = 24;
constexpr uint32_t kClockBit29 = 1u << 29, kClockBusy = 1u << 30, kClockEnable = 1u << 31;
constexpr uint32_t kAuxFieldShift = 28, kAuxFieldMask = 0x3, kAuxBit31 = 1u << 31;

// Register codes, not caller values: callers pass and receive states 0, 1 and 2, which stand for
// codes 0, 4 and 15.
constexpr uint32_t kCodeOff = 0, kCodeLow = 4, kCodeOn = 15;
// Stored as the state, along with a DEVICE_FAULT status, when a register code is none of the
// three.
constexpr uint32_t kStateUnknown = 3;

constexpr uint64_t kWindowBase = 0x23D200000ull;
constexpr uint64_t kWindowBytes = 0x200000;

enum class Reg { Power, Clock, Aux };

// Valid only while base stays the first member of _ziv_pmgr and the device really is one.
_ziv_pmgr* as_pmgr(_ziv_device* device) { return reinterpret_cast<_ziv_pmgr*>(device); }

// Walks the table until the entry with id 0. That id is refused up front, so the end marker can
// never be answered as a domain.
const ziv_pmgr_domain* find_domain(const _ziv_pmgr* pm, uint32_t id) {
    if (id == 0 || pm->domains == nullptr) return nullptr;
    for (const ziv_pmgr_domain* d = pm->domains; d->id != 0; ++d)
        if (d->id == id) return d;
    return nullptr;
}

// A domain's register address in the mapped window, or a status.
ziv_status_t locate(_ziv_device* device, uint32_t id, Reg which, uint64_t* address) {
    _ziv_pmgr* pm = as_pmgr(device);
    const ziv_pmgr_domain* d = find_domain(pm, id);
    if (d == nullptr) return ZIV_ST_NOT_FOUND;
    uint64_t offset = which == Reg::Power ? d->power_offset : which == Reg::Clock ? d->clock_offset : d->aux_offset;
    // Tested before the mapping, so a missing register answers NOT_SUPPORTED even when the window
    // is not mapped.
    if (offset == ZIV_PMGR_ABSENT) return ZIV_ST_NOT_SUPPORTED;
    // The base is added only after this check; ZIV_DEV_START is what maps the window.
    ZIV_RDI_CHECK_MAPPED(&pm->base.rdi);
    *address = pm->base.rdi.base + offset;
    return ZIV_ST_OK;
}

uint32_t rd(uint64_t a) { return ZIV_reg_read32(a); }
void wr(uint64_t a, uint32_t v) { ZIV_reg_write32(a, v); }

// Read-modify-write of `mask` to `bits`, never clearing a status flag.
void update(uint64_t a, Reg which, uint32_t mask, uint32_t bits) {
    // A status flag that reads as 1 must not be written back as 1. With 0x1FF in the power
    // register, requesting code 4 writes 0xF4: the current code stays, bit 8 goes out as 0.
    uint32_t keep = which == Reg::Power ? ~(mask | kStatusFlags) : ~mask;
    // Bits outside the mask are dropped, so an oversized value cannot spill into neighbouring
    // fields.
    wr(a, (rd(a) & keep) | (bits & mask));
}

// There is no timeout: the caller spins until the hardware drops the bit.
void wait_clear(uint64_t a, uint32_t busy) {
    while (rd(a) & busy) {}
}

bool encode(uint64_t state, uint32_t* code) {
    static constexpr uint32_t kCodes[] = {kCodeOff, kCodeLow, kCodeOn};
    // Must come before the lookup, which indexes a three-entry array with the state.
    if (state > 2) return false;
    *code = kCodes[state];
    return true;
}

// Always writes *out, even on a fault: code 7 gives state 3 and DEVICE_FAULT.
ziv_status_t decode(uint32_t code, uint32_t* out) {
    switch (code) {
        case kCodeOn: *out = 2; return ZIV_ST_OK;
        case kCodeLow: *out = 1; return ZIV_ST_OK;
        case kCodeOff: *out = 0; return ZIV_ST_OK;
        default: *out = kStateUnknown; return ZIV_ST_DEVICE_FAULT;
    }
}

// Field accessors shared by the single-bit and small-field methods.
ziv_status_t set_field(_ziv_device* dev, uint32_t id, Reg which, uint32_t mask, uint32_t bits, uint32_t busy = 0) {
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, which, &a);
    if (st != ZIV_ST_OK) return st;
    // Clock setters do not wait after their own write; the next setter waits here until the
    // earlier change has settled.
    if (which == Reg::Clock) wait_clear(a, kClockBusy);
    update(a, which, mask, bits);
    // Only methods that name a busy bit wait for an acknowledgement; the others return right after
    // the write.
    if (busy) wait_clear(a, busy);
    return ZIV_ST_OK;
}

// The null check comes first, so a missing out pointer is reported before an unknown domain. On
// failure *out is left as it was.
ziv_status_t get_field(_ziv_device* dev, uint32_t id, Reg which, uint32_t mask, uint32_t shift, uint32_t* out) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, which, &a);
    if (st != ZIV_ST_OK) return st;
    *out = (rd(a) & mask) >> shift;
    return ZIV_ST_OK;
}

// Any non-zero value sets the bit, and a given Busy bit is waited on after the write.
template <Reg R, uint32_t Bit, uint32_t Busy = 0>
ziv_status_t set_bit(_ziv_device* dev, uint32_t id, uint64_t value) {
    return set_field(dev, id, R, Bit, value ? Bit : 0, Busy);
}
template <Reg R, uint32_t Bit>
ziv_status_t get_bit(_ziv_device* dev, uint32_t id, uint32_t* out) {
    // The count of trailing zeros is the bit's position, so the answer is 0 or 1: for kBit28 the
    // shift is 28.
    return get_field(dev, id, R, Bit, static_cast<uint32_t>(__builtin_ctz(Bit)), out);
}

// ---- slots ----

ziv_status_t set_power_state(_ziv_device* dev, uint32_t id, uint64_t state) {
    uint32_t code = 0;
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, Reg::Power, &a);
    if (st != ZIV_ST_OK) return st;
    // Checked after locate, so an unknown domain is reported ahead of a bad state. Nothing has
    // been written yet at this point.
    if (!encode(state, &code)) return ZIV_ST_INVALID_PARAMETER;
    update(a, Reg::Power, kCodeMask << kRequestedShift, code << kRequestedShift);
    // The hardware acknowledges by moving the current code to the requested one. For state 1, code
    // 4 is written to bits 0..3 and the loop ends when bits 4..7 read 4.
    while (((rd(a) >> kCurrentShift) & kCodeMask) != code) {}
    return ZIV_ST_OK;
}

// A state code of the power register, decoded.
ziv_status_t get_state_code(_ziv_device* dev, uint32_t id, unsigned shift, uint32_t* out) {
    uint32_t code = 0;
    ziv_status_t st = get_field(dev, id, Reg::Power, kCodeMask << shift, shift, &code);
    // Decodes only after a successful read, so a lookup error passes through and *out stays
    // untouched.
    return st != ZIV_ST_OK ? st : decode(code, out);
}

ziv_status_t get_power_state(_ziv_device* dev, uint32_t id, uint32_t* out) {
    return get_state_code(dev, id, kCurrentShift, out);
}

ziv_status_t set_minimum_state(_ziv_device* dev, uint32_t id, uint64_t state) {
    uint32_t code = 0;
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, Reg::Power, &a);
    if (st != ZIV_ST_OK) return st;
    if (!encode(state, &code)) return ZIV_ST_INVALID_PARAMETER;
    // Nothing is waited for here, unlike in set_power_state: the minimum has no current-code field
    // to compare with.
    update(a, Reg::Power, kCodeMask << kMinimumShift, code << kMinimumShift);
    return ZIV_ST_OK;
}

ziv_status_t get_minimum_state(_ziv_device* dev, uint32_t id, uint32_t* out) {
    return get_state_code(dev, id, kMinimumShift, out);
}

ziv_status_t set_bit13(_ziv_device* dev, uint32_t id, uint64_t value) {
    // Only the value 1 sets this bit; 2 clears it, where set_bit would set it.
    return set_field(dev, id, Reg::Power, kBit13, value == 1 ? kBit13 : 0);
}

template <uint32_t Flag>
ziv_status_t test_status(_ziv_device* dev, uint32_t id, uint8_t* out, uint32_t clear) {
    if (out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, Reg::Power, &a);
    if (st != ZIV_ST_OK) return st;
    // One read serves both the answer and the clear, so *out tells the flag as it was before
    // clearing. A flag that reads 0 is not written at all.
    uint32_t v = rd(a);
    *out = (v & Flag) ? 1 : 0;
    // Writing the flag back as 1 clears it; the other flag is written 0.
    if (clear && (v & Flag)) wr(a, (v & ~kStatusFlags) | Flag);
    return ZIV_ST_OK;
}

// The order matters: the delay starts only once the reset bit reads back as 1, so the domain is
// held in reset for the full ticks. The call returns after the bit reads 0 again.
ziv_status_t reset_pulse(_ziv_device* dev, uint32_t id, uint64_t ticks) {
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, Reg::Power, &a);
    if (st != ZIV_ST_OK) return st;
    update(a, Reg::Power, kReset, kReset);
    while (!(rd(a) & kReset)) {}
    ZIV_delay_ticks(static_cast<int64_t>(ticks));
    update(a, Reg::Power, kReset, 0);
    wait_clear(a, kReset);
    return ZIV_ST_OK;
}

ziv_status_t set_clock_divider(_ziv_device* dev, uint32_t id, uint64_t value) {
    uint64_t a = 0;
    ziv_status_t st = locate(dev, id, Reg::Clock, &a);
    if (st != ZIV_ST_OK) return st;
    // Refused instead of trimmed: without this test the field mask would turn 16 into 0. set_field
    // then looks the domain up a second time.
    if (value > 15) return ZIV_ST_INVALID_PARAMETER;
    return set_field(dev, id, Reg::Clock, 0xFu << kClockDividerShift,
                     static_cast<uint32_t>(value) << kClockDividerShift);
}
ziv_status_t get_clock_divider(_ziv_device* dev, uint32_t id, uint32_t* out) {
    return get_field(dev, id, Reg::Clock, 0xFu << kClockDividerShift, kClockDividerShift, out);
}
// Takes the low five bits without refusing larger values: 0x25 is stored as 5.
ziv_status_t set_clock_source(_ziv_device* dev, uint32_t id, uint64_t value) {
    return set_field(dev, id, Reg::Clock, kClockSourceMask, static_cast<uint32_t>(value));
}
ziv_status_t get_clock_source(_ziv_device* dev, uint32_t id, uint32_t* out) {
    return get_field(dev, id, Reg::Clock, kClockSourceMask, 0, out);
}
// Keeps the low two bits of the value: 5 becomes 0x50000000 after the shift, and the mask leaves
// 0x10000000, a field of 1.
ziv_status_t set_aux_field(_ziv_device* dev, uint32_t id, uint64_t value) {
    return set_field(dev, id, Reg::Aux, kAuxFieldMask << kAuxFieldShift,
                     static_cast<uint32_t>(value) << kAuxFieldShift);
}
ziv_status_t get_aux_field(_ziv_device* dev, uint32_t id, uint32_t* out) {
    return get_field(dev, id, Reg::Aux, kAuxFieldMask << kAuxFieldShift, kAuxFieldShift, out);
}

ziv_status_t pmgr_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_DEV_START: {
            // A status that is not an error is folded into OK, so callers see either OK or a real
            // error.
            ziv_status_t st = ziv_dev_map_window(device);
            return ZIV_ST_IS_ERROR(st) ? st : ZIV_ST_OK;
        }
        // These operations leave the registers and the mapping as they are.
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_PMGR_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

// Template instances with a comma in their arguments need an extra pair of parentheses in the
// table, or the preprocessor would split them into two macro arguments.
#define M(fn) ZIV_METHOD(fn)
// Fills slots 1 and 2, which have no method here, so that the later ones keep their numbers.
#define BAD ZIV_METHOD(_ziv_dev_bad_method)

// Index = domain position in the table.
constexpr uint64_t power_reg(uint32_t index) { return 0x84000 + 8ull * index; }
// Marks a register the domain lacks; locate turns it into NOT_SUPPORTED.
constexpr uint64_t A = ZIV_PMGR_ABSENT;

// Columns are id, clock, power and auxiliary offset. The lookup goes by id, so rows need no
// sorting, but the index given to power_reg fixes the register: id 24 has index 2 and so 0x84010.
// The closing row with id 0 must stay last, as the search stops there.
constexpr ziv_pmgr_domain kAlwaysOnDomains[] = {
    {8, A, power_reg(0), 0x9C090},
    {6, A, power_reg(1), A},
    {24, 0x40000, power_reg(2), 0x9C060},
    {79, A, power_reg(3), A},
    {62, A, power_reg(4), A},
    {91, A, power_reg(5), A},
    {76, 0x40004, power_reg(6), A},
    {77, A, power_reg(7), A},
    {92, A, power_reg(8), A},
    {1, A, power_reg(9), A},
    {2, A, power_reg(10), A},
    {3, A, power_reg(11), A},
    {74, A, power_reg(12), A},
    {7, A, power_reg(13), 0x9C078},
    {11, A, power_reg(14), A},
    {12, A, power_reg(15), A},
    {21, A, power_reg(16), A},
    {22, A, power_reg(17), A},
    {94, A, power_reg(18), A},
    {95, A, power_reg(19), A},
    {96, A, power_reg(20), A},
    {97, A, power_reg(21), A},
    {49, 0x40020, power_reg(22), A},
    {75, A, power_reg(23), 0x9C0C0},
    {78, A, power_reg(24), A},
    {93, A, power_reg(25), A},
    {29, A, power_reg(26), A},
    {66, A, power_reg(27), A},
    {80, A, power_reg(28), A},
    {81, A, power_reg(29), A},
    {0, A, A, A},
};

}  // namespace

extern "C" {

// Callers pick methods by position, so the order must match ziv_pmgr_slot entry for entry. Slot 15
// only writes the reset bit and returns, while slot 16 does the whole pulse with its waits.
__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_pmgr_dispatch[ZIV_PMGR_SLOTS] = {
    M(pmgr_control),
    BAD,
    BAD,
    M(set_power_state),
    M(get_power_state),
    M(set_minimum_state),
    M(get_minimum_state),
    M((set_bit<Reg::Power, kBit28>)),
    M((get_bit<Reg::Power, kBit28>)),
    M((set_bit<Reg::Power, kControl, kControlBusy>)),
    M((get_bit<Reg::Power, kControl>)),
    M(set_bit13),
    M((get_bit<Reg::Power, kBit13>)),
    M(test_status<kStatus0>),
    M(test_status<kStatus1>),
    M((set_bit<Reg::Power, kReset>)),
    M(reset_pulse),
    M((set_bit<Reg::Clock, kClockEnable>)),
    M((get_bit<Reg::Clock, kClockEnable>)),
    M((set_bit<Reg::Clock, kClockBit12>)),
    M((get_bit<Reg::Clock, kClockBit12>)),
    M(set_clock_divider),
    M(get_clock_divider),
    M(set_clock_source),
    M(get_clock_source),
    M((set_bit<Reg::Aux, kAuxBit31>)),
    M((get_bit<Reg::Aux, kAuxBit31>)),
    M(set_aux_field),
    M(get_aux_field),
    M((set_bit<Reg::Power, kBit29>)),
    M((get_bit<Reg::Power, kBit29>)),
    M((set_bit<Reg::Clock, kClockBit29>)),
    M((get_bit<Reg::Clock, kClockBit29>)),
};

// Joins the methods, the register window and the domain table. ZIV_DEV_START has to run before
// register methods can work.
_ziv_pmgr ZIV_pmgr = {{ZIV_dev_pmgr_dispatch, {kWindowBase, kWindowBytes, 0}}, kAlwaysOnDomains};
_ziv_device* const ZIV_dev_pmgr = &ZIV_pmgr.base;

ziv_status_t _ziv_pmgr_reset(_ziv_device* device, uint32_t domain) {
    // Goes through the device's own table instead of calling reset_pulse directly, and holds the
    // reset for one tick.
    return ZIV_DEVICE_METHOD(device, ZIV_PMGR_RESET_PULSE, ziv_pmgr_set_t)(device, domain, 1);
}

}  // extern "C"
