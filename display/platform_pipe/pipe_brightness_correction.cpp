// The brightness-correction hub: the colour manager, the white-point block,
// the 2D compensation block and the pipe listen, added in that order so a
// change reaches the pipe first. Only the 2D compensation block acts on a
// change here: it scales its matrix by the product at its next swap.
#include "display/platform_pipe/pipe.h"

using namespace GLB;

void UPPipeLyx_Vardon::attach_brightness_correction() {
    if (brightness_correction()) return;
    auto* hub = new BrightnessCorrection();
    set_brightness_correction(hub);
    hub->add_listener(nullptr, nullptr, colour_manager());
    if (wpc_block()) hub->add_listener(nullptr, nullptr, wpc_block());
    if (UPBlock_PCC2DMain* main = pcc2d_block())
        hub->add_listener(
            [](void* block) { static_cast<UPBlock_PCC2DMain*>(block)->notify_changed(); },
            [](void* block, const uint32_t* word) { static_cast<UPBlock_PCC2DMain*>(block)->set_notifier(word); },
            main);
    hub->add_listener(nullptr, nullptr, this);
}
