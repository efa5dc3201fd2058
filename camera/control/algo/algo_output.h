// Algorithm control's output side as far as it needs no frame metadata
// layout: the flow request message of a pass, the release of a buffer
// reference, and the channel's sent queue (frames handed to a flow and
// still out), matched by engine request index.
//
// The sent queue holds at most its depth. An output entry that finds it
// full, or whose flow post failed, could never be matched by its returning
// statistics: its engine request is returned, its buffers released and
// the entry freed at once, and the loss counted.
#pragma once
#include <stdint.h>

#include "camera/frame/blocksetup/algo_channel.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"

namespace algoctl {

using sEntry = CMsgQueue::sEntry;

constexpr uint32_t kFlowRequestBuffers = 9, kFlowRequestExtra = 40, kRecordBytes = 40;
constexpr uint32_t kHandshakeWaitMs = 100;

// The frame's fields a flow request carries, read from its metadata by
// the filter.
struct sFlowFrame {
    uint32_t frameNumber;
    uint8_t captureType;
    bool hr, noSync;
    uint8_t syncKind;   // bits 24-27 of the synchronisation word
    uint8_t frameKind;  // 2 still
    bool multiCamDelivery;
};

// The request message of one pass to the preview (or still) flow, from
// the output entry (the frame's buffers, then its record as extra data).
// False for an entry that is no buffer reference or has no record.
bool BuildFlowRequest(bool stillFlow, const sEntry& entry, const sAlgoControlChDescr& d, const sFlowFrame& f,
                      uint32_t sequence, ruzMsg& msg);

// Waits for the flow to take a posted request (it signals the hand-shake
// semaphore), at most 100 ms: false when it did not, which counts as a
// failed post. True at once without a semaphore.
bool HandshakeWait(volatile unsigned long* semaphore);

// Releases each buffer of a buffer reference (at most 14) and gives the
// entry back to `pool`; other kinds are left alone.
void BuffRefFree(CPool& pool, sEntry* e);

// The engine request index an output entry's record names (-1 none).
int32_t EntryRequestIndex(const sEntry& e);

struct sSentQueue {
    CMsgQueue* queue;
    CPool* pool;
    uint32_t depth;
    uint32_t lost;  // entries returned at once: full queue or failed post
    void (*returnRequest)(void* context, uint64_t channel, int32_t request);
    void* context;
};

// Records an output entry whose flow post succeeded (`posted`); 0 kept,
// -1 returned at once (its request handed back, the entry freed).
int SentQueueRecord(sSentQueue& s, uint64_t channel, sEntry* e, bool posted);
// Takes the entry of `request` out of the queue, the others keeping their
// order; null when none holds it.
sEntry* SentQueueTake(sSentQueue& s, int32_t request);
// Returns every entry's request, oldest first, and frees them all.
void SentQueueFlush(sSentQueue& s, uint64_t channel);

// Marks, in a frame's input entry (beside its channel), that its tag is
// in the FIFO of its kind.
constexpr uint64_t kSyncTaggedMark = uint64_t{1} << 63;

// Synchronised delivery of one frame kind: the tags of the tagged frames
// in arrival order (bits 24-31 name whose turn it is) and the complete
// output entries whose turn has not come. A tag is a plain 32-bit value
// (0 included), so the FIFO is read by its count, never by a null item.
struct sSyncOrder {
    CList* tags;
    CMsgQueue* held;
};
// Puts a frame's tag in; false, logged, when the FIFO is full: the frame
// then goes unsynchronised rather than overwrite an older tag.
bool SyncTagPut(sSyncOrder& s, uint32_t tag);
// A complete tagged frame's output entry of camera channel `channel`:
// fills `go` with what to deliver now, in order, and answers how many (0
// when it is held). Its turn: the head tag (0 on an empty FIFO) names
// `channel`; the head goes, and the oldest held entry follows with the
// next head. A hold queue that is full delivers at once, logged, so that
// no frame is lost.
uint32_t SyncFrameComplete(sSyncOrder& s, uint8_t channel, sEntry* out, sEntry* go[2]);
// Takes the oldest held entry out when it belongs to `channel` (its
// entry's channel), with the oldest tag whose bits 24-31 are `tagChannel`
// (none when negative: channels 0 and 1 share their tags' byte), so that
// a frame delivered out of its turn leaves no tag behind. Null otherwise.
sEntry* SyncHeldTake(sSyncOrder& s, uint64_t channel, int tagChannel);
// Empties the tag FIFO.
void SyncTagsFlush(sSyncOrder& s);

}  // namespace algoctl
