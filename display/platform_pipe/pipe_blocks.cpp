// The internal pipe's panel blocks and what they ask of the pipe: the
// white-point block with its two matrix handlers (kind 0 the panel-space
// matrix, kind 1 the sRGB-space one) and the uniformity compensator.
#include <initializer_list>

#include "display/blocks/blm/blm.h"
#include "display/blocks/dbm/dbm.h"
#include "display/blocks/brc/brc.h"
#include "display/blocks/led/led.h"
#include "display/blocks/ltm/ltm.h"
#include "display/blocks/pcc2d/pcc2d.h"
#include "display/blocks/pdc/pdc.h"
#include "display/blocks/prc/prc.h"
#include "display/blocks/tunables/tunables_block.h"
#include "display/blocks/vftg/vftg.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/pipeline/memory/iomem.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/tsq_manager.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

using Mcu = UPPipeLyx_Vardon::CompMcu;

// A microcontroller's power through its HAL: 0 off, 1 powered and held,
// 2 running.
void set_state(UPPipeLyx_Vardon* pipe, Mcu which, CorvaneRegisterStream* stream, uint32_t state) {
    // A microcontroller without a HAL drops the request silently, and callers get no status. On
    // this pipe that is the LED one in every generation but 3, since create_panel_blocks leaves
    // its HAL null there.
    if (GLB::M3Hal_v1* hal = pipe->comp_hal(which)) hal->setRunState(stream, state, true);
}
// Reads 0 for a microcontroller without a HAL, the same answer as one that is powered off, so a
// caller cannot tell the two apart from this value alone.
uint32_t get_state(UPPipeLyx_Vardon* pipe, Mcu which, CorvaneRegisterStream* stream) {
    GLB::M3Hal_v1* hal = pipe->comp_hal(which);
    if (!hal) return 0;
    GLB::RegisterWindow w = GLB::RegisterWindow::over(*stream);
    return hal->getRunState(w, 1);
}
// Unlike set_state, an absent HAL is reported here: the caller gets 0x8000000A instead of the
// HAL's own result, so a bring-up that checks its status stops at the load.
uint32_t load(UPPipeLyx_Vardon* pipe, Mcu which, CorvaneRegisterStream* stream) {
    GLB::M3Hal_v1* hal = pipe->comp_hal(which);
    return hal ? hal->program_mems(stream, false) : 0x8000000Au;
}

// Answers the tunables block's questions by asking the pipe at each call. Nothing is copied, so a
// target that changes after the block was made is seen at the next question.
class TunablesHost final : public GLB::UPBlock_Tunables_v1::Host {
public:
    explicit TunablesHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    uint32_t tunables_target() override { return pipe_->tunables_target(); }
    bool early_silicon() override { return pipe_->early_silicon(); }
    bool tunables_in_effect() override { return pipe_->is_target_platform(); }

private:
    UPPipeLyx_Vardon* pipe_;
};

