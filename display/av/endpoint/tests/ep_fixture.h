// The host's side of one AV endpoint interface and a client on it: the
// interface stand-in keeps every answer, report and command the client
// sends; the client serves the built-in rows, an echo and a copy command.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/object/qumb_containers.h"
#include "sim/host/glazon_av_peer.h"

namespace ep_test {

// The host's side of one interface: every answer and report it receives.
class HostSide : public endpoint_test::FakeInterface {
public:
    struct Answer {
        uint32_t status;
        std::vector<uint8_t> bytes;
    };
    std::vector<Answer> answers;
    std::vector<std::vector<uint8_t>> reportBytes;
    // The base class runs first because it fills reply, which is then copied into the list. An
    // answer refused without data is kept with empty bytes.
    uint32_t completeCommand(QumbEndpointCommand* command, uint32_t status, uint64_t t, const Qumb_iovec* v,
                             uint32_t count) override {
        FakeInterface::completeCommand(command, status, t, v, count);
        answers.push_back({status, reply});
        return 0;
    }
    // The latest command sent to the host, its pieces joined in order; each sendCommand replaces
    // the previous bytes.
    std::vector<uint8_t> sent_bytes;
    uint32_t sendCommand(void* context, uint32_t type, uint64_t t, const Qumb_iovec* v, uint32_t count, uint64_t x,
                         uint32_t o) override {
        sent_bytes.clear();
        for (uint32_t i = 0; i < count; ++i)
            sent_bytes.insert(sent_bytes.end(), static_cast<const uint8_t*>(v[i].base),
                              static_cast<const uint8_t*>(v[i].base) + v[i].length);
        // The bytes are complete before the base class receives the context, since a host thread
        // may wait for that context and then read them.
        return FakeInterface::sendCommand(context, type, t, v, count, x, o);
    }
    // The base class keeps the report types; this override adds the joined bytes, one entry per
    // report, and reports success to the client.
    uint32_t sendReport(uint32_t type, uint64_t t, const Qumb_iovec* v, uint32_t count, uint32_t o) override {
        FakeInterface::sendReport(type, t, v, count, o);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(v[i].base),
                         static_cast<const uint8_t*>(v[i].base) + v[i].length);
        reportBytes.push_back(bytes);
        return 0;
    }
};

using Peer = sim::GlazonAVPeer;

// A buffer of 0 means an exact fit, 64 header bytes plus length. Any other value sets the real
// size apart from the declared one: length 16 with buffer 72 declares 80 bytes and carries 72.
inline std::vector<uint8_t> message(uint32_t code, uint32_t length, uint16_t flags = 0, size_t buffer = 0) {
    return Peer::message(code, length, flags, buffer ? buffer : 64 + length);
}

// Reads 4 bytes at any alignment. When they don't fit it returns 0, so a missing or short answer
// looks like a zero word; check the size or expect a nonzero value where that matters.
inline uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) memcpy(&v, &b[at], 4);
    return v;
}
inline uint64_t word64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    if (at + 8 <= b.size()) memcpy(&v, &b[at], 8);
    return v;
}

inline int g_echoes = 0;
// Writes the first payload word only, which the row's 16-byte payload size leaves room for.
inline void echo(LyxAVEPClient*, LyxAVEPMessage* m) {
    ++g_echoes;
    uint32_t status = 0x1234;
    memcpy(m->payload(), &status, 4);
}

// A copy command: the provider's class name and a number, serialized.
inline void copyProviderSummary(LyxAVEPClient* c, LyxAVEPMessage* m) {
    QumbDictionary* d = QumbDictionary::create();
    QumbString* name = QumbString::withCString(c->provider()->className());
    QumbNumber* n = QumbNumber::create(42);
    d->setObject("Class", name);
    d->setObject("Answer", n);
    // Serialization finishes before the releases below, so the dictionary and its values live
    // until their bytes are in the message.
    uint32_t status = LyxAVCopySerializedObject(m, d);
    memcpy(m->payload() + 16, &status, 4);  // +0 stays the host's capacity
    name->release();
    n->release();
    d->release();
}

// A client that is also its own delegate: start passes this as both, so state changes land in
// states.
class TestClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
public:
    // Kept as a member because startClient receives a pointer to it and the rows must live as long
    // as the client.
    LyxAVEPCommandEntry table[kLyxAVEPBuiltinCount + 2];
    std::vector<uint32_t> states;
    TestClient() {
        // The built-in rows go first, since a command code is an index into this table; the two
        // rows of the tests take the next free codes.
        memcpy(table, kLyxAVEPBuiltinCommands, sizeof kLyxAVEPBuiltinCommands);
        table[kLyxAVEPBuiltinCount] = {echo, 16, "Echo"};
        table[kLyxAVEPBuiltinCount + 1] = {copyProviderSummary, 48, "CopyProviderSummary"};
    }
    bool start(QumbService* provider) override { return startClient(provider, table, kLyxAVEPBuiltinCount + 2, this); }
    uint32_t getLocation() override { return 1; }
    uint64_t getUnit() override { return 0x500000007ull; }
    void endpointState(uint32_t state) override { states.push_back(state); }
    void setInterface(QumbEndpointInterface* i) { interface_ = i; }
};

// A provider with its workloop, a client attached to it and the host side that collects the
// answers. A constructor can't return a failure, so tests assert started before using the client.
struct Rig {
    QumbService* provider;
    TestClient* client;
    HostSide host;
    bool started = false;
    Rig() {
        provider = qumb_create<QumbService>("provider");
        // The workloop is set before attachClient, so the client finds it on its provider when it
        // starts.
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        client = new TestClient();
        started = provider->attachClient(client, nullptr) != nullptr;
        client->setInterface(&host);
    }
    void send(std::vector<uint8_t>& m, bool report = false) {
        Qumb_iovec v = {m.data(), m.size()};
        // Static, because accepted commands are completed after this function has returned. All
        // sends share the one object, so answers are told apart by their order and not by their
        // command.
        static QumbEndpointCommand command;
        if (report) client->handleReport(&host, kLyxAVEPMessageType, 0, &v, 1);
        else client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
    }
};

// Hands a client the host's side of its endpoint interface (nullptr takes
// it back).
class Wire : public LyxAVEPClient {
public:
    static void connect(LyxAVEPClient* c, QumbEndpointInterface* i) { static_cast<Wire*>(c)->interface_ = i; }
};

}  // namespace ep_test
