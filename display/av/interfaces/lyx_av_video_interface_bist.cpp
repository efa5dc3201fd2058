// The video interface's built-in self test, started by a boot argument:
// the display's best timing with its first colour mode driven on every
// source, in the test mode asked for.
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/av/log/lyx_av_names.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/startup/boot_args.h"

namespace {
// Lets a boot argument put the video interface into a self test instead of waiting for a host to
// configure it. Registration reads the mode and calls startBist, which picks a timing and colour,
// writes them with the interface's own setters, opens the interface and then runs the link
// commands in order. Each stage needs the one before it, and a failure ends the test with false.
constexpr const char* kSource = "LyxAVVideoInterface";
constexpr uint32_t kLocationEmbedded = 1, kLinkModeEmbedded = 3;

// Returns the highest scored timing, or null if none has a score above 0. The comparison is
// strict, so the first of equals wins: scores 0, 5, 5, 3 give the second element.
LyxAVVideoTimingElement* bestScored(QumbArray* timings) {
    LyxAVVideoTimingElement* best = nullptr;
    uint32_t score = 0;
    for (uint32_t i = 0; i < timings->getCount(); ++i) {
        auto* e = qumb_cast<LyxAVVideoTimingElement>(timings->getObject(i));
        if (!e || !e->hasScore() || e->getScore() <= score) continue;
        best = e;
        score = e->getScore();
    }
    return best;
}
}  // namespace

// startBist's result isn't looked at: with a nonzero mode the interface stays unregistered even if
// the test fails to start.
void LyxAVVideoInterface::registerInterface(uint32_t) {
    uint32_t mode = 0;
    if (parse_boot_arg("lyxav_bist_mode", &mode, sizeof mode)) startBist(mode);
    if (mode == 0) registerService(0);
}

bool LyxAVVideoInterface::startBist(uint32_t mode) {
    QumbArray* timings = copyTimingElements();
    if (!timings || timings->getCount() == 0) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "No valid timing elements");
        return false;
    }
    LyxAVVideoTimingElement* timing = bestScored(timings);
    if (!timing) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "timing elements error");
        return false;
    }
    QumbArray* colors = timing->getColorModes();
    if (!colors || colors->getCount() == 0) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "No valid color elements");
        return false;
    }
    // The colour modes come from the chosen timing itself, so the colour set below is one that
    // this timing lists.
    setTimingElement(timing, kLyxAVSourceAll);
    auto* color = qumb_cast<LyxAVVideoColorElement>(colors->getObject(0));
    if (!color) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "No color element");
        return false;
    }
    setColorElement(color, kLyxAVSourceAll);
    const LyxAVVideoTimingData& t = timing->getTimingData();
    const LyxAVVideoColorData& c = color->getColorData();
    LYX_AV_LOG(
        log_, kLyxAVLogInfo, this, "BIST: %d x %d %d.%dHz %s %d %s", int(t.horizontal.Active), int(t.vertical.Active),
        int(t.vertical.SyncRate >> 16), int((uint64_t(t.vertical.SyncRate & 0xffff) * 100) >> 16),
        LyxAVPixelEncodingString(c.PixelEncoding)->getCStringNoCopy(), int(c.Depth), timing->isSplit() ? "split" : "");
    // These two setters take a single source index and refuse values above 2, unlike the element
    // setters above, which are given kLyxAVSourceAll.
    setLinkMode(getLocation() == kLocationEmbedded ? kLinkModeEmbedded : 0, 0);
    setTestMode(mode, 0);
    // Nobody else reaches an unregistered interface: the test holds it open
    // itself, as the host's Open would, so that its link commands run.
    if (!isOpen(this) && !open(this, 0, nullptr)) return false;
    struct Step {
        uint32_t command;
        // Printed through %s as plain text, while failed is itself the format and must keep
        // exactly one %x for the status.
        const char* done;
        const char* failed;
    };
    static constexpr Step kSteps[] = {{kLyxAVCommandPrepareLink, "[Qumb]prepared link", "Failed prepareLink %x"},
                                      {kLyxAVCommandStartLink, "[Qumb]started link", "Failed startLink %x"},
                                      {kLyxAVCommandDidStartLink, "[Qumb]Started BIST !!!", "Failed didStartLink %x"}};
    // The order of kSteps is the order of the link's start. The first nonzero status ends the
    // loop, so a failed prepare means that no start is sent.
    for (const Step& step : kSteps) {
        uint32_t status = runLinkCommand(step.command, kLyxAVSourceAll);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, step.failed, status);
            return false;
        }
        QUMB_DEBUG(kSource, "%s", step.done);
    }
    return true;
}
