// Registration, driver matching, notifications and termination.
#include "service_fixture.h"

namespace {

using namespace service_test;

class Registry : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
    }
    void run_long(std::function<void()> body) { run(std::move(body), 50000); }
};

QumbNodePersonality g_nodes[4];

void add_node(QumbNodePersonality* record, QumbService* provider, TestNode* client) {
    *record = {provider, client};
    QumbString* category = QumbString::withCString(client->name_.c_str());
    qumb_driver_register({builtinNodeMatch, builtinNodeStart, record, category});
}

std::string number_property(QumbService* s, const char* key) {
    QumbObject* v = s->copyProperty(key);
    auto* n = qumb_cast<QumbNumber>(v);
    std::string text = n ? std::to_string(n->getValue()) : "none";
    if (v) v->release();
    return text;
}

std::string string_property(QumbService* s, const char* key) {
    QumbObject* v = s->copyProperty(key);
    auto* t = qumb_cast<QumbString>(v);
    std::string text = t ? t->getCStringNoCopy() : "none";
    if (v) v->release();
    return text;
}

// The table attaches each node under its provider when the provider
// registers: a node that registers in its start brings its own nodes up at
// once, before the next node of its provider.
TEST_F(Registry, DriverTableAttachesAndStartsTheTreeInTableOrder) {
    run([] {
        QumbRootService* root = make_root();
        TestNode* a = TestNode::make("a");
        TestNode* b = TestNode::make("b");
        TestNode* c = TestNode::make("c");
        add_node(&g_nodes[0], nullptr, a);
        add_node(&g_nodes[1], nullptr, b);
        add_node(&g_nodes[2], a, c);
        QumbService::addNotification(QumbServiceNotification::Publish,
                                     [](uint32_t, QumbService* s, QumbServiceNotification*) {
                                         note("published " + string_property(s, "name"));
                                         return true;
                                     });
        root->start(nullptr);
        note("a under " + string_property(a->getProvider(), "name") + ", c under " +
             string_property(c->getProvider(), "name") + ", c score " + number_property(c, "score") + ", c category " +
             string_property(c, "category") + ", root workloop shared " +
             (c->getWorkloop() == root->getWorkloop() ? "yes" : "no"));
        note("states " + state_of(root) + " " + state_of(a));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{
                           "published QumbRootService", "start a", "published a", "start c", "published c", "start b",
                           "published b",
                           "a under QumbRootService, c under a, c score 1, c category c, root workloop shared yes",
                           "states 0x20 0x20"}));
}

uint32_t score5(QumbService*, void*) { return 5; }
uint32_t score9(QumbService*, void*) { return 9; }
uint32_t score0(QumbService*, void*) { return 0; }
QumbService* refuse(QumbService*, void*) {
    note("start of score 9 refuses");
    return nullptr;
}
QumbService* make_driver(QumbService* provider, void* name) {
    TestNode* driver = TestNode::make(static_cast<const char*>(name), false);
    return provider->attachClient(driver, nullptr);
}
QumbService* never(QumbService*, void*) {
    note("never started");
    return nullptr;
}

TEST_F(Registry, CandidatesAreTriedByFallingScoreAndEachCategoryGetsOneDriver) {
    run([] {
        QumbNumber* category = QumbNumber::create(1000);
        QumbString* other = QumbString::withCString("other");
        qumb_driver_register({score5, make_driver, const_cast<char*>("five"), category});
        qumb_driver_register({score9, refuse, nullptr, category});
        qumb_driver_register({score0, never, nullptr, category});
        qumb_driver_register({score5, make_driver, const_cast<char*>("other-driver"), other});
        TestNode* device = TestNode::make("device", false);
        device->init(nullptr);
        device->registerService(0);
        QumbArray* children = device->copyRelatives(kQumbServiceChildren);
        for (uint32_t i = 0; i < children->getCount(); ++i) {
            auto* driver = static_cast<TestNode*>(children->getObject(i));
            QumbObject* cat = driver->copyProperty("category");
            note(driver->name_ + " score " + number_property(driver, "score") + " category " +
                 (cat && cat->isEqualTo(category) ? "1000" : string_property(driver, "category")));
            if (cat) cat->release();
        }
        children->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"start of score 9 refuses", "start five", "start other-driver",
                                                 "five score 5 category 1000", "other-driver score 5 category other"}));
}

