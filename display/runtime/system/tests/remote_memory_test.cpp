// The remote allocator asks the host with command 0x80 and waits in its
// gate; the host's answer wakes it. A descriptor tells the host when it
// goes.
#include <string.h>

#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/system/qumb_remote_memory.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/thread.h"

namespace {

using namespace endpoint_test;
using qumb_test::QumbTest;

// Exists to hold the workloop that the allocator runs on once attached.
class Provider : public QumbService {
public:
    Provider() : QumbService(nullptr) {}
};

// Globals, because the host thread starts from a plain function and shares no captures with the
// test body.
QumbRemoteMemoryDescriptorAllocator* g_allocator;
FakeInterface* g_interface;
std::vector<uint8_t> g_answer;

// The host: answers the request once it is out, inside the allocator's gate.
void responder(void*) {
    while (!g_interface->command_context) ZIV_scheduler_pause(20);
    // The value the request was sent with; it goes back unchanged with the answer, so the
    // allocator can find the waiting call.
    void* context = g_interface->command_context;
    // Can enter the gate only because the waiting allocate() gives it up while it sleeps.
    g_allocator->getWorkloop()->runAction([context] {
        Qumb_iovec v = {g_answer.data(), g_answer.size()};
        g_allocator->handleResponse(g_interface, context, 0, 0, &v, 1);
        return 0u;
    });
    ziv_test::park();
}

class RemoteMemory : public QumbTest {
protected:
    // The allocator under a provider with its own workloop, its interface ready.
    static void make() {
        auto* provider = new Provider();
        provider->init(nullptr);
        QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "alloc", 8192);
        // Set before attachClient(), so the allocator has a workloop from the moment it is
        // attached.
        provider->setWorkloop(workloop);
        workloop->release();
        g_allocator = new QumbRemoteMemoryDescriptorAllocator(nullptr);
        ASSERT_TRUE(provider->attachClient(g_allocator, nullptr));
        g_interface = new FakeInterface();
        g_interface->init(nullptr);
    }
};

TEST_F(RemoteMemory, AnAllocationFromAnotherThreadWaitsForTheHostsAddress) {
    // Both start at 1, so a body that stops early fails the checks below instead of passing on a
    // zero.
    uint32_t status = 1, status_without = 1;
    uint64_t host = 0, released = 0;
    std::vector<uint32_t> reports;
    // The address in little-endian order: 0x10 << 8 plus 0x30 << 16 is 0x301000.
    g_answer = {0x00, 0x10, 0x30, 0, 0, 0, 0, 0};
    run(
        [&] {
            make();
            QumbMemoryBufferDescriptor* d = nullptr;
            // No ready notification has come yet, so this must fail at once; no host thread is
            // running that could wake it.
            status_without = g_allocator->allocate(4096, 0, 0, &d, 1);
            g_allocator->handleNotification(g_interface, kQumbEndpointReady, nullptr);
            // Spawned first because allocate() blocks this thread until the answer.
            ziv_test::spawn("host", responder, 40);
            status = g_allocator->allocate(8192, 2, 3, &d, 77);
            EXPECT_EQ(g_interface->command_type, 0x80u);
            EXPECT_EQ(g_interface->command_bytes, 24u);
            ASSERT_TRUE(d);
            auto* descriptor = static_cast<QumbRemoteMemoryDescriptor*>(d);
            host = descriptor->hostAddress();
            EXPECT_EQ(d->getLength(), 8192u);
            EXPECT_EQ(d->getTag(), 77u);
            // Drops the last reference, which sends report 0x81 with the host address; the copies
            // are taken after it for that reason.
            descriptor->release();
            reports = g_interface->reports;
            released = g_interface->last_report_word;
        },
        20000);
    EXPECT_EQ(status_without, kQumbNotConnected) << "no interface yet";
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(host, 0x301000u);
    EXPECT_EQ(reports, std::vector<uint32_t>{0x81});
    EXPECT_EQ(released, 0x301000u);
}

TEST_F(RemoteMemory, AnAnswerOfTheWrongSizeIsRefused) {
    uint32_t status = 1;
    QumbMemoryBufferDescriptor* d = nullptr;
    // Seven bytes, one short of the 64-bit address the first test sends.
    g_answer = {1, 2, 3, 4, 5, 6, 7};
    run(
        [&] {
            make();
            g_allocator->handleNotification(g_interface, kQumbEndpointReady, nullptr);
            ziv_test::spawn("host", responder, 40);
            status = g_allocator->allocate(4096, 0, 0, &d, 0);
        },
        20000);
    EXPECT_EQ(status, kQumbBadArgument);
    // A refused answer must leave no descriptor behind in the caller's pointer.
    EXPECT_EQ(d, nullptr);
}

}  // namespace
