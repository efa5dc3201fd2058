/*
 * Builds state machines from static row tables and runs their events. Create checks the table with
 * Validate, fills a machine block and links it into the registry's list, which the index and name
 * lookups walk. PostCallback puts an event in the machine's ring and, unless a run is already
 * under way, empties the ring: FindTransition picks a row behind the current state and
 * RunTransition calls the handlers. Set goes straight to RunTransition, past the ring. The table
 * is kept by pointer, so it must outlive the machine.
 */
#include "framework/statemachine/fsm.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

CFSM* CFSM::instance;

// The handle points at the name, the first field.
struct CFSM::sMachine {
    char name[kFSMNameBytes];
    uint32_t magic;
    int32_t debugLevel;
    const sCFSMElem* table;
    const sCFSMElem** states;  // null-terminated, in table order
    // Not null once Create has returned, as the initial state was found in the table.
    const sCFSMElem* current;
    int32_t initialState;
    void* context;
    // The capacity is a power of two and the mask is one less, so an index wraps with a plain AND.
    uint32_t capacity, mask;
    // freeSlots tells a full ring from an empty one; the two indexes are equal in both cases.
    uint32_t readIndex, writeIndex, freeSlots;
    uint32_t busy;
    struct sEvent {
        int32_t event;
        CFSMCallback callback;
    } * ring;
    // Self-transitions in a row; a move to another state or an event without a row sets it back to
    // 0.
    uint64_t reentries;
};

namespace {

const char* headerName(const sCFSMElem* table) { return reinterpret_cast<const char*>(table[0].id); }
int stateId(const sCFSMElem* row) { return static_cast<int>(row->id); }
const char* text(const char* s) { return s ? s : ""; }
CFSMHandler entryOf(const sCFSMElem* state) { return reinterpret_cast<CFSMHandler>(state->third); }
CFSMHandler exitOf(const sCFSMElem* state) { return reinterpret_cast<CFSMHandler>(state->fourth); }
int nextOf(const sCFSMElem* t) { return static_cast<int>(t->third); }
const char* nextNameOf(const sCFSMElem* t) { return reinterpret_cast<const char*>(t->fourth); }

// Rounds up to a power of two for the mask: 5 gives 8, 4 stays 4. A size of 0 gives 2, which
// leaves a handler one slot to post into while the running event holds the other.
unsigned long ringCapacity(unsigned long queueSize) {
    unsigned long c = 1;
    while (c < queueSize) c <<= 1;
    return queueSize == 0 ? 2 : c;
}

// Only the end row stops this walk, so Validate's first pass must have found it before.
bool stateExists(const sCFSMElem* table, int id) {
    for (const sCFSMElem* r = table + 1; r->kind != eCFSMEnd; ++r)
        if (r->kind == eCFSMState && stateId(r) == id) return true;
    return false;
}

}  // namespace

CFSM::CFSM(const char* name, CObject* parent) : CObject(name, parent), mHead(nullptr), mCount(0), mLock(nullptr) {
    // The destructor tells a pooled mutex from mOwnLock by its address, so the pool must still be
    // there when a pooled one goes back.
    if (CResourcePool::instance) mLock = CResourcePool::instance->Acquire();
    if (!mLock) {
        ruzMutexInit(&mOwnLock);
        mLock = &mOwnLock;
    }
    if (!instance) instance = this;
}

// Each Delete unlinks the head cell, so the loop ends with an empty list. The lock goes back
// afterwards because Delete takes it.
CFSM::~CFSM() {
    while (mHead) Delete(mHead->machine);
    if (mLock != &mOwnLock) CResourcePool::instance->Return(mLock);
    if (instance == this) instance = nullptr;
}

