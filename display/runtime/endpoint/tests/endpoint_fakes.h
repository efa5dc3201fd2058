// Stand-ins around the piece under test: a transport that keeps what it
// is asked to send, an interface that records what reaches it, and an
// endpoint that records the interfaces it is asked to create.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "display/runtime/endpoint/qumb_endpoint.h"

namespace endpoint_test {

// Turns sub-packets into packet bytes for an adapter and records what comes out on each side of
// it. packet() builds the input and the caller hands it to the adapter. Messages the adapter sends
// land in FakeTransport::sent, where answers() decodes the responses, while what reaches an
// interface becomes short strings in FakeInterface::events. FakeEndpoint logs requests for new
// interfaces and attaches those it makes, so its adapter pointer must be set before such a request
// can succeed.
struct Sent {
    uint32_t ring_type;
    std::vector<uint8_t> bytes;
};

class FakeTransport : public SharedMemoryEndpoint {
public:
    // Starts out running because startAsync() is empty and no handshake would bring it there.
    FakeTransport() : SharedMemoryEndpoint(0, 0, "fake", 0) { state_ = kShmRunning; }
    void startAsync(QumbWorkloop*) override {}
    void doorbell(uint64_t) override {}
    // Joins the vectors into one run of bytes, so answers() can read at fixed offsets however the
    // sender split the message. A refused message leaves no trace in sent.
    bool sendMessage(uint32_t type, const Qumb_iovec* v, uint32_t count, uint32_t, uint64_t) override {
        if (refuse) return false;
        Sent s{type, {}};
        for (uint32_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(v[i].base);
            s.bytes.insert(s.bytes.end(), p, p + v[i].length);
        }
        sent.push_back(s);
        return true;
    }
    // Responses only: (status, type, sequence) of each sent sub-packet.
    struct Answer {
        uint32_t status;
        uint16_t type, sequence;
        size_t payload;
    };
    std::vector<Answer> answers() const {
        std::vector<Answer> out;
        for (const Sent& s : sent) {
            IOPSubPacketHeader h;
            // The transport header takes 16 bytes and the payload begins at 40, so a shorter
            // message has no whole sub-packet header to read.
            if (s.bytes.size() < 40) continue;
            memcpy(&h, s.bytes.data() + 16, sizeof h);
            uint32_t status = 0;
            // A payload under four bytes leaves the status at 0; Answer::payload tells that apart
            // from a status of 0 that was really sent.
            if (h.payloadSize >= 4) memcpy(&status, s.bytes.data() + 40, 4);
            if (h.category() == kQumbSubPacketCategory_Response)
                out.push_back({status, h.packetType, h.sequence, h.payloadSize});
        }
        return out;
    }
    std::vector<Sent> sent;
    bool refuse = false;
};

class FakeInterface : public QumbEndpointInterface {
public:
    explicit FakeInterface(QumbDictionary* properties = nullptr) : QumbEndpointInterface(properties) {}
    uint32_t endpointNotification(uint32_t type, uint64_t argument) override {
        // For an endpoint state the argument is the address of a 32-bit word, read here at once;
        // for other types it is the value itself.
        events.push_back(
            "n" + std::to_string(type) + ":" +
            std::to_string(type == kQumbAdapterEndpointState ? *reinterpret_cast<uint32_t*>(argument) : argument));
        return 0;
    }
    uint32_t endpointMessage(uint32_t category, uint32_t type, uint64_t, void*, size_t b, void*, size_t,
                             QumbEndpointCommand* command) override {
        // Numbers are logged in decimal: category 1, type 0x40 and five bytes give "c1 t64 5".
        events.push_back("c" + std::to_string(category) + " t" + std::to_string(type) + " " + std::to_string(b));
        // Nothing here answers later, so the command is given up at once instead of being held.
        if (command) QumbEndpointAdapter::dropCommand(command);
        return 0;
    }
    bool open(QumbEndpointInterfaceClient*, QumbDictionary*) override { return true; }
    void close(QumbEndpointInterfaceClient*) override {}
    uint32_t sendCommand(void* context, uint32_t type, uint64_t, const Qumb_iovec* v, uint32_t count, uint64_t,
                         uint32_t) override {
        command_context = context;
        command_type = type;
        command_bytes = count ? v[0].length : 0;
        return 0;
    }
    uint32_t sendReport(uint32_t type, uint64_t, const Qumb_iovec* v, uint32_t count, uint32_t) override {
        reports.push_back(type);
        // Other lengths leave the word of an earlier report in place, while the type is recorded
        // in any case.
        if (count && v[0].length == 8) memcpy(&last_report_word, v[0].base, 8);
        return 0;
    }
    // The pointer itself is volatile, so a loop waiting for it to change reads memory each time
    // round.
    void* volatile command_context = nullptr;
    uint32_t command_type = 0;
    size_t command_bytes = 0;
    std::vector<uint32_t> reports;
    uint64_t last_report_word = 0;
    uint32_t completeCommand(QumbEndpointCommand* command, uint32_t status, uint64_t, const Qumb_iovec* v,
                             uint32_t count) override {
        last_status = status;
        reply.clear();
        for (uint32_t i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(v[i].base);
            reply.insert(reply.end(), p, p + v[i].length);
        }
        reply_vectors = count;
        (void)command;
        return 0;
    }
    std::vector<std::string> events;
    // Holds this value until the first completion, so 0 means that a command was completed with
    // status 0.
    uint32_t last_status = 0xffffffff;
    std::vector<uint8_t> reply;
    uint32_t reply_vectors = 0;
};

class FakeEndpoint : public QumbEndpoint {
public:
    FakeEndpoint() : QumbEndpoint(nullptr) {}
    // The interfaces a published report made are this endpoint's, as the
    // real endpoint's are.
    ~FakeEndpoint() override {
        for (FakeInterface* interface : made) interface->release();
    }
    void notifyState(uint32_t state) override { states.push_back(state); }
    QumbEndpointInterface* createInterface(QumbDictionary* properties) override {
        auto* name = properties ? qumb_cast<QumbString>(properties->getObject(kQumbKeyName())) : nullptr;
        auto* id = properties ? qumb_cast<QumbNumber>(properties->getObject(kQumbKeyInterfaceId())) : nullptr;
        // Logged before the refusal below, so a request that yields no interface still shows. Null
        // properties give "?#999".
        created.push_back(std::string(name ? name->getCStringNoCopy() : "?") + "#" +
                          std::to_string(id ? id->getValue() : 999));
        if (!adapter || !id) return nullptr;
        auto* interface = new FakeInterface();
        // Keeps the reference from new, which the destructor releases.
        made.push_back(interface);
        adapter->attach(interface, "fake", uint32_t(id->getValue()), 0, 0);
        return interface;
    }
    void destroyInterface(QumbEndpointInterface*) override {}
    MailboxSharedMemoryEndpoint* getSharedMemoryEndpoint() override { return nullptr; }
    QumbEndpointAdapter* getAdapter() override { return adapter; }
    EndpointSharedMemoryAllocator* getAllocator() override { return nullptr; }
    std::vector<uint32_t> states;
    std::vector<std::string> created;
    std::vector<FakeInterface*> made;
    // Not owned. The adapter takes its endpoint when constructed, so this can be filled in only
    // afterwards.
    QumbEndpointAdapter* adapter = nullptr;
};

// A packet: the transport header, then each sub-packet as given.
struct Sub {
    uint8_t category;
    uint16_t type;
    uint16_t sequence;
    std::vector<uint8_t> payload;
    // The default means the real size. Another value lets the header claim more or fewer bytes
    // than follow it.
    uint32_t declared = 0xffffffff;  // a payload size other than the bytes'
    uint8_t version = 3;
};
inline std::vector<uint8_t> packet(const std::vector<Sub>& subs, size_t cut = SIZE_MAX) {
    std::vector<uint8_t> out(16, 0);
    out[0] = 2;
    for (const Sub& s : subs) {
        IOPSubPacketHeader h = {};
        h.payloadSize = s.declared != 0xffffffff ? s.declared : uint32_t(s.payload.size());
        h.version = s.version;
        // The category sits in the upper four bits: 1 becomes 0x10.
        h.categoryBits = uint8_t(s.category << 4);
        h.packetType = s.type;
        h.sequence = s.sequence;
        const auto* p = reinterpret_cast<const uint8_t*>(&h);
        out.insert(out.end(), p, p + sizeof h);
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    // Shortens the packet but does not lengthen it; a cut below 16 even splits the transport
    // header.
    if (cut < out.size()) out.resize(cut);
    return out;
}

}  // namespace endpoint_test
