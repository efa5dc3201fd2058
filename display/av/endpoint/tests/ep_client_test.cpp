// The AV endpoint client base against an interface stand-in that plays
// the host: messages written from the layout (64-byte header, tag
// 'xcpi'), sent back to back, answered, refused and left unanswered.
#include <string.h>

#include <string>
#include <vector>

#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// The host's side of one interface: every answer and report it receives.
class HostSide : public endpoint_test::FakeInterface {
public:
    struct Answer {
        uint32_t status;
        std::vector<uint8_t> bytes;
    };
    std::vector<Answer> answers;
    std::vector<std::vector<uint8_t>> reportBytes;
    uint32_t completeCommand(QumbEndpointCommand* command, uint32_t status, uint64_t t, const Qumb_iovec* v,
                             uint32_t count) override {
        FakeInterface::completeCommand(command, status, t, v, count);
        answers.push_back({status, reply});
        return 0;
    }
    uint32_t sendReport(uint32_t type, uint64_t t, const Qumb_iovec* v, uint32_t count, uint32_t o) override {
        FakeInterface::sendReport(type, t, v, count, o);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(v[i].base), static_cast<const uint8_t*>(v[i].base) + v[i].length);
        reportBytes.push_back(bytes);
        return 0;
    }
};

std::vector<uint8_t> message(uint32_t code, uint32_t length, uint16_t flags = 0, size_t buffer = 0) {
    std::vector<uint8_t> m(buffer ? buffer : 64 + length, 0);
    uint32_t tag = 0x69706378;
    memcpy(&m[2], &flags, 2);
    memcpy(&m[4], &code, 4);
    memcpy(&m[8], &length, 4);
    memcpy(&m[12], &tag, 4);
    return m;
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
    return v;
}
uint64_t word64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    if (at + 8 <= b.size()) memcpy(&v, &b[at], 8);
    return v;
}

int g_echoes = 0;
void echo(LyxAVEPClient*, LyxAVEPMessage* m) {
    ++g_echoes;
    uint32_t status = 0x1234;
    memcpy(m->payload(), &status, 4);
}

class TestClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
public:
    LyxAVEPCommandEntry table[kLyxAVEPBuiltinCount + 1];
    std::vector<uint32_t> states;
    TestClient() {
        memcpy(table, kLyxAVEPBuiltinCommands, sizeof kLyxAVEPBuiltinCommands);
        table[kLyxAVEPBuiltinCount] = {echo, 16, "Echo"};
    }
    bool start(QumbService* provider) override {
        return startClient(provider, table, kLyxAVEPBuiltinCount + 1, this);
    }
    uint32_t getLocation() override { return 1; }
    uint64_t getUnit() override { return 0x500000007ull; }
    void endpointState(uint32_t state) override { states.push_back(state); }
    void setInterface(QumbEndpointInterface* i) { interface_ = i; }
};

struct Rig {
    QumbService* provider;
    TestClient* client;
    HostSide host;
    Rig() {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        client = new TestClient();
        EXPECT_TRUE(provider->attachClient(client, nullptr));
        client->setInterface(&host);
    }
    void send(std::vector<uint8_t>& m, bool report = false) {
        Qumb_iovec v = {m.data(), m.size()};
        static QumbEndpointCommand command;
        if (report) client->handleReport(&host, kLyxAVEPMessageType, 0, &v, 1);
        else client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
    }
};

class AVEPClientTest : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_echoes = 0;
    }
};

TEST_F(AVEPClientTest, TheThirtyThirdQueuedCommandIsRefusedAtOnce) {
    run(
        [] {
            Rig r;
            std::vector<uint8_t> m = message(kLyxAVEPBuiltinCount, 16);
            for (int i = 0; i < 33; ++i) r.send(m);  // back to back: nothing drained yet
            ASSERT_EQ(r.host.answers.size(), 1u);
            EXPECT_EQ(r.host.answers[0].status, 0xe00002bdu);
            EXPECT_TRUE(r.host.answers[0].bytes.empty());
            EXPECT_EQ(r.client->pending(), 32u);
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(g_echoes, 32);
            EXPECT_EQ(r.host.answers.size(), 33u);
            EXPECT_EQ(word(r.host.answers[32].bytes, 64), 0x1234u);
            EXPECT_EQ(r.client->pending(), 0u);
            r.send(m);
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(g_echoes, 33);
        },
        100000);
}

