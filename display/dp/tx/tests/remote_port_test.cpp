// The host-driven port: the command messages the host's PHY driver
// receives on endpoint 42, decoded from the wire layout and answered by a
// host model, and the host's events coming back.
#include <string.h>

#include "display/dp/tx/port/corvane_lyx_dptx_remote_port.h"
#include "display/dp/tx/tests/dptx_fixture.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"

namespace {

using namespace dptx_test;

// The host's PHY driver: every command decoded and checked against the
// layout (header of 64 bytes, body from +64), answered at once.
class HostPhy : public endpoint_test::FakeInterface {
public:
    // Sits at +12 of the header in both directions: decode() checks it on every command, and the
    // last test puts it into the events it sends.
    static constexpr uint32_t kMagic = 0x69706378;
    // Offsets count from the start of the message, so at40 is the first word of the body. A
    // command with a 0x10-byte body ends at 0x50, and its at50 reads as zero.
    struct Received {
        uint32_t code, flags, body;
        uint64_t at40, at50;
        std::vector<uint64_t> entries;
    };
    LyxAVEPClient* client = nullptr;
    std::vector<Received> received;
    // Layout errors are collected here rather than asserted on the spot. buildRemote() empties
    // received but not this list, so a fault in a set-up command also fails a test that expects
    // the list to be empty.
    std::vector<std::string> faults;
    // The default matches no command, since valid codes end at 19. A test sets both fields to have
    // one command refused.
    uint32_t failCode = 0xFFFFFFFF, failStatus = 0;
    uint8_t rate = 0x14;
    uint64_t drive[8] = {};
    size_t extra = 0;  // bytes a careless host appends to its answer

