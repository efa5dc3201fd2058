// The capture filter's commands under the fuzzing engine: an input is a
// list of commands, each a u8 opcode (the lifecycle's, which start and
// stop the hardware, become a configuration query), a u8 payload length
// (up to 200: past an entry's 160 bytes too) and the payload's bytes, the
// channel word set to the filter's. The argument slots a facade fills with
// its own pointers point at guarded scratch records. Whatever the values:
// every command answers 0 or -1 (the secure-boot upload, 124, refuses with
// -2), nothing is written past a scratch record or past the message body,
// and the firmware never stops.
#include <cstring>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/pipes/msg.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kArgsAt = 16, kScratch = 512, kGuard = 64, kMaxLength = 200;
constexpr uint8_t kCanary = 0xA5;
constexpr uint64_t kChannel = 4;

// The argument slots (offsets from the arguments) that the facades fill
// with pointers of their own.
struct sPointers {
    uint8_t opcode;
    uint8_t count;
    uint8_t at[6];
};
constexpr sPointers kPointers[] = {
    {2, 1, {8}},
    {3, 1, {0}},
    {13, 1, {0}},
    {15, 1, {0}},
    {17, 1, {0}},
    {26, 1, {0}},
    {27, 1, {0}},
    {28, 1, {8}},
    {40, 2, {8, 16}},
    {41, 1, {0}},
    {42, 1, {0}},
    {47, 2, {8, 24}},
    {48, 1, {0}},
    {49, 1, {8}},
    {51, 1, {0}},
    {52, 1, {0}},
    {53, 1, {8}},
    {55, 1, {0}},
    {56, 1, {0}},
    {57, 1, {8}},
    {58, 1, {0}},
    {64, 3, {0, 8, 16}},
    {65, 4, {0, 8, 16, 24}},
    {66, 1, {0}},
    {67, 1, {8}},
    {69, 1, {8}},
    {77, 3, {16, 24, 32}},
    {78, 1, {0}},
    {86, 1, {8}},
    {88, 1, {0}},
    {94, 1, {24}},
    {96, 1, {0}},
    {97, 1, {8}},
    {99, 2, {8, 16}},
    {135, 1, {0}},
    {143, 2, {0, 8}},
    {144, 1, {0}},
    {145, 1, {8}},
    {146, 1, {0}},
    {147, 6, {0, 8, 16, 24, 32, 40}},
    {148, 3, {8, 16, 24}},
    {149, 1, {8}},
    {150, 1, {0}},
    {171, 3, {0, 8, 16}},
    {179, 1, {0}},
    {180, 1, {8}},
    {181, 1, {8}},
    {182, 1, {0}},
    {184, 1, {0}},
    {186, 1, {8}},
    {193, 5, {0, 8, 48, 56, 64}},
    {194, 4, {0, 8, 16, 24}},
    {200, 1, {0}},
    {204, 2, {0, 8}},
    {205, 2, {0, 8}},
    {206, 4, {0, 8, 16, 24}},
    {207, 1, {0}},
    {217, 1, {8}},
    {228, 1, {0}},
};

bool Lifecycle(uint8_t op) {
    switch (op) {
        case 1:
        case 7:
        case 8:
        case 9:
        case 16:
        case 76:
        case 161:
        case 162:
        case 167:
        case 219:
        case 222:
        case 223: return true;
        default: return false;
    }
}

struct Script {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

bool Intact(const uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (p[k] != kCanary) return false;
    return true;
}

void Command(CImageCaptureCoreRidez& ic, Script& s) {
    uint8_t op = static_cast<uint8_t>(s.byte() % 232);
    if (Lifecycle(op)) op = 3;
    const size_t length = s.byte() % (kMaxLength + 1);
    // The body a command travels in, guarded after it.
    std::vector<uint8_t> body(kRuzMsgCmdPayloadBytes + kGuard, kCanary);
    std::memset(body.data(), 0, kRuzMsgCmdPayloadBytes);
    for (size_t k = 0; k < length && k < kRuzMsgCmdPayloadBytes; ++k) body[k] = s.byte();
    for (size_t k = kRuzMsgCmdPayloadBytes; k < length; ++k) s.byte();
    std::memcpy(body.data(), &kChannel, sizeof kChannel);
    std::vector<uint8_t> scratch(6 * (kScratch + kGuard), kCanary);
    for (const sPointers& e : kPointers) {
        if (e.opcode != op) continue;
        for (uint8_t i = 0; i < e.count; ++i) {
            uint8_t* record = scratch.data() + i * (kScratch + kGuard);
            std::memset(record, 0, kScratch);
            std::memcpy(body.data() + kArgsAt + e.at[i], &record, sizeof record);
        }
    }
    if (op == 160) {  // a global command: its record's pointer before the arguments
        uint8_t* record = scratch.data();
        std::memset(record, 0, kScratch);
        std::memcpy(body.data() + 8, &record, sizeof record);
    }
    const int r = ic.CmdProcessor(op, length, 0, body.data());
    const bool refused = r == -1 || (op == 124 && r == -2);
    if (r != 0 && !refused) ziv_fuzz::fail("a capture command answered neither 0 nor its refusal");
    if (!Intact(body.data() + kRuzMsgCmdPayloadBytes, kGuard)) ziv_fuzz::fail("a command wrote past its message");
    for (size_t i = 0; i < 6; ++i)
        if (!Intact(scratch.data() + i * (kScratch + kGuard) + kScratch, kGuard))
            ziv_fuzz::fail("a command wrote past a facade's record");
}

void run_one(const uint8_t* data, size_t size) {
    Script s{data, size};
    bool ended = false;
    camtest::Camera c;
    c.run(
        [&] {
            CImageCaptureCoreRidez ic("FuzzIC", nullptr, 60, kChannel, nullptr, false);
            if (s.byte() & 1) ic.InstallFakeSensor(0xBEEF);
            ic.TriggerSourceSet(s.byte() & 1);
            while (s.more()) Command(ic, s);
            ended = true;
        },
        20000000);
    if (!ended) return ziv_fuzz::fail("the commands did not end within the run's time");
    if (c.rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + c.rig.f.h.halt_message());
}

}  // namespace

// Each input on a fresh boot in a process of its own: the filter's
// discovery index and the framework's statics outlive one kernel copy.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    if (inputs.next(data, size)) ziv_fuzz::run_in_own_process([&] { run_one(data, size); });
}
