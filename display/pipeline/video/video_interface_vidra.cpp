/*
 * Follows an AV video interface as it is published and terminated, and drives its link and the
 * panel's power controller for the pipeline. Service notifications do no link work themselves:
 * they retain the object and queue a job, and the job enters the gate to change the plug, link and
 * power state. Client calls enter the same gate directly, so the two paths do not interleave.
 * Events for the client go out through the scheduler as well, outside the gated section that
 * raised them. Queued jobs hold a reference to this object, so it is not freed while one is
 * pending.
 */
#include "display/pipeline/video/video_interface_vidra.h"

#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/backlight/panel_power/av_power_controller.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/service/display_service.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {
constexpr uint32_t kStack = 4096, kPriority = 16;
constexpr uint32_t kTracePlugBegin = 0x318001F1, kTracePlugEnd = 0x318001F2;
constexpr uint32_t kUnplugSleeps = 10, kUnplugSleepMs = 100;

// The exchange empties the slot in one step, so a notification is removed and released once even
// if two callers race for it. An empty slot is left alone.
void remove_notification(QumbServiceNotification** slot) {
    if (QumbServiceNotification* n = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL)) {
        n->remove();
        n->release();
    }
}
}  // namespace

bool VideoInterfaceVidra::init(UPIOSvcProxy* provider, Callback callback, void* reference, bool flag) {
    if (!provider) ZIV_abort("no provider given");
    if (!VideoInterface::init(provider, callback, reference, flag)) return false;
    linkParameter_ = kDefaultLinkParameter;
    linkConfig_ = link_config_word();
    const uint32_t linkByte = linkConfig_ >> 24;
    // The top byte of the configuration word picks the behaviour. Shifting by 25 drops that byte's
    // lowest bit, so top bytes 2 and 3 both set modeFlag_ (3 >> 1 is 1), while keepFlag_ needs a
    // top byte of 0. The two flags are therefore never set together.
    modeFlag_ = (linkConfig_ >> 25) == 1;
    keepFlag_ = linkByte == 0;
    workloop_ = new UPWorkloop();
    if (!workloop_->init("glb_video_if", nullptr, kStack, kPriority)) return false;
    gate_ = new UPGate();
    gate_->init(this);
    workloop_->addEventSource(gate_);
    // The notifications come after the gate exists, because a handler may queue a job that enters
    // it at once.
    if (!watch_interfaces()) return false;
    if (!lcd_fn_search(true)) {
        GLB_LOG("%s: lcd_fn_search failed\n", "VideoInterfaceVidra::init");
        return false;
    }
    return true;
}

// Publication and termination of the AV video interface; both only schedule.
bool VideoInterfaceVidra::watch_interfaces() {
    published_ = QumbService::addNotification(QumbServiceNotification::Publish,
                                              [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                                  auto* vidra = qumb_cast<LyxAVVideoInterface>(service);
                                                  if (!vidra) return false;
                                                  GLB_LOG("GLB: VidraVideoInterface published\n");
                                                  // This reference travels with the job, which drops
                                                  // it when done. If nothing could be queued, it is
                                                  // dropped here.
                                                  vidra->retain();
                                                  if (!schedule(plug_job, uint64_t(uintptr_t(vidra)))) vidra->release();
                                                  return true;
                                              });
    terminated_ = QumbService::addNotification(QumbServiceNotification::Terminate,
                                               [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                                   auto* vidra = qumb_cast<LyxAVVideoInterface>(service);
                                                   if (!vidra) return false;
                                                   GLB_LOG("GLB: VidraVideoInterface terminated\n");
                                                   // Holding the terminated object keeps its address
                                                   // from being reused before unplug_job compares it
                                                   // with the interface in use.
                                                   vidra->retain();
                                                   if (!schedule(unplug_job, uint64_t(uintptr_t(vidra))))
                                                       vidra->release();
                                                   return true;
                                               });
    // If only one of the two was registered, it stays in its slot and free() removes it.
    return published_ && terminated_;
}

bool VideoInterfaceVidra::lcd_fn_search(bool) {
    // A search already under way counts as success, so repeated calls register one notification.
    // The argument makes no difference here, since the answer comes through the notification
    // either way.
    if (powerPublished_) return true;
    GLB_LOG("GLB: addNotification( CorvaneLyxAVPowerController, Publish )\n");
    powerPublished_ = QumbService::addNotification(QumbServiceNotification::Publish,
                                                   [this](uint32_t, QumbService* service, QumbServiceNotification*) {
                                                       auto* power = qumb_cast<CorvaneLyxAVPowerController>(service);
                                                       if (!power) return false;
                                                       GLB_LOG("GLB: CorvaneLyxAVPowerController found, powering up\n");
                                                       power->retain();
                                                       if (!schedule(power_job, uint64_t(uintptr_t(power))))
                                                           power->release();
                                                       return true;
                                                   });
    return powerPublished_ != nullptr;
}

