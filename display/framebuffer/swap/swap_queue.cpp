/*
 * Carries a swap from creation to the display. A started request waits in the pending list until
 * submit() fills, checks and queues it; signals mark its layers ready, begin() takes the head as
 * the current swap, and complete() shows it or drops it. The list, and later current_, holds one
 * reference to the request, and each attached surface is held by the request until the display
 * takes it over or it is released. State changes go to the history, and the pipe is told when the
 * queue changes.
 */
#include "display/framebuffer/swap/swap_queue.h"

#include <string.h>

#include <initializer_list>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Intents kept in arrival order; every other intent jumps the queue.
bool queued_at_tail(uint32_t intent) {
    return intent == 0 || intent == 2 || intent == 9 || intent == 12 || intent == 13;
}

void release_surfaces(SwapRequest* request) {
    for (Surface*& surface : request->body.surfaces) {
        if (surface) surface->release();
        // Cleared so that a second pass, or the display code, finds no surface to release again.
        surface = nullptr;
    }
}

}  // namespace

// ---- lists ----

SwapRequest* SwapList::tail() const {
    // An empty list gives null.
    SwapRequest* r = head_;
    while (r && r->next) r = r->next;
    return r;
}

unsigned SwapList::count() const {
    unsigned n = 0;
    for (SwapRequest* r = head_; r; r = r->next) ++n;
    return n;
}

bool SwapList::contains(const SwapRequest* request) const {
    for (SwapRequest* r = head_; r; r = r->next)
        if (r == request) return true;
    return false;
}

SwapRequest* SwapList::find(uint32_t swapId) const {
    for (SwapRequest* r = head_; r; r = r->next)
        if (r->body.swapId == swapId) return r;
    return nullptr;
}

void SwapList::pushBack(SwapRequest* request) {
    // prev_link is the address of whichever pointer leads to the request, either head_ or a
    // neighbour's next. This lets unlink() work without a special case for the head.
    SwapRequest** link = &head_;
    while (*link) link = &(*link)->next;
    request->next = nullptr;
    request->prev_link = link;
    *link = request;
}

void SwapList::pushFront(SwapRequest* request) {
    request->next = head_;
    request->prev_link = &head_;
    // The old head is now reached through the new request's next, so its back link must move
    // there.
    if (head_) head_->prev_link = &request->next;
    head_ = request;
}

void SwapList::unlink(SwapRequest* request) {
    // A request has one pair of links shared by both lists. Without this test, unlinking it from
    // the wrong list, or when it is in none, would write through a foreign or null prev_link.
    if (!contains(request)) return;
    *request->prev_link = request->next;
    if (request->next) request->next->prev_link = request->prev_link;
    request->next = nullptr;
    request->prev_link = nullptr;
}

// ---- the queue ----

SwapQueue::~SwapQueue() {
    // Each list owns one reference to each of its requests; current_ and the displayed layers own
    // theirs separately.
    for (SwapList* list : {&pending_, &queue_})
        while (SwapRequest* r = list->head()) {
            list->unlink(r);
            release_surfaces(r);
            r->release();
        }
    if (current_) {
        release_surfaces(current_);
        current_->release();
    }
    for (DisplayedLayer& layer : displayed_)
        if (layer.surface) layer.surface->release();
}

void SwapQueue::setState(SwapRequest* request, uint32_t state) {
    uint64_t now = pipe_.currentTime();
    // The pipe's time serves as both the raw and the converted time, and the driver value is 0.
    history_.setSwapState(request, state, now, now, 0);
}

void SwapQueue::event(uint32_t state) {
    const uint64_t now = pipe_.currentTime();
    // Belongs to no swap, so the record carries id 0, which no request has.
    history_.add(nullptr, state, now, now);
}

