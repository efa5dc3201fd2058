// Containers that never allocate after construction, for the frame path:
// CFifo (pointers over a preallocated node array), CList (removal from the
// middle), CPool (equal aligned blocks), CIndexPool (integer indices) and
// CFile (a text cursor into a caller's buffer). None of them locks: the
// owner serialises access.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/dbg_base.h"

class CFifo : public CDbgBase {
public:
    explicit CFifo(unsigned long n);
    ~CFifo() override;
    CFifo(const CFifo&) = delete;
    CFifo& operator=(const CFifo&) = delete;

    // -1 when no free node is left, else 0.
    int Put(const void* item);
    // The oldest item; null when empty (a null item looks the same).
    void* Get();
    void* PeekByIndex(unsigned long i) const;
    // Removes items until empty or until a null item has been removed.
    void Flush();
    unsigned long Count() const { return mCount; }

protected:
    struct sNode {
        sNode* next;
        void* item;
    };
    // Unlinks the node after `prev` (null: the head) and frees it.
    void* RemoveAfter(sNode* prev);

    sNode* mNodes;
    sNode* mFree;
    sNode* mHead;
    sNode* mTail;
    unsigned long mCount;
};

class CList : public CFifo {
public:
    explicit CList(unsigned long n) : CFifo(n) {}
    void* RemoveByEntry(void* item);
    void* RemoveByIndex(unsigned long i);
};

class CPool : public CFifo {
public:
    CPool(int count, unsigned long size, unsigned long alignment);
    ~CPool() override;
    void* Get();
    int Return(const void* block);
    int Balance() const { return mBalance; }

private:
    uint8_t* mMemory;
    int mBalance;
};

class CIndexPool : public CFifo {
public:
    static constexpr unsigned long kNone = ~0ul;
    explicit CIndexPool(unsigned long n);
    unsigned long Get();
    int Return(unsigned long index);
    void Reset();
    unsigned long InUse() const { return mInUse; }

private:
    unsigned long mInUse;
    unsigned long mN;
};

class CFile {
public:
    CFile(char* buffer, int room) : mCursor(buffer), mRoom(room) {}
    // Formats at the cursor; 0 and nothing changed when the string needs more
    // than the room left, else the length (the cursor and room move on).
    int Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Room() const { return mRoom; }

private:
    char* mCursor;
    int mRoom;
};
