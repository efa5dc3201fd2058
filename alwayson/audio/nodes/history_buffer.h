// The mailbox's history: a ring of the newest audio, kept through a
// channel selector (the host's channels), so that a host starting to
// listen also gets the seconds before it asked. Plain code.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/app/channel_selector.h"

namespace af {

class CorvaneRadezAudioLocalCircularBuffer {
public:
    static constexpr uint8_t kFill = 0xA0;

    CorvaneRadezAudioLocalCircularBuffer(void* storage, uint64_t elementSize, uint64_t elementCount,
                                         const ChannelSelector* selector)
        : mStorage(static_cast<uint8_t*>(storage)),
          mElementSize(elementSize),
          mElementCount(elementCount),
          mSelector(selector) {}

    // 0, or the failing condition's status (logged): no storage, an empty
    // element or count, or a size no u32 holds. The buffer is unusable then.
    uint32_t init();
    bool usable() const { return mUsable; }
    // Forgets what it holds.
    void clear();
    // Keeps `bytes` of wide frames, the oldest overwritten once full.
    void append(const void* frames, size_t bytes);
    void setLast(uint64_t timestamp, uint64_t position) {
        mLastTimestamp = timestamp;
        mLastPosition = position;
    }

    bool holdsData() const { return mWrapped || mWriteOffset > 0; }
    // Oldest first: the part after the write offset (once wrapped), then
    // the part before it.
    void parts(const uint8_t** older, uint32_t* olderBytes, const uint8_t** newer, uint32_t* newerBytes) const;
    uint32_t heldBytes() const { return mWrapped ? mEnd : mWriteOffset; }
    uint64_t lastTimestamp() const { return mLastTimestamp; }
    uint64_t lastPosition() const { return mLastPosition; }
    uint32_t writeOffset() const { return mWriteOffset; }
    uint32_t capacity() const { return mCapacity; }
    bool wrapped() const { return mWrapped; }

private:
    uint8_t* mStorage;
    uint64_t mElementSize, mElementCount;
    const ChannelSelector* mSelector;
    uint64_t mLastTimestamp = 0, mLastPosition = 0;
    uint32_t mSize = 0, mCapacity = 0;
    // Where writing turns round: the capacity in whole frames of the
    // selector's output, so a frame never splits over the end.
    uint32_t mEnd = 0, mFrameBytes = 0;
    uint32_t mWriteOffset = 0;
    bool mWrapped = false, mUsable = false;
};

}  // namespace af
