// GLB::UPBlock_GenPipe_v12: one generic layer pipe. It fetches one swap
// layer from memory: the surface's format, planes and strides, the source
// and destination rectangles, the mirror bits of its transform and the
// polyphase scaler. Instance i's registers start at 0x50000 + i x 0x8000.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"
#include "display/pipeline/surface/pixel_formats.h"

namespace GLB {

class UPBlock_GenPipe_v12 : public UPBlock {
public:
    // Status bits of a layer's programming.
    static constexpr uint32_t kFullscreen = 1u << 0, kPassthroughFormat = 1u << 1, kRGB = 1u << 2, kIdle = 1u << 3,
                              kYccAlpha = 1u << 4, kFrameFlagOk = 1u << 31;
    static constexpr uint32_t kPlaneOff = 0x00040000u, kPlaneOn = 0x80040000u, kPlaneOnExtended = 0x81040000u;
    static constexpr uint8_t kTransferCodePq = 16;
    // Register offsets inside the instance's window.
    static constexpr uint32_t kControl = 0x004, kExtension = 0x008, kChannel = 0x014, kFormat = 0x030,
                              kChannelOrder = 0x034, kBaseHigh = 0x048, kBaseLow = 0x054, kStride = 0x0A8,
                              kSrcOrigin = 0x0B4, kSrcSize = 0x0C0, kDstOrigin = 0x0CC, kDstSize = 0x0D0,
                              kWindowMask = 0x0E4, kWindowOrigin = 0x0E8, kWindowSize = 0x118, kHPhase = 0x148,
                              kHStep = 0x150, kHInverse = 0x158, kVInverse = 0x160, kVPhase = 0x168, kVStep = 0x170,
                              kBandwidth = 0x20C, kOverride = 0x1F4, kStatus = 0x1F8;
    // Plane p's address-format word and address pairs (high, low) at +4p;
    // the mirror set holds the control, format and address registers packed
    // from 0x1004 (each address register's mirror is 0xFC4 above it).
    static constexpr uint32_t kAddressFormat = 0x03C, kEndHigh = 0x060, kEndLow = 0x06C, kHeaderHigh = 0x078,
                              kHeaderLow = 0x084, kHeaderEndHigh = 0x090, kHeaderEndLow = 0x09C;
    static constexpr uint32_t kControlMirror = 0x1004, kFormatMirror = 0x1008, kAddressMirror = 0xFC4;
    // Format word bits of a compressed surface.
    static constexpr uint32_t kFirstPlaneTiled = 1u << 0, kCompressed = 1u << 1;
    static constexpr uint32_t kTaps = 9, kPhases = 32, kCoefWords = kTaps * kPhases;
    static constexpr uint32_t kFilterNone = 10;
    // The colour path: control word and the input conversion's 15 words.
    static constexpr uint32_t kColourControl = 0x178, kCscPre = 0x17C, kSecondPre = 0x1B8;
    static constexpr uint32_t kInputLut = 0x2000, kOutputLut = 0x4118;
    static constexpr uint32_t kBypassInput = 1u << 4, kBypassLinearise = 1u << 8, kBypassSecond = 1u << 12,
                              kBypassOutput = 1u << 16,
                              kBypassAll = kBypassInput | kBypassLinearise | kBypassSecond | kBypassOutput;
    static constexpr uint32_t kNoCsc = 31;
    // The input conversion of a surface (0 none): by its format and matrix code.
    static uint32_t select_csc(const Surface& surface, const PixelDef* def);

    explicit UPBlock_GenPipe_v12(uint32_t planeIndex) : planeIndex_(planeIndex) {}
    ~UPBlock_GenPipe_v12() override;
    bool init(UPPipe* pipe) override;
    // Generic pipes are programmed one layer at a time.
    uint32_t program_swap(CorvaneRegisterStream*, SwapRequest*, bool) override { return kNotOnThisPath; }
    void program_reset(CorvaneRegisterStream* stream) override { write_control(stream, kPlaneOff); }
    void will_power_off(CorvaneRegisterStream*) override { dirty_ |= 0x11111111u; }
    // The configuration words the boot loader left, kept for every power-on.
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_program_static(CorvaneRegisterStream* stream, bool skip) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override;
    // The sums over the swap's three layers of its two bandwidth figures.
    void accumulate_bandwidth(SwapRequest* swap, float* second, float* first, bool) override;
    // Whether a compressed plane failed to decompress since the last ask
    // (`log`: say which). No status word of the block's decompressor is
    // known, so none is ever reported.
    bool decompression_failed(CorvaneRegisterStream*, bool) const { return false; }

    // Programs `layer` (3: none) of the swap, or what the display shows
    // there when the swap does not name it. `status` gets the bits above,
    // `dstRect` the destination rectangle programmed (null for none).
    uint32_t program_layer(CorvaneRegisterStream* stream, SwapRequest* swap, uint32_t layer, uint32_t* status,
                           const SwapRect** dstRect, bool shared);

