#include "alwayson/audio/nodes/history_buffer.h"

#include <string.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {

uint32_t CorvaneRadezAudioLocalCircularBuffer::init() {
    mUsable = false;
    if (!mStorage) return AF_COND_FAIL(buf, kInternal);
    if (mElementSize == 0) return AF_COND_FAIL(!(0 == elemSize), kInternal);
    if (mElementCount == 0) return AF_COND_FAIL(!(0 == num_elems), kInternal);
    if (mElementSize > 0xFFFFFFFFu / mElementCount) return AF_COND_FAIL(size fits u32, kInternal);
    mSize = uint32_t(mElementSize * mElementCount);
    mCapacity = mSize & ~1u;
    mUsable = mCapacity > 0;
    if (!mUsable) return AF_COND_FAIL(capacity > 0, kInternal);
    clear();
    return kOk;
}

void CorvaneRadezAudioLocalCircularBuffer::clear() {
    mWriteOffset = 0;
    mWrapped = false;
    mFrameBytes = 0;
    mEnd = mCapacity;
    if (mStorage && mCapacity) memset(mStorage, kFill, mSize);
}

void CorvaneRadezAudioLocalCircularBuffer::append(const void* frames, size_t bytes) {
    if (!mUsable || !mSelector || !frames) return;
    uint32_t frameBytes = mSelector->outBytes();
    if (frameBytes == 0) return;
    // Frames of another size would not line up with what is kept.
    if (frameBytes != mFrameBytes) {
        clear();
        mFrameBytes = frameBytes;
        mEnd = mCapacity - mCapacity % frameBytes;
        if (mEnd == 0) return;
    }
    const auto* from = static_cast<const uint8_t*>(frames);
    while (bytes > 0) {
        size_t taken = bytes, written = mEnd - mWriteOffset;
        mSelector->extract(from, &taken, mStorage + mWriteOffset, &written);
        if (taken == 0 || written == 0) break;  // a partial frame: nothing more to keep
        from += taken;
        bytes -= taken;
        // Reaching the end turns round, however many times one block does.
        if (mWriteOffset + written >= mEnd) mWrapped = true;
        mWriteOffset = uint32_t((mWriteOffset + written) % mEnd);
    }
}

void CorvaneRadezAudioLocalCircularBuffer::parts(const uint8_t** older, uint32_t* olderBytes, const uint8_t** newer,
                                                 uint32_t* newerBytes) const {
    if (mWrapped) {
        *older = mStorage + mWriteOffset;
        *olderBytes = mEnd - mWriteOffset;
        *newer = mStorage;
        *newerBytes = mWriteOffset;
    } else {
        *older = mStorage;
        *olderBytes = mWriteOffset;
        *newer = mStorage + mWriteOffset;
        *newerBytes = 0;
    }
}

}  // namespace af
