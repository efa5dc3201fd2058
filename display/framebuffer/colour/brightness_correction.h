// The brightness-correction hub: two runtime corrections and the pipe's own
// scale, multiplied in 16.16; the blocks that follow it hear of every change
// of the product.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

class PropMgr;
class PropBase;

class BrightnessCorrection : public HeapObject {
public:
    using Changed = void (*)(void* context);
    using Attached = void (*)(void* context, const uint32_t* correction);
    static constexpr uint8_t kCorrection = 13, kCorrectionB = 14;

    BrightnessCorrection() = default;
    BrightnessCorrection(const BrightnessCorrection&) = delete;
    BrightnessCorrection& operator=(const BrightnessCorrection&) = delete;
    ~BrightnessCorrection();

    // Both properties at 1.0, with the hub's change handler.
    void register_properties(PropMgr& manager);
    // At the head of the list, so the last added hears first; told at once
    // where the product lives (either function may be null).
    void add_listener(Changed changed, Attached attached, void* context);
    // A new pipe scale recomputes the product.
    void set_scale(int32_t scale);
    // Both corrections back to 1.0 through the manager.
    void reset();
    void update();

    // Blocks linked to the hub read this word directly.
    const uint32_t* correction_word() const { return &correction_; }
    uint32_t correction() const { return correction_; }
    int32_t scale() const { return scale_; }

private:
    struct Listener : HeapObject {
        Listener* next;
        Changed changed;
        void* context;
    };
    uint32_t correction_ = 0x10000;
    int32_t scale_ = 0x10000;
    Listener* listeners_ = nullptr;
    PropMgr* manager_ = nullptr;
};

void updateBrightnessCorrection(BrightnessCorrection& state);

}  // namespace GLB
