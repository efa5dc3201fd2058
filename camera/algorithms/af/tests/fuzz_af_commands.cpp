// The focus filter's commands under the fuzzing engine: an input is a
// script of steps (zeros past its end), each a record of one of opcodes
// 0-44, of any channel, length and content, posted immediate or queued;
// property writes and reads take an id in 0x700..0x761 (their whole range
// and one past each end) or any id. Opcodes that carry a caller's
// addresses get them as their callers give them: into the caller's memory
// (its head from the input) or none. A final frame trigger lets the queued
// records run. Whatever arrives: every post is taken, no channel without a
// focus state gets one, and after the trigger no command waits and the
// pool is whole.
#include <cstring>

#include "camera/algorithms/af/af_filter.h"
#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_3a_script.h"
#include "camera/tests/fuzz_reader.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

// 38 defers its reply to a settled focus, which no frame here brings (a
// focus-now's waitForFocus byte is cleared for the same reason).
constexpr uint32_t kOps[] = {0,  1,  2,  3,  4,  5,  6,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 35, 36, 37, 39, 41, 42, 43};
// The opcodes with addresses, at these argument positions (the count of
// opcode 7 at 8 stays the input's).
constexpr camera_fuzz::sAddressOp kAddressOps[] = {
    {7, {0}, 1}, {8, {0}, 1}, {33, {0, 8, 16, 24, 32}, 5}, {34, {0, 8, 16}, 3}, {40, {0}, 1}, {44, {0}, 1},
};
constexpr size_t kOpCount = sizeof kOps / sizeof *kOps, kAddressCount = sizeof kAddressOps / sizeof *kAddressOps;
constexpr uint64_t kFocusChannel = 4;
constexpr size_t kWaitForFocusAt = 13;

// Points the record's addresses into the caller's memory (or at nothing)
// and fills the memory's head from the input.
void Addresses(camera_fuzz::Reader& in, const camera_fuzz::sAddressOp& a, filters3a::sMFRecord& r, size_t& n) {
    using namespace camera_fuzz;
    const bool none = in.u8() == 0;
    memset(gCallerMemory, 0, kCallerHead);
    in.bytes(gCallerMemory, in.u8() * kCallerHead / 256);
    if (a.op == 40) gCallerMemory[kWaitForFocusAt] = 0;
    for (uint8_t i = 0; i < a.count; ++i) {
        const uint64_t p = none ? 0 : reinterpret_cast<uintptr_t>(gCallerMemory + kCallerSpread * i);
        memcpy(r.args + a.at[i], &p, sizeof p);
        if (n < a.at[i] + sizeof p) n = a.at[i] + sizeof p;
    }
}

void run_one(const uint8_t* data, size_t size) {
    camera_fuzz::Reader in{data, size};
    CPipe stats("Stat2AF", nullptr, 8), lens("LC2CAF", nullptr, 8);
    CAFCorvane af("AF", nullptr);
    af.BindInput(kFocusChannel, 0, affilter::kInStats, &stats);
    af.BindInput(kFocusChannel, 0, affilter::kInLens, &lens);
    af.ChannelStart(kFocusChannel);
    bool stateless[affilter::kChannels];
    for (uint64_t ch = 0; ch < affilter::kChannels; ++ch) stateless[ch] = af.Core(ch) == nullptr;
    while (in.more()) {
        const uint8_t step = in.u8();
        filters3a::sMFRecord r{};
        r.channel = in.u8() & 1 ? kFocusChannel : in.u32();
        r.immediate = step & 1;
        size_t n = in.u8() % (sizeof r.args + 1);
        in.bytes(r.args, n);
        const size_t pick = (step >> 1 & 0x3F) % (kOpCount + kAddressCount);
        const uint32_t op = pick < kOpCount ? kOps[pick] : kAddressOps[pick - kOpCount].op;
        if (pick >= kOpCount) Addresses(in, kAddressOps[pick - kOpCount], r, n);
        if ((op == 3 || op == 4) && (step & 0x80)) {
            const uint32_t id = 0x700 + in.u8() % 0x62;
            memcpy(r.args, &id, sizeof id);
        }
        if (filters3a::PostRecord(af, op, &r, 16 + n) != 0) ziv_fuzz::fail("a command record was not taken");
    }
    uint8_t trigger[16] = {0xFC, 0xFF, 0xFF, 0xFF};
    ruzMsg m;
    m.SetData(0, sizeof trigger, trigger);
    stats.Post(&m, -1);
    for (int i = 0; i < 10000 && stats.InPipe(); ++i) ZIV_scheduler_pause(100);
    for (uint64_t ch = 0; ch < affilter::kChannels; ++ch)
        if (stateless[ch] && af.Core(ch)) ziv_fuzz::fail("a command gave a channel a focus state");
    af.ChannelStop(kFocusChannel, -1);
    if (!camera_fuzz::Whole(af)) ziv_fuzz::fail("commands still wait after a trigger, or the pool lost entries");
    for (uint64_t ch = 0; ch < affilter::kChannels; ++ch) af.BindInput(ch, 0, affilter::kInStats, nullptr);
    af.BindInput(kFocusChannel, 0, affilter::kInLens, nullptr);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within its time");
}
