// The panel response correction, CDFD and statistics blocks of both pipes
// and what they ask of the pipe. The pipe turns statistics on for the
// panel; the CDFD stage stays off (both enables clear) until a caller
// switches it, so only its tables wait, marked due.
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/prc_tables.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "display/pipeline/platform/platform_helpers.h"

#include <string.h>

namespace {

// The name is matched whole by load_calibration, before the PRC block is looked up, so uniformity
// data loads even on a pipe without that block.
constexpr const char* kUniformityKey = "twod-uc-compensation";

// A pipe without an owner drops the request silently, so callers need no check of their own.
void refresh(UPPipeLyx_Vardon* pipe) {
    if (GLB::UnifiedPipeline* owner = pipe->owner()) owner->request_refresh();
}

// Turns the PRC block's callbacks into calls on the pipe. The pipe pointer is borrowed, while the
// pipe owns this object and deletes it in release_readout_hosts.
class PRCHost final : public GLB::UPBlock_PRC_v2::Host {
public:
    explicit PRCHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    void request_refresh() override { refresh(pipe_); }
    // Read from the pipe at each call, so a change of run mode shows here without the block being
    // told.
    bool normal_mode() override { return pipe_->run_mode() == UPPipeLyx_Vardon::RM_Normal; }
    uint32_t tunables_target() override { return pipe_->tunables_target(); }
    uint32_t table_set() override { return pipe_->early_silicon() ? 1 : 0; }
    // Both outputs are cleared first: with no owner or no provider the caller gets false, a null
    // pointer and length 0. Data obtained here goes back through free_property.
    bool get_property(const char* name, uint8_t** data, uint32_t* length) override {
        GLB::UPIOSvcProxy* provider = pipe_->owner() ? pipe_->owner()->getProviderService() : nullptr;
        *data = nullptr, *length = 0;
        return provider && provider->get_property(name, data, length);
    }
    void free_property(uint8_t* data) override { GLB::UPIOSvcProxy::freeProperty(data); }
    bool boot_arg_tunable_engamma(uint32_t* value) override {
        // The boot argument is parsed only where boot arguments are allowed; otherwise this
        // returns false and leaves the value untouched.
        return GLB::bootArgsAllowed() && parse_boot_arg("glb_prc_tunable_engamma", value, sizeof *value);
    }
    // The caller's buffer must hold sizeof(PRCTabConfig) bytes, of any alignment since they are
    // copied. On a nonzero status it is left as it was.
    uint32_t get_tab_config(uint8_t* out) override {
        PRCTabConfig c;
        const uint32_t status = pipe_->prc_get_tab_config(&c);
        if (!status) memcpy(out, &c, sizeof c);
        return status;
    }
    uint32_t set_tab_config(const uint8_t* in) override {
        PRCTabConfig c;
        memcpy(&c, in, sizeof c);
        return pipe_->prc_set_tab_config(&c);
    }
    // Reads a whole GLBPRCLUTs from data, whatever its alignment, so a shorter buffer would be
    // overread.
    uint32_t set_normal_mode_LUTs(const uint8_t* data, uint32_t t, uint32_t b, uint32_t d, bool p) override {
        GLBPRCLUTs luts;
        memcpy(&luts, data, sizeof luts);
        return pipe_->prc_set_normal_mode_LUTs(&luts, t, b, d, p);
    }

private:
    UPPipeLyx_Vardon* pipe_;
};

class CDFDHost final : public GLB::UPBlock_CDFD_v1::Host {
public:
    explicit CDFDHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    void request_refresh() override { refresh(pipe_); }

private:
    UPPipeLyx_Vardon* pipe_;
};

class StatsHost final : public GLB::UPBlock_Stats_v1::Host {
public:
    explicit StatsHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    void request_refresh() override { refresh(pipe_); }
    void frame_size(uint32_t* w, uint32_t* h) override {
        *w = pipe_->platform().displayWidth, *h = pipe_->platform().displayHeight;
    }
    CorvaneRegisterStream* current_stream() override { return pipe_->config_stream(); }
    void stats_irq_handle() override { pipe_->statistics_ready(); }
    // The filter's arguments are dropped: the pipe learns only that statistics were requested, and
    // stats_irq_handle later reports them ready.
    void stats_irq_filter(uint64_t, bool, uint64_t) override { pipe_->statistics_requested(); }

private:
    UPPipeLyx_Vardon* pipe_;
};

class ALSSHost final : public GLB::UPBlock_ALSS::Host {
public:
    explicit ALSSHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    GLB::BlockManager* block_manager() override { return pipe_->block_manager(); }
    uint32_t alss_supported() override { return pipe_->alss_supported() ? 1 : 0; }
    uint64_t now() override { return QumbAbsoluteTicks(); }

private:
    UPPipeLyx_Vardon* pipe_;
};

}  // namespace

