// A swap's programming: the layers routed onto the two generic pipes,
// every block in the swap order, the frame-identification registers and
// one frame record, then the register-DMA engine's kick.
#include <initializer_list>

#include "display/blocks/blend/blend.h"
#include "display/blocks/blm/blm.h"
#include "display/blocks/genpipe/gen_pipe.h"
#include "display/blocks/vftg/vftg.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {
constexpr uint32_t kPipes = 2, kNoPipe = 2, kNoLayer = 3;
constexpr uint32_t kFrameCommand = 0x4602C, kFrameId = 0xE464, kLayerNamed = 0xE468, kLayerSize = 0xE474;
constexpr uint32_t kBandwidthGP = 0x10510;
constexpr uint32_t kTapCapture = 0x46264, kTapPosition0 = 0x46268, kTapPosition1 = 0x4626C;
constexpr uint32_t kHalfFloatLayout = 8;       // the pixel-format table's plane layout of half-float RGBA
constexpr uint8_t kOmkvFixedRR = 67;           // runtime property: a fixed refresh rate
constexpr uint32_t kOmkvUntimedSubframes = 4;  // an ordinary swap without a target on a kind-1 panel
}  // namespace

void UPPipeLyx_Vardon::write(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) {
    stream->write(reg, &value, 1);
}

// Slot 2 first to pipe 0, then 0, then 1; a layer beyond the pipes is
// counted but not routed.
uint32_t UPPipeLyx_Vardon::route_layers(const SwapRequest* swap, uint32_t pipeForLayer[3], uint32_t layerForPipe[2],
                                        bool collectedOut[3]) const {
    for (unsigned i = 0; i < 3; ++i) pipeForLayer[i] = kNoPipe;
    layerForPipe[0] = layerForPipe[1] = kNoLayer;
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        const Surface* s = shownOn(swap, l);
        if (s && isPassthroughFormat(s->format())) {
            layerForPipe[0] = l;
            pipeForLayer[l] = 0;
            return 1;
        }
    }
    bool collected[3] = {};
    uint32_t count = 0;
    if (swap) {
        const SwapRequest::Body& b = swap->body;
        for (unsigned l = 0; l < kSwapLayers; ++l) {
            if (!(b.enabled >> l & 1) || !b.surfaces[l]) continue;
            if (!b.src[l].width || !b.src[l].height || !b.dst[l].width || !b.dst[l].height) continue;
            collected[l] = true;
            if (++count > kPipes) {
                GLB_LOG("%s: more than %d active layers!\n", "void GLB::UPPipe::layer_crossbar()", int(kPipes));
                break;
            }
        }
    }
    for (unsigned l = 0; l < kSwapLayers && count < kPipes; ++l) {
        if ((swap && (swap->body.enabled >> l & 1)) || collected[l]) continue;
        const DisplayedLayer* shown = displayedLayer(l);
        if (shown && shown->surface) collected[l] = true, ++count;
    }
    uint32_t next = 0;
    for (unsigned l : {2u, 0u, 1u}) {
        if (!collected[l] || next == kPipes) continue;
        pipeForLayer[l] = next;
        layerForPipe[next++] = l;
    }
    if (collectedOut)
        for (unsigned l = 0; l < 3; ++l) collectedOut[l] = collected[l];
    return count;
}

// A layer that shows a surface where none was: its location's changed
// colour is told again, for the blocks to apply to the new surface.
void UPPipeLyx_Vardon::tell_colour_listeners(const SwapRequest*, const bool collected[3]) {
    if (!colourState_) return;
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        const DisplayedLayer* shown = displayedLayer(l);
        if (collected[l] && !(shown && shown->surface)) colourState_->layer_shown(l);
    }
}

uint32_t UPPipeLyx_Vardon::program_generic_pipes(CorvaneRegisterStream* stream, SwapRequest* swap,
                                                 const uint32_t layerForPipe[2], uint32_t active, PipeLayers* out) {
    *out = {};
    using GP = UPBlock_GenPipe_v12;
    for (unsigned p = 0; p < kPipes; ++p) {
        auto* gp = static_cast<GP*>(slots_[kGenPipe0 + p]);
        uint32_t status = 0;
        const SwapRect* rect = nullptr;
        uint32_t result = gp->program_layer(stream, swap, layerForPipe[p], &status, &rect, active > 1);
        if (swap) {
            bool ok = p == 0 ? (status & GP::kFrameFlagOk) && !(status & GP::kIdle)
                             : (status & (GP::kFrameFlagOk | GP::kIdle)) != 0;
            if (!ok || frameFlagInhibit_) frameFlag_ = false;
        }
        out->formatFlag |= (status & GP::kPassthroughFormat) != 0;
        // A pipe that carries a layer: a YCbCr one (not RGB, not idle), or RGB.
        if (rect) {
            out->yccPresent |= !(status & GP::kRGB) && !(status & GP::kIdle);
            out->rgbPresent |= (status & GP::kRGB) != 0;
        }
        if (result) return result;
    }
    return kSuccess;
}