    // The answer is delivered from inside this call, before it returns, so a port method has its
    // reply by the time the send is over. The reply buffer is a local and is valid only during
    // handleResponse.
    uint32_t sendCommand(void* context, uint32_t type, uint64_t, const Qumb_iovec* v, uint32_t count, uint64_t,
                         uint32_t) override {
        std::vector<uint8_t> m;
        // The message may come in several pieces. They are joined first because the offsets below
        // count across the whole message.
        for (uint32_t i = 0; i < count; ++i)
            m.insert(m.end(), static_cast<const uint8_t*>(v[i].base),
                     static_cast<const uint8_t*>(v[i].base) + v[i].length);
        Received r = decode(m);
        received.push_back(r);
        std::vector<uint8_t> reply = answer(r, m.size());
        // The surplus is 0xEE rather than zero, so that bytes copied past the expected end show up
        // in a test.
        reply.resize(reply.size() + extra, 0xEE);
        Qumb_iovec out = {reply.data(), reply.size()};
        client->handleResponse(this, context, 0, 0, &out, 1);
        (void)type;
        // Sending succeeds even for a refused command. The refusal travels as the status word at
        // +0x40 of the answer.
        return 0;
    }

private:
    // A read past the end gives 0, so a truncated message ends up as entries in faults and not as
    // a read out of bounds.
    static uint32_t w32(const std::vector<uint8_t>& m, size_t at) {
        uint32_t x = 0;
        if (at + 4 <= m.size()) memcpy(&x, &m[at], 4);
        return x;
    }
    static uint64_t w64(const std::vector<uint8_t>& m, size_t at) {
        uint64_t x = 0;
        if (at + 8 <= m.size()) memcpy(&x, &m[at], 8);
        return x;
    }
    void check(bool ok, const std::string& what) {
        if (!ok) faults.push_back(what);
    }
    // The range is cut at the end of the message, so absent bytes count as zero. A wrong length is
    // caught by the separate length check.
    bool zeros(const std::vector<uint8_t>& m, size_t from, size_t to) {
        for (size_t i = from; i < to && i < m.size(); ++i)
            if (m[i]) return false;
        return true;
    }
    // A failed check does not stop the decoding: the command is still recorded and answered, and
    // one bad message may leave several faults.
    Received decode(const std::vector<uint8_t>& m) {
        Received r = {};
        check(m.size() >= 0x50, "short message");
        r.code = w32(m, 4);
        r.flags = w32(m, 0) >> 16;
        r.body = w32(m, 8);
        r.at40 = w64(m, 0x40);
        r.at50 = w64(m, 0x50);
        check((w32(m, 0) & 0xFFFF) == 0, "reserved +0");
        check(w32(m, 12) == kMagic, "magic");
        check(r.code <= 19, "code");
        check(m.size() == 0x40 + r.body, "length");
        check(zeros(m, 0x10, 0x40), "reserved +0x10");
        check(!(r.flags & 2), "no-reply flag");
        bool shortBody = r.code == 0 || r.code == 1 || r.code == 5 || r.code == 6 || r.code == 18 || r.code == 19;
        // Command 3 carries its entry count at +0x50, command 4 in the low 32 bits of +0x40. With
        // two entries the body must be 0x20 + 8 * 2 = 0x30 bytes.
        uint64_t n = r.code == 3 ? r.at50 : r.code == 4 ? w32(m, 0x40) : 0;
        uint32_t expected = shortBody ? 0x10 : 0x20 + uint32_t(8 * n);
        check(r.body == expected, "body length of command " + std::to_string(r.code));
        // The flag goes with actual entries: command 3 or 4 with a count of zero must leave it
        // clear.
        check((r.flags & 1) == ((r.code == 3 || r.code == 4) && n ? 1u : 0u), "entries flag");
        if (r.body >= 0x20) check(zeros(m, 0x58, 0x60), "reserved +0x58");
        // Stops at eight, the size of drive[], so answer() can store every entry kept here without
        // a bound of its own.
        for (uint64_t i = 0; i < n && i < 8; ++i) r.entries.push_back(w64(m, 0x60 + 8 * i));
        return r;
    }
    std::vector<uint8_t> answer(const Received& r, size_t size) {
        std::vector<uint8_t> reply(size);
        // A refused command still gets its value filled in below. That lets a test see that the
        // port looks at the status before it uses the value.
        uint32_t status = r.code == failCode ? failStatus : 0;
        memcpy(&reply[0x40], &status, 4);
        uint64_t value = 0;
        switch (r.code) {
            case 3:
                for (size_t i = 0; i < r.entries.size(); ++i) drive[i] = r.entries[i];
                break;
            case 4:
                // at40 is the full 64-bit word, of which only the low half is the count, so the
                // loop is also bounded by drive[] and by the size of the command. For two entries
                // the size is 0x70: entry 1 ends exactly there and entry 2 would not fit.
                for (size_t i = 0; i < r.at40 && i < 8 && 0x60 + 8 * i + 8 <= size; ++i)
                    memcpy(&reply[0x60 + 8 * i], &drive[i], 8);
                value = 0x77;  // the word the firmware returns
                break;
            case 7: value = 0x1E; break;
            case 8: value = rate; break;
            // Kept for later, so a following command 8 reports the rate that was set last.
            case 9: rate = uint8_t(r.at50); break;
            case 12: value = 1; break;
            default: break;
        }
        // The short commands are 0x50 bytes long and have no room for this word.
        if (size >= 0x58) memcpy(&reply[0x50], &value, 8);
        return reply;
    }
};

// Derives from the client only to reach its interface_ member, which lets the fixture connect the
// fake host.
class Wire : public LyxAVEPClient {
public:
    static void connect(LyxAVEPClient* c, QumbEndpointInterface* i) { static_cast<Wire*>(c)->interface_ = i; }
};

// Role in the low byte, hot-plug at bit 8, endpoint from bit 32, port from bit 36, and bit 40 set
// in every word built here. connection(0, true, 1, 2) is 0x12100000100. The casts come before the
// shifts because a 32-bit value cannot be shifted by 32 or more.
uint64_t connection(uint32_t role, bool hpd, uint32_t endpoint, uint32_t port) {
    return uint64_t(role) | uint64_t(hpd) << 8 | uint64_t(endpoint) << 32 | uint64_t(port) << 36 | 1ull << 40;
}

class RemotePort : public DPTXTest {
protected:
    // Returns null if the port could not be created, so callers assert on the result inside their
    // own void lambda; ASSERT macros cannot be used in a function that returns a value. With
    // powerCore false the core is left for the host's events to power.
    CorvaneLyxDPTXRemotePort* buildRemote(bool powerCore = true) {
        Options o;
        o.chip = 0x6001;
        o.remotePort = true;
        o.makeWrap = [] { return new CorvaneLyxCIODPTX(named("lyxav-dpext-root-service")); };
        build(o);
        EXPECT_TRUE(CorvaneLyxDPTXRemotePort::portMatch(portNub));
        auto* p = static_cast<CorvaneLyxDPTXRemotePort*>(CorvaneLyxDPTXRemotePort::portCreate(portNub));
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        host.client = p->client();
        // The interface is set before the ready notification, so that whatever the client sends in
        // response already reaches the host model.
        Wire::connect(p->client(), &host);
        p->client()->handleNotification(&host, kQumbEndpointReady, nullptr);
        // Despite the method's name, 1 is the powered state.
        if (powerCore) coreNub->setPowerGated(1);
        // Drops what was sent during set-up, so received[0] is the first command of the test
        // itself.
        host.received.clear();
        return p;
    }
    HostPhy host;
};

TEST_F(RemotePort, DriveSettingsTravelAsEntries) {
    run([&] {
        CorvaneLyxDPTXRemotePort* p = buildRemote();
        ASSERT_NE(p, nullptr);
        // An empty set is still sent: a command 3 with a bare 0x20-byte body, a count of zero and
        // no entries flag.
        EXPECT_EQ(p->setDriveSettings(nullptr, 0), 0u);
        LyxDPDriveSetting two[2] = {{1, 2}, {3, 0}};
        EXPECT_EQ(p->setDriveSettings(two, 2), 0u);
        LyxDPDriveSetting back[2] = {};
        // The return value is the host's word from +0x50, not a status, hence 0x77 on success.
        EXPECT_EQ(p->getDriveSettings(back, 2), 0x77u);
        EXPECT_EQ(back[0].preEmphasis, 2);
        EXPECT_EQ(back[1].voltageSwing, 3);
    });
    EXPECT_EQ(host.faults, std::vector<std::string>{});
    ASSERT_EQ(host.received.size(), 3u);
    EXPECT_EQ(host.received[0].flags, 0u);
    EXPECT_EQ(host.received[0].body, 0x20u);
    EXPECT_EQ(host.received[0].at50, 0u);
    EXPECT_EQ(host.received[1].flags, 1u);
    EXPECT_EQ(host.received[1].body, 0x30u);
    EXPECT_EQ(host.received[2].at40 & 0xFFFFFFFF, 2u);
}

TEST_F(RemotePort, QueriesAnswerNothingWhenTheHostRefuses) {
    uint32_t rate = 1, laneCount = 1, maxRate = 0;
    uint32_t notify = 1;
    run([&] {
        CorvaneLyxDPTXRemotePort* p = buildRemote();
        ASSERT_NE(p, nullptr);
        maxRate = p->getMaxLinkRate();
        // Only command 7 is refused. The first query succeeded with 0x1E, so the later zero comes
        // from the refusal; the notification is command 16 and is still accepted.
        host.failCode = 7;
        host.failStatus = 0xe00002bc;
        rate = p->getMaxLinkRate();
        laneCount = p->getLaneCount();
        notify = p->sendLinkNotification(0x1234);
    });
    EXPECT_EQ(maxRate, 0x1Eu);
    EXPECT_EQ(rate, 0u);  // refused, though +0x50 holds a rate
    EXPECT_EQ(laneCount, 0u);
    EXPECT_EQ(notify, 0u);
    ASSERT_FALSE(host.received.empty());
    EXPECT_EQ(host.received.back().code, 16u);
    EXPECT_EQ(host.received.back().at40, 0x1234u);  // command 16's argument sits at +0x40
    EXPECT_EQ(host.faults, std::vector<std::string>{});
}

TEST_F(RemotePort, AnAnswerLongerThanTheCommandKeepsOnlyWhatFits) {
    uint32_t status = 1;
    // One element more than is asked for. It starts at zero, so a copy that ran on into the 0xEE
    // bytes would change after[2].
    LyxDPDriveSetting after[3] = {};
    run([&] {
        CorvaneLyxDPTXRemotePort* p = buildRemote();
        ASSERT_NE(p, nullptr);
        host.extra = 64;
        LyxDPDriveSetting two[3] = {{1, 1}, {2, 2}, {7, 7}};
        p->setDriveSettings(two, 2);
        status = p->getDriveSettings(after, 2);
    });
    EXPECT_EQ(status, 0x77u);
    EXPECT_EQ(after[1].voltageSwing, 2);
    EXPECT_EQ(after[2].voltageSwing, 0);  // not the host's extra bytes
}

TEST_F(RemotePort, ActivationProgramsTheConnectionFirst) {
    uint32_t refused = 0, accepted = 1;
    size_t commandsAfterRefusal = 1;
    uint32_t select = 9;
    run([&] {
        CorvaneLyxDPTXRemotePort* p = buildRemote();
        ASSERT_NE(p, nullptr);
        p->connectTo(uint64_t(2) | 1ull << 40);  // role 2: no such role
        refused = p->activate(false);
        // Counted before the second activation: the refused one must not have sent anything to the
        // host.
        commandsAfterRefusal = host.received.size();
        p->connectTo(connection(0, true, 1, 2));
        accepted = p->activate(false);
        select = wrapRegs_.reg(0x04) & 0xF;
    });
    EXPECT_EQ(refused, 0xe00002c2u);
    EXPECT_EQ(commandsAfterRefusal, 0u);
    EXPECT_EQ(accepted, 0u);
    ASSERT_FALSE(host.received.empty());
    EXPECT_EQ(host.received.back().code, 0u);
    // The same selection the CIO wrapper makes when it is given this word directly on chip 0x6001.
    EXPECT_EQ(select, 5u);
}

TEST_F(RemotePort, TheConnectionBouncesOnlyOnceARateWasSet) {
    std::vector<uint32_t> codes;
    uint32_t downAround = 9;
    run([&] {
        CorvaneLyxDPTXRemotePort* p = buildRemote();
        ASSERT_NE(p, nullptr);
        p->connectTo(connection(0, true, 1, 2));
        p->activate(false);
        wrapRegs_.clear_writes();
        EXPECT_EQ(p->didChangeLinkConfiguration(), 0u);
        // Taken before the rate is set. The first didChangeLinkConfiguration() must leave the
        // wrapper's registers alone, although its command 6 still goes to the host.
        size_t untouched = wrapRegs_.writes().size();
        EXPECT_EQ(p->setLinkRate(0x0A), 0u);
        EXPECT_EQ(p->willChangeLinkConfiguration(), 0u);
        downAround = wrapRegs_.reg(0x0C) & 2;
        EXPECT_EQ(p->didChangeLinkConfiguration(), 0u);
        EXPECT_EQ(untouched, 0u);
        for (const auto& r : host.received) codes.push_back(r.code);
    });
    // In call order: activate 0, didChange 6, setLinkRate 9, willChange 5, didChange 6.
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 6, 9, 5, 6}));
    EXPECT_EQ(downAround, 0u);
    EXPECT_EQ(host.faults, std::vector<std::string>{});
}