TEST_F(AVEPClientTest, VerificationFailuresAreAnsweredWithoutTheHandler) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t status;
        const char* line;
    };
    run(
        [] {
            Rig r;
            std::vector<uint8_t> badTag = message(4, 32);
            badTag[12] = 0;
            std::vector<Case> cases = {
                {"code = count", message(kLyxAVEPBuiltinCount + 1, 32), 0xe0000001, "[Qumb]Command range verification failed!"},
                {"48-byte GetLocation", message(4, 48), 0xe0000001, "[Qumb]Fixed payload verification failed!"},
                {"variable GetLocation", message(4, 48, kLyxAVEPVariable), 0, nullptr},
                {"variable but short", message(4, 16, kLyxAVEPVariable), 0xe0000001, "[Qumb]Variable payload verification failed!"},
                {"tag", badTag, 0xe0000001, "[Qumb]Magic verification failed!"},
                {"payload beyond the buffer", message(8, 16, 0, 64 + 8), 0xe0000001, "[Qumb]Buffer length verification failed!"},
                {"header cut short", message(8, 16, 0, 40), 0xe0000001, "[Qumb]Buffer length verification failed!"},
            };
            for (Case& c : cases) {
                qumb_test::g_lines.clear();
                size_t before = r.host.answers.size();
                r.send(c.bytes);
                ZIV_scheduler_pause(200);
                ASSERT_EQ(r.host.answers.size(), before + 1) << c.what;
                EXPECT_EQ(r.host.answers.back().status, c.status) << c.what;
                if (c.line) {
                    EXPECT_EQ(qumb_test::lines_with(c.line).size(), 1u) << c.what;
                }
            }
            EXPECT_EQ(word(r.host.answers[2].bytes, 64 + 16), 1u);  // the location
            EXPECT_EQ(g_echoes, 0);
        },
        100000);
}

TEST_F(AVEPClientTest, BuiltInRowsAndHostReports) {
    run(
        [] {
            Rig r;
            std::vector<uint8_t> unit = message(5, 32), clear = message(0, 32), open = message(6, 32);
            r.send(unit);
            r.send(clear);
            r.send(open);
            ZIV_scheduler_pause(500);
            ASSERT_EQ(r.host.answers.size(), 3u);
            EXPECT_EQ(word64(r.host.answers[0].bytes, 64 + 16), 0x500000007ull);
            EXPECT_EQ(word(r.host.answers[1].bytes, 64), 0xe00002c7u);
            EXPECT_EQ(word(r.host.answers[2].bytes, 64 + 16), 1u);
            EXPECT_EQ(qumb_test::lines_with("[Qumb]clearEventLog() not implemented!").size(), 1u);
            std::vector<uint8_t> report = message(kLyxAVEPBuiltinCount, 16, kLyxAVEPReport);
            r.send(report, true);
            ZIV_scheduler_pause(500);
            EXPECT_EQ(g_echoes, 1);
            EXPECT_EQ(r.host.answers.size(), 3u);  // a report is not answered
        },
        100000);
}

TEST_F(AVEPClientTest, ServiceMessagesOfTheAVFamilyBecomeReports) {
    run(
        [] {
            Rig r;
            r.client->message(0xe0114101, reinterpret_cast<void*>(7), r.provider);
            EXPECT_TRUE(r.host.reportBytes.empty());  // not ready yet
            r.client->handleNotification(&r.host, kQumbEndpointReady, nullptr);
            EXPECT_EQ(r.client->states, (std::vector<uint32_t>{0}));
            r.client->message(0xe0114101, reinterpret_cast<void*>(7), r.provider);
            r.client->message(0xe0115000, reinterpret_cast<void*>(1), r.provider);
            r.client->message(0xe0115020, nullptr, r.provider);
            ASSERT_EQ(r.host.reportBytes.size(), 2u);
            const std::vector<uint8_t>& b = r.host.reportBytes[0];
            ASSERT_EQ(b.size(), 64u + 48);
            EXPECT_EQ(word(b, 0) >> 16, 2u);  // flags: report
            EXPECT_EQ(word(b, 4), 0u);
            EXPECT_EQ(word(b, 8), 48u);
            EXPECT_EQ(word(b, 12), 0x69706378u);
            EXPECT_EQ(word(b, 64 + 16), 0xe0114101u);
            EXPECT_EQ(word64(b, 64 + 32), 7u);
            EXPECT_EQ(word(r.host.reportBytes[1], 64 + 16), 0xe0115000u);
            EXPECT_EQ(r.host.reports, (std::vector<uint32_t>{0xC0, 0xC0}));
            r.client->handleNotification(&r.host, kQumbEndpointClosed, nullptr);
            EXPECT_EQ(r.client->states, (std::vector<uint32_t>{0, 1}));
        },
        100000);
}

