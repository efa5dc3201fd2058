// The debug agent's commands run on request messages in memory, at the
// offsets of this build's handles (4 bytes, 8 in the video encoder).
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "fixture.h"
#include "framework/config/build.h"
#include "framework/debug/debug_agent.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"

namespace fwtest {
namespace {

constexpr uint32_t H = kRuzBuild.debugHandleBytes;

// A request message: 128 bytes unless said otherwise.
struct Msg {
    std::vector<uint8_t> b;
    explicit Msg(uint16_t cmd, uint32_t bytes = 128, bool verbose = false) : b(bytes, 0) {
        std::memcpy(&b[4], &cmd, 2);
        b[6] = 0xEE;
        uint32_t v = verbose;
        std::memcpy(&b[8], &v, 4);
    }
    Msg& u32(uint32_t off, uint32_t v) {
        std::memcpy(&b[off], &v, 4);
        return *this;
    }
    Msg& handle(uint32_t off, uint64_t h) {
        std::memcpy(&b[off], &h, H);
        return *this;
    }
    Msg& text(uint32_t off, const char* s) {
        std::memcpy(&b[off], s, std::strlen(s) + 1);
        return *this;
    }
    uint16_t status() const {
        uint16_t s;
        std::memcpy(&s, &b[6], 2);
        return s;
    }
    uint32_t get32(uint32_t off) const {
        uint32_t v;
        std::memcpy(&v, &b[off], 4);
        return v;
    }
    uint64_t getHandle(uint32_t off) const {
        uint64_t v = 0;
        std::memcpy(&v, &b[off], H);
        return v;
    }
    std::string str(uint32_t off) const { return reinterpret_cast<const char*>(&b[off]); }
};

uint64_t handleOf(const void* p) {
    const uint64_t a = reinterpret_cast<uintptr_t>(p);
    return H == 8 ? a : (a & 0xFFFFFFFFu);
}

class CProbe : public CObject {
public:
    using CObject::CObject;
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long,
                                 unsigned long long) override {
        seen = a + b;
        return seen;
    }
    unsigned long long seen = 0;
};

class CExtendedAgent : public CDebugAgent {
public:
    using CDebugAgent::CDebugAgent;
    int CustomCmdProcess(sCDebugAgentCmdHdr* msg, unsigned int, unsigned int* argument) override {
        *argument = 0x77;
        return msg->command == 41 ? 0 : CDebugAgent::CustomCmdProcess(msg, 0, argument);
    }
};

const sCFSMElem kTable[] = {
    ruzFsmHeader("Lamp"),
    ruzFsmState(0, "Off"),
    ruzFsmTransition(1, "switch", 1),
    ruzFsmState(1, "On"),
    ruzFsmTransition(1, "switch", 0),
    ruzFsmEnd(),
};

// A small tree: the agent, "Top" with children "A" (child "C") and "B".
struct Tree {
    CDebugAgent* agent;
    CProbe* top;
    CObject *a, *b, *c;
    Tree() {
        agent = new CDebugAgent("DEBUG AGENT", nullptr, 36, nullptr, 0);
        top = new CProbe("Top", nullptr);
        a = new CObject("A", top);
        c = new CObject("C", a);
        b = new CObject("B", top);
    }
    ~Tree() {
        delete top;
        delete agent;
        delete CRoot::instance;
    }
    uint16_t run(Msg& m, uint32_t* argument = nullptr) {
        uint32_t arg = 0x1234;
        agent->Execute(m.b.data(), static_cast<uint32_t>(m.b.size()), argument ? argument : &arg);
        return m.status();
    }
};

TEST(DebugAgent, WalksTheTreeFromTheRoot) {
    Framework f;
    Msg root(4), child(7), child2(7), past(7), byName(5), rootByName(5), count(6);
    std::string rootName, childName, childName2;
    uint64_t topHandle = 0, rootHandle = 0;
    f.run([&] {
        Tree t;
        topHandle = handleOf(t.top);
        EXPECT_EQ(t.run(root), 0);
        rootHandle = root.getHandle(12);
        rootName = root.str(12 + H);
        // The newest top-level object is the top's first child.
        child.handle(12, rootHandle).u32(12 + H, 0);
        EXPECT_EQ(t.run(child), 0);
        childName = child.str(16 + 2 * H);
        child2.handle(12, topHandle).u32(12 + H, 0);
        EXPECT_EQ(t.run(child2), 0);
        childName2 = child2.str(16 + 2 * H);
        past.handle(12, topHandle).u32(12 + H, 2);
        EXPECT_EQ(t.run(past), 0);  // out of range is not an error
        rootByName.text(12, "ROOT");
        EXPECT_EQ(t.run(rootByName), 0);
        byName.text(12, "A");
        EXPECT_EQ(t.run(byName), 0);
        count.handle(12, handleOf(t.a));
        EXPECT_EQ(t.run(count), 0);
    });
    EXPECT_EQ(rootName, "ROOT");
    EXPECT_EQ(root.get32(44 + H), 20u);  // level
    EXPECT_GE(root.get32(48 + H), 2u);   // agent and Top at least
    EXPECT_EQ(child.getHandle(16 + H), topHandle);
    EXPECT_EQ(childName, "Top");
    EXPECT_EQ(child.get32(48 + 2 * H), 20u);
    EXPECT_EQ(child.get32(52 + 2 * H), 2u);
    EXPECT_EQ(childName2, "B");  // newest first
    EXPECT_EQ(past.getHandle(16 + H), 0u);
    EXPECT_EQ(rootByName.getHandle(44), rootHandle);
    EXPECT_EQ(byName.get32(48 + H), 1u);  // A's child count
    EXPECT_EQ(count.get32(12 + H), 1u);
}

// Handles are found among live objects and machines only; names and
// fields are bounded by the message.
TEST(DebugAgent, RefusesWhatItCannotFind) {
    Framework f;
    struct Case {
        const char* what;
        Msg m;
        uint16_t status;
    };
    std::vector<Case> cases;
    f.run([&] {
        Tree t;
        static uint32_t notAnObject[16] = {kRuzMagic, kRuzMagic, kRuzMagic, kRuzMagic};
        cases.push_back({"a non-object", Msg(6).handle(12, handleOf(notAnObject)), 1});
        cases.push_back({"a made-up handle", Msg(11).handle(12, 0x1230), 1});
        cases.push_back({"handle 0 where no root is meant", Msg(6).handle(12, 0), 1});
        cases.push_back({"a machine handle as an object", Msg(17).handle(12, handleOf(t.top)), 1});
        Msg tooLong(5);
        std::memset(&tooLong.b[12], 'x', 32);
        cases.push_back({"a 32-character name", tooLong, 1});
        cases.push_back({"an unknown name", Msg(5).text(12, "Nobody"), 1});
        Msg cutName(5, 14);
        cutName.b[12] = cutName.b[13] = 'A';
        cases.push_back({"a name cut by the message", cutName, 1});
        cases.push_back({"a reply past the message", Msg(7, 24).handle(12, handleOf(t.top)), 1});
        cases.push_back({"an FSM index past the end", Msg(15).u32(12, 5), 1});
        cases.push_back({"SpecialFn of a non-object", Msg(28).u32(12, 0x40), 1});
        cases.push_back({"a header without argument", Msg(6, 12), 1});
        cases.push_back({"commands 20, 23, 24", Msg(23), 0});
        cases.push_back({"command 40", Msg(40), 2});
        for (Case& c : cases) t.run(c.m);
    });
    for (const Case& c : cases) EXPECT_EQ(c.m.status(), c.status) << c.what;
}

TEST(DebugAgent, LevelsAreClampedAndReturnThePreviousOne) {
    Framework f;
    Msg set(12), get(11), recursive(13), fsmSet(18), fsmGet(17), fsmTot(14), fsmIndex(15), fsmName(16);
    int aLevel = 0, cLevel = 0, topLevel = 0;
    uint64_t machine = 0;
    f.run([&] {
        Tree t;
        CFSM fsm("FSM", nullptr);
        void* m = fsm.Create(kTable, nullptr, 0, 2, 0, 10);
        machine = handleOf(m);
        set.handle(12, handleOf(t.top)).u32(12 + H, 300);
        t.run(set);
        get.handle(12, handleOf(t.top));
        t.run(get);
        recursive.handle(12, handleOf(t.a)).u32(12 + H, 1000);
        t.run(recursive);
        aLevel = t.a->DbgLevel();
        cLevel = t.c->DbgLevel();
        topLevel = t.top->DbgLevel();
        fsmSet.handle(12, machine).u32(12 + H, 256);
        t.run(fsmSet);
        fsmGet.handle(12, machine);
        t.run(fsmGet);
        t.run(fsmTot);
        t.run(fsmIndex.u32(12, 0));
        t.run(fsmName.text(12, "Lamp"));
        fsm.Delete(m);
    });
    EXPECT_EQ(set.status(), 0);
    EXPECT_EQ(set.get32(12 + H), 20u);  // the level before
    EXPECT_EQ(get.get32(12 + H), 255u);
    EXPECT_EQ(recursive.get32(12 + H), 20u);
    EXPECT_EQ(aLevel, 255);
    EXPECT_EQ(cLevel, 255);
    EXPECT_EQ(topLevel, 255);
    EXPECT_EQ(fsmSet.status(), 0);
    EXPECT_EQ(fsmSet.get32(12 + H), 10u);
    EXPECT_EQ(fsmGet.get32(12 + H), 255u);
    EXPECT_EQ(fsmTot.get32(12), 1u);
    EXPECT_EQ(fsmIndex.getHandle(16), machine);
    EXPECT_EQ(fsmIndex.str(16 + H), "Lamp");
    EXPECT_EQ(fsmName.getHandle(44), machine);
}

// Text answers go into the request, cut to the size given and to the
// message, always terminated; with size 0 to the log.
TEST(DebugAgent, TextIsCutToItsSizeAndTheMessage) {
    Framework f;
    Msg pools(22, 400), list(8, 600), cut(8, 64), logged(9), special(28, 64, true), custom(41);
    uint32_t customArg = 5;
    std::string log;
    unsigned long long seen = 0;
    f.run([&] {
        CLogger logger(&capturePrint, &captureVsnprint);
        gPrinted.clear();
        Tree t;
        pools.u32(12, 200);
        t.run(pools);
        list.handle(12, 0).u32(12 + H, 500);
        t.run(list);
        cut.handle(12, handleOf(t.top)).u32(12 + H, 1000);
        t.run(cut);
        logged.handle(12, handleOf(t.b)).u32(12 + H, 0);
        t.run(logged);
        special.u32(12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t.top)));
        std::memcpy(&special.b[16], "\x02\0\0\0\0\0\0\0\x03", 9);
        t.run(special);
        seen = t.top->seen;
        CExtendedAgent extended("X AGENT", nullptr, 36, nullptr, 0);
        extended.Execute(custom.b.data(), static_cast<uint32_t>(custom.b.size()), &customArg);
        log = gPrinted;
    });
    const std::string poolText = pools.str(16);
    EXPECT_EQ(poolText.size(), 199u);
    EXPECT_NE(poolText.find("  Queues: Total: "), std::string::npos);
    const std::string tree = list.str(16 + H);
    EXPECT_NE(tree.find("  [000] + "), std::string::npos) << tree;
    EXPECT_NE(tree.find("- ROOT"), std::string::npos) << tree;
    EXPECT_NE(tree.find("|+ "), std::string::npos) << tree;
    EXPECT_NE(tree.find("||+ "), std::string::npos) << tree;  // C under A under Top
    EXPECT_EQ(cut.str(16 + H).size(), 64u - (16 + H) - 1);
    EXPECT_NE(log.find("OBJECT: B child of Top"), std::string::npos) << log;
    EXPECT_EQ(seen, 5u);
    EXPECT_NE(log.find("DEBUG AGENT: SPECIAL FN - object: "), std::string::npos) << log;
    EXPECT_NE(log.find(" - return = 5 \n"), std::string::npos) << log;
    EXPECT_EQ(custom.status(), 0);
    EXPECT_EQ(customArg, 0x77u);
}

