// The pipe's colour-conversion state: the standard conversions between the
// panel's Display P3 and the profile spaces, the host's calibration
// matrices and curves (block types 49 and 50), one layer-colour-dirty byte
// per layer slot and the colour blocks that hear of changes. Made at boot,
// kept for the pipe's life; everything runs on the pipe's workloop.
#pragma once
#include <stdint.h>

#include "display/framebuffer/colour/calibration_state.h"
#include "display/framebuffer/object/heap_object.h"

namespace GLB {
class BlockManager;
class MatrixHandler;
}  // namespace GLB

class PipeColourState : public GLB::HeapObject {
public:
    // Linear, single precision, row-major; XYZ is D50 (Bradford-adapted).
    static const float kXYZD50ToP3[9], kP3ToXYZD50[9], kSRGBToP3[9], kP3ToSRGB[9];
    static constexpr float kNine = 9.0f, kScale = 256.0f;

    // The calibration's defaults: to XYZ after the source, back to P3.
    explicit PipeColourState(void* pipe);
    // Each listener is linked in order and told it was attached.
    void add_listener(ColorCalibrationState::Listener* listener) { calibration_.addListener(listener); }
    // Block types 49 and 50, set only.
    void register_handlers(GLB::BlockManager* manager) { calibration_.registerHandlers(manager); }
    // A layer slot that shows a surface for the first time: when its
    // colour changed, every listener hears of its location.
    void layer_shown(uint32_t slot);
    bool layer_dirty(uint32_t slot) const { return slot < 3 && calibration_.matrixChanged[slot]; }
    void set_handlers(GLB::MatrixHandler* kind1, GLB::MatrixHandler* kind0) { kind1_ = kind1, kind0_ = kind0; }
    ColorCalibrationState& calibration() { return calibration_; }

private:
    ColorCalibrationState calibration_;
    GLB::MatrixHandler *kind1_ = nullptr, *kind0_ = nullptr;
};