// Lets the white-point block reach the pipe, its owner and the microcontroller without knowing
// their types. It borrows the pipe pointer and holds no other state, so it can be deleted and
// remade whenever the blocks are.
class WpcHost final : public GLB::UPBlock_WPC::Host {
public:
    explicit WpcHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    void request_refresh() override {
        // A pipe that has no owner yet drops the request, and nothing remembers it for later. The
        // other hosts' refresh requests work the same way.
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    bool direct_matrix_ready() override { return pipe_->direct_matrix_ready(); }
    // The microcontroller's words at once, not with the next frame's command.
    void write_config(uint32_t reg, const uint32_t* words, uint32_t count) override {
        // Without a task-queue manager or its direct stream the words are dropped without a
        // status; the block cannot learn from this call that they never went out.
        if (CorvaneRegisterStream* s = microcontroller_stream()) s->write(reg, words, count);
    }
    // With no direct stream this gives 0, which looks the same as a register that really holds 0.
    uint32_t read_config(uint32_t reg) override {
        CorvaneRegisterStream* s = microcontroller_stream();
        return s ? s->read(reg) : 0;
    }
    // Both sides are written even when the answer is false, so a caller must go by the result. A
    // platform record of 1920 by 0 leaves 1920 in the width and still returns false.
    bool display_size(uint32_t* w, uint32_t* h) override {
        *w = pipe_->platform().displayWidth, *h = pipe_->platform().displayHeight;
        return *w && *h;
    }
    // An external pipe is always kind 2, whatever the host value says; the host value decides for
    // the internal one.
    uint32_t screen_kind() override { return pipe_->is_external() ? 2 : pipe_->host_value_d204(); }
    void to_srgb(uint32_t kind, GLB::Matrix3x4& m) override { pipe_->ISS_to_sRGB(kind, m); }
    void from_srgb(GLB::Matrix3x4& m) override { pipe_->sRGB_to_ideal(m); }
    void update_gamut(const GLB::Matrix3x4& m) override { pipe_->update_gamut(m); }

private:
    // Asked for at each access instead of being kept, so the host follows the pipe if its
    // task-queue manager appears or changes after the block was created.
    CorvaneRegisterStream* microcontroller_stream() const {
        UPTSQManager* tsq = pipe_->tsq_manager();
        return tsq ? tsq->direct() : nullptr;
    }
    UPPipeLyx_Vardon* pipe_;
};

// Joins the 2D compensator to the pipe and to the LED block. The LED block is looked up at every
// call because it sits in a slot that create_panel_blocks fills only for generation 3, and after
// this host is made.
class PCC2DHost final : public GLB::UPBlock_PCC2D::Host {
public:
    explicit PCC2DHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    uint32_t generation() override { return pipe_->pcc2d_generation(); }
    // A target of 0 is turned into 8 here and in LEDHost, so these two blocks look up the same set
    // of tunables. The other hosts in this file pass the 0 through.
    uint32_t tunables_target() override { return pipe_->tunables_target() ? pipe_->tunables_target() : 8; }
    uint32_t tunables_set() override { return pipe_->early_silicon() ? 1 : 0; }
    bool early_silicon() override { return pipe_->early_silicon(); }
    // The compensator does not name a source space, so the pipe's host value is used as the kind.
    // WpcHost differs: there the block passes the kind itself.
    void to_srgb(GLB::Matrix3x4& m) override { pipe_->ISS_to_sRGB(pipe_->host_value_d204(), m); }
    void from_srgb(GLB::Matrix3x4& m) override { pipe_->sRGB_to_ideal(m); }
    void update_gamut(const GLB::Matrix3x4& m) override { pipe_->update_gamut(m); }
    // The result says whether there is a LED block to take the table, not whether the table was
    // accepted; set_zone_table's own outcome is not passed on.
    bool led_set_zone_table(const void* words) override {
        GLB::UPBlock_PCC2DLed_v1* led = pipe_->led_block();
        if (led) led->set_zone_table(words);
        return led != nullptr;
    }
    bool led_build_ramp(float ratio) override {
        GLB::UPBlock_PCC2DLed_v1* led = pipe_->led_block();
        if (led) led->build_ramp(ratio);
        return led != nullptr;
    }
    void led_mark_zone_dirty() override {
        if (GLB::UPBlock_PCC2DLed_v1* led = pipe_->led_block()) led->mark_zone_table_dirty();
    }

private:
    UPPipeLyx_Vardon* pipe_;
};

// The stage's buffers come from the pipe's device memory, which this
// build does not allocate yet: the stage stays inactive.
class PDCHost final : public GLB::UPBlock_PDC_v3::Host {
public:
    explicit PDCHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    void request_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    // The owning pipeline's display size, each side asked of the pipe's
    // frame size while the pipeline has none yet.
    bool panel_size(uint32_t* w, uint32_t* h) override {
        // Each side is filled in separately. If the owner reports 2000 by 0 and the frame size is
        // 2100 by 1000, the result is 2000 by 1000. With no owner the frame size is not asked
        // either, so both sides stay 0 and the answer is false.
        const GLB::UnifiedPipeline* owner = pipe_->owner();
        *w = owner ? owner->display_width() : 0;
        *h = owner ? owner->display_height() : 0;
        uint32_t fw = 0, fh = 0;
        if ((!*w || !*h) && owner) pipe_->get_frame_size(&fw, &fh);
        if (!*w) *w = fw;
        if (!*h) *h = fh;
        return *w && *h;
    }

private:
    UPPipeLyx_Vardon* pipe_;
};

// Serves the BRC block, which exists in generation 3 only. Its zone layout comes from the 2D
// compensator, so that block has to be in its slot before the geometry is asked for.
class BRCHost final : public GLB::UPBlock_PCC2DBrc::Host {
public:
    explicit BRCHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    uint32_t generation() override { return pipe_->pcc2d_generation(); }
    uint32_t tunables_target() override { return pipe_->tunables_target(); }
    uint32_t tunables_set() override { return pipe_->early_silicon() ? 1 : 0; }
    bool zone_geometry(uint32_t* rows, uint32_t* cols, uint32_t* a, uint32_t* b, uint32_t* capacity) override {
        GLB::UPBlock_PCC2DMain* main = pipe_->pcc2d_block();
        GLB::UPBlock_PCC2DMain::Geometry g = {};
        // The compensator's zone_geometry returns non-zero on failure, the reverse of this
        // method's bool. On failure the caller's five values are left untouched.
        if (!main || main->zone_geometry(&g)) return false;
        *rows = g.rows, *cols = g.cols, *a = g.depthA, *b = g.depthB, *capacity = g.zoneCapacity;
        return true;
    }

private:
    UPPipeLyx_Vardon* pipe_;
};

// The block is enabled only behind a zoned backlight (a 2D-backlight
// description); this panel has none, so it is created but stays disabled
// and its microcontroller is never brought up.
class BLMHost final : public GLB::UPBlock_PCC2DBlm::Host {
public:
    explicit BLMHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    bool blm_present() override { return pipe_->blm_present(); }
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    uint32_t comp_target() override { return pipe_->pcc2d_generation(); }
    uint32_t tunables_target() override { return pipe_->tunables_target(); }
    uint32_t tunables_set() override { return pipe_->early_silicon() ? 1 : 0; }
    // The same lookup as in BRCHost without the two depths. The outputs are written only on
    // success, so a caller must not read them after false.
    bool zone_geometry(uint32_t* rows, uint32_t* cols, uint32_t* capacity) override {
        GLB::UPBlock_PCC2DMain* main = pipe_->pcc2d_block();
        GLB::UPBlock_PCC2DMain::Geometry g = {};
        if (!main || main->zone_geometry(&g)) return false;
        *rows = g.rows, *cols = g.cols, *capacity = g.zoneCapacity;
        return true;
    }
    bool display_size(uint32_t* w, uint32_t* h) override {
        *w = pipe_->platform().displayWidth, *h = pipe_->platform().displayHeight;
        return *w && *h;
    }
    void request_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    uint32_t mcpu_base() override { return 0x2FC000; }  // the BLM microcontroller's data memory
    void sleep_ms(uint32_t ms) override { QumbSleepMilliseconds(ms); }
    uint32_t power_state(CorvaneRegisterStream* s) override { return get_state(pipe_, UPPipeLyx_Vardon::kBlmMcu, s); }
    void set_power_state(CorvaneRegisterStream* s, uint32_t state) override {
        set_state(pipe_, UPPipeLyx_Vardon::kBlmMcu, s, state);
    }
    uint32_t program_mems(CorvaneRegisterStream* s) override { return load(pipe_, UPPipeLyx_Vardon::kBlmMcu, s); }
    void set_mailbox(bool on) override { pipe_->set_comp_mailbox(UPPipeLyx_Vardon::kBlmMcu, on); }
    bool set_event_mask(uint32_t mask) override { return pipe_->set_comp_event_mask(UPPipeLyx_Vardon::kBlmMcu, mask); }
    bool wake_up() override { return pipe_->diags_command(6); }
    void power_data(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) override {
        pipe_->set_report_values(a, b, c, d, e);
    }
    CorvaneRegisterStream* pipeline_stream() override { return pipe_->config_stream(); }
    // Maps the one history buffer this host keeps, in las_. With lent memory the allocation is
    // described by a window over it; without, the allocator gets a null window. The two addresses
    // handed back stay good until unmap_las_buffer or the host's deletion.
    bool map_las_buffer(const GLB::LasMemory* lent, uint32_t size, uint8_t** firmware, uint64_t* device) override {
        // Lent memory the firmware cannot read is no buffer for the history.
        if (lent && !lent->mapped) return false;
        GLB::ByteWindow window = {};
        // The window's size field has 32 bits, so larger lent memory is clamped to the maximum. A
        // lent size of 0x140000000 becomes 0xFFFFFFFF, where a plain cast would leave 0x40000000.
        if (lent)
            window = {uint64_t(uintptr_t(lent->mapped)), lent->address,
                      uint32_t(lent->size > UINT32_MAX ? UINT32_MAX : lent->size)};
        // iomem_alloc returns non-zero on failure. In that case neither output is written and the
        // block must do without the buffer.
        if (GLB::iomem_alloc(&las_, size, true, lent ? &window : nullptr)) return false;
        *firmware = reinterpret_cast<uint8_t*>(uintptr_t(las_.firmwareAddress)), *device = las_.deviceAddress;
        return true;
    }
    // The record is cleared after the free because the destructor frees las_ again; a stale record
    // would have the same memory freed twice.
    void unmap_las_buffer() override { GLB::iomem_free(&las_), las_ = {}; }
    // Covers a block that is torn down while its buffer is still mapped: the buffer goes with the
    // host at the latest.
    ~BLMHost() override { GLB::iomem_free(&las_); }

private:
    UPPipeLyx_Vardon* pipe_;
    GLB::IOMemRecord las_ = {};
};

// The PCC family's switches, registered with the pipe's runtime
// properties: "PCCEnable" (93) turns the function on for generation 1 and,
// with "PCC2DEnable", for generation 3; it is taken at power-on (pcc_live)
// and only its switching off counts before the next one.
class LTMHost final : public GLB::UPBlock_PCC2DLTM_v1::Host {
public:
    explicit LTMHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    // Registers the properties with this host as their context, marks the whole LTM state dirty,
    // and only then stores the manager. Until then property() reads 0 for every id, so
    // pcc_enabled() is false. The manager is borrowed, and the handlers carry this host's address,
    // so each must stay alive as long as the other uses it.
    void add_runtime_properties(GLB::PropMgr& manager) {
        uint32_t off = 0, off2d = 0;
        const bool args = GLB::bootArgsAllowed();
        // The argument counts only when it is present and non-zero: glb_pcc_disable=1 disables,
        // glb_pcc_disable=0 does not. Where boot arguments are not allowed neither is parsed.
        const bool disabled = args && parse_boot_arg("glb_pcc_disable", &off, sizeof off) && off;
        const bool disabled2d = args && parse_boot_arg("glb_pcc2d_disable", &off2d, sizeof off2d) && off2d;
        // This clears the defaults of the whole family, while glb_pcc2d_disable clears that of
        // "PCCEnable" alone. Both change defaults only; the properties are still registered and
        // can be set later.
        const bool supported = !pipe_->is_external() && !disabled;
        // Features and contrast feed the strength, the rest the modulation;
        // each asks for a refresh (an external pipe has no correction).
        auto feature = [](void* h, GLB::PropBase*, const GLB::PropBase::Args*, void*) {
            // These lambdas capture nothing, so that they convert to plain function pointers; the
            // host comes back through h, which is the this given at registration.
            return static_cast<LTMHost*>(h)->changed(GLB::UPBlock_PCC2DLTM_v1::kDirtyStrength);
        };
        auto modulation = [](void* h, GLB::PropBase*, const GLB::PropBase::Args*, void*) {
            return static_cast<LTMHost*>(h)->changed(GLB::UPBlock_PCC2DLTM_v1::kDirtyModulation);
        };
        // Has a handler of its own, since switching it must act on live_ and does not by itself
        // mark any LTM part dirty.
        manager.addTypedProp<GLB::kBoolean>(
            kPCCEnable, supported && !disabled2d,
            [](void* h, GLB::PropBase* p, const GLB::PropBase::Args*, void*) {
                return static_cast<LTMHost*>(h)->pcc_enable_changed(p->value() != 0);
            },
            this, nullptr);
        // enabled_for_swap() needs both of these on, in addition to the family's enable, so
        // turning off either one is enough to stop the correction for a swap.
        for (uint8_t id : {uint8_t(91), uint8_t(22)})
            manager.addTypedProp<GLB::kBoolean>(id, supported, feature, this, nullptr);
        for (uint8_t id : {uint8_t(18), uint8_t(125)})
            manager.addTypedProp<GLB::kIOFixed>(id, 0, feature, this, nullptr);
        manager.addTypedProp<GLB::kBoolean>(kSarnicEnable, supported, modulation, this, nullptr);
        manager.addTypedProp<GLB::kBoolean>(2, false, modulation, this, nullptr);
        manager.addTypedProp<GLB::kUInt32>(3, 2, modulation, this, nullptr);
        // Registered without a callback: a new value is stored and can be read through property(),
        // but it marks nothing dirty and asks for no refresh.
        manager.addTypedProp<GLB::kIOFixed>(101, 0, nullptr, this, nullptr);
        // Everything is marked so that the block works out its strength, scale and modulation anew
        // from the properties just registered, not from what it held before.
        if (GLB::UPBlock_PCC2DLTM_v1* ltm = pipe_->ltm_block())
            ltm->mark(GLB::UPBlock_PCC2DLTM_v1::kDirtyModulation | GLB::UPBlock_PCC2DLTM_v1::kDirtyScale |
                      GLB::UPBlock_PCC2DLTM_v1::kDirtyStrength);
        props_ = &manager;
    }
    // An id that was never registered, or a call before registration, reads 0. For the boolean
    // properties that means off, so the features stay off until the manager is known.
    uint32_t property(uint8_t id) override {
        const GLB::PropBase* p = props_ ? props_->find(id) : nullptr;
        return p ? p->value() : 0;
    }
    // The family's enable: off in normal mode, on an external pipe and
    // without "PCCEnable".
    bool pcc_enabled() {
        // This follows the property and run mode as they are now. live_ is the separate copy taken
        // at power-on, and the two can differ.
        return !pipe_->is_external() && pipe_->run_mode() != UPPipeLyx_Vardon::RM_Normal && property(kPCCEnable);
    }
    // The rule depends on the generation. In 1 the family's enable alone decides. In 3 both that
    // and the 2D compensator must be on. In any other generation "PCCEnable" is ignored, so with
    // it off a generation 2 pipe still answers true when the compensator is enabled.
    bool enabled() override {
        GLB::UPBlock_PCC2DMain* main = pipe_->pcc2d_block();
        if (pipe_->pcc2d_generation() == 1) return pcc_enabled();
        if (pipe_->pcc2d_generation() == 3 && !pcc_enabled()) return false;
        return main && main->enabled();
    }
    bool pcc_live() override { return live_; }
    // Returns a status for the property manager: 0x8000000B refuses the change on an external
    // pipe, 0 accepts it. The refresh is requested even when there is no LTM block to mark.
    uint32_t changed(uint8_t bits) {
        if (pipe_->is_external()) return 0x8000000Bu;
        if (GLB::UPBlock_PCC2DLTM_v1* ltm = pipe_->ltm_block()) ltm->mark(bits);
        request_refresh();
        return 0;
    }
    // Off counts at once; on only from the next power-on.
    uint32_t pcc_enable_changed(bool on) {
        if (pipe_->is_external()) return 0x8000000Bu;
        request_refresh();
        // Switching off and on again within one power cycle does not restore the function: off
        // clears live_, the following on finds it clear and only logs, and powered_on() sets it
        // next time. Switching on while live_ is still set changes nothing and logs nothing.
        if (!on) live_ = false;
        else if (!live_)
            GLB_LOG(
                "GLB: dynamic enabling of PCC is not supported on this platform, you need to power cycle display "
                "to see this change take effect\n");
        return 0;
    }
    void request_refresh() {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    // Must run before the pipe enters normal mode. pcc_enabled() is false in normal mode, so a
    // late call would latch false and keep the function off until the next power-on.
    void powered_on() override { live_ = pcc_enabled(); }
    bool dynamic_enabled() override { return pcc_enabled() && property(kSarnicEnable); }
    bool enabled_for_swap() override { return pcc_enabled() && property(91) && property(22); }
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    uint32_t generation() override { return pipe_->pcc2d_generation(); }
    uint32_t tunables_target() override { return pipe_->tunables_target(); }
    uint32_t tunables_set() override { return pipe_->early_silicon() ? 1 : 0; }
    // Generation 1 does not ask the 2D compensator at all. The others need it to exist and to be
    // enabled by default, which is a different question from enabled() and its current state.
    bool allowed() override {
        GLB::UPBlock_PCC2DMain* main = pipe_->pcc2d_block();
        return pipe_->pcc2d_generation() == 1 ? true : main && main->default_enable();
    }
    bool pcc_active() override { return true; }
    void sleep_ms(uint32_t ms) override { QumbSleepMilliseconds(ms); }
    uint32_t power_state(CorvaneRegisterStream* s) override { return get_state(pipe_, UPPipeLyx_Vardon::kLtmMcu, s); }
    void set_power_state(CorvaneRegisterStream* s, uint32_t state) override {
        set_state(pipe_, UPPipeLyx_Vardon::kLtmMcu, s, state);
    }
    uint32_t program_mems(CorvaneRegisterStream* s) override { return load(pipe_, UPPipeLyx_Vardon::kLtmMcu, s); }
    void set_mailbox(bool on) override { pipe_->set_comp_mailbox(UPPipeLyx_Vardon::kLtmMcu, on); }
    void mailbox_interrupt() override { pipe_->comp_mailbox_interrupt(UPPipeLyx_Vardon::kLtmMcu); }
    bool normal_mode() override { return pipe_->run_mode() == UPPipeLyx_Vardon::RM_Normal; }
    void schedule_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->schedule_refresh();
    }

private:
    static constexpr uint8_t kPCCEnable = 93, kSarnicEnable = 92;
    UPPipeLyx_Vardon* pipe_;
    GLB::PropMgr* props_ = nullptr;
    // Starts false, so the function does not count as live before the first power-on, whatever the
    // property's default.
    bool live_ = false;
};

// The look-up-table stage bypasses itself in normal mode and on the targets
// the pipe names; a change asks the owner for a refresh.
class LUTHost final : public GLB::UPBlock_DBM::Host {
public:
    explicit LUTHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    void request_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    bool is_normal_mode() override { return pipe_->run_mode() == UPPipeLyx_Vardon::RM_Normal; }
    uint32_t tunables_target() override { return pipe_->tunables_target(); }

private:
    UPPipeLyx_Vardon* pipe_;
};

// Serves the LED block, made in generation 3 only, as is the microcontroller HAL behind
// set_power_state and program_mems.
class LEDHost final : public GLB::UPBlock_PCC2DLed_v1::Host {
public:
    explicit LEDHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    uint32_t generation() override { return pipe_->pcc2d_generation(); }
    uint32_t tunables_target() override { return pipe_->tunables_target() ? pipe_->tunables_target() : 8; }
    uint32_t tunables_set() override { return pipe_->early_silicon() ? 1 : 0; }
    uint32_t register_base() override { return 0x20C000; }  // the LED microcontroller's data memory
    void set_power_state(CorvaneRegisterStream* s, uint32_t state) override {
        set_state(pipe_, UPPipeLyx_Vardon::kLedMcu, s, state);
    }
    uint32_t program_mems(CorvaneRegisterStream* s) override { return load(pipe_, UPPipeLyx_Vardon::kLedMcu, s); }
    void set_mailbox(bool on) override { pipe_->set_comp_mailbox(UPPipeLyx_Vardon::kLedMcu, on); }
    void mailbox_interrupt() override { pipe_->comp_mailbox_interrupt(UPPipeLyx_Vardon::kLedMcu); }

private:
    UPPipeLyx_Vardon* pipe_;
};

// Tells the timing generator about the platform and the display's state. The values are read from
// the pipe at each call, so the block sees run mode changes without being notified.
class VftgHost final : public GLB::UPBlock_VFTG_v1::Host {
public:
    explicit VftgHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    void request_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    uint32_t platform_kind() override { return pipe_->platform().pipeKind; }
    bool external_display() override { return pipe_->platform().external; }
    bool has_2d_backlight() override { return pipe_->has_2d_backlight(); }
    // Any run mode other than off counts as on, including the ones before normal mode is reached.
    bool display_on() override { return pipe_->run_mode() != UPPipeLyx_Vardon::RM_Off; }
    uint32_t panel_kind() override { return pipe_->platform().panelKind; }

private:
    UPPipeLyx_Vardon* pipe_;
};

}  // namespace

