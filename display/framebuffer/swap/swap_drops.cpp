// Swaps that leave the queue without being programmed: cancelled, no-op,
// obsolete (late against their target time), superseded by a later
// displaying swap, paced swaps overtaken by a complete one, and a flush.
// Each is retired (state 7, "D592") or completed directly (state 8, then
// its completion unshown or shown).
#include <string.h>

#include <initializer_list>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_queue.h"

namespace GLB {

namespace {

constexpr uint64_t kSlackNs = 8000000;  // 8 ms either side of the target
constexpr uint32_t kFrameworkBadArgument = 0xE00002C2u;
enum TimingClass : uint32_t { kLate = 0, kOnTime = 1, kEarly = 2 };

// The intents that count as putting something on screen. Intent 2 is not among them, and
// dropSuperseded() also spares it when it clears swaps ahead of a displaying one.
bool displaying_intent(uint32_t intent) {
    switch (intent) {
        case 0:
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 16:
        case 17:
        case 18:
        case 21:
        case 22: return true;
        default: return false;
    }
}

bool same_rect(const SwapRect& a, const SwapRect& b) { return memcmp(&a, &b, sizeof a) == 0; }

// No surface counts as id 0, so an empty layer matches another empty layer.
uint32_t surface_id(const Surface* surface) { return surface ? surface->id() : 0; }

}  // namespace

// Compares a request with what show() last left on the display and returns true at the first
// difference. Layers the request does not enable are not compared, because they stay as they are.
bool SwapQueue::changesScreen(const SwapRequest* request) const {
    const SwapRequest::Body& b = request->body;
    // The request value counts only when its enable bit is set; show() updates lastRequestValue_
    // under the same bit.
    if ((b.enabled & kSwapCarriesRequestValue) && uint32_t(b.request_value) != lastRequestValue_) return true;
    if (pipe_.idleCachingActive() || b.force_update || b.effective_flag_a || b.effective_flag_b || b.effective_flag_c)
        return true;
    // Bit 4 is layer 2's enable bit. Its parameters are compared only when the layer has a surface
    // to apply them to.
    if ((b.enabled & 4) && b.surfaces[2] && memcmp(b.layer2_params, displayedLayer2_, sizeof displayedLayer2_) != 0)
        return true;
    if (b.intent != 0) return true;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        if (!(b.enabled >> layer & 1)) continue;
        const DisplayedLayer& shown = displayed_[layer];
        // Each host call brings its own copy of a surface: the id names it.
        if (surface_id(b.surfaces[layer]) != surface_id(shown.surface)) return true;
        // Both ids were equal, so the display is empty here as well and the rectangles have
        // nothing to describe.
        if (!b.surfaces[layer]) continue;
        if (!same_rect(b.src[layer], shown.src) || !same_rect(b.dst[layer], shown.dst) ||
            b.rotation[layer] != shown.rotation || b.layer_value_a[layer] != shown.layerValueA)
            return true;
    }
    return false;
}

// State 8 must be set before complete() runs: the history ignores later changes to a record in
// that state, so the shown or dropped state complete() sets does not replace it. The unlink also
// comes first, because complete() gives up the request's reference.
void SwapQueue::completeDirectly(SwapRequest* request, bool shown) {
    setState(request, kSwapCompletedDirectly);
    queue_.unlink(request);
    // A swap the pipe holds stays its own.
    SwapRequest* programming = current_;
    // complete() works on current_ and clears it, so the pipe's own swap is put aside and restored
    // afterwards.
    current_ = request;
    complete(shown);
    current_ = programming;
}

// Takes at most one swap off the queue, and returns true only when it did.
bool SwapQueue::completeNoopHead() {
    SwapRequest* head = queue_.head();
    if (!dropNoop_ || holdNoop_ || !head) return false;
    const SwapRequest::Body& b = head->body;
    // A swap with a layer still unsignalled stays queued even if it would change nothing.
    if (b.completed != b.enabled || changesScreen(head)) return false;
    if (pipe_.idleCachingActive() && displaying_intent(b.intent)) return false;
    completeDirectly(head, b.intent == 0 || b.intent == 6 || b.intent == 7);
    return true;
}

