// The service object: relations, properties, open and close, the power
// walk, the description it serializes, and the root.
#include "display/runtime/serialize/qumb_serialize.h"
#include "service_fixture.h"

namespace {

using namespace service_test;

class Services : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
    }
};

TEST_F(Services, RelationsOpenAndProperties) {
    run([] {
        TestNode* parent = TestNode::make("parent");
        TestNode* child = TestNode::make("child");
        TestNode* client = TestNode::make("client");
        for (TestNode* n : {parent, child, client}) n->init(nullptr);
        bool first = child->attach(parent);
        bool again = child->attach(parent);
        note("attach " + std::to_string(first) + " again " + std::to_string(again));
        note(std::string("provider ") + (child->getProvider() == parent ? "parent" : "?"));
        bool opened = parent->open(client);
        bool reopened = parent->open(client);
        note("open " + std::to_string(opened) + " again " + std::to_string(reopened) + " isOpen " +
             std::to_string(parent->isOpen(client)));
        parent->close(client);
        note(std::string("after close isOpen ") + std::to_string(parent->isOpen(nullptr)));
        QumbString* key = QumbString::withCString("deep");
        QumbService* grandparent = TestNode::make("grandparent");
        grandparent->init(nullptr);
        parent->attach(grandparent);
        QumbNumber* v = QumbNumber::create(42);
        grandparent->setProperty(key, v, nullptr);
        QumbObject* here = child->copyPropertySearch(key, 0, nullptr);
        QumbObject* found = child->copyPropertySearch(key, 1, nullptr);
        note(std::string("search without climbing ") + (here ? "found" : "none") + ", climbing " +
             (found == v ? "found" : "none"));
        if (found) found->release();
        QumbService* other = TestNode::make("other");
        other->init(nullptr);
        child->attach(other);
        note(std::string("terminatesWithProvider with two providers ") +
             std::to_string(child->terminatesWithProvider(parent)) +
             std::to_string(child->terminatesWithProvider(other)));
        QumbObject* name = child->copyProperty("name");
        note(std::string("name ") + static_cast<QumbString*>(name)->getCStringNoCopy());
        name->release();
        QumbService* unnamed = qumb_create<QumbService>("QumbService");
        QumbObject* default_name = unnamed->copyProperty("name");
        note(std::string("default name ") + static_cast<QumbString*>(default_name)->getCStringNoCopy());
        default_name->release();
        v->release();
        key->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{
                           "attach 1 again 0", "provider parent", "handleOpen parent", "open 1 again 0 isOpen 1",
                           "after close isOpen 0", "search without climbing none, climbing found",
                           "terminatesWithProvider with two providers 00", "name child", "default name QumbService"}));
}

TEST_F(Services, AttachToAnInactiveProviderChangesNothing) {
    run([] {
        QumbRootService* root = make_root();
        TestNode* parent = TestNode::make("parent", false);
        TestNode* child = TestNode::make("child", false);
        root->attachClient(parent, nullptr);
        child->init(nullptr);
        parent->terminate();  // inactive at once; the rest follows on the termination queue
        note(std::string("attach ") + std::to_string(child->attach(parent)) + ", children " +
             std::to_string(parent->copyRelatives(kQumbServiceChildren)->getCount()) + ", providers " +
             std::to_string(child->copyRelatives(kQumbServiceProviders)->getCount()));
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"start parent", "attach 0, children 0, providers 0",
                                        "willTerminate parent in gate", "didTerminate parent", "stop parent in gate"}));
}

TEST_F(Services, PowerOnWalksParentFirstAndOtherStatesChildrenFirst) {
    run([] {
        TestNode* parent = TestNode::make("parent");
        TestNode* child = TestNode::make("child");
        parent->init(nullptr);
        child->init(nullptr);
        child->attach(parent);
        uint32_t target[1] = {QumbPowerTarget::TargetSystemLocal};
        uint32_t on[2] = {16, QumbPowerStateChange::StateOn};
        uint32_t down[2] = {8, 16};
        parent->powerStateChange(target, on, nullptr);
        parent->powerStateChange(target, down, nullptr);
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"power parent 8", "power child 8", "power child 16", "power parent 16"}));
}

TEST_F(Services, DescriptionHasExactlyTheFiveKeysWithoutRelatives) {
    run([] {
        TestNode* lone = TestNode::make("lone");
        lone->init(nullptr);
        QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
        lone->serialize(s);
        QumbObject* back = QumbSerialize::unserializeBinary(s->getBytes(), size_t(s->getLength()));
        auto* d = qumb_cast<QumbDictionary>(back);
        std::string keys;
        for (uint32_t i = 0; d && i < d->getCount(); ++i)
            keys += std::string(i ? "," : "") + static_cast<QumbString*>(d->entry(i).key)->getCStringNoCopy();
        note(keys);
        auto* id = qumb_cast<QumbNumber>(d->getObject("id"));
        note(std::string("id is the address ") +
             (id && id->getValue() == reinterpret_cast<uintptr_t>(lone) ? "yes" : "no"));
        back->release();
        s->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"properties,class,id,state,retain", "id is the address yes"}));
}

// What "qumbreg" shows of a service: its clients by their ids.
TEST_F(Services, TheDescriptionNamesTheClientsByTheirIds) {
    run([] {
        TestNode* server = TestNode::make("server");
        server->init(nullptr);
        TestNode* client = TestNode::make("client");
        client->init(nullptr);
        server->open(client);
        QumbDictionary* d = server->copyDescription();
        auto* clients = qumb_cast<QumbArray>(d->getObject("clients"));
        auto* id = clients && clients->getCount() == 1 ? qumb_cast<QumbNumber>(clients->getObject(0)) : nullptr;
        note(std::string("client id ") + (id && id->getValue() == reinterpret_cast<uintptr_t>(client) ? "yes" : "no"));
        auto* retain = qumb_cast<QumbNumber>(d->getObject("retain"));
        note("retain " + std::to_string(retain ? retain->getValue() : 0));
        d->release();
        server->close(client);
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"handleOpen server", "client id yes", "retain 1"}));
}

// The dump's count line goes out on the framework's default mask.
TEST_F(Services, TheRegistryDumpStartsWithTheNumberOfServices) {
    run([] {
        QumbRootService* root = make_root();
        root->start(nullptr);
        QumbService::printRegistry();
    });
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Services:1").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("[Qumb]+-o QumbRootService:").size(), 1u);
}

TEST_F(Services, ASecondRootStopsTheFirmware) {
    std::string halt = run_to_halt([] {
        make_root();
        make_root();
    });
    EXPECT_NE(halt.find("ASSERT: QumbSystem:"), std::string::npos) << halt;
    EXPECT_NE(halt.find("[QumbService::gRoot == __null]\nASSERT: gRoot"), std::string::npos) << halt;
}

}  // namespace
