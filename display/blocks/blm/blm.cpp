// UPBlock_PCC2DBlm_v5: the enable decision, the microcontroller's power
// with the panel timings, static programming, per-swap log switches and
// the microcontroller's events.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/blocks/blm/blm.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

using namespace blm;

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

// True means the argument was both allowed and parsed. Callers test this result before they look
// at the value, because several calls in a row share one variable and a missing argument may leave
// the previous number in it.
bool boot_arg(const char* name, uint32_t* value) {
    return bootArgsAllowed() && parse_boot_arg(name, value, sizeof *value);
}

// The built-in BLM words for hardware without the generated sequences.
void write_fixed_statics(CorvaneRegisterStream* stream) {
    put(stream, 0x290014, 0x2000000);
    const uint32_t words[8] = {0x180000, 0x2B0019, 0x450000, 0x450000, 0x450000, 0x450000, 0x450000, 0x450000};
    stream->write(0x290044, words, 8);
    put(stream, 0x2914F0, 0x1204010);
    // Entries 4 to 43 take twenty pairs that rise by 1128: k = 0 gives 154 and 406, k = 19 gives
    // 21586 and 21838. Entry 46 is 0, and what is left (0 to 3, 44, 45 and 47) keeps the 0xFFFF
    // fill.
    uint32_t table[48];
    for (int i = 0; i < 48; ++i) table[i] = 0xFFFF;
    for (int k = 0; k < 20; ++k) table[4 + 2 * k] = 154 + 1128 * k, table[5 + 2 * k] = 406 + 1128 * k;
    table[46] = 0;
    stream->write(0x4805C, table, 48);
}

// Version 1 has no static tunables: its control words and a cleared
// calibration memory.
void write_v1_statics(CorvaneRegisterStream* stream) {
    put(stream, kControl, 0x11000);
    put(stream, kLacsWord, 0x431C);
    put(stream, kCurveEnd, 0x3624);
    static const uint32_t kZeros[64] = {};
    // The index counts words and the address counts bytes, hence 4 * i. 2800 is not a multiple of
    // 64: after 43 full blocks the last write starts at word 2752 and is cut to 48 words, so
    // nothing beyond the memory is touched.
    for (uint32_t i = 0; i < 2800; i += 64) stream->write(kMemory1 + 4 * i, kZeros, 2800 - i < 64 ? 2800 - i : 64);
}

}  // namespace

UPBlock_PCC2DBlm_v5::~UPBlock_PCC2DBlm_v5() {
    ::free(zoneValues_);
    ::free(sloperTable_);
    for (auto* b : sloperBuffers_) delete b;
    delete lacs_;
    ::free(stats_);
    ::free(outputs_);
    ::free(power_);
    // The LAS buffer belongs to the host and is handed back through it, so the host has to outlive
    // this object.
    if (las_.valid) host_->unmap_las_buffer();
}

// The boot half of the answer is settled in did_boot. The power, static and timing hooks take
// false as "nothing to do" and still report success, so a panel without this block does not stop
// the sequence.
bool UPBlock_PCC2DBlm_v5::enabled() const { return host_->blm_present() && bootEnabled_; }

// Can run again on the same object: the old LACSProcessor is deleted before a new one is made. A
// missing processor is logged but does not fail init; the rest of the class then has to cope with
// a null lacs_.
bool UPBlock_PCC2DBlm_v5::init(UPPipe* pipe) {
    UPBlock_PCC2DBlm::init(pipe);
    running_ = quiesced_ = false;
    uint32_t capacity = 0;
    // Rows, columns and capacity are valid together or all zero. Zero rows or columns later mean
    // no LACSProcessor and no LAS buffer.
    if (!host_->zone_geometry(&rows_, &cols_, &capacity)) rows_ = cols_ = capacity = 0;
    zoneCapacity_ = capacity;
    calibration_ = {};
    vledManual_ = 230;
    // Zero in lasTransfer_ means "not worked out yet", so clearing it makes las_transfer() compute
    // again with the new zone geometry.
    lasTransfer_ = tunablesWord_ = 0;
    delete lacs_;
    lacs_ = nullptr;
    if (version1()) return true;
    if (rows_ && cols_) lacs_ = new LACSProcessor(rows_, cols_, this);
    // A processor that failed its own setup is dropped at once, so a non-null lacs_ can be used
    // elsewhere without asking valid() again.
    if (lacs_ && !lacs_->valid()) {
        delete lacs_;
        lacs_ = nullptr;
    }
    if (!lacs_) GLB_LOG("GLB %s: failed to set up LACSProcessor\n", "init");
    return true;
}

bool UPBlock_PCC2DBlm_v5::did_boot(CorvaneRegisterStream* stream) {
    uint32_t v = 0;
    // The block is on unless told otherwise: glb_blm_enable=0 or a nonzero glb_pcc2d_disable turns
    // it off, and an absent argument changes nothing.
    bootEnabled_ = !(boot_arg("glb_blm_enable", &v) && v == 0) && !(boot_arg("glb_pcc2d_disable", &v) && v != 0);
    UPBlock_PCC2DBlm::did_boot(stream);
    // The comparison target picks the starting zeroed_ state: 1 forces it on, 2 forces it off, 3
    // leaves it to glb_blm_mode with off as the default. Another target keeps the value it had.
    const uint32_t m = host_->comp_target();
    if (version1()) zeroed_ = false;
    else if (m == 3) zeroed_ = boot_arg("glb_blm_mode", &v) && v != 0;
    else if (m == 2) zeroed_ = false;
    else if (m == 1) zeroed_ = true;
    register_data_blocks(host_->block_manager());
    set_ah_mode(ah_mode_default());
    // Gates the pLimit_ bits of the control word in set_mcpu_power, which version 1 therefore does
    // not get.
    ahTuning_ = !version1();
    // Without its own value the static tunables' LAS word asks for two
    // transfers per zone row.
    if (host_->revision_flag() &&
        ((host_->tunables_target() == 3 && host_->tunables_set() == 1) || (tunablesWord_ >> 24 & 15) == 0))
        tunablesWord_ = 0x2000000;
    // lacs_ is null on version 1 and after a failed setup; the rest of did_boot does not depend on
    // it.
    if (lacs_) {
        lacs_->set_test_mode(boot_arg("glb_lacs_test", &v) && v != 0);
        lacs_->set_defaults();
    }
    return true;
}

