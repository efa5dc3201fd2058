// The test endpoint's commands: echo, and the dynamic connection test.
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/system/qumb_system_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace endpoint_test;
using qumb_test::QumbTest;

// Gives the test service a parent, under which the services added by the command become its
// siblings.
class Parent : public QumbService {
public:
    Parent() : QumbService(nullptr) {}
};

// Properties holding just a name; the caller gets the only reference.
QumbDictionary* named(const char* name) {
    QumbDictionary* d = QumbDictionary::create();
    QumbString* s = QumbString::withCString(name);
    d->setObject("name", s);
    s->release();
    return d;
}

class TestService : public QumbTest {};

TEST_F(TestService, EchoDumpsEightBytesALineAndReturnsTheVectors) {
    std::vector<uint8_t> reply;
    uint32_t vectors = 0, status = 1;
    run([&] {
        auto* client = new LyxTestEPClient(named("test-opux"));
        client->init(nullptr);
        FakeInterface interface;
        uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[16] = {};
        // Fills b with 0x10 to 0x1f, values that do not occur in a, so the dumped lines can be
        // told apart.
        for (int i = 0; i < 16; ++i) b[i] = uint8_t(0x10 + i);
        Qumb_iovec v[2] = {{a, 8}, {b, 16}};
        QumbEndpointCommand command = {};
        client->handleCommand(&interface, &command, 0, 0, v, 2);
        // Copied out because the interface ends with the body, before the checks run.
        reply = interface.reply;
        vectors = interface.reply_vectors;
        status = interface.last_status;
    });
    EXPECT_EQ(status, 0u);
    // The vectors come back as two, not joined into one; 8 + 16 gives the 24 bytes below.
    EXPECT_EQ(vectors, 2u);
    EXPECT_EQ(reply.size(), 24u);
    // The dump starts a new line after 8 bytes: one line for a, two for b, and each must appear
    // exactly once.
    EXPECT_EQ(qumb_test::lines_with("0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("0x10 0x11 0x12 0x13 0x14 0x15 0x16 0x17").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("0x18 0x19 0x1a 0x1b 0x1c 0x1d 0x1e 0x1f").size(), 1u);
}

// Twice: two more test services beside the first, each with its client.
TEST_F(TestService, TheDynamicConnectionTestAddsAServiceWithItsClientEachTime) {
    size_t services = 0, with_client = 0;
    run([&] {
        auto* parent = new Parent();
        parent->init(nullptr);
        auto* test = new LyxTestService(named("test-service"));
        ASSERT_TRUE(parent->attachClient(test, nullptr));
        auto* client = new LyxTestEPClient(named("test-opux"));
        ASSERT_TRUE(test->attachClient(client, nullptr));
        FakeInterface interface;
        // The second round shows that a service left by the first does not stop another of the
        // same name from being added.
        for (int i = 0; i < 2; ++i) {
            QumbEndpointCommand command = {};
            uint8_t none = 0;
            // One vector of length 0: the command arrives with no payload.
            Qumb_iovec v = {&none, 0};
            client->handleCommand(&interface, &command, 0x81, 0, &v, 1);
            EXPECT_EQ(interface.last_status, 0u);
        }
        QumbArray* children = parent->copyRelatives(kQumbServiceChildren);
        for (uint32_t i = 0; children && i < children->getCount(); ++i) {
            auto* s = static_cast<QumbService*>(children->getObject(i));
            QumbObject* name = s->copyProperty("name");
            // Skips the first service, named "test-service", so only the added ones are counted.
            if (name && name->isEqualTo(QumbString::withCStringNoCopy("test2"))) {
                ++services;
                QumbArray* own = s->copyRelatives(kQumbServiceChildren);
                // Adds 1 or 0; a null array counts as no client.
                with_client += own && own->getCount() == 1;
                qumb_release(own);
            }
            qumb_release(name);
        }
        qumb_release(children);
    });
    EXPECT_EQ(services, 2u);
    EXPECT_EQ(with_client, 2u);
}

}  // namespace
