// The LED compensation block: boot arguments and properties, power-on of
// its microcontroller, the per-swap mode, ramp and zone-table uploads.
#include "display/blocks/led/led.h"

#include <math.h>
#include <string.h>

#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/startup/boot_args.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

using namespace led;

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

bool boot_arg(const char* name, uint32_t* value) {
    return bootArgsAllowed() && parse_boot_arg(name, value, sizeof *value);
}

float from_bits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Structure 1's bank words: runs of scalar words and the tables, each
// {structure word, count, first register}.
struct ParameterRun {
    // The word is an index into the bank, not a byte offset, hence the divisions by 4 below.
    uint32_t word, count, reg;
};
// The runs take the bank in order without gap or overlap, ending at word 2280 + 4 =
// kParameterWords. A run ends where the registers stop being consecutive: the first fills
// 0x217380-0x2173A0, and the next starts at 0x2173A8.
constexpr ParameterRun kParameterRuns[] = {
    {0x000 / 4, 9, 0x217380},   {0x024 / 4, 2, 0x2173A8},   {0x02C / 4, 12, 0x2151C4},  {0x05C / 4, 4, 0x215200},
    {0x06C / 4, 5, 0x215214},   {0x080 / 4, 7, 0x2151A8},   {0x09C / 4, 1, 0x2150E4},   {0x0A0 / 4, 8, 0x2150EC},
    {0x0C0 / 4, 17, 0x21510C},  {0x104 / 4, 17, 0x215150},  {0x148 / 4, 1, 0x215194},   {0x14C / 4, 1, 0x21519C},
    {0x150 / 4, 1, 0x2151A4},   {0x154 / 4, 1, 0x215198},   {0x158 / 4, 5, 0x21536C},   {0x16C / 4, 2048, 0x215380},
    {0x216C / 4, 7, 0x215228},  {0x2188 / 4, 9, 0x215248},  {0x21AC / 4, 29, 0x2152D4}, {0x2220 / 4, 24, 0x215274},
    {0x2280 / 4, 9, 0x215348},  {0x22A4 / 4, 1, 0x2173C0},  {0x22A8 / 4, 1, 0x2173B8},  {0x22AC / 4, 12, 0x21508C},
    {0x22DC / 4, 2, 0x2150D4},  {0x22E4 / 4, 6, 0x2150BC},  {0x22FC / 4, 2, 0x2150DC},  {0x2304 / 4, 3, 0x2173D8},
    {0x2310 / 4, 17, 0x2173E4}, {0x2354 / 4, 17, 0x217428}, {0x2398 / 4, 2, 0x21746C},  {0x23A0 / 4, 4, 0x217474},
};

uint32_t parameterBank[kParameterWords];  // placeholder values of the shipped tunables

}  // namespace

// The bank is a single static array shared by all instances. Structure 1 of the data interface
// overwrites it through this pointer, and the change reaches the hardware at the next power-on
// that runs write_parameters().
uint32_t* UPBlock_PCC2DLed_v1::parameters() { return parameterBank; }

UPBlock_PCC2DLed_v1::~UPBlock_PCC2DLed_v1() = default;

bool UPBlock_PCC2DLed_v1::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    enabled_ = brcDisabled_ = blmModeForced_ = displayOn_ = bypass_ = false;
    accelOut_ = 3;
    dirty_ = kDirtyTunables | kDirtyMode;
    memset(zoneTable_, 0, sizeof zoneTable_);
    memset(ramp_, 0, sizeof ramp_);
    rampShift_ = 0;
    // Zero marks that no ramp has been built, so the first build_ramp() with a nonzero scale goes
    // through. Until then kDirtyRamp is left clear.
    rampScale_ = 0;
    rampLow_ = from_bits(0x3937A17C);
    rampHigh_ = from_bits(0x3A52EFB8);
    rampScaled_ = true;
    return true;
}

