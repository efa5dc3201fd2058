// The DSB service's host commands under the fuzzing engine, on its test
// register image: one input is {command selector, u16 reply room, payload}.
// Whatever the payload states, the firmware never stops, the status is 0
// or 0xe00002bc, a refusal carries no data and an answer's bytes fit the
// room the host gave less the 500 bytes the service keeps.
#include <string.h>

#include "display/backlight/dsb/dsb_service.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/fuzz_boots.h"

namespace {

constexpr int kInputsPerBoot = 1000;
constexpr uint32_t kFailure = 0xe00002bc;
// The test twins only: a chip command would reach for a chip this run has
// not got.
constexpr uint16_t kCommands[] = {LyxDSBServiceClient::kTestSequence, LyxDSBServiceClient::kTestRead,
                                  LyxDSBServiceClient::kTestWrite,    LyxDSBServiceClient::kTestStatus,
                                  LyxDSBServiceClient::kTestOpen,     LyxDSBServiceClient::kTestClose};

class Holder : public QumbService {
public:
    Holder() : QumbService(nullptr) {}
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    qumb_test::run_in_boots(inputs, kInputsPerBoot, [](const qumb_test::NextInput& next) {
        auto* provider = new Holder();
        provider->init(nullptr);
        auto* service = new LyxDSBService(nullptr);
        if (!provider->attachClient(service, nullptr)) ziv_fuzz::fail("no DSB service");
        auto* client = new LyxDSBServiceClient(nullptr);
        client->init(nullptr);
        if (!client->attach(service)) ziv_fuzz::fail("no client");
        auto* interface = new endpoint_test::FakeInterface();
        interface->init(nullptr);
        const uint8_t* data;
        size_t size;
        while (next(data, size)) {
            if (size < 3) continue;
            uint16_t type = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
            uint16_t room;
            memcpy(&room, data + 1, 2);
            if (type != LyxDSBServiceClient::kTestOpen && type != LyxDSBServiceClient::kTestClose &&
                !service->isPortOpen())
                service->open(false);
            QumbEndpointCommand command{};
            command.responseSize = room;
            Qumb_iovec v = {const_cast<uint8_t*>(data + 3), size - 3};
            interface->last_status = 0xffffffff;
            interface->reply.clear();
            client->handleCommand(interface, &command, type, 0, &v, size > 3 ? 1 : 0);
            uint32_t status = interface->last_status;
            if (status != 0 && status != kFailure) ziv_fuzz::fail("an unknown status");
            if (status && !interface->reply.empty()) ziv_fuzz::fail("data with a refusal");
            if (!interface->reply.empty() && interface->reply.size() + LyxDSBServiceClient::kReplySlack > room)
                ziv_fuzz::fail("an answer past the host's room");
        }
        interface->release();
    });
}