// The result is 0, 1 or 2. glb_blm_ah_coarse_tuning=0 wins and gives 0. Otherwise the fine tuning
// argument decides, with opposite defaults: version 1 gives 2 unless the argument is 0, later
// versions give 1 unless it is nonzero.
uint32_t UPBlock_PCC2DBlm_v5::ah_mode_default() const {
    uint32_t v = 0;
    if (boot_arg("glb_blm_ah_coarse_tuning", &v) && v == 0) return 0;
    if (version1()) return boot_arg("glb_blm_ah_fine_tuning", &v) && v == 0 ? 1 : 2;
    return boot_arg("glb_blm_ah_fine_tuning", &v) && v != 0 ? 2 : 1;
}

void UPBlock_PCC2DBlm_v5::add_runtime_properties(PropMgr& manager) {
    using Args = PropBase::Args;
    // The callbacks below act only when the argument block exists and its changed field is 1;
    // other calls return 0 and leave the block's state alone.
    const bool v1 = version1();
    // Offered on target 3 alone, the one target where did_boot also lets a boot argument choose
    // the mode.
    if (!v1 && host_->comp_target() == 3)
        manager.addTypedProp<kUInt32>(
            kModeBlm, zeroed_,
            [](void* c, PropBase* p, const Args* a, void*) {
                return a && a->changed == 1 ? static_cast<UPBlock_PCC2DBlm_v5*>(c)->set_mode(p->value()) : 0u;
            },
            this, nullptr);
    manager.addTypedProp<kUInt32>(
        kVledManual, 230,
        [](void* c, PropBase* p, const Args* a, void*) {
            // Just stored. The microcontroller gets the low byte at its next start in
            // set_mcpu_power, so a change while the display runs has no effect until then. The
            // default of 230 matches the one init sets.
            if (a && a->changed == 1) static_cast<UPBlock_PCC2DBlm_v5*>(c)->vledManual_ = p->value();
            return 0u;
        },
        this, nullptr);
    if (!v1)
        manager.addTypedProp<kUInt32>(
            kPLimitCfg, 1,
            [](void* c, PropBase* p, const Args* a, void*) {
                // Kept to eight bits and, like the manual VLED value, read at the next
                // microcontroller start. There 0 sets neither limit bit, 1 sets bit 1, and 2 or
                // more sets bits 1 and 2.
                if (a && a->changed == 1) static_cast<UPBlock_PCC2DBlm_v5*>(c)->pLimit_ = p->value() & 0xFF;
                return 0u;
            },
            this, nullptr);
    using Self = UPBlock_PCC2DBlm_v5;
    manager.addTypedProp<kBoolean>(
        kAHOutputLog, 0,
        [](void* c, PropBase* p, const Args* a, void*) {
            return a && a->changed == 1 ? static_cast<Self*>(c)->set_log_enable(true, p->value() != 0) : 0u;
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kAHOutputFreq, 0,
        [](void* c, PropBase* p, const Args* a, void*) {
            return a && a->changed == 1 ? static_cast<Self*>(c)->set_output_freq(p->value()) : 0u;
        },
        this, nullptr);
    manager.addTypedProp<kBoolean>(
        kAHStatsLog, 0,
        [](void* c, PropBase* p, const Args* a, void*) {
            return a && a->changed == 1 ? static_cast<Self*>(c)->set_log_enable(false, p->value() != 0) : 0u;
        },
        this, nullptr);
    manager.addTypedProp<kUInt32>(
        kAHMode, ah_mode_default(),
        [](void* c, PropBase* p, const Args* a, void*) {
            return a && a->changed == 1 ? static_cast<Self*>(c)->set_ah_mode(p->value()) : 0u;
        },
        this, nullptr);
    if (!v1) {
        // These two have no callback: a change alters just the value held by the manager, which
        // prop() can fetch by id.
        manager.addTypedProp<kBoolean>(kEnableLAC, 1, nullptr, nullptr, nullptr);
        manager.addTypedProp<kBoolean>(kEnableSloper, 1, nullptr, nullptr, nullptr);
    }
    manager.addTypedProp<kBoolean>(
        kStandby, 0,
        [](void* c, PropBase* p, const Args* a, void*) {
            return a && a->changed == 1 ? static_cast<Self*>(c)->set_standby(p->value() != 0) : 0u;
        },
        this, nullptr);
    // Until this is set, prop() returns its fallback and will_power_off leaves the standby
    // property alone. The manager is kept by pointer and must stay alive as long as this object
    // uses it.
    props_ = &manager;
}

// The fallback also covers properties that were not registered for this version, such as
// kEnableLAC on version 1.
uint32_t UPBlock_PCC2DBlm_v5::prop(uint8_t id, uint32_t fallback) const {
    return props_ && props_->find(id) ? props_->getVal<kBoolean>(id) : fallback;
}

// 0 is normal operation, 2 keeps the microcontroller from being started, and other values select
// the zeroed mode. Refused while running because zeroed_ goes into the control word at start and
// also steers the event routing, and the two must agree.
uint32_t UPBlock_PCC2DBlm_v5::set_mode(uint32_t v) {
    if (running_) {
        GLB_LOG("Cannot chang mode while display is on");
        return kRefused;
    }
    if (v == 2) {
        // zeroed_ keeps its earlier value here. With the firmware disabled set_mcpu_power returns
        // before it sets running_, so a later call can still switch the mode back.
        firmwareDisabled_ = true;
    } else {
        firmwareDisabled_ = false;
        zeroed_ = v != 0;
    }
    GLB_LOG("blm is zerod %d Blm firmware disable %d \n ", int(zeroed_), int(firmwareDisabled_));
    return 0;
}

// The standby field (0xC34 bits 11-13) is 1 in standby and 2 awake; a
// microcontroller that was not yet awake is woken by its diagnostics
// command.
uint32_t UPBlock_PCC2DBlm_v5::set_standby(bool on) {
    if (!enabled()) return kUnsupported;
    CorvaneRegisterStream* stream = host_->immediate_stream();
    // With the microcontroller down there is nothing to change, and the request counts as done.
    if (!running_ || !stream) return 0;
    // The field is taken before the write, as the wake-up test below needs the old state. Going
    // from standby to awake, field is 1, the register gets 2 << 11 = 0x1000, and since 1 is not 2
    // the wake-up message is sent.
    const uint32_t control = mcpu_read(stream, kMcpuControl), field = control >> 11 & 7;
    // A field of 0 is left at 0 here; the other bits of the control word are carried over.
    if (field) mcpu_write(stream, kMcpuControl, (control & ~0x3800u) | (on ? 1u : 2u) << 11);
    if (!on && field != 2 && !host_->wake_up()) GLB_LOG("%s: failed to send wake up message\n", "set_standby");
    return 0;
}

// Bytes 0 and 1: the microcontroller's times for a LAS frame of four and
// of two bytes a zone; the upper half is kept.
uint32_t UPBlock_PCC2DBlm_v5::las_transfer() {
    // Computed once and cached. If both figures come out 0, for instance because the clock is not
    // known yet, the next call tries again.
    if (lasTransfer_ == 0) {
        double rate = 0, multiplier = 0;
        host_->las_clock(&rate, &multiplier);
        const double f = 100 * rate * multiplier, t = double(rows_) * (tunablesWord_ >> 24 & 15) * 256;
        auto figure = [&](uint32_t bytesPerZone) {
            // The division is an integer one that rounds a row up to 128-byte units, and one more
            // unit is added. With 64 columns at 4 bytes a zone, (256 + 127) / 128 + 1 = 3 units. A
            // zero clock gives 0 instead of a division by zero.
            const double v = f > 0 ? ceil(((cols_ * bytesPerZone + 127) / 128 + 1) * t / f) : 0;
            // Each figure has one byte, so it saturates: 255 stands for 255 or more.
            return uint32_t(v < 255 ? v : 255) & 0xFF;
        };
        lasTransfer_ = (lasTransfer_ & 0xFFFF0000u) | figure(2) << 8 | figure(4);
    }
    return lasTransfer_;
}

void UPBlock_PCC2DBlm_v5::get_bandwidth(double* a, double* b) {
    // Called for its effect of filling lasTransfer_; the two bytes are then read from the member.
    las_transfer();
    // The names follow the byte position, not the size: low is the time for four bytes a zone,
    // high the one for two.
    const uint32_t low = lasTransfer_ & 0xFF, high = lasTransfer_ >> 8 & 0xFF;
    CorvaneRegisterStream* stream = host_->immediate_stream();
    const uint32_t control = stream ? mcpu_read(stream, kMcpuControl) : 0;
    uint32_t v = 0;
    // Control bit 8 selects the two-byte time and bit 9 the four-byte time. With both set the
    // larger counts: low = 6 and high = 4 give 6 * 104.8576 = 629.1456. With neither, or without a
    // stream, the result is 0.
    if (control & 0x100) v = (control & 0x200) && high <= low ? low : high;
    else if (control & 0x200) v = low;
    *a = *b = v * 104.8576;
}

bool UPBlock_PCC2DBlm_v5::did_power_on(CorvaneRegisterStream* stream) {
    if (!enabled()) return true;
    UPBlock::did_power_on(stream);
    // Register power alone does not start the microcontroller; running_ turns true in
    // set_mcpu_power or when did_program_static finds it already up.
    running_ = false;
    // A missing mailbox handler is only logged, while a failed spmi_init ends the power-on before
    // kPowerOn is written.
    if (!host_->set_event_mask(0xFFFFFFFFu)) GLB_LOG("No mailbox handler connected \n ");
    if (!host_->spmi_init()) return false;
    put(stream, kPowerOn, 1);
    return true;
}

void UPBlock_PCC2DBlm_v5::will_power_off(CorvaneRegisterStream* stream) {
    if (!enabled()) return;
    // The registers have to be written again after power returns, so their dirty flags are raised
    // now. Later versions leave kDirtySloperBuild as it is: the built tables are in memory and
    // need programming, not building.
    dirty_ |= version1() ? uint8_t(kDirtyStatic | kDirtyCalibration | 0xF0) : uint8_t(~kDirtySloperBuild);
    // Clears the standby field. The next start writes a fresh control word whose field is 2,
    // awake.
    mcpu_write(stream, kMcpuControl, mcpu_read(stream, kMcpuControl) & ~0x3800u);
    if (!version1()) host_->request_reprogram();
    // Brings the property back in line with that awake start; otherwise it could still read as
    // standby after the next power-on.
    if (props_ && props_->find(kStandby)) props_->setProp<kBoolean>(kStandby, 0);
}

bool UPBlock_PCC2DBlm_v5::did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) {
    if (!enabled()) return true;
    if (fromBootLoader) {
        const uint32_t state = host_->power_state(stream);
        // State 2 is the one set_mcpu_power leaves behind after a full start, so the boot loader's
        // running microcontroller is adopted and nothing is rewritten. The dirty flags stay set
        // for a later pass that does program the statics.
        if (state == 2) {
            running_ = true;
            return true;
        }
        // From state 3 up, a block already marked running is left alone and one that is not falls
        // through to full programming. Below 2 the microcontroller is not up, whatever running_
        // said.
        if (state >= 3 && running_) return true;
        if (state < 2) running_ = false;
    }
    // Each flag is cleared after its write, so a second pass without a power cycle or a new
    // setting skips that part.
    if (dirty_ & kDirtyStatic) {
        if (version1()) {
            write_v1_statics(stream);
        } else if (host_->revision_flag()) {
            StreamRegisterWriter w(stream);
            replay_blm_tunables(w, host_->tunables_target(), host_->tunables_set());
        } else {
            write_fixed_statics(stream);
        }
        dirty_ &= uint8_t(~kDirtyStatic);
    }
    // Has no dirty flag at this level: it runs on each pass that gets this far.
    if (!version1()) program_lacs_and_zones(stream);
    if (dirty_ & kDirtyCalibration) {
        program_calibration(stream);
        dirty_ &= uint8_t(~kDirtyCalibration);
    }
    if (dirty_ & kDirtyGrid) {
        program_level_grid(stream, true);
        dirty_ &= uint8_t(~kDirtyGrid);
    }
    // Building comes before programming, so program_sloper runs with the tables already rebuilt.
    if (dirty_ & kDirtySloperBuild) build_sloper_luts(stream);
    if (dirty_ & kDirtySloper) {
        program_sloper(stream);
        dirty_ &= uint8_t(~kDirtySloper);
    }
    return true;
}