// Decides whether the block takes part at all: enabled_ needs generation 3 and no nonzero disable
// argument. A disabled block still returns true, and its power and swap methods then do nothing.
bool UPBlock_PCC2DLed_v1::did_boot(CorvaneRegisterStream*) {
    uint32_t v = 0;
    if (host_->generation() == 3) enabled_ = !(boot_arg("glb_pcc2d_disable", &v) && v != 0);
    if (!enabled_) return true;
    if (boot_arg("glb_brc_disable", &v)) brcDisabled_ = v != 0;
    if (boot_arg("glb_blm_mode", &v) && v == 0) blmModeForced_ = true;
    // Where boot arguments are not allowed, mode stays 0, so bypass is off and accelOut_ goes from
    // init()'s 3 to 0. A nonzero mode both turns bypass on and becomes the accelOut_ value.
    uint32_t mode = 0;
    boot_arg("glb_pcc2d_led_mode", &mode);
    bypass_ = mode != 0;
    accelOut_ = mode;
    if (BlockManager* manager = host_->block_manager()) {
        const PBTBlockHandler::Shape shape = {kDataType, 0, 0, kDataRequestBytes, nullptr, 0, false};
        // The handler holds this block as a bare context pointer, so the block must outlive it.
        // The buffer address arrives as an integer and is cast back for data_set().
        PBTBlockHandler* h = PBTBlockHandler::create(
            shape, this, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
                return static_cast<UPBlock_PCC2DLed_v1*>(c)->data_set(static_cast<const uint8_t*>(r),
                                                                      reinterpret_cast<void*>(buffer), length);
            },
            nullptr);
        manager->add(h);
        h->release();
    }
    irq_mask_ = kIrqBit;
    return true;
}