    // The rate factor of the bandwidth figure (the pipe's line time, in
    // microseconds), installed by the pipe; without it a layer's
    // programming answers 0x80000007.
    using RateFactor = float (*)(void* context);
    void set_bwr_handler(RateFactor rate, void* context) { bwr_ = rate, bwrContext_ = context; }
    // The figure: the planes' bytes per frame over rate x destination
    // height x 100, rounded up (0 for a zero divisor); 0x8000000A for a
    // format and plane combination the pipe cannot fetch.
    static uint32_t bandwidth_figure(const Surface& surface, const SwapRect& src, const SwapRect& dst,
                                     uint32_t transform, float rate, uint64_t* figure);

    uint32_t plane_index() const { return planeIndex_; }
    uint32_t window() const { return 0x50000 + planeIndex_ * 0x8000; }
    uint32_t filter_set(unsigned direction) const { return filterSet_[direction]; }
    uint32_t coef_ram(unsigned direction) const;
    // The filter set of a scaling from `source` to `destination` pixels.
    static uint32_t select_filter_set(uint32_t source, uint32_t destination);
    // Set k's 288 words, taps outer, phases inner (each c | c << 16).
    static const uint32_t* filter_words(uint32_t set);
    // ((a << 21) / b + 1) >> 1: a step in 12.20, 0 for b = 0.
    static uint32_t scale_step(uint32_t a, uint32_t b);

private:
    struct Rect {
        uint32_t x, y, w, h;
    };
    // `mirror`: the register's mirror (0 none), written when mirror writes are on.
    void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value, uint32_t mirror = 0);
    void write_control(CorvaneRegisterStream* stream, uint32_t value) { put(stream, kControl, value, kControlMirror); }
    // An address pair: low word, high word, then the mirror pair likewise.
    void write_address(CorvaneRegisterStream* stream, uint32_t high, uint32_t low, uint32_t p, uint64_t address);
    bool program_tile_plane(CorvaneRegisterStream* stream, const Surface& surface, uint32_t p);
    bool program_graphics_plane(CorvaneRegisterStream* stream, const Surface& surface, uint32_t p);
    uint32_t format_word(const Surface& surface, const PixelDef& def, uint32_t planes, uint32_t transform) const;
    bool program_planes(CorvaneRegisterStream* stream, const Surface& surface, uint32_t planes);
    Rect plane_rect(uint32_t pass, const SwapRect& src, const PixelDef& def) const;
    void program_windows(CorvaneRegisterStream* stream, const SwapRect& src, const PixelDef& def, uint32_t planes,
                         uint32_t format);
    void program_channels(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def);
    uint32_t program_csc(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def);
    uint32_t program_linearise(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def);
    uint32_t program_second_matrix(CorvaneRegisterStream* stream, const Surface& surface, bool force);
    uint32_t program_output_lut(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def);
    uint32_t program_bwr(CorvaneRegisterStream* stream, SwapRequest* swap, const Surface* surface, const SwapRect* src,
                         const SwapRect* dst, uint32_t transform);
    void program_scaler(CorvaneRegisterStream* stream, const SwapRect& src, const SwapRect& dst, const PixelDef& def,
                        bool rotated);
    static uint32_t fetch_unit(const PixelDef& def, uint32_t plane);
    bool program_fetch(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def, uint32_t planes,
                       const SwapRect& src, const SwapRect& dst, bool rotated);
    uint32_t scaling_flags(const Surface& surface, const SwapRect& src, const SwapRect& dst, uint32_t transform) const;
    uint32_t control_word(const Surface& surface, const PixelDef& def, uint32_t planes, uint32_t transform,
                          uint32_t scaling) const;

    uint32_t planeIndex_;
    uint32_t dirty_ = 0;
    uint32_t filterSet_[2] = {kFilterNone, kFilterNone};  // horizontal, vertical
    uint32_t lastSurfaceId_ = 0;
    SwapRect clippedDst_ = {};  // what *dstRect names when the layer was cut
    uint32_t layerIndex_ = 3;
    RateFactor bwr_ = nullptr;
    void* bwrContext_ = nullptr;
    uint32_t lastCscId_ = kNoCsc, secondId_ = kNoCsc;
    uint32_t degammaKind_ = 0;
    bool degammaScaled_ = false;
    double degammaGains_[2] = {1, 1};
    static constexpr uint32_t kDirtyOutputLut = 1u << 3;
    bool mirrorWrites_ = true;
    // 0x024, 0x028, 0x02C and 0x038, then three fetch rates and offsets.
    static constexpr uint32_t kSavedWords = 10, kFetchRate = 0x210, kFetchOffset = 0x21C;
    static constexpr uint32_t kDirtyRestore = 1u << 4;
    uint32_t saved_[kSavedWords] = {};
    void restore_configuration(CorvaneRegisterStream* stream);
};

}  // namespace GLB
