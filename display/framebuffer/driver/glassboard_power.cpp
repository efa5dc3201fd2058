// The driver's power: requests from the host and the local power handler,
// the link's two power-state sources, and the path taken when the host has
// no display clients left.
#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

bool can_call() { return link_is_up() && link_calls_allowed(); }

}  // namespace

// The base pipe keeps what was asked; the pipe behind it powers itself.
void Glassboard::set_power_state(const PowerStateRequest& request, bool) {
    // A set keep flag leaves that half of the state as it was, so a caller can change the power
    // without touching the display request, and the other way round.
    if (!request.keepPower) powerOn_ = request.power;
    if (!request.keepDisplay) displayRequested_ = request.display;
}

// Kind 0 changes the display request and any other kind the power; each branch clears the keep
// flag of the half it sets. A display value is folded to 0 or 1, so value 5 with kind 0 stores 1.
// displayOn may be null; it is filled after the change, so it reports the new request.
uint32_t Glassboard::power_request(uint64_t value, uint8_t kind, uint32_t* displayOn) {
    PowerStateRequest request = {1, 0, 1, 0, 1, 1};
    if (kind) {
        request.keepPower = 0;
        request.power = uint32_t(value);
        if (!value) lightEmUp_ = false;
    } else {
        request.keepDisplay = 0;
        request.display = uint32_t(value != 0);
    }
    set_power_state(request, false);
    if (displayOn) *displayOn = displayRequested_;
    return kSuccess;
}

void Glassboard::localPowerStateChanged() {
    localPowerOff_ = !link_local_power_on();
    if (!displayAsleep()) return;
    // A pending power-off goes before a retry and returns with powerRetry_ untouched, so a retry
    // that is also set waits for a later local change.
    if (powerPending_) {
        inGate([this] { return power_request(0, 1, nullptr); });
        if (powerAsserted_) assert_power(false);
        powerAsserted_ = false;
        powerPending_ = false;
        return;
    }
    if (!powerRetry_) return;
    if (!powerAsserted_) {
        assert_power(true);
        powerAsserted_ = true;
    }
    powerRetry_ = false;
    inGate([this] { return power_request(localPowerOff_, 1, nullptr); });
}

void Glassboard::remotePowerStateChanged() {
    linkUp_ = link_remote_up();
    if (!linkUp_) {
        assert_power(false);
        return;
    }
    // With the link back, an assertion already made is not repeated: the three flags are just
    // cleared.
    if (powerAsserted_) {
        powerPending_ = powerRetry_ = powerAsserted_ = false;
    } else {
        assert_power(true);
    }
    if (display_awake()) {
        inGate([this] {
            reporter_->sendBatch();
            return 0u;
        });
        wake_hook();
    }
    power_event_hook();
}

uint32_t Glassboard::disp_has_no_clients_gated(uint32_t* displayOn) {
    no_clients_hook();
    if (!stopping_ && swaps_->active()) {
        PowerStateRequest keep = {1, 0, 0, 1, 1, 1};
        if (fixedRefresh_) set_power_state(keep, false);
        // The host is asked last, and only when the swap queue does not itself keep the screen.
        if (!swaps_->keepOnScreen() && !hostBool(fourcc("D596"))) noClientsLeft(keep);
    }
    if (displayOn) *displayOn = displayRequested_;
    return kSuccess;
}

// The display is let go: blanked, released, the default framebuffer back.
void Glassboard::noClientsLeft(PowerStateRequest keep) {
    if (!blankDisabled_ && powerOn_ && blank_allowed()) {
        if (!showBuiltIn(kBlankIntent, 1, 34)) {
            GLB_LOG("%s: something really bad happened (%d)...bailing out\n",
                    "GLB::Glassboard::disp_has_no_clients_gated", __LINE__);
            // Without a blank the release stops here, before either host call; the gated caller
            // still answers success.
            keep.display = 0;
            if (fixedRefresh_) set_power_state(keep, false);
            return;
        }
    }
    if (can_call()) {
        rpc_caller(fourcc("D588"), nullptr, 0, nullptr, 0);
        rpc_caller(fourcc("D584"), nullptr, 0, nullptr, 0);
    }
    // A failure here is only logged, unlike a failed blank, so the step after it still runs.
    if (!blankDisabled_ && !showBuiltIn(kDefaultIntent, 1, 34))
        GLB_LOG("%s: something really bad happened (%d)...bailing out\n", "GLB::Glassboard::disp_has_no_clients_gated",
                __LINE__);
    if (can_call()) reporter_->keepOnScreen(true);
}

}  // namespace GLB