// Call after did_boot(): it tests enabled_ and registers the current bypass_ and accelOut_ as
// initial values.
void UPBlock_PCC2DLed_v1::add_runtime_properties(PropMgr& manager) {
    if (!enabled_) return;
    using Self = UPBlock_PCC2DLed_v1;
    manager.addTypedProp<kBoolean>(
        kBypassProperty, bypass_,
        [](void* c, PropBase* p, const PropBase::Args*, void*) -> uint32_t {
            auto* self = static_cast<Self*>(c);
            // Bypass reaches the hardware through the control word, written at power-on, and the
            // mode register, written on the first swap after it. With the display off kDirtyMode
            // is still set, by init() or will_power_off(), so a change made now is picked up by
            // both.
            if (self->displayOn_) {
                GLB_LOG("Cannot put into bypass while display is on");
                return kRefused;
            }
            self->bypass_ = p->value() != 0;
            GLB_LOG("led mode %d \n ", int(self->bypass_));
            return 0;
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kAccelOutProperty, accelOut_,
        [](void* c, PropBase* p, const PropBase::Args*, void*) -> uint32_t {
            auto* self = static_cast<Self*>(c);
            if (self->displayOn_) {
                GLB_LOG("Cannot change accel out while display is on");
                return kRefused;
            }
            self->accelOut_ = p->value();
            GLB_LOG("accel_out %d \n ", int(self->accelOut_));
            return 0;
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kAccelLogProperty, 0,
        [](void* c, PropBase* p, const PropBase::Args*, void*) -> uint32_t {
            auto* self = static_cast<Self*>(c);
            CorvaneRegisterStream* now = self->host_->immediate_stream();
            if (!self->displayOn_ || !now) return kRefused;
            // The entry count goes in before the request is raised. structure4() takes bit 0 of
            // the request word as logging still in progress and refuses to read until it clears.
            self->word(now, kLogEntries, p->value());
            self->word(now, kLogRequest, 1);
            return 0;
        },
        this, nullptr);
}

// Offsets here are relative to the host's register base, whereas put() takes absolute registers.
void UPBlock_PCC2DLed_v1::word(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) {
    put(stream, host_->register_base() + offset, value);
}

// A boot argument or the matching property is enough to set the blm or brc bit. With everything
// off and accelOut_ 3 the word is 0x2003; with bypass on and accelOut_ 1 it is 0x2801.
uint32_t UPBlock_PCC2DLed_v1::control_word() {
    const bool blm = blmModeForced_ || host_->property(kModeBlm) != 0;
    const bool brc = brcDisabled_ || host_->property(kDisableBrc) != 0;
    return 1u << 13 | (bypass_ ? 1u << 11 : 0) | (blm ? 1u << 10 : 0) | (brc ? 1u << 9 : 0) | (accelOut_ & 0xF);
}

uint32_t UPBlock_PCC2DLed_v1::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    // Returning early leaves the dirty bits set, so pending uploads wait for the first swap after
    // display_on().
    if (!enabled_ || !displayOn_) return 0;
    _ziv_ktr_record(0x31800428, 0);
    if (dirty_ & kDirtyMode) {
        put(stream, kMode, bypass_ ? 0x21 : 0x3D);
        dirty_ &= uint8_t(~kDirtyMode);
    }
    if (dirty_ & kDirtyRamp) {
        for (uint32_t i = 0; i < kRampEntries; ++i) {
            const double scaled = double(ramp_[i]) * 4194304.0;
            // The range test comes before the cast because converting an out-of-range double to
            // uint32_t is undefined. An entry of 0.5 becomes 0x200000, and 1.0 becomes 0x400000,
            // which the next line limits to 0x3FFFFF, the largest 22-bit value.
            uint32_t v = scaled > 0 && scaled < 4294967296.0 ? uint32_t(scaled) & 0x7FFFFF : 0;
            put(stream, kRamp + 4 * i, v > 0x3FFFFE ? 0x3FFFFF : v);
        }
        // Bits 5-14 come from word 19 of the LED image and the low five from the ramp's shift, so
        // the entries and their scale are updated together.
        put(stream, kRampFormat, (tunables::led_image()[19] & 0x7FE0) | (rampShift_ & 0x1F));
        dirty_ &= uint8_t(~kDirtyRamp);
    }
    if (dirty_ & kDirtyZones) {
        stream->write(host_->register_base() + kZoneTable, zoneTable_, kZones);
        // The flag follows the table, so the microcontroller is not told of an update before its
        // words have been sent.
        word(stream, kZoneUpdated, 1);
        dirty_ &= uint8_t(~kDirtyZones);
    }
    return 0;
}

void UPBlock_PCC2DLed_v1::will_power_off(CorvaneRegisterStream*) {
    if (!enabled_) return;
    displayOn_ = false;
    // These settings are sent again after the next power-on. The zone table is not marked, since
    // power_on_led() fills it with zeros.
    dirty_ |= kDirtyTunables | kDirtyMode | kDirtyRamp;
}

// Replays the tunables before starting the microcontroller. It does not set displayOn_; swaps stay
// without effect until display_on() is called.
bool UPBlock_PCC2DLed_v1::did_power_on(CorvaneRegisterStream* stream) {
    if (!enabled_) return true;
    UPBlock::did_power_on(stream);
    if (dirty_ & kDirtyTunables) {
        StreamRegisterWriter w(stream);
        replay_led_tunables(w, host_->tunables_target(), host_->tunables_set());
        dirty_ &= uint8_t(~kDirtyTunables);
    }
    if (bypass_) put(stream, kBypassA, 9);
    else put(stream, kBypassB, 0xF);
    power_on_led(stream, true);
    return true;
}

void UPBlock_PCC2DLed_v1::did_black_frame(CorvaneRegisterStream* stream) {
    if (enabled_) power_on_led(stream, false);
}

void UPBlock_PCC2DLed_v1::write_parameters(CorvaneRegisterStream* stream) {
    for (const ParameterRun& r : kParameterRuns) stream->write(r.reg, parameterBank + r.word, r.count);
    // These two registers lie in gaps between the runs, after the seven words at 0x215228 and the
    // single word at 0x2150E4, and take constants instead of bank words.
    put(stream, 0x215244, 0x200000);
    put(stream, 0x2150E8, 1);
}

void UPBlock_PCC2DLed_v1::power_on_led(CorvaneRegisterStream* stream, bool on) {
    if (!enabled_) return;
    if (!on) {
        host_->set_power_state(stream, 0);
        host_->set_mailbox(false);
        return;
    }
    // State 1 must precede the memory load, and state 2 comes last, once the parameters, control
    // word and cleared zone table are written and the mailbox is open. A failed load returns
    // before any of these.
    host_->set_power_state(stream, 1);
    if (uint32_t status = host_->program_mems(stream)) {
        GLB_LOG("%s: program_mems failed with 0x%x\n",
                "GLBStatus GLB::UPBlock_PCC2DLed_v1::set_mcpu_power(GLB::CorvaneRegisterStream *, bool)", status);
        GLB_LOG("%s: set_mcpu_power failed with 0x%x\n",
                "virtual void GLB::UPBlock_PCC2DLed_v1::power_on_led(GLB::CorvaneRegisterStream *, bool)", status);
        return;
    }
    const uint32_t target = host_->tunables_target();
    if (target == 8 || target == 3) write_parameters(stream);
    word(stream, kControlWord, control_word());
    static const uint32_t kZeros[64] = {};
    // Clears the table 64 words at a time; 2800 = 43 x 64 + 48, so the last write is 48 words.
    for (uint32_t i = 0; i < kZones; i += 64)
        stream->write(host_->register_base() + kZoneTable + 4 * i, kZeros, kZones - i < 64 ? kZones - i : 64);
    word(stream, kCleared, 0);
    host_->set_mailbox(true);
    host_->set_power_state(stream, 2);
}

void UPBlock_PCC2DLed_v1::enable_interrupts(CorvaneRegisterStream* stream, bool on) {
    enableInterruptsAt(stream, kIrqEnable, on);
}

bool UPBlock_PCC2DLed_v1::handle_interrupt(CorvaneRegisterStream* stream) {
    const uint32_t status = irq_mask_ & stream->read(kIrqStatus);
    if ((status & kIrqBit)) host_->mailbox_interrupt();
    // At once: queued for the register-DMA engine, the line would stay up.
    if (status)
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, stream->baseOffset + kIrqStatus, &status,
                                            1, 1);
    // The mailbox bit has been dealt with above and is kept out of pending_. An interrupt carrying
    // that bit alone therefore returns false unless earlier bits are still pending.
    const uint32_t pending = __atomic_or_fetch(&pending_, status & ~kIrqBit, __ATOMIC_ACQ_REL);
    return pending != 0;
}

