// The AUX engine's handling of whatever a sink or a faulty core reports
// back: each input is a script of transactions (DPCD or I2C, read or
// write) and of the replies the simulated core gives in place of the
// sink's (status, reply command, byte count, bytes accepted, interrupt
// bits, buffer bytes). Nothing stops, every result is one of the engine's
// statuses, and a read never writes past the caller's buffer.
#include <set>

#include "display/dp/tx/tests/dptx_fuzz.h"

namespace {

using namespace dptx_test;

constexpr size_t kReplyBytes = 6 + 16;
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kMaxLength = 48;

const std::set<uint32_t> kStatuses = {0,          0xe00002c0, 0xe00002c2, 0xe00002c9, 0xe00002ca, 0xe00002d6,
                                      0xe00002d7, 0xe00002e3, 0xe00002e8, 0xe00002ed, 0xe0114000, 0xe0114001,
                                      0xe0114002, 0xe0114100, 0xe0114101, 0xe0114102, 0xe0114103};

class Rig : public FuzzRig {
public:
    using DPTXTest::build;
    using DPTXTest::controller;
    using DPTXTest::core_;
    using DPTXTest::plug;
};

// One operation: op, length, offset (2 bytes), reply count, then the replies.
void play(Rig& rig, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 5 <= size) {
        uint8_t op = data[at] & 3;
        uint32_t length = 1 + data[at + 1] % kMaxLength;
        uint32_t offset = data[at + 2] | uint32_t(data[at + 3]) << 8;
        uint32_t replies = data[at + 4] % 8;
        at += 5;
        for (uint32_t i = 0; i < replies && at + kReplyBytes <= size; ++i, at += kReplyBytes) {
            const uint8_t* r = data + at;
            sim::GlazonDPTXCore::ForcedReply f = {
                r[0], r[1], r[2], uint16_t(r[3] | r[4] << 8), r[5], std::vector<uint8_t>(r + 6, r + 6 + 16)};
            rig.core_.force_reply(std::move(f));
        }
        LyxDPDevice* device = rig.controller->device();
        if (!device) ziv_fuzz::fail("the sink went away");
        uint8_t buffer[kMaxLength + 16];
        memset(buffer, kCanary, sizeof buffer);
        uint32_t status = 0;
        switch (op) {
            case 0: status = rig.controller->readDPCD(device, offset, buffer, length, 20); break;
            case 1: status = rig.controller->writeDPCD(device, offset, buffer, length, 20); break;
            case 2: status = rig.controller->readI2C(device, 0x50, offset, buffer, length); break;
            case 3: status = rig.controller->writeI2C(device, 0x50, offset, buffer, length); break;
        }
        if (!kStatuses.count(status)) ziv_fuzz::fail("a status the engine does not give: " + ziv_test::hex(status));
        for (size_t i = op == 0 || op == 2 ? length : 0; i < sizeof buffer; ++i)
            if (op != 1 && op != 3 && buffer[i] != kCanary) ziv_fuzz::fail("a read wrote past the caller's buffer");
        rig.core_.clear_forced();
    }
}

}  // namespace

// Simulated time one input may take (every transaction of its script
// waiting out the 5-second reply time-out, six I2C attempts over); the run
// has room for the engine's inputs of one process.
constexpr uint64_t kInputBudgetUs = 2000000000;

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    Rig rig;
    rig.runInputs(
        inputs, kInputBudgetUs, "the transmitter did not find its sink",
        [&] {
            rig.build();
            rig.plug(true, 600000);
            return rig.controller && rig.controller->device();
        },
        [&](const uint8_t* data, size_t size) {
            qumb_test::g_lines.clear();
            play(rig, data, size);
        });
}
