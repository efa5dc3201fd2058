// The host's side of the slow-adaptive-clocking endpoint for the tests:
// it answers each command of the firmware's from its own thread with
// `answerStatus`, after the host model has decoded it, and sends its own
// commands through the client, reading each answer with the host model.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "sim/host/glazon_sac_peer.h"

namespace sac_test {

using Peer = sim::GlazonSACPeer;

class SACHost : public ep_test::HostSide {
public:
    explicit SACHost(LyxAVEPClient* c) : client(c), queue(QumbDispatchQueue::create("sac-host", 16384)) {
        ep_test::Wire::connect(client, this);
    }
    ~SACHost() { qumb_release(queue); }

    void ready() { client->handleNotification(this, kQumbEndpointReady, nullptr); }

    // The firmware's commands, decoded, and what was wrong with any.
    std::vector<Peer::AggressorFunction> functions;
    std::vector<std::string> errors;
    uint32_t answerStatus = 0;
    // What the host does as soon as it has answered (back to back).
    std::function<void()> afterAnswer;

    uint32_t sendCommand(void* context, uint32_t type, uint64_t t, const Qumb_iovec* v, uint32_t count, uint64_t x,
                         uint32_t o) override {
        HostSide::sendCommand(context, type, t, v, count, x, o);
        Peer::Bytes bytes = sent_bytes;
        if (type != 0xC0) errors.push_back("message type " + std::to_string(type));
        queue->dispatchAsync([this, context, bytes] {
            Peer::AggressorFunction f;
            std::string why;
            if (Peer::decode_aggressor_function(bytes, &f, &why)) functions.push_back(f);
            else errors.push_back(why);
            Peer::Bytes answer = bytes;
            if (answer.size() >= Peer::kHeader + 4) memcpy(&answer[Peer::kHeader], &answerStatus, 4);
            Qumb_iovec a = {answer.data(), answer.size()};
            client->handleResponse(this, context, 0, 0, &a, 1);
            if (afterAnswer) afterAnswer();
            return true;
        });
        return 0;
    }

    // One host command and the status its answer gives; ~0 and a note in
    // `errors` when the answer is malformed or missing.
    uint32_t command(Peer::Bytes m) {
        static QumbEndpointCommand token;
        Peer::Bytes sent = m;
        Qumb_iovec v = {m.data(), m.size()};
        size_t before = answers.size();
        client->handleCommand(this, &token, 0xC0, 0, &v, 1);
        for (int i = 0; i < 1000 && answers.size() == before; ++i) ZIV_scheduler_pause(1000);
        if (answers.size() == before) {
            errors.push_back("no answer");
            return ~0u;
        }
        // Commands are answered in order: this one's is the first after those before it.
        Answer a = answers[before];
        uint32_t status = ~0u;
        std::string why;
        if (!Peer::check_status_answer(sent, a.status, a.bytes, &status, &why)) {
            // A refused message comes back as it went, with the client's status.
            if (a.status != 0 && a.bytes == sent) return a.status;
            errors.push_back(why);
        }
        return status;
    }

    LyxAVEPClient* client;
    QumbDispatchQueue* queue;
};

}  // namespace sac_test
