// The static-area map. Three samples leave each cell's 2-bit counter lane
// at 0..3; a cell is flagged when at least half (rounded down) of its
// existing neighbours have a lane at or above the level.
#include "encoder/dpb/static_area.h"

#include <string.h>

#include "encoder/hardware/encoder_window.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/semaphore.h"

namespace {

constexpr uint32_t kMapRegsAvc = 0x1428930, kMapRegsHevc = 0x1428468;

// Moves flag bit j to bit 2j, so one 64-bit word holds 32 two-bit counters and a plain addition
// steps all of them at once. For example 0b101 becomes 0b10001, a one in lanes 0 and 2.
uint64_t spread(uint32_t w) {
    uint64_t out = 0;
    for (uint32_t j = 0; j < 32; ++j)
        if (w >> j & 1) out |= uint64_t{1} << (2 * j);
    return out;
}

bool wide(const sStaticAreaParams* c) { return c->width > 1920 || c->height > 1088; }

// Cell x of row r sits in word r * accStride + x / 32 at bit 2 * (x % 32). With accStride 4, cell
// 37 of row 1 is word 5, bits 10 and 11. AccumulateCbp0Cnts stores the flag words in source order,
// so accStride has to match the words per row of that source.
uint32_t lane(const sStaticAreaParams* c, uint32_t r, uint32_t x) {
    const uint64_t word = c->cbp0Counters[r * c->accStride + x / 32];
    return static_cast<uint32_t>(word >> (2 * (x % 32))) & 3;
}

uint32_t popcount(uint32_t v) {
    uint32_t n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

// consumerIndex names the slot consumed last, not the next one, so it starts one behind the
// producer. The ring is empty when consumerIndex + 1 equals producerIndex and full when the two
// are equal, which leaves six of the seven slots usable.
void InitCbp0FlagBufQueue(_CavlcCbp0FlagBufQueueType* q, uint8_t* memory) {
    q->producerIndex = 0;
    q->consumerIndex = kCbp0Slots - 1;
    for (uint32_t k = 0; k < kCbp0Slots; ++k)
        q->slots[k] = {0, 0, memory ? reinterpret_cast<uint32_t*>(memory + kCbp0SlotBytes * k) : nullptr};
}

// Only hands out the slot; the consumer doesn't see it until GetEmptyCbp0FlagBufFromQueueDone
// advances the producer. Null means the ring is full.
_CavlcCbp0FlagBufQueueType::Slot* TryGetEmptyCbp0FlagBufFromQueue(_CavlcCbp0FlagBufQueueType* q) {
    if (q->producerIndex == q->consumerIndex) return nullptr;
    return &q->slots[q->producerIndex % kCbp0Slots];
}

// Advancing the index is what publishes the slot, so its buffer, flags and tag must be filled
// before this call.
int GetEmptyCbp0FlagBufFromQueueDone(_CavlcCbp0FlagBufQueueType* q) {
    if (q->producerIndex == q->consumerIndex) return -1;
    q->producerIndex = (q->producerIndex + 1) % kCbp0Slots;
    return 0;
}

// Mode 0 overwrites the counters, which starts a measurement without a clearing pass; any other
// mode adds to them. A lane holds at most 3, so a fourth addition could carry into the
// neighbouring cell's lane, and callers must stop at three samples.
void AccumulateCbp0Cnts(sStaticAreaParams* c, const uint32_t* flags, uint32_t mode) {
    uint32_t rows = c->mapHeightMbs;
    if (c->codecType == 0 && c->halfResolutionMap) rows = (rows + 1) / 2;
    if (c->codecType == 1 && wide(c)) rows /= 2;
    const uint32_t words = rows * c->mapWordsPerRow;
    for (uint32_t w = 0; w < words && w < kLowerQpWords; ++w) {
        const uint64_t s = spread(flags[w]);
        c->cbp0Counters[w] = mode == 0 ? s : c->cbp0Counters[w] + s;
    }
}

bool CalculateLowerMbQpFlag(sStaticAreaParams* c) {
    uint32_t W = c->mapWidthMbs, H = c->mapHeightMbs, zeroRows = 0;
    if (c->halfResolutionMap) {
        if (c->codecType == 0) {
            W = (W + 1) / 2;
            H = (H + 1) / 2;
        } else {
            W /= 2;
            H /= 2;
            // Halving rounds down here, so an odd height loses a row; a row of zero words is
            // appended for it. A height of 135 gives 67 computed rows and one zero row.
            zeroRows = c->mapHeightMbs & 1;
        }
    }
    const bool task = c->staticAreaMode == 2;
    const uint32_t level = task ? 2 : c->staticAreaLevel;
    if (level < 1 || level > 3) return false;
    const uint32_t rowWords = (W + 31) / 32;
    // The larger of the two row sizes is used because computed rows take rowWords words each while
    // the zero rows take mapWordsPerRow. This check comes before the first write, so a refused
    // grid leaves map, count and registers as they were.
    if (W < 2 || H < 2 || W > kMaxRowCells ||
        (H + zeroRows) * (rowWords > c->mapWordsPerRow ? rowWords : c->mapWordsPerRow) > kLowerQpWords ||
        rowWords > c->accStride) {
        CLogger::Print("ORVO ERROR: static-area map of %u x %u cells refused\n", W, H);
        return false;
    }
    uint32_t* out = task ? c->lowerQpMapTask : c->lowerQpMapSync;
    const uint32_t regs = c->codecType == 0 ? kMapRegsAvc : kMapRegsHevc;
    uint32_t count = 0, at = 0, lastColumn = 0, lastRow = 0;
    // The synchronous map goes to the registers as it is built; the task's map stays in memory
    // until StaticAreaTakeMap copies it.
    auto emit = [&](uint32_t word) {
        out[at] = word;
        if (!task) orvo::Write32(regs + 4 * at, word);
        ++at;
    };
    for (uint32_t r = 0; r < H; ++r) {
        for (uint32_t j = 0; j < rowWords; ++j) {
            uint32_t word = 0;
            for (uint32_t k = 0; k < 32 && 32 * j + k < W; ++k) {
                const uint32_t x = 32 * j + k;
                uint32_t neighbours = 0, still = 0;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // The cell's own counter has no say in its flag.
                        if (!dr && !dx) continue;
                        // Signed 64-bit coordinates let row or column -1 compare as negative
                        // instead of wrapping to a huge unsigned value.
                        const int64_t rr = static_cast<int64_t>(r) + dr, xx = static_cast<int64_t>(x) + dx;
                        if (rr < 0 || xx < 0 || rr >= H || xx >= W) continue;
                        ++neighbours;
                        still += lane(c, static_cast<uint32_t>(rr), static_cast<uint32_t>(xx)) >= level;
                    }
                // A corner cell has 3 neighbours and needs 1, an edge cell has 5 and needs 2, and
                // an inner cell has 8 and needs 4.
                if (still >= neighbours / 2) {
                    word |= 1u << k;
                    if (x == W - 1) ++lastColumn;
                    if (r == H - 1) ++lastRow;
                }
            }
            count += popcount(word);
            emit(word);
        }
    }
    const bool corner = (out[(H - 1) * rowWords + (W - 1) / 32] >> ((W - 1) % 32)) & 1;
    for (uint32_t z = 0; z < zeroRows * c->mapWordsPerRow; ++z) emit(0);
    if (c->halfResolutionMap) {
        const bool oddW = c->picWidthInMbs & 1, oddH = c->picHeightInMbs & 1;
        // A flagged cell counts as four macroblocks. With an odd picture width and even height,
        // those in the last column count as two: 10 flagged cells, 3 of them there, give 40 - 6 =
        // 34.
        count *= 4;
        if (oddW && !oddH) count -= 2 * lastColumn;
        else if (!oddW && oddH) count -= 2 * lastRow;
        else if (oddW && oddH) count -= 2 * lastColumn + (corner ? 1 : 0);
    }
    (task ? c->lowerQpCountTask : c->lowerQpCountSync) = count;
    return true;
}

// Drains the ring from the slot after the last consumed one. The producer index is read again on
// each pass, so samples published during the drain are taken too.
bool StaticAreaConsume(sStaticAreaParams* c) {
    _CavlcCbp0FlagBufQueueType& q = c->cbp0Ring;
    bool completed = false;
    for (uint32_t s = (q.consumerIndex + 1) % kCbp0Slots; s != q.producerIndex % kCbp0Slots; s = (s + 1) % kCbp0Slots) {
        const _CavlcCbp0FlagBufQueueType::Slot& slot = q.slots[s];
        if (slot.flags & 1) {
            // A first sample abandons an unfinished measurement and withdraws the previous map.
            c->rememberedTag = slot.tag;
            c->sampleCount = 0;
            c->lowerQpReady = 0;
            if (slot.buffer) AccumulateCbp0Cnts(c, slot.buffer, 0);
        } else if (c->sampleCount <= 2) {
            if (slot.buffer) AccumulateCbp0Cnts(c, slot.buffer, c->sampleCount);
        } else {
            // A fourth sample of one measurement: dropped, never stalling.
            c->droppedSamples += 1;
            q.consumerIndex = s;
            continue;
        }
        // The slot is released only after its words are folded in, because the producer may reuse
        // slots once this index moves on.
        q.consumerIndex = s;
        c->sampleCount += 1;
        if (c->sampleCount == 3) {
            // From 4 on, further samples take the drop branch until one flagged as first resets
            // the count.
            c->sampleCount = 4;
            CalculateLowerMbQpFlag(c);
            c->lowerQpTag = c->rememberedTag;
            // Raised after the map, count and tag are written, since StaticAreaTakeMap tests it
            // before reading them.
            c->lowerQpReady = 1;
            completed = true;
        }
    }
    return completed;
}

// One drain may cover several kicks; the later kicks then find an empty ring and still signal
// done.
void staticAreaQpTask() {
    auto* args = static_cast<sStaticAreaTaskArgs*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (!args || !args->params || !args->kick) return;
    ZIV_semaphore_wait(ruzSemaphore(args->kick));
    while (CTaskPool::instance->runUntil()) {
        // Done after every drain, a map or not: a waiter looks again and
        // stops waiting once the ring is empty instead of sleeping on.
        StaticAreaConsume(args->params);
        if (args->done) ZIV_semaphore_signal(ruzSemaphore(args->done));
        ZIV_semaphore_wait(ruzSemaphore(args->kick));
    }
}

namespace {
volatile unsigned long* takeSemaphore() {
    if (CSignalPool::instance) CSignalPool::instance->Acquire();
    return CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr;
}
void giveSemaphore(volatile unsigned long* s) {
    // Null is accepted so that a partly built worker, or one without a task, can be deleted.
    if (!s) return;
    ZIV_semaphore_try(ruzSemaphore(s));
    CSemaphorePool::instance->Return(s);
    if (CSignalPool::instance) CSignalPool::instance->Return();
}
}  // namespace

sStaticAreaWorker* StaticAreaWorkerCreate(unsigned long priority) {
    auto* w = static_cast<sStaticAreaWorker*>(_ruzCalloc(1, sizeof(sStaticAreaWorker)));
    if (!w) return nullptr;
    // The slots point into the worker's own ring array, so the record must not be moved or copied.
    InitCbp0FlagBufQueue(&w->params.cbp0Ring, w->ring);
    w->params.staticAreaMode = 2;
    w->args = {takeSemaphore(), takeSemaphore(), &w->params};
    if (w->args.kick && w->args.done && CTaskPool::instance)
        w->task = CTaskPool::instance->Spawn("StaticAreaQpTask", priority, 4096, &staticAreaQpTask, &w->args, true);
    if (!w->task) {
        CLogger::Print("ORVO ERROR: StaticAreaQpTask not started\n");
        StaticAreaWorkerDelete(w);
        return nullptr;
    }
    return w;
}

// The zeroed ring has both indexes at 0, which reads as full, so StaticAreaPublish refuses samples
// on such a record. StaticAreaFold and CalculateLowerMbQpFlag serve it instead.
sStaticAreaWorker* StaticAreaSyncCreate(uint32_t mode) {
    auto* w = static_cast<sStaticAreaWorker*>(_ruzCalloc(1, sizeof(sStaticAreaWorker)));
    if (!w) return nullptr;
    w->params.staticAreaMode = mode;
    return w;
}

// Neither counts samples nor builds the map: the caller keeps to three folds per measurement and
// then calls CalculateLowerMbQpFlag. The scratch array is shared by all calls, so they must not
// overlap.
void StaticAreaFold(sStaticAreaParams* c, uint32_t from, uint32_t words, bool first) {
    static uint32_t flags[kLowerQpWords];
    const uint32_t n = words < kLowerQpWords ? words : kLowerQpWords;
    for (uint32_t i = 0; i < n; ++i) flags[i] = orvo::Read32(from + 4 * i);
    // AccumulateCbp0Cnts may read past the words supplied; without the zeros, flags of an earlier
    // call would be counted again.
    for (uint32_t i = n; i < kLowerQpWords; ++i) flags[i] = 0;
    AccumulateCbp0Cnts(c, flags, first ? 0 : 1);
}

// Thresholds round down and are compared strictly. With z = 50, 15 % is 7 and 25 % is 12, so u = 6
// adds 4 and u = 7 adds 3. With z and u both 0 the step is unchanged.
int32_t StaticAreaAdaptStep(int32_t step, uint32_t u, uint32_t z, bool down) {
    auto part = [z](uint32_t pct) { return static_cast<uint32_t>(uint64_t{z} * pct / 100); };
    if (u < part(15)) return step + 4;
    if (u < part(25)) return step + 3;
    if (u < part(50)) return step + 2;
    if (u < part(75)) return step + 1;
    if (down && u > part(95)) return step - 1;
    return step;
}

void StaticAreaWorkerDelete(sStaticAreaWorker* w) {
    if (!w) return;
    if (w->task) {
        CTaskPool::instance->Terminate(w->task);
        // A task blocked on its kick has to be woken to reach its runUntil() test again.
        ZIV_semaphore_signal(ruzSemaphore(w->args.kick));
    }
    giveSemaphore(w->args.kick);
    giveSemaphore(w->args.done);
    _ruzFree(w);
}

bool StaticAreaPublish(sStaticAreaWorker* w, uint32_t from, uint32_t words, bool first, uint32_t tag) {
    _CavlcCbp0FlagBufQueueType::Slot* slot = TryGetEmptyCbp0FlagBufFromQueue(&w->params.cbp0Ring);
    if (!slot) return false;
    const uint32_t n = words < kLowerQpWords ? words : kLowerQpWords;
    for (uint32_t i = 0; i < n; ++i) slot->buffer[i] = orvo::Read32(from + 4 * i);
    slot->flags = first ? 1 : 0;
    slot->tag = tag;
    GetEmptyCbp0FlagBufFromQueueDone(&w->params.cbp0Ring);
    // Signalled after publishing, so the woken task finds the sample in the ring.
    ZIV_semaphore_signal(ruzSemaphore(w->args.kick));
    return true;
}

// Only samples still in the ring can complete a map: with none the wait
// would never end.
bool StaticAreaTakeMap(sStaticAreaWorker* w, uint32_t* map, uint32_t words, uint32_t* count, const uint32_t* tag) {
    const _CavlcCbp0FlagBufQueueType& q = w->params.cbp0Ring;
    auto ready = [&] { return w->params.lowerQpReady && (!tag || w->params.lowerQpTag == *tag); };
    // A done signal only means that a drain ended, perhaps an earlier one or one without a map, so
    // both conditions are tested again after each wait.
    while (!ready() && (q.consumerIndex + 1) % kCbp0Slots != q.producerIndex % kCbp0Slots)
        ZIV_semaphore_wait(ruzSemaphore(w->args.done));
    if (!ready()) return false;
    const uint32_t n = words < kLowerQpWords ? words : kLowerQpWords;
    memcpy(map, w->params.lowerQpMapTask, 4 * n);
    *count = w->params.lowerQpCountTask;
    return true;
}
