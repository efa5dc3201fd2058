/*
 * Packs the outcome of swaps into byte-exact records and sends them to the host, provided the link
 * can carry calls at that moment. Completions and presented layers can also be held in member
 * arrays, which sendBatch and sendDeferredLayers empty; a full array is flushed before the next
 * item goes in. The large records are members reused between calls and nothing here takes a lock,
 * so calls on one reporter must not overlap.
 */
#include "display/framebuffer/swap/completion_reporter.h"

#include <stddef.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

#pragma pack(push, 1)
// Packing puts intent at offset 5; natural alignment would move it to 8 and break the 20-byte size
// asserted below.
struct BuiltInCompleteRecord {
    uint32_t swapId;
    uint8_t shown;
    uint32_t intent, width, height;
    uint8_t unused[3];
};
struct HostNoteRecord {
    uint32_t a;
    uint8_t zero;
    uint32_t b;
    uint8_t one;
    uint8_t unused[2];
};
struct LayerPresentedRecord {
    uint32_t swapId;
    uint8_t failed;
    uint32_t layer;
    uint8_t presented;
    uint8_t unused[2];
};
#pragma pack(pop)
static_assert(sizeof(BuiltInCompleteRecord) == 20 && sizeof(HostNoteRecord) == 12);
static_assert(sizeof(LayerPresentedRecord) == 12);

constexpr uint32_t kD581 = fourcc("D581"), kD589 = fourcc("D589"), kD590 = fourcc("D590"), kD591 = fourcc("D591");
constexpr uint32_t kD592 = fourcc("D592"), kD594 = fourcc("D594");

bool can_call() { return link_is_up() && link_calls_allowed(); }

// For example, a = 1 and b = 2 give 0x0000000200000001.
uint64_t packed_note(const HostNote& note) { return uint64_t(note.b) << 32 | note.a; }

}  // namespace

void CompletionReporter::swapComplete(uint32_t swapId, bool shown, const HostNote& note, uint64_t stamp,
                                      bool noAttachment, const uint8_t* entries, uint32_t count) {
    if (!can_call()) return;
    SwapCompleteRecord& record = complete_;
    // The record is reused and sent whole whatever the count, so entries of an earlier swap have
    // to be wiped.
    memset(&record, 0, sizeof record);
    record.swapId = swapId;
    record.shown = shown;
    record.note = packed_note(note);
    record.notePending = note.pending;
    record.stamp = stamp;
    record.noAttachment = noAttachment;
    // A count of 10 is sent as 8, which bounds the copy to 8 * 192 = 1536 bytes.
    record.count = count < kMaxEntries ? count : kMaxEntries;
    if (entries) memcpy(record.entries, entries, size_t(record.count) * kEntryBytes);
    rpc_caller(kD589, &record, sizeof record, nullptr, 0);
}

void CompletionReporter::defer(uint32_t swapId, const HostNote& note, uint64_t stamp, bool noAttachment) {
    // Flushing first keeps the index below 256: sendBatch leaves count_ at 0, so the 257th
    // completion goes into entry 0.
    if (count_ == kDeferred) {
        GLB_LOG("GLB %s: %u completions deferred; sending them now\n", "defer", count_);
        sendBatch();
    }
    batch_.ids[count_] = swapId;
    batch_.flags[count_] = 1;
    batch_.records[count_] = {packed_note(note), note.pending, stamp, noAttachment};
    ++count_;
}

void CompletionReporter::sendBatch() {
    if (count_ && can_call()) {
        batch_.count = count_;
        batch_.one = 1;
        uint32_t reply[kDeferred];
        if (rpc_caller(kD590, &batch_, sizeof batch_, reply, sizeof reply) == kLinkOk)
            memcpy(batch_.ids, reply, sizeof reply);
    }
    // Runs even when nothing could be sent, so completions held while the link was down are
    // dropped, not retried.
    memset(&batch_, 0, sizeof batch_);
    count_ = 0;
}

void CompletionReporter::builtInComplete(uint32_t swapId, bool shown, uint32_t intent, uint32_t width,
                                         uint32_t height) {
    if (!can_call()) return;
    BuiltInCompleteRecord record = {swapId, shown, intent, width, height, {}};
    rpc_caller(kD591, &record, sizeof record, nullptr, 0);
}

void CompletionReporter::hostNote(uint32_t a, uint32_t b) {
    if (!can_call()) return;
    HostNoteRecord record = {a, 0, b, 1, {}};
    rpc_caller(kD581, &record, sizeof record, nullptr, 0);
}

void CompletionReporter::layerPresented(uint32_t swapId, uint32_t layer, bool failed) {
    if (!can_call()) return;
    // The two flags are opposites: success sends 0 and 1, failure 1 and 0.
    LayerPresentedRecord record = {swapId, failed, layer, !failed, {}};
    rpc_caller(kD581, &record, sizeof record, nullptr, 0);
}

void CompletionReporter::deferLayerPresented(uint32_t swapId, uint32_t layer) {
    if (layerCount_ == kDeferredLayers) {
        GLB_LOG("GLB %s: %u presented layers deferred; sending them now\n", "deferLayerPresented", layerCount_);
        sendDeferredLayers();
    }
    layers_[layerCount_++] = {swapId, layer};
}

void CompletionReporter::sendDeferredLayers() {
    // Only presented layers are held, so each goes out with failed false, in the order deferred.
    for (uint32_t i = 0; i < layerCount_; ++i) layerPresented(layers_[i].swapId, layers_[i].layer, false);
    layerCount_ = 0;
}

void CompletionReporter::swapDropped(uint32_t swapId) {
    if (can_call()) rpc_caller(kD592, &swapId, sizeof swapId, nullptr, 0);
}

void CompletionReporter::keepOnScreen(bool on) {
    // Widened so that four bytes are sent, holding 0 or 1.
    uint32_t value = on;
    if (can_call()) rpc_caller(kD594, &value, sizeof value, nullptr, 0);
}

}  // namespace GLB
