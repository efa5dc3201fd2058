// How the framebuffer driver tells the host that swaps completed: "D589"
// for one swap with its completion entries, "D591" for the driver's own
// swaps, "D581" for a host note and for the surfaces of a layer the pipe
// presented (or failed to), "D592" for a swap dropped from the queue,
// "D594" for the keep-on-screen state. While the display sleeps ordinary
// completions are deferred and go as one "D590" batch of up to 256 at the
// next wake-up; a 257th sends the 256 at once and starts a new batch.
// Nothing is sent while the host link cannot carry calls.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

struct HostNote {
    bool pending;
    uint32_t a, b;
};

class CompletionReporter : public HeapObject {
public:
    static constexpr unsigned kDeferred = 256;
    static constexpr unsigned kEntryBytes = 192;
    static constexpr unsigned kMaxEntries = 8;

    // At most 8 of `count` entries (192 bytes each) are sent.
    void swapComplete(uint32_t swapId, bool shown, const HostNote& note, uint64_t stamp, bool noAttachment,
                      const uint8_t* entries, uint32_t count);
    void defer(uint32_t swapId, const HostNote& note, uint64_t stamp, bool noAttachment);
    // The deferred completions as one batch, then none deferred.
    void sendBatch();
    void builtInComplete(uint32_t swapId, bool shown, uint32_t intent, uint32_t width, uint32_t height);
    void hostNote(uint32_t a, uint32_t b);
    // The surfaces of a swap's layer reached the glass (or failed to).
    void layerPresented(uint32_t swapId, uint32_t layer, bool failed);
    // One presented on a frame the pipe had moved past: told with the
    // next completion, before it. Beyond kDeferredLayers the held ones go at once.
    static constexpr unsigned kDeferredLayers = 8;
    void deferLayerPresented(uint32_t swapId, uint32_t layer);
    void sendDeferredLayers();
    uint32_t deferredLayers() const { return layerCount_; }
    void swapDropped(uint32_t swapId);
    void keepOnScreen(bool on);
    uint32_t deferredCount() const { return count_; }

private:
#pragma pack(push, 1)
    struct DeferredRecord {
        uint64_t note;  // a in the low half, b in the high
        uint8_t notePending;
        uint64_t stamp;
        uint8_t noAttachment;
    };
    struct SwapCompleteRecord {
        uint32_t swapId;
        uint8_t shown;
        uint64_t note;
        uint8_t notePending;
        uint64_t stamp;
        uint8_t noAttachment;
        uint8_t entries[kMaxEntries][kEntryBytes];
        uint32_t count;
        uint8_t zero;
    };
    struct Batch {
        uint32_t ids[kDeferred];
        uint32_t count;
        uint8_t one;
        uint8_t flags[kDeferred];
        DeferredRecord records[kDeferred];
        uint8_t pad[3];
    };
#pragma pack(pop)
    static_assert(sizeof(DeferredRecord) == 18 && sizeof(Batch) == 5896 && sizeof(SwapCompleteRecord) == 1564);
    // Records too large for a workloop's stack.
    SwapCompleteRecord complete_ = {};
    Batch batch_ = {};
    uint32_t count_ = 0;
    struct DeferredLayer {
        uint32_t swapId, layer;
    } layers_[kDeferredLayers] = {};
    uint32_t layerCount_ = 0;
};

}  // namespace GLB
