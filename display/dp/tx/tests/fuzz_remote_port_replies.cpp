// The host-driven port against whatever the host answers: each input is a
// script of port operations and the host's reply to each (any length, any
// bytes). Nothing stops and a read of drive settings never writes past the
// entries the caller asked for.
#include <string.h>

#include "display/dp/tx/port/corvane_lyx_dptx_remote_port.h"
#include "display/dp/tx/tests/dptx_fuzz.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx_variants.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"

namespace {

using namespace dptx_test;

// The host: answers every command with the next scripted reply.
class ScriptedHost : public endpoint_test::FakeInterface {
public:
    LyxAVEPClient* client = nullptr;
    std::vector<uint8_t> reply;
    uint32_t transport = 0;
    uint32_t sendCommand(void* context, uint32_t, uint64_t, const Qumb_iovec*, uint32_t, uint64_t, uint32_t) override {
        Qumb_iovec out = {reply.data(), reply.size()};
        client->handleResponse(this, context, transport, 0, &out, reply.empty() ? 0 : 1);
        return 0;
    }
};

class Wire : public LyxAVEPClient {
public:
    static void connect(LyxAVEPClient* c, QumbEndpointInterface* i) { static_cast<Wire*>(c)->interface_ = i; }
};

class Rig : public FuzzRig {
public:
    CorvaneLyxDPTXRemotePort* start() {
        Options o;
        o.chip = 0x6001;
        o.remotePort = true;
        o.makeWrap = [] { return new CorvaneLyxCIODPTX(named("lyxav-dpext-root-service")); };
        build(o);
        if (!portNub) return nullptr;
        auto* p = static_cast<CorvaneLyxDPTXRemotePort*>(CorvaneLyxDPTXRemotePort::portCreate(portNub));
        if (!p) return nullptr;
        host.client = p->client();
        Wire::connect(p->client(), &host);
        p->client()->handleNotification(&host, kQumbEndpointReady, nullptr);
        coreNub->setPowerGated(1);
        return p;
    }
    ScriptedHost host;
};

constexpr uint8_t kCanary = 0x5A;

void operate(CorvaneLyxDPTXRemotePort* p, uint8_t op, uint8_t arg) {
    LyxDPDriveSetting drive[9];
    memset(drive, kCanary, sizeof drive);
    uint32_t lanes = arg % 9, value = 0;
    switch (op % 16) {
        case 0: p->activate(false); break;
        case 1: p->deactivate(); break;
        case 2: p->getMaxDriveLevels(); break;
        case 3: p->setDriveSettings(drive, lanes); break;
        case 4: {
            p->getDriveSettings(drive, lanes);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(drive);
            for (size_t i = lanes * sizeof drive[0]; i < sizeof drive; ++i)
                if (bytes[i] != kCanary) ziv_fuzz::fail("drive settings written past the lanes asked for");
            break;
        }
        case 5: p->willChangeLinkConfiguration(); break;
        case 6: p->didChangeLinkConfiguration(); break;
        case 7: p->getMaxLinkRate(); break;
        case 8: p->getLinkRate(&value); break;
        case 9: p->setLinkRate(arg); break;
        case 10: p->getLaneCount(); break;
        case 11: p->setLaneCount(arg); break;
        case 12: p->supportsDownspread(); break;
        case 13: p->getDownspread(&value); break;
        case 14: p->connectTo(uint64_t(arg) << 32 | uint64_t(arg & 1) << 40 | (arg >> 7)); break;
        case 15: p->sendLinkNotification(arg); break;
    }
}

}  // namespace

// Simulated time one input may take; the run has room for the engine's
// inputs of one process.
constexpr uint64_t kInputBudgetUs = 100000000;

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    Rig rig;
    CorvaneLyxDPTXRemotePort* p = nullptr;
    rig.runInputs(
        inputs, kInputBudgetUs, "the port did not start", [&] { return (p = rig.start()) != nullptr; },
        [&](const uint8_t* data, size_t size) {
            // Each step: op, argument, transport status byte, reply length, the reply.
            for (size_t at = 0; at + 4 <= size;) {
                uint8_t op = data[at], arg = data[at + 1], transport = data[at + 2];
                size_t length = data[at + 3] * 2u;
                at += 4;
                size_t n = length < size - at ? length : size - at;
                rig.host.reply.assign(data + at, data + at + n);
                rig.host.transport = transport & 1 ? 0xe00002bc : 0;
                at += n;
                operate(p, op, arg);
            }
        });
}