// Creates a request and leaves it pending, owned by the list. On a failed allocation no id is used
// up. `swapId` may be null.
uint32_t SwapQueue::start(uint32_t* swapId, const SwapOwner* owner) {
    SwapRequest* request = SwapRequest::create(owner);
    if (!request) return kNoMemory;
    lastSwapId_ = nextSwapId(lastSwapId_);
    request->body.swapId = lastSwapId_;
    if (swapId) *swapId = lastSwapId_;
    pending_.pushBack(request);
    uint64_t now = pipe_.currentTime();
    history_.add(request, kSwapPending, now, now);
    return kSuccess;
}

// Turns a pending request into a queued one. Whatever the result, the request leaves the pending
// list, except when no matching one was found; the status tells the host why a swap was refused.
uint32_t SwapQueue::submit(const GLBSwap& host, Surface* const surfaces[kSwapLayers], bool* dropped,
                           const SubmitExtras* extras) {
    // A copy, so that the fullscreen option can rewrite both rectangles without touching the
    // host's record. The checks and the stored request then see the same values.
    GLBSwap swap = host;
    if (extras && (extras->options & kFullscreenOption))
        for (unsigned layer = 0; layer < kSwapLayers; ++layer)
            if (swap.enabled >> layer & 1)
                swap.src[layer] = swap.dst[layer] = {0, 0, int32_t(display_.width), int32_t(display_.height)};
    if (dropped) *dropped = false;
    SwapRequest* request = nullptr;
    for (SwapRequest* r = pending_.head(); r && !request; r = r->next)
        if (r->body.swapId == swap.swapId && !r->body.in_flight) request = r;
    if (!request) {
        GLB_LOG(
            "%s: GLB_SWAP_SUBMIT_LOST, transaction->swapID: %d, transaction->enabled: %d, "
            "transaction->completed: %d\n",
            "swap_submit_lyx", int(swap.swapId), int(swap.enabled), int(swap.completed));
        return kRefused;
    }
    // From here cancels only mark the request instead of retiring it.
    request->body.in_flight = 1;
    // Retiring drops the list's reference, yet the body is still used at the end; this extra
    // reference keeps it alive until then.
    request->retain();
    SwapRequest::Body& b = request->body;
    request->copyFrom(swap);
    b.display_size[0] = display_.width;
    b.display_size[1] = display_.height;
    b.target_time = swap.target_time;
    b.submit_time = pipe_.currentTime();
    // A relative target counts from the submit: 500 submitted at 10000 becomes 10500.
    if (swap.target_time_relative) b.target_time += b.submit_time;
    uint32_t blockStatus = kSuccess;
    // A failed read leaves a zeroed block and is logged. Only kAbsent goes on to fail the swap;
    // other failures let it through.
    if (swap.has_extra_block && swap.extra_block &&
        (blockStatus = pipe_.readHostBlock(swap.extra_block, b.extra_block, SwapRequest::kExtraBlockBytes))) {
        GLB_LOG("GLB %s: extra block 0x%llx not read\n", "swap_submit_lyx", (unsigned long long)swap.extra_block);
        memset(b.extra_block, 0, sizeof b.extra_block);
    }
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        if (!(b.enabled >> layer & 1)) continue;
        if (extras) b.layer_value_c[layer] = extras->layerValues[layer];
        if (!surfaces[layer]) continue;
        // This reference passes to the display in show(), or is dropped with the request.
        surfaces[layer]->retain();
        b.surfaces[layer] = surfaces[layer];
    }
    bool valid = checkSwapLayers(swap, b.surfaces, display_);
    // layersCanShow() stands on the left of && so that it runs and logs even when the first check
    // has failed.
    valid = layersCanShow(b) && valid;
    uint32_t status = valid ? kSuccess : kBadArgument;
    // A block the host refused to describe fails the swap with the refusal.
    if (blockStatus == kAbsent) {
        valid = false;
        status = kAbsent;
    }
    // An invalid swap counts as held only if the caller gave a `dropped` flag; otherwise it goes
    // on to be refused below.
    bool held = held_ && !queue_.empty() && (dropped || valid);
    if (!active_ || held) {
        // Nothing shows it; the host hears the swap was dropped.
        pending_.unlink(request);
        release_surfaces(request);
        request->release();
        if (dropped) *dropped = true;
    } else if (!valid) {
        // Refused requests leave at once, so refusals cannot pile up.
        retireFromList(pending_, request, kSwapDropped);
    } else if (!pipe_.verifySwap(request)) {
        GLB_LOG("%s: verify_swap failed for swap id: %d\n", "swap_submit_lyx", int(b.swapId));
        // Retired in state 0, so the history keeps the creation time as its change time.
        retireFromList(pending_, request, kSwapPending);
        status = kBadArgument;
    } else if ((status = queueSwap(request)) != kSuccess) {
        // queueSwap() also refuses a request that is no longer pending, and that one must not be
        // retired a second time.
        if (pending_.contains(request)) retireFromList(pending_, request, kSwapPending);
    }
    // Reached only when verifySwap() or queueSwap() turned down a swap that had passed the layer
    // checks, a cancelled one included.
    if (active_ && !held && valid && status != kSuccess && rejectPanic_) ZIV_abort("GLB: swap rejected");
    b.in_flight = 0;
    request->release();
    return status;
}