// Rows are bounded by the end row; a kind outside 0..3 ends the walk as an
// error, so a missing end row is caught at the first stray kind.
bool CFSM::Validate(const sCFSMElem* table, unsigned long* states) const {
    const bool say = DbgLevel() >= kDbgLevelError;
    unsigned long n = 0;
    for (const sCFSMElem* r = table + 1; r->kind != eCFSMEnd; ++r) {
        if (r->kind < eCFSMHeader || r->kind > eCFSMEnd || r->kind == eCFSMHeader) {
            if (say) RUZ_ERR(__FILE__, "Invalid entry type [%d].", r->kind);
            return false;
        }
        if (r->kind == eCFSMState) ++n;
    }
    // The first walk has proved that an end row exists, so the loops below may look ahead.
    const sCFSMElem* r = table + 1;
    while (r->kind == eCFSMState) {
        const sCFSMElem* s = r;
        for (const sCFSMElem* o = s + 1; o->kind != eCFSMEnd; ++o) {
            if (o->kind == eCFSMState && stateId(o) == stateId(s)) {
                if (say) RUZ_ERR(__FILE__, "The  [%d, %s] is duplicated.", stateId(s), text(s->name));
                return false;
            }
        }
        for (++r; r->kind == eCFSMTransition; ++r) {
            for (const sCFSMElem* o = r + 1; o->kind == eCFSMTransition; ++o) {
                // Two rows with the same event but different destinations pass: FindTransition
                // takes the first, and Set can reach the other by its destination.
                if (o->id == r->id && nextOf(o) == nextOf(r)) {
                    if (say)
                        RUZ_ERR(__FILE__, "The  [%d, %s] -> [%d, %s] transition is duplicated.", stateId(s),
                                text(s->name), nextOf(r), text(nextNameOf(r)));
                    return false;
                }
            }
            // RunTransition uses what FindState returns without a null check, so an unknown
            // destination has to be stopped here.
            if (!stateExists(table, nextOf(r))) {
                if (say)
                    RUZ_ERR(__FILE__, "The transition's destination [%d, %s] -> [%d, %s] is invalid.", stateId(s),
                            text(s->name), nextOf(r), text(nextNameOf(r)));
                return false;
            }
        }
    }
    // A transition directly after the header belongs to no state and ends up here.
    if (r->kind != eCFSMEnd) {
        if (say) RUZ_ERR(__FILE__, "Invalid entry type [%d].", r->kind);
        return false;
    }
    *states = n;
    return true;
}

// Returns null for a bad table, an unknown initial state or a failed allocation. The initial
// state's entry handler is not called.
void* CFSM::Create(const sCFSMElem* table, const char* name, void* context, int initialState, unsigned long queueSize,
                   unsigned long, int debugLevel) {
    if (!table || table[0].kind != eCFSMHeader) return nullptr;
    unsigned long n = 0;
    if (!Validate(table, &n) || !stateExists(table, initialState)) return nullptr;
    auto* m = static_cast<sMachine*>(_ruzCalloc(1, sizeof(sMachine)));
    // One entry more than there are states: the zeroed last one ends FindState's loop.
    auto** states = static_cast<const sCFSMElem**>(_ruzCalloc(n + 1, sizeof(sCFSMElem*)));
    const unsigned long capacity = ringCapacity(queueSize);
    auto* ring = static_cast<sMachine::sEvent*>(_ruzCalloc(capacity, sizeof(sMachine::sEvent)));
    auto* cell = static_cast<sCell*>(_ruzMalloc(sizeof(sCell)));
    if (!m || !states || !ring || !cell) {
        _ruzFree(m);
        _ruzFree(states);
        _ruzFree(ring);
        _ruzFree(cell);
        return nullptr;
    }
    const char* given = name ? name : headerName(table);
    // Copies at most 31 characters; the block was zeroed, so the last byte ends the name.
    if (given) strncpy(m->name, given, kFSMNameBytes - 1);
    m->magic = kFSMMagic;
    m->debugLevel = debugLevel;
    m->table = table;
    m->states = states;
    unsigned long k = 0;
    for (const sCFSMElem* r = table + 1; r->kind != eCFSMEnd; ++r) {
        if (r->kind != eCFSMState) continue;
        states[k++] = r;
        if (stateId(r) == initialState && !m->current) m->current = r;
    }
    m->initialState = initialState;
    m->context = context;
    m->capacity = static_cast<uint32_t>(capacity);
    m->mask = m->capacity - 1;
    m->freeSlots = m->capacity;
    m->ring = ring;
    // The cell is linked last, so the list does not hold a half-filled machine.
    CScopedLock lock(mLock);
    cell->machine = m;
    cell->next = mHead;
    mHead = cell;
    ++mCount;
    return m;
}

