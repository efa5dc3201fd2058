// The AV endpoint client base against an interface stand-in that plays
// the host: messages written from the layout (64-byte header, tag
// 'xcpi'), sent back to back, answered, refused and left unanswered.
#include <string.h>

#include <string>
#include <vector>

#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/host/glazon_av_peer.h"

namespace {

using namespace ep_test;
using qumb_test::QumbTest;

// The counter g_echoes is one variable for the whole test program, so it is zeroed before each
// test here; otherwise counts such as the 32 and 33 checked below would depend on which tests ran
// earlier.
class AVEPClientTest : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_echoes = 0;
    }
};

// Shows that the queue holds 32 commands, that the overflow is answered inside the sending call,
// and that draining makes room again. The code used is the first row after the built-in ones,
// which the fixture binds to echo with a 16-byte payload.
TEST_F(AVEPClientTest, TheThirtyThirdQueuedCommandIsRefusedAtOnce) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            std::vector<uint8_t> m = message(kLyxAVEPBuiltinCount, 16);
            for (int i = 0; i < 33; ++i) r.send(m);  // back to back: nothing drained yet
            // No pause has happened yet, so this single answer must be the refusal of the last
            // send; the 32 accepted commands are still waiting.
            ASSERT_EQ(r.host.answers.size(), 1u);
            EXPECT_EQ(r.host.answers[0].status, 0xe00002bdu);
            EXPECT_TRUE(r.host.answers[0].bytes.empty());
            EXPECT_EQ(r.client->pending(), 32u);
            // Gives the client's workloop a chance to run the queued commands.
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(g_echoes, 32);
            EXPECT_EQ(r.host.answers.size(), 33u);
            // One refusal came first, so the 32 echoes are answers 1 to 32. Offset 64 is the first
            // payload word after the header, where echo wrote its 0x1234.
            EXPECT_EQ(word(r.host.answers[32].bytes, 64), 0x1234u);
            EXPECT_EQ(r.client->pending(), 0u);
            // The refusal was not lasting: with the queue empty the same message is accepted and
            // echoed once more.
            r.send(m);
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(g_echoes, 33);
        },
        100000);
}

// Each case breaks one check and expects its log line and status, except the third, which must
// pass. The pairs sit close to the limits on purpose, to show where a check begins to refuse.
TEST_F(AVEPClientTest, VerificationFailuresAreAnsweredWithoutTheHandler) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t status;
        // The log line expected exactly once, or nullptr when no line is checked.
        const char* line;
    };
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            std::vector<uint8_t> badTag = message(4, 32);
            // Byte 12 lies inside the header's tag, so the rest of the message stays valid and the
            // tag check alone can refuse it.
            badTag[12] = 0;
            // The table has kLyxAVEPBuiltinCount + 2 rows, so code count + 2 is the first one past
            // its end. GetLocation takes 32 bytes: 48 is refused as a fixed payload but accepted
            // with the variable flag, while 16 is too short even then. The buffer cases declare 16
            // payload bytes but carry 8 (72 in all), or end at byte 40 of the 64-byte header.
            std::vector<Case> cases = {
                {"code = count", message(kLyxAVEPBuiltinCount + 2, 32), 0xe0000001,
                 "[Qumb]Command range verification failed!"},
                {"48-byte GetLocation", message(4, 48), 0xe0000001, "[Qumb]Fixed payload verification failed!"},
                {"variable GetLocation", message(4, 48, kLyxAVEPVariable), 0, nullptr},
                {"variable but short", message(4, 16, kLyxAVEPVariable), 0xe0000001,
                 "[Qumb]Variable payload verification failed!"},
                {"tag", badTag, 0xe0000001, "[Qumb]Magic verification failed!"},
                {"payload beyond the buffer", message(8, 16, 0, 64 + 8), 0xe0000001,
                 "[Qumb]Buffer length verification failed!"},
                {"header cut short", message(8, 16, 0, 40), 0xe0000001, "[Qumb]Buffer length verification failed!"},
            };
            for (Case& c : cases) {
                // Cleared for each case, so that the count of 1 below belongs to this message and
                // not to an earlier one.
                qumb_test::g_lines.clear();
                size_t before = r.host.answers.size();
                r.send(c.bytes);
                // Each message is drained before the next is sent, so the last answer is the one
                // to this case.
                ZIV_scheduler_pause(200);
                ASSERT_EQ(r.host.answers.size(), before + 1) << c.what;
                EXPECT_EQ(r.host.answers.back().status, c.status) << c.what;
                if (c.line) {
                    EXPECT_EQ(qumb_test::lines_with(c.line).size(), 1u) << c.what;
                }
            }
            // Index 2 is the variable-length GetLocation, the accepted case. Results of the
            // built-in getters start 16 bytes into the payload, and the fixture's getLocation
            // returns 1.
            EXPECT_EQ(word(r.host.answers[2].bytes, 64 + 16), 1u);  // the location
            EXPECT_EQ(g_echoes, 0);
        },
        100000);
}

