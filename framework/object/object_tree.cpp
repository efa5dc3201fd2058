#include "framework/heap/ruz_heap.h"
#include "framework/object/object.h"
#include "framework/queue/ruz_queue.h"

CObjectTree* CObjectTree::base;
void (*CObjectTree::MutexGet)(void*);
void (*CObjectTree::MutexGive)(void*);
void* CObjectTree::mutexHandle;

void CObjectTree::Lock() {
    if (MutexGet) MutexGet(mutexHandle);
}

void CObjectTree::Unlock() {
    if (MutexGive) MutexGive(mutexHandle);
}

CObjectTree* CObjectTree::Base() {
    if (!base) base = new CObjectTree(nullptr, nullptr);
    return base;
}

CObjectTree* CObjectTree::Initialize(void (*get)(void*), void (*give)(void*), void* handle) {
    CObjectTree* b = Base();
    MutexGet = get;
    MutexGive = give;
    mutexHandle = handle;
    return b;
}

// The base node itself is built with both arguments null and no parent.
CObjectTree::CObjectTree(CObject* owner, CObjectTree* parent)
    : mParent(nullptr), mOwner(nullptr), mHead(nullptr), mChildCount(0) {
    if (ruzFirstCheck()) {
        base = nullptr;
        MutexGet = nullptr;
        MutexGive = nullptr;
        mutexHandle = nullptr;
    } else {
        Lock();
    }
    const bool isBase = !owner && !parent;
    if (!isBase) {
        mParent = parent ? parent : Base();
        auto* cell = mParent ? static_cast<sCell*>(_ruzMalloc(sizeof(sCell))) : nullptr;
        if (cell) {
            cell->child = this;
            cell->next = mParent->mHead;
            mParent->mHead = cell;
            ++mParent->mChildCount;
        }
    }
    mOwner = owner;
    Unlock();
}

void CObjectTree::Unlink(CObjectTree* child) {
    for (sCell** link = &mHead; *link; link = &(*link)->next) {
        if ((*link)->child != child) continue;
        sCell* cell = *link;
        *link = cell->next;
        _ruzFree(cell);
        --mChildCount;
        return;
    }
}

// Each child's subtree goes before the child itself, newest child first.
void CObjectTree::DestroyChildren() {
    while (mHead) {
        sCell* cell = mHead;
        mHead = cell->next;
        --mChildCount;
        CObjectTree* child = cell->child;
        _ruzFree(cell);
        child->mParent = nullptr;  // unlinked already
        child->DestroyChildren();
        delete child->mOwner;
    }
}

CObjectTree::~CObjectTree() {
    Lock();
    if (mParent) mParent->Unlink(this);
    DestroyChildren();
    Unlock();
    if (base && this != base && base->mChildCount == 0) {
        CObjectTree* b = base;
        base = nullptr;
        delete b;
    }
}

CObjectTree* CObjectTree::Child(int index) const {
    if (index < 0) return nullptr;
    Lock();
    sCell* c = mHead;
    for (int i = 0; c && i < index; ++i) c = c->next;
    CObjectTree* node = c ? c->child : nullptr;
    Unlock();
    return node;
}

CObjectTree* CObjectTree::Match(int (*fn)(CObject*, void*), void* arg) {
    CObjectTree* found = nullptr;
    Lock();
    Walk([&](CObjectTree* node) {
        if (node->mOwner && fn(node->mOwner, arg) == 0) found = node;
        return found != nullptr;
    });
    Unlock();
    return found;
}
