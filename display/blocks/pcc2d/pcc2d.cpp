// The PCC2D base: the boot's enable decision, the runtime switch, and the
// inputs the pipe and the host push in.
#include "display/blocks/pcc2d/pcc2d.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/startup/boot_args.h"

namespace GLB {

bool UPBlock_PCC2D::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    panelValue_ = kDefaultPanelValue;
    panelValueCached_ = false;
    unityGain_ = 0x10000;
    statusWord_ = 0;
    optionA_ = optionB_ = false;
    dirty_ |= kDirtyAll | kDirtyMatrix;
    return true;
}

bool UPBlock_PCC2D::did_boot(CorvaneRegisterStream*) {
    bool disabled = false;
    uint32_t v = 0;
    // An absent argument leaves the block enabled; a present one disables it only if its value is
    // non-zero.
    if (bootArgsAllowed() && parse_boot_arg("glb_pcc2d_disable", &v, sizeof v)) disabled = v != 0;
    bootDefault_ = !disabled && (host_->generation() == 1 ? default_enable_gen1() : default_enable());
    dirty_ |= kDirtyLevel;
    // Generation 3 starts with option A on, which lets the handler of kind 1 take part in
    // program_matrix.
    if (host_->generation() == 3) optionA_ = true;
    GLB_LOG("PCC2d tunable target: %d \n", int(host_->tunables_target()));
    scale_ = 1.0f;
    gainA_ = float(int32_t(get_panel_value()));
    gainB_ = 1.0f;
    return true;
}

void UPBlock_PCC2D::add_runtime_properties(PropMgr& manager) {
    // The boot default is passed in here, so did_boot must have run first. The change callback
    // does nothing because enabled() reads the property on each call.
    manager.addTypedProp<kBoolean>(
        pcc2d::kPCC2DEnable, bootDefault_, [](void*, PropBase*, const PropBase::Args*, void*) { return 0u; }, this,
        nullptr);
    props_ = &manager;
}

bool UPBlock_PCC2D::enabled() const {
    return props_ ? props_->getVal<kBoolean>(pcc2d::kPCC2DEnable) != 0 : bootDefault_;
}

void UPBlock_PCC2D::set_scale(float scale) {
    // An unchanged scale leaves the dirty bit alone and so causes no rewrite of the brightness
    // registers.
    if (scale == scale_) return;
    scale_ = scale;
    dirty_ |= kDirtyScale;
}

uint32_t UPBlock_PCC2D::get_panel_value(bool* fresh) {
    // The host is asked once; did_boot already fills the cache, and the value then holds until
    // init clears the flag.
    if (!panelValueCached_) {
        panelValue_ = host_->panel_value();
        panelValueCached_ = true;
    }
    if (fresh) *fresh = false;
    return panelValue_;
}

bool UPBlock_PCC2D::handler_active(uint32_t kind) const {
    // The bound check comes before the array access, so an unknown kind counts as inactive, as
    // does a null handler.
    const MatrixHandler* h = kind < 2 ? matrixHandler_[kind] : nullptr;
    return h && h->active();
}

void UPBlock_PCC2D::register_matrix_handler(MatrixHandler* handler, uint32_t kind) {
    if (kind >= 2) {
        GLB_LOG("GLB::%s: Config error: unsupported mat ilk (%d).\n", "register_matrix_handler", int(kind));
        return;
    }
    // A null handler is accepted and removes the old one; the dirty mark makes the matrix get
    // rebuilt without it.
    matrixHandler_[kind] = handler;
    matrix_changed(kind);
}

void UPBlock_PCC2D::matrix_changed(uint32_t kind) {
    if (kind >= 2) {
        GLB_LOG("GLB::%s: Config error: unsupported mat ilk (%d).\n", "matrix_changed", int(kind));
        return;
    }
    // Both kinds share one dirty bit, since program_matrix rebuilds the whole matrix from either.
    dirty_ |= kDirtyMatrix;
}

}  // namespace GLB
