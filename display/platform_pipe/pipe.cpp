// Construction, boot arguments and boot of the pipe.
#include <initializer_list>

#include "display/platform_pipe/pipe.h"

#include <string.h>

#include "display/blocks/base/base_block.h"
#include "display/blocks/blend/blend.h"
#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/dither/dither.h"
#include "display/blocks/dsc/pps_handler.h"
#include "display/blocks/genpipe/gen_pipe.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/blocks/vftg/vftg.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/prc_tables.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/startup/boot_args.h"

namespace {

constexpr uint32_t kSiliconStatus = 0x46020;
constexpr const char* kTargets[] = {"DispTargetK42", "DispTargetK43", "DispTargetK44", "DispTargetK45",
                                    "DispTargetK46", "DispTargetK47", "DispTargetTV"};

bool boot_arg(const char* name, uint32_t* value) { return parse_boot_arg(name, value, sizeof *value); }

}  // namespace

UPPipeLyx_Vardon::UPPipeLyx_Vardon() {
    pipe_blocks::default_ca_parameters(&ca_);
    set_instance(this, nullptr);
}

// Tears down users before what they use: the statistics work is waited for before its scheduler is
// released, the block manager goes before the lock it was built with, and the colour state and
// gain link go before the blocks whose pointers they were given.
UPPipeLyx_Vardon::~UPPipeLyx_Vardon() {
    set_instance(nullptr, this);
    if (runMode_ != RM_Off) GLB_LOG("GLB %s: Pipe not shut down properly.\n", "~UPPipeLyx_Vardon");
    if (cdfdScheduler_) {
        wait_statistics();
        cdfdScheduler_->release();
    }
    release_retained_layer();
    delete blockManager_;
    blockManager_ = nullptr;
    delete blockLock_;
    delete colourState_;
    delete cmLink_;
    release_compensators();
    // Tests the pointer rather than calling prc(), which would create the tables just to destroy
    // them.
    if (prc_) release_prc_pinned_buffers();
    delete prc_;
    // The loop variable is a reference, so the slot itself is cleared and later teardown steps
    // find null there instead of a deleted block.
    for (UPBlock*& b : slots_) {
        delete b;
        b = nullptr;
    }
    delete configHost_;
    delete cmHost_;
    release_readout_hosts();
    release_panel_objects();
    release_m3();
    for (GLB::MemoryMap* map : {rtBw_.scratchMap, rtBw_.doorbellMap})
        if (map) map->release();
}

// Made on first use, so a pipe that never asks for the tables never allocates them.
PRCTables& UPPipeLyx_Vardon::prc() {
    if (!prc_) prc_ = new PRCTables();
    return *prc_;
}

bool UPPipeLyx_Vardon::init(const Platform& platform) {
    if (!GLB::UPPipe::init()) return false;
    platform_ = platform;
    runMode_ = RM_Off;
    activeRunMode_ = RM_Auto;
    // Has to precede read_boot_args, where glb_disable_rt_bw may override this choice in either
    // direction.
    rtBwDisabled_ = platform.pipeKind == 2;
    read_boot_args();
    return true;
}

// Each read only while the loader allows display boot arguments; a later
// argument overrides what an earlier one chose.
void UPPipeLyx_Vardon::read_boot_args() {
    fatalIrqAction_ = 2;
    decompErrorAction_ = 0;
    modeChangeTimeout_ = true;
    trigger_ = 0;
    // The defaults above stand when arguments are not allowed, and rtBwDisabled_ keeps what init
    // chose.
    if (!GLB::bootArgsAllowed()) return;
    uint32_t v = 0;
    if (boot_arg("glb_fatal_irq_action", &v)) fatalIrqAction_ = v;
    earlySilicon_ = false;
    if (boot_arg("glb_rack_debug", &v)) {
        fatalIrqAction_ = v ? 2 : 1;
        if (v) decompErrorAction_ = 2;
    }
    // The sense is inverted: a nonzero value selects action 1 and zero selects 2. Being read last,
    // it wins: glb_fatal_irq_action=2 with disable_display_underrun_panic=1 ends at 1.
    if (boot_arg("disable_display_underrun_panic", &v)) fatalIrqAction_ = v ? 1 : 2;
    if (boot_arg("glb_disable_rt_bw", &v)) rtBwDisabled_ = v != 0;
    if (boot_arg("glb_gp_decomp_err_action", &v)) decompErrorAction_ = v;
    // Off only when the argument is given as 0; leaving it out or giving another number keeps the
    // timeout on.
    modeChangeTimeout_ = !boot_arg("glb_mode_change_timeout", &v) || v != 0;
    trigger_ = boot_arg("glb_trgr", &v) ? v : 0;
}