TEST_F(RemotePort, TheHostsEventsReachTheController) {
    bool added = false, removed = false;
    uint64_t word = 0;
    run([&] {
        // The core stays unpowered here, because the DisplayRequest event below is what has to
        // bring it up.
        CorvaneLyxDPTXRemotePort* p = buildRemote(false);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(controller->port(), p);
        auto send = [&](uint32_t code, uint32_t payload, uint64_t argument) {
            std::vector<uint8_t> m(64 + payload);
            uint32_t header[4] = {0, code, payload, HostPhy::kMagic};
            memcpy(m.data(), header, 16);
            // The argument lies 16 bytes into the payload, at +0x50, and takes 8 bytes. A
            // 0x10-byte payload has no room for it, so DisplayRequest's argument is not sent.
            if (payload >= 24) memcpy(&m[64 + 16], &argument, 8);
            static QumbEndpointCommand command;
            Qumb_iovec v = {m.data(), m.size()};
            p->client()->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
            QumbSleepMilliseconds(5);
        };
        send(13, 0x20, connection(0, true, 1, 2));  // ConnectTo
        word = p->connectionWord();
        // Has to come before the hot-plug event, since nothing else in this test powers the
        // controller.
        send(8, 0x10, 0);   // DisplayRequest: the controller powers up
        send(10, 0x20, 1);  // HotPlugDetectChangeOccurred
        QumbSleepMilliseconds(20);
        added = controller->device() != nullptr;
        send(10, 0x20, 0);
        QumbSleepMilliseconds(20);
        removed = controller->device() == nullptr;
    });
    EXPECT_EQ(word, connection(0, true, 1, 2));
    EXPECT_TRUE(added);
    EXPECT_TRUE(removed);
}

}  // namespace
