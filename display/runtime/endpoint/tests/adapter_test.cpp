// The OPUX adapter on host packets, well-formed and not: what reaches the
// interface, what is answered, and what is only logged.
#include <stdlib.h>

#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace endpoint_test;
using qumb_test::QumbTest;

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// An out-of-band command's record: transmit and receive buffers.
std::vector<uint8_t> oob(uint64_t tx, uint32_t tx_size, uint64_t rx, uint32_t rx_size) {
    // The record groups addresses before sizes, unlike the parameters: transmit address at 4,
    // receive address at 12, then the two sizes at 20 and 24, which makes 28 bytes. The first four
    // bytes stay zero.
    std::vector<uint8_t> r(28, 0);
    memcpy(&r[4], &tx, 8);
    memcpy(&r[12], &rx, 8);
    memcpy(&r[20], &tx_size, 4);
    memcpy(&r[24], &rx_size, 4);
    return r;
}

// Byte 0 of the transport header is its version. The packet is taken by value, so the caller's
// bytes keep theirs.
std::vector<uint8_t> with_version(std::vector<uint8_t> packet, uint8_t version) {
    packet[0] = version;
    return packet;
}

// Counts the logged lines that begin with "3 ". Searching backwards from position 0 can match only
// at the very start, so a "3 " further into a line does not count.
size_t error_lines() {
    size_t n = 0;
    for (const std::string& line : qumb_test::g_lines) n += line.rfind("3 ", 0) == 0;
    return n;
}

// A delivered entry reads category, type in decimal, payload length. The plain command of type
// 0x40 carries 7 bytes, of which the first 4 are skipped, so it is expected as "c1 t64 3".
struct Case {
    const char* what;
    uint32_t interface_id;
    std::vector<uint8_t> bytes;
    std::vector<std::string> delivered;
    std::vector<uint32_t> answered;  // statuses of the responses sent
    // The two forms differ in strictness: a text has to appear somewhere in the log, while null
    // demands that no error line was logged at all.
    const char* logged;              // an error line, or null
};

class Adapter : public QumbTest {};