// Sorts the queue by target time against the next refresh, then retires droppable late swaps ahead
// of the first one worth keeping. kNotNow means the head is too early to program.
uint32_t SwapQueue::dropObsolete() {
    if (!dropObsolete_) return kSuccess;
    if (queue_.empty()) return kBadArgument;
    uint64_t now = pipe_.currentTime(), refresh = pipe_.refreshInterval(), slack = pipe_.toTimeUnits(kSlackNs);
    for (SwapRequest* r = queue_.head(); r; r = r->next) {
        uint64_t target = r->body.target_time;
        // With now = 100 ms, a refresh of 16 ms and the 8 ms slack, targets below 108 are late,
        // those above 124 are early, and 108 to 124 are on time. A target of 0 sets no time and is
        // on time.
        uint32_t& timing = r->body.timing_class;
        if (!target) timing = kOnTime;
        else if (target + slack < now + refresh) timing = kLate;
        else if (target > now + refresh + slack) timing = kEarly;
        else timing = kOnTime;
    }
    SwapRequest* head = queue_.head();
    // A lone swap is left for programming whatever its class, even when early.
    if (!head->next) return kSuccess;
    if (head->body.timing_class != kLate) return head->body.timing_class == kEarly ? kNotNow : kSuccess;
    // Stops at the first swap that is not late, or at the last one when all are late, so the queue
    // never empties here. For late, late, on time it keeps the third.
    SwapRequest* keep = head;
    while (keep->body.timing_class == kLate && keep->next) keep = keep->next;
    for (SwapRequest* r = queue_.head(); r && r != keep;) {
        // Read before retire(), which unlinks the request and drops the list's reference.
        SwapRequest* next = r->next;
        if (r->body.droppable) retire(r, kSwapDropped);
        r = next;
    }
    pipe_.swapsChanged();
    return queue_.head()->body.timing_class == kEarly ? kNotNow : kSuccess;
}

// Finds the first displaying swap and completes those ahead of it as not shown, apart from intent
// 2. Order in the queue decides, not the target times of the swaps passed over.
void SwapQueue::dropSuperseded() {
    SwapRequest* shows = queue_.head();
    while (shows && !displaying_intent(shows->body.intent)) shows = shows->next;
    if (!shows) return;
    uint64_t target = shows->body.target_time;
    // Too far off to overtake anything yet: with now = 100 and a shortest interval of 8, a target
    // of 116 or more leaves the queue alone. A target of 0 goes straight on.
    if (target && target >= pipe_.currentTime() + 2 * pipe_.shortestRefreshInterval()) return;
    for (SwapRequest* r = queue_.head(); r && r != shows;) {
        SwapRequest* next = r->next;
        if (r->body.intent != 2) completeDirectly(r, false);
        r = next;
    }
}

// Drops paced swaps once the newest one can replace them. An empty queue is an error; a newest
// swap that is not ready is not, and drops nothing.
uint32_t SwapQueue::dropPaced() {
    SwapRequest* newest = queue_.tail();
    if (!newest) return kFrameworkBadArgument;
    if (newest != queue_.head()) {
        const SwapRequest::Body& b = newest->body;
        bool ready = false;
        for (unsigned layer = 0; layer < kSwapLayers; ++layer)
            if ((b.enabled >> layer & 1) && b.surfaces[layer]) {
                // Only the first enabled layer that has a surface decides readiness. With no such
                // layer, ready stays false.
                ready = b.completed >> layer & 1;
                break;
            }
        if (!ready) return kSuccess;
        for (SwapRequest* r = queue_.head(); r != newest;) {
            SwapRequest* next = r->next;
            if (r->body.frame_pacing) {
                retire(r, kSwapDropped);
                pacedDropped_ = true;
            }
            r = next;
        }
    } else if (current_ && newest->body.frame_pacing) {
        // A single queued swap that is paced is dropped only while the pipe holds another one in
        // current_.
        retire(newest, kSwapDropped);
        pacedDropped_ = true;
    }
    return kSuccess;
}