// Accepts 0xA010B and 0xA00A1 on either kind of pipe; the remaining versions depend on whether the
// pipe is external. It records the silicon class on the way, so it must run before did_boot
// chooses the 2D backlight mode from earlySilicon_.
bool UPPipeLyx_Vardon::check_silicon(CorvaneRegisterStream* stream) {
    const uint32_t v = stream->read(kSiliconStatus);
    if (v == 0xA010B) return true;
    if (v == 0xA00A1) {
        GLB_LOG("GLB %s: A0 SoC found\n", "did_boot");
        a0Class_ = true;
        return true;
    }
    const bool ext = platform_.external;
    // The early version differs by pipe: 0xA00A7 counts only on an internal one and 0xB00A7 only
    // on an external one. The other way round, the version is logged and the boot refused.
    const bool early = (v == 0xA00A7 && !ext) || (v == 0xB00A7 && ext);
    a0Class_ = earlySilicon_ = early;
    if (!early && !(v == 0xB010B && ext)) {
        GLB_LOG("GLB %s: Status reg version mismatch: got %X, expected %X\n", "did_boot", v, 0xA010B);
        return false;
    }
    return true;
}

bool UPPipeLyx_Vardon::setup_tunables_target() {
    if (!is_target_platform()) return true;
    const char* name = platform_.targetName ? platform_.targetName : "";
    const size_t n = strlen(name);
    for (unsigned i = 0; i < sizeof kTargets / sizeof kTargets[0]; ++i)
        if (strncmp(kTargets[i], name, n) == 0) {
            // Targets are numbered from 1 in table order: "DispTargetK43" at index 1 gives 2.
            tunablesTarget_ = i + 1;
            GLB_LOG("%s: Tunables Target %d", "setup_tunables_base_target", int(tunablesTarget_));
            return true;
        }
    GLB_LOG("%s: Tunables Target %s not supported", "setup_tunables_base_target", name);
    return false;
}