// The class lines of an object's Info reach the host's text, not the
// console: an object's Info (9), a subtree's (10), the interrupt
// statistics (21).
TEST(DebugAgent, InfoTextCarriesTheClassLines) {
    Framework f;
    Msg isrInfo(9, 600), sharedInfo(9, 600), recursive(10, 1500), stats(21, 600);
    std::string console;
    f.run([&] {
        CLogger logger(&capturePrint, &captureVsnprint);
        gPrinted.clear();
        Tree t;
        auto* isr = new CISRManager("ISRManager", t.top, 4);
        auto* shared = new CSharedMemory("SharedMemoryManager", t.top, nullptr, 0, 0);
        t.run(isrInfo.handle(12, handleOf(isr)).u32(12 + H, 580));
        t.run(sharedInfo.handle(12, handleOf(shared)).u32(12 + H, 580));
        t.run(recursive.handle(12, handleOf(t.top)).u32(12 + H, 1480));
        t.run(stats.u32(12, 580));
        console = gPrinted;
    });
    EXPECT_NE(isrInfo.str(16 + H).find("OBJECT: ISRManager child of Top"), std::string::npos);
    EXPECT_NE(isrInfo.str(16 + H).find("  IRQs lines = 4\n"), std::string::npos) << isrInfo.str(16 + H);
    EXPECT_NE(sharedInfo.str(16 + H).find("  Number of outstanding allocations = 0\n"), std::string::npos)
        << sharedInfo.str(16 + H);
    EXPECT_NE(recursive.str(16 + H).find("  Total number of successful allocations = 0\n"), std::string::npos);
    EXPECT_NE(recursive.str(16 + H).find("  IRQs lines = 4\n"), std::string::npos);
    EXPECT_NE(stats.str(16).find("  Interrupts enabled: "), std::string::npos) << stats.str(16);
    EXPECT_EQ(console.find("IRQs lines"), std::string::npos) << console;
    EXPECT_EQ(console.find("allocations"), std::string::npos) << console;
}

}  // namespace
}  // namespace fwtest
