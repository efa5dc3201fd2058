// CBuffer: up to four memory blocks (planes) that travel between active
// objects by reference, with a reference count and cache-maintenance
// flags. A buffer always belongs to one pool: -255 while the pool owns it,
// 1 or more while held; the release that brings it to 0 hands it back to
// the pool. Users never free buffers. A buffer still held when its pool
// is destroyed is left to its holder: its last release deletes it (and,
// with the pool's last such buffer, the pool's own memory).
//
// CBufferProxy: a buffer whose blocks lie inside another buffer; it holds a
// reference on that buffer for as long as it is held itself.
//
// Count transitions run under ruzSLock; a step that finds the calling CPU
// already holding it runs inside the caller's section and leaves it held.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/dbg_base.h"

class CBufferPool;
class CBuffer;

// What a destroyed pool leaves to the buffers still held: their number and
// the pool's own memory, freed when the last of them goes.
struct sBufferEstate {
    unsigned long held;
    void* memory;
};

inline constexpr int32_t kBufferFree = -255;
inline constexpr unsigned long kBufferMaxBlocks = 4;

using CBufferReleaseCallback = void (*)(void* context, CBuffer* buffer);

class CBuffer : public CDbgBase {
public:
    CBuffer(CBufferPool* pool, bool cached);
    ~CBuffer() override = default;

    virtual void Retain(bool a, bool b);   // slot 4
    virtual void Release(bool a, bool b);  // slot 5

    // Block counts above four are cut to four.
    void Assign(unsigned long long tag, unsigned long n, const void* const* addresses, const unsigned long* sizes,
                const unsigned long* strides);
    void Link(unsigned long long tag, unsigned long n, const void* const* addresses, const unsigned long* sizes,
              const unsigned long* strides, const unsigned long* payloads);
    void PayloadSet(unsigned long length);
    void Activate();
    void WriteBack();
    void Invalidate();
    int GetRetain();
    void Reserve(bool b, int) { Retain(b, false); }
    void Unreserve(bool b, int) { Release(b, false); }
    void Claim(bool) {}
    void Info() const;

    CBufferPool* Pool() const { return mPool; }
    unsigned long long Tag() const { return mTag; }
    bool Cached() const { return mCached; }
    unsigned long BlockCount() const { return mBlockCount; }
    void* BlockAddress(unsigned long i) const { return mBlockAddress[i]; }
    uint32_t BlockSize(unsigned long i) const { return mBlockSize[i]; }
    uint32_t BlockPayload(unsigned long i) const { return mBlockPayload[i]; }
    uint32_t BlockStride(unsigned long i) const { return mBlockStride[i]; }

    // Set by the buffer's current holder.
    bool writeBackPending = false;
    bool invalidatePending = false;
    void* ipcSyncEntry = nullptr;
    void* releaseContext = nullptr;
    CBufferReleaseCallback releaseCallback = nullptr;
    int32_t asyncGroup = -1;
    // The pool's configuration the buffer's memory belongs to.
    uint32_t generation = 0;

    // Under ruzSLock: a held buffer leaves its pool for `estate` (true);
    // a free one stays (false).
    bool LeavePoolLocked(sBufferEstate* estate);

protected:
    void Lock();
    void Unlock();
    void CleanPayloads() const;

private:
    CBufferPool* mPool;
    unsigned long long mTag = 0;
    bool mCached;
    unsigned long mBlockCount = 0;
    void* mBlockAddress[kBufferMaxBlocks] = {};
    uint32_t mBlockSize[kBufferMaxBlocks] = {};
    uint32_t mBlockPayload[kBufferMaxBlocks] = {};
    uint32_t mBlockStride[kBufferMaxBlocks] = {};
    int32_t mRetain = kBufferFree;
    uint32_t mLockTaken = 0;
    sBufferEstate* mEstate = nullptr;
};

class CBufferProxy : public CBuffer {
public:
    CBufferProxy(CBufferPool* pool, bool cached) : CBuffer(pool, cached) {}
    void Retain(bool a, bool b) override;
    void Release(bool a, bool b) override;
    void SetRef(CBuffer* ref);
    CBuffer* Ref() const { return mRef; }

private:
    CBuffer* mRef = nullptr;
};

// Groups of buffers handed out together; CBuffer::Release reports each
// awaited buffer, and the group is cleared once none is awaited any more.
// No firmware of this system creates the instance.
class CAsyncBufferManager {
public:
    static constexpr int kGroups = 16;
    static constexpr int kMaxEntries = 32;
    enum eState : uint32_t { eEmpty = 0, eAwaited = 1, eReleased = 2 };
    struct sEntry {
        CBuffer* buffer;
        uint32_t state;
    };

    CAsyncBufferManager();
    ~CAsyncBufferManager();
    int CheckBufferGroup(CBuffer* buffer);
    int ReleaseGroup(int group);
    // Enters an awaited buffer (the group's owner fills groups; 0 or -1 when full or out of range).
    int Await(int group, CBuffer* buffer);
    const sEntry& Entry(int group, int i) const { return mGroups[group][i]; }
    bool Active(int group) const { return mActive[group] != 0; }

    static CAsyncBufferManager* instance;

private:
    _ruz_mutex* mLock;
    sEntry mGroups[kGroups][kMaxEntries];
    uint8_t mActive[kGroups];
};