uint32_t UPBlock_PCC2DBlm_v5::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(13, swap);
    // Version 1 takes new calibration at the next swap. Later versions wait for
    // did_program_static.
    if (version1() && (dirty_ & kDirtyCalibration)) {
        program_calibration(stream);
        dirty_ &= uint8_t(~kDirtyCalibration);
    }
    if (dirty_ & kDirtyOutputLog) {
        // Bit 3 of ahFlags_ is the output log switch. It lands in bit 0 of the log word with the
        // other bits kept, and the frequency is sent only when the log is on.
        const bool on = ahFlags_ & 8;
        mcpu_write(stream, kMcpuOutputLog, (mcpu_read(stream, kMcpuOutputLog) & ~1u) | (on ? 1 : 0));
        if (on) mcpu_write(stream, kMcpuOutputFreq, ahFreq_);
        dirty_ &= uint8_t(~kDirtyOutputLog);
    }
    if (dirty_ & kDirtyStatsLog) {
        // Bit 0 of ahFlags_, the statistics log switch, becomes control bit 5 (0x20). The read
        // keeps the standby field and the rest of the live control word.
        mcpu_write(stream, kMcpuControl, (mcpu_read(stream, kMcpuControl) & ~0x20u) | (ahFlags_ & 1 ? 0x20 : 0));
        dirty_ &= uint8_t(~kDirtyStatsLog);
    }
    // True when a bit from 6 upwards is set, whichever it is; one call then serves both grid
    // flags, so they are cleared together.
    if (dirty_ >= 64) {
        program_level_grid(stream, false);
        dirty_ &= uint8_t(~(kDirtyGridAxes | kDirtyGrid));
    }
    return 0;
}