// On the scheduler: the publishing thread may hold the gate of the AV
// workloop that a plug in this gate is waiting for.
void VideoInterfaceVidra::power_job(uint64_t self, uint64_t object, uint64_t, uint64_t) {
    auto* v = reinterpret_cast<VideoInterfaceVidra*>(uintptr_t(self));
    auto* power = reinterpret_cast<CorvaneLyxAVPowerController*>(uintptr_t(object));
    const uint32_t result = v->gated([v, power] {
        // The old controller's reference goes before the new one is stored. If the same controller
        // is published twice, the job's own reference keeps it alive in between.
        if (v->power_) v->power_->release();
        v->power_ = power;  // the job's reference
        return v->power_->setPower(true);
    });
    v->schedule_event(kPowerController, result);
    v->release();
}

void VideoInterfaceVidra::free() {
    // Notifications go first: their handlers capture this object and would otherwise queue jobs on
    // it during teardown. The link reset and the drop of the interface still need the gate, so the
    // gate and workloop are released after them.
    for (QumbServiceNotification** slot : {&published_, &terminated_, &powerPublished_}) remove_notification(slot);
    if (gate_) {
        gated([this] {
            reset_link_gated();
            drop_interface_gated();
            set_current(nullptr, nullptr);
            return 0u;
        });
        if (workloop_) workloop_->removeEventSource(gate_);
        gate_->release();
        gate_ = nullptr;
    }
    if (workloop_) workloop_->release();
    workloop_ = nullptr;
    if (power_) power_->release();
    power_ = nullptr;
    drop_lists();
    VideoInterface::free();
}

QumbService* VideoInterfaceVidra::av_client() { return CorvaneLyxDisplayService::service(); }

bool VideoInterfaceVidra::schedule(void (*action)(uint64_t, uint64_t, uint64_t, uint64_t), uint64_t a2, uint64_t a3,
                                   uint64_t a4) {
    // One reference per job, which the job drops at its end. On failure it is returned here, but
    // an object passed in a2 stays the caller's to release.
    retain();
    UPAsynchronousScheduler::ArgumentID id = 0;
    if (scheduler_ && scheduler_->createArgumentEntry(action, &id, uint64_t(uintptr_t(this)), a2, a3, a4) == 0)
        return true;
    GLB_LOG("GLB: VideoInterfaceVidra: no scheduler entry for a job\n");
    release();
    return false;
}

void VideoInterfaceVidra::schedule_event(uint32_t event, uint64_t a, uint64_t b) {
    // The job has three free words for an event and two 64-bit arguments, so the event shares a
    // word with the low half of a, and the high half travels last. For event 6 with a =
    // 0x100000005, the word is 0x0000000500000006 and the last argument is 1; event_job joins them
    // back into 0x100000005. The callback is read again by report() when the job runs, so a client
    // detached meanwhile is not called.
    if (callback_) schedule(event_job, event | a << 32, b, a >> 32);
}

void VideoInterfaceVidra::event_job(uint64_t self, uint64_t word, uint64_t b, uint64_t high) {
    auto* v = reinterpret_cast<VideoInterfaceVidra*>(uintptr_t(self));
    v->report(uint32_t(word), (word >> 32) | high << 32, b);
    v->release();
}

void VideoInterfaceVidra::plug_job(uint64_t self, uint64_t object, uint64_t, uint64_t) {
    auto* v = reinterpret_cast<VideoInterfaceVidra*>(uintptr_t(self));
    auto* vidra = reinterpret_cast<LyxAVVideoInterface*>(uintptr_t(object));
    _ziv_ktr_record(kTracePlugBegin, 3, v->modeFlag_, v->opened_, v->plugged_);
    v->gated([v, vidra] { return v->plug_gated(vidra); });
    vidra->release();
    _ziv_ktr_record(kTracePlugEnd, 0);
    // This may be the last reference, so nothing may touch the object after it.
    v->release();
}

void VideoInterfaceVidra::unplug_job(uint64_t self, uint64_t object, uint64_t, uint64_t) {
    auto* v = reinterpret_cast<VideoInterfaceVidra*>(uintptr_t(self));
    auto* vidra = reinterpret_cast<LyxAVVideoInterface*>(uintptr_t(object));
    v->gated([v, vidra] {
        // Only the interface in use unplugs the display; a terminated
        // interface held open would wait for the close for good.
        if (vidra != v->vidra_) return 0u;
        v->unplug_gated(vidra);
        v->reset_link_gated();
        v->drop_interface_gated();
        return 0u;
    });
    vidra->release();
    v->release();
}

void VideoInterfaceVidra::unplug() {
    // The same sequence as in unplug_job, applied to whichever interface is in use.
    gated([this] {
        unplug_gated(vidra_);
        reset_link_gated();
        drop_interface_gated();
        return 0u;
    });
}

