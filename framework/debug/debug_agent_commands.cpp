// The agent's commands. A request is read through sRequest, which keeps
// every access inside the message's length; handles become objects or
// machines only through a look-up among the live ones.
//
// Handles are the low 32 bits of the address (the whole address where the
// build's handles are 64 bits wide); every field after a handle moves by
// the handle's width. The root is the tree's top: its children are the
// top-level objects (the root itself aside), then the root's own.
#include <stdio.h>
#include <string.h>

#include "framework/config/build.h"
#include "framework/debug/debug_agent.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/statemachine/fsm.h"

namespace {

constexpr uint32_t H = kRuzBuild.debugHandleBytes;  // 4, or 8 in the video encoder
constexpr uint32_t kMaxIndent = 9;
constexpr size_t kMaxName = kDebugAgentNameBytes - 1;

enum : uint16_t {
    kCmdConfiguration = 0,
    kCmdCpuUse1 = 1,
    kCmdCpuUse2 = 2,
    kCmdTaskList = 3,
    kCmdRootGet = 4,
    kCmdObjectByName = 5,
    kCmdChildrenTot = 6,
    kCmdChildByIndex = 7,
    kCmdObjectList = 8,
    kCmdObjectInfo = 9,
    kCmdObjectInfoRecursive = 10,
    kCmdDebugLevelGet = 11,
    kCmdDebugLevelSet = 12,
    kCmdDebugLevelSetRecursive = 13,
    kCmdFsmTot = 14,
    kCmdFsmByIndex = 15,
    kCmdFsmByName = 16,
    kCmdFsmDebugLevelGet = 17,
    kCmdFsmDebugLevelSet = 18,
    kCmdFsmLog = 19,
    kCmdNothing20 = 20,
    kCmdIsrStats = 21,
    kCmdPoolStatus = 22,
    kCmdNothing23 = 23,
    kCmdNothing24 = 24,
    kCmdMmuLog = 25,
    kCmdUnitTestStatus = 26,
    kCmdEnvironmentGet = 27,
    kCmdSpecialFn = 28,
};

// One request in the channel's message memory, every access bounded by its length.
struct sRequest {
    uint8_t* m;
    uint32_t length;
    bool has(uint32_t offset, uint32_t bytes) const { return offset <= length && bytes <= length - offset; }
    uint32_t u32(uint32_t offset) const {
        uint32_t v = 0;
        if (has(offset, 4)) memcpy(&v, m + offset, 4);
        return v;
    }
    uint64_t u64(uint32_t offset) const {
        uint64_t v = 0;
        if (has(offset, 8)) memcpy(&v, m + offset, 8);
        return v;
    }
    uint64_t handle(uint32_t offset) const { return H == 8 ? u64(offset) : u32(offset); }
    void put32(uint32_t offset, uint32_t v) const {
        if (has(offset, 4)) memcpy(m + offset, &v, 4);
    }
    void putHandle(uint32_t offset, const void* p) const {
        const uint64_t v = reinterpret_cast<uintptr_t>(p);
        if (H == 8 && has(offset, 8)) memcpy(m + offset, &v, 8);
        if (H == 4) put32(offset, static_cast<uint32_t>(v));
    }
    void putName(uint32_t offset, const char* name) const {
        if (!has(offset, kDebugAgentNameBytes)) return;
        memset(m + offset, 0, kDebugAgentNameBytes);
        if (name) memcpy(m + offset, name, strnlen(name, kMaxName));
    }
    // A NUL-terminated name of at most 31 characters at `offset`; null when
    // it is longer or runs past the message.
    const char* name(uint32_t offset) const {
        if (offset >= length) return nullptr;
        const size_t room = length - offset < kDebugAgentNameBytes ? length - offset : kDebugAgentNameBytes;
        const void* end = memchr(m + offset, 0, room);
        return end ? reinterpret_cast<const char*>(m + offset) : nullptr;
    }
};

struct sHandle {
    uint64_t value;
    uint32_t width;
};

bool matchesHandle(const void* p, sHandle h) {
    const uint64_t a = reinterpret_cast<uintptr_t>(p);
    return h.width == 8 ? a == h.value : (a & 0xFFFFFFFFu) == h.value;
}

CObject* rootObject() { return CRoot::instance; }

// The live object a handle names, found in the tree; null for anything else.
CObject* objectOf(uint64_t handle, bool zeroIsRoot, uint32_t width = H) {
    if (handle == 0) return zeroIsRoot ? rootObject() : nullptr;
    CObjectTree* base = CObjectTree::base;
    if (!base) return nullptr;
    sHandle h{handle, width};
    CObjectTree* found = base->Match(
        [](CObject* o, void* k) { return matchesHandle(o, *static_cast<sHandle*>(k)) && CObject::IsObject(o) ? 0 : 1; },
        &h);
    return found ? found->Owner() : nullptr;
}

// The live machine a handle names, found in the registry.
void* machineOf(uint64_t handle) {
    CFSM* fsm = CFSM::instance;
    if (!fsm || handle == 0) return nullptr;
    for (int i = 0; i < fsm->TotGet(); ++i) {
        void* m = fsm->FSMByIndexGet(i);
        if (m && matchesHandle(m, {handle, H})) return m;
    }
    return nullptr;
}

// Children as the host sees them: the root stands for the tree's top.
int childCount(CObject* o) {
    if (o != rootObject() || !CObjectTree::base) return o->ChildTot();
    return CObjectTree::base->ChildCount() - 1 + o->ChildTot();
}

CObject* childOf(CObject* o, int index) {
    if (index < 0) return nullptr;
    if (o != rootObject() || !CObjectTree::base) return o->Child(index);
    CObjectTree* base = CObjectTree::base;
    for (int i = 0, k = 0; i < base->ChildCount(); ++i) {
        CObjectTree* node = base->Child(i);
        if (!node || node->Owner() == o) continue;
        if (k++ == index) return node->Owner();
    }
    return o->Child(index - (base->ChildCount() - 1));
}

uint32_t clampLevel(uint32_t level) { return level > kDbgLevelHostMax ? kDbgLevelHostMax : level; }

const char* environmentName() { return CEnvironment::instance ? CEnvironment::instance->Name() : kRuzBuild.imageName; }

}  // namespace