// Beyond the layer checks: a layer may not show the default framebuffer the
// host has not allocated, and every enabled bit must be completed by the
// swap itself or be a layer the host can still signal, else the swap would
// hold the queue's head for ever.
bool SwapQueue::layersCanShow(const SwapRequest::Body& b) {
    bool ok = true;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        if (!(b.enabled >> layer & 1) || !pipe_.defaultFramebufferMissing(b.surfaces[layer])) continue;
        GLB_LOG("%s: trying to display default transaction when default framebuffer has not been allocated\n",
                "swap_submit_lyx");
        ok = false;
    }
    constexpr uint32_t kLayerBits = (1u << kSwapLayers) - 1;
    // With three layers the mask is 7: enabled 0x18 and completed 0x08 leave 0x10, a bit signal()
    // can never set because it refuses layers past the last.
    if (uint32_t stuck = b.enabled & ~b.completed & ~kLayerBits) {
        GLB_LOG("GLB %s: swap %u enables 0x%x that no signal can complete\n", "swap_submit_lyx", unsigned(b.swapId),
                stuck);
        ok = false;
    }
    return ok;
}

// The kind each layer shows once this request is on screen: its own, else
// the newest queued request's, the current swap's or the display's.
uint32_t SwapQueue::layerKind(const SwapRequest* request, unsigned layer) const {
    if (uint32_t kind = request->isLayerValidForSwap(layer)) return kind;
    uint32_t newest = 0;
    // The walk does not stop at the first match, so the request nearest the tail wins.
    for (SwapRequest* r = queue_.head(); r; r = r->next)
        if (uint32_t kind = r->isLayerValidForSwap(layer)) newest = kind;
    if (newest) return newest;
    if (current_)
        if (uint32_t kind = current_->isLayerValidForSwap(layer)) return kind;
    const Surface* shown = displayed_[layer].surface;
    if (!shown) return SwapRequest::kEmpty;
    return isPassthroughFormat(shown->format()) ? SwapRequest::kPassthrough : SwapRequest::kSurface;
}

uint32_t SwapQueue::queueSwap(SwapRequest* request) {
    SwapRequest::Body& b = request->body;
    // The mark can have been set by a cancel while submit() was at work.
    if (b.cancel_requested || !pending_.contains(request)) return kSwapCancelled;
    uint32_t kinds[kSwapLayers];
    unsigned withSurface = 0;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        kinds[layer] = layerKind(request, layer);
        // Counts surface (2) and passthrough (3) layers alike, including those inherited from
        // earlier swaps.
        withSurface += kinds[layer] >= SwapRequest::kSurface;
    }
    if (uint32_t status = checkLayerKinds(kinds)) return status;
    // While an earlier swap is being kept on screen, other intents may not touch layers 0 to 2.
    if (b.intent && keepOnScreen_ && (b.enabled & 7)) return kBadArgument;
    if (b.intent == 0 && b.KeepOnScreen && withSurface > 1) {
        GLB_LOG("%s: cannot use flag KeepOnScreen when blending\n", "queue_swap_gated");
        return kBadArgument;
    }
    // Taken off one list before joining the other, since both use the same links. All refusals
    // come earlier, so a refused request is still pending.
    pending_.unlink(request);
    if (queued_at_tail(b.intent) && !b.front_of_queue) queue_.pushBack(request);
    else queue_.pushFront(request);
    setState(request, kSwapQueued);
    pipe_.kickPipe();
    return kSuccess;
}