// The swap's pixel layout: the pipe's own value where the swap overrides
// the layout. The swap record carries no override and this pipe offers no
// layout of its own, so it is 0.
uint32_t UPPipeLyx_Vardon::figure_plconfig(const SwapRequest*, const uint32_t*, uint32_t* mask) const {
    if (mask) *mask = 0;
    return 0;
}

// A changed layout reaches the colour manager's layout registers.
void UPPipeLyx_Vardon::apply_pixel_layout(const SwapRequest* swap, const uint32_t pipeForLayer[3]) {
    uint32_t mask = 0;
    const uint32_t layout = figure_plconfig(swap, pipeForLayer, &mask);
    if (layout == pixelLayout_) return;
    pixelLayout_ = layout;
    if (UPBlock_ColorManager_v4* cm = colour_manager()) {
        cm->pixel_layout_changed();
        if (owner_) owner_->request_refresh();
    }
}

// The blocks after the blender, in the swap order; slots the pipe lacks
// are skipped.
uint32_t UPPipeLyx_Vardon::program_chain(CorvaneRegisterStream* stream, SwapRequest* swap, const PipeLayers& layers) {
    const bool external = platform_.external;
    for (Slot s : {kWPC, kPRC, kDither, kVFTG, kCDFD, kStats, kALSS, kPCC, kPCC2DMain, kLTM, kLED, kConfig, kPDC, kLUT,
                   kBLM, kBRC}) {
        if (!slots_[s]) continue;
        if (s == kLTM && ltm_block()) {
            if (uint32_t status =
                    ltm_block()->program_swap(stream, swap, layers.yccPresent, layers.rgbPresent, layers.formatFlag))
                return status;
            continue;
        }
        const bool formatFlag = layers.formatFlag;
        if (uint32_t status = slots_[s]->program_swap(stream, swap, s == kPRC ? (formatFlag || external) : formatFlag))
            return status;
    }
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, uint8_t frameId,
                                        uint8_t out[3]) {
    _ziv_ktr_record(0x318001D1, 1, swap ? swap->body.swapId : 0);
    struct Exit {
        ~Exit() { _ziv_ktr_record(0x318001D2, 0); }
    } exit;
    if (frameId >= 16) {
        GLB_LOG("GLB %s: only 4 bits supported for frameID.\n", "program_swap");
        return kBadArgument;
    }
    if (!slots_[kGenPipe0] || !slots_[kGenPipe1] || !slots_[kBlendSlot]) return kAbsent;
    program_swap_brightness();
    if (swap && swap->body.intent == 0) tap_swap_programmed();
    uint32_t pipeForLayer[3], layerForPipe[2];
    bool collected[3] = {};
    const uint32_t active = route_layers(swap, pipeForLayer, layerForPipe, collected);
    tell_colour_listeners(swap, collected);
    if (signalSelect_ && vftg_block()) {
        if (!active) {
            vftg_block()->reset_signal_timing();
            vftg_block()->set_signal_select(3, 3, 3);
            vftg_block()->program_swap(stream, nullptr, false);
        } else {
            vftg_block()->set_signal_select(0, 1, 2);
        }
    }
    apply_pixel_layout(swap, pipeForLayer);
    // Two layers share the output unless either lacks a surface or is laid
    // out as half-float RGBA.
    if (active == 2) {
        twoLayer_ = 0;
        for (unsigned p = 0; p < kPipes; ++p) {
            const Surface* s = layerForPipe[p] < kSwapLayers ? shownOn(swap, layerForPipe[p]) : nullptr;
            const PixelDef* def = s ? getPixelDef(s->format()) : nullptr;
            if (!s || (def && def->layout == kHalfFloatLayout)) twoLayer_ = 1;
        }
    } else {
        twoLayer_ = 1;
    }
    frameFlag_ = swap && !platform_.external && !frameFlagInhibit_;
    PipeLayers layers;
    uint32_t status = program_generic_pipes(stream, swap, layerForPipe, active, &layers);
    const bool formatFlag = layers.formatFlag;
    colourBypassed_ = formatFlag;
    if (!status) {
        UPBlock_Blend::Inputs inputs = {kPipes, {layerForPipe[0], layerForPipe[1]}, {0, 0}};
        for (unsigned p = 0; p < kPipes; ++p) {
            const Surface* s = layerForPipe[p] < kSwapLayers ? shownOn(swap, layerForPipe[p]) : nullptr;
            const PixelDef* def = s ? getPixelDef(s->format()) : nullptr;
            if (def && !UPSurface::hasAlpha(def)) inputs.flags[p] |= UPBlock_Blend::kOpaque;
            if (def && UPSurface::hasAlpha(def) && s->record().bytes[2]) inputs.flags[p] |= UPBlock_Blend::kNeedsBlend;
        }
        status = blend_block()->program_blend(stream, swap, inputs, formatFlag);
        if (!status && slots_[kColorManager]) status = slots_[kColorManager]->program_swap(stream, swap, formatFlag);
    }
    for (unsigned i = 0; i < 3; ++i) out[i] = crossbar_[i] = uint8_t(pipeForLayer[i]);
    if (status) return status;
    if ((status = program_chain(stream, swap, layers))) return status;
    program_tap_position(stream);
    float second = 0, first = 0;
    slots_[kGenPipe0]->accumulate_bandwidth(swap, &second, &first, true);
    bandwidth_.requests.entries[0][0] = second;
    write(stream, kBandwidthGP, 0x80000000u | (uint32_t(second) & 0xFFFF));
    GLB::sumBandwidthRequests(bandwidth_.requests, nullptr, nullptr);
    return swap_flush_stream(stream, swap, swap ? swap->body.swapId : 0, swap ? swap->body.target_time : 0, frameId,
                             false);
}