TEST_F(AVEPClientTest, CommandsToTheHostWaitForTheirAnswerButNotForEver) {
    run(
        [] {
            Rig r;
            std::vector<uint8_t> m = message(3, 32);
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(m.data())), 0xe00002d8u);
            r.client->handleNotification(&r.host, kQumbEndpointReady, nullptr);

            // The host answers after a millisecond from its own thread.
            QumbDispatchQueue* host = QumbDispatchQueue::create("host", 8192);
            host->dispatchAsync([&r] {
                while (!r.host.command_context) ZIV_scheduler_pause(100);
                ZIV_scheduler_pause(1000);
                std::vector<uint8_t> answer = message(3, 32);
                uint32_t status = 0x77;
                memcpy(&answer[64], &status, 4);
                Qumb_iovec v = {answer.data(), answer.size()};
                r.client->handleResponse(&r.host, r.host.command_context, 0, 0, &v, 1);
                return true;
            });
            uint64_t start = QumbSystemTimeMicroseconds();
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(m.data())), 0u);
            EXPECT_EQ(word(m, 64), 0x77u);  // the answer overwrote the message
            EXPECT_GE(QumbSystemTimeMicroseconds() - start, 1000u);
            EXPECT_EQ(r.client->outstanding(), 0u);

            // A silent host: the sender gives up, and a late answer finds nobody.
            r.host.command_context = nullptr;
            std::vector<uint8_t> lost = message(2, 32);
            start = QumbSystemTimeMicroseconds();
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(lost.data())), 0xe00002d6u);
            EXPECT_GE(QumbSystemTimeMicroseconds() - start, kLyxAVEPCommandTimeoutUs);
            EXPECT_EQ(r.client->outstanding(), 0u);
            std::vector<uint8_t> late = message(2, 32);
            Qumb_iovec v = {late.data(), late.size()};
            r.client->handleResponse(&r.host, r.host.command_context, 0, 0, &v, 1);

            std::vector<uint8_t> report = message(1, 32, kLyxAVEPReport);
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(report.data())), 0u);
            EXPECT_EQ(r.host.reportBytes.size(), 1u);
            host->release();
        },
        30000000);
}

TEST_F(AVEPClientTest, CopyCommandsStayInsideTheirBuffer) {
    run([] {
        QumbString* object = QumbString::withCString("a display");
        struct Case {
            uint32_t payload, capacity, status;
        } cases[] = {{48 + 64, 64, 0}, {48 + 64, 4096, 0}, {48 + 8, 4096, 0xe00002bd}, {16, 4096, 0xe00002bd},
                     {48 + 64, 8, 0xe00002bd}};
        for (const Case& c : cases) {
            std::vector<uint8_t> m = message(9, c.payload, kLyxAVEPVariable);
            memcpy(&m[64], &c.capacity, 4);
            uint32_t status = LyxAVCopySerializedObject(reinterpret_cast<LyxAVEPMessage*>(m.data()), object);
            EXPECT_EQ(status, c.status) << c.payload << "/" << c.capacity;
            if (status) continue;
            uint32_t length = word(m, 64 + 32);
            ASSERT_LE(length, c.payload - 48);
            QumbObject* back = QumbSerialize::unserializeBinary(&m[64 + 48], length);
            ASSERT_NE(back, nullptr);
            EXPECT_TRUE(back->isEqualTo(object));
            back->release();
        }
        std::vector<uint8_t> m = message(9, 64, kLyxAVEPVariable);
        EXPECT_EQ(LyxAVCopySerializedObject(reinterpret_cast<LyxAVEPMessage*>(m.data()), nullptr), 0xe00002c2u);
        object->release();
    });
}

}  // namespace