// The single way out for a request that never reaches complete(). The reporter hears only of swaps
// that had been queued. The state goes first, while the surfaces are still attached, and the
// release last, because it may free the request.
void SwapQueue::retireFromList(SwapList& list, SwapRequest* request, uint32_t state) {
    setState(request, state);
    if (&list != &pending_) reporter_.swapDropped(request->body.swapId);
    release_surfaces(request);
    list.unlink(request);
    request->body.list_flags |= 1;
    request->release();
    pipe_.swapsChanged();
}

void SwapQueue::releaseDisplayed() {
    for (DisplayedLayer& layer : displayed_) {
        if (layer.surface) layer.surface->release();
        layer = {};
    }
}

// Pending swaps are not searched, so a swap not yet queued gives null.
SwapRequest* SwapQueue::findShowing(uint32_t swapId) const {
    if (current_ && current_->body.swapId == swapId) return current_;
    return queue_.find(swapId);
}

void SwapQueue::retire(SwapRequest* request, uint32_t state) {
    // The request must be in one of the two lists: one that is not pending is taken to be queued.
    retireFromList(pending_.contains(request) ? pending_ : queue_, request, state);
}

uint32_t SwapQueue::signal(uint32_t swapId, uint32_t layer) {
    if (layer >= kSwapLayers) return kBadArgument;
    if (SwapRequest* r = queue_.find(swapId)) {
        // Checked only for queued swaps; a pending one may not have been submitted yet, so its
        // enabled layers may still be unknown.
        if (!(r->body.enabled >> layer & 1)) return kBadArgument;
        if (r->body.completed >> layer & 1) GLB_LOG("swap_signal on a layer that is already marked as completed\n");
        // Completed 1 with a signal for layer 1 becomes 3. A repeated signal changes nothing and
        // still succeeds.
        r->body.completed |= 1u << layer;
        pipe_.kickPipe();
        if (r->body.intent == 0) pipe_.swapSignalled();
        return kSuccess;
    }
    if (SwapRequest* r = pending_.find(swapId)) {
        r->body.completed |= 1u << layer;
        if (r->body.intent == 0) pipe_.swapSignalled();
        return kSuccess;
    }
    return kRefused;
}

uint32_t SwapQueue::dropCancelled() {
    for (SwapRequest* r = queue_.head(); r;) {
        SwapRequest* next = r->next;
        if (r->body.cancel_requested) retire(r, kSwapDropped);
        r = next;
    }
    // kExhausted tells the caller that nothing is left to program.
    return queue_.empty() ? kExhausted : kSuccess;
}

// Only one swap is current at a time; null means one already is, or the queue is empty. The
// queue's reference passes to current_.
SwapRequest* SwapQueue::begin() {
    if (current_ || queue_.empty()) return nullptr;
    current_ = queue_.head();
    queue_.unlink(current_);
    setState(current_, kSwapTaken);
    return current_;
}

void SwapQueue::requeueCurrent() {
    if (!current_) return;
    // Back at the head, so swaps queued behind it do not overtake it. begin() had unlinked it, so
    // its links are free.
    queue_.pushFront(current_);
    setState(current_, kSwapQueued);
    current_ = nullptr;
}

void SwapQueue::programmed(uint32_t writtenRegisters) {
    if (!current_) return;
    // Must be set before the state change, which moves the value into the history record and
    // clears it here.
    current_->body.written_registers = writtenRegisters;
    setState(current_, kSwapProgrammed);
}

