// What the configuration block and the colour manager ask of the pipe: the
// host's device tree and refreshes through the owning pipeline, and the
// pipe's timing pair.
#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/config/config.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"

namespace {

class ConfigHost final : public GLB::UPBlock_Config::Host {
public:
    explicit ConfigHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    bool property_u32_array(const char* name, uint32_t count, uint32_t* values) override {
        GLB::UnifiedPipeline* owner = pipe_->owner();
        return owner && owner->property_u32_array(name, count, values);
    }
    bool host_linked() override { return link_is_up(); }
    // Neither the pipe's latency mode nor its timing pair is known before
    // the microcontroller's configuration: the hardware's word stays.
    void request_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }

private:
    UPPipeLyx_Vardon* pipe_;
};

}  // namespace

// The colour manager's refreshes (a host matrix, a property) through the
// owning pipeline; its other questions keep their internal-panel answers.
class ColourManagerHost final : public GLB::UPBlock_ColorManager_v4::Host {
public:
    explicit ColourManagerHost(UPPipeLyx_Vardon* pipe) : pipe_(pipe) {}
    void request_refresh() override {
        if (GLB::UnifiedPipeline* owner = pipe_->owner()) owner->request_refresh();
    }
    bool has_panel_response() override { return pipe_->prc_block() != nullptr; }
    uint32_t engamma_layout(const uint32_t** pairs, uint32_t* count, uint32_t* levels) override {
        const GLB::UPBlock_PRC_v2::EngammaSegment* table = nullptr;
        const uint32_t status = pipe_->prc_block()->get_engamma_layout(&table, count, levels);
        *pairs = table ? &table->entry : nullptr;
        return status;
    }
    uint32_t default_engamma(double* levels, uint32_t count) override {
        return pipe_->prc_block()->get_default_engamma(levels, count);
    }

private:
    UPPipeLyx_Vardon* pipe_;
};

GLB::UPBlock_ColorManager_v4* UPPipeLyx_Vardon::make_colour_manager() {
    delete cmHost_;
    cmHost_ = new ColourManagerHost(this);
    auto* block = new GLB::UPBlock_ColorManager_v4();
    block->set_host(cmHost_);
    return block;
}

GLB::UPBlock_Config* UPPipeLyx_Vardon::make_config_block() {
    delete configHost_;
    configHost_ = new ConfigHost(this);
    auto* block = new GLB::UPBlock_Config();
    block->set_host(configHost_);
    return block;
}

GLB::UPBlock_Config* UPPipeLyx_Vardon::config_block() const {
    return static_cast<GLB::UPBlock_Config*>(slots_[kConfig]);
}