// The panel's sampling block; this pipe reports no sampling hardware, so
// the block keeps its configuration and writes nothing.
void UPPipeLyx_Vardon::create_alss_block() {
    // Deleting a null host is harmless, so the first call needs no special case.
    delete alssHost_;
    alssHost_ = new ALSSHost(this);
    auto* alss = new GLB::UPBlock_ALSS();
    alss->set_host(alssHost_);
    at(kALSS) = alss;
    // The slot and the pipe's sampler refer to the same block, so replacing one means replacing
    // both.
    set_alss_sampler(alss);
}

void UPPipeLyx_Vardon::create_readout_blocks() {
    // This also deletes the ALSS host, so create_alss_block has to come after this method; in the
    // other order the ALSS block would be left with a deleted host.
    release_readout_hosts();
    prcHost_ = new PRCHost(this);
    auto* prc = new GLB::UPBlock_PRC_v2();
    // The host is set before the block goes into its slot, so code that finds the block through
    // the pipe finds it with its host.
    prc->set_host(prcHost_);
    at(kPRC) = prc;
    cdfdHost_ = new CDFDHost(this);
    auto* cdfd = new GLB::UPBlock_CDFD_v1();
    cdfd->set_host(cdfdHost_);
    at(kCDFD) = cdfd;
    statsHost_ = new StatsHost(this);
    auto* stats = new GLB::UPBlock_Stats_v1();
    stats->set_host(statsHost_);
    at(kStats) = stats;
}

// After the blocks' init, which leaves them off.
void UPPipeLyx_Vardon::configure_readout_blocks() {
    if (GLB::UPBlock_Stats_v1* stats = stats_block()) stats->set_enabled(!platform_.external);
}

// The pointers are nulled so that a second call does nothing. Blocks given these hosts must not
// call them afterwards.
void UPPipeLyx_Vardon::release_readout_hosts() {
    delete prcHost_;
    delete cdfdHost_;
    delete statsHost_;
    delete alssHost_;
    prcHost_ = nullptr, cdfdHost_ = nullptr, statsHost_ = nullptr, alssHost_ = nullptr;
}

// Returns whether the named data was taken. A recognised name asks for a refresh even when loading
// fails; an unknown one, or the PRC key without a PRC block, returns false and asks for none. The
// name must not be null.
bool UPPipeLyx_Vardon::load_calibration(const char* name) {
    if (!strcmp(name, kUniformityKey)) {
        const bool loaded = load_2d_uc_data();
        refresh(this);
        return loaded;
    }
    GLB::UPBlock_PRC_v2* prc = prc_block();
    if (!prc || strcmp(name, GLB::prc::kCalibrationKey) != 0) return false;
    const bool decoded = prc->regenerate_polarity_luts();
    refresh(this);
    return decoded;
}

// The casts here are unchecked and rely on create_readout_blocks putting exactly these types in
// the slots. An empty slot gives null, which callers have to test.
GLB::UPBlock_PRC_v2* UPPipeLyx_Vardon::prc_block() const { return static_cast<GLB::UPBlock_PRC_v2*>(slots_[kPRC]); }
GLB::UPBlock_CDFD_v1* UPPipeLyx_Vardon::cdfd_block() const { return static_cast<GLB::UPBlock_CDFD_v1*>(slots_[kCDFD]); }
GLB::UPBlock_Stats_v1* UPPipeLyx_Vardon::stats_block() const {
    return static_cast<GLB::UPBlock_Stats_v1*>(slots_[kStats]);
}
