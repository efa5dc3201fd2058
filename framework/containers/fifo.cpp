#include "framework/containers/fifo.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/log_format.h"

CFifo::CFifo(unsigned long n) : mNodes(nullptr), mFree(nullptr), mHead(nullptr), mTail(nullptr), mCount(0) {
    mNodes = n ? static_cast<sNode*>(_ruzCalloc(n, sizeof(sNode))) : nullptr;
    if (!mNodes) return;
    for (unsigned long i = 0; i < n; ++i) mNodes[i].next = i + 1 < n ? &mNodes[i + 1] : nullptr;
    mFree = mNodes;
}

CFifo::~CFifo() { _ruzFree(mNodes); }

int CFifo::Put(const void* item) {
    sNode* node = mFree;
    if (!node) return -1;
    mFree = node->next;
    node->next = nullptr;
    node->item = const_cast<void*>(item);
    if (mTail) mTail->next = node;
    else mHead = node;
    mTail = node;
    ++mCount;
    return 0;
}

void* CFifo::RemoveAfter(sNode* prev) {
    sNode* node = prev ? prev->next : mHead;
    if (!node) return nullptr;
    if (prev) prev->next = node->next;
    else mHead = node->next;
    if (mTail == node) mTail = prev;
    void* item = node->item;
    node->next = mFree;
    mFree = node;
    --mCount;
    return item;
}

void* CFifo::Get() { return RemoveAfter(nullptr); }

void* CFifo::PeekByIndex(unsigned long i) const {
    sNode* n = mHead;
    for (unsigned long k = 0; n && k < i; ++k) n = n->next;
    return n ? n->item : nullptr;
}

void CFifo::Flush() {
    while (mHead) {
        if (!Get()) return;
    }
}

void* CList::RemoveByEntry(void* item) {
    sNode* prev = nullptr;
    for (sNode* n = mHead; n; prev = n, n = n->next)
        if (n->item == item) return RemoveAfter(prev);
    return nullptr;
}

void* CList::RemoveByIndex(unsigned long i) {
    sNode* prev = nullptr;
    sNode* n = mHead;
    for (unsigned long k = 0; n && k < i; ++k) prev = n, n = n->next;
    return n ? RemoveAfter(prev) : nullptr;
}

CPool::CPool(int count, unsigned long size, unsigned long alignment)
    : CFifo(count > 0 ? static_cast<unsigned long>(count) : 0), mMemory(nullptr), mBalance(0) {
    if (count <= 0 || alignment == 0) return;
    const unsigned long stride = (size + alignment - 1) / alignment * alignment;
    mMemory = static_cast<uint8_t*>(_ruzCalloc(static_cast<unsigned long>(count), stride + alignment - 1));
    if (!mMemory) return;
    uintptr_t first = (reinterpret_cast<uintptr_t>(mMemory) + alignment - 1) / alignment * alignment;
    for (int i = 0; i < count; ++i) CFifo::Put(reinterpret_cast<void*>(first + static_cast<uintptr_t>(i) * stride));
}

CPool::~CPool() {
    Flush();
    _ruzFree(mMemory);
}

void* CPool::Get() {
    void* block = CFifo::Get();
    if (block) --mBalance;
    return block;
}

int CPool::Return(const void* block) {
    int st = CFifo::Put(block);
    if (st == 0) ++mBalance;
    return st;
}

CIndexPool::CIndexPool(unsigned long n) : CFifo(n), mInUse(0), mN(n) {
    Reset();
    mDbgLevel = kDbgLevelError;
}

void CIndexPool::Reset() {
    while (mHead) CFifo::Get();
    for (unsigned long i = 0; i < mN; ++i) CFifo::Put(reinterpret_cast<void*>(i + 1));
    mInUse = 0;
}

unsigned long CIndexPool::Get() {
    void* item = CFifo::Get();
    if (!item) return kNone;
    ++mInUse;
    return reinterpret_cast<uintptr_t>(item) - 1;
}

int CIndexPool::Return(unsigned long index) {
    if (index == kNone) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, "Invalid Index");
        return -1;
    }
    if (index >= mN) {
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, "index exceed the entries range : %zu %zu", index, mN);
        return -1;
    }
    if (CFifo::Put(reinterpret_cast<void*>(index + 1)) != 0) return -1;
    --mInUse;
    return 0;
}

int CFile::Print(const char* format, ...) {
    if (mRoom < 0) return 0;
    va_list args;
    va_start(args, format);
    // Measure first: the string is written only when it fits in the room left.
    va_list copy;
    va_copy(copy, args);
    int n = ZIV_vformat(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0 || n > mRoom) {
        va_end(args);
        return 0;
    }
    ZIV_vformat(mCursor, static_cast<size_t>(mRoom), format, args);
    va_end(args);
    mCursor += n;
    mRoom -= n;
    return n;
}
