// Algorithm control's host-metadata writes and its remaining commands
// under the fuzzing engine: an input is a script of steps. A command step
// is an opcode byte (taken modulo the commands that carry no address), a
// length byte (at most 96) and that many payload bytes, the channel head
// included; a frame step is a buffer size (at most 8192), that many bytes
// of a host-made header and sections, a kind and the frame's crop, then the
// frame's distortion geometry for an output rectangle, the update of that
// buffer and a slave summary into it. Whatever arrives: no
// command writes past its payload, no update writes outside its buffer,
// and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kMaxPayload = 96, kGuard = 32, kMaxBuffer = 8192;
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kOps[] = {1, 2, 31, 32, 34, 36, 37, 45, 53, 54, 82, 88, 91, 98, 193, 197, 217};
constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];

struct FuzzAlgo : CAlgoControl {
    FuzzAlgo() : CAlgoControl("AlgoCtrl", nullptr, 40, 16, 2) {}
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
    int Raw(uint32_t op, void* bytes, size_t length) { return CmdProcessor(op, length, 0, bytes); }
};

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    auto half = [&] { return static_cast<uint16_t>(byte() | byte() << 8); };
    auto* algo = new FuzzAlgo();
    while (at < size) {
        const uint32_t pick = byte() % (kOpCount + 1);
        if (pick < kOpCount) {
            const size_t length = byte() % (kMaxPayload + 1);
            uint8_t payload[kMaxPayload + kGuard];
            std::memset(payload, kCanary, sizeof payload);
            for (size_t i = 0; i < length; ++i) payload[i] = byte();
            algo->Raw(kOps[pick], payload, length);
            for (size_t i = length; i < sizeof payload; ++i)
                if (payload[i] != kCanary) ziv_fuzz::fail("a command wrote past its payload");
            continue;
        }
        const size_t bytes = half() % (kMaxBuffer + 1);
        std::vector<uint8_t> buffer(bytes + kGuard, kCanary), slave(bytes + kGuard, kCanary);
        for (size_t i = 0; i < bytes; ++i) buffer[i] = slave[bytes - 1 - i] = byte();
        const uint32_t kind = byte() % 4;
        sMetaData meta;
        std::memset(&meta, 0, sizeof meta);
        for (uint16_t& c : meta.crop) c = half();
        meta.width = half(), meta.height = half();
        meta.lux = static_cast<float>(static_cast<int16_t>(half()));
        algo->GenerateLuxAdaptiveParams(byte() % 3, &meta);
        const sBTRect output{half(), half(), half(), half()};
        algo->UpdateGDCMetaInfo(byte() % 3, &meta, output, byte(), static_cast<int8_t>(byte()), kind != 0);
        algo->UpdateHostMetaData(byte() % 3, buffer.data(), bytes, &meta, kind);
        algo->FillSlaveMetaData(buffer.data(), bytes, slave.data(), bytes, byte() % 3, byte() % 6);
        for (size_t i = bytes; i < bytes + kGuard; ++i)
            if (buffer[i] != kCanary || slave[i] != kCanary)
                ziv_fuzz::fail("a host-metadata update wrote past its buffer");
    }
    delete algo;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within their time");
}
