// Normal mode's power-up and power-down: the register-DMA engine attached
// to the pipeline's stream (its commands kicked by the timestamp queue,
// not by the firmware), the timing microcontroller loaded, configured and
// started, and its video-mode mailbox set up with the pipe's callbacks.
#include "display/blocks/pdc/pdc.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/keln_relay.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/tsq/tsq_hal.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"

using namespace GLB;

namespace {

constexpr uint32_t kEventMask = 0x40801C;
constexpr uint32_t kTimingMcuIndex = 1;  // the pipe's interrupt index of the microcontroller
constexpr uint32_t kNormalCommandWords = 0x10000;
// This board's placement of the engine in the display register space.
constexpr uint64_t kEngineOffset = 0x2FF0000;
constexpr RuntimeProperty kEnableLogs = 69;

void kick(void* context, uint32_t addressHigh, uint64_t address, uint32_t command) {
    static_cast<UPPipeLyx_Vardon*>(context)->submit_frame(addressHigh, address, command);
}

// The engine's lent buffers are mapped for it by the host; it keeps the
// device length as the mapping's handle and gives both back on release.
// A mapping at device address 0 would point the engine's reads at nothing
// the host lent: it counts as a failure.
bool map_for_engine(void*, BufferDescriptor* buffer, uint64_t* handle, uint64_t* device) {
    *device = 0;
    if (keln_map(buffer, handle, device, 0) == kSuccess && *device) return true;
    GLB_LOG("%s: the host did not map buffer %u for the engine\n", "power_up_normal", buffer ? buffer->getId() : 0u);
    return false;
}

void unmap_for_engine(void*, BufferDescriptor* buffer, uint64_t handle, uint64_t device) {
    keln_unmap(buffer, handle, device);
}

void on_active(void* context, const VideoModeMailboxHandler::ActiveRecord& record, uint32_t generation) {
    auto* pipe = static_cast<UPPipeLyx_Vardon*>(context);
    if (UnifiedPipeline* owner = pipe->owner())
        owner->inGate([&] {
            pipe->frame_update_gated(record, generation);
            return 0u;
        });
}

void on_info(void* context, uint32_t type, const void* data) {
    auto* pipe = static_cast<UPPipeLyx_Vardon*>(context);
    if (UnifiedPipeline* owner = pipe->owner()) owner->inGate([&] { return pipe->m3_info_callback_gated(type, data); });
}

void on_event(void* context, const CtrlMailboxHandler::event_descriptor_t& event) {
    auto* pipe = static_cast<UPPipeLyx_Vardon*>(context);
    if (UnifiedPipeline* owner = pipe->owner()) owner->inGate([&] { return pipe->m3_event_callback_gated(&event); });
}

uint64_t run_enable(void* owner, void* on, void*, void*, void*) {
    auto* h = static_cast<VideoModeMailboxHandler*>(owner);
    const bool enable = on != nullptr;
    if (enable) h->setReceiveEnabled(true);
    h->setEnabled_gated(enable);
    if (!enable) h->setReceiveEnabled(false);  // what it read before is of an old generation
    return 0;
}

void set_handler_enabled(VideoModeMailboxHandler* h, bool on) {
    if (h) h->gate()->runAction(run_enable, on ? h : nullptr);
}

uint64_t run_prints(void* owner, void* on, void*, void*, void*) {
    static_cast<VideoModeMailboxHandler*>(owner)->setPrintEnabled(on != nullptr);
    return 0;
}

uint32_t configure(void* context) {
    auto* pipe = static_cast<UPPipeLyx_Vardon*>(context);
    return pipe->program_M3_SW_regs(pipe->config_stream());
}

}  // namespace

// A stream without its engine cannot replay frames: a second failure to
// attach one fails the power-up.
uint32_t UPPipeLyx_Vardon::attach_normal_engine(CorvaneRegisterStream* stream) {
    // The engine's rings are memory the host lends.
    if (!stream->engine && !(link_is_up() && link_calls_allowed())) {
        GLB_LOG("%s: no host link to lend the register-DMA engine its memory\n", "power_up_normal");
        return kAbsent;
    }
    CorvaneRegisterStream::Descriptor d = {};
    d.registerMap = stream->registerMap;
    d.registerOffset = kEngineOffset;
    d.interruptProvider = irqProvider_;
    d.interruptIndex = GLBCorvaneRegStmQPIODMA::kNoInterrupt;
    d.relativeAddressing = 1;
    d.commandBufferWords = kNormalCommandWords;
    d.registerValueMode = 1, d.noAutoFlush = 1, d.configurationFlag = 1;
    d.kick = kick;
    d.dmaMap = map_for_engine;
    d.dmaUnmap = unmap_for_engine;
    d.context = this;
    for (int attempt = 0; attempt < 2 && !stream->engine; ++attempt) stream->withDescriptor(&d);
    if (!stream->engine) {
        GLB_LOG("%s: no register-DMA engine\n", "power_up_normal");
        return kNoMemory;
    }
    // An engine kept from an earlier normal mode still counts the commands
    // the stopped microcontroller never replayed: it starts afresh.
    stream->engine->hwInit();
    streamDirect_ = stream->direct;
    stream->direct = 0;
    return kSuccess;
}

// Entering and leaving normal mode both end idle caching.
void UPPipeLyx_Vardon::set_normal_blocks(CorvaneRegisterStream*, bool on) {
    if (UPBlock_PDC_v3* pdc = pdc_block()) pdc->set_normal_mode(on);
    if (UPBlock_PRC_v2* prc = prc_block()) prc->set_normal_mode(on);
    if (owner_) owner_->set_idle_cache_state(0);
}

