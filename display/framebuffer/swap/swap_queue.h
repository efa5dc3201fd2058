// The framebuffer driver's swap path from start to completion: requests are
// started (given an id) into the pending list, checked and queued at
// submission, taken by the pipe one at a time as the current swap,
// programmed, and completed, which updates what the display shows and
// tells the host. Every state change goes into the swap event history.
// The driver runs every call inside its command gate; the queue itself
// takes no lock.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/heap_object.h"
#include "display/framebuffer/swap/completion_reporter.h"
#include "display/framebuffer/swap/swap_checks.h"
#include "display/framebuffer/swap/swap_history.h"
#include "display/framebuffer/swap/swap_records.h"

namespace GLB {

constexpr uint32_t kSwapCancelled = 0x80000103u;

// What the pipe behind the queue supplies; the defaults are a pipe that
// accepts everything and reports nothing.
class SwapPipe {
public:
    virtual ~SwapPipe() = default;
    virtual bool verifySwap(SwapRequest*) { return true; }
    // A swap was queued: the pipe may take it.
    virtual void kickPipe() {}
    // A host swap (intent 0) had a layer signalled.
    virtual void swapSignalled() {}
    // The completion entries of the current swap (192 bytes each), at most `max`.
    virtual uint32_t completionEntries(uint32_t, uint8_t*, uint32_t) { return 0; }
    virtual bool displayAsleep() { return false; }
    // Times are the pipe's time units; the base counts nanoseconds.
    virtual uint64_t currentTime() { return 0; }
    virtual uint64_t toTimeUnits(uint64_t nanoseconds) { return nanoseconds; }
    // The display's refresh interval (0 unknown) and its shortest one.
    virtual uint64_t refreshInterval() { return 0; }
    virtual uint64_t shortestRefreshInterval() { return toTimeUnits(kSixtiethNs); }
    virtual bool idleCachingActive() { return false; }
    // The queue was flushed: the host hears it.
    virtual void swapsFlushed() {}
    static constexpr uint64_t kSixtiethNs = 16666666;
    // The host memory a swap's extra block names, read through a mapping:
    // 0, kAbsent when the host refused the range, another status when it
    // cannot be read (the block stays zero).
    virtual uint32_t readHostBlock(uint64_t, uint8_t*, uint32_t) { return kBadArgument; }
    // True when `surface` is the driver's default framebuffer and the host
    // says none is allocated.
    virtual bool defaultFramebufferMissing(const Surface*) { return false; }
    // A swap completed, was dropped or cancelled: waiters look again.
    virtual void swapsChanged() {}
};

// A list of requests linked through their own links; a request is on one
// list at a time, and the list holds its reference.
class SwapList {
public:
    SwapRequest* head() const { return head_; }
    SwapRequest* tail() const;
    bool empty() const { return !head_; }
    unsigned count() const;
    bool contains(const SwapRequest* request) const;
    SwapRequest* find(uint32_t swapId) const;
    void pushBack(SwapRequest* request);
    void pushFront(SwapRequest* request);
    void unlink(SwapRequest* request);

private:
    SwapRequest* head_ = nullptr;
};

// What the display shows per layer.
struct DisplayedLayer {
    Surface* surface;  // one reference
    SwapRect src, dst;
    uint32_t rotation, layerValueA, layerValueB;
};

class SwapQueue : public HeapObject {
public:
    static constexpr unsigned kMaxEntries = CompletionReporter::kMaxEntries;

    SwapQueue(SwapPipe& pipe, CompletionReporter& reporter) : pipe_(pipe), reporter_(reporter) {}
    // Every request and displayed surface released.
    ~SwapQueue();
    SwapQueue(const SwapQueue&) = delete;
    SwapQueue& operator=(const SwapQueue&) = delete;

    void setDisplay(DisplaySize size, bool active) {
        display_ = size;
        active_ = active;
    }

    // A new pending request for `owner` (none when null); its id in `swapId`.
    uint32_t start(uint32_t* swapId, const SwapOwner* owner);
    // The host's record with the surfaces of its layers (each retained
    // by the request). `dropped` tells a valid swap the display did not take.
    // The call's per-layer values and options (bit 0: every enabled layer
    // fullscreen, from the origin) travel with it.
    struct SubmitExtras {
        uint32_t layerValues[kSwapLayers];
        uint32_t options;
    };
    static constexpr uint32_t kFullscreenOption = 1;
    uint32_t submit(const GLBSwap& swap, Surface* const surfaces[kSwapLayers], bool* dropped,
                    const SubmitExtras* extras = nullptr);
    uint32_t signal(uint32_t swapId, uint32_t layer);
    // A pending request not in flight is retired (one in flight is marked);
    // cancel also marks a queued one.
    uint32_t cancel(uint32_t swapId);
    uint32_t cancelPending(uint32_t swapId);
    // Every request of intent 0 pending, or queued from the first whose
    // target time is at or after `time`.
    uint32_t cancelFrom(uint64_t time);
    uint32_t isSurfaceFree(uint32_t surfaceId, bool* free) const;
    // Every pending and queued request of the owner's handle.
    uint32_t cancelOwner(uint64_t handle);
    // Every queued request marked cancelled is dropped; kExhausted when the
    // queue is or becomes empty.
    uint32_t dropCancelled();

