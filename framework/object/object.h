// CObject: the base of every long-lived framework thing. A name of at most
// 31 characters, a magic word while alive, a debug level (20 from
// construction), and a node in the one process-wide object tree, which
// gives ownership (destroying an object destroys everything registered
// under it, newest first), lookup by name and recursive walks.
//
// CObjectTree: the tree node. Children are a list of cells from the
// framework heap, newest first. Until CObjectTree::Initialize installs the
// (recursive) tree lock, the tree is used without one: single-threaded
// start-up only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/dbg_base.h"

// The framework magic word, also the boot handshake word.
inline constexpr uint32_t kRuzMagic = 0x52555A2Au;  // "RUZ*", also the host handshake word
inline constexpr size_t kObjectNameBytes = 32;

using RuzOutputter = int (*)(const char*, ...);

class CObject;

class CObjectTree : public CDbgBase {
public:
    CObjectTree(CObject* owner, CObjectTree* parent);
    ~CObjectTree() override;

    static CObjectTree* Base();
    static CObjectTree* Initialize(void (*get)(void*), void (*give)(void*), void* handle);
    CObjectTree* Child(int index) const;
    CObjectTree* Match(int (*fn)(CObject*, void*), void* arg);

    CObjectTree* ParentNode() const { return mParent; }
    CObject* Owner() const { return mOwner; }
    int ChildCount() const { return mChildCount; }

    // The tree lock as installed (no-ops before Initialize).
    static void Lock();
    static void Unlock();

    // Class-wide tree state.
    static CObjectTree* base;
    static void (*MutexGet)(void*);
    static void (*MutexGive)(void*);
    static void* mutexHandle;

private:
    struct sCell {
        CObjectTree* child;
        sCell* next;
    };
    friend class CObject;

    template <typename Visit>
    bool Walk(Visit visit);  // pre-order over the nodes below this one; stops when visit returns true
    void Unlink(CObjectTree* child);
    void DestroyChildren();

    CObjectTree* mParent;
    CObject* mOwner;
    sCell* mHead;
    int mChildCount;
};

class CObject : public CDbgBase {
public:
    CObject(const char* name, CObject* parent);
    ~CObject() override;
    virtual void Info() const;  // slot 4

    const char* Name() const { return mName; }
    CObject* Parent() const;
    int ChildTot() const;
    CObject* Child(int index) const;
    CObjectTree* TreeNode() const { return mNode; }

    static CObject* GetByName(const char* name);
    static bool IsObject(const void* p);

    void Info(RuzOutputter out);
    void InfoRecursive(RuzOutputter out);
    void DbgRecursiveSet(int level);
    static int StringDelimiter(RuzOutputter out, const char* title);

    char* NameAppend(char* buf, const char* suffix) const;
    char* NameAppend(char* buf, const char* suffix, int n) const;
    char* NameAppend(char* buf, int n, const char* suffix) const;

    static int InfoOutputterNull(const char*, ...);
    static RuzOutputter infoOutputterDefault;

protected:
    RuzOutputter Out() const { return mInfoOutputter; }

private:
    void SetOutputter(RuzOutputter out);

    uint32_t mMagic;
    CObjectTree* mNode;
    char mName[kObjectNameBytes];
    RuzOutputter mInfoOutputter;
};

// The conventional top of the application's objects.
class CRoot : public CObject {
public:
    static CRoot* Instance();
    ~CRoot() override;
    static CRoot* instance;

private:
    CRoot();
};

template <typename Visit>
inline bool CObjectTree::Walk(Visit visit) {
    for (sCell* c = mHead; c; c = c->next) {
        if (visit(c->child)) return true;
        if (c->child->Walk(visit)) return true;
    }
    return false;
}
