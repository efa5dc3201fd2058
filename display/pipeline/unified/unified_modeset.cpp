// The host's display mode: the video interface sets the mode by its
// colour and timing ids; the pipeline takes the mode's size and refresh
// rate, maps the colour element onto the pipe's output settings and
// publishes the mode. The video interface's events run here too.
#include <string.h>

#include <initializer_list>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace GLB {

namespace {

constexpr uint32_t kModeRefused = 0x80000104u;
constexpr const char* kWhere = "mode_set_gated";

// The output matrix of a YCbCr encoding by range (0 full, 1 limited) and
// colorimetry (0 BT.601, 1 BT.709, 7 and 8 BT.2020).
uint32_t matrix_rule(uint32_t range, uint32_t colorimetry) {
    // An unknown colorimetry falls back to 1 and an unknown range to 0 before the choice below.
    // Range 1 with colorimetry 9 is logged, treated as 1, and gives 8.
    if (colorimetry != 0 && colorimetry != 1 && colorimetry != 7 && colorimetry != 8) {
        GLB_LOG("%s: unknown color coefficient (%d), using 709\n", kWhere, int(colorimetry));
        colorimetry = 1;
    }
    if (range != 0 && range != 1) {
        GLB_LOG("%s: unknown dynamic range (%d), using full\n", kWhere, int(range));
        range = 0;
    }
    const bool limited = range == 1;
    if (colorimetry >= 7) return limited ? 18 : 20;
    if (colorimetry == 0) return limited ? 6 : 5;
    return limited ? 8 : 7;
}

// Colorimetry 7 gives 26, 14 and 16 give 0, and everything else, unknown values included, gives
// 25.
uint32_t transfer_rule(uint32_t colorimetry) {
    if (colorimetry == 7) return 26;
    if (colorimetry == 14) return 0;
    if (colorimetry == 16) return 0;  // no HDR metadata from this build's interfaces
    return 25;
}

// One encoding's output settings. Matrix and transfer are either literal codes or negative markers
// that mode_set_colour resolves; a matrix of -3 marks the RGB rows.
struct Row {
    uint8_t channels[3];
    uint8_t format, sub, flag;
    int8_t matrix, transfer;  // -1: the rules above; -2: the HDR query (0 without metadata)
};

// Indexed by the pixel encoding 0-14; RGB rows take their own matrix rule.
constexpr Row kRows[] = {
    {{0, 1, 2}, 0, 0, 0, -3, -1}, {{0, 1, 2}, 0, 0, 0, -3, -1}, {{0, 1, 2}, 4, 0, 0, -1, -1},
    {{0, 1, 2}, 3, 0, 0, -1, -1}, {{0, 1, 2}, 4, 1, 0, 30, 29}, {{0, 1, 2}, 2, 1, 0, 30, 29},
    {{3, 3, 3}, 1, 0, 1, -1, -1}, {{3, 3, 3}, 2, 0, 1, -1, -1}, {{2, 0, 1}, 4, 0, 0, -1, -2},
    {{0, 1, 2}, 1, 0, 1, -1, -2}, {{0, 1, 2}, 2, 0, 1, -1, -2}, {{2, 0, 1}, 3, 0, 0, -1, -2},
    {{0, 1, 2}, 0, 0, 0, -1, -2}, {{0, 1, 2}, 0, 0, 0, -3, -1}, {{0, 1, 2}, 0, 0, 0, -3, -1},
};

}  // namespace

// The compression set-up is asked for from inside the interface's gate,
// which a mode set in this gate may be waiting for: it is answered
// without the gate (there is nothing to set up on this pipe).
uint32_t UnifiedPipeline::videointerface_callback(void* reference, uint32_t event, uint64_t a, uint64_t b) {
    auto* self = static_cast<UnifiedPipeline*>(reference);
    if (event == VideoInterface::kCompressionSetup) return kSuccess;
    // Every other event is handled inside the gate, so videointerface_event and the _gated methods
    // it calls can touch the pipeline's state directly.
    return self->inGate([self, event, a, b] { return self->videointerface_event(event, a, b); });
}

