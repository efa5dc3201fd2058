/*
 * Decides for the base pipe when a swap is due and which pipe input carries which layer, and keeps
 * the host's D204 answer. The routing combines a swap request with what the owning swap queue says
 * is displayed, then tells the listeners of layers coming on. The owner and the property manager
 * are borrowed and may be null: then nothing counts as displayed, and always-on timing counts as
 * off.
 */
#include "display/pipeline/unified/up_pipe.h"

#include <initializer_list>

#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/monitor/evt_monitor.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {
constexpr uint64_t kDueWithinNs = 50000000;
}  // namespace

UPPipe::~UPPipe() {
    if (tempTimer_) {
        // Normally the pipeline, which holds the pipe, takes the monitor
        // with it; a pipe that goes first takes its monitor along.
        UPEvtMon* monitor = tempTimer_->monitor();
        if (monitor && monitor->manager()) monitor->manager()->destroy(monitor);
        // Released last, since the monitor is reached through this handle.
        tempTimer_->release();
    }
    delete correction_;
    // The worker is released before the lock it works with is deleted.
    if (caScheduler_) caScheduler_->release();
    delete caLock_;
}

bool UPPipe::aot_enabled() const {
    const PropBase* aot = props_ ? props_->find(RuntimeProperties::AOTEnable) : nullptr;
    return aot && aot->value();
}

bool UPPipe::is_swap_due(const SwapRequest& swap, uint64_t now) {
    uint64_t target = swap.body.target_time;
    // With now at 1000 ms, a target of 1050 ms is due and anything later waits. A target of 0
    // means no time was asked for.
    return !aot_enabled() || !target || target <= now + kDueWithinNs;
}

uint32_t UPPipe::handle_als_message(uint32_t tag, uint64_t a, uint64_t b, uint64_t c) {
    if (tag != fourcc("ALSf") || !alss_supported()) return kAbsent;
    return alss_handler(uint32_t(a), b, c);
}

uint32_t UPPipe::host_value_d204() {
    // Zero doubles as not yet known, so a failed call or an answer of 0 is asked again next time,
    // while any other value stays.
    if (d204_) return d204_;
    if (external_) {
        d204_ = 1;
    } else if (link_is_up() && link_calls_allowed()) {
        uint32_t answer = 0;
        rpc_caller(fourcc("D204"), nullptr, 0, &answer, sizeof answer);
        d204_ = answer;
    } else {
        d204_ = 2;
    }
    return d204_;
}

// A deriving pipe must override this, because layer_crossbar asks it whenever there are inputs.
bool UPPipe::supports_passthrough() { ZIV_abort("GLB %s: the pipe must say\n", "UPPipe::supports_passthrough"); }

const uint8_t* UPPipe::supported_encodings() const {
    static constexpr uint8_t kEncodings[] = {0, 6, 7, 3, 5, 9, 10, 15};
    return kEncodings;
}

// The request's surface on an enabled layer, else what the display shows.
const Surface* UPPipe::shownOn(const SwapRequest* request, unsigned layer) const {
    // An enabled layer with a null surface answers null, not the old picture: the request is
    // turning that layer off.
    if (request && request->body.enabled >> layer & 1) return request->body.surfaces[layer];
    return owner_ ? owner_->displayed(layer).surface : nullptr;
}

const DisplayedLayer* UPPipe::displayedLayer(unsigned layer) const {
    return owner_ && layer < kSwapLayers ? &owner_->displayed(layer) : nullptr;
}

// The caller sets inputCount and supplies an inputs array of that length; everything else is
// written here.
void UPPipe::layer_crossbar(const SwapRequest& request, LayerCrossbar& crossbar) const {
    const uint32_t n = crossbar.inputCount;
    for (uint32_t i = 0; i < n; ++i) crossbar.inputs[i] = LayerCrossbar::kNoLayer;
    for (uint32_t& input : crossbar.layerInput) input = n;
    crossbar.inputsUsed = 0;
    if (n == 0) return;
    // The first passthrough surface takes the pipe alone, and this path returns before any
    // listener is told.
    if (const_cast<UPPipe*>(this)->supports_passthrough()) {
        for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
            const Surface* surface = shownOn(&request, layer);
            if (!surface || !isPassthroughFormat(surface->format())) continue;
            crossbar.inputs[0] = layer;
            crossbar.layerInput[layer] = 0;
            crossbar.inputsUsed = 1;
            return;
        }
    }
    const SwapRequest::Body& b = request.body;
    bool active[kSwapLayers] = {};
    uint32_t count = 0;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        if (!(b.enabled >> layer & 1) || !b.surfaces[layer]) continue;
        if (!b.src[layer].width || !b.src[layer].height || !b.dst[layer].width || !b.dst[layer].height) continue;
        // With two inputs and three usable layers, layers 0 and 1 stay and layer 2 is logged and
        // left out.
        if (count == n) {
            GLB_LOG("%s: more than %d active layers!\n", "layer_crossbar", int(n));
            break;
        }
        active[layer] = true;
        ++count;
    }
    // Layers the request leaves alone get only the inputs still free, so requested layers come
    // first.
    for (unsigned layer = 0; layer < kSwapLayers && count < n; ++layer)
        if (!(b.enabled >> layer & 1) && owner_ && owner_->displayed(layer).surface) {
            active[layer] = true;
            ++count;
        }
    // Inputs fill without gaps: with layers 0 and 2 active, input 0 carries layer 2 and input 1
    // carries layer 0.
    for (unsigned layer : {2u, 0u, 1u}) {
        if (!active[layer]) continue;
        crossbar.inputs[crossbar.inputsUsed] = layer;
        crossbar.layerInput[layer] = crossbar.inputsUsed++;
    }
    const LayerListeners* listeners = layer_listeners();
    if (!listeners) return;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        const DisplayedLayer* shown = displayedLayer(layer);
        if (active[layer] && !(shown && shown->surface) && listeners->layer_flag(layer)) listeners->notify(layer);
    }
}

bool LayerListeners::add_listener(Listener listener, void* context) {
    if (!listener || count_ == kMaxListeners) return false;
    listeners_[count_++] = {listener, context};
    return true;
}

void LayerListeners::notify(unsigned layer) const {
    for (unsigned i = 0; i < count_; ++i) listeners_[i].listener(listeners_[i].context, layer);
}

}  // namespace GLB