// Gives back a new block for the caller to place, while the pipe keeps the host. The old host is
// deleted first, so a block made by an earlier call must not be used once this one starts.
UPBlock* UPPipeLyx_Vardon::make_vftg_block() {
    delete vftgHost_;
    vftgHost_ = new VftgHost(this);
    auto* vftg = new GLB::UPBlock_VFTG_v1();
    vftg->set_host(vftgHost_);
    vftg->set_target(tunablesTarget_, is_target_platform());
    vftg->set_boot_args_allowed(GLB::bootArgsAllowed());
    return vftg;
}

// The same split as for the timing generator: the host belongs to the pipe and lives until the
// next call or release_panel_objects, and the block goes to the caller.
UPBlock* UPPipeLyx_Vardon::make_tunables_block() {
    delete tunablesHost_;
    tunablesHost_ = new TunablesHost(this);
    auto* block = new GLB::UPBlock_Tunables_v1();
    block->set_host(tunablesHost_);
    return block;
}

// Builds the internal panel's blocks, each with a fresh host, and puts them into their slots. The
// microcontroller HALs come first because the hosts reach them through comp_hal. It can run again:
// earlier HALs are released and earlier hosts deleted, and the uniformity compensator and matrix
// handlers are kept and joined to the new blocks.
void UPPipeLyx_Vardon::create_panel_blocks() {
    for (unsigned m = 0; m < kCompMcus; ++m) {
        if (compHals_[m]) compHals_[m]->release();
        // The LED microcontroller gets a HAL in generation 3 only, matching the LED block below.
        // The others always get one, even if their block stays disabled.
        compHals_[m] = m == kLedMcu && pcc2d_generation() != 3 ? nullptr : make_comp_hal(CompMcu(m));
    }
    delete wpcHost_;
    wpcHost_ = new WpcHost(this);
    auto* wpc = new GLB::UPBlock_WPC_v5();
    wpc->set_host(wpcHost_);
    at(kWPC) = wpc;
    // Created once and kept when the blocks are remade, so calibration loaded into it by
    // load_2d_uc_data is not lost. That loader refuses to run until this object exists.
    if (!uniformity_) uniformity_ = new GLB::UniformityCompensator();
    wpc->set_uniformity(uniformity_);
    delete pcc2dHost_;
    pcc2dHost_ = new PCC2DHost(this);
    auto* pcc2d = new GLB::UPBlock_PCC2DMain();
    pcc2d->set_host(pcc2dHost_);
    // The slot must be filled before bind_matrix_handlers runs, since pcc2d_takes_srgb_matrix
    // checks it. With the slot still empty the sRGB-space matrix would go to the white point even
    // behind a 2D backlight.
    at(kPCC2DMain) = pcc2d;
    bind_matrix_handlers(wpc, pcc2d);
    delete pdcHost_;
    pdcHost_ = new PDCHost(this);
    auto* pdc = new GLB::UPBlock_PDC_v3();
    pdc->set_host(pdcHost_);
    // The block receives the address of a member of the pipe, not a value, so the pipe has to
    // outlive the block. The BRC block's bandwidth is handed over the same way.
    pdc->set_bandwidth_source(&pdcBandwidth_);
    at(kPDC) = pdc;
    // In other generations these two slots are not filled, so brc_block() and led_block() give
    // null and every user has to check.
    if (pcc2d_generation() == 3) {
        delete brcHost_;
        brcHost_ = new BRCHost(this);
        auto* brc = new GLB::UPBlock_PCC2DBrc_v1();
        brc->set_host(brcHost_);
        brc->set_bandwidth(&brcBandwidth_);
        at(kBRC) = brc;
        delete ledHost_;
        ledHost_ = new LEDHost(this);
        auto* led = new GLB::UPBlock_PCC2DLed_v1();
        led->set_host(ledHost_);
        at(kLED) = led;
    }
    delete blmHost_;
    blmHost_ = new BLMHost(this);
    // Both variants are held through the v5 type, from which v1 derives. blm_slot() relies on this
    // when it casts the slot to v5 for either kind of silicon.
    GLB::UPBlock_PCC2DBlm_v5* blm = early_silicon() ? new GLB::UPBlock_PCC2DBlm_v1() : new GLB::UPBlock_PCC2DBlm_v5();
    blm->set_host(blmHost_);
    at(kBLM) = blm;
    delete ltmHost_;
    ltmHost_ = new LTMHost(this);
    // Here v1 is the base and v4 derives from it, so ltm_block() can cast the slot to v1 in every
    // generation.
    GLB::UPBlock_PCC2DLTM_v1* ltm =
        pcc2d_generation() == 3 ? new GLB::UPBlock_PCC2DLTM_v4() : new GLB::UPBlock_PCC2DLTM_v1();
    ltm->set_host(ltmHost_);
    at(kLTM) = ltm;
    create_alss_block();
    delete lutHost_;
    lutHost_ = new LUTHost(this);
    auto* lut = new GLB::UPBlock_LUT();
    lut->set_host(lutHost_);
    at(kLUT) = lut;
}