uint32_t UPPipeLyx_Vardon::power_up_normal(CorvaneRegisterStream* stream) {
    if (m3Failed_) return kAbsent;
    if (uint32_t status = attach_normal_engine(stream)) {
        m3Failed_ = true;
        return status;
    }
    set_normal_blocks(stream, true);
    submittedPending_ = false;
    uint32_t status = power_up_ctrl_cpu(stream, false);
    if (!status) status = request_normal_mode(stream);
    if (!status) return kSuccess;
    fail_normal(stream);
    return status;
}

void UPPipeLyx_Vardon::fail_normal(CorvaneRegisterStream* stream) {
    stream->clearEngine();
    stream->direct = streamDirect_;
    if (videoHandler_) {
        set_handler_enabled(videoHandler_, false);
        videoHandler_->release();
        videoHandler_ = nullptr;
    }
    set_normal_blocks(stream, false);
    destroy_tsq_manager();
    m3Failed_ = true;
}

void UPPipeLyx_Vardon::destroy_tsq_manager() {
    delete tsqManager_;
    tsqManager_ = nullptr;
}

uint32_t UPPipeLyx_Vardon::create_video_handler(CorvaneRegisterStream* stream) {
    auto* h = new VideoModeMailboxHandler();
    if (!irqProvider_ || !h->init(timingHal_, irqProvider_, kTimingMcuIndex, tsqManager_->direct())) {
        h->release();
        GLB_LOG("%s: could not allocate VideoModeMailboxHandler\n", "power_up_ctrl_cpu");
        destroy_tsq_manager();
        return kNoMemory;
    }
    (void)stream;
    videoHandler_ = h;
    h->setActiveCallback(on_active, this);
    h->setEventCallback(on_event, this);
    h->setInfoCallback(on_info, this);
    h->setEventMask(kEventMask);
    tsqManager_->tsq()->set_offset_callback(
        [](void* context, int64_t offset) {
            static_cast<VideoModeMailboxHandler*>(context)->setTimestampOffset(uint64_t(offset));
        },
        h);
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::omkv_logs_changed(CorvaneRegisterStream*) {
    if (videoHandler_) videoHandler_->gate()->runAction(run_prints, prop_value(kEnableLogs) ? this : nullptr);
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::power_up_ctrl_cpu(CorvaneRegisterStream* stream, bool skip) {
    if (skip) return kSuccess;
    if (m3Failed_) return kAbsent;
    if (!timingHal_ && !(timingHal_ = UPTSQManager::make_timing_hal())) ZIV_abort("OmkvM3Hal_v1: no HAL");
    if (!tsqManager_) {
        uint32_t noOffset = 0;
        const bool skipOffset =
            bootArgsAllowed() && parse_boot_arg("glb_no_m3_offset", &noOffset, sizeof noOffset) && noOffset;
        if (skipOffset) GLB_LOG("GLB: skipping M3 TimeBase offset detection\n");
        tsqManager_ = new UPTSQManager(new UPTSQ_Hal_v1(!skipOffset), timingHal_, *stream);
    }
    if (!videoHandler_)
        if (uint32_t status = create_video_handler(stream)) return status;
    videoHandler_->setPrintEnabled(prop_value(kEnableLogs) != 0);
    set_handler_enabled(videoHandler_, true);
    const uint32_t status = tsqManager_->power_up_M3(configure, this);
    if (!status) return kSuccess;
    set_handler_enabled(videoHandler_, false);
    videoHandler_->release();
    videoHandler_ = nullptr;
    destroy_tsq_manager();
    m3Failed_ = true;
    return status;
}

uint32_t UPPipeLyx_Vardon::request_normal_mode(CorvaneRegisterStream*) {
    if (m3Failed_) return kAbsent;
    if (!tsqManager_) return kRefused;
    if (uint32_t status = tsqManager_->request_mode(UPTSQManager::kNormal, nullptr)) {
        GLB_LOG("%s: switch to normal mode failed with 0x%x\n", "request_normal_mode", status);
        destroy_tsq_manager();
        m3Failed_ = true;
        return status;
    }
    GLB_LOG("GLB: switch to normal mode succeeded\n");
    return kSuccess;
}

void UPPipeLyx_Vardon::power_down_normal(CorvaneRegisterStream* stream) {
    const char* where = "power_down_M3";
    if (tsqManager_) {
        GLB_LOG("%s: request mode change: Auto\n", where);
        if (uint32_t status = tsqManager_->request_mode(UPTSQManager::kAuto, nullptr))
            ZIV_abort("%s: auto_mode_change failed with 0x%x\n", where, status);
        GLB_LOG("%s: disabling M3\n", where);
        tsqManager_->disable_M3();
    }
    // Frames still queued for the microcontroller are not shown: their
    // commands are taken back with the engine.
    stream->clearEngine();
    stream->direct = streamDirect_;
    set_handler_enabled(videoHandler_, false);
    set_normal_blocks(stream, false);
    submittedPending_ = false;
    pendingComplete_ = {};
    prevIdle_ = prevBandwidth_ = false;
    if (!aot_enabled()) {
        pmu_.stamp = QumbTicksToMicroseconds(QumbAbsoluteTicks()) / 1000;
        save_pmu_data(true);
    }
}

void UPPipeLyx_Vardon::release_m3() {
    if (videoHandler_) {
        set_handler_enabled(videoHandler_, false);
        videoHandler_->release();
        videoHandler_ = nullptr;
    }
    destroy_tsq_manager();
    if (timingHal_) timingHal_->release();
    timingHal_ = nullptr;
}
