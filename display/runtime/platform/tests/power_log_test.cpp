// The power log: the cache, its delivery in order, and the endpoint client.
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/platform/power_log.h"
#include "display/runtime/platform/tests/platform_fixture.h"

namespace {

using namespace platform_test;

// A client that takes serialized events, failing the ones it is told to.
class Sink : public QumbService, public QumbPowerLogClientInterface {
public:
    Sink() : QumbService(nullptr) {}
    void* castToClass(const QumbClassRecord* record) override {
        // The result is a void pointer and the class has two bases, so the cast to the interface
        // must be made here: its address may differ from that of the object itself.
        if (record == QumbPowerLogClientInterface::classTypeName())
            return static_cast<QumbPowerLogClientInterface*>(this);
        return QumbService::castToClass(record);
    }
    uint32_t postEvent(const void* bytes, uint32_t length) override {
        ++calls;
        // The count goes up before the comparison, so calls are numbered from 1 and a fail_call of
        // 0 refuses none. A refused event is not decoded and does not appear in received.
        if (calls == fail_call) return kQumbNotReady;
        QumbObject* event = QumbSerialize::unserializeBinary(bytes, length);
        auto* n = qumb_cast<QumbNumber>(event);
        // An event that is not a number is recorded as all ones, so it shows up in the comparison
        // instead of vanishing.
        received.push_back(n ? n->getValue() : ~0ull);
        qumb_release(event);
        return 0;
    }
    std::vector<uint64_t> received;
    uint32_t calls = 0, fail_call = 0;
};

QumbPowerLogService* make_service(uint32_t cache_size) {
    auto* provider = new Provider();
    provider->init(nullptr);
    QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "system-ep", 16384);
    // The provider gets its workloop before the service attaches to it. The local reference can go
    // once the provider has been given the workloop.
    provider->setWorkloop(workloop);
    workloop->release();
    QumbDictionary* d = named("powerlog-service");
    // A size of 0 leaves the property out, which gives a service without a cache.
    if (cache_size) set_word(d, "cache-size", cache_size);
    auto* service = new QumbPowerLogService(d);
    EXPECT_TRUE(provider->attachClient(service, nullptr));
    return service;
}

uint32_t post_number(QumbPowerLogService* service, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    uint32_t status = service->postStep(n);
    n->release();
    return status;
}

// The room one number takes in the cache: its serialized length plus 4 bytes. The tests compare
// the cache cursor with this, so they do not depend on how long the serializer's output is.
uint32_t record_bytes(uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
    s->serialize(n);
    uint32_t length = uint32_t(s->getLength());
    s->release();
    n->release();
    return 4 + length;
}

// The state travels in the pointer value itself: 0 reports the connection as up, 1 as down. It
// must not be dereferenced.
void up(QumbPowerLogService* s) { s->message(kPowerLogConnection, reinterpret_cast<void*>(0), nullptr); }
void down(QumbPowerLogService* s) { s->message(kPowerLogConnection, reinterpret_cast<void*>(1), nullptr); }

class PowerLog : public qumb_test::QumbTest {};

// The event counter counts what is posted, not what arrives: it reads 1 although the post itself
// was refused.
TEST_F(PowerLog, WithoutACacheAnEventBeforeTheHostIsLost) {
    uint32_t status = 0;
    uint64_t count = 0;
    run([&] {
        QumbPowerLogService* service = make_service(0);
        status = post_number(service, 1);
        count = service->eventCount();
    });
    EXPECT_EQ(status, kQumbNotConnected);
    EXPECT_EQ(count, 1u);
}

