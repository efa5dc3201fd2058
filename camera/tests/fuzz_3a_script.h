// The 3A filters' command fuzz targets play the same script: each step
// (zeros past the input's end) is either a record of one of a filter's
// opcodes, of any length and content, or a data message on the filter's
// input; bit 1 of the step picks the second filter, its upper bits the
// opcode. A final frame trigger on each input lets the queued commands
// run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "camera/filters3a/filter_bases.h"
#include "camera/tests/fuzz_reader.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace camera_fuzz {

struct s3AEnd {
    CIOObject& filter;
    CPipe& input;
    const uint32_t* ops;
    size_t opCount;
};

inline void Play3AScript(Reader& in, const s3AEnd& first, const s3AEnd& second) {
    while (in.more()) {
        const uint8_t step = in.u8();
        uint8_t bytes[filters3a::kRecordArgBytes] = {};
        const size_t n = in.u8() % (sizeof bytes + 1);
        in.bytes(bytes, n);
        const s3AEnd& to = step & 2 ? second : first;
        if (step & 1) {
            ruzMsg m;
            if (m.SetData(0, n % 32, bytes)) to.input.Post(&m, -1);
            continue;
        }
        const uint32_t op = to.ops[(step >> 2) % to.opCount];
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