uint32_t UnifiedPipeline::videointerface_event(uint32_t event, uint64_t a, uint64_t b) {
    switch (event) {
        case VideoInterface::kPlugged: videointerface_filter_modes(); return kSuccess;
        case VideoInterface::kUnplugged:
            release_mode_lists();
            for (const char* name : {"ColorElements", "TimingElements", "DisplayAttributes", "Transport", "EDID UUID",
                                     "DisplayContainerID", "GLBUUID"})
                remove_property(name);
            publish_display_size();
            // A power-off may be waiting for this unplug.
            if (video_) video_->set_waiting_for_unplug(false);
            return kSuccess;
        case VideoInterface::kLinkReady: link_ready_gated(false); return kSuccess;
        case VideoInterface::kModeInUse:  // colour id, timing id
            // The event carries the colour id first and mode_set_gated takes the timing id first,
            // hence the swapped order.
            return mode_set_gated(uint32_t(b), uint32_t(a));
        case VideoInterface::kCompressionSetup: return kSuccess;
        case 5:
            GLB_LOG("GLB: Setting headless %d\n", int(a != 0));
            set_headless(a != 0);
            return kSuccess;
        // The value is an absolute time in ticks: set_panel_visible compares it with the current
        // ticks and sleeps out the remainder.
        case 6: backlightOnTime_ = a; return kSuccess;
        default: GLB_LOG("WARNING: unknown VideoInterface Event: %d\n", int(event)); return kRefused;
    }
}

// force passes only the aotActive_ check, for the mode set's own call; a link that is not ready
// still ends the call.
void UnifiedPipeline::link_ready_gated(bool force) {
    if (!force && aotActive_) return;
    if (!video_ || !video_->is_link_ready()) return;
    if (pipe_powered()) {
        update_panel_temperature();
        enable_timings_gated(true);
        video_->did_enable_timings();
    } else {
        PowerStateRequest again = {1, 0, 1, 0, 0, 1};
        set_power_state(again, powerBusy_);
    }
    // With flash protection the panel is not switched on here; the timer's expiry does it later.
    if (!flashProtection_) set_panel_visible(true);
    if (flashProtection_) start_flash_protection();
    kickPipe();
}

// The two steps enter the gate separately, so other gated work can run between them. The second
// step runs only when the first has left done false, which also means that the power state change
// it queued is still open.
uint32_t UnifiedPipeline::set_digital_out_mode(uint32_t timingId, uint32_t colorId) {
    bool done = false;
    uint32_t status = inGate([&] { return mode_set_first_step(timingId, colorId, &done); });
    if (done) return status;
    return inGate([&] { return mode_set_second_step(timingId, colorId); });
}

uint32_t UnifiedPipeline::mode_set_first_step(uint32_t timingId, uint32_t colorId, bool* done) {
    // This refusal comes before the power state change is queued, so there is nothing to end. An
    // external display may go on without a ready link, the built-in panel may not.
    if (!video_ || (!external_ && !video_->is_link_ready())) {
        *done = true;
        return kRefused;
    }
    queue_power_state_change();
    fDark_ = 1;
    TimingElement* t = video_->current_timing_element();
    ColorElement* c = video_->current_color_element();
    // Both ids must match for the mode to count as already set; a new colour on the same timing
    // still goes through the second step. Since nothing follows, this path ends the power state
    // change itself.
    if (t && c && t->id == timingId && c->id == colorId) {
        GLB_LOG("%s: Already set to timingID: %d colorID: %d. %dx%d link: %d\n", "set_digital_out_mode", int(timingId),
                int(colorId), int(displayWidth_), int(displayHeight_), int(video_->is_link_ready()));
        *done = true;
        end_power_state_change();
        return kSuccess;
    }
    publish_display_size();
    return kSuccess;
}

// Only the first frame end after the flag was cleared wakes the waiter in mode_set_second_step;
// later ones return at once.
void UnifiedPipeline::frame_ended() {
    if (modeChangeDone_) return;
    modeChangeDone_ = 1;
    if (gate()) gate()->wakeup(&modeChangeDone_, 0);
}

uint32_t UnifiedPipeline::mode_set_second_step(uint32_t timingId, uint32_t colorId) {
    uint32_t status = kModeRefused;
    GLB_LOG("%s: timingID: %d colorID: %d\n", "set_digital_out_mode", int(timingId), int(colorId));
    // Cleared before the mode is set, so a frame that ended earlier cannot satisfy the wait below.
    modeChangeDone_ = 0;
    // The interface works on copies, so a refused mode leaves displayValues_ as it was.
    uint32_t values[2] = {displayValues_[0], displayValues_[1]};
    if (video_->set_mode(colorId, timingId, &values[0], &values[1], modeColours_, modeTimings_)) {
        displayValues_[0] = values[0], displayValues_[1] = values[1];
        status = kSuccess;
        // The size, refresh rate and colour are taken over before the link is handled, so the
        // timings are enabled for the new mode.
        mode_set_gated(timingId, colorId);
        link_ready_gated(true);
        // The first frame end of the new mode; a pipe that shows none is
        // waited for at most kModeChangeWaitMs.
        const uint64_t deadline = QumbAbsoluteTicks() + QumbMillisecondsToTicks(kModeChangeWaitMs);
        // The flag is tested again after every wakeup. Running out of time only logs and leaves
        // the loop: the status stays kSuccess because the mode itself was set.
        while (!modeChangeDone_ && gate())
            if (gate()->sleepUntil(&modeChangeDone_, deadline)) {
                GLB_LOG("%s: no frame ended within %u ms of the mode set\n", "set_digital_out_mode", kModeChangeWaitMs);
                break;
            }
    }
    modeChangeDone_ = 0;
    // Runs for a refused mode too, since the first step opened the power state change in either
    // case.
    powerAllowed_ = true;
    end_power_state_change();
    return status;
}

