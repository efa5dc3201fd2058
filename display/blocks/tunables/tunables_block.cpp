/*
 * Pushes the static register tunables at boot and at power-on. Both paths go through
 * write_tunables, which asks the host whether and for which target to write, then hands a direct
 * writer and the table set fixed at boot to the shared sequences.
 */
#include "display/blocks/tunables/tunables_block.h"

#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

uint32_t UPBlock_Tunables_v1::tableSet_ = 0;

// Written at boot; the power-on that follows has them already.
bool UPBlock_Tunables_v1::did_boot(CorvaneRegisterStream* stream) {
    // Set before the write below, because write_tunables passes tableSet_ on.
    tableSet_ = host_->early_silicon() ? 1 : 0;
    write_tunables(stream);
    active_ = false;
    return true;
}

bool UPBlock_Tunables_v1::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    if (active_) write_tunables(stream);
    active_ = false;
    return true;
}

void UPBlock_Tunables_v1::write_tunables(CorvaneRegisterStream* stream) {
    if (!host_->tunables_in_effect()) return;
    const uint32_t target = host_->tunables_target();
    GLB_LOG("GLB: Writing tunables with target %d\n", int(target));
    if (!stream || !stream->registerMap) return;
    RegisterWindow window = RegisterWindow::over(*stream);
    window.observer = stream->observer;
    DirectRegisterWriter writer(window);
    write_static_tunables(writer, target, tableSet_);
}

}  // namespace GLB
