#include <string>
#include <vector>

#include "capture.h"
#include "fixture.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace fwtest {
namespace {

// What the handlers and callbacks saw, in order.
struct Trace {
    CFSM* fsm = nullptr;
    void* machine = nullptr;
    std::vector<std::string> events;
    std::vector<int> posts;  // results of posts made from inside a handler
    int extraPosts = 0;      // how many a handler posts on the first entry into state 1
    bool failEntry = false;
};

Trace* gTrace;

void note(const std::string& s) { gTrace->events.push_back(s); }
void callback(void*, int status) { note("cb " + std::to_string(status)); }

int exit0(void*, int r) {
    note("exit0 " + std::to_string(r));
    return 0;
}
int entry0(void*, int r) {
    note("entry0 " + std::to_string(r));
    return 0;
}
int entry1(void* c, int r) {
    auto* t = static_cast<Trace*>(c);
    note("entry1 " + std::to_string(r));
    for (int i = 0; i < t->extraPosts; ++i) t->posts.push_back(t->fsm->PostCallback(t->machine, 2, &callback));
    t->extraPosts = 0;
    return t->failEntry ? -1 : 0;
}
int exit1(void*, int r) {
    note("exit1 " + std::to_string(r));
    return 0;
}

const sCFSMElem kTable[] = {
    ruzFsmHeader("TwoStates"),
    ruzFsmState(0, "Zero", &entry0, &exit0),
    ruzFsmTransition(1, "Go", 1, "One"),
    ruzFsmState(1, "One", &entry1, &exit1),
    ruzFsmTransition(2, "Back", 0, "Zero"),
    ruzFsmTransition(3, "Again", 1, "One"),
    ruzFsmEnd(),
};

struct FsmRig {
    Framework f;
    Trace trace;
    template <typename Body>
    void run(Body body) {
        gTrace = &trace;
        f.run([&] {
            gPrinted.clear();
            CLogger logger(&capturePrint, &captureVsnprint);
            CFSM fsm("FSMMan", nullptr);
            fsm.DbgLevelSet(kDbgLevelError);
            trace.fsm = &fsm;
            body(fsm);
        });
    }
};

TEST(FSM, EventsMoveTheStateAndAnUnknownEventIsStatusOne) {
    FsmRig s;
    std::vector<int> states;
    s.run([&](CFSM& fsm) {
        void* m = fsm.Create(kTable, &s.trace, 0, 4, 0, 10);
        s.trace.machine = m;
        fsm.PostCallback(m, 1, &callback);
        states.push_back(fsm.Get(m));
        fsm.PostCallback(m, 1, &callback);  // state 1 has no event 1
        states.push_back(fsm.Get(m));
        fsm.PostCallback(m, 2, &callback);
        states.push_back(fsm.Get(m));
        EXPECT_STREQ(fsm.GetLabel(m), "Zero");
        EXPECT_EQ(fsm.FSMByNameGet("TwoStates"), m);
        EXPECT_STREQ(fsm.NameGet(m), "TwoStates");
        EXPECT_TRUE(CFSM::IsFSM(m));
        EXPECT_EQ(fsm.TotGet(), 1);
        fsm.Delete(m);
        EXPECT_EQ(fsm.TotGet(), 0);
    });
    EXPECT_EQ(states, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(s.trace.events,
              (std::vector<std::string>{"exit0 0", "entry1 0", "cb 0", "cb 1", "exit1 0", "entry0 0", "cb 0"}));
}

// Invalid tables are refused with their message; a table without a header
// or with an unknown initial state quietly.
TEST(FSM, InvalidTablesAreRefused) {
    const sCFSMElem dupState[] = {ruzFsmHeader("D"), ruzFsmState(0, "A"), ruzFsmState(0, "B"), ruzFsmEnd()};
    const sCFSMElem badDest[] = {ruzFsmHeader("D"), ruzFsmState(0, "A"), ruzFsmTransition(1, "e", 7, "Seven"),
                                 ruzFsmEnd()};
    const sCFSMElem dupTrans[] = {ruzFsmHeader("D"), ruzFsmState(0, "A"), ruzFsmTransition(1, "e", 0),
                                  ruzFsmTransition(1, "e", 0), ruzFsmEnd()};
    const sCFSMElem orphan[] = {ruzFsmHeader("D"), ruzFsmTransition(1, "e", 0), ruzFsmState(0, "A"), ruzFsmEnd()};
    const sCFSMElem noHeader[] = {ruzFsmState(0, "A"), ruzFsmEnd()};
    struct Case {
        const sCFSMElem* table;
        const char* message;
    };
    const Case cases[] = {
        {dupState, "The  [0, A] is duplicated."},
        {badDest, "The transition's destination [0, A] -> [7, Seven] is invalid."},
        {dupTrans, "The  [0, A] -> [0, ] transition is duplicated."},
        {orphan, "Invalid entry type [2]."},
        {noHeader, nullptr},
    };
    FsmRig s;
    s.run([&](CFSM& fsm) {
        for (const Case& c : cases) {
            gPrinted.clear();
            EXPECT_EQ(fsm.Create(c.table, nullptr, 0, 1, 0, 10), nullptr);
            if (c.message) EXPECT_NE(gPrinted.find(c.message), std::string::npos) << gPrinted;
            else EXPECT_EQ(gPrinted, "");
        }
        EXPECT_EQ(fsm.Create(kTable, nullptr, 5, 1, 0, 10), nullptr);  // no state 5
        EXPECT_EQ(fsm.TotGet(), 0);
    });
}

// Queue size 5 gives a ring of 8: the event being processed keeps its slot
// until its callback ran, so a handler can add seven, not eight. The
// added events run after the first one's callback, in order.
TEST(FSM, ReentrantPostsQueueBehindTheCurrentEvent) {
    FsmRig s;
    s.trace.extraPosts = 8;
    s.run([&](CFSM& fsm) {
        void* m = fsm.Create(kTable, &s.trace, 0, 5, 0, 10);
        s.trace.machine = m;
        EXPECT_EQ(fsm.PostCallback(m, 1, &callback), 0);
        EXPECT_EQ(fsm.Get(m), 0);  // the first queued Back ran; the others found no transition in Zero
    });
    EXPECT_EQ(s.trace.posts, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1}));
    ASSERT_GE(s.trace.events.size(), 6u);
    EXPECT_EQ(s.trace.events[2], "cb 0");  // the first event completed before the queued ones
    EXPECT_EQ(s.trace.events[3], "exit1 0");
    EXPECT_EQ(s.trace.events.back(), "cb 1");
}