uint32_t VideoInterfaceVidra::power_on(uint32_t* result, bool keep) {
    CorvaneLyxAVPowerController* power = nullptr;
    gated([this, keep, &power] {
        // In self refresh the panel only has to leave that state: no replug, no opening, and no
        // power switch, so the result is not written.
        if (vidra_ && selfRefresh_) {
            if (!selfRefreshSupported_) ZIV_abort("AOT not supported");
            GLB_LOG("GLB: VideoInterfaceVidra::%s: m_vidra->exitPSR()\n", "power_on");
            vidra_->passThrough3();
            return 0u;
        }
        if (vidra_ && modeFlag_ && plugged_ && !keep) plug_gated(vidra_);
        if (vidra_) open_vidra_gated();
        power = take_power_controller(keep);
        return 0u;
    });
    // The controller was picked and retained in the gate, but the switch itself runs outside it.
    // The extra reference keeps the controller alive if power_job replaces it meanwhile.
    if (!power) return 0;
    GLB_LOG("GLB: VideoInterfaceVidra::%s: m_power_ctrl->setPower( %u )\n", "power_on", 1u);
    const uint32_t status = power->setPower(true);
    power->release();
    if (result) *result = status;
    return status;
}

// Gated: the controller to switch, retained for the caller, unless self
// refresh replaces the switch or the link keeps the power.
CorvaneLyxAVPowerController* VideoInterfaceVidra::take_power_controller(bool keep) {
    // With keepFlag_ set, a call with keep true leaves the power alone and one with keep false
    // still switches it. With keepFlag_ clear, keep has no effect here.
    if (selfRefresh_ || !power_ || (keepFlag_ && keep)) return nullptr;
    power_->retain();
    return power_;
}

void VideoInterfaceVidra::enter_self_refresh() {
    gated([this] {
        if (!av_link_ready()) return 0u;
        if (selfRefresh_) {
            if (!selfRefreshSupported_) ZIV_abort("AOT not supported");
            GLB_LOG("GLB: VideoInterfaceVidra::%s: m_vidra->enterPSR()\n", "enter_self_refresh");
            vidra_->passThrough2();
        } else {
            // The stop command goes out here whether or not the link was marked started. Clearing
            // the mark makes a following disable_link_output() do nothing, so the command is not
            // sent twice.
            vidra_->runLinkCommand(kLyxAVCommandWillStopLink, kLyxAVSourceAll);
            linkStarted_ = false;
        }
        return 0u;
    });
}

void VideoInterfaceVidra::disable_link_output() {
    gated([this] {
        if (av_link_ready() && linkStarted_) {
            vidra_->runLinkCommand(kLyxAVCommandWillStopLink, kLyxAVSourceAll);
            linkStarted_ = false;
        }
        return 0u;
    });
}

void VideoInterfaceVidra::did_power_off(bool keep) {
    if (selfRefresh_) return;
    CorvaneLyxAVPowerController* power = nullptr;
    gated([this, keep, &power] {
        // Sampled before the reset, so both decisions below rest on the state at entry. The
        // current elements survive only if the display was plugged and modeFlag_ is set.
        const bool wasPlugged = plugged_;
        reset_link_gated();
        if (!(wasPlugged && modeFlag_)) set_current(nullptr, nullptr);
        if (wasPlugged) waitingForUnplug_ = true;
        power = take_power_controller(keep);
        return 0u;
    });
    if (!power) return;
    GLB_LOG("GLB: VideoInterfaceVidra::%s: m_power_ctrl->setPower( %u )\n", "did_power_off", 0u);
    power->setPower(false);
    power->release();
}

void VideoInterfaceVidra::wait_for_unplug_notif() {
    gated([this] {
        // Waits at most ten sleeps of 100 ms, about one second, and gives up silently after that.
        // The flag is tested before each sleep, so an early wakeup with the flag still set sleeps
        // again, and a clear flag returns at once.
        for (uint32_t i = 0; waitingForUnplug_ && i < kUnplugSleeps; ++i) {
            const uint64_t deadline = QumbAbsoluteTicks() + QumbMillisecondsToTicks(kUnplugSleepMs);
            gate_->sleepUntil(&waitingForUnplug_, deadline);
        }
        return 0u;
    });
}

void VideoInterfaceVidra::set_waiting_for_unplug(bool on) {
    gated([this, on] {
        // The flag changes before the wakeup, so a woken waiter finds it clear and leaves its
        // loop.
        waitingForUnplug_ = on;
        if (!on) gate_->wakeup(&waitingForUnplug_, 0);
        return 0u;
    });
}

bool VideoInterfaceVidra::set_mode(uint32_t colorId, uint32_t timingId, uint32_t* out1, uint32_t* out2,
                                   const QumbArray* colours, const QumbArray* timings) {
    // The gated call gives 0 for success, which becomes true here. The lambda can capture by
    // reference because its result is needed before this method returns.
    return gated([&] { return set_mode_gated(colorId, timingId, out1, out2, colours, timings); }) == 0;
}

}  // namespace GLB
