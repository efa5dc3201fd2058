// The static-area lower-QP map: per macroblock (or 2x2 macroblocks) the
// number of three sampled frames whose coded-block-pattern-0 flag was set,
// and from it a map flagging the cells with enough static neighbours. In
// mode 2 "StaticAreaQpTask" consumes the samples the codec controller
// queues in a ring of seven buffers; mode 3 computes the map at once.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kCbp0Slots = 7, kCbp0SlotBytes = 4352, kLowerQpWords = 1088, kMaxRowCells = 257;

struct _CavlcCbp0FlagBufQueueType {
    volatile uint32_t producerIndex, consumerIndex;
    struct Slot {
        uint32_t flags, tag;
        uint32_t* buffer;
    } slots[kCbp0Slots];
};

// The common parameters the map reads and writes.
struct sStaticAreaParams {
    uint32_t codecType;  // 0 H.264, 1 HEVC
    uint32_t width, height, picWidthInMbs, picHeightInMbs, mapWidthMbs, mapHeightMbs;
    uint8_t halfResolutionMap;
    uint32_t mapWordsPerRow, accStride, staticAreaMode, staticAreaLevel;
    uint64_t cbp0Counters[kLowerQpWords];
    _CavlcCbp0FlagBufQueueType cbp0Ring;
    uint32_t sampleCount, rememberedTag;
    volatile uint8_t lowerQpReady;
    uint32_t lowerQpTag;
    uint32_t lowerQpMapTask[kLowerQpWords], lowerQpCountTask;
    uint32_t lowerQpMapSync[kLowerQpWords], lowerQpCountSync;
    uint32_t droppedSamples;
};

// The lower-QP step after a picture coded with a map, from how many of
// its z lower-QP blocks (u) still had coded residual: +4 under 15 %, +3
// under 25 %, +2 under 50 %, +1 under 75 % and, with `down`, -1 above
// 95 %. Not bounded.
int32_t StaticAreaAdaptStep(int32_t step, uint32_t u, uint32_t z, bool down);

struct sStaticAreaTaskArgs {
    volatile unsigned long* kick;
    volatile unsigned long* done;
    sStaticAreaParams* params;
};

void InitCbp0FlagBufQueue(_CavlcCbp0FlagBufQueueType* q, uint8_t* memory);
_CavlcCbp0FlagBufQueueType::Slot* TryGetEmptyCbp0FlagBufFromQueue(_CavlcCbp0FlagBufQueueType* q);
int GetEmptyCbp0FlagBufFromQueueDone(_CavlcCbp0FlagBufQueueType* q);
void AccumulateCbp0Cnts(sStaticAreaParams* c, const uint32_t* flags, uint32_t mode);
// Mode 2 computes into the task's map; otherwise into the synchronous map
// and the lower-QP map registers. False, and nothing changed, for a level
// outside 1..3 or a grid outside 2x2 .. 257 cells a row and 1088 words.
bool CalculateLowerMbQpFlag(sStaticAreaParams* c);
// Every slot the producer published since the last call; true when a map
// was completed.
bool StaticAreaConsume(sStaticAreaParams* c);
void staticAreaQpTask();

// What a codec controller holds in mode 2: the parameters, the ring's
// memory, the task's argument record and the task.
struct _ziv_thread;
struct sStaticAreaWorker {
    sStaticAreaParams params;
    sStaticAreaTaskArgs args;
    uint8_t ring[kCbp0Slots * kCbp0SlotBytes];
    _ziv_thread* task;
};
// The ring over the worker's memory, both semaphores and a running
// "StaticAreaQpTask"; null (nothing kept) when one of them is missing. The
// caller fills the map's shape before the first sample.
sStaticAreaWorker* StaticAreaWorkerCreate(unsigned long priority);
// The same record without a task (the modes that compute the map in the
// controller's own task); null without memory.
sStaticAreaWorker* StaticAreaSyncCreate(uint32_t mode);
void StaticAreaWorkerDelete(sStaticAreaWorker* w);
// The synchronous sample: `words` flag words from the window at `from`
// folded into the counters (stored when `first`, else added).
void StaticAreaFold(sStaticAreaParams* c, uint32_t from, uint32_t words, bool first);
// The producer: `words` flag words (at most a slot's 1088) from the
// register window at `from` into the next slot, published and kicked;
// false (the sample skipped) when the ring is full.
bool StaticAreaPublish(sStaticAreaWorker* w, uint32_t from, uint32_t words, bool first, uint32_t tag);
// Waits for the task's map (with `tag`, the map of the measurement whose
// first sample carried it) while samples wait in the ring, then the first
// `words` of it (at most 1088) into `map` and its count; false when no
// such map is ready and none is coming.
bool StaticAreaTakeMap(sStaticAreaWorker* w, uint32_t* map, uint32_t words, uint32_t* count,
                       const uint32_t* tag = nullptr);