TEST_F(Adapter, HostPacketsAreParsedWithinTheirLength) {
    // A sub-packet is written as category, type, sequence and payload. An optional fifth value
    // states a payload length other than the real one, and a sixth a different version. The second
    // argument of packet() cuts the whole packet: 30 bytes leave 14 after the 16-byte transport
    // header, too few for a 24-byte sub-packet header, so there is no sequence to answer and only
    // the log line is expected.
    const Case cases[] = {
        {"two sub-packets in order",
         1,
         packet({{0, 5, 0, {1, 2, 3}}, {0, 6, 1, {}}}),
         {"c0 t5 3", "c0 t6 0"},
         {},
         nullptr},
        {"a command without its skipped word",
         1,
         packet({{1, 0x40, 7, {1, 2}}}),
         {},
         {kQumbBadArgument},
         "shorter than its header"},
        {"a command", 1, packet({{1, 0x40, 8, {0, 0, 0, 0, 'a', 'b', 'c'}}}), {"c1 t64 3"}, {}, nullptr},
        {"a response nobody waits for",
         1,
         packet({{2, 0x40, 9, zeros(4)}}),
         {},
         {},
         "dropping response for command seq:9"},
        {"a response without its status", 1, packet({{2, 0x40, 9, zeros(2)}}), {}, {}, "shorter than its status"},
        {"an out-of-band command shorter than its record",
         1,
         packet({{3, 0x80, 3, zeros(20)}}),
         {},
         {kQumbBadArgument},
         "shorter than its record"},
        {"a payload that runs past the packet",
         1,
         packet({{0, 5, 0, {1}}, {0, 6, 1, {1, 2}, 100}}),
         {"c0 t5 1"},
         {},
         "too small for payload"},
        {"an unknown category", 1, packet({{5, 5, 0, {}}}), {}, {}, "un-supported category"},
        {"a packet shorter than its transport header", 1, packet({}, 10), {}, {}, "invalid TL packet"},
        {"a command for an unknown interface",
         9,
         packet({{1, 0x40, 4, zeros(8)}}),
         {},
         {kQumbNotReady},
         "no wrapper for packet with interface_id:0x9"},
        {"an out-of-band command for an unknown interface",
         9,
         packet({{3, 0x80, 4, zeros(40)}}),
         {},
         {kQumbNotReady},
         "no wrapper for packet with interface_id:0x9"},
        {"a report for an unknown interface is not answered",
         9,
         packet({{0, 0x40, 4, zeros(8)}}),
         {},
         {},
         "no wrapper for packet with interface_id:0x9"},
        {"an unknown interface and no sub-packet header",
         9,
         packet({{1, 0x40, 4, zeros(8)}}, 30),
         {},
         {},
         "no wrapper for packet with interface_id:0x9"},
        {"a transport version other than 2 is dropped",
         1,
         with_version(packet({{0, 5, 0, {1}}}), 3),
         {},
         {},
         "unsupported TL version 0x3"},
        {"a sub-packet version other than 3 ends the packet",
         1,
         packet({{0, 5, 0, {1}}, {0, 6, 1, {2}, 0xffffffff, 4}, {0, 7, 2, {3}}}),
         {"c0 t5 1"},
         {},
         "unsupported subpacket version 0x4"},
        {"an out-of-band buffer of exactly the most a command takes is mapped",
         1,
         packet({{3, 0x80, 3, oob(0x100000, 1u << 20, 0x300000, 1u << 20)}}),
         {"c3 t128 1048576"},
         {},
         nullptr},
        {"an out-of-band buffer larger than a command takes is refused",
         1,
         packet({{3, 0x80, 3, oob(0x100000, (1u << 20) + 1, 0, 0)}}),
         {},
         {kQumbBadArgument},
         "host buffer 0x100000 of 0x100001 refused"},
        {"an out-of-band buffer the kernel will not map is refused",
         1,
         packet({{3, 0x80, 3, oob(0x100000, 64, 0xFFFFFFFFFFFF0000ull, 64)}}),
         {},
         {kQumbBadArgument},
         "host buffer 0xffffffffffff0000 of 0x40 refused"},
        {"a publish report that exactly fills its packet is taken",
         9,
         packet({{0, 0x30, 0, std::vector<uint8_t>(32, 'n')}}),
         {},
         {},
         nullptr},
        {"a publish report past its packet is dropped",
         9,
         packet({{0, 0x30, 0, zeros(32), 200}}),
         {},
         {},
         "publish report of 200 bytes past its packet"},
    };
    run([&] {
        for (const Case& c : cases) {
            // The log is shared by all cases, so it is emptied first; otherwise a line from an
            // earlier case could satisfy or spoil this one.
            qumb_test::g_lines.clear();
            FakeTransport transport;
            FakeEndpoint owner;
            QumbEndpointAdapter adapter(&transport, &owner);
            // The adapter's constructor needs the owner, so the pointer back can only be set once
            // both exist, and before the first message, since a publish report makes the adapter
            // turn to its owner.
            owner.adapter = &adapter;
            FakeInterface interface;
            // The watched interface is attached as id 1. Cases that address id 9 therefore expect
            // nothing in its events, even where a publish report is accepted.
            adapter.attach(&interface, "fake", 1, 0, 0);
            std::vector<uint8_t> bytes = c.bytes;
            adapter.handleMessage(c.interface_id, bytes.data(), uint32_t(bytes.size()), 0);
            EXPECT_EQ(interface.events, c.delivered) << c.what;
            // Only the statuses and their order are compared here; the type and sequence of an
            // answer have a test of their own below.
            std::vector<uint32_t> statuses;
            for (const auto& a : transport.answers()) statuses.push_back(a.status);
            EXPECT_EQ(statuses, c.answered) << c.what;
            if (c.logged) EXPECT_FALSE(qumb_test::lines_with(c.logged).empty()) << c.what;
            else EXPECT_EQ(error_lines(), 0u) << c.what;
        }
    });
}

