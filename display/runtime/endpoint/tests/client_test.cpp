// The client base's built-in property commands, answered on the host's
// behalf from the service the client serves, and the interface's
// session count.
#include <string.h>

#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace endpoint_test;
using qumb_test::QumbTest;

class Served : public QumbService {
public:
    Served() : QumbService(nullptr) {}
};

// Records the room a generic command is given.
class Client : public QumbEndpointInterfaceClientBase {
public:
    explicit Client(QumbDictionary* p) : QumbEndpointInterfaceClientBase(p) {}
    uint32_t handleGenericCommand(uint32_t, const void*, size_t, void* reply, size_t* length) override {
        // The length goes both ways: on entry it is the room for the reply, on return the bytes
        // written. It has to be read before it is overwritten.
        room = *length;
        memcpy(reply, "ok", 2);
        *length = 2;
        return 0;
    }
    size_t room = 0;
};

// The bytes end with the last character, without a NUL, so a key built here is bounded by the
// payload length alone.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// The key length k is written as given and not compared with rest, which lets the cases state
// lengths of 0 or 200 that don't fit the bytes behind them.
std::vector<uint8_t> keyed(uint32_t k, const std::string& rest) {
    std::vector<uint8_t> v(4 + rest.size());
    memcpy(v.data(), &k, 4);
    memcpy(v.data() + 4, rest.data(), rest.size());
    return v;
}

// The number 5 at top level: the signature, its header (last bit, width
// 64) and its eight value bytes.
const std::vector<uint8_t> kFive = {0xd3, 0, 0, 0, 0x40, 0, 0, 0x84, 5, 0, 0, 0, 0, 0, 0, 0};

struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> payload;
    uint32_t status;
    std::vector<uint8_t> reply;
};

class ClientBase : public QumbTest {};

TEST_F(ClientBase, BuiltInCommandsAnswerFromTheServedService) {
    std::string key63(63, 'k'), key64(64, 'k');
    // The order matters, as the cases share one service: "read back what was set" relies on the
    // set before it, and the last get of "five" shows that the two refused blobs changed nothing.
    // In the set, length 3 splits "newXY" into the key "new" and the value "XY".
    const Case cases[] = {
        {"get a string: its NUL included", 0x40, bytes("abc"), 0, {'a', 'b', 'c', 0}},
        {"get data", 0x40, bytes("blob"), 0, {1, 2, 3}},
        {"a 63-character key is read (missing)", 0x40, bytes(key63), kQumbUnsupported, {}},
        {"a 64-character key is refused", 0x40, bytes(key64), kQumbBadArgument, {}},
        {"an empty key is refused", 0x40, {0, 'x'}, kQumbBadArgument, {}},
        {"set without value bytes", 0x41, keyed(3, "new"), kQumbBadArgument, {}},
        {"set with a key length 0", 0x41, keyed(0, "newv"), kQumbBadArgument, {}},
        {"set shorter than its key length word", 0x41, {1, 0, 0, 0}, kQumbBadArgument, {}},
        {"set a key length past the payload", 0x41, keyed(200, "newv"), kQumbBadArgument, {}},
        {"set", 0x41, keyed(3, "newXY"), 0, {}},
        {"read back what was set", 0x40, bytes("new"), 0, {'X', 'Y'}},
        {"numbered get with 5 bytes", 2, {7, 0, 0, 0, 0}, kQumbBadArgument, {}},
        {"numbered get", 2, {7, 0, 0, 0}, 0, {9, 9}},
        {"numbered set with 4 bytes", 3, {8, 0, 0, 0}, kQumbBadArgument, {}},
        {"numbered set", 3, {8, 0, 0, 0, 5}, 0, {}},
        {"serialized get of a missing key", 0x42, bytes("none"), kQumbBadArgument, {}},
        {"serialized set", 0x43, keyed(4, "five" + std::string(kFive.begin(), kFive.end())), 0, {}},
        {"serialized get of what was set", 0x42, bytes("five"), 0, kFive},
        // A blob that does not parse sets nothing: it neither stores nor
        // removes the property.
        {"serialized set of a bad signature", 0x43, keyed(4, std::string("five\xd4\0\0\0", 8)), kQumbBadArgument, {}},
        {"serialized set of a short blob", 0x43, keyed(4, "five\xd3"), kQumbBadArgument, {}},
        {"the set value stays", 0x42, bytes("five"), 0, kFive},
        {"a generic command gets 512 bytes of room", 0x99, bytes("x"), 0, {'o', 'k'}},
    };
    run([&] {
        Served* served = new Served();
        served->init(nullptr);
        QumbString* abc = QumbString::withCString("abc");
        QumbData* blob = QumbData::withBytes("\x01\x02\x03", 3);
        QumbData* nine = QumbData::withBytes("\x09\x09", 2);
        QumbNumber* seven = QumbNumber::create(7);
        served->setProperty("abc", abc);
        served->setProperty("blob", blob);
        served->setProperty(seven, nine, nullptr);
        // The local references are dropped right after the properties are set, so the gets below
        // work on what the service itself holds.
        for (QumbObject* o : {static_cast<QumbObject*>(abc), static_cast<QumbObject*>(blob),
                              static_cast<QumbObject*>(nine), static_cast<QumbObject*>(seven)})
            o->release();
        auto* client = new Client(nullptr);
        ASSERT_TRUE(served->attachClient(client, nullptr));
        FakeInterface interface;
        // Client and interface stay the same throughout while the command is new each time. A
        // refused command is expected to have an empty reply, so nothing from the case before may
        // remain in it.
        for (const Case& c : cases) {
            QumbEndpointCommand command = {};
            std::vector<uint8_t> payload = c.payload;
            Qumb_iovec v = {payload.data(), payload.size()};
            client->handleCommand(&interface, &command, c.type, 0, &v, 1);
            EXPECT_EQ(interface.last_status, c.status) << c.what;
            EXPECT_EQ(interface.reply, c.reply) << c.what;
        }
        // Only the generic command, the last case, writes the room. It began at 0, so 512 also
        // proves that the handler was reached.
        EXPECT_EQ(client->room, 512u);
        QumbObject* eight = QumbNumber::create(8);
        // Checks the numbered set at the service rather than through another command. Its payload
        // was five bytes, four for the number 8 and one for the value, hence a length of 1. The
        // copy is a reference of its own and is released after the check.
        auto* set = qumb_cast<QumbData>(served->copyProperty(eight, nullptr));
        eight->release();
        ASSERT_TRUE(set);
        EXPECT_EQ(set->getLength(), 1u);
        set->release();
        // Two payload vectors: not served, whatever the type.
        uint8_t a[4] = {}, b[4] = {};
        // The type is 0x40, which is served when it comes in one vector, so the refusal can only
        // be due to the count of two.
        Qumb_iovec two[2] = {{a, 4}, {b, 4}};
        QumbEndpointCommand command = {};
        client->handleCommand(&interface, &command, 0x40, 0, two, 2);
        EXPECT_EQ(interface.last_status, kQumbUnsupported);
    });
}

