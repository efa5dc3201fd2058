#include "display/blocks/tunables/tunables_block.h"

#include "display/blocks/tunables/tunables_sequences.h"

namespace GLB {

uint32_t UPBlock_Tunables_v1::tableSet_ = 0;

bool UPBlock_Tunables_v1::did_boot(CorvaneRegisterStream*) {
    tableSet_ = host_->early_silicon() ? 1 : 0;
    return true;
}

bool UPBlock_Tunables_v1::did_program_static(CorvaneRegisterStream* stream, bool) {
    write_tunables(stream);
    return true;
}

void UPBlock_Tunables_v1::write_tunables(CorvaneRegisterStream* stream) {
    if (!stream || !stream->registerMap) return;
    RegisterWindow window = RegisterWindow::over(*stream);
    window.observer = stream->observer;
    DirectRegisterWriter writer(window);
    write_static_tunables(writer, host_->tunables_target(), tableSet_);
}

}  // namespace GLB