// Returns true on each path, even when the microcontroller fails to start or stop: failures are
// logged and the caller goes on with the panel timings.
bool UPBlock_PCC2DBlm_v5::set_timings_enabled(CorvaneRegisterStream* stream, bool on) {
    if (!enabled()) return true;
    if (!on) {
        int waited = 0;
        // Gives the microcontroller up to 40 sleeps of 1 ms to go quiet. A timeout is logged and
        // the power is still cut below, so switching off cannot hang here.
        while (!quiesced_ && waited < 40) {
            QumbSleepMilliseconds(1);
            ++waited;
        }
        if (!quiesced_) GLB_LOG("Couldnt shut down blm correctly. Bailing \n");
        // The last power sample has to be taken before set_mcpu_power(false) takes the
        // microcontroller down.
        if (running_ && !version1()) power_sample(stream, true);
        if (uint32_t status = set_mcpu_power(stream, false))
            GLB_LOG("%s: set_mcpu_power failed with 0x%x\n", "bool GLB::UPBlock_PCC2DBlm_v5::set_timings_enabled",
                    status);
        return true;
    }
    // Already running, for example adopted from the boot loader in did_program_static: starting
    // again would reload its memories under it.
    if (running_) return true;
    if (uint32_t status = set_mcpu_power(stream, true)) {
        GLB_LOG("%s: set_mcpu_power failed with 0x%x\n", "bool GLB::UPBlock_PCC2DBlm_v5::set_timings_enabled", status);
        return true;
    }
    // Cleared only after a successful start, so that the next switch-off waits for a new quiet
    // signal and not the one from the previous session.
    quiesced_ = false;
    return true;
}

