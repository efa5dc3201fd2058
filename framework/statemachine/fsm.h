// CFSM: the registry of table-driven state machines. A machine is made from
// a static table of rows (a header, each state followed by its
// transitions, an end row); events run to completion one at a time in
// posting order through a small ring, so an event posted from a handler or
// a callback only queues and runs after the current one.
//
// A machine has no lock: its events come from its owner's task. The
// registry's list is guarded by a framework mutex for creation and
// deletion only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

enum eCFSMElemKind : int32_t {
    eCFSMHeader = 0,
    eCFSMState = 1,
    eCFSMTransition = 2,
    eCFSMEnd = 3,
};

using CFSMHandler = int (*)(void* context, int reentries);
using CFSMAction = int (*)(void* context);
using CFSMCallback = void (*)(void* context, int status);

// One table row; which fields count depends on the kind. The id (or the
// header's name), the name, the third and the fourth field and the action
// keep their places in every kind.
struct sCFSMElem {
    int32_t kind;
    intptr_t id;        // state or event id; the header's name (const char*)
    const char* name;   // state or event name
    intptr_t third;     // entry handler, or next-state id
    intptr_t fourth;    // exit handler, or next-state name
    CFSMAction action;  // transition action
};

// Row builders for readable tables.
constexpr sCFSMElem ruzFsmHeader(const char* name) {
    return {eCFSMHeader, reinterpret_cast<intptr_t>(name), nullptr, 0, 0, nullptr};
}
constexpr sCFSMElem ruzFsmState(int id, const char* name, CFSMHandler entry = nullptr, CFSMHandler exit = nullptr) {
    return {eCFSMState, id, name, reinterpret_cast<intptr_t>(entry), reinterpret_cast<intptr_t>(exit), nullptr};
}
constexpr sCFSMElem ruzFsmTransition(int event, const char* name, int next, const char* nextName = nullptr,
                                     CFSMAction action = nullptr) {
    return {eCFSMTransition, event, name, next, reinterpret_cast<intptr_t>(nextName), action};
}
constexpr sCFSMElem ruzFsmEnd() { return {eCFSMEnd, 0, nullptr, 0, 0, nullptr}; }

// Event status codes (callbacks, Set).
enum eCFSMStatus : int {
    eCFSMDone = 0,
    eCFSMNoTransition = 1,
    eCFSMExitFailed = 2,
    eCFSMActionFailed = 3,
    eCFSMEntryFailed = 4,
};

inline constexpr uint32_t kFSMMagic = 0x12483579u;
inline constexpr size_t kFSMNameBytes = 32;

class CFSM : public CObject {
public:
    CFSM(const char* name, CObject* parent);
    ~CFSM() override;
    using CObject::Info;
    void Info() const override;

    void* Create(const sCFSMElem* table, const char* name, void* context, int initialState, unsigned long queueSize,
                 unsigned long, int debugLevel);
    void* Create(const sCFSMElem* table, void* context, int initialState, unsigned long queueSize, unsigned long unused,
                 int debugLevel);
    void Delete(void* machine);

    int PostCallback(void* machine, int event, CFSMCallback callback);
    int Get(void* machine) const;
    const char* GetLabel(void* machine) const;
    int Set(void* machine, int state);
    int DebugLevelGet(void* machine) const;
    int DebugLevelSet(void* machine, int level);
    void Log(void* machine, int (*out)(const char*, ...));

    int TotGet() const;
    const char* NameGet(void* machine) const;
    void* FSMByIndexGet(int i) const;
    void* FSMByNameGet(const char* name) const;
    static bool IsFSM(const void* p);

    static CFSM* instance;

private:
    struct sMachine;
    struct sCell {
        sMachine* machine;
        sCell* next;
    };
    bool Validate(const sCFSMElem* table, unsigned long* states) const;
    int RunTransition(sMachine* m, const sCFSMElem* transition);
    const sCFSMElem* FindTransition(const sMachine* m, int event) const;
    const sCFSMElem* FindState(const sMachine* m, int id) const;

    sCell* mHead;
    int mCount;
    _ruz_mutex* mLock;
    _ruz_mutex mOwnLock;  // when the resource pool is not there
};