namespace {

// A null dictionary gives null, so the callers can look into a sub-dictionary that the timing
// lacks without testing for it first.
const QumbNumber* number_at(QumbDictionary* d, const char* key) {
    return d ? qumb_cast<QumbNumber>(d->getObject(key)) : nullptr;
}

// A number of the dictionary, its valid flag set when there is one.
bool read_number(QumbDictionary* d, const char* key, uint32_t* out) {
    const QumbNumber* n = number_at(d, key);
    // A missing number leaves the output untouched, which is why callers clear their fields
    // beforehand.
    if (n) *out = uint32_t(n->getValue());
    return n != nullptr;
}

// The first four bytes of a data object as a four-character code, the
// first byte the most significant.
bool read_key(QumbDictionary* d, const char* key, uint32_t* out) {
    const QumbData* data = d ? qumb_cast<QumbData>(d->getObject(key)) : nullptr;
    // Four bytes are read below, so shorter data is refused; longer data has its tail ignored.
    // Bytes 61 62 63 64 in hex give 0x61626364.
    if (!data || data->getLength() < 4) return false;
    const auto* b = static_cast<const uint8_t*>(data->getBytesNoCopy());
    *out = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

}  // namespace

QumbDictionary* UPPipeLyx_Vardon::copy_display_timing() { return LyxExpert::getDisplayTiming(); }

// The display timing's "twod-backlight": its brightness range and its four
// lines; keys it lacks leave their fields 0.
void UPPipeLyx_Vardon::read_2d_backlight() {
    // Cleared first, so that a repeated boot cannot keep values from an earlier timing; without a
    // "twod-backlight" dictionary, present stays false.
    backlight2d_ = {};
    QumbDictionary* timing = copy_display_timing();
    QumbDictionary* bl = timing ? qumb_cast<QumbDictionary>(timing->getObject("twod-backlight")) : nullptr;
    if (bl) {
        Backlight2D& r = backlight2d_;
        r.present = true;
        r.minimum.valid = read_number(bl, "min_system_brightness", &r.minimum.value);
        r.maximum.valid = read_number(bl, "max_system_brightness", &r.maximum.value);
        static constexpr const char* kNames[] = {"lsync", "fsync", "spi-cs"};
        for (unsigned i = 0; i < 3; ++i) {
            QumbDictionary* line = qumb_cast<QumbDictionary>(bl->getObject(kNames[i]));
            Backlight2D::Line& l = r.lines[i];
            // The single & is deliberate in effect: all three keys are read even when one is
            // missing. With && a missing "index" would leave "on" and "off" unread.
            const bool all = read_number(line, "index", &l.indexOrKey) & read_number(line, "on", &l.on) &
                             read_number(line, "off", &l.off);
            l.valid = all;
        }
        QumbDictionary* bcon = qumb_cast<QumbDictionary>(bl->getObject("bcon-enable"));
        Backlight2D::Line& b = r.lines[Backlight2D::kBconEnable];
        read_key(bcon, "key", &b.indexOrKey);
        b.valid = read_number(bcon, "on", &b.on) & read_number(bcon, "off", &b.off);
    }
    // The nested dictionaries are borrowed from the timing, so it is released only after the last
    // read from them.
    if (timing) timing->release();
}

// Slot 12 holds the base block (its class gives no body of its own); an external pipe
// has only 0-5, 7-10, 12, 19 and 21. Made once: a later boot keeps them,
// since the block manager goes on serving the handlers they listed (it
// ignores a second handler of a type) and those point at these blocks.
void UPPipeLyx_Vardon::create_blocks() {
    if (blocksCreated_) return;
    blocksCreated_ = true;
    const bool internal = !platform_.external;
    at(kTunables) = make_tunables_block();
    at(kConfig) = make_config_block();
    for (Slot s : {kGenPipe0, kGenPipe1}) {
        auto* gp = new GLB::UPBlock_GenPipe_v12(s == kGenPipe0 ? 0 : 1);
        // The handler receives the pipe as its context and looks up the line time at each call, so
        // it sees later changes to the bandwidth state.
        gp->set_bwr_handler([](void* pipe) { return static_cast<UPPipeLyx_Vardon*>(pipe)->bandwidth().lineTime; },
                            this);
        at(s) = gp;
    }
    auto* blend = new GLB::UPBlock_Blend();
    blend->set_boot_colour(platform_.defaultColour);
    at(kBlendSlot) = blend;
    auto* cm = make_colour_manager();
    at(kColorManager) = cm;
    at(kDither) = new GLB::UPBlock_Dither_v3();
    at(kPCC) = new UPBaseBlock(kPCC);
    create_readout_blocks();
    at(kVFTG) = make_vftg_block();
    if (internal) {
        create_panel_blocks();
    } else {
        at(kDSC) = new GLB::PPSHandler();
    }
    // The colour manager's gain link (rate 1.0, registration 30), its gamma
    // source, on every pipe.
    if (!cmLink_) cmLink_ = new ColorManagerLink(cm, kColourManagerLink);
    // The host's matrices that the colour manager applies.
    for (uint32_t kind : {1u, 2u}) {
        // Kind 1 is registered here for an external pipe only, kind 2 for both.
        if (kind == 1 && internal) continue;
        if (!matrixHandlers_[kind])
            matrixHandlers_[kind] = new GLB::MatrixHandler(kind, cm, GLB::MatrixHandler::kPipeKind);
        cm->register_matrix_handler(kind, matrixHandlers_[kind]);
    }
    // What follows serves the internal panel only; an external pipe is complete at this point.
    if (!internal) return;
    create_compensators();
    link_compensator_listeners(temperatureComp_, compensator2D_, brightnessComp_);
}

// Made once, with the blocks: of the colour listeners only the blender and
// the colour manager act on what they hear.
void UPPipeLyx_Vardon::make_colour_state() {
    // Needs create_blocks to have run, since it takes the matrix handlers and the blender and
    // colour manager out of their members and slots.
    if (colourState_) return;
    colourState_ = new PipeColourState(this);
    colourState_->set_handlers(matrixHandlers_[1], matrixHandlers_[0]);
    colourState_->add_listener(blend_block());
    colourState_->add_listener(colour_manager());
}

// Boots in stages: check the silicon and target, make the blocks and their helpers, initialise
// every block, enter RM_PIO, then boot every block. A failure returns false at once without
// undoing earlier stages, and the blocks already made are kept for the next attempt.
bool UPPipeLyx_Vardon::did_boot(CorvaneRegisterStream* stream) {
    // Display numbers count from 1, so 3 gives index 2; 0 and 1 both give index 0.
    displayIndex_ = platform_.displayNumber ? platform_.displayNumber - 1 : 0;
    uint32_t ext = 1;
    // Only an explicit glb_ext_display=0 stops an external pipe, and it does so before any
    // register is read here.
    if (platform_.external && GLB::bootArgsAllowed() && boot_arg("glb_ext_display", &ext) && ext == 0) return false;
    if (!check_silicon(stream) || !setup_tunables_target()) return false;
    read_2d_backlight();
    // Mode 3 needs all three conditions, otherwise 1. It relies on the silicon check and the
    // backlight read just above.
    pcc2dMode_ = !earlySilicon_ && has_2d_backlight() && platform_.pipeKind != 2 ? 3 : 1;
    select_pcc2d_generation();
    init_m3_timing_parameters();
    create_blocks();
    make_colour_state();
    make_statistics_scheduler();
    if (!platform_.external) mailboxStream_ = stream;
    // Blocks list their data blocks with the manager as they boot.
    if (!blockManager_) {
        if (!blockLock_) blockLock_ = new GLB::Lock();
        blockManager_ = new GLB::BlockManager(blockLock_, owner_ ? owner_->getWorkloop() : nullptr);
        pipe_blocks::register_handlers(blockManager_, this);
        colourState_->register_handlers(blockManager_);
    }
    // Before the pipe is attached there are no services: the default tables.
    init_compensators(owner_ ? owner_->getProductService() : nullptr, owner_ ? owner_->getPMUService() : nullptr);
    init_primary_matrix(owner_ ? owner_->getProductService() : nullptr, location_matrix(kFirstMatrixLocation), false);
    // Slots may be empty, depending on the kind of pipe, and are skipped. All blocks are
    // initialised before the run mode changes, so no block's did_boot runs beside an uninitialised
    // neighbour.
    for (unsigned i = 0; i < kSlots; ++i)
        if (slots_[i] && !slots_[i]->init(this)) {
            GLB_LOG("GLB %s: Failed to initialize block %d\n", "did_boot", int(i));
            return false;
        }
    if (!init_temperature_monitor()) return false;
    configure_readout_blocks();
    // Any nonzero status is a failure; the blocks' did_boot calls come only after this transition
    // succeeds.
    if (uint32_t status = set_run_mode_safe(stream, RM_PIO)) {
        GLB_LOG("%s: transition to RM_PIO failed with 0x%x\n", "did_boot", status);
        return false;
    }
    for (unsigned i = 0; i < kSlots; ++i)
        if (slots_[i] && !slots_[i]->did_boot(stream)) {
            GLB_LOG("GLB %s: Block %d did_boot() failed\n", "did_boot", int(i));
            return false;
        }
    // The three gains add up to 1.
    static constexpr float kPowerGains[3] = {0.31f, 0.26f, 0.43f};
    build_lut256(kPowerGains, false);
    enable_panel_matrices();
    attach_brightness_correction();
    savedLocked_ = is_target_platform();
    restorePending_ = true;
    // On a target platform the registers are not read and savedRegs_ keeps its contents. Entry 6
    // is stored as 0 instead of being read.
    if (!savedLocked_)
        for (unsigned i = 0; i < kSavedCount; ++i) savedRegs_[i] = i == 6 ? 0 : stream->read(kSavedRegs[i]);
    // Comes last, so that no failed stage above reaches it.
    set_ready(true);
    return true;
}

// These accessors cast without a check, so each slot must hold exactly the type create_blocks puts
// there. An empty slot gives null.
GLB::UPBlock_VFTG_v1* UPPipeLyx_Vardon::vftg_block() const { return static_cast<GLB::UPBlock_VFTG_v1*>(slots_[kVFTG]); }
GLB::UPBlock_Dither_v3* UPPipeLyx_Vardon::dither_block() const {
    return static_cast<GLB::UPBlock_Dither_v3*>(slots_[kDither]);
}
GLB::UPBlock_ColorManager_v4* UPPipeLyx_Vardon::colour_manager() const {
    return static_cast<GLB::UPBlock_ColorManager_v4*>(slots_[kColorManager]);
}
GLB::UPBlock_Blend* UPPipeLyx_Vardon::blend_block() const {
    return static_cast<GLB::UPBlock_Blend*>(slots_[kBlendSlot]);
}