// Nothing is attached and there is no owner, so interface 3 is unknown. The refusal must still go
// out under ring type 3 and repeat the command's type and sequence, as the host has nothing else
// to match it by.
TEST_F(Adapter, AnUnknownInterfacesCommandIsAnsweredWithItsTypeAndSequence) {
    std::vector<FakeTransport::Answer> answers;
    run([&] {
        FakeTransport transport;
        QumbEndpointAdapter adapter(&transport, nullptr);
        std::vector<uint8_t> bytes = packet({{1, 0x41, 0x1234, zeros(4)}});
        adapter.handleMessage(3, bytes.data(), uint32_t(bytes.size()), 0);
        // Copied before the assertion that follows: a failing ASSERT leaves only the lambda, and
        // the checks after run() still need the answers.
        answers = transport.answers();
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(transport.sent[0].ring_type, 3u);
    });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, kQumbNotReady);
    EXPECT_EQ(answers[0].type, 0x41);
    // The value needs more than one byte, so a sequence cut to 8 bits would come back as 0x34 and
    // fail.
    EXPECT_EQ(answers[0].sequence, 0x1234);
    // The refusal carries four bytes of payload, the room of the status word alone.
    EXPECT_EQ(answers[0].payload, 4u);
}

// A publish report for a new id creates the interface first, and a name
// that fills its 32 bytes without a NUL is read only within them.
TEST_F(Adapter, APublishReportCreatesTheInterfaceWithItsNameReadWithinItsField) {
    std::vector<std::string> created, events;
    run([&] {
        FakeTransport transport;
        FakeEndpoint owner;
        QumbEndpointAdapter adapter(&transport, &owner);
        owner.adapter = &adapter;
        // The payload is 33 bytes, 32 of name and one 'X' directly behind. A reader that looked
        // for a NUL instead of stopping at the field's end would take the 'X' into the name.
        std::vector<uint8_t> name(32, 'n');
        name.push_back('X');  // past the field: not part of the name
        std::vector<uint8_t> bytes = packet({{0, kIOPPacketTypePublishReport, 0, name}, {0, 7, 1, {9}}});
        adapter.handleMessage(5, bytes.data(), uint32_t(bytes.size()), 0);
        // The owner lives only inside the lambda, so its record is copied out for the comparison
        // after run().
        created = owner.created;
        // The report's packet also holds a second sub-packet for the same id. A count of one shows
        // that it did not lead to another interface.
        EXPECT_EQ(adapter.interfaceCount(), 1u);
        // The next packet for the id reaches the new interface.
        std::vector<uint8_t> next = packet({{0, 8, 2, {1, 2}}});
        adapter.handleMessage(5, next.data(), uint32_t(next.size()), 0);
    });
    // The expected entry is the name, a '#' and the interface id, here 32 times 'n' followed by
    // "#5".
    EXPECT_EQ(created, std::vector<std::string>{std::string(32, 'n') + "#5"});
}

