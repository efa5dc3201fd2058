// The plug and the link bring-up: elements chosen, pixel clock set, the
// link prepared (with compressed-stream coding when the link needs it) and
// started; any failure resets the link and drops the interface.
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/video/video_interface_vidra.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/platform/pmgr_service.h"

namespace GLB {

namespace {
constexpr uint32_t kAll = kLyxAVSourceAll, kUpstream = kLyxAVSourceUpstream;
constexpr uint32_t kStartRefused = 0xE00002C0u;
constexpr const char* kPlug = "VideoInterfaceVidra::plug_gated";
constexpr const char* kPlugSignature = "uint32_t GLB::VideoInterfaceVidra::plug_gated(LyxAVVideoInterface *)";
constexpr const char* kSetMode = "VideoInterfaceVidra::set_mode_gated";

// Entries that are not a T are skipped, and a null list gives null. The result is borrowed from
// the list, so it needs a retain to outlive it.
template <class T>
T* find_by_id(const QumbArray* list, uint64_t id) {
    for (uint32_t i = 0; list && i < list->getCount(); ++i) {
        T* e = qumb_cast<T>(list->getObject(i));
        if (e && e->getID() == id) return e;
    }
    return nullptr;
}

// The valid element with the highest non-zero priority; the first of equals.
template <class T>
T* best_of(const QumbArray* list) {
    T* best = nullptr;
    uint32_t bestScore = 0;
    for (uint32_t i = 0; list && i < list->getCount(); ++i) {
        T* e = qumb_cast<T>(list->getObject(i));
        const uint32_t score = e && e->hasScore() ? e->getScore() : 0;
        // Starting from 0 with a strict comparison leaves out elements scored 0. With scores 0, 7,
        // 7 the second entry wins.
        if (score > bestScore) best = e, bestScore = score;
    }
    return best;
}

// The "clock-ids" words of the display's node, at most two: the display's
// clocks are a boot property beside its power nodes (the power manager's
// own node names none).
uint32_t clock_ids(QumbService* display, uint32_t* ids) {
    QumbObject* value = display ? display->copyProperty("clock-ids") : nullptr;
    auto* data = qumb_cast<QumbData>(value);
    uint32_t n = 0;
    if (data) {
        // Whole words only, and no more than the two that ids has room for: 12 bytes give 2 words,
        // 6 bytes give 1. The caller must check the count, as unread slots keep their old values.
        n = data->getLength() / 4 < 2 ? data->getLength() / 4 : 2;
        __builtin_memcpy(ids, data->getBytesNoCopy(), n * 4);
    }
    if (value) value->release();
    return n;
}

PMGRService* match_pmgr() {
    PMGRService* found = nullptr;
    QumbServiceNotification* n = QumbService::addNotification(
        QumbServiceNotification::Publish, [&found](uint32_t, QumbService* service, QumbServiceNotification*) {
            auto* pmgr = qumb_cast<PMGRService>(service);
            if (!pmgr || found) return false;
            // The reference goes to the caller, and configure_pixel_clock releases it when done.
            pmgr->retain();
            found = pmgr;
            return true;
        });
    // The handler writes to a local variable, so the notification has to be removed before this
    // function returns. There is no wait: a service not found by now gives null.
    if (n) {
        n->remove();
        n->release();
    }
    return found;
}
}  // namespace

uint32_t VideoInterfaceVidra::compression_limit(uint32_t bitsPerComponent) {
    const float b = float(bitsPerComponent);
    // Works in steps of 4 bits, rounded down, then scales to sixteenths. Depth 8 gives 4.8, cut to
    // 4, so 16 bits or 256; depth 10 gives 6, so 24 bits or 384.
    const float scaled = float(uint32_t(3.0f * b * 0.8f * 0.25f)) * 4.0f;
    return uint32_t(scaled) * 16;
}

// Takes no gate itself, so callers must already be inside a gated action.
bool VideoInterfaceVidra::av_link_ready() const { return vidra_ && vidra_->getVideoLinkStatus(kUpstream); }

bool VideoInterfaceVidra::is_link_ready() {
    return gated([this] { return uint32_t(colour_ && timing_ && av_link_ready()); }) != 0;
}

uint32_t VideoInterfaceVidra::plug_gated(LyxAVVideoInterface* vidra) {
    // A null argument means "bring up the interface already held", which is refused when there is
    // none.
    if (!vidra && !vidra_) return kRefused;
    if (vidra) {
        if (!firstPlugSeen_) GLB_LOG("%s: display HPD asserted vidra=%p\n", kPlug, static_cast<void*>(vidra));
        plugged_ = true;
        if (vidra != vidra_) {
            // The old display's elements are not the new one's.
            reset_link_gated();
            // The order matters: the reset stops and closes the old display through vidra_, so it
            // comes before the drop. The new interface is retained here because vidra_ owns a
            // reference, which drop_interface_gated gives back.
            vidra->retain();
            drop_interface_gated();
            set_current(nullptr, nullptr);
            vidra_ = vidra;
        }
        // Runs on each plug that names an interface, even the same one again, so the lists follow
        // what the display offers now.
        copy_lists_gated();
    }
    return bring_up_gated(vidra != nullptr);
}

// Steps shared by a plug and a mode set: open, elements, link, events.
uint32_t VideoInterfaceVidra::bring_up_gated(bool withInterface) {
    bool ok = open_vidra_gated();
    if (ok) {
        selfRefreshSupported_ = vidra_->passThrough1() != 0;
        ok = choose_elements_gated();
    }
    if (ok) {
        const bool avUp = av_link_ready();
        // Must be read before firstPlugSeen_ is set on the next line, or it would be true on the
        // first plug as well.
        const bool hostOrSeen = link_is_up() || firstPlugSeen_;
        firstPlugSeen_ = true;
        if (colour_ && timing_) {
            if (avUp || !hostOrSeen) return kSuccess;
            configure_pixel_clock();
            ok = prepare_link_gated() && start_link_gated();
        }
    }
    // The reset needs vidra_ for its stop commands and the close, and unplug_gated logs it, so the
    // interface is dropped last. The pipeline learns of the failure through the unplug event.
    if (!ok) {
        reset_link_gated();
        unplug_gated(vidra_);
        drop_interface_gated();
        return kRefused;
    }
    // A mode set passes false and gets only the return value. The events carry element ids, not
    // pointers, because they run later, when the elements may have changed.
    if (withInterface && callback_) {
        schedule_event(kPlugged, modeFlag_);
        if (!modeFlag_) schedule_event(kLinkReady);
        if (modeFlag_ && colour_ && timing_) {
            schedule_event(kModeInUse, uint32_t(colour_->getID()), uint32_t(timing_->getID()));
            schedule_event(kLinkReady);
        }
    }
    return kSuccess;
}

bool VideoInterfaceVidra::open_vidra_gated() {
    // One open serves until reset_link_gated closes the interface and clears the flag, so a
    // repeated plug does not open it twice.
    if (opened_) return true;
    QumbService* client = av_client();
    if (!vidra_ || !client || !vidra_->open(client, 0, nullptr)) {
        GLB_LOG("%s: VidraVideoInterface open failed\n", "VideoInterfaceVidra::open_vidra_gated");
        return false;
    }
    opened_ = true;
    return true;
}

// Without a mode of its own the display takes the running link's
// elements, else its best ones; a display without both does not plug.
bool VideoInterfaceVidra::choose_elements_gated() {
    // A pair that is already set is kept, so a mode set's choice survives this step.
    if (!modeFlag_ && (!colour_ || !timing_)) {
        const QumbArray* colours = vidra_->copyColorElements();
        const QumbArray* timings = vidra_->copyTimingElements();
        LyxAVVideoColorElement* c = nullptr;
        LyxAVVideoTimingElement* t = nullptr;
        if (av_link_ready()) {
            c = find_by_id<LyxAVVideoColorElement>(colours, vidra_->getMatchingColorElementID());
            t = find_by_id<LyxAVVideoTimingElement>(timings, vidra_->getMatchingTimingElementID());
        }
        // If either running element cannot be matched, both are replaced, so a running colour is
        // never paired with a best-scored timing or the other way round.
        if (!c || !t) {
            c = best_of<LyxAVVideoColorElement>(colours);
            t = best_of<LyxAVVideoTimingElement>(timings);
        }
        if (!c || !t) return false;
        set_current(c, t);
    }
    return true;
}

void VideoInterfaceVidra::configure_pixel_clock() {
    uint32_t rate = timing_->getPixelClock() / 2;
    PMGRService* pmgr = match_pmgr();
    bool done = false;
    if (!pmgr) {
        GLB_LOG("GLB: PMGR Service not matched - cannot control power from Lyx!\n");
    } else {
        uint32_t ids[2] = {0, 0};
        // A non-zero second byte of linkConfig_ lets the low byte choose the clock, with 0 read as
        // 1: 0x0100 gives index 1. With that byte zero the index is 0. An index of 2 or more fails
        // below, as at most two ids are read.
        const bool two = (linkConfig_ >> 8 & 0xFF) != 0;
        const uint32_t n = clock_ids(av_client(), ids);
        uint32_t index = two ? (linkConfig_ & 0xFF) : 0;
        if (two && index == 0) index = 1;
        if (n == 0 || index >= n) {
            GLB_LOG("GLB: clock-ids EDT entry missing - cannot control clocks from Lyx!\n");
        } else {
            done = pmgr->pmgrConfigVideoClock(ids[index], &rate, nullptr, nullptr) == 0;
        }
        pmgr->release();
    }
    // A failure is only logged. The method returns nothing, and bring_up_gated goes on to prepare
    // the link.
    if (!done) GLB_LOG("%s: call to pixel clock platform function failed!\n", kPlugSignature);
}

bool VideoInterfaceVidra::prepare_link_gated() {
    // The mode and both elements are set before the prepare command, which acts on them.
    vidra_->setLinkMode(vidra_->getLocation() == 1 ? 3 : 0, kUpstream);
    vidra_->setColorElement(colour_, kAll);
    vidra_->setTimingElement(timing_, kAll);
    uint32_t status = vidra_->runLinkCommand(kLyxAVCommandPrepareLink, kAll);
    if (status) {
        GLB_LOG("%s: VidraVideoInterface prepareLink() failed with 0x%x\n", kPlug, status);
        return false;
    }
    // Set as soon as the prepare succeeds, so that a failure further down still makes
    // reset_link_gated send the complete command.
    linkPrepared_ = true;
    if (!vidra_->getRequiresDSC(kUpstream)) return true;
    const uint32_t current = vidra_->getDSCBitsPerPixel(kUpstream);
    const uint32_t limit = compression_limit(colour_->getDepth());
    // The limit only ever lowers the value. At depth 10 it is 384: a current 400 is cut to 384,
    // while 256 stays. The link is completed and prepared again around the change.
    if (limit < current) {
        vidra_->runLinkCommand(kLyxAVCommandCompleteLink, kAll);
        vidra_->setDSCBitsPerPixel(uint16_t(limit), kUpstream);
        status = vidra_->runLinkCommand(kLyxAVCommandPrepareLink, kAll);
        if (status) {
            GLB_LOG("%s: VidraVideoInterface prepareLink() failed with 0x%x\n", kPlug, status);
            return false;
        }
    }
    // Called directly instead of through schedule_event, because a non-zero answer must stop the
    // link before start_link_gated runs.
    if (report(kCompressionSetup) != 0) {
        GLB_LOG(" %s Couldnt setup dsc. \n ", kPlug);
        return false;
    }
    return true;
}

bool VideoInterfaceVidra::start_link_gated() {
    vidra_->setScreenVirtualTemperature(linkParameter_);
    uint32_t status = vidra_->runLinkCommand(kLyxAVCommandStartLink, kAll);
    // Sent only after a successful start; either failure ends up in the same status.
    if (!status) status = vidra_->runLinkCommand(kLyxAVCommandDidStartLink, kAll);
    if (status) {
        // This one status is also reported as an event. Other failures are only logged here, and
        // bring_up_gated resets the link in both cases.
        if (status == kStartRefused) schedule_event(kLinkRefused, 1);
        GLB_LOG("%s: VidraVideoInterface startLink() failed with 0x%x\n", kPlug, status);
        return false;
    }
    // Set only after both commands succeed. If the second fails, the reset leaves out the
    // will-stop command but still stops and completes the link, because linkPrepared_ is set.
    linkEnabled_ = linkStarted_ = true;
    return true;
}

// A prepared or started link is taken down even when its status already
// reads down: a start that failed half-way leaves it prepared.
void VideoInterfaceVidra::reset_link_gated() {
    if (!vidra_) return;
    // The status check also catches a running link that was not started through here.
    if (av_link_ready() || linkPrepared_ || linkStarted_) {
        if (linkStarted_) vidra_->runLinkCommand(kLyxAVCommandWillStopLink, kAll);
        linkStarted_ = false;
        vidra_->runLinkCommand(kLyxAVCommandStopLink, kAll);
        if (linkPrepared_) vidra_->runLinkCommand(kLyxAVCommandCompleteLink, kAll);
        linkPrepared_ = false;
    }
    QumbService* client = av_client();
    if (opened_ && client) vidra_->close(client, 0);
    // With opened_ cleared, the next bring-up opens the interface again.
    opened_ = linkEnabled_ = linkStarted_ = linkPrepared_ = false;
}

void VideoInterfaceVidra::unplug_gated(LyxAVVideoInterface* vidra) {
    if (vidra) {
        plugged_ = false;
        // While the host link is up the flag stays, so the next plug does not count as a first
        // one.
        if (!link_is_up()) firstPlugSeen_ = false;
        GLB_LOG("%s: display HPD removed vidra=%p\n", "VideoInterfaceVidra::unplug_gated", static_cast<void*>(vidra));
    }
    if (callback_) schedule_event(kUnplugged, modeFlag_);
}

void VideoInterfaceVidra::drop_interface_gated() {
    // Only gives back the reference. The link commands and the close need vidra_, so
    // reset_link_gated has to run before this.
    if (!vidra_) return;
    vidra_->release();
    vidra_ = nullptr;
}

uint32_t VideoInterfaceVidra::set_mode_gated(uint32_t colorId, uint32_t timingId, uint32_t* out1, uint32_t* out2,
                                             const QumbArray* colours, const QumbArray* timings) {
    if (!plugged_ || !vidra_) {
        GLB_LOG("%s: HPD removed during mode-set\n", kSetMode);
        return kHpdRemoved;
    }
    if (!colours) colours = vidra_->copyColorElements();
    if (!timings) timings = vidra_->copyTimingElements();
    if (!colours || !timings) {
        GLB_LOG("%s: WARNING: no color or timing modes from the link\n", kSetMode);
        return kNoMode;
    }
    // Both lookups come before the reset, so an unknown id returns with the running link
    // untouched.
    auto* c = find_by_id<LyxAVVideoColorElement>(colours, colorId);
    auto* t = find_by_id<LyxAVVideoTimingElement>(timings, timingId);
    if (!c || !t) {
        GLB_LOG("%s: WARNING no color or timing mode found\n", kSetMode);
        return kNoMode;
    }
    // Height goes first: 1920 by 1080 gives out1 1080 and out2 1920. With either pointer null,
    // neither is written.
    if (out1 && out2) *out1 = t->getActive(kLyxAVAxisVertical), *out2 = t->getActive(kLyxAVAxisHorizontal);
    reset_link_gated();
    set_current(c, t);
    return bring_up_gated(false);
}

}  // namespace GLB