void* CFSM::Create(const sCFSMElem* table, void* context, int initialState, unsigned long queueSize,
                   unsigned long unused, int debugLevel) {
    return Create(table, nullptr, context, initialState, queueSize, unused, debugLevel);
}

void CFSM::Delete(void* machine) {
    if (!IsFSM(machine)) return;
    auto* m = static_cast<sMachine*>(machine);
    {
        CScopedLock lock(mLock);
        for (sCell** p = &mHead; *p; p = &(*p)->next) {
            // p is the link that leads to the cell, so the head and a later cell are unlinked the
            // same way.
            if ((*p)->machine != m) continue;
            sCell* gone = *p;
            *p = gone->next;
            _ruzFree(gone);
            --mCount;
            break;
        }
    }
    _ruzFree(m->states);
    _ruzFree(m->ring);
    m->magic = 0;
    _ruzFree(m);
}

// The next state row or the end row ends the search, and the first row for the event wins.
const sCFSMElem* CFSM::FindTransition(const sMachine* m, int event) const {
    for (const sCFSMElem* r = m->current + 1; r->kind == eCFSMTransition; ++r)
        if (static_cast<int>(r->id) == event) return r;
    return nullptr;
}

const sCFSMElem* CFSM::FindState(const sMachine* m, int id) const {
    for (const sCFSMElem* const* s = m->states; *s; ++s)
        if (stateId(*s) == id) return *s;
    return nullptr;
}

int CFSM::RunTransition(sMachine* m, const sCFSMElem* t) {
    const sCFSMElem* from = m->current;
    const sCFSMElem* to = FindState(m, nextOf(t));
    // The first self-transition passes 1 to the handlers, the next one 2. The count is stored
    // before they run, so a failed attempt counts too.
    const int reentries = to == from ? static_cast<int>(m->reentries + 1) : 0;
    m->reentries = static_cast<uint64_t>(reentries);
    const char* failed = nullptr;
    int status = eCFSMDone;
    // Exit, action and entry run in this order; the first non-zero answer skips the rest, and an
    // absent handler counts as success.
    if (exitOf(from) && exitOf(from)(m->context, reentries) != 0) {
        failed = "%s: STATUS EXITING FAILED (%d, %s): [%d, %s]->[%d, %s]";
        status = eCFSMExitFailed;
    } else if (t->action && t->action(m->context) != 0) {
        failed = "%s: ACTION FAILED (%d, %s): [%d, %s]->[%d, %s]";
        status = eCFSMActionFailed;
    } else if (entryOf(to) && entryOf(to)(m->context, reentries) != 0) {
        failed = "%s: STATUS ENTERING FAILED (%d, %s): [%d, %s]->[%d, %s]";
        status = eCFSMEntryFailed;
    }
    if (!failed) {
        // The state moves only here. Get called from one of the three handlers still answers the
        // old state, and a failure leaves the machine in it, although the handlers before the
        // failed one have run.
        m->current = to;
        return eCFSMDone;
    }
    if (m->debugLevel >= kDbgLevelError)
        RUZ_ERR(__FILE__, failed, m->name, static_cast<int>(t->id), text(t->name), stateId(from), text(from->name),
                stateId(to), text(to->name));
    return status;
}