// Starting goes in a fixed order: power state 1, memories, parameters, mailbox, then state 2. The
// parameters are thus in place and the mailbox open before the last state change, and running_
// turns true at the very end.
uint32_t UPBlock_PCC2DBlm_v5::set_mcpu_power(CorvaneRegisterStream* stream, bool on) {
    // Mode 2 of set_mode: both directions report success and touch nothing.
    if (firmwareDisabled_) return 0;
    if (!on) {
        host_->set_power_state(stream, 0);
        host_->set_mailbox(false);
        running_ = false;
        return 0;
    }
    host_->set_power_state(stream, 1);
    if (uint32_t status = host_->program_mems(stream)) {
        GLB_LOG("%s: program_mems failed with 0x%x\n", "set_mcpu_power", status);
        return status;
    }
    const Calibration& c = calibration_;
    const bool v1 = version1();
    if (!v1) {
        const uint32_t fixed[][2] = {{0x6330, 240}, {0x6338, 96000}, {0x6334, 100000}, {0x633C, 47274}};
        for (const auto& w : fixed) mcpu_write(stream, w[0], w[1]);
    }
    mcpu_write(stream, 0xC3C, 0);
    // These four words come from the calibration block when one was received, and from built-in
    // values for the version otherwise.
    mcpu_write(stream, kMcpuLevelRef, c.present ? c.levelRef : v1 ? 3277 : 9216);
    mcpu_write(stream, kMcpuLumRef, c.present ? c.lumRef : v1 ? 65535 : 170394);
    mcpu_write(stream, kMcpuLevelScaled, c.present ? c.levelScaled : v1 ? 819 : 975);
    mcpu_write(stream, kMcpuLumMax, c.present ? c.lumMax : v1 ? 16383 : 0x1FFFFF);
    mcpu_write(stream, 0x3810, 0);
    uint32_t control = 0;
    // System type 2 differs from the rest by leaving bits 16 and 17 clear. The start words all
    // carry 2 in the standby field, so the microcontroller comes up awake. Bit 14 follows the
    // target on version 1, where zeroed_ is false, and zeroed_ on later versions.
    if (v1) control = (host_->system_type() == 2 ? 0x1400 : 0x31400) | (host_->comp_target() == 1 ? 0x4000 : 0);
    else control = (host_->system_type() == 2 ? 0x9401 : 0x39401) | (zeroed_ ? 0x4000 : 0);
    // Moves bits 1 and 2 of ahFlags_ to control bits 3 and 4: a value of 6 becomes 0x18.
    if (ahPresent_) control |= uint32_t(ahFlags_ & 6) << 2;
    if (ahTuning_) control |= (pLimit_ != 0 ? 2 : 0) | (pLimit_ >= 2 ? 4 : 0);
    // LAS output is requested only when there is a mapped buffer to receive it and its tables have
    // been written. get_bandwidth reads this same bit 8.
    if (las_.valid && lasLutsWritten_) control |= 0x100;
    mcpu_write(stream, kMcpuControl, control);
    mcpu_write(stream, 0xC38, 400);
    mcpu_write(stream, 0x3934, vledManual_ & 0xFF);
    // Bit 0 is inverted: an outputEnable_ of 1 writes 0. dividerA_ fills bits 2 to 16 and
    // dividerB_ starts at bit 17, so enabled with dividers 3 and 1 the word is 0x2000C.
    mcpu_write(stream, 0x42DC, (outputEnable_ ^ 1u) | (dividerA_ & 0x7FFF) << 2 | dividerB_ << 17);
    if (!v1) mcpu_write(stream, 0xC40, 0xF000F0);
    program_ah(stream);
    // Version 1 has no curve to load, so it finishes its start here with the same closing steps as
    // the later versions below.
    if (v1) {
        mcpu_write(stream, 0x418, 0xFFFFFFFF);
        host_->set_mailbox(true);
        host_->set_power_state(stream, 2);
        running_ = true;
        return 0;
    }
    // Points of a rising curve as x, y. The last one repeats the 1640 of x = 852 at x = 65535,
    // which keeps the curve flat to the end of the 16-bit range.
    static const uint32_t kKnots[8][2] = {{0, 750},    {119, 750},  {255, 900},  {425, 1100},
                                          {595, 1300}, {765, 1520}, {852, 1640}, {65535, 1640}};
    // y goes in the upper half and x in the lower: {255, 900} becomes 0x038400FF.
    for (int i = 0; i < 8; ++i) mcpu_write(stream, 0x6340 + 4 * i, kKnots[i][1] * 65536 + kKnots[i][0]);
    for (int i = 0; i < 7; ++i) {
        // Slope between neighbouring points, stored as 16.16 fixed point and cut towards zero.
        // From 119 to 255 it is 150 / 136, stored as 72282. The int casts let a falling segment
        // come out negative instead of wrapping, and the x values must differ or the division
        // fails.
        const double slope =
            double(int(kKnots[i + 1][1]) - int(kKnots[i][1])) / double(kKnots[i + 1][0] - kKnots[i][0]);
        mcpu_write(stream, 0x6360 + 4 * i, uint32_t(int32_t(slope * 65536)));
    }
    mcpu_write(stream, 0x637C, host_->max_brightness() >> 16);
    mcpu_write(stream, 0x418, 0xFFFFFFFF);
    host_->set_mailbox(true);
    host_->set_power_state(stream, 2);
    running_ = true;
    return 0;
}

