// A swap's programming: the layers routed onto the two generic pipes,
// every block in the swap order, the frame-identification registers and
// one frame record, then the register-DMA engine's kick.
#include <initializer_list>

#include "display/blocks/blend/blend.h"
#include "display/blocks/genpipe/gen_pipe.h"
#include "display/blocks/vftg/vftg.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/platform_pipe/pipe.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {
constexpr uint32_t kPipes = 2, kNoPipe = 2, kNoLayer = 3;
constexpr uint32_t kFrameCommand = 0x4602C, kFrameId = 0xE464, kLayerNamed = 0xE468, kLayerSize = 0xE474;
constexpr uint32_t kBandwidthGP = 0x10510;
}  // namespace

void UPPipeLyx_Vardon::write(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) {
    stream->write(reg, &value, 1);
}

// Slot 2 first to pipe 0, then 0, then 1; a layer beyond the pipes is
// counted but not routed.
uint32_t UPPipeLyx_Vardon::route_layers(const SwapRequest* swap, uint32_t pipeForLayer[3],
                                        uint32_t layerForPipe[2]) const {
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
    return count;
}

uint32_t UPPipeLyx_Vardon::program_generic_pipes(CorvaneRegisterStream* stream, SwapRequest* swap,
                                                 const uint32_t layerForPipe[2], uint32_t active, bool* formatFlag) {
    *formatFlag = false;
    for (unsigned p = 0; p < kPipes; ++p) {
        auto* gp = static_cast<UPBlock_GenPipe_v12*>(slots_[kGenPipe0 + p]);
        uint32_t status = 0;
        const SwapRect* rect = nullptr;
        uint32_t result = gp->program_layer(stream, swap, layerForPipe[p], &status, &rect, active > 1);
        if (swap) {
            bool ok = p == 0 ? (status & UPBlock_GenPipe_v12::kFrameFlagOk) && !(status & UPBlock_GenPipe_v12::kIdle)
                             : (status & (UPBlock_GenPipe_v12::kFrameFlagOk | UPBlock_GenPipe_v12::kIdle)) != 0;
            if (!ok) frameFlag_ = false;
        }
        *formatFlag |= (status & UPBlock_GenPipe_v12::kPassthroughFormat) != 0;
        if (result) return result;
    }
    return kSuccess;
}

// The blocks after the blender, in the swap order; slots the pipe lacks
// are skipped.
uint32_t UPPipeLyx_Vardon::program_chain(CorvaneRegisterStream* stream, SwapRequest* swap, bool formatFlag) {
    const bool external = platform_.external;
    for (Slot s : {kWPC, kPRC, kDither, kVFTG, kCDFD, kStats, kALSS, kPCC, kPCC2DMain, kLTM, kLED, kConfig, kPDC, kLUT,
                   kBLM, kBRC}) {
        if (!slots_[s]) continue;
        if (s == kLTM && ltm_block()) {
            if (uint32_t status = ltm_block()->program_swap(stream, swap, 0, 0, false)) return status;
            continue;
        }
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
    uint32_t pipeForLayer[3], layerForPipe[2];
    const uint32_t active = route_layers(swap, pipeForLayer, layerForPipe);
    if (signalSelect_ && vftg_block()) {
        if (!active) {
            vftg_block()->reset_signal_timing();
            vftg_block()->set_signal_select(3, 3, 3);
            vftg_block()->program_swap(stream, nullptr, false);
        } else {
            vftg_block()->set_signal_select(0, 1, 2);
        }
    }
    if (active == 2) {
        twoLayer_ = 0;
        for (unsigned p = 0; p < kPipes; ++p) {
            const Surface* s = layerForPipe[p] < kSwapLayers ? shownOn(swap, layerForPipe[p]) : nullptr;
            if (!s) twoLayer_ = 1;
        }
    } else {
        twoLayer_ = 1;
    }
    frameFlag_ = swap && !platform_.external;
    bool formatFlag = false;
    uint32_t status = program_generic_pipes(stream, swap, layerForPipe, active, &formatFlag);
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
    if ((status = program_chain(stream, swap, formatFlag))) return status;
    tap_swap_programmed();
    float second = 0, first = 0;
    slots_[kGenPipe0]->accumulate_bandwidth(swap, &second, &first, true);
    bandwidth_.requests.entries[0][0] = second;
    write(stream, kBandwidthGP, 0x80000000u | (uint32_t(second) & 0xFFFF));
    GLB::sumBandwidthRequests(bandwidth_.requests, nullptr, nullptr);
    return swap_flush_stream(stream, swap, swap ? swap->body.swapId : 0, swap ? swap->body.target_time : 0, frameId,
                             false);
}

uint32_t UPPipeLyx_Vardon::swap_flush_stream(CorvaneRegisterStream* stream, SwapRequest* swap, uint32_t swapId,
                                             uint64_t targetTime, uint32_t frameId, bool wait) {
    if (runMode_ >= RM_Auto && runMode_ != RM_Invalid) write(stream, kFrameCommand, 0x1000 | (frameId & 0xF) << 8);
    uint32_t bound = vftg_block() ? vftg_block()->base_subframes() : 0;
    FrameRecord record = {targetTime, swapId, frameId & 0xF, bound, bound, uint8_t(wait), kNoLayer};
    if (swap) {
        // The host hears of a swap's presented layer only for its own swaps,
        // whose completion it hears ("D589"): not the firmware's internal ones.
        const uint32_t named = swap->body.enabled & ((1u << kSwapLayers) - 1);
        if (named && swap->body.intent == 0 && !swap->body.no_host_notify) record.layer = uint8_t(__builtin_ctz(named));
        record.minSubframes |= uint32_t(frameFlag_) << 31;
        write(stream, kFrameId, frameId & 0xF);
        for (unsigned i = 0; i < kSwapLayers; ++i) {
            const bool named = swap->body.enabled >> i & 1;
            write(stream, kLayerNamed + 4 * i, named ? 1 : 0);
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

// The colour manager's tables went with the power; it writes them again
// now, as the last swap left it, rather than at the next swap.
void UPPipeLyx_Vardon::program_colour_state(CorvaneRegisterStream* stream) {
    if (UPBlock* cm = slots_[kColorManager]) cm->program_swap(stream, nullptr, colourBypassed_);
}