// Kind 0 is the white point's; kind 1 (the sRGB-space matrix) is the 2D
// compensation's when it runs in its third generation behind a 2D
// backlight, else the white point's too.
void UPPipeLyx_Vardon::bind_matrix_handlers(GLB::UPBlock_WPC* wpc, GLB::UPBlock_PCC2DMain* pcc2d) {
    // Each matrix kind gets one handler with one owner. Kind 0 always goes to the white point.
    // Kind 1 goes to the 2D compensator on an internal generation 3 pipe with a 2D backlight, and
    // to the white point in generation 1 or without that backlight.
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const bool to2d = kind == 1 && pcc2d_takes_srgb_matrix();
        GLB::MatrixHandler::Owner* owner = to2d ? static_cast<GLB::MatrixHandler::Owner*>(pcc2d) : wpc;
        // A handler survives the remaking of the blocks, so it may still name a block from the
        // previous round. The set_owner call after this is what moves a kept handler to the new
        // one; for a new handler it repeats the constructor's owner.
        if (!matrixHandlers_[kind])
            matrixHandlers_[kind] = new GLB::MatrixHandler(kind, owner, GLB::MatrixHandler::kPipeKind);
        matrixHandlers_[kind]->set_owner(owner);
        if (to2d) pcc2d->register_matrix_handler(matrixHandlers_[kind], kind);
        else wpc->register_matrix_handler(matrixHandlers_[kind], kind);
    }
}