// Empties the queue by completing every swap as not shown, ending with a fresh closing swap that
// enables all layers without surfaces. If that swap cannot be created, the queue is left
// untouched.
void SwapQueue::flush() {
    if (!current_ && queue_.empty()) return;
    uint32_t id = 0;
    if (start(&id, nullptr) != kSuccess) return;
    SwapRequest* closing = pending_.find(id);
    closing->body.enabled = closing->body.completed = (1u << kSwapLayers) - 1;
    // Moved by hand from pending to queued, so the checks in queueSwap() do not apply to it.
    pending_.unlink(closing);
    queue_.pushBack(closing);
    setState(closing, kSwapQueued);
    SwapRequest* programming = current_;
    while (SwapRequest* head = queue_.head()) {
        // Unlinked first because complete() releases the request, and the list must not point at
        // it then.
        queue_.unlink(head);
        current_ = head;
        setState(head, kSwapProgrammed);
        complete(false);
        pipe_.swapsFlushed();
    }
    current_ = programming;
}

// ---- cancels ----

uint32_t SwapQueue::cancelPending(uint32_t swapId) {
    SwapRequest* r = pending_.find(swapId);
    if (!r) return kBadArgument;
    // submit() is still working on an in-flight request, so it is only marked; queueSwap() then
    // refuses it with kSwapCancelled and submit() retires it.
    if (r->body.in_flight) r->body.cancel_requested = 1;
    else retire(r, kSwapDropped);
    return kSuccess;
}

uint32_t SwapQueue::cancel(uint32_t swapId) {
    if (pending_.find(swapId)) return cancelPending(swapId);
    if (SwapRequest* r = queue_.find(swapId)) {
        // A queued swap is only marked here; dropCancelled() retires it later.
        r->body.cancel_requested = 1;
        pipe_.swapsChanged();
        return kSuccess;
    }
    return kBadArgument;
}

// Cancels intent 0 swaps: every pending one, whatever its time, and the queued ones from the first
// target at or after `time`. Those behind it go regardless of their own target: with time 50 and
// targets 10, 60, 20, the last two are cancelled.
uint32_t SwapQueue::cancelFrom(uint64_t time) {
    auto cancelOne = [this](SwapRequest* r) {
        if (r->body.intent != 0) return;
        if (r->body.in_flight) r->body.cancel_requested = 1;
        else retire(r, kSwapDropped);
    };
    for (SwapRequest* r = pending_.head(); r;) {
        SwapRequest* next = r->next;
        cancelOne(r);
        r = next;
    }
    SwapRequest* r = queue_.head();
    while (r && r->body.target_time < time) r = r->next;
    while (r) {
        SwapRequest* next = r->next;
        cancelOne(r);
        r = next;
    }
    // Also clears out queued swaps that an earlier cancel() had only marked.
    dropCancelled();
    pipe_.swapsChanged();
    return kSuccess;
}

// Covers both lists but not the swap in current_. Requests created without an owner never match.
uint32_t SwapQueue::cancelOwner(uint64_t handle) {
    for (SwapList* list : {&pending_, &queue_})
        for (SwapRequest* r = list->head(); r;) {
            SwapRequest* next = r->next;
            if (r->hasOwner && r->owner.handle == handle) {
                if (r->body.in_flight) r->body.cancel_requested = 1;
                else retireFromList(*list, r, kSwapDropped);
            }
            r = next;
        }
    pipe_.swapsChanged();
    return kSuccess;
}

// Follows the surface through the display, the current swap, the queue and the pending swaps, in
// that order. With surface 7 shown on layer 0, a queued swap that puts surface 9 there makes 7
// free; without one, 7 is in use. A surface found nowhere is free.
uint32_t SwapQueue::isSurfaceFree(uint32_t surfaceId, bool* free) const {
    if (!free) return kBadArgument;
    bool found[kSwapLayers] = {};
    // A later swap that puts something else on the layer frees it.
    auto look = [&](const SwapRequest* r) {
        for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
            if (!r->isLayerValidForSwap(layer)) continue;
            bool holds = surface_id(r->body.surfaces[layer]) == surfaceId;
            if (found[layer] && !holds) return true;
            found[layer] = found[layer] || holds;
        }
        return false;
    };
    for (unsigned layer = 0; layer < kSwapLayers; ++layer)
        found[layer] = displayed_[layer].surface && displayed_[layer].surface->id() == surfaceId;
    // The swap being programmed holds its surfaces as much as the display does.
    bool later = current_ && look(current_);
    for (const SwapList* list : {&queue_, &pending_})
        for (const SwapRequest* r = list->head(); r && !later; r = r->next) later = look(r);
    *free = later || !(found[0] || found[1] || found[2]);
    return kSuccess;
}

}  // namespace GLB
