// The compensation cores' mailbox handlers on their HALs:
// the BLM handler on its own interrupt line with the diagnostics channel on
// the core's second mailbox set, the LTM and LED handlers run from their
// blocks' interrupts. BLM events reach the backlight block on the
// handler's gate.
#include "display/blocks/blm/blm.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/comp_mailbox.h"
#include "display/platform_pipe/pipe.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "kernel/dev/intc.h"
#include "ziv/device.h"

namespace {

constexpr uint32_t kBlmInterruptIndex = 11, kDiagsKind = 2, kDiagsTimeoutMs = 5000;
constexpr uint8_t kPccEnableLogs = 68;  // "PCCEnableLogs"

// The channel's completion, on the handler's scheduler thread.
void diags_done(void* handler, GLB::BLMDiagsMailboxChannel::Completion* record) {
    static_cast<GLB::M3DiagsHandler*>(handler)->answer(uint64_t(record->status) | uint64_t(record->value) << 32);
    GLB::BLMDiagsMailboxChannel::free_completion(record);
}

class BlmEvents final : public GLB::CompEventListener {
public:
    explicit BlmEvents(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    void event(const GLB::CompEventRecord& r) override { pipe_->blm_event(r); }
    void release() override { delete this; }

private:
    UPPipeLyx_Vardon* pipe_;
};

}  // namespace

// The microcontroller's quiescing (event 17, 15) is taken at once: the
// timings' stop waits for it while it may hold the handler's gate.
void UPPipeLyx_Vardon::blm_event(const GLB::CompEventRecord& r) {
    if (r.id == kQuiescedEvent && r.argument == kQuiescedArgument) {
        GLB_LOG("Quiescing callback ");
        if (GLB::UPBlock_PCC2DBlm_v5* blm = blm_slot()) blm->quiesced();
        return;
    }
    GLB::PCC2DMailboxBase* h = comp_mailbox(kBlmMcu);
    if (!blm_block() || !h || !h->gate()) return;
    h->gate()->runAction(
        [](void* pipe, void* record, void*, void*, void*) -> uint64_t {
            const auto& e = *static_cast<const GLB::CompEventRecord*>(record);
            if (GLB::UPBlock_PCC2DBlm_v5* b = static_cast<UPPipeLyx_Vardon*>(pipe)->blm_block())
                b->m3_event_callback_gated(e.id, e.argument, e.d);
            return 0;
        },
        this, const_cast<GLB::CompEventRecord*>(&r));
}

namespace {

template <class F>
void on_gate(GLB::PCC2DMailboxBase* h, F f) {
    h->gate()->runAction(
        [](void*, void* handler, void* fn, void*, void*) -> uint64_t {
            (*static_cast<F*>(fn))(static_cast<GLB::PCC2DMailboxBase*>(handler));
            return 0;
        },
        h, &f);
}

}  // namespace

// A core's handler is made the first time its block turns the mailbox on
// or sets its events: each costs a workloop and a scheduler thread, which
// the image cannot spare for cores this panel never starts. The display
// interrupt controller is every pipe source's provider.
GLB::PCC2DMailboxBase* UPPipeLyx_Vardon::ensure_comp_mailbox(CompMcu which) {
    if (which >= kCompMcus) return nullptr;
    if (compMailboxes_[which] || !compHals_[which] || !mailboxStream_) return compMailboxes_[which];
    GLB::M3Hal_v1* hal = compHals_[which];
    if (which != kBlmMcu) {
        compMailboxes_[which] = GLB::PCC2DMailboxHandler::create(hal, ZIV_dev_wrapper_icu, mailboxStream_);
        if (!compMailboxes_[which])
            GLB_LOG("GLB %s: mailbox handler %u failed\n", "ensure_comp_mailbox", unsigned(which));
        else compMailboxes_[which]->setPrintEnabled(comp_prints(which));
        return compMailboxes_[which];
    }
    auto* blm = new GLB::PCC2DBLMMailboxHandler();
    if (!blm->init(hal, ZIV_dev_wrapper_icu, kBlmInterruptIndex, mailboxStream_)) {
        GLB_LOG("GLB %s: BLM mailbox handler failed\n", "ensure_comp_mailbox");
        blm->release();
        return nullptr;
    }
    compMailboxes_[kBlmMcu] = blm;
    blmListener_ = new BlmEvents(this);
    blm->set_event_listener(blmListener_);
    blmDiags_ = new GLB::BLMDiagsMailboxChannel();
    if (blmDiags_->init(hal, mailboxStream_, 1, blm->ints_callback(), blm->async_scheduler())) {
        blm->attach_channel(blmDiags_);
    } else {
        blmDiags_->release();
        blmDiags_ = nullptr;
    }
    make_diags_handler(blm);
    return blm;
}

// The panel registers' commands go through the BLM handler to its channel
// and wait in the owner's gate for the completion.
void UPPipeLyx_Vardon::make_diags_handler(GLB::PCC2DBLMMailboxHandler* blm) {
    if (blmDiagsHandler_) return;
    if (!blmDiags_) {
        GLB_LOG("%s: channel not setup yet\n", "make_diags_handler");
        return;
    }
    blmDiagsHandler_ = new GLB::M3DiagsHandler(blm, owner_ ? owner_->gate() : nullptr, kDiagsKind, kDiagsTimeoutMs);
    blmDiags_->set_callback({diags_done, blmDiagsHandler_});
    if (!diags_) diags_ = blmDiagsHandler_;
}

// The LTM core's prints follow "PCCEnableLogs"; the LED core's are all
// shown until late initialisation hands it the property too.
bool UPPipeLyx_Vardon::comp_prints(CompMcu which) const {
    if (which == kLedMcu && !ledPrintsFollowProperty_) return true;
    const GLB::PropBase* logs = prop_mgr() ? prop_mgr()->find(kPccEnableLogs) : nullptr;
    return logs && logs->value() != 0;
}

// A live handler keeps its queues: only its print switch is renewed.
void UPPipeLyx_Vardon::renew_led_mailbox() {
    ledPrintsFollowProperty_ = true;
    if (GLB::PCC2DMailboxBase* h = comp_mailbox(kLedMcu))
        on_gate(h, [on = comp_prints(kLedMcu)](GLB::PCC2DMailboxBase* x) { x->setPrintEnabled(on); });
}

uint32_t UPPipeLyx_Vardon::pcc_logs_changed(CorvaneRegisterStream*) {
    const GLB::PropBase* logs = prop_mgr() ? prop_mgr()->find(kPccEnableLogs) : nullptr;
    const bool on = logs && logs->value() != 0;
    for (GLB::PCC2DMailboxBase* h : compMailboxes_)
        if (h) on_gate(h, [on](GLB::PCC2DMailboxBase* x) { x->setPrintEnabled(on); });
    return GLB::kSuccess;
}

void UPPipeLyx_Vardon::release_comp_mailboxes() {
    for (GLB::PCC2DMailboxBase*& h : compMailboxes_) {
        if (h) h->release();
        h = nullptr;
    }
    blmListener_ = nullptr;  // the handler released it
    if (blmDiags_) blmDiags_->release();
    blmDiags_ = nullptr;
    if (diags_ == blmDiagsHandler_) diags_ = nullptr;
    delete blmDiagsHandler_;
    blmDiagsHandler_ = nullptr;
}

void UPPipeLyx_Vardon::set_comp_mailbox(CompMcu which, bool on) {
    if (GLB::PCC2DMailboxBase* h = on ? ensure_comp_mailbox(which) : comp_mailbox(which))
        on_gate(h, [on](GLB::PCC2DMailboxBase* x) { x->set_active_gated(on); });
}

bool UPPipeLyx_Vardon::set_comp_event_mask(CompMcu which, uint32_t mask) {
    GLB::PCC2DMailboxBase* h = ensure_comp_mailbox(which);
    if (!h) return false;
    on_gate(h, [mask](GLB::PCC2DMailboxBase* x) { x->set_event_mask_gated(mask); });
    return true;
}

void UPPipeLyx_Vardon::comp_mailbox_interrupt(CompMcu which) {
    if (GLB::PCC2DMailboxBase* h = comp_mailbox(which)) h->filterInterrupt();
}