// The request's layers go on screen; what they replace goes to `retired`.
void SwapQueue::show(SwapRequest* request, Surface* retired[kSwapLayers]) {
    SwapRequest::Body& b = request->body;
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        if (!(b.enabled >> layer & 1)) continue;
        DisplayedLayer& shown = displayed_[layer];
        // The display's reference moves to the caller, who must release it. An enabled layer
        // without a surface is left blank; a layer not enabled keeps what it shows.
        retired[layer] = shown.surface;
        shown = {};
        b.layer_surface_done[layer] = 1;
        if (!b.surfaces[layer]) continue;
        shown = {b.surfaces[layer], b.src[layer],           b.dst[layer],
                 b.rotation[layer], b.layer_value_a[layer], b.layer_value_b[layer]};
        b.surfaces[layer] = nullptr;  // the display takes the reference
    }
    // Remembered so that changesScreen() can compare the next swap with it.
    if (b.enabled & 4) memcpy(displayedLayer2_, b.layer2_params, sizeof displayedLayer2_);
    if (b.enabled & kSwapCarriesRequestValue) lastRequestValue_ = uint32_t(b.request_value);
}

void SwapQueue::report(const SwapRequest* request, bool shown, const HostNote& note, uint32_t entries) {
    const SwapRequest::Body& b = request->body;
    // This silences the host note too, which complete() has already taken out of note_.
    if (b.no_host_notify) return;
    switch (b.intent) {
        case 6:
        case 7:
        case 15: reporter_.builtInComplete(b.swapId, shown, b.intent, display_.width, display_.height); break;
        case 0:
        case 8:
            if (pipe_.displayAsleep()) reporter_.defer(b.swapId, note, 0, false);
            else reporter_.swapComplete(b.swapId, shown, note, 0, false, entries_, entries);
            // These calls carry the note themselves, so it must not be sent again below.
            return;
        default: break;
    }
    if (note.pending) reporter_.hostNote(note.a, note.b);
}

// Finishes current_, shown or not, and gives up its reference. completeDirectly() and flush() put
// their own request into current_ for this call.
void SwapQueue::complete(bool completed) {
    SwapRequest* request = current_;
    if (!request) return;
    SwapRequest::Body& b = request->body;
    HostNote note = note_;
    // Cleared at once so the note goes out with this swap only.
    note_ = {};
    uint32_t entries = pipe_.completionEntries(b.swapId, entries_, kMaxEntries);
    // Keeps the count within the size the pipe was given for entries_.
    if (entries > kMaxEntries) entries = kMaxEntries;
    ++completed_;
    // Intent 8 never goes on screen, even when it completed.
    bool shown = completed && b.intent != 8;
    Surface* retired[kSwapLayers] = {};
    if (shown) {
        show(request, retired);
    } else {
        for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
            if (!(b.enabled >> layer & 1)) continue;
            // The mark also keeps a dropped swap from changing the keep-on-screen setting below.
            b.cancel_requested = 1;
            b.layer_surface_done[layer] = 1;
            // An unshown swap gives up its own surfaces, where a shown one gives up those it
            // replaced.
            retired[layer] = b.surfaces[layer];
            b.surfaces[layer] = nullptr;
        }
    }
    // Set whether or not the swap was shown.
    if (b.intent == 0 || b.intent == 15) lastShownSwapId_ = b.swapId;
    // A swap dropped on the way keeps nothing on screen.
    if (b.intent == 0 && !b.cancel_requested && bool(b.KeepOnScreen) != keepOnScreen_) {
        keepOnScreen_ = b.KeepOnScreen;
        reporter_.keepOnScreen(keepOnScreen_);
    }
    // Layers the pipe presented on a frame it had moved past.
    reporter_.sendDeferredLayers();
    report(request, shown, note, entries);
    // Has no effect on a swap completed directly, whose record is already in state 8.
    setState(request, shown ? kSwapShown : kSwapDropped);
    for (Surface* surface : retired)
        if (surface) surface->release();
    // Cleared before the release, so current_ never points at a freed request.
    current_ = nullptr;
    request->release();
    pipe_.swapsChanged();
}

}  // namespace GLB