TEST_F(Adapter, AResponseCompletesTheWaitingMessageWithItsSequenceOnly) {
    std::vector<std::string> completions;
    run([&] {
        FakeTransport transport;
        QumbEndpointAdapter adapter(&transport, nullptr);
        FakeInterface interface;
        adapter.attach(&interface, "fake", 1, 0, 0);
        // The completion lambda captures nothing, so it reaches the result vector through this
        // static pointer. The assignment is a separate statement because a static's initialiser
        // runs only once, and a second run of the test would keep the address of a vector that is
        // gone.
        static std::vector<std::string>* out;
        out = &completions;
        QumbEndpointMessage a = {}, b = {};
        for (auto* m : {&a, &b}) {
            m->category = kQumbSubPacketCategory_Command;
            m->completion = [](void*, QumbEndpointMessage* m, uint32_t status, const uint8_t*, uint32_t size) {
                out->push_back("seq " + std::to_string(m->sequence) + " status " + std::to_string(status) + " size " +
                               std::to_string(size));
            };
        }
        // Two messages wait at once and the later one is answered first, so completing simply the
        // oldest would show up as "seq 1".
        a.sequence = 1, b.sequence = 2;
        EXPECT_EQ(adapter.sendMessage(&interface, &a), 0u);
        EXPECT_EQ(adapter.sendMessage(&interface, &b), 0u);
        EXPECT_EQ(adapter.pendingCount(&interface), 2u);
        // No message waits with sequence 7, so both entries must still be pending afterwards.
        std::vector<uint8_t> stray = packet({{2, 0, 7, zeros(4)}});
        adapter.handleMessage(1, stray.data(), uint32_t(stray.size()), 0);
        EXPECT_EQ(adapter.pendingCount(&interface), 2u) << "a stray response leaves the list alone";
        // The first four bytes are the status, 5 in little-endian order. The remaining three are
        // the reply, which gives "seq 2 status 5 size 3".
        std::vector<uint8_t> second = packet({{2, 0, 2, {5, 0, 0, 0, 1, 2, 3}}});
        adapter.handleMessage(1, second.data(), uint32_t(second.size()), 0);
        EXPECT_EQ(adapter.pendingCount(&interface), 1u);
        // A send the ring refuses waits for nothing.
        transport.refuse = true;
        // The copy takes over category and completion, so had the refused message been left
        // waiting, it would be a complete entry and the count would rise to 2.
        QumbEndpointMessage c = a;
        c.sequence = 3;
        EXPECT_EQ(adapter.sendMessage(&interface, &c), kQumbError);
        EXPECT_EQ(adapter.pendingCount(&interface), 1u);
    });
    // Message a is never answered and c was never sent, so exactly one completion may have run.
    EXPECT_EQ(completions, std::vector<std::string>{"seq 2 status 5 size 3"});
}

// An interface that answers every command with a reply of its own, as
// an echo or a long property does.
class ReplyingInterface : public FakeInterface {
public:
    uint32_t endpointMessage(uint32_t, uint32_t, uint64_t, void*, size_t, void*, size_t,
                             QumbEndpointCommand* command) override {
        // Splitting the reply at byte 24 makes the adapter gather from two vectors. It needs at
        // least 24 reply bytes, since a shorter reply would make the second length wrap around.
        // With 40 bytes the parts are 24 and 16, and a 30-byte host buffer ends 6 bytes into the
        // second.
        Qumb_iovec v[2] = {{reply_bytes.data(), 24}, {reply_bytes.data() + 24, reply_bytes.size() - 24}};
        if (command) status = command->completion(command, 0, 0, v, 2);
        return 0;
    }
    std::vector<uint8_t> reply_bytes;
    // Starts at 1 so that a 0 read later can only come from a completion that ran and succeeded.
    uint32_t status = 1;
};