// The one place that decides who holds the sRGB-space matrix. Binding and enabling both ask it,
// and they must agree: otherwise the enable would go to a block that does not hold the handler.
bool UPPipeLyx_Vardon::pcc2d_takes_srgb_matrix() const {
    return !platform_.external && has_2d_backlight() && pcc2d_generation() == 3 && slots_[kPCC2DMain];
}

// Each list is told in the reverse order of linking, and the 2D
// compensator asks its last-linked listener, the PDC block, for the panel
// size. The backlight compensator's only block is the white point.
void UPPipeLyx_Vardon::link_compensator_listeners(GLB::TemperatureCompensator* single,
                                                  GLB::TemperatureCompensator2D* grid,
                                                  GLB::BacklightCompensator* backlight) {
    // The single compensator's list is linked as WPC, PRC, PDC and is therefore told as PDC, PRC,
    // WPC; the grid's is linked as WPC, BLM, PDC. A new listener has to be added above the PDC
    // block, or the grid would ask the wrong one for the panel size.
    if (GLB::UPBlock_WPC* wpc = wpc_block()) {
        wpc->listen_to(single, grid);
        wpc->listen_to_backlight(backlight);
    }
    // Taken from the slot and not through blm_block(), so the block is linked even while it is
    // disabled.
    if (GLB::UPBlock_PCC2DBlm_v5* blm = blm_slot()) blm->listen_to(grid);
    if (GLB::UPBlock_PRC_v2* prc = prc_block()) prc->listen_to(single);
    if (GLB::UPBlock_PDC_v3* pdc = pdc_block()) pdc->listen_to(single, grid);
}