// Codes 5, 0 and 6 go through the built-in rows in one batch, and the answers are read in sending
// order. Then a report reaches the echo handler without producing an answer.
TEST_F(AVEPClientTest, BuiltInRowsAndHostReports) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            std::vector<uint8_t> unit = message(5, 32), clear = message(0, 32), open = message(6, 32);
            r.send(unit);
            r.send(clear);
            r.send(open);
            ZIV_scheduler_pause(500);
            ASSERT_EQ(r.host.answers.size(), 3u);
            // Both halves of the unit are nonzero, 5 above and 7 below, so a value cut to 32 bits
            // or with its words swapped would fail here.
            EXPECT_EQ(word64(r.host.answers[0].bytes, 64 + 16), 0x500000007ull);
            // An unsupported command puts its status in the first payload word, while values are
            // read 16 bytes further in.
            EXPECT_EQ(word(r.host.answers[1].bytes, 64), 0xe00002c7u);
            EXPECT_EQ(word(r.host.answers[2].bytes, 64 + 16), 1u);
            EXPECT_EQ(qumb_test::lines_with("[Qumb]clearEventLog() not implemented!").size(), 1u);
            std::vector<uint8_t> report = message(kLyxAVEPBuiltinCount, 16, kLyxAVEPReport);
            // The message carries the report flag and is also delivered through handleReport; the
            // test sets both together.
            r.send(report, true);
            ZIV_scheduler_pause(500);
            EXPECT_EQ(g_echoes, 1);
            EXPECT_EQ(r.host.answers.size(), 3u);  // a report is not answered
        },
        100000);
}

// Service messages are forwarded only once the endpoint is ready. Of the three sent after that,
// the first two become reports and the third, 0xe0115020, yields none.
TEST_F(AVEPClientTest, ServiceMessagesOfTheAVFamilyBecomeReports) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            r.client->message(0xe0114101, reinterpret_cast<void*>(7), r.provider);
            EXPECT_TRUE(r.host.reportBytes.empty());  // not ready yet
            r.client->handleNotification(&r.host, kQumbEndpointReady, nullptr);
            // Ready reaches the delegate as state 0, and the close at the end adds state 1 to the
            // same list.
            EXPECT_EQ(r.client->states, (std::vector<uint32_t>{0}));
            r.client->message(0xe0114101, reinterpret_cast<void*>(7), r.provider);
            r.client->message(0xe0115000, reinterpret_cast<void*>(1), r.provider);
            r.client->message(0xe0115020, nullptr, r.provider);
            ASSERT_EQ(r.host.reportBytes.size(), 2u);
            Peer::Report report;
            std::string error;
            ASSERT_TRUE(Peer::decode_report(r.host.reportBytes[0], &report, &error)) << error;
            EXPECT_EQ(report.code, 0u);
            EXPECT_EQ(report.message, 0xe0114101u);
            // The argument was passed as a pointer with the value 7; it crosses to the host as
            // that number, not as something pointed to.
            EXPECT_EQ(report.argument, 7u);
            ASSERT_TRUE(Peer::decode_report(r.host.reportBytes[1], &report, &error)) << error;
            EXPECT_EQ(report.message, 0xe0115000u);
            EXPECT_EQ(report.argument, 1u);
            EXPECT_EQ(r.host.reports, (std::vector<uint32_t>{0xC0, 0xC0}));
            r.client->handleNotification(&r.host, kQumbEndpointClosed, nullptr);
            EXPECT_EQ(r.client->states, (std::vector<uint32_t>{0, 1}));
        },
        100000);
}

// Follows sendCommand through its outcomes: refused before the endpoint is ready, answered, timed
// out, and sent as a report. The time limit of this run is far larger than elsewhere because the
// silent-host part waits out the full command timeout.
TEST_F(AVEPClientTest, CommandsToTheHostWaitForTheirAnswerButNotForEver) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            std::vector<uint8_t> m = message(3, 32);
            // Before the ready notification the call fails with a status of its own and needs no
            // host to answer it.
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(m.data())), 0xe00002d8u);
            r.client->handleNotification(&r.host, kQumbEndpointReady, nullptr);

            // The host answers after a millisecond from its own thread.
            QumbDispatchQueue* host = QumbDispatchQueue::create("host", 8192);
            // The answer has to come from another thread, because sendCommand keeps the calling
            // thread until handleResponse delivers the answer or the timeout passes.
            host->dispatchAsync([&r] {
                while (!r.host.command_context) ZIV_scheduler_pause(100);
                // This pause is what lets the elapsed time be checked against 1000 microseconds
                // below.
                ZIV_scheduler_pause(1000);
                const auto* sent = static_cast<const uint8_t*>(r.host.sent_bytes.data());
                std::vector<uint8_t> command(sent, sent + r.host.sent_bytes.size()), answer;
                std::string error;
                EXPECT_TRUE(Peer::answer(command, 0x77, &answer, &error)) << error;
                Qumb_iovec v = {answer.data(), answer.size()};
                r.client->handleResponse(&r.host, r.host.command_context, 0, 0, &v, 1);
                return true;
            });
            uint64_t start = QumbSystemTimeMicroseconds();
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(m.data())), 0u);
            EXPECT_EQ(word(m, 64), 0x77u);  // the answer overwrote the message
            EXPECT_GE(QumbSystemTimeMicroseconds() - start, 1000u);
            // The entry for the command must be gone after an answer, and again after a timeout,
            // or abandoned commands would pile up.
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
            // With nothing outstanding there is no sender to match, so the call has to return
            // without effect. The buffer is separate from the one the timed-out sender used.
            r.client->handleResponse(&r.host, r.host.command_context, 0, 0, &v, 1);

            std::vector<uint8_t> report = message(1, 32, kLyxAVEPReport);
            EXPECT_EQ(r.client->sendCommand(reinterpret_cast<LyxAVEPMessage*>(report.data())), 0u);
            EXPECT_EQ(r.host.reportBytes.size(), 1u);
            host->release();
        },
        30000000);
}

