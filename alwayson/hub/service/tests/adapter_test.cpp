// The adapter between an endpoint and its services, over an endpoint that
// keeps what it is asked to send: requests and their responses, host input
// refused before any service sees it, and host-buffer requests without
// buffers.
#include "alwayson/hub/endpoints/adapter.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/tests/hub_fixture.h"

namespace {

using namespace hub_test;

// Feeds hand-built packets to an endpoint's adapter and checks what the adapter asks the endpoint
// to send. KeepingEndpoint stores those sends in g_sent, Echo and Holding are the services behind
// the adapter, and response_of takes a stored response apart again. The tests share g_sent, so
// each clears it before its run. The bodies given to run capture nothing, which is why the
// services and rows they use are static.
struct Sent {
    uint32_t sub;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};
std::vector<Sent> g_sent;

class KeepingEndpoint : public HostEndpoint {
public:
    KeepingEndpoint() : HostEndpoint("keeping", 0, 0), adapter_(this) { setAdapter(&adapter_); }
    void start(RunLoop*) override {}
    // Joins the segments in order into bytes of its own, so the checks after the run do not depend
    // on the sender's memory. Returning true tells the caller the report was taken.
    bool enqueueReport(uint32_t sub, const QelSegment* segments, uint32_t count, uint32_t flags, uint32_t) override {
        Sent s{sub, flags, {}};
        for (uint32_t i = 0; i < count; ++i) {
            auto* p = static_cast<const uint8_t*>(segments[i].address);
            s.bytes.insert(s.bytes.end(), p, p + segments[i].length);
        }
        g_sent.push_back(s);
        return true;
    }
    EndpointAdapterWithRoutes<2> adapter_;
};

// Echoes command 0; anything else unsupported.
class Echo : public QelService {
public:
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override {
        // Logged before the code is judged, so the list also shows unsupported requests that got
        // this far.
        calls.push_back(code);
        if (code != 0) return kQelUnsupported;
        if (inLength) std::memcpy(out, in, inLength);
        length->produced = inLength;
        return 0;
    }
    std::vector<uint32_t> calls;
};

std::vector<uint8_t> packet(uint16_t type, uint8_t category, uint16_t value, std::vector<uint8_t> payload,
                            uint8_t version = 2) {
    // Sixteen bytes of packet header, of which only the version is set, then the 24-byte record
    // header and the payload: six payload bytes make a packet of 46.
    std::vector<uint8_t> p(16, 0);
    p[0] = version;
    QelRecordHeader h;
    qel_record_header_fill(&h, type, uint32_t(payload.size()), category, value, 0);
    auto* b = reinterpret_cast<const uint8_t*>(&h);
    p.insert(p.end(), b, b + sizeof h);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

struct Response {
    uint16_t type, value;
    uint8_t category;
    uint32_t status;
    std::vector<uint8_t> data;
};

// The status lies at 16 + 24 = 40 and the data begins at 44, so the packet must hold at least 44
// bytes. The 42-byte reports of the last test are too short for this and are checked directly.
Response response_of(const Sent& s) {
    Response r{};
    QelRecordHeader h;
    std::memcpy(&h, s.bytes.data() + 16, sizeof h);
    r.type = h.type;
    r.value = h.value;
    r.category = qel_record_category(h);
    std::memcpy(&r.status, s.bytes.data() + 40, 4);
    r.data.assign(s.bytes.begin() + 44, s.bytes.end());
    return r;
}

TEST_F(Hub, RequestsAreAnsweredAndInternalCodesOrShortPayloadsRefused) {
    static Echo echo;
    static QelServiceTableEntry rows[] = {qel_row("echo", 0, &echo)};
    static KeepingEndpoint* endpoint;
    g_sent.clear();
    run(rows, 1, [] {
        endpoint = new KeepingEndpoint;
        endpoint->adapter()->attach(&rows[0], 3);
        // The first four payload bytes are not data for the service: Echo is given, and returns,
        // just "hi".
        auto ok = packet(0, 1, 0x41, {0, 0, 0, 0, 'h', 'i'});
        endpoint->adapter()->receive(3, ok.data(), ok.size(), 0);
        auto internal = packet(265, 1, 0x42, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
        endpoint->adapter()->receive(3, internal.data(), internal.size(), 0);
        auto short_payload = packet(0, 1, 0x43, {0, 0});
        endpoint->adapter()->receive(3, short_payload.data(), short_payload.size(), 0);
        // Gets no response at all, which is why six requests leave five entries and g_sent[3]
        // already belongs to 0x45.
        auto wrong_version = packet(0, 1, 0x44, {0, 0, 0, 0}, 1);
        endpoint->adapter()->receive(3, wrong_version.data(), wrong_version.size(), 0);
        auto short_host_buffers = packet(0, 3, 0x45, std::vector<uint8_t>(20, 0));
        endpoint->adapter()->receive(3, short_host_buffers.data(), short_host_buffers.size(), 0);
        // With 28 payload bytes, where 20 were too few, the request reaches Echo and is answered
        // with status 0 and 24 zero bytes.
        auto no_buffers = packet(0, 3, 0x46, std::vector<uint8_t>(28, 0));
        endpoint->adapter()->receive(3, no_buffers.data(), no_buffers.size(), 0);
    });
    ASSERT_EQ(g_sent.size(), 5u);
    Response ok = response_of(g_sent[0]);
    EXPECT_EQ(ok.type, 0x80);
    EXPECT_EQ(ok.category, 2);
    EXPECT_EQ(ok.value, 0x41);
    EXPECT_EQ(ok.status, 0u);
    EXPECT_EQ(ok.data, (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(g_sent[0].sub, 3u);
    EXPECT_EQ(g_sent[0].flags, uint32_t(kReportUrgent));
    EXPECT_EQ(response_of(g_sent[1]).status, kQelNotPermitted);
    // 265 is 0x109, so with 0x80 set the response's type is 0x189.
    EXPECT_EQ(response_of(g_sent[1]).type, (265 | 0x80) & 0xFFFF);
    EXPECT_EQ(response_of(g_sent[2]).status, kQelBadArgument);
    EXPECT_EQ(response_of(g_sent[3]).status, kQelBadArgument);  // the host-buffer request too short
    EXPECT_EQ(response_of(g_sent[3]).value, 0x45);
    Response none = response_of(g_sent[4]);
    EXPECT_EQ(none.status, 0u);
    EXPECT_EQ(none.data, std::vector<uint8_t>(24, 0));
    EXPECT_EQ(echo.calls, (std::vector<uint32_t>{0, 0}));  // the refused ones never reached it
}

// Holds command 7 until the test completes it.
class Holding : public QelService {
public:
    // Keeps the record and returns without completing it, which leaves the route busy. There is
    // room for one record, so another held request replaces the pointer to the first.
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override {
        if (record->code != 7) return QelService::dispatch(a1, a2, a3, a4, record, client);
        held = record;
    }
    QelCompletion* held = nullptr;
};

// While a request on a route is outstanding, the next one on it (inline or
// through host buffers) is answered busy at once; the first is answered
// when its service completes it, and the route then takes requests again.
TEST_F(Hub, ASecondRequestOnABusyRouteIsAnsweredBusy) {
    static Holding holding;
    static QelServiceTableEntry rows[] = {qel_row("holding", 0, &holding)};
    g_sent.clear();
    run(rows, 1, [] {
        auto* endpoint = new KeepingEndpoint;
        endpoint->adapter()->attach(&rows[0], 1);
        auto first = packet(7, 1, 0x51, {0, 0, 0, 0});
        endpoint->adapter()->receive(1, first.data(), first.size(), 0);
        auto second = packet(7, 1, 0x52, {0, 0, 0, 0});
        endpoint->adapter()->receive(1, second.data(), second.size(), 0);
        // The same 28 bytes that the test above sees accepted, so the length is not what gets this
        // one refused.
        auto buffers = packet(7, 3, 0x53, std::vector<uint8_t>(28, 0));
        endpoint->adapter()->receive(1, buffers.data(), buffers.size(), 0);
        // The answer to 0x51 goes out only here, after both busy ones, hence its place in
        // g_sent[2].
        Qel_command_complete(holding.held, 0, nullptr, 0);
        // Cleared so that the last check passes only if 0x54 was dispatched too.
        holding.held = nullptr;
        auto again = packet(7, 1, 0x54, {0, 0, 0, 0});
        endpoint->adapter()->receive(1, again.data(), again.size(), 0);
    });
    // Four requests but three answers: 0x54 is still held when the run ends.
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(response_of(g_sent[0]).value, 0x52);
    EXPECT_EQ(response_of(g_sent[0]).status, kQelBusy);
    EXPECT_EQ(response_of(g_sent[1]).value, 0x53);
    EXPECT_EQ(response_of(g_sent[1]).status, kQelBusy);
    EXPECT_EQ(response_of(g_sent[2]).value, 0x51);
    EXPECT_EQ(response_of(g_sent[2]).status, 0u);
    EXPECT_NE(holding.held, nullptr);  // the fourth reached the service
}

TEST_F(Hub, AReportGoesOutAsAPacketOnTheServicesSubChannel) {
    static Echo echo;
    static QelServiceTableEntry rows[] = {qel_row("echo", 0, &echo)};
    g_sent.clear();
    run(rows, 1, [] {
        auto* endpoint = new KeepingEndpoint;
        endpoint->adapter()->attach(&rows[0], 9);
        QelRecordHeader h;
        qel_record_header_fill(&h, 200, 2, 0, 0, 0);
        uint8_t data[2] = {7, 8};
        QelSegment segments[2] = {{&h, sizeof h}, {data, 2}};
        // The call names the row and no sub-channel; the 9 checked below comes from the attach.
        // The same segments go out twice so that the second packet can show the counter.
        endpoint->adapter()->send(&rows[0], 0, 0, segments, 2);
        endpoint->adapter()->send(&rows[0], 0, 0, segments, 2);
    });
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].sub, 9u);
    // Packet header, record header and the two data bytes: 42 in all, with no status word as in a
    // response.
    EXPECT_EQ(g_sent[0].bytes.size(), 16u + 24u + 2u);
    EXPECT_EQ(g_sent[0].bytes[0], 2);
    EXPECT_EQ(g_sent[1].bytes[1], 1);  // the packet counter moved on
}

}  // namespace