    // The pipe takes the queue's head as the current swap (null when none
    // or one is current), then reports it programmed and complete.
    // The drops the pipe asks for before it takes a swap.
    bool changesScreen(const SwapRequest* request) const;
    // The head completed at once when it changes nothing; true when it was.
    bool completeNoopHead();
    void completeDirectly(SwapRequest* request, bool shown);
    uint32_t dropObsolete();
    void dropSuperseded();
    uint32_t dropPaced();
    // Every queued swap completed unshown behind a closing swap of its own.
    void flush();
    void setDropRules(bool obsolete, bool noop) {
        dropObsolete_ = obsolete;
        dropNoop_ = noop;
    }
    void setHoldNoopCompletion(bool hold) { holdNoop_ = hold; }
    bool pacedSwapDropped() const { return pacedDropped_; }
    void clearPacedSwapDropped() { pacedDropped_ = false; }

    SwapRequest* begin();
    void programmed(uint32_t writtenRegisters);
    // The current swap, not yet programmed, back at the head of the queue.
    void requeueCurrent();
    void complete(bool shown);

    DisplaySize display() const { return display_; }
    bool active() const { return active_; }
    SwapRequest* current() const { return current_; }
    const SwapList& pending() const { return pending_; }
    const SwapList& queued() const { return queue_; }
    const DisplayedLayer& displayed(unsigned layer) const { return displayed_[layer]; }
    const SwapEventHistory& history() const { return history_; }
    // A history record of no swap (intent 23, id 0) in `state`.
    void event(uint32_t state);
    uint32_t completedCount() const { return completed_; }
    uint32_t lastSwapId() const { return lastSwapId_; }
    void setLastSwapId(uint32_t id) { lastSwapId_ = id; }
    void setHostNote(uint32_t a, uint32_t b) { note_ = {true, a, b}; }
    uint32_t lastShownSwapId() const { return lastShownSwapId_; }
    bool keepOnScreen() const { return keepOnScreen_; }
    // Held swaps (the host's hold flag, a benchmark): a swap submitted
    // while others are queued is dropped.
    void setSwapsHeld(bool held) { held_ = held; }
    // A swap refused at queueing stops the firmware.
    void setRejectPanic(bool on) { rejectPanic_ = on; }
    void resetCounts() { completed_ = 0; }
    // The displayed surfaces released; the display shows nothing.
    void releaseDisplayed();
    // The request of `swapId` when current or queued.
    SwapRequest* findShowing(uint32_t swapId) const;

private:
    uint32_t queueSwap(SwapRequest* request);
    uint32_t layerKind(const SwapRequest* request, unsigned layer) const;
    bool layersCanShow(const SwapRequest::Body& body);
    void setState(SwapRequest* request, uint32_t state);
    // Off whichever list holds it, its surfaces released; "D592" unless it
    // was still pending.
    void retire(SwapRequest* request, uint32_t state);
    void retireFromList(SwapList& list, SwapRequest* request, uint32_t state);
    void show(SwapRequest* request, Surface* retired[kSwapLayers]);
    void report(const SwapRequest* request, bool shown, const HostNote& note, uint32_t entries);

    SwapPipe& pipe_;
    CompletionReporter& reporter_;
    SwapList pending_, queue_;
    SwapRequest* current_ = nullptr;
    DisplayedLayer displayed_[kSwapLayers] = {};
    SwapEventHistory history_;
    DisplaySize display_ = {0, 0};
    bool active_ = false;
    bool keepOnScreen_ = false;
    bool held_ = false;
    bool dropObsolete_ = false, dropNoop_ = true, holdNoop_ = false, pacedDropped_ = false;
    uint32_t lastRequestValue_ = 0;
    uint8_t displayedLayer2_[8] = {};
    bool rejectPanic_ = false;
    uint32_t lastSwapId_ = 0;
    uint32_t completed_ = 0;
    uint32_t lastShownSwapId_ = 0;
    HostNote note_ = {};
    uint8_t entries_[kMaxEntries * CompletionReporter::kEntryBytes] = {};
};

}  // namespace GLB