// Once booted: the sRGB-space matrix is applied by whichever block holds
// its handler, and the panel-space one always here.
void UPPipeLyx_Vardon::enable_panel_matrices() {
    GLB::UPBlock_WPC* wpc = wpc_block();
    // Without a white-point block nothing is enabled, the 2D compensator's matrix included. This
    // is also the way out for an external pipe.
    if (!wpc) return;
    // The result of pcc2d_block() needs no null check here, since the condition already requires
    // an internal pipe and a filled slot.
    if (pcc2d_takes_srgb_matrix()) pcc2d_block()->set_option_a(true);
    else wpc->set_srgb_matrix_enable(true);
    wpc->set_panel_matrix_enable(true);
}

// Null on an external pipe, whatever the slot holds. The cast checks nothing, so whatever is put
// into this slot must derive from UPBlock_WPC; the accessors below keep the same rule for their
// own slots.
GLB::UPBlock_WPC* UPPipeLyx_Vardon::wpc_block() const {
    return platform_.external ? nullptr : static_cast<GLB::UPBlock_WPC*>(slots_[kWPC]);
}

GLB::UPBlock_PCC2DMain* UPPipeLyx_Vardon::pcc2d_block() const {
    return platform_.external ? nullptr : static_cast<GLB::UPBlock_PCC2DMain*>(slots_[kPCC2DMain]);
}