// The source must hold 2800 words, 11200 bytes. The copy is uploaded by the next program_swap()
// with the display on.
void UPBlock_PCC2DLed_v1::set_zone_table(const void* words) {
    if (!bypass_ || !words) return;
    memcpy(zoneTable_, words, sizeof zoneTable_);
    dirty_ |= kDirtyZones;
}

void UPBlock_PCC2DLed_v1::build_ramp(float scale) {
    const float f = rampScaled_ ? scale : 1.0f;
    if (f == rampScale_) return;
    const float hi = rampHigh_ / f, lo = rampLow_ / f;
    const double top = double(hi) * 4194303.0 + 0.5;
    // Finds the upper threshold in 22-bit units. The bound of 1.8e19 lies just under 2^64, so the
    // cast stays defined; a zero, infinite or NaN value gives 0.
    const uint64_t t = isfinite(top) && top > 0 && top < 1.8e19 ? uint64_t(top) : 0;
    int m = 0;
    // m is the highest set bit of t, so 1024 entries spaced 2^(m-9) apart span 0 to 2^(m+1) and
    // just contain the threshold. With init()'s thresholds and a scale of 1, t is 3375, m is 11
    // and the spacing is 4.
    for (int b = 63; b >= 0; --b)
        if (t >> b & 1) {
            m = b;
            break;
        }
    for (uint32_t i = 0; i < kRampEntries; ++i) {
        const double x = m >= 9 ? ldexp(double(i), m - 9) : double(i >> (9 - m));
        // Falls linearly from 1 at lo to 0 at hi. In the same example lo is about 734.5 units, so
        // entries up to 183 (x = 732) are 1.0 and those from 844 (x = 3376) are 0. The y != y test
        // turns a NaN into 0.
        const double y = 1.0 - (x / 4194303.0 - double(lo)) / double(hi - lo);
        ramp_[i] = y >= 1.0 ? 1.0f : y <= 0.0 || y != y ? 0.0f : float(y);
    }
    rampShift_ = uint32_t(21 - m);
    rampScale_ = f;
    dirty_ |= kDirtyRamp;
}

}  // namespace GLB