TEST_F(PowerLog, TheCacheKeepsEventsInOrderUntilTheHostConnects) {
    uint32_t first = 1, second = 1, third = 0, cursor_two = 0, cursor_after_refusal = 0, cursor_after_up = 1;
    uint32_t one_record = 0;
    std::vector<uint64_t> received;
    bool service_up = false;
    run([&] {
        // 64 bytes have room for the two small records but not for the ten-number dictionary after
        // them.
        QumbPowerLogService* service = make_service(64);
        auto* sink = new Sink();
        // The client is open from the start, yet events stay in the cache until the connection is
        // reported.
        ASSERT_TRUE(service->open(sink));
        one_record = record_bytes(7);
        first = post_number(service, 7);
        second = post_number(service, 8);
        cursor_two = service->cacheCursor();
        // Larger than what is left: a dictionary of ten numbers.
        QumbDictionary* big = QumbDictionary::create();
        for (int i = 0; i < 10; ++i) set_number(big, ("k" + std::to_string(i)).c_str(), i);
        third = service->postStep(big);
        big->release();
        // A refused event must leave the cursor where it was, or a partial record would sit behind
        // the two good ones.
        cursor_after_refusal = service->cacheCursor();
        // Delivery happens within this call: the cursor is back at 0 and the sink has both events
        // as soon as it returns.
        up(service);
        cursor_after_up = service->cacheCursor();
        received = sink->received;
        // copyProperty hands over a reference, which is released below. The boolean objects are
        // shared, so comparing pointers is enough.
        auto* value = service->copyProperty("service-up");
        service_up = value == QumbTrueValue();
        qumb_release(value);
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(cursor_two, 2 * one_record);
    EXPECT_EQ(third, kQumbNoMemory);
    EXPECT_EQ(cursor_after_refusal, cursor_two);
    EXPECT_EQ(received, (std::vector<uint64_t>{7, 8}));
    EXPECT_EQ(cursor_after_up, 0u);
    EXPECT_TRUE(service_up);
}

// A client that cannot take an event leaves it, and every event after it,
// in the cache: the next connection delivers them, each exactly once.
TEST_F(PowerLog, AFailedDeliveryKeepsTheUndeliveredEvents) {
    std::vector<uint64_t> after_first_up, after_second_up, after_third_up;
    uint32_t cursor_kept = 0, two_records = 0;
    run([&] {
        // Measured for 2 and 3, the events that must still be cached once 1 has been delivered.
        two_records = record_bytes(2) + record_bytes(3);
        QumbPowerLogService* service = make_service(256);
        auto* sink = new Sink();
        ASSERT_TRUE(service->open(sink));
        // On the first connection call 1 takes event 1 and call 2 refuses event 2. Delivery must
        // stop there, because going on would hand over 3 ahead of 2.
        sink->fail_call = 2;
        for (uint64_t v : {1, 2, 3}) post_number(service, v);
        up(service);
        after_first_up = sink->received;
        cursor_kept = service->cacheCursor();
        down(service);
        // Posted while the connection is down, so it joins the cache behind 2 and 3. The next
        // connection delivers 2, 3 and 4 as calls 3 to 5, which the sink accepts.
        post_number(service, 4);
        up(service);
        after_second_up = sink->received;
        post_number(service, 5);  // up: delivered at once
        after_third_up = sink->received;
    });
    EXPECT_EQ(after_first_up, (std::vector<uint64_t>{1}));
    EXPECT_EQ(cursor_kept, two_records);
    EXPECT_EQ(after_second_up, (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(after_third_up, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST_F(PowerLog, TheDebugDictionaryShowsASmallCacheOnly) {
    std::vector<bool> has_buffer;
    run([&] {
        // The two sizes lie on either side of the limit: at 16384 bytes the buffer's contents are
        // included, one byte more and they are left out. The cursor is there in both cases.
        for (uint32_t size : {16384u, 16385u}) {
            QumbPowerLogService* service = make_service(size);
            QumbObject* debug = service->copyProperty("debug");
            // The property is serialized and parsed back, so the test sees what a reader outside
            // the service would get. Each object is released once the next form has been made from
            // it.
            QumbData* blob = blob_of(debug);
            qumb_release(debug);
            auto* d =
                qumb_cast<QumbDictionary>(QumbSerialize::unserializeBinary(blob->getBytesNoCopy(), blob->getLength()));
            blob->release();
            has_buffer.push_back(d && d->getObject("cache-buffer"));
            EXPECT_TRUE(d && d->getObject("cache-cursor"));
            qumb_release(d);
        }
    });
    EXPECT_EQ(has_buffer, (std::vector<bool>{true, false}));
}

TEST_F(PowerLog, TheClientReportsEventsOnItsInterfaceAndTellsTheServiceOfTheConnection) {
    using endpoint_test::FakeInterface;
    uint32_t without = 0, with = 1;
    std::vector<uint32_t> reports;
    bool up_after_ready = false, up_after_close = true;
    run([&] {
        QumbPowerLogService* service = make_service(0);
        QumbDictionary* d = named("powerlog-opux");
        auto* client = new QumbPowerLogClient(d);
        // The client is initialised, attached and started by hand, so it has no endpoint interface
        // until the test sends the ready notification.
        client->init(nullptr);
        ASSERT_TRUE(client->attach(service));
        ASSERT_TRUE(client->start(service));
        uint8_t bytes[4] = {1, 2, 3, 4};
        without = client->postEvent(bytes, 4);
        FakeInterface interface;
        // Ready both gives the client its interface and marks the service as up. Closed undoes the
        // latter, and it is sent while the local interface object still exists.
        client->handleNotification(&interface, kQumbEndpointReady, nullptr);
        up_after_ready = service->isUp();
        // This service has no cache, so a status of 0 means that the event went straight through
        // the client to the interface.
        with = post_number(service, 9);
        reports = interface.reports;
        client->handleNotification(&interface, kQumbEndpointClosed, nullptr);
        up_after_close = service->isUp();
    });
    EXPECT_EQ(without, kQumbNotReady);
    EXPECT_TRUE(up_after_ready);
    EXPECT_EQ(with, 0u);
    EXPECT_EQ(reports, (std::vector<uint32_t>{0xC0}));
    EXPECT_FALSE(up_after_close);
}

}  // namespace