GLB::UPBlock_PDC_v3* UPPipeLyx_Vardon::pdc_block() const {
    return platform_.external ? nullptr : static_cast<GLB::UPBlock_PDC_v3*>(slots_[kPDC]);
}

GLB::UPBlock_PCC2DBrc_v1* UPPipeLyx_Vardon::brc_block() const {
    return platform_.external ? nullptr : static_cast<GLB::UPBlock_PCC2DBrc_v1*>(slots_[kBRC]);
}

// Gives the block whether or not it is enabled. Linking listeners and registering properties use
// this; code that wants the block to do work goes through blm_block().
GLB::UPBlock_PCC2DBlm_v5* UPPipeLyx_Vardon::blm_slot() const {
    if (platform_.external) return nullptr;
    return static_cast<GLB::UPBlock_PCC2DBlm_v5*>(slots_[kBLM]);
}

// Null for a disabled block as well as for none, so callers need a single check before using it.
GLB::UPBlock_PCC2DBlm_v5* UPPipeLyx_Vardon::blm_block() const {
    GLB::UPBlock_PCC2DBlm_v5* blm = blm_slot();
    return blm && blm->enabled() ? blm : nullptr;
}

// kAbsent covers three cases at once: no 2D backlight, no block, and a block that is disabled. Any
// other value is the block's own result.
uint32_t UPPipeLyx_Vardon::blm_recompute_gain_map() {
    GLB::UPBlock_PCC2DBlm_v5* blm = has_2d_backlight() ? blm_block() : nullptr;
    return blm ? blm->recompute_gain_map() : GLB::kAbsent;
}