// The text target of one command: the request from `offset` on, at most
// `size` bytes (cut to the message), or the log when the size is 0.
class CDebugAgentText {
public:
    CDebugAgentText(const sRequest& r, uint32_t sizeOffset, uint32_t textOffset, bool logged)
        : mOk(true), mOut(nullptr) {
        const uint32_t size = r.u32(sizeOffset);
        if (!r.has(sizeOffset, 4)) {
            mOk = false;
            return;
        }
        if (size == 0) {
            mOut = logged ? &CLogger::Print : nullptr;
            return;
        }
        if (textOffset >= r.length) {
            mOk = false;
            return;
        }
        const uint32_t room = r.length - textOffset;
        CDebugAgent::debugBuffer = reinterpret_cast<char*>(r.m + textOffset);
        CDebugAgent::debugBufferAvailable = size < room ? size : room;
        CDebugAgent::debugBuffer[0] = '\0';
        mOut = &CDebugAgent::Print;
    }
    ~CDebugAgentText() {
        CDebugAgent::debugBuffer = nullptr;
        CDebugAgent::debugBufferAvailable = 0;
    }
    bool ok() const { return mOk; }
    RuzOutputter out() const { return mOut; }

private:
    bool mOk;
    RuzOutputter mOut;
};

namespace {

struct sContext {
    CDebugAgent* agent;
    const sRequest& r;
    bool verbose;
    uint16_t command;
    // A trace or error line, only when the request asks for them.
    template <typename... A>
    void trace(const char* format, A... args) const {
        if (verbose) CLogger::Print(format, agent->Name(), args...);
    }
    int wrongHandle(uint64_t h) const {
        trace("%s: CMD = %x - Wrong component handle : %p\n", command, reinterpret_cast<void*>(h));
        return eCDebugAgentBad;
    }
};

void printObjectList(CObject* from, RuzOutputter out) {
    CObject::StringDelimiter(out, environmentName());
    unsigned long counter = 0;
    char indent[kMaxIndent + 1] = {};
    CDebugAgent::ObjectListInternal(from, &counter, 0, indent, out);
    CObject::StringDelimiter(out, nullptr);
}

void printPoolStatus(RuzOutputter out, bool logged) {
    CObject::StringDelimiter(out, "Pools");
    auto pool = [&](const char* what, const CRTOSObjectPool* p) {
        out("  %s: Total: %zd, Available = %d\n", what, p ? static_cast<size_t>(p->Count()) : size_t{0},
            p ? static_cast<int>(p->Available()) : 0);
    };
    pool("Queues", CQueuePool::instance);
    pool("Mailboxes", CMailboxPool::instance);
    const CSignalPool* s = CSignalPool::instance;
    const int signalsFree = s ? static_cast<int>(s->Free()) : 0;
    if (logged) out("  Signals: Total: %d, Available = %d\n", s ? static_cast<int>(s->Total()) : 0, signalsFree);
    else out("  Signals: Total: %zd, Available = %d\n", s ? static_cast<size_t>(s->Total()) : size_t{0}, signalsFree);
    pool("Mutexes", CResourcePool::instance);
    pool("Semaphores", CSemaphorePool::instance);
    if (CSemaphorePool::instance) out("  Semaphore pool watermark = %u\n", CSemaphorePool::instance->Watermark());
    CObject::StringDelimiter(out, nullptr);
}

void printConfiguration(RuzOutputter out) {
    if (CEnvironment* env = CEnvironment::instance) env->Configuration(out, true);
}

void printIsrStats(RuzOutputter out) {
    if (CISRManager::instance) CISRManager::instance->Stats(out, environmentName(), true);
}

void printMmuLog(RuzOutputter out) {
    CObject::StringDelimiter(out, "MMU");
    CMMU* mmu = CMMU::instance;
    if (mmu && mmu->GetLoggerInstance()) mmu->GetLoggerInstance()->MmuLog(true, out);
    else if (mmu) mmu->Log(out);
    CObject::StringDelimiter(out, nullptr);
}

// Commands whose whole answer is text.
int textCommand(const sContext& c) {
    const bool withHandle = c.command >= kCmdObjectList && c.command <= kCmdObjectInfoRecursive;
    const bool fsmLog = c.command == kCmdFsmLog;
    const uint32_t sizeAt = withHandle || fsmLog ? 12 + H : 12;
    const bool loggedWhenVerbose = c.command == kCmdIsrStats || c.command == kCmdPoolStatus || c.command == kCmdMmuLog;
    CObject* object = nullptr;
    void* machine = nullptr;
    if (withHandle) {
        const uint64_t h = c.r.handle(12);
        object = objectOf(h, c.command != kCmdObjectInfo);
        if (!object) return c.wrongHandle(h);
    }
    if (fsmLog) {
        const uint64_t h = c.r.handle(12);
        machine = machineOf(h);
        if (!machine) {
            c.trace("%s: CMD = %x - Wrong FSM handle : %p\n", c.command, reinterpret_cast<void*>(h));
            return eCDebugAgentBad;
        }
    }
    CDebugAgentText text(c.r, sizeAt, sizeAt + 4, !loggedWhenVerbose || c.verbose);
    if (!text.ok()) return eCDebugAgentBad;
    RuzOutputter out = text.out();
    if (!out) return eCDebugAgentDone;
    switch (c.command) {
        case kCmdConfiguration: printConfiguration(out); break;
        case kCmdCpuUse1:
        case kCmdCpuUse2:
            if (CTaskPool::instance) CTaskPool::instance->RTOSStats(true, out, environmentName(), true);
            break;
        case kCmdTaskList:
            if (CTaskPool::instance) CTaskPool::instance->List(out, environmentName(), true);
            break;
        case kCmdObjectList: printObjectList(object, out); break;
        case kCmdObjectInfo: object->Info(out); break;
        case kCmdObjectInfoRecursive: object->InfoRecursive(out); break;
        case kCmdFsmLog: CFSM::instance->Log(machine, out); break;
        case kCmdIsrStats: printIsrStats(out); break;
        case kCmdPoolStatus: printPoolStatus(out, out == &CLogger::Print); break;
        case kCmdMmuLog: printMmuLog(out); break;
        default: break;
    }
    return eCDebugAgentDone;
}

// Handle, name, level and child count of one object at `at` (fields as
// commands 4 and 27 lay them).
void describe(const sRequest& r, uint32_t at, CObject* o) {
    r.putHandle(at, o);
    r.putName(at + H, o->Name());
    r.put32(at + H + kDebugAgentNameBytes, static_cast<uint32_t>(o->DbgLevel()));
    r.put32(at + H + kDebugAgentNameBytes + 4, static_cast<uint32_t>(childCount(o)));
}

int objectCommand(const sContext& c) {
    const sRequest& r = c.r;
    switch (c.command) {
        case kCmdRootGet:
        case kCmdEnvironmentGet: {
            CObject* o = c.command == kCmdRootGet ? rootObject() : CEnvironment::instance;
            if (!o || !r.has(12, H + kDebugAgentNameBytes + 8)) return eCDebugAgentBad;
            describe(r, 12, o);
            if (c.command == kCmdRootGet) c.trace("%s: ROOT GET - Root handle : %p\n", static_cast<void*>(o));
            else c.trace("%s: ENV GET - Environment handle : %p\n", static_cast<void*>(o));
            return eCDebugAgentDone;
        }
        case kCmdObjectByName: {
            const char* name = r.name(12);
            if (!name) {
                c.trace("%s: CMD = %x - String name too long [> %d]\n", c.command, static_cast<int>(kMaxName));
                return eCDebugAgentBad;
            }
            CObject* o = CObject::GetByName(name);
            if (!o || !r.has(44, H + 8)) {
                c.trace("%s: CMD = %x - No object with such name : %s\n", c.command, name);
                return eCDebugAgentBad;
            }
            c.trace("%s: OBJECT BY NAME - handle : %p, name %s\n", static_cast<void*>(o), o->Name());
            r.putHandle(44, o);
            r.put32(44 + H, static_cast<uint32_t>(o->DbgLevel()));
            r.put32(48 + H, static_cast<uint32_t>(childCount(o)));
            return eCDebugAgentDone;
        }
        default: break;
    }
    const uint64_t h = r.handle(12);
    const bool zeroIsRoot = c.command == kCmdDebugLevelSetRecursive;
    CObject* o = r.has(12, H) ? objectOf(h, zeroIsRoot) : nullptr;
    if (!o) return c.wrongHandle(h);
    const uint32_t after = 12 + H;
    switch (c.command) {
        case kCmdChildrenTot:
            if (!r.has(after, 4)) return eCDebugAgentBad;
            r.put32(after, static_cast<uint32_t>(childCount(o)));
            c.trace("%s: CHILDREN TOT - handle : %p [%s], children %d\n", static_cast<void*>(o), o->Name(),
                    childCount(o));
            return eCDebugAgentDone;
        case kCmdChildByIndex: {
            const uint32_t child = after + 4;
            if (!r.has(after, 4) || !r.has(child, H + kDebugAgentNameBytes + 8)) return eCDebugAgentBad;
            const int index = static_cast<int>(r.u32(after));
            const int count = childCount(o);
            CObject* k = index >= 0 && index < count ? childOf(o, index) : nullptr;
            if (!k) {
                r.putHandle(child, nullptr);
                r.putName(child + H, nullptr);
                c.trace("%s:  CMD = %x - handle : %p [%s] - Wrong child index: %d > %d\n", c.command,
                        static_cast<void*>(o), o->Name(), index, count);
                return eCDebugAgentDone;
            }
            describe(r, child, k);
            c.trace("%s: CHILD BY INDEX - handle : %p [%s], child[%03d] %p [%s]\n", static_cast<void*>(o), o->Name(),
                    index, static_cast<void*>(k), k->Name());
            return eCDebugAgentDone;
        }
        case kCmdDebugLevelGet:
            if (!r.has(after, 4)) return eCDebugAgentBad;
            r.put32(after, static_cast<uint32_t>(o->DbgLevel()));
            c.trace("%s: GET DEBUG LEVEL - object: %p - level = %d\n", static_cast<void*>(o), o->DbgLevel());
            return eCDebugAgentDone;
        case kCmdDebugLevelSet:
        case kCmdDebugLevelSetRecursive: {
            if (!r.has(after, 4)) return eCDebugAgentBad;
            const int level = static_cast<int>(clampLevel(r.u32(after)));
            const int before = o->DbgLevelSet(level);
            if (c.command == kCmdDebugLevelSetRecursive) {
                o->DbgRecursiveSet(level);
                c.trace("%s: SET RECURSIVE DEBUG LEVEL - root: %p - level = %d\n", static_cast<void*>(o), level);
            } else {
                c.trace("%s: SET DEBUG LEVEL - object: %p - level = %d [before = %d]\n", static_cast<void*>(o), level,
                        before);
            }
            r.put32(after, static_cast<uint32_t>(before));
            return eCDebugAgentDone;
        }
        default: return eCDebugAgentBad;
    }
}

int fsmCommand(const sContext& c) {
    const sRequest& r = c.r;
    CFSM* fsm = CFSM::instance;
    switch (c.command) {
        case kCmdFsmTot: {
            const int count = fsm ? fsm->TotGet() : 0;
            if (!r.has(12, 4)) return eCDebugAgentBad;
            r.put32(12, static_cast<uint32_t>(count));
            if (c.verbose) CLogger::Print("FSM TOT = %d\n", count);
            return eCDebugAgentDone;
        }
        case kCmdFsmByIndex: {
            if (!r.has(12, 4) || !r.has(16, H + kDebugAgentNameBytes)) return eCDebugAgentBad;
            const uint32_t index = r.u32(12);
            const size_t count = fsm ? static_cast<size_t>(fsm->TotGet()) : 0;
            void* m = index < count ? fsm->FSMByIndexGet(static_cast<int>(index)) : nullptr;
            r.putHandle(16, m);
            r.putName(16 + H, m ? fsm->NameGet(m) : nullptr);
            if (!m) {
                c.trace("%s:  CMD = %x - Wrong FSM index: %u > %zu\n", c.command, index, count);
                return eCDebugAgentBad;
            }
            c.trace("%s: FSM BY INDEX - FSM[%03d] %p [%s]\n", static_cast<int>(index), m, fsm->NameGet(m));
            return eCDebugAgentDone;
        }
        case kCmdFsmByName: {
            const char* name = r.name(12);
            if (!name) {
                c.trace("%s: CMD = %x - String name too long [> %d]\n", c.command, static_cast<int>(kMaxName));
                return eCDebugAgentBad;
            }
            void* m = fsm ? fsm->FSMByNameGet(name) : nullptr;
            if (!m || !r.has(44, H)) {
                c.trace("%s: CMD = %x - No object with such name : %s\n", c.command, name);
                return eCDebugAgentBad;
            }
            r.putHandle(44, m);
            c.trace("%s: FSM BY NAME - handle : %p, name %s\n", m, name);
            return eCDebugAgentDone;
        }
        default: break;
    }
    const uint64_t h = r.handle(12);
    void* m = r.has(12 + H, 4) ? machineOf(h) : nullptr;
    if (!m) return c.wrongHandle(h);
    const uint32_t after = 12 + H;
    if (c.command == kCmdFsmDebugLevelGet) {
        const int level = fsm->DebugLevelGet(m);
        r.put32(after, static_cast<uint32_t>(level));
        c.trace("%s: GET FSM DEBUG LEVEL - handle: %p [%s] - level = %d\n", m, fsm->NameGet(m), level);
        return eCDebugAgentDone;
    }
    const int level = static_cast<int>(clampLevel(r.u32(after)));
    const int before = fsm->DebugLevelSet(m, level);
    r.put32(after, static_cast<uint32_t>(before));
    c.trace("%s: SET DEBUG LEVEL - FSM: %p [%s] - level = %d [before = %d]\n", m, fsm->NameGet(m), level, before);
    return eCDebugAgentDone;
}

// The environment's unit-test record; without an environment nothing ran.
int unitTestStatus(const sContext& c) {
    if (!c.r.has(12, 16)) return eCDebugAgentBad;
    uint32_t complete = 0, passes = 0, fails = 0, elapsed = 0;
    if (CEnvironment* env = CEnvironment::instance) env->UnitTestStatusGet(&complete, &passes, &fails, &elapsed);
    const uint32_t values[] = {complete, passes, fails, elapsed};
    for (uint32_t i = 0; i < 4; ++i) c.r.put32(12 + 4 * i, values[i]);
    if (c.verbose) {
        CObject::StringDelimiter(&CLogger::Print, nullptr);
        CLogger::Print("Unit Test Status:\n");
        CLogger::Print(" Complete: %s\n", complete ? "Yes" : "No");
        CLogger::Print(" Passes: %4d\n", static_cast<int>(passes));
        CLogger::Print(" Fails:  %4d\n", static_cast<int>(fails));
        CLogger::Print(" Time Elapsed (ms): %d\n", static_cast<int>(elapsed));
        CObject::StringDelimiter(&CLogger::Print, nullptr);
    }
    return eCDebugAgentDone;
}

int specialFn(const sContext& c) {
    const sRequest& r = c.r;
    const uint64_t h = r.u32(12);  // 32 bits in every build
    CObject* o = r.has(16, 32) ? objectOf(h, false, 4) : nullptr;
    if (!o) return c.wrongHandle(h);
    const unsigned long long result = o->SpecialFn(r.u64(16), r.u64(24), r.u64(32), r.u64(40));
    c.trace("%s: SPECIAL FN - object: %p - return = %llX \n", static_cast<void*>(o), result);
    return eCDebugAgentDone;
}

}  // namespace