uint32_t UPBlock_PCC2DBlm_v5::m3_event_callback_gated(uint32_t kind, uint32_t code, uint32_t value) {
    // Standby changes are only logged, and this is done before the running check, so they show up
    // in either state.
    if (kind == 24) {
        if (code == 14) GLB_LOG("BLM On --> Standby\n");
        if (code == 15) GLB_LOG("BLM Standby --> On\n");
        return 0;
    }
    if (kind != 0) {
        // Version 1 handles only the two adaptive headroom kinds, and does so even when not
        // running. Later versions ignore all of these events unless running.
        const bool ah = kind == 18 || kind == 19;
        if (version1() && !ah) return 0;
        if (!running_ && !(version1() && ah)) return 0;
        CorvaneRegisterStream* stream = host_->immediate_stream();
        if (!stream) return 0;
        if (kind == 18) stats_sample(stream, value);
        if (kind == 19) double_buffer(stream, code);
        if (kind == 25) power_sample(stream, false);
        if (kind == 26) {
            on_las_ready();
            // Bit 0 is cleared after on_las_ready has gone through the buffer, so the frame is
            // used before it is acknowledged.
            mcpu_write(stream, 0xC44, mcpu_read(stream, 0xC44) & ~1u);
        }
        if (kind == 27) {
            // The reaction to a fault comes from the boot argument: 1 logs it, 2 aborts, and 0 or
            // no argument ignores it.
            uint32_t reaction = 0;
            if (boot_arg("glb_blm_ah_fault", &reaction) && reaction == 1)
                GLB_LOG("GLB BLM Adaptive Headroom fault detected: %d\n", int(code));
            if (reaction == 2) ZIV_abort("GLB BLM Adaptive Headroom fault detected: %d\n", int(code));
        }
        return 0;
    }
    if (version1()) {
        // Kind 0 is turned into host notifications from here on. Version 1 has just one case: code
        // 15 while running gives notification 2.
        if (code == 15 && running_) host_->notify(2);
        return 0;
    }
    const uint32_t m = host_->comp_target();
    // In this mode code 13 stands for both steps: notification 2 follows from it directly, and on
    // target 3 notification 1 goes out first. Code 15 is ignored. In the normal mode below, 13 and
    // 15 each bring their own notification.
    if (m == 2 || zeroed_) {
        if (code == 13 && m == 3 && running_) host_->notify(1);
        if (code == 13 && running_) host_->notify(2);
        return 0;
    }
    if (code == 13 && running_) host_->notify(1);
    if (code == 15 && running_) host_->notify(2);
    return 0;
}

// Calibration (45), alike in both versions: a buffered set only.
PBTBlockHandler* UPBlock_PCC2DBlm_v5::calibration_handler() {
    using Self = UPBlock_PCC2DBlm_v5;
    static const BlockBufferDescriptor kCalibrationBuffer[] = {{1, 272, 268}};
    const PBTBlockHandler::Shape calibration = {kCalibrationType,   0, 0,    kCalibrationBytes,
                                                kCalibrationBuffer, 1, false};
    // The first callback is the one for reading, and it answers kAbsent: calibration can be set
    // but not read back. The second passes on the record together with the attached buffer and its
    // length.
    return PBTBlockHandler::create(
        calibration, this, [](void*, const void*, const uint32_t*, uint32_t, uint64_t, uint32_t) { return kAbsent; },
        [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
            return static_cast<Self*>(c)->set_bl_calib_data(static_cast<const uint8_t*>(r),
                                                            reinterpret_cast<const void*>(buffer), length);
        },
        nullptr);
}