// An armed tap captures at the position its configuration gave, in every
// frame until one has captured.
void UPPipeLyx_Vardon::program_tap_position(CorvaneRegisterStream* stream) {
    if (!tap_armed()) return;
    const uint32_t position = (tap().first & 0xFFFF) | tap().second << 16;
    write(stream, kTapPosition0, position);
    write(stream, kTapPosition1, position);
    write(stream, kTapCapture, 1);
}

uint32_t UPPipeLyx_Vardon::swap_flush_stream(CorvaneRegisterStream* stream, SwapRequest* swap, uint32_t swapId,
                                             uint64_t targetTime, uint32_t frameId, bool wait) {
    if (runMode_ >= RM_Auto && runMode_ != RM_Invalid) write(stream, kFrameCommand, 0x1000 | (frameId & 0xF) << 8);
    uint32_t low = 0, high = 0;
    refresh_bounds(swap, &low, &high, &wait);
    FrameRecord record = {targetTime, swapId, frameId & 0xF, low, high, uint8_t(wait), kNoLayer};
    if (swap) {
        // The host hears of a swap's presented layer only for its own swaps,
        // whose completion it hears ("D589"): not the firmware's internal ones.
        const uint32_t named = swap->body.enabled & ((1u << kSwapLayers) - 1);
        if (named && swap->body.intent == 0 && !swap->body.no_host_notify) record.layer = uint8_t(__builtin_ctz(named));
        if (!frameFlagInhibit_) record.minSubframes |= uint32_t(frameFlag_) << 31;
        write(stream, kFrameId, frameId & 0xF);
        for (unsigned i = 0; i < kSwapLayers; ++i) {
            const bool named = swap->body.enabled >> i & 1;
            write(stream, kLayerNamed + 4 * i, (named ? 1u : 0u) | (layer_attribute(swap, i) & 3) << 1);
            const SwapRect& r = swap->body.src[i];
            write(stream, kLayerSize + 4 * i, named ? (uint32_t(r.width) & 0xFFFF) | uint32_t(r.height) << 16 : 0);
        }
    }
    const uint32_t nextWrite = (frameWrite_ + 1) % kFrameSlots;
    if (nextWrite == frameRead_ % kFrameSlots) {
        GLB_LOG("%s: push_frame failed with 0x%x\n", "virtual GLBStatus UPPipeLyx_Vardon::swap_flush_stream()",
                kExhausted);
        return kExhausted;
    }
    frames_[frameWrite_] = record;
    frameWrite_ = nextWrite;
    // In normal mode the engine's start of the command hands the frame to
    // the timestamp queue.
    if (stream->engine) stream->flush_gated(nullptr);
    return kSuccess;
}

