// CReplayControl: the replay of recorded raw frames on one capture channel.
// Command 193 stages a request; the replay machine (idle, replaying,
// replaying with a request pending) takes it; each replayed frame then
// takes the list's next position, repeating each frame repeatCount times
// before the next, and starting the list again when it loops. A repetition
// reads no file again: its frame's bytes are still held.
//
// Everything runs on the filter's task. The request's names come from the
// host: each is copied bounded and always ends in a NUL; the counts are
// checked where they are taken (a list of no frames or no repeats is no
// replay).
#pragma once
#include <stddef.h>
#include <stdint.h>

class CBuffer;

// The request as command 193 stages it.
struct sReplayRequest {
    static constexpr size_t kNameBytes = 256;
    char name1[kNameBytes];  // a base name (kind 0) or the raw file (kind 1)
    char name2[kNameBytes];  // the second readout's raw file (kind 1)
    char name3[kNameBytes];  // the metadata file (kind 1)
    uint64_t frameCount, repeatCount;
    uint8_t loop;
    uint32_t inputKind;  // 0 named from a base name, 1 named explicitly, 2 host buffers
    CBuffer* hostRaw;
    CBuffer* hostMeta;
    uint8_t stopFirst;
};

class CReplayControl {
public:
    enum eState : int { kIdle = 0, kReplaying = 1, kPending = 2 };
    enum eEvent : int { evRequest = 0, evPassDone = 1, evStop = 2 };
    enum eKind : uint32_t { kKindBaseName = 0, kKindNamed = 1, kKindHostBuffers = 2 };
    enum eFile : int { kFileMeta = 0, kFileRaw = 1, kFileSifr = 2 };
    static constexpr size_t kNameBytes = sReplayRequest::kNameBytes;
    // Whether command 193 may stage a request in machine state `state`:
    // null when it may, else the line it is refused with.
    const char* RequestRefusal(int state) const;
    // The request staged by command 193 (its names bounded and ended).
    void Stage(const sReplayRequest& r);
    const sReplayRequest& Staged() const { return mStaged; }
    // The staged request becomes the active one, at the list's start; false
    // (and nothing active) for a request that names no frame, or a kind-2
    // one without both host buffers.
    bool Begin();
    void End();
    // The active list from its first frame again (a new stream of it).
    void Rewind() { mFrameIndex = mRepeatIndex = 0; }

    bool Active() const { return mActive.frameCount != 0; }
    const sReplayRequest& Current() const { return mActive; }
    uint64_t FrameIndex() const { return mFrameIndex; }
    uint64_t RepeatIndex() const { return mRepeatIndex; }
    // This frame repeats the last one: its files are not read again.
    bool Repetition() const { return Position().repetition; }

    // One frame taken: the list position it plays (files are named by it),
    // then Next moves on (wrapping when the replay loops) and tells whether
    // that was the last frame of a single pass. Advance does both.
    struct sStep {
        uint64_t frame;
        bool repetition, passDone;
    };
    sStep Position() const;
    bool Next();
    sStep Advance();

    // A file's name for the current frame, in `out` (kNameBytes): false
    // when the kind names no such file or the name would be cut.
    bool FileName(eFile file, char* out) const;

    // The pause before a trigger, microseconds: the override's frame time,
    // else the recorded frame's lines at the line time, both cut to whole
    // milliseconds.
    static uint64_t PaceUs(uint32_t rateOverride, uint64_t lines, double lineTimeUs);
    // The memory input DMA that replays channel `ch`; its data source is
    // the index + 5.
    static uint16_t DmaInputIndex(uint64_t ch);
    // The same, kept as the replay's last answer (the interrupt handlers
    // read it).
    uint16_t InputDmaIndexTake(uint64_t ch) { return inputDmaIndex = DmaInputIndex(ch); }
    static constexpr uint32_t kSourceOfDma = 5;

    // Copies `lines` lines of `lineBytes` from a recording of `srcBytes`
    // into a buffer of `dstBytes` laid with `dstStride` between lines, as
    // far as both hold them; the lines copied.
    static uint64_t LinesCopy(uint8_t* dst, uint64_t dstStride, uint64_t dstBytes, const uint8_t* src,
                              uint64_t srcBytes, uint64_t lines, uint64_t lineBytes);

    // A bracketed replayed frame's SIFR mode and bracket pair for bracket
    // index k, from the table below: none (pair cleared) past its count;
    // the last bracket empties the table. A k past the table's 12 entries is
    // recorded data gone wrong: the entry is skipped (kBracketSkipped, for
    // the caller's line) rather than read past the table.
    enum eBracket { kBracketNone, kBracketApplied, kBracketSkipped };
    static constexpr uint32_t kBrackets = 12;
    eBracket BracketTake(uint32_t k, uint8_t* mode, uint8_t pair[2]);
    uint8_t bracketMode[kBrackets] = {}, bracketBytes[kBrackets][2] = {}, bracketCount = 0;

    // Settings other commands and properties give the replay.
    uint32_t frameRateOverride = 0;
    uint8_t sifDmaEnable = 0, watchdogOn = 0;
    uint8_t sifrTriggered = 0;  // the short-exposure half of the frame went
    uint16_t inputDmaIndex = 0;

private:
    sReplayRequest mStaged = {}, mActive = {};
    uint64_t mFrameIndex = 0, mRepeatIndex = 0;
};
