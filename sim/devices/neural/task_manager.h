// The neural engine's task manager, the window [0x24000, 0x26000) of the
// engine register block. Eight task queues take TD lists committed through
// 0x24000/0x24004/0x24008; the model fetches the list from DRAM following
// the chain of its TD headers (NextPointer, NextSize), then runs it: for
// each TD whose event enables ask for it, a commit event once the list is
// fetched, then a start and a finish event per TD, each into the event FIFO
// (and a debug-queue record when the TD's debug enables ask). No numbers
// are computed. Interrupt status bits rise with the FIFOs and raise the
// framework lines 4 (event), 6 (debug) and 8 (queue stopped) while enabled.
//
// Register map (offsets in the engine block): engine_map.h's vekt_tm
// namespace on the firmware side; the same numbers here, written from the
// registers' behaviour:
//   0x24000 first TD address; 0x24004 bits 16-24 first-TD words - 1,
//   bits 0-15 TD count; 0x24008 commit (bits 8-10 the queue)
//   0x2400C bit 13 queues enabled (set out of reset); while it is clear a
//   running list holds after its current TD and the engine reads idle once
//   no TD executes
//   0x24014 events waiting (at most 64); 0x24018 pops one, 0x2401C reads 0
//   0x24028 debug records waiting; 0x2402C pops one into 0x24030 (queue
//   word), 0x24034 and 0x24038 (timestamp low, high)
//   0x24044 last committed TD: bits 16-23 nid, bits 0-15 TaskID
//   0x24054 bit 0 idle
//   0x2406C interrupt status (write 1 to clear; a FIFO's bit stays up while
//   the FIFO holds entries); 0x24070 enables
//   0x240F4 abort: bits 0-2 queue, bit 4 start; reads bit 4 until done
//   0x25000 + 0x148 q: per-queue block (0x00C pending TDs, 0x010 priority,
//   0x018 stop-at-TD, 0x01C stopped nid, slot registers: plain storage;
//   a TD whose Hdr6 bits 16-21 name BAR n of its slot chains to that BAR's
//   value plus NextPointer, field 0 to NextPointer itself)
//
// Faults for tests: a stuck abort (bit 4 never clears), a stuck busy (never
// idle), and a TD fetch outside DRAM (the list ends there, counted).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class Clock;
class Dram;
using Clock_event = uint64_t;

class NeuralTaskManager : public MmioDevice {
public:
    static constexpr uint64_t kWindowStart = 0x24000;
    static constexpr uint64_t kWindowBytes = 0x2000;
    static constexpr unsigned kQueues = 8;
    static constexpr unsigned kLineEvent = 4, kLineDebug = 6, kLineStop = 8;

    struct Td {
        uint32_t address;
        uint32_t bytes;
        uint32_t task_id;
        uint32_t hdr[11];
    };
    struct List {
        unsigned queue;
        uint32_t nid;
        uint32_t address;
        uint32_t count;        // as committed
        uint32_t first_bytes;  // the first TD's size, as committed
        std::vector<Td> tds;   // as fetched along the chain
        bool fetch_fault = false;
        std::array<uint32_t, 32> bars{};  // the pushing slot's BARs at the commit
    };
    struct Event {
        uint32_t word;
        unsigned queue;
        uint64_t time;
    };

    NeuralTaskManager(Clock& clock, const Dram& dram, std::function<void(unsigned line, bool level)> raise);
    ~NeuralTaskManager() override;

    // Maps the window of the engine block at `engine_base`.
    void attach(Bus& bus, uint64_t engine_base);

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    // Ticks from a commit to its fetch, and per TD.
    void set_timing(uint64_t fetch_ticks, uint64_t td_ticks) {
        fetch_ticks_ = fetch_ticks;
        td_ticks_ = td_ticks;
    }
    void set_abort_stuck(bool stuck) { abort_stuck_ = stuck; }
    void set_busy_stuck(bool stuck) { busy_stuck_ = stuck; }
    // Called when a list has run its last TD (a program's finish): the seam
    // through which a test writes the output the network would have made.
    void set_on_list_done(std::function<void(const List&)> done) { on_list_done_ = std::move(done); }

    const std::vector<List>& lists() const { return lists_; }
    // Every event word the model produced, in order (also those the FIFO lost).
    const std::vector<Event>& events() const { return events_; }
    uint32_t reg(uint64_t offset) const;  // offset in the engine block
    // Every register write, in order (engine-block offset, value).
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    uint32_t fetch_faults() const { return fetch_faults_; }
    uint32_t event_overflows() const { return event_overflows_; }
    bool idle() const;

private:
    struct Running {
        bool active = false;
        bool stopped = false;  // at its stop-at-TD, until the flag is cleared
        bool held = false;     // between two TDs while the queues are disabled
        size_t list = 0;       // index into lists_
        size_t next = 0;       // next TD to run
        Clock_event event = 0;
    };
    uint32_t stored(uint64_t offset) const;
    void commit(unsigned queue);
    void fetch(size_t list);
    static uint32_t next_base(const List& list, const Td& td);
    void run_next(unsigned queue);
    void start_td(unsigned queue);
    void finish_td(unsigned queue);
    void emit(uint32_t type, const Td& td, uint32_t nid, unsigned queue);
    void abort(unsigned queue);
    void clear_stop(unsigned queue, uint32_t value);
    void update_lines();

    Clock& clock_;
    const Dram& dram_;
    std::function<void(unsigned, bool)> raise_;
    std::function<void(const List&)> on_list_done_;
    std::map<uint64_t, uint32_t> regs_;  // plain registers, by engine offset
    std::vector<List> lists_;
    std::array<std::deque<size_t>, kQueues> waiting_{};
    std::array<Running, kQueues> running_{};
    std::array<uint32_t, kQueues> pending_tds_{};
    std::map<size_t, Clock_event> fetching_;  // list -> its fetch event
    Clock_event abort_done_ = 0;
    std::deque<uint32_t> event_fifo_;
    struct DebugRecord {
        uint32_t event, queue, time_low, time_high;
    };
    std::deque<DebugRecord> debug_fifo_;
    std::vector<Event> events_;
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
    uint64_t fetch_ticks_ = 24, td_ticks_ = 240;
    bool abort_stuck_ = false, busy_stuck_ = false;
    uint32_t fetch_faults_ = 0, event_overflows_ = 0;
    std::array<bool, 3> lines_{};
};

}  // namespace sim