// The result tells only whether the event was queued: -1 means a full ring or a handle that is no
// machine. How the transition went reaches the callback as its status.
int CFSM::PostCallback(void* machine, int event, CFSMCallback callback) {
    if (!IsFSM(machine)) return -1;
    auto* m = static_cast<sMachine*>(machine);
    int result = -1;
    if (m->freeSlots) {
        m->ring[m->writeIndex] = {event, callback};
        m->writeIndex = (m->writeIndex + 1) & m->mask;
        --m->freeSlots;
        result = 0;
    }
    // A post from a handler or a callback leaves here; the loop of the outer call takes its event.
    if (m->busy) return result;
    m->busy = 1;
    // The ring is full exactly when the write index has come round to the
    // read index with no free slot: the loop runs on the free count.
    while (m->freeSlots < m->capacity) {
        const sMachine::sEvent e = m->ring[m->readIndex];
        m->readIndex = (m->readIndex + 1) & m->mask;
        const sCFSMElem* t = FindTransition(m, e.event);
        int status;
        if (t) {
            status = RunTransition(m, t);
        } else {
            m->reentries = 0;
            status = eCFSMNoTransition;
        }
        if (e.callback) e.callback(m->context, status);
        // The slot is freed only after the callback, so the running event still counts: with a
        // capacity of 4 its handlers can post three more.
        ++m->freeSlots;
    }
    m->busy = 0;
    return result;
}

int CFSM::Get(void* machine) const { return IsFSM(machine) ? stateId(static_cast<sMachine*>(machine)->current) : -1; }

const char* CFSM::GetLabel(void* machine) const {
    return IsFSM(machine) ? static_cast<sMachine*>(machine)->current->name : nullptr;
}

// Takes the first row that leads to the state, whatever its event, and runs its handlers at once.
// Without such a row nothing runs and the state stays.
int CFSM::Set(void* machine, int state) {
    if (!IsFSM(machine)) return eCFSMNoTransition;
    auto* m = static_cast<sMachine*>(machine);
    for (const sCFSMElem* r = m->current + 1; r->kind == eCFSMTransition; ++r)
        if (nextOf(r) == state) return RunTransition(m, r);
    return eCFSMNoTransition;
}

int CFSM::DebugLevelGet(void* machine) const {
    return IsFSM(machine) ? static_cast<sMachine*>(machine)->debugLevel : 0;
}

int CFSM::DebugLevelSet(void* machine, int level) {
    if (!IsFSM(machine)) return 0;
    auto* m = static_cast<sMachine*>(machine);
    const int previous = m->debugLevel;
    m->debugLevel = level;
    return previous;
}

void CFSM::Log(void*, int (*)(const char*, ...)) {}

int CFSM::TotGet() const { return mCount; }

// The handle is not checked here; null gives null.
const char* CFSM::NameGet(void* machine) const { return static_cast<const char*>(machine); }

// Create adds at the head, so index 0 is the newest machine, and a deletion shifts the older ones
// down by one.
void* CFSM::FSMByIndexGet(int i) const {
    if (i < 0) return nullptr;
    for (sCell* c = mHead; c; c = c->next)
        if (i-- == 0) return c->machine;
    return nullptr;
}

// Compares the header row's name, not the one given to Create. Of several machines made from one
// table the newest is found.
void* CFSM::FSMByNameGet(const char* name) const {
    if (!name) return nullptr;
    for (sCell* c = mHead; c; c = c->next) {
        const char* header = headerName(c->machine->table);
        if (header && strcmp(header, name) == 0) return c->machine;
    }
    return nullptr;
}

// Reads the magic inside the block, so a non-null pointer must lead to readable memory.
bool CFSM::IsFSM(const void* p) { return p && static_cast<const sMachine*>(p)->magic == kFSMMagic; }

void CFSM::Info() const {
    CObject::Info();
    int i = 0;
    for (sCell* c = mHead; c; c = c->next, ++i) {
        const sMachine* m = c->machine;
        Out()("  [%03d] %p - %s - state: %s\n", i, static_cast<const void*>(m), text(headerName(m->table)),
              text(m->current->name));
    }
}