TEST_F(Registry, RegisteringTwiceMarksReRegisteredAndBuiltinNodesRefuseIt) {
    run([] {
        QumbRootService* root = make_root();
        TestNode* a = TestNode::make("a", false);
        add_node(&g_nodes[0], nullptr, a);
        root->start(nullptr);
        note("after first: a attached " + std::to_string(root->copyRelatives(kQumbServiceChildren)->getCount()));
        root->registerService(0);
        QumbObject* again = root->copyProperty("re-registered");
        note(std::string("re-registered ") + (again == QumbTrueValue() ? "true" : "not set") + ", match " +
             std::to_string(builtinNodeMatch(root, &g_nodes[0])) + ", children " +
             std::to_string(root->copyRelatives(kQumbServiceChildren)->getCount()));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"start a", "after first: a attached 1",
                                                 "re-registered true, match 0, children 1"}));
}

TEST_F(Registry, PublishNotificationSeesEarlierServicesInOrderButNotInactiveOnes) {
    run([] {
        QumbRootService* root = make_root();
        TestNode* first = TestNode::make("first", false);
        TestNode* gone = TestNode::make("gone", false);
        TestNode* second = TestNode::make("second", false);
        for (TestNode* n : {first, gone, second}) {
            root->attachClient(n, nullptr);
            n->registerService(0);
        }
        g_notes.clear();
        gone->terminate();
        QumbServiceNotification* n = QumbService::addNotification(
            QumbServiceNotification::Publish, [](uint32_t type, QumbService* s, QumbServiceNotification*) {
                note("publish " + std::to_string(type) + " " + static_cast<TestNode*>(s)->name_);
                return true;
            });
        TestNode* third = TestNode::make("third", false);
        third->init(nullptr);
        third->registerService(0);
        n->remove();
        TestNode* fourth = TestNode::make("fourth", false);
        fourth->init(nullptr);
        fourth->registerService(0);
        let_queues_run();
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"publish 0 first", "publish 0 second", "publish 0 third",
                                        "willTerminate gone in gate", "didTerminate gone", "stop gone in gate"}));
}

// A leaf with one provider: willTerminate, the clients' message and
// didTerminate, then stop and detach in the provider's gate; the leaf
// leaves the registry and its provider's children.
TEST_F(Registry, TerminationRunsItsPhasesInTheProvidersGate) {
    run_long([] {
        QumbRootService* root = make_root();
        root->start(nullptr);
        TestNode* leaf = TestNode::make("leaf", false);
        TestNode* user = TestNode::make("user", false);
        root->attachClient(leaf, nullptr);
        user->init(nullptr);
        leaf->registerService(0);
        QumbService::addNotification(
            QumbServiceNotification::Terminate, [](uint32_t type, QumbService* s, QumbServiceNotification*) {
                note("terminate notice " + std::to_string(type) + " " + static_cast<TestNode*>(s)->name_);
                return true;
            });
        // a client of the leaf that has closed again: told, not holding it
        leaf->open(user);
        user->attach(leaf);
        leaf->close(user);
        g_notes.clear();
        leaf->terminate();
        note("requested " + state_of(leaf));
        let_queues_run();
        note("after " + state_of(leaf) + ", root children " +
             std::to_string(root->copyRelatives(kQumbServiceChildren)->getCount()));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"terminate notice 1 leaf", "terminate notice 1 user", "requested 0x25",
                                                 "willTerminate leaf in gate", "willTerminate user in gate",
                                                 "didTerminate user", "didTerminate leaf", "stop user in gate",
                                                 "stop leaf in gate", "after 0x3d, root children 0"}));
}

TEST_F(Registry, DeferredTerminationFinishesWhenTheServiceCompletesIt) {
    run_long([] {
        QumbRootService* root = make_root();
        root->start(nullptr);
        TestNode* slow = TestNode::make("slow", false);
        slow->defer_ = true;
        root->attachClient(slow, nullptr);
        g_notes.clear();
        slow->terminate();
        let_queues_run();
        note("deferred " + state_of(slow));
        slow->defer_ = false;
        bool done = false;
        root->getWorkloop()->runAction([&] {
            slow->QumbService::didTerminate(root, &done);
            return 0u;
        });
        let_queues_run();
        note("completed " + state_of(slow));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"willTerminate slow in gate", "didTerminate slow", "deferred 0x0f",
                                                 "stop slow in gate", "completed 0x1d"}));
}

TEST_F(Registry, AnOpenServiceIsFinalizedByItsLastClose) {
    run_long([] {
        QumbRootService* root = make_root();
        root->start(nullptr);
        TestNode* held = TestNode::make("held", false);
        TestNode* user = TestNode::make("user", false);
        root->attachClient(held, nullptr);
        user->init(nullptr);
        held->open(user);
        g_notes.clear();
        held->terminate();
        let_queues_run();
        note("open " + state_of(held));
        held->close(user);
        let_queues_run();
        note("closed " + state_of(held));
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"willTerminate held in gate", "message user 0x1 from held", "didTerminate held",
                                        "open 0x0d", "stop held in gate", "closed 0x1d"}));
}

}  // namespace
