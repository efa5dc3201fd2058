// GLB::UPBlock_Blend: the layer blender. It shows the background colour
// where no layer covers the screen and blends its inputs, each carrying
// one layer (or none), in input order.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"
#include "display/framebuffer/colour/calibration_state.h"
#include "display/framebuffer/colour/transfer_lut.h"

namespace GLB {

class UPBlock_Blend : public UPBlock, public ColorCalibrationState::Listener {
public:
    static constexpr uint32_t kTraceId = 3;
    static constexpr uint32_t kControl = 0x60004, kColour0 = 0x60008, kInputConfig = 0x60014, kTable0 = 0x6001C,
                              kOverride = 0x63C28, kStatus = 0x63C2C;
    static constexpr uint32_t kBypass = 1, kTablesInUse = 16;
    static constexpr uint32_t kMaxInputs = 2;
    static constexpr uint32_t kOpaque = 1u << 0, kNeedsBlend = 1u << 4;
    // The three channels' transfer tables, 1281 words each.
    static constexpr uint32_t kTableEntries = 1281, kTable1 = 0x61420, kTable2 = 0x62824;
    static constexpr uint8_t kRebuildTables = 1u << 1;

    // The inputs as the pipe routes them: the layer of each (3: none).
    struct Inputs {
        uint32_t count;
        uint32_t layer[kMaxInputs];
        uint32_t flags[kMaxInputs];
    };

    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return kNotOnThisPath; }
    void program_reset(CorvaneRegisterStream* stream) override;
    bool did_boot(CorvaneRegisterStream*) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    void will_power_off(CorvaneRegisterStream*) override {
        tableFlags_ |= kRebuildTables;
        if (calibration_ && calibration_->locationValid[3]) extendedRebuild_ = true;
    }
    // The calibration state's listener: only a global change concerns the
    // blender (its next tables are the extended ones).
    void attached(ColorCalibrationState* state) override { calibration_ = state, extendedRebuild_ = false; }
    void locationChanged(uint32_t) override {}
    void globalChanged() override { extendedRebuild_ = true; }
    bool extended_rebuild() const { return extendedRebuild_; }
    // The external display's brightness scale, at which the extended tables
    // are built: they are built again.
    void set_scale(float scale) { scale_ = scale, extendedRebuild_ = true; }
    float scale() const { return scale_; }
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(kStatus); }
    uint32_t program_blend(CorvaneRegisterStream* stream, SwapRequest* swap, const Inputs& inputs, bool passthrough);

    // c = 0x00BBGGRR.
    void set_default_colour(uint32_t c);
    uint32_t packed_colour() const { return packed_; }
    const uint32_t* colours() const { return colour_; }
    void set_boot_colour(uint32_t c) { bootColour_ = c; }
    bool tables_pending() const { return tableFlags_ & kRebuildTables; }
    // The normal path's table: sRGB decoding over [0, 9] in 0xFFFFFF, dense
    // below 1.0 (the pipe adds no output wrapper: 32 bits).
    static const LUTDescriptor& normal_table();
    // The extended-range path's table: 2^24 is 1.0.
    static const LUTDescriptor& extended_table();

private:
    uint32_t input_word(uint32_t k, const Surface* surface, bool bypass) const;
    void write_tables(CorvaneRegisterStream* stream);
    void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

    uint32_t packed_ = 0;
    uint32_t colour_[3] = {};
    uint32_t bootColour_ = 0;
    bool colourDirty_ = false, hold_ = false;
    ColorCalibrationState* calibration_ = nullptr;
    bool extendedRebuild_ = false;
    float scale_ = 0;
    uint8_t tableFlags_ = kRebuildTables;
};

}  // namespace GLB