// Reached from the second step and from the interface's own mode event. The ids are stored even if
// the interface then gives no timing element.
uint32_t UnifiedPipeline::mode_set_gated(uint32_t timingId, uint32_t colorId) {
    timingId_ = timingId, colorId_ = colorId;
    if (timingElement_) timingElement_->release();
    if (colorElement_) colorElement_->release();
    timingElement_ = video_ ? video_->current_timing_element() : nullptr;
    colorElement_ = video_ ? video_->current_color_element() : nullptr;
    // The interface's elements are only borrowed, so the pipeline takes its own references and
    // drops them at the next mode set.
    if (timingElement_) timingElement_->retain();
    if (colorElement_) colorElement_->retain();
    modeSetActive_ = false;
    if (!timingElement_) return kRefused;
    // A rate below 0x10000 is taken as whole hertz and shifted to 16.16: 60 becomes 0x3C0000,
    // while 0x3C0000 is kept as it is.
    fRefreshRate_ =
        timingElement_->refreshRate < 0x10000 ? timingElement_->refreshRate << 16 : timingElement_->refreshRate;
    // Without a colour element the call succeeds with just the refresh rate updated; size and
    // output settings stay as they were.
    if (!colorElement_) return kSuccess;
    modeSetActive_ = true;
    set_display_size(timingElement_->activeWidth, timingElement_->activeHeight);
    if (timingElement_->splitLink) {
        GLB_LOG("%s: Requires DP Split\n", kWhere);
        if (timingElement_->activeWidth & 1)
            GLB_LOG("%s: ERROR!! DP Split cannot be enabled when hactive is odd\n", kWhere);
        set_display_power(true);
    }
    mode_set_colour(*colorElement_);
    publish_display_size();
    GLB_LOG("%s: %dx%d link: %d\n", kWhere, int(displayWidth_), int(displayHeight_), int(video_->is_link_ready()));
    linkActiveAtModeSet_ = video_->is_link_ready();
    modeSetActive_ = false;
    return kSuccess;
}

void UnifiedPipeline::mode_set_colour(const ColorElement& colour) {
    uint32_t encoding = colour.encoding;
    // This also keeps the index inside kRows, which has rows 0 to 14.
    if (encoding == 1 || encoding >= 15) {
        GLB_LOG("GLB %s: unknown color space (%d), defaulting to RGB\n", "videointerface_set_color_gated",
                int(encoding));
        encoding = 0;
    }
    const Row& row = kRows[encoding];
    UPPipe::OutputSettings out = {};
    memcpy(out.channels, row.channels, 3);
    // Until the link is configured, encoding 3 uses the channel order 2, 0, 1, the same as row 11
    // of this format.
    if (encoding == 3 && !linkConfigured_) out.channels[0] = 2, out.channels[1] = 0, out.channels[2] = 1;
    out.format = row.format;
    out.chromaFlag = row.flag;
    out.subsampled = row.transfer == -2 ? 0 : row.sub;
    // RGB rows look at the range alone: limited gives 9, full gives 0, and colorimetry plays no
    // part.
    if (row.matrix == -3) {
        uint32_t range = colour.dynamicRange;
        if (range != 0 && range != 1) {
            GLB_LOG("%s: unknown dynamic range (%d), using full\n", kWhere, int(range));
            range = 0;
        }
        out.matrix = range == 1 ? 9 : 0;
    } else {
        // Encoding 2 with limited range and colorimetry 1 gets matrix 8 and transfer 25 from the
        // rules; encoding 4 takes its row's 30 and 29 whatever the colour element says.
        out.matrix = row.matrix == -1 ? matrix_rule(colour.dynamicRange, colour.colorimetry) : uint32_t(row.matrix);
    }
    out.transfer = row.transfer == -1   ? transfer_rule(colour.colorimetry)
                   : row.transfer == -2 ? 0
                                        : uint32_t(row.transfer);
    out.deep = colour.depth == 2;
    out.timingId = timingId_, out.colorId = colour.id;
    if (pipe_) pipe_->set_output(out);
}

uint32_t UnifiedPipeline::set_display_size(uint32_t width, uint32_t height) {
    displayWidth_ = width, displayHeight_ = height;
    // Only the display size changes; the queue's active value is passed back unchanged.
    swaps().setDisplay({width, height}, swaps().active());
    return kSuccess;
}

}  // namespace GLB