uint32_t UPPipeLyx_Vardon::blm_reset_las_history() {
    GLB::UPBlock_PCC2DBlm_v5* blm = has_2d_backlight() ? blm_block() : nullptr;
    return blm ? blm->reset_las_history() : GLB::kAbsent;
}

GLB::UPBlock_PCC2DLTM_v1* UPPipeLyx_Vardon::ltm_block() const {
    if (platform_.external) return nullptr;
    return static_cast<GLB::UPBlock_PCC2DLTM_v1*>(slots_[kLTM]);
}

GLB::UPBlock_LUT* UPPipeLyx_Vardon::lut_block() const {
    return platform_.external ? nullptr : static_cast<GLB::UPBlock_LUT*>(slots_[kLUT]);
}

GLB::UPBlock_PCC2DLed_v1* UPPipeLyx_Vardon::led_block() const {
    return platform_.external ? nullptr : static_cast<GLB::UPBlock_PCC2DLed_v1*>(slots_[kLED]);
}

void UPPipeLyx_Vardon::add_panel_properties(GLB::PropMgr& manager) {
    // The cast back to LTMHost holds because create_panel_blocks stores no other type in ltmHost_.
    // The ltm_block() check also keeps an external pipe from registering these properties.
    if (ltmHost_ && ltm_block()) static_cast<LTMHost*>(ltmHost_)->add_runtime_properties(manager);
    if (GLB::UPBlock_PCC2DMain* pcc2d = pcc2d_block()) pcc2d->add_runtime_properties(manager);
    if (GLB::UPBlock_PDC_v3* pdc = pdc_block()) pdc->add_runtime_properties(manager);
    if (GLB::UPBlock_PCC2DBrc_v1* brc = brc_block()) brc->add_runtime_properties(manager);
    // A disabled block registers its properties too, as this takes the slot and not blm_block().
    if (GLB::UPBlock_PCC2DBlm_v5* blm = blm_slot()) blm->add_runtime_properties(manager);
    if (GLB::UPBlock_PCC2DLed_v1* led = led_block()) led->add_runtime_properties(manager);
    add_lut_property(manager);
}

// "enableDBMMode" (47) exists only when the look-up-table stage kept what
// the boot left in it; on by default then. A refused enable (the stage in
// bypass) leaves the property as it was.
void UPPipeLyx_Vardon::add_lut_property(GLB::PropMgr& manager) {
    static constexpr GLB::RuntimeProperty kEnableDBMMode = 47;
    GLB::UPBlock_LUT* lut = lut_block();
    // Asked once, at registration. The stage must have captured the boot's contents before this
    // runs; capturing later does not add the property.
    if (!lut || !lut->captured()) return;
    // The block itself is the handler's context, not its host, so the block must live as long as
    // the manager can call the handler. The default is the stage's present state.
    manager.addTypedProp<GLB::kBoolean>(
        kEnableDBMMode, lut->enabled(),
        [](void* block, GLB::PropBase* p, const GLB::PropBase::Args*, void*) {
            return static_cast<GLB::UPBlock_LUT*>(block)->set_enabled(p->value() != 0);
        },
        lut, nullptr);
}

// Frees what the pipe owns around the blocks, not the blocks themselves, which keep plain pointers
// to these hosts and must make no more host calls afterwards. Every pointer is nulled, so a second
// call does nothing more to them, and create_panel_blocks can build everything again.
void UPPipeLyx_Vardon::release_panel_objects() {
    // Goes first, while the microcontrollers' HALs still exist; they are released further down.
    release_comp_mailboxes();
    delete tunablesHost_;
    tunablesHost_ = nullptr;
    delete vftgHost_;
    vftgHost_ = nullptr;
    // Bound by reference so that the assignment clears the member array and not a copy of the
    // pointer. The matrix handlers' loop does the same.
    for (GLB::M3Hal_v1*& hal : compHals_) {
        if (hal) hal->release();
        hal = nullptr;
    }
    delete pcc2dHost_;
    pcc2dHost_ = nullptr;
    delete pdcHost_;
    pdcHost_ = nullptr;
    delete brcHost_;
    brcHost_ = nullptr;
    // Deleting this host also frees a history buffer that is still mapped, so the BLM
    // microcontroller must have stopped using that memory by now.
    delete blmHost_;
    blmHost_ = nullptr;
    delete ltmHost_;
    ltmHost_ = nullptr;
    delete ledHost_;
    ledHost_ = nullptr;
    delete lutHost_;
    lutHost_ = nullptr;
    for (GLB::MatrixHandler*& h : matrixHandlers_) {
        delete h;
        h = nullptr;
    }
    // The loaded uniformity calibration goes with it. After the blocks are created again it has to
    // be loaded again, and until then load_2d_uc_data only logs that it is not ready.
    delete uniformity_;
    uniformity_ = nullptr;
    delete wpcHost_;
    wpcHost_ = nullptr;
}