// Self-transitions count re-entries; leaving to another state hands 0. A
// failing entry handler keeps the old state with status 4 and its message.
TEST(FSM, SelfTransitionsCountReentriesAndFailuresKeepTheState) {
    FsmRig s;
    int stateAfter = -1, setResult = -1, setMissing = -1;
    s.run([&](CFSM& fsm) {
        void* m = fsm.Create(kTable, "Chan0", &s.trace, 1, 2, 0, 10);
        s.trace.machine = m;
        for (int i = 0; i < 3; ++i) fsm.PostCallback(m, 3, nullptr);
        fsm.PostCallback(m, 2, nullptr);
        setResult = fsm.Set(m, 1);  // Zero -> One at once
        setMissing = fsm.Set(m, 9);
        s.trace.failEntry = true;
        fsm.PostCallback(m, 3, [](void*, int status) { note("fail " + std::to_string(status)); });
        stateAfter = fsm.Get(m);
    });
    EXPECT_EQ(s.trace.events,
              (std::vector<std::string>{"exit1 1", "entry1 1", "exit1 2", "entry1 2", "exit1 3", "entry1 3", "exit1 0",
                                        "entry0 0", "exit0 0", "entry1 0", "exit1 1", "entry1 1", "fail 4"}));
    EXPECT_EQ(setResult, 0);
    EXPECT_EQ(setMissing, 1);
    EXPECT_EQ(stateAfter, 1);
    EXPECT_NE(gPrinted.find("ERR: "), std::string::npos);
    EXPECT_NE(gPrinted.find("Chan0: STATUS ENTERING FAILED (3, Again): [1, One]->[1, One]"), std::string::npos)
        << gPrinted;
}