void UPBlock_PCC2DBlm_v5::register_data_blocks(BlockManager* manager) {
    // Without a manager there is nothing to register with, and the block works on with its
    // defaults.
    if (!manager) return;
    if (version1()) {
        register_v1_data_blocks(manager);
        return;
    }
    const PBTBlockHandler::Shape lut = {kSloperLutType, 3, 3, kSloperLutBytes, nullptr, 0, false};
    const PBTBlockHandler::Shape config = {kSloperConfigType, 0, 0, kSloperConfigBytes, nullptr, 0, false};
    using Self = UPBlock_PCC2DBlm_v5;
    // Static, so the descriptors outlive the handlers whose shapes point at them.
    static const BlockBufferDescriptor kLogsBuffer[] = {{1, 16, 12}}, kPowerBuffer[] = {{1, 16, 8}},
                                       kZonesBuffer[] = {{1, 12, 8}};
    const PBTBlockHandler::Shape zones = {kZonesType, 0, 0, kZonesBytes, kZonesBuffer, 1, false};
    PBTBlockHandler* zoneHandler = PBTBlockHandler::create(
        zones, this, nullptr, nullptr,
        [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
            return static_cast<UPBlock_PCC2DBlm_v5*>(c)->read_zones(static_cast<const uint8_t*>(r),
                                                                    reinterpret_cast<void*>(buffer), length);
        });
    manager->add(zoneHandler);
    // The reference from create is given up only after add, so the handler does not lose its last
    // holder before the manager has it. The loops below keep the same order.
    zoneHandler->release();
    const PBTBlockHandler::Shape ah = {kAHConfigType, 0, 0, kAHConfigBytes, nullptr, 0, false};
    const PBTBlockHandler::Shape logs = {kAHLogsType, 0, 0, kAHLogsBytes, kLogsBuffer, 1, false};
    const PBTBlockHandler::Shape power = {kPowerLogType, 0, 0, kPowerLogBytes, kPowerBuffer, 1, false};
    PBTBlockHandler* more[3] = {
        PBTBlockHandler::create(
            ah, this, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_ah_config(static_cast<const uint8_t*>(r));
            },
            nullptr),
        PBTBlockHandler::create(
            logs, this, nullptr, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
                return static_cast<Self*>(c)->populate_ah_logs(static_cast<const uint8_t*>(r),
                                                               reinterpret_cast<void*>(buffer), length);
            }),
        PBTBlockHandler::create(
            power, this, nullptr, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
                return static_cast<Self*>(c)->read_power_log(static_cast<const uint8_t*>(r),
                                                             reinterpret_cast<void*>(buffer), length);
            }),
    };
    const PBTBlockHandler::Shape lah = {57, 0, 0, lacs::kDataRequestBytes, kZonesBuffer, 1, false};
    const PBTBlockHandler::Shape lac = {58, 0, 0, lacs::kDataRequestBytes, kZonesBuffer, 1, false};
    const PBTBlockHandler::Shape params = {59, 0, 0, lacs::kParamsBytes, nullptr, 0, false};
    const PBTBlockHandler::Shape status = {60, 0, 0, lacs::kStatusBytes, nullptr, 0, false};
    // One function serves both setting and reading, as rw_lah_data handles the two directions. It
    // fetches lacs_ on each call because init may replace the processor, and answers kNotNow when
    // there is none.
    auto lahCall = [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
        LACSProcessor* p = static_cast<Self*>(c)->lacs_;
        return p ? p->rw_lah_data(static_cast<const uint8_t*>(r), reinterpret_cast<uint8_t*>(buffer), length) : kNotNow;
    };
    auto lacCall = [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
        LACSProcessor* p = static_cast<Self*>(c)->lacs_;
        return p ? p->rw_lac_data(static_cast<const uint8_t*>(r), reinterpret_cast<uint8_t*>(buffer), length) : kNotNow;
    };
    PBTBlockHandler* lacsHandlers[4] = {
        PBTBlockHandler::create(lah, this, nullptr, lahCall, lahCall),
        PBTBlockHandler::create(lac, this, nullptr, lacCall, lacCall),
        PBTBlockHandler::create(
            params, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                LACSProcessor* p = static_cast<Self*>(c)->lacs_;
                // Callbacks receive the record as const, but a read places its answer in that same
                // record, hence the cast.
                return p ? p->get_lacs_params(static_cast<uint8_t*>(const_cast<void*>(r))) : kNotNow;
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                LACSProcessor* p = static_cast<Self*>(c)->lacs_;
                return p ? p->set_lacs_params(static_cast<const uint8_t*>(r)) : kNotNow;
            },
            nullptr),
        PBTBlockHandler::create(
            status, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->lacs_status(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            nullptr, nullptr),
    };
    for (PBTBlockHandler* h : lacsHandlers) {
        manager->add(h);
        h->release();
    }
    for (PBTBlockHandler* h : more) {
        manager->add(h);
        h->release();
    }
    PBTBlockHandler* handlers[3] = {
        calibration_handler(),
        PBTBlockHandler::create(
            lut, this,
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                // The sloper tables are addressed by parameters, so p is passed on here; the other
                // handlers in this list drop it.
                return static_cast<Self*>(c)->sloper_lut_get(static_cast<uint8_t*>(const_cast<void*>(r)), p);
            },
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_sloper_lut(static_cast<const uint8_t*>(r), p);
            },
            nullptr),
        PBTBlockHandler::create(
            config, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->sloper_config_get(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->sloper_config_set(static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers) {
        manager->add(h);
        h->release();
    }
}

uint32_t UPBlock_PCC2DBlm_v5::lacs_status(uint8_t* record) {
    // The two refusals differ: kUnsupported means the block is absent or switched off, kNotNow
    // that it is on but has no LACSProcessor.
    if (!enabled()) return kUnsupported;
    if (!lacs_) return kNotNow;
    lacs_->get_status(record);
    return 0;
}

// One row of 16-bit values per zone row, rows 128-byte aligned.
void UPBlock_PCC2DBlm_v5::alloc_las_buffer(const LasMemory* context) {
    // A second call keeps the existing mapping.
    if (las_.valid) return;
    // 72 columns need 144 bytes, which rounds up to a stride of 256; with 40 rows the buffer is
    // 10240 bytes. The product is formed in 64 bits so that the range check below sees the true
    // size.
    const uint32_t stride = (cols_ * 2 + 127) / 128 * 128;
    const uint64_t size = uint64_t(stride) * rows_;
    if (size == 0 || size > 0xFFFFFFFFu) {
        GLB_LOG("GLB LACS %s: cannot get LAS buffer size\n", "alloc_las_buffer");
        return;
    }
    CorvaneRegisterStream* stream = host_->pipeline_stream();
    if (!stream || !host_->map_las_buffer(context, uint32_t(size), &las_.firmware, &las_.device) || !las_.firmware) {
        GLB_LOG("GLB LACS %s: LAS buffer alloc failed\n", "alloc_las_buffer");
        // Also undoes a mapping that succeeded but gave no firmware address, which the condition
        // above counts as a failure.
        host_->unmap_las_buffer();
        las_ = {};
        return;
    }
    // valid is set before the call, as write_las_buffer does nothing without it.
    las_.size = uint32_t(size), las_.stride = stride, las_.valid = true;
    write_las_buffer(stream);
}

void UPBlock_PCC2DBlm_v5::write_las_buffer(CorvaneRegisterStream* stream) {
    if (!las_.valid) return;
    // The hardware gets the device address, low word at the higher register; the firmware address
    // is for the processor's own reads in on_las_ready.
    put(stream, 0x290974, uint32_t(las_.device));
    put(stream, 0x290970, uint32_t(las_.device >> 32));
    put(stream, 0x29097C, las_.size);
    put(stream, 0x290978, las_.stride);
}

void UPBlock_PCC2DBlm_v5::on_las_ready() {
    if (!lacs_ || !las_.valid || !las_.size || !las_.stride) {
        GLB_LOG("LACS_ERROR: %s LAS buffer invalid\n", "on_las_ready");
        return;
    }
    _ziv_ktr_record(0x31800219, 0);
    // The data arrives in memory without passing through the processor's cache. Without this,
    // accumulate could read stale lines from an earlier frame.
    ZIV_dcache_invalidate(las_.firmware, las_.size);
    lacs_->accumulate(las_.firmware, las_.stride);
    _ziv_ktr_record(0x3180021A, 0);
}

uint32_t UPBlock_PCC2DBlm_v5::reset_las_history() {
    if (!lacs_) return kNotNow;
    lacs_->reset_history();
    return 0;
}

// Needs a non-null lacs_, which gain_map_ready checks before calling.
void UPBlock_PCC2DBlm_v5::write_gain_map(CorvaneRegisterStream* stream, const uint16_t* lut) {
    // The largest value that fits in shift_b bits: 10 gives 1023. From 32 up the shift itself
    // would be undefined, so the full range is used instead.
    const uint32_t zones = lacs_->zones(), sb = lacs_->shift_b(), limit = sb >= 32 ? 0xFFFFFFFFu : (1u << sb) - 1;
    auto clamp = [&](uint16_t v) { return (v > limit ? limit : v) & 0xFFFu; };
    // Two zones share a word, the even one in the lower half. Five zones take three words, the
    // last with zone 4 and a zero upper half. With one zone or none no map is written, but the
    // registers below still are.
    for (uint32_t k = 0; zones > 1 && 2 * k < zones; ++k) {
        const uint32_t lo = clamp(lut[2 * k]), hi = 2 * k + 1 < zones ? clamp(lut[2 * k + 1]) : 0;
        put(stream, 0x2B80C0 + 4 * k, lo | hi << 16);
    }
    // Replaces the low byte only: shift_b in bits 0 to 3 and shift_a in bits 4 to 6, so 10 and 3
    // give 0x3A.
    put(stream, 0x291664, (stream->read(0x291664) & ~0xFFu) | (lacs_->shift_b() & 15) | (lacs_->shift_a() & 7) << 4);
    put(stream, 0x291544, 1);
    put(stream, 0x291558, stream->read(0x291558) | 1);
}

// The luminance the gain factor is looked up at: the brightness level's
// share of the calibrated maximum, at most that maximum.
uint32_t UPBlock_PCC2DBlm_v5::gain_luminance() const {
    const uint32_t l = calibration_.present ? calibration_.lumMax : 0x1FFFFF;
    const uint32_t maxBrightness = host_->max_brightness();
    // The cast keeps the ratio from being an integer division, which would give 0 below full
    // brightness. At half brightness without calibration the result is 1048575.5, rounded to
    // 1048576. A maximum of 0 gives 0.
    const double x = maxBrightness ? double(host_->brightness_level()) / maxBrightness * l : 0;
    return x >= l ? l : uint32_t(llround(x));
}

void UPBlock_PCC2DBlm_v5::write_gain_factor(CorvaneRegisterStream* stream) {
    const uint32_t factor = lacs_->gain_factor(gain_luminance());
    // Remembered in full, before the cut to 25 bits, because update_gain_factor compares it with
    // an uncut result.
    lastFactor_ = factor;
    put(stream, 0x291670, factor & 0x1FFFFFF);
    put(stream, 0x291558, stream->read(0x291558) | 0x11110000u);
}

void UPBlock_PCC2DBlm_v5::gain_map_ready(const uint16_t* lut) {
    CorvaneRegisterStream* stream = host_->immediate_stream();
    // A map that arrives while the block is not running is dropped.
    if (!running_ || !lacs_ || !stream) return;
    // The map goes first, then the factor that belongs to it.
    write_gain_map(stream, lut);
    write_gain_factor(stream);
}

void UPBlock_PCC2DBlm_v5::update_gain_factor() {
    CorvaneRegisterStream* stream = host_->immediate_stream();
    if (!lacs_ || !stream) return;
    const uint32_t before = lastFactor_;
    // Follows brightness changes between maps: the registers are written only when the new level
    // really gives another factor.
    if (lacs_->gain_factor(gain_luminance()) != before) write_gain_factor(stream);
}

// Version 1: calibration (45), AH configuration (46) and AH logs (47).
void UPBlock_PCC2DBlm_v5::register_v1_data_blocks(BlockManager* manager) {
    using Self = UPBlock_PCC2DBlm_v5;
    // Both versions' log handlers end in populate_ah_logs, so this descriptor carries the same
    // numbers as the one in register_data_blocks and has to change with it.
    static const BlockBufferDescriptor kLogsBuffer[] = {{1, 16, 12}};
    const PBTBlockHandler::Shape ah = {kAHConfigType, 0, 0, kAHConfigBytes, nullptr, 0, false};
    const PBTBlockHandler::Shape logs = {kAHLogsType, 0, 0, kAHLogsBytes, kLogsBuffer, 1, false};
    PBTBlockHandler* handlers[3] = {
        calibration_handler(),
        PBTBlockHandler::create(
            logs, this, nullptr, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
                return static_cast<Self*>(c)->populate_ah_logs(static_cast<const uint8_t*>(r),
                                                               reinterpret_cast<void*>(buffer), length);
            }),
        PBTBlockHandler::create(
            ah, this, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_ah_config(static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers) {
        manager->add(h);
        h->release();
    }
}

}  // namespace GLB
