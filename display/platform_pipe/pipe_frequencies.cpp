// The video and pixel clocks the host's framebuffer driver learns, and the
// widest source the video path may downscale at their ratio.
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"

using namespace GLB;

namespace {

// Property under which updateFrequencies stores the pixel-to-video clock ratio as 16.16 fixed
// point, so 0x18000 means 1.5.
constexpr RuntimeProperty kClockRatio = 38;

}  // namespace

// A timing element's horizontal total comes first, its vertical total second.
uint32_t UPPipeLyx_Vardon::timing_htotal(const TimingElement& t) { return t.totals[0]; }
uint32_t UPPipeLyx_Vardon::timing_vtotal(const TimingElement& t) { return t.totals[1]; }
// Values below 0x10000 are plain whole rates, the rest are 16.16 fixed point: 60 and 0x3C0000 both
// give 60.0.
double UPPipeLyx_Vardon::timing_refresh(const TimingElement& t) {
    return t.refreshRate < 0x10000 ? double(t.refreshRate) : double(t.refreshRate) / 65536.0;
}

// Null without an owner, a video interface or a timing, so callers test it before reading totals.
const TimingElement* UPPipeLyx_Vardon::current_timing() const {
    VideoInterface* video = owner_ ? owner_->video_interface() : nullptr;
    return video ? video->current_timing_element() : nullptr;
}

// 0 stands for "no provider" as well as for an unknown clock; updateFrequencies treats both alike.
uint64_t UPPipeLyx_Vardon::provider_clock(uint32_t index) {
    UPIOSvcProxy* provider = owner_ ? owner_->getProviderService() : nullptr;
    return provider ? provider->getClockFrequency(index) : 0;
}

bool UPPipeLyx_Vardon::provider_u64(const char* name, uint64_t* value) {
    UPIOSvcProxy* provider = owner_ ? owner_->getProviderService() : nullptr;
    return provider && provider->get_u64_property(name, value);
}

void UPPipeLyx_Vardon::updateFrequencies() {
    // This default is published unless both clocks are known and a ratio can be formed further
    // down.
    uint32_t width = platform_.external ? 6144 : 5120;
    const TimingElement* timing = current_timing();
    const bool primary = platform_.displayNumber == 0;
    // Returns before anything is stored, so the clocks and properties of an earlier call stay in
    // place.
    if (!primary && !timing) {
        GLB_LOG("GLB %s called on secondary display with no timing set\n", "setup_video_limits");
        return;
    }
    uint64_t pixel = 0, video = 0;
    bool known = true;
    if (!primary || platform_.timingClocks) {
        if (timing) {
            // Half the total pixels per second, with the refresh cut to a whole number: totals of
            // 3000 by 2000 at 60 give 360,000,000, halved to 180,000,000.
            video = uint32_t(timing_vtotal(*timing) * uint32_t(timing_refresh(*timing)) * timing_htotal(*timing)) >> 1;
            if (!video) video = provider_clock(1);
        } else {
            GLB_LOG("GLB %s: no timing set\n", "updateFrequencies");
            known = false;
        }
    } else if (!link_is_up()) {
        // Only a local framebuffer service answers the provider's clock here.
        video = provider_clock(1);
    }
    if (known) {
        // A property that is present but zero counts as missing.
        if (!provider_u64("minimum-frequency", &pixel) || !pixel) {
            GLB_LOG("GLB %s: %s property not found, using getClockFrequency(0) instead.\n", "updateFrequencies",
                    "minimum-frequency");
            pixel = provider_clock(0);
        } else if (pixel < video) {
            const uint64_t fallback = provider_clock(0);
            GLB_LOG(
                "GLB %s EDT ERROR: %s pixelClock %lld < videoClock %lld. Using getClockFrequency(0) (%lld) instead.\n",
                "updateFrequencies", pipe_name(), static_cast<long long>(pixel), static_cast<long long>(video),
                static_cast<long long>(fallback));
            pixel = fallback;
        }
        // Checks the fallback clock too. Both clocks are zeroed together, which also skips the
        // ratio and keeps the default width.
        if (pixel < video) {
            GLB_LOG("GLB %s EDT ERROR: getClockFrequency(0) (%lld) < videoClock %lld! Giving up on frequencies.\n",
                    "updateFrequencies", static_cast<long long>(pixel), static_cast<long long>(video));
            pixel = video = 0;
        }
    } else {
        pixel = video = 0;
    }
    // Both must be non-zero: the video clock is a divisor, and the loop that strips common factors
    // of two ends only at a set bit.
    if (pixel && video) {
        // The ratio from the reduced pair; the clocks go out as they are.
        uint64_t p = pixel, v = video;
        while (!(p & 1) && !(v & 1)) p >>= 1, v >>= 1;
        // Stripping common twos leaves the ratio unchanged and gives the pixel clock more room for
        // the 16-bit shift. 600 MHz over 300 MHz gives 0x20000.
        const uint32_t ratio = uint32_t((p << 16) / v);
        if (owner_ && owner_->props()) owner_->props()->setProp<kIOFixed>(kClockRatio, ratio);
        uint32_t w = 0, h = 0;
        active_size(&w, &h);
        // Twice the active width times the ratio: 0x18000 (1.5) and a width of 2000 give 6000.
        width = uint32_t((uint64_t(ratio) * 2 * w) >> 16);
    }
    pixClock_ = pixel, vidClock_ = video;
    videoDownscaleWidth_ = width;
    // The members are updated even without a service; with one, zero clocks are published as well.
    if (UPIOSvcProxy* service = owner_ ? owner_->getGLBService() : nullptr) {
        service->setProperty("MaxVideoSrcDownscalingWidth", uint64_t(width));
        service->setProperty("VideoClock", video);
        service->setProperty("PixelClock", pixel);
    }
}