TEST_F(ClientBase, SerializedGetAnswersTheBinaryForm) {
    std::vector<uint8_t> reply;
    run([&] {
        Served* served = new Served();
        served->init(nullptr);
        QumbString* abc = QumbString::withCString("abc");
        served->setProperty("abc", abc);
        abc->release();
        auto* client = new Client(nullptr);
        ASSERT_TRUE(served->attachClient(client, nullptr));
        FakeInterface interface;
        QumbEndpointCommand command = {};
        std::vector<uint8_t> key = bytes("abc");
        Qumb_iovec v = {key.data(), key.size()};
        client->handleCommand(&interface, &command, 0x42, 0, &v, 1);
        EXPECT_EQ(interface.last_status, 0u);
        // The reply is parsed back rather than compared byte by byte, which shows that the
        // client's output is a form the reader accepts.
        QumbObject* back = QumbSerialize::unserializeBinary(interface.reply.data(), interface.reply.size());
        auto* text = qumb_cast<QumbString>(back);
        ASSERT_TRUE(text);
        EXPECT_STREQ(text->getCStringNoCopy(), "abc");
        // The cast yields the same object without a further reference, so one release through the
        // original pointer is enough, and text must not be used after it.
        back->release();
    });
}

// "SessionStart" counts the host's sessions; a step out of range or a
// value other than true or false is refused and changes nothing.
TEST_F(ClientBase, SessionStartCountsAndRefusesStepsOutOfRange) {
    run([] {
        auto* interface = new FakeInterface();
        interface->init(nullptr);
        // The count goes to 1 with true and back to 0 with false. The second false would take it
        // below zero and is refused, which keeps an unsigned count from wrapping.
        EXPECT_EQ(interface->setProperty(kQumbKeySessionStart(), QumbTrueValue(), nullptr), 0u);
        EXPECT_EQ(interface->sessionCount(), 1u);
        EXPECT_EQ(interface->setProperty(kQumbKeySessionStart(), QumbFalseValue(), nullptr), 0u);
        EXPECT_EQ(interface->setProperty(kQumbKeySessionStart(), QumbFalseValue(), nullptr), kQumbBadArgument);
        QumbString* text = QumbString::withCString("yes");
        EXPECT_EQ(interface->setProperty(kQumbKeySessionStart(), text, nullptr), kQumbBadArgument);
        text->release();
        // Read after both refusals, so it covers the extra false as well as the string.
        EXPECT_EQ(interface->sessionCount(), 0u);
        EXPECT_EQ(interface->copyProperty("SessionStart"), nullptr) << "the value is not stored";
    });
}

}  // namespace
