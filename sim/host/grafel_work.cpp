#include "sim/host/grafel_work.h"

#include <vector>

#include "sim/core/dram.h"
#include "sim/host/grafel_readers.h"

namespace sim::grafel_host {

namespace {

constexpr uint32_t kCommandBytes[3] = {1504, 2312, 728};
constexpr uint32_t kCommandType[3] = {0, 1, 3};
constexpr uint32_t kStampRecord[3] = {1388, 2200, 640};
// The finish event each data master's stream waits for.
constexpr uint32_t kFinishEvent[3] = {4, 1024, 0x20000};
constexpr uint32_t kRingEntries = 16;

void zero(Dram& d, uint64_t offset, uint32_t bytes) {
    std::vector<uint8_t> z(bytes);
    d.write(phys(offset), z.data(), bytes);
}
void write8(Dram& d, uint64_t offset, uint8_t v) { d.write(phys(offset), &v, 1); }

uint32_t wait_word(uint32_t event) { return 1u | event << 6; }
uint32_t reg_write32(uint32_t offset) { return 4u | 2u << 8 | offset << 12; }

// Appends the u64 as two words.
void push64(std::vector<uint32_t>& w, uint64_t v) {
    w.push_back(uint32_t(v));
    w.push_back(uint32_t(v >> 32));
}

// The stream of each data master: its start step, the work started
// (compute starts its slot itself through the control word's go bit), a
// wait for the finish event, its end step and the retire.
void lay_stream(Dram& d, uint32_t u) {
    uint32_t dm = unit_dm(u);
    std::vector<uint32_t> w;
    zero(d, work_record(u), 0x40);
    zero(d, render_save(u), 0x40);
    if (dm == 0) {
        w.push_back(33);
        w.push_back(0);  // flags
        push64(w, va(work_record(u)));
        push64(w, 0);  // no context record
        push64(w, va(render_save(u)));
        w.resize(380 / 4, 0);
    } else if (dm == 1) {
        w.push_back(35);
        push64(w, va(render_save(u)));
    } else {
        w.push_back(40);
        push64(w, va(work_record(u)));
        if (u == 6) {
            w.push_back(reg_write32(0x10200));
            w.push_back(kFaultContext << 8);
        }
        w.push_back(reg_write32(0x11f80));
        w.push_back(1);
    }
    w.push_back(wait_word(kFinishEvent[dm]));
    if (dm == 0) {
        size_t at = w.size();
        w.push_back(34);
        w.push_back(0);  // skip
        push64(w, va(work_record(u)));
        push64(w, va(render_save(u)));
        w.resize(at + 116 / 4, 0);
    } else {
        w.push_back(dm == 1 ? 36 : 41);
        push64(w, va(dm == 1 ? render_save(u) : work_record(u)));
    }
    w.push_back(23);
    for (size_t i = 0; i < w.size(); ++i) write32(d, stream(u) + 4 * i, w[i]);
}

void lay_completion(Dram& d, uint32_t u) {
    zero(d, completion(u), 0x100);
    write32(d, completion(u) + 0, 1 + u);  // ordering number
    write32(d, completion(u) + 8, 1);      // one command
    write32(d, completion(u) + 16, 1);
    uint64_t list = channel(u) + 0x200;
    write64(d, list, 0);
    write64(d, list + 8, va(list));
    write32(d, list + 16, 0);
}

// A wait entry of unit u's command for the stamp of unit `awaited`'s
// command (ring position 0: target 0x000); a barrier only polls.
void lay_wait(Dram& d, uint32_t u, uint32_t awaited, bool barrier) {
    uint64_t e = wait_entry(u);
    zero(d, e, 32);
    write32(d, e, 4);
    write64(d, e + 4, va(stamp(awaited)));
    write32(d, e + 12, 0);
    write8(d, e + 16, uint8_t(kWorkRow[awaited]));
    write8(d, e + 20, 0);
    write8(d, e + 21, uint8_t(kWorkRow[u]));
    write32(d, e + 28, barrier ? 1 : 0);
}

void lay_parameter_buffer(Dram& d) {
    zero(d, kParameterBuffer, 0x100);
    write32(d, kParameterBuffer + 8, 5);                             // requested slot
    write32(d, kParameterBuffer + 12, 127);                          // not resident
    write64(d, kParameterBuffer + 96, va(kParameterBuffer + 0xf0));  // completion word, at sequence 0
}

void lay_pages(Dram& d) {
    zero(d, kPageRecord, 48);
    zero(d, kUsageRecord, 36);
    write32(d, kPageRecord + 0, 3);
    write32(d, kPageRecord + 8, 4);
    write64(d, kPageRecord + 36, va(kUsageRecord));
    write32(d, kPageRecord + 44, 10);
    write32(d, kUsageRecord + 0, 12);
}

}  // namespace

void lay_kick_rings(Dram& d) {
    for (uint32_t dm = 0; dm < 3; ++dm) {
        zero(d, kick_control(dm), 32);
        write64(d, kRuntime + 16 * dm, va(kick_control(dm)));
        write64(d, kRuntime + 16 * dm + 8, va(kick_entries(dm)));
    }
}

void lay_work(Dram& d, uint32_t u) {
    uint32_t dm = unit_dm(u);
    uint64_t chan = channel(u), cmd = command(u);
    zero(d, chan, 0x300);
    write64(d, chan, va(chan + 0x1000));      // ring
    write64(d, chan + 16, va(chan + 0x200));  // completion list head
    write32(d, chan + 40, kWorkPriority[u]);
    write32(d, chan + 72, kWorkProcess[u]);
    write32(d, chan + 76, 0xff);  // allowed slots
    write32(d, chan + 80, kRingEntries);
    uint32_t n = 0;
    if (u == 1 || u == 4) {
        lay_wait(d, u, u == 1 ? 0 : 3, u == 4);
        write64(d, chan + 0x1000 + 8 * n++, va(wait_entry(u)));
    }
    write64(d, chan + 0x1000 + 8 * n++, va(cmd));
    zero(d, cmd, kCommandBytes[dm]);
    write32(d, cmd, kCommandType[dm]);
    write8(d, cmd + 4, uint8_t(kWorkRow[u]));  // row, ring position 0
    write64(d, cmd + 8, va(stamp(u)));
    write32(d, cmd + 16, 0);  // the stamp of ring position 0
    write32(d, cmd + 32, 0xff);
    write64(d, cmd + 56, va(stream(u)));
    write64(d, cmd + 64, va(completion(u)));
    write32(d, cmd + 76, 0x200);  // stream bytes
    uint64_t rec = cmd + kStampRecord[dm];
    write64(d, rec, va(completion_stamp(u)));
    write32(d, rec + 16, kCompletionStampValue[u]);
    write32(d, rec + 20, kStampSlot[u]);
    write32(d, stamp(u), kStampBefore);
    write32(d, completion_stamp(u), 0);
    if (u == 0) {
        lay_parameter_buffer(d);
        write64(d, cmd + 88, va(kParameterBuffer));
        // Statistics: the partial counts the firmware adds to the total.
        write32(d, cmd + 108, 5);
        write32(d, cmd + 112, 7);
        write32(d, cmd + 116, 100);
    }
    if (u == 1) {
        write64(d, cmd + 2152, va(kParameterBuffer));
        write64(d, cmd + 2160, va(kPageRecord));
        lay_pages(d);
    }
    lay_stream(d, u);
    lay_completion(d, u);
    write32(d, chan + 36, 0);  // write index: the kick gives it
}

uint32_t process_of_stamp_slot(uint32_t slot) {
    for (uint32_t u = 0; u < kUnits; ++u)
        if (kStampSlot[u] == slot) return kWorkProcess[u];
    return 0xFFFFFFFF;
}

void push_kick(Dram& d, uint32_t u, uint32_t write, bool clean) {
    uint32_t dm = unit_dm(u);
    uint32_t index = read32(d, kick_control(dm) + 16);
    uint64_t e = kick_entries(dm) + 48ull * index;
    zero(d, e, 48);
    write32(d, e, dm);
    write64(d, e + 4, va(channel(u)));
    write32(d, e + 12, write);
    write32(d, e + 16, kWorkRow[u]);
    write32(d, e + 20, clean ? 1 : 0);
    write32(d, kick_control(dm) + 16, (index + 1) & 0xff);
}

}  // namespace sim::grafel_host