// The host's transmit buffer takes what fits of a reply (a longer one cut
// at the buffer's end, the firmware going on), and the info block says how
// much.
TEST_F(Adapter, AnOutOfBandReplyGoesIntoTheHostsBufferAsFarAsItGoes) {
    struct Case {
        uint32_t buffer;  // the host's transmit buffer
        uint64_t copied;
    };
    // The reply is 40 bytes long: 30 cuts it, 40 fits exactly, and 64 leaves 24 bytes of the
    // buffer unused.
    const Case cases[] = {{30, 30}, {40, 40}, {64, 40}};
    struct Seen {
        uint32_t completed = 1;
        std::vector<uint8_t> host, response;
    };
    std::vector<Seen> seen(3);
    // A page of host memory at the top of the simulated memory, clear of the firmware.
    const uint64_t kHostBuffer = h.soc().dram().size() - 0x4000;
    run([&] {
        for (size_t k = 0; k < 3; ++k) {
            // The pattern covers 70 bytes, 6 more than the largest buffer, so a write past the end
            // would be seen. The reply bytes run from 1 to 40 and can't be mistaken for 0xEE.
            std::vector<uint8_t> fill(70, 0xEE);
            h.soc().dram().write(kHostBuffer, fill.data(), fill.size());
            FakeTransport transport;
            QumbEndpointAdapter adapter(&transport, nullptr);
            ReplyingInterface interface;
            for (int i = 0; i < 40; ++i) interface.reply_bytes.push_back(uint8_t(i + 1));
            adapter.attach(&interface, "fake", 1, 0, 0);
            std::vector<uint8_t> bytes = packet({{3, 0x80, 3, oob(kHostBuffer, cases[k].buffer, 0, 0)}});
            adapter.handleMessage(1, bytes.data(), uint32_t(bytes.size()), 0);
            seen[k].completed = interface.status;
            // Taking the first element of an empty list would be undefined. Without a response the
            // bytes stay empty and the size assertion below reports it.
            if (!transport.sent.empty()) seen[k].response = transport.sent[0].bytes;
            seen[k].host.resize(70);
            h.soc().dram().read(kHostBuffer, seen[k].host.data(), seen[k].host.size());
        }
    });
    for (size_t k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        const Seen& s = seen[k];
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(s.completed, 0u);
        for (uint64_t i = 0; i < c.copied; ++i) EXPECT_EQ(s.host[i], uint8_t(i + 1)) << i;
        // For the 30-byte buffer this is the first byte behind it; for the 64-byte one it is byte
        // 40, still inside, which must also stay untouched.
        EXPECT_EQ(s.host[c.copied], 0xEE) << "nothing past the bytes copied";
        // Transport header, sub-packet header, status, then the info block.
        ASSERT_EQ(s.response.size(), 16u + 24u + 4u + 24u);
        uint64_t info[3];
        // The info block starts at 16 + 24 + 4 = 44, which is not a multiple of 8, so its words
        // are copied out rather than read in place.
        memcpy(info, s.response.data() + 44, sizeof info);
        EXPECT_EQ(info[0], kHostBuffer);
        EXPECT_EQ(info[2], c.copied) << "bytes copied";
    }
}

// Random bytes behind a valid transport header and sub-packet version
// never read outside the packet (the fuzz target of the packet reader).
TEST_F(Adapter, RandomPacketsAreRefusedOrDeliveredWithoutReadingPastThem) {
    // There is no expectation on the outcome: the test passes when all 300 packets are handled
    // without a crash. One adapter takes them all, so whatever state a packet leaves behind meets
    // the next one.
    run([] {
        FakeTransport transport;
        FakeEndpoint owner;
        QumbEndpointAdapter adapter(&transport, &owner);
        FakeInterface interface;
        adapter.attach(&interface, "fake", 1, 0, 0);
        uint32_t seed = 12345;
        // The fixed seed and the unsigned wrap-around give the same packets on each run, so a
        // failing round can be repeated.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (int round = 0; round < 300; ++round) {
            size_t n = next() % 120;
            // The block is exactly as long as the packet, so a read past the packet also leaves
            // the allocation, where a memory checker can see it. An empty packet asks for one byte
            // because malloc(0) may return null.
            auto* bytes = static_cast<uint8_t*>(malloc(n ? n : 1));
            // The low bits of such a generator repeat after short periods, so the byte is taken
            // from higher up.
            for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(next() >> 16);
            if (n > 0) bytes[0] = 2;
            // Headers are patched at 16, 40, 64 and so on, where they would lie if the payloads
            // were empty. The bound keeps the write at offset 5 inside the packet: with n = 22, at
            // = 16 still fits and touches byte 21, the last.
            for (size_t at = 16; at + 6 <= n; at += 24) {
                bytes[at + 4] = 3;
                // The category sits in the upper four bits of this byte, so the values are 0x00,
                // 0x10 and 0x20.
                bytes[at + 5] = uint8_t((next() % 3) << 4);  // reports, commands, responses
            }
            adapter.handleMessage(1, bytes, uint32_t(n), 0);
            free(bytes);
        }
    });
}

}  // namespace