// Which handler fails decides the status; the state stays, and the
// handlers before the failing one have run.
TEST(FSM, AFailingHandlerGivesItsStatus) {
    static int failing;  // 1 exit, 2 action, 3 entry
    static std::string ran;
    const sCFSMElem table[] = {
        ruzFsmHeader("Fail"),
        ruzFsmState(0, "A", nullptr,
                    [](void*, int) {
                        ran += "x";
                        return failing == 1 ? -1 : 0;
                    }),
        ruzFsmTransition(1, "go", 1, "B",
                         [](void*) {
                             ran += "a";
                             return failing == 2 ? -1 : 0;
                         }),
        ruzFsmState(1, "B",
                    [](void*, int) {
                        ran += "e";
                        return failing == 3 ? -1 : 0;
                    }),
        ruzFsmEnd(),
    };
    struct Case {
        int failing;
        int status;
        const char* ran;
        const char* message;
    };
    const Case cases[] = {
        {1, 2, "x", "Fail: STATUS EXITING FAILED (1, go): [0, A]->[1, B]"},
        {2, 3, "xa", "Fail: ACTION FAILED (1, go): [0, A]->[1, B]"},
        {3, 4, "xae", "Fail: STATUS ENTERING FAILED (1, go): [0, A]->[1, B]"},
        {0, 0, "xae", nullptr},
    };
    FsmRig s;
    s.run([&](CFSM& fsm) {
        for (const Case& c : cases) {
            void* m = fsm.Create(table, nullptr, 0, 1, 0, 10);
            failing = c.failing;
            ran.clear();
            gPrinted.clear();
            static int status;
            status = -1;
            fsm.PostCallback(m, 1, [](void*, int st) { status = st; });
            EXPECT_EQ(status, c.status) << c.failing;
            EXPECT_EQ(ran, c.ran) << c.failing;
            EXPECT_EQ(fsm.Get(m), c.status == 0 ? 1 : 0);
            if (c.message) {
                EXPECT_NE(gPrinted.find(c.message), std::string::npos) << gPrinted;
            }
            fsm.Delete(m);
        }
    });
}

// Set runs its transition at once, even from a callback while the event
// is still being processed; a header without a name matches no lookup.
TEST(FSM, SetRunsAtOnceWhileAnEventIsProcessed) {
    FsmRig s;
    static int setResult;
    static int stateInCallback;
    const sCFSMElem nameless[] = {ruzFsmHeader(nullptr), ruzFsmState(0, "A"), ruzFsmEnd()};
    s.run([&](CFSM& fsm) {
        void* m = fsm.Create(kTable, &s.trace, 0, 2, 0, 10);
        s.trace.machine = m;
        setResult = -1;
        fsm.PostCallback(m, 1, [](void*, int) {
            setResult = gTrace->fsm->Set(gTrace->machine, 0);
            stateInCallback = gTrace->fsm->Get(gTrace->machine);
        });
        void* anonymous = fsm.Create(nameless, "Anon", nullptr, 0, 1, 0, 10);
        ASSERT_NE(anonymous, nullptr);
        EXPECT_STREQ(fsm.NameGet(anonymous), "Anon");
        EXPECT_EQ(fsm.FSMByNameGet("Anon"), nullptr);  // lookups compare the header's name
        EXPECT_EQ(fsm.FSMByIndexGet(0), anonymous);    // newest first
        EXPECT_EQ(fsm.FSMByIndexGet(1), m);
        EXPECT_EQ(fsm.FSMByIndexGet(2), nullptr);
    });
    EXPECT_EQ(setResult, 0);
    EXPECT_EQ(stateInCallback, 0);
}

}  // namespace
}  // namespace fwtest