// The frame's refresh bounds in subframes: the timing generator's base
// count; none (and no wait) while the panel's tearing signal is expected;
// a variable-refresh panel's own bounds; four for an ordinary untimed swap
// on a kind-1 panel unless a fixed rate is set ("OmkvFixedRR").
void UPPipeLyx_Vardon::refresh_bounds(const SwapRequest* swap, uint32_t* low, uint32_t* high, bool* wait) const {
    const uint32_t base = vftg_block() ? vftg_block()->base_subframes() : 0;
    *low = *high = base;
    if (teExpected_) {
        *low = *high = 0;
        *wait = false;
    } else if (platform_.panelKind == 1 || platform_.panelKind == 2) {
        *low = rrMin_, *high = rrMax_;
    }
    if (swap && !prop_value(kOmkvFixedRR) && !swap->body.target_time && swap->body.intent == 0 &&
        platform_.panelKind == 1)
        *low = *high = kOmkvUntimedSubframes;
}

// A layer's 2-bit attribute: the swap record carries none, so 0.
uint32_t UPPipeLyx_Vardon::layer_attribute(const SwapRequest*, unsigned) const { return 0; }

bool UPPipeLyx_Vardon::pop_frame(FrameRecord* out) {
    if (frameRead_ == frameWrite_) return false;
    *out = frames_[frameRead_];
    frameRead_ = (frameRead_ + 1) % kFrameSlots;
    return true;
}

void UPPipeLyx_Vardon::push_black_frame(CorvaneRegisterStream* stream) {
    if (runMode_ > RM_PIO && runMode_ != RM_Invalid) {
        GLB_LOG("GLB %s: Invalid run state\n", "push_black_frame");
        return;
    }
    if (aot_enabled()) return;
    for (UPBlock* b : slots_)
        if (b) b->program_reset(stream);
    write(stream, 0x4615C, 0);
    write(stream, kFrameCommand, 0);
    blackStart_ = stream->read(kFrameCount) >> 16;
    blackPending_ = true;
}

bool UPPipeLyx_Vardon::is_frame_pending() {
    if (frames_queued()) return true;
    GLB::UPBlock_VFTG_v1* vftg = vftg_block();
    return stream_ && vftg && !blackShown_ && vftg->is_running(stream_);
}

bool UPPipeLyx_Vardon::is_pipe_idle() {
    if (!blackPending_) return frames_queued() == 0;
    // The frame under way when the black frame was written still shows
    // the old picture; the one after it shows black.
    if (!stream_ || uint16_t((stream_->read(kFrameCount) >> 16) - blackStart_) < 2) return false;
    blackPending_ = false;
    blackShown_ = true;
    return true;
}

// The swaps are flushed: the generator stops scanning out.
void UPPipeLyx_Vardon::post_power_off(CorvaneRegisterStream* stream) {
    if (vftg_block()) vftg_block()->set_enabled(stream, false);
}

uint32_t UPPipeLyx_Vardon::set_timings_enabled(bool on) {
    if (!stream_) return 0;
    GLB::UPBlock_PCC2DBlm_v5* blm = blm_present() ? blm_block() : nullptr;
    if (!on && blm) blm->set_timings_enabled(stream_, false);
    const bool changed = vftg_block() && vftg_block()->set_enabled(stream_, on);
    if (on && changed) statistics_.timings_started(QumbAbsoluteTicks());
    if (on && blm) blm->set_timings_enabled(stream_, true);
    return changed ? 1 : 0;
}

uint32_t UPPipeLyx_Vardon::set_target_run_mode(CorvaneRegisterStream* stream) {
    if (runMode_ == RM_Off || platform_.external) return GLB::kSuccess;
    return request_run_mode(stream, activeRunMode_);
}

// The colour manager's tables went with the power; it writes them again
// now, as the last swap left it, rather than at the next swap.
void UPPipeLyx_Vardon::program_colour_state(CorvaneRegisterStream* stream) {
    if (UPBlock* cm = slots_[kColorManager]) cm->program_swap(stream, nullptr, colourBypassed_);
}