void CDebugAgent::ObjectListInternal(CObject* obj, unsigned long* counter, unsigned long depth, char* indent,
                                     RuzOutputter out) {
    const unsigned long bars = depth < kMaxIndent ? depth : kMaxIndent;
    memset(indent, '|', bars);
    indent[bars] = '\0';
    out("  [%03d] %s+ %p - %s\n", static_cast<int>(*counter), indent, static_cast<void*>(obj), obj->Name());
    ++*counter;
    const int count = childCount(obj);
    for (int i = 0; i < count; ++i)
        if (CObject* child = childOf(obj, i)) ObjectListInternal(child, counter, depth + 1, indent, out);
}

void CDebugAgent::Execute(uint8_t* message, uint32_t length, uint32_t* argument) {
    const sRequest r{message, length};
    if (!r.has(6, 2)) return;  // no room even for a status
    uint16_t command = 0;
    memcpy(&command, message + 4, 2);
    const sContext c{this, r, r.u32(8) != 0, command};
    debugBufferFilled = 0;
    int status = eCDebugAgentBad;
    if (!r.has(12, 4)) {
        status = eCDebugAgentBad;
    } else if (command <= kCmdTaskList || (command >= kCmdObjectList && command <= kCmdObjectInfoRecursive) ||
               command == kCmdFsmLog || command == kCmdIsrStats || command == kCmdPoolStatus || command == kCmdMmuLog) {
        status = textCommand(c);
    } else if (command <= kCmdDebugLevelSetRecursive) {
        status = objectCommand(c);
    } else if (command <= kCmdFsmDebugLevelSet) {
        status = fsmCommand(c);
    } else if (command == kCmdNothing20 || command == kCmdNothing23 || command == kCmdNothing24) {
        status = eCDebugAgentDone;
    } else if (command == kCmdUnitTestStatus) {
        status = unitTestStatus(c);
    } else if (command == kCmdEnvironmentGet) {
        status = objectCommand(c);
    } else if (command == kCmdSpecialFn) {
        status = specialFn(c);
    } else {
        unsigned int arg = argument ? *argument : 0;
        status = CustomCmdProcess(reinterpret_cast<sCDebugAgentCmdHdr*>(message), length, &arg);
        if (argument) *argument = arg;
    }
    const auto st = static_cast<uint16_t>(status);
    memcpy(message + 6, &st, 2);
}
