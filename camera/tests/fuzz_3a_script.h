// The 3A filters' command fuzz targets play the same script: each step
// (zeros past the input's end) is either a record of one of a filter's
// opcodes, of any length and content, or a data message on the filter's
// input; bit 1 of the step picks the second filter, its upper bits (and
// a further byte, for a filter of more than 64 opcodes) the opcode. A final frame trigger on each input lets the queued commands
// run.
//
// Opcodes that carry the caller's addresses get them as the controller's
// rows give them: into the caller's memory (a scratch of any content, far
// larger than any count the record can name) or none, with the immediate
// flag set; everything else in the record, counts too, is the input's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/tests/fuzz_reader.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace camera_fuzz {

// An opcode whose record holds addresses, at these record positions;
// `dims`: positions of u32 dimensions whose product the caller's memory
// holds (kept at most 1024 each, as a caller that owns it would).
struct sAddressOp {
    uint32_t op;
    uint8_t at[6];
    uint8_t count;
    uint8_t dims[2] = {};
};

struct s3AEnd {
    CIOObject& filter;
    CPipe& input;
    const uint32_t* ops;
    size_t opCount;
    const sAddressOp* addressOps = nullptr;
    size_t addressCount = 0;
};

// The caller's memory behind the addresses: its head refilled from the
// input each step (the handlers' replies land there too), the rest zero.
inline uint8_t gCallerMemory[2u << 20];
inline constexpr size_t kCallerHead = 4096, kCallerSpread = 256, kDimMax = 1024;

inline void Play3AScript(Reader& in, const s3AEnd& first, const s3AEnd& second) {
    memset(gCallerMemory, 0, kCallerHead);
    while (in.more()) {
        const uint8_t step = in.u8();
        uint8_t bytes[filters3a::kRecordArgBytes] = {};
        size_t n = in.u8() % (sizeof bytes + 1);
        in.bytes(bytes, n);
        const s3AEnd& to = step & 2 ? second : first;
        if (step & 1) {
            ruzMsg m;
            if (m.SetData(0, n % 32, bytes)) to.input.Post(&m, -1);
            continue;
        }
        // Past 64 opcodes the step's bits are not enough: a byte more.
        const size_t count = to.opCount + to.addressCount;
        const size_t pick = ((step >> 2) | (count > 64 ? size_t{in.u8()} << 6 : 0)) % count;
        uint32_t op;
        if (pick < to.opCount) {
            op = to.ops[pick];
        } else {
            const sAddressOp& a = to.addressOps[pick - to.opCount];
            op = a.op;
            const bool none = in.u8() == 0;
            memset(gCallerMemory, 0, kCallerHead);
            in.bytes(gCallerMemory, in.u8() * kCallerHead / 256);
            for (uint8_t i = 0; i < a.count; ++i) {
                const uint64_t p = none ? 0 : reinterpret_cast<uintptr_t>(gCallerMemory + kCallerSpread * i);
                memcpy(bytes + a.at[i], &p, sizeof p);
                if (n < a.at[i] + sizeof p) n = a.at[i] + sizeof p;
            }
            for (uint8_t d : a.dims) {
                if (!d) continue;
                uint32_t v;
                memcpy(&v, bytes + d, sizeof v);
                v %= kDimMax + 1;
                memcpy(bytes + d, &v, sizeof v);
            }
            bytes[8] = 1;
        }
        if (filters3a::PostRecord(to.filter, op, bytes, n) != 0) ziv_fuzz::fail("a command record was not taken");
    }
    uint8_t trigger[16] = {0xFC, 0xFF, 0xFF, 0xFF};
    for (CPipe* p : {&first.input, &second.input}) {
        ruzMsg m;
        m.SetData(0, sizeof trigger, trigger);
        p->Post(&m, -1);
    }
    // Once the task took the trigger, the commands behind it run after it.
    for (int i = 0; i < 10000 && (first.input.InPipe() || second.input.InPipe()); ++i) ZIV_scheduler_pause(100);
}

// No command waits after the trigger, and the filter's pool is whole.
template <typename F>
bool Whole(const F& f) {
    return f.Queues().Pending() == 0 && f.Queues().PoolBalance() == 0;
}

}  // namespace camera_fuzz
