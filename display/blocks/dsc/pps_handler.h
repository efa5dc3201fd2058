// GLB::PPSHandler: the display stream compression encoder of the external
// pipe. From the output mode (picture size, format, depth, target bits
// per pixel, slice count, version) it derives the picture parameter set
// by the rate-control rules of the compression standard (1.2, with the 1.1
// rules for 1.1 YCbCr streams), checks every field's range, keeps it as
// the encoder's 236-byte register image with the output-rate words, and
// packs the 128-byte set the sink receives.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

namespace dsc {
constexpr uint32_t kControl0 = 0x4C004, kControl5 = 0x4C06C, kTimingMode = 0x4C020, kTiming = 0x4C024, kImage = 0x4C100,
                   kImageWords = 43, kImageBytes = 236;
constexpr uint32_t kTimingModeValue = 0x01000002;
constexpr uint32_t kRanges = 15, kThresholds = 14, kRows = 61, kClasses = 3, kDepths = 3;
constexpr uint32_t kRcModelSize = 8192, kPackedBytes = 128;
}  // namespace dsc

class PPSHandler : public UPBlock {
public:
    // The 24-byte configuration the pipe copies in whole.
    struct Config {
        uint32_t versionMinor, lineBufferDepth, blockPrediction, reserved, bitsPerPixel16, horizontalSlices;
    };
    static_assert(sizeof(Config) == 24);
    // The timings captured from the pipe's timing source.
    struct Timing {
        uint32_t hActive, hFront, hSync, hBack, vActive, vFront, vSync, vBack;
    };
    struct Range {
        uint32_t minQp, maxQp;
        int32_t bpgOffset;
    };
    // The parameter set, fields in the standard's order.
    struct Pps {
        uint32_t versionMajor, versionMinor, identifier, bitsPerComponent, linebufDepth, blockPredEnable, convertRgb,
            simple422, native422, native420, vbrEnable, bitsPerPixel, picHeight, picWidth, sliceHeight, sliceWidth,
            chunkSize, initialXmitDelay, initialDecDelay, initialScaleValue, scaleIncrementInterval,
            scaleDecrementInterval, firstLineBpgOfs, secondLineBpgOfs, nflBpgOffset, nslBpgOffset, sliceBpgOffset,
            initialOffset, finalOffset, secondLineOfsAdj, flatnessMinQp, flatnessMaxQp, rcModelSize, rcEdgeFactor,
            rcQuantIncrLimit0, rcQuantIncrLimit1, rcTgtOffsetHi, rcTgtOffsetLo;
        uint32_t rcBufThresh[dsc::kThresholds];
        Range ranges[dsc::kRanges];
    };
    // What the pipe is told to take after a build.
    struct PipeValues {
        int32_t horizontalSaving, horizontalValue, verticalValue;
    };
    // The target of `reset_link` and `configure_timing` (the pipe's).
    class Target {
    public:
        virtual void reset_first() {}
        virtual void reset_second(uint32_t) {}
        virtual void set_vertical_total(uint32_t) {}
        virtual void take_values(const PipeValues&) {}
        virtual void request_refresh() {}
        virtual ~Target() = default;
    };

    ~PPSHandler() override;
    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return 0; }
    void will_power_off(CorvaneRegisterStream*) override { pending_ = 7; }
    bool did_boot(CorvaneRegisterStream*) override {
        pending_ = 7;
        return true;
    }

    void set_target(Target* target) { target_ = target; }
    void set_bits_per_component(uint32_t bpc) { bpc_ = bpc; }
    void capture_timing(const Timing& timing);
    void set_dsc_config(const Config& config) { config_ = config; }
    void set_pps_format(uint32_t format);
    uint32_t build_pps(CorvaneRegisterStream* registers);
    uint32_t pack_pps(uint8_t out[dsc::kPackedBytes]) const;
    uint32_t reset_link(Target* target);
    uint32_t configure_timing(Target* target, CorvaneRegisterStream* registers);

    const Pps& pps() const { return pps_; }
    const uint8_t* register_image() const { return image_; }
    const uint32_t* output_words() const { return words_; }
    const PipeValues& pipe_values() const { return values_; }
    // The rate-control table's QP row for (format class index, depth index, row).
    const uint32_t* min_qp_row(uint32_t cls, uint32_t depth, uint32_t row) const;
    const uint32_t* max_qp_row(uint32_t cls, uint32_t depth, uint32_t row) const;

    // The rate-control table and one build's inputs (pps_internal.h).
    struct RcTable;
    struct Inputs;

private:
    bool candidate(const Inputs& in, uint32_t sliceHeight, Pps& p) const;
    bool check(const Inputs& in, const Pps& p) const;
    void log_pps(const Pps& p) const;
    void fill_image(const Pps& p);
    void output(const Inputs& in, const Pps& p);
    void write_encoder(CorvaneRegisterStream* registers);

    Target defaultTarget_;
    Target* target_ = &defaultTarget_;
    uint8_t* image_ = nullptr;
    RcTable* rc_ = nullptr;
    Config config_ = {};
    Timing timing_ = {};
    uint32_t bpc_ = 8, format_ = 0, pending_ = 0;
    bool fourTwoX_ = false;
    Pps pps_ = {};
    uint32_t words_[6] = {};
    PipeValues values_ = {};
};

}  // namespace GLB