// Uses the host peer to build requests and decode answers, so both sides of the layout are checked
// against each other. The copy command is run with a capacity of 256 bytes, which holds the
// dictionary, and of 4, which does not.
TEST_F(AVEPClientTest, HostReadsValuesAndCopiedObjects) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            std::vector<uint8_t> location = Peer::value_command(4),
                                 copy = Peer::copy_command(kLyxAVEPBuiltinCount + 1, 256);
            std::vector<uint8_t> tooSmall = Peer::copy_command(kLyxAVEPBuiltinCount + 1, 4);
            r.send(location);
            r.send(copy);
            r.send(tooSmall);
            ZIV_scheduler_pause(1000);
            ASSERT_EQ(r.host.answers.size(), 3u);
            std::string error;
            Peer::Answer a;
            ASSERT_TRUE(Peer::check_answer(location, r.host.answers[0].status, r.host.answers[0].bytes, &a, &error))
                << error;
            EXPECT_EQ(a.status, 0u);
            EXPECT_EQ(a.value, 1u);
            sim::QumbValue object;
            bool copied = Peer::copied_object(copy, r.host.answers[1].bytes, &object, &error);
            ASSERT_TRUE(copied) << error;
            const sim::QumbValue* klass = object.find("Class");
            ASSERT_NE(klass, nullptr);
            // The handler takes this text from the provider's className, and the number 42 below
            // is its own constant.
            EXPECT_EQ(klass->text, "QumbService");
            ASSERT_NE(object.find("Answer"), nullptr);
            EXPECT_EQ(object.find("Answer")->number, 42u);
            ASSERT_TRUE(Peer::check_answer(tooSmall, r.host.answers[2].status, r.host.answers[2].bytes, &a, &error))
                << error;
            // The refusal sits at payload offset 16 because the first word still holds the host's
            // capacity; the command itself was answered normally.
            EXPECT_EQ(word(r.host.answers[2].bytes, 64 + 16), 0xe00002bdu);
            EXPECT_FALSE(Peer::copied_object(tooSmall, r.host.answers[2].bytes, &object, &error));
        },
        100000);
}

// Calls the serializer directly, without a client. The object starts at payload offset 48 and its
// length is stored at offset 32, so room is bounded both by the payload after 48 and by the
// capacity the host wrote at offset 0.
TEST_F(AVEPClientTest, CopyCommandsStayInsideTheirBuffer) {
    run([] {
        QumbString* object = QumbString::withCString("a display");
        // The smaller bound decides: 48 + 64 with capacity 4096 has 64 bytes of room and fits, 48
        // + 8 has 8 and is refused, and so is 48 + 64 with capacity 8. A 16-byte payload ends
        // before the object area begins.
        struct Case {
            uint32_t payload, capacity, status;
        } cases[] = {{48 + 64, 64, 0},
                     {48 + 64, 4096, 0},
                     {48 + 8, 4096, 0xe00002bd},
                     {16, 4096, 0xe00002bd},
                     {48 + 64, 8, 0xe00002bd}};
        for (const Case& c : cases) {
            std::vector<uint8_t> m = message(9, c.payload, kLyxAVEPVariable);
            memcpy(&m[64], &c.capacity, 4);
            uint32_t status = LyxAVCopySerializedObject(reinterpret_cast<LyxAVEPMessage*>(m.data()), object);
            EXPECT_EQ(status, c.status) << c.payload << "/" << c.capacity;
            // Refused rows carry no object. This also keeps the 16-byte row away from the unsigned
            // c.payload - 48 below, which would wrap.
            if (status) continue;
            uint32_t length = word(m, 64 + 32);
            ASSERT_LE(length, c.payload - 48);
            QumbObject* back = QumbSerialize::unserializeBinary(&m[64 + 48], length);
            ASSERT_NE(back, nullptr);
            // Reading the bytes back proves that the stored length covers the whole object and not
            // a cut-off part of it.
            EXPECT_TRUE(back->isEqualTo(object));
            back->release();
        }
        std::vector<uint8_t> m = message(9, 64, kLyxAVEPVariable);
        // A missing object has its own status, distinct from the one for too little room.
        EXPECT_EQ(LyxAVCopySerializedObject(reinterpret_cast<LyxAVEPMessage*>(m.data()), nullptr), 0xe00002c2u);
        object->release();
    });
}

}  // namespace
