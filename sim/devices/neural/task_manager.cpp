/*
 * Runs committed task lists on simulated time and reports their progress through registers and
 * interrupt lines. A commit write records a List and schedules fetch, which reads the TD headers
 * from DRAM and queues the list's index; run_next, start_td and finish_td then carry it forward
 * one TD per clock event. Lists stay in lists_, so the waiting queues, running slots and pending
 * fetches refer to them by index. emit fills both FIFOs and their status bits, and update_lines
 * turns status, enables and stop flags into line levels.
 */
#include "sim/devices/neural/task_manager.h"

#include <cstring>

#include "sim/core/clock.h"
#include "sim/core/dram.h"

namespace sim {

namespace {

// Engine-block offsets (the window starts at 0x24000).
constexpr uint64_t kCommitAddr = 0x24000, kCommitSize = 0x24004, kCommit = 0x24008, kTqEnable = 0x2400C;
constexpr uint64_t kEventCount = 0x24014, kEventFifo = 0x24018, kEventFifo2 = 0x2401C;
constexpr uint64_t kDebugCount = 0x24028, kDebugEvent = 0x2402C, kDebugQueue = 0x24030;
constexpr uint64_t kDebugTimeLow = 0x24034, kDebugTimeHigh = 0x24038;
constexpr uint64_t kLastCommitted = 0x24044, kIdle = 0x24054, kIntStatus = 0x2406C, kIntEnable = 0x24070;
constexpr uint64_t kAbort = 0x240F4;
constexpr uint64_t kQueueBlock = 0x25000, kQueueStride = 0x148;
constexpr uint32_t kQPending = 0x00C, kQStop = 0x018, kQStopNid = 0x01C;
// Per slot: 32 base-address registers, and the first TD's address the
// push wrote (slot 0 into the B pair, slot 1 into the A pair).
constexpr uint32_t kQSlot0Bars = 0x020, kQSlot1Bars = 0x0AC, kQPairAAddr = 0x0A8;

constexpr uint32_t kTqEn = 1u << 13;
constexpr uint32_t kIntEvent = 1u << 1, kIntDebug = 1u << 2, kIntStop = 1u << 4;
constexpr uint32_t kAbortBusy = 1u << 4;
constexpr uint32_t kStopArmed = 1u << 31, kStopped = 1u << 30;
constexpr uint32_t kEventCommit = 1, kEventStart = 3, kEventFinish = 5, kEventTaskSwitch = 6;
constexpr size_t kEventDepth = 64, kDebugDepth = 4095;
constexpr uint32_t kHeaderBytes = 40, kHeaderWords = 11;
constexpr uint64_t kAbortTicks = 48;

// Queue 2's stop register, for example, is 0x25000 + 2 * 0x148 + 0x18 = 0x252A8.
uint64_t queue_offset(unsigned q, uint32_t off) { return kQueueBlock + kQueueStride * q + off; }

}  // namespace

NeuralTaskManager::NeuralTaskManager(Clock& clock, const Dram& dram, std::function<void(unsigned, bool)> raise)
    : clock_(clock), dram_(dram), raise_(std::move(raise)) {
    regs_[kTqEnable] = kTqEn;
}

NeuralTaskManager::~NeuralTaskManager() {
    // The scheduled callbacks capture this, so pending ones must be cancelled before the object
    // goes away.
    for (auto& [list, id] : fetching_) clock_.cancel(id);
    for (Running& r : running_)
        if (r.event) clock_.cancel(r.event);
    if (abort_done_) clock_.cancel(abort_done_);
}

void NeuralTaskManager::attach(Bus& bus, uint64_t engine_base) {
    bus.map(engine_base + kWindowStart, kWindowBytes, this);
}

uint32_t NeuralTaskManager::stored(uint64_t offset) const {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

// Has no side effects: the pops live in read, so a test can look here without consuming a FIFO
// entry.
uint32_t NeuralTaskManager::reg(uint64_t offset) const {
    if (offset == kIdle) return idle() ? 1 : 0;
    if (offset == kEventCount) return static_cast<uint32_t>(event_fifo_.size());
    if (offset == kDebugCount) return static_cast<uint32_t>(debug_fifo_.size());
    // The remainder picks the register and the quotient the queue: 0x25154 is 0x154 into the
    // blocks, so queue 1, register 0x00C.
    if (offset >= kQueueBlock && offset < kQueueBlock + kQueues * kQueueStride &&
        (offset - kQueueBlock) % kQueueStride == kQPending)
        return pending_tds_[(offset - kQueueBlock) / kQueueStride] & 0xFFFF;
    return stored(offset);
}

// With the queues disabled the engine is idle once no TD executes: lists
// hold between their TDs.
bool NeuralTaskManager::idle() const {
    // A fetch still in flight counts as work, or the engine would read idle between a commit and
    // its first TD.
    if (busy_stuck_ || !fetching_.empty()) return false;
    const bool enabled = stored(kTqEnable) & kTqEn;
    for (unsigned q = 0; q < kQueues; ++q) {
        if (running_[q].active && !running_[q].held && !running_[q].stopped) return false;
        if (enabled && (running_[q].active || !waiting_[q].empty())) return false;
    }
    return true;
}

uint64_t NeuralTaskManager::read(uint64_t offset, unsigned) {
    const uint64_t off = kWindowStart + offset;
    if (off == kEventFifo) {
        if (event_fifo_.empty()) return 0;
        const uint32_t word = event_fifo_.front();
        event_fifo_.pop_front();
        return word;
    }
    if (off == kEventFifo2) return 0;
    if (off == kDebugEvent) {
        if (debug_fifo_.empty()) return 0;
        const DebugRecord r = debug_fifo_.front();
        debug_fifo_.pop_front();
        // A pop latches the record's other fields, so the event register must be read before these
        // three. They keep their values until the next pop that finds a record.
        regs_[kDebugQueue] = r.queue;
        regs_[kDebugTimeLow] = r.time_low;
        regs_[kDebugTimeHigh] = r.time_high;
        return r.event;
    }
    return reg(off);
}

void NeuralTaskManager::write(uint64_t offset, unsigned, uint64_t value64) {
    const uint64_t off = kWindowStart + offset;
    const uint32_t value = static_cast<uint32_t>(value64);
    // Logged before the early returns below, so acknowledgements and stop writes appear too.
    writes_.push_back({off, value});
    if (off == kIntStatus) {
        // Write one to clear; a FIFO's bit stays up while it holds entries:
        // one pushed after the handler read the count is not left stranded
        // behind the acknowledgement.
        uint32_t cleared = value;
        if (!event_fifo_.empty()) cleared &= ~kIntEvent;
        if (!debug_fifo_.empty()) cleared &= ~kIntDebug;
        regs_[kIntStatus] &= ~cleared;
        update_lines();
        return;
    }
    if (off >= kQueueBlock && off < kQueueBlock + kQueues * kQueueStride &&
        (off - kQueueBlock) % kQueueStride == kQStop) {
        // clear_stop decides which bits land in the register, so the plain store below is
        // bypassed.
        clear_stop(static_cast<unsigned>((off - kQueueBlock) / kQueueStride), value);
        return;
    }
    const uint32_t before = stored(off);
    regs_[off] = value;
    if (off == kCommit) {
        commit((value >> 8) & 0x7);
    } else if (off == kIntEnable) {
        update_lines();
    } else if (off == kTqEnable && !(before & kTqEn) && (value & kTqEn)) {
        // Reached only when the enable bit rises. A held list resumes at its next TD; for the
        // other queues run_next itself returns if they are busy or empty.
        for (unsigned q = 0; q < kQueues; ++q) {
            if (running_[q].active && running_[q].held) {
                running_[q].held = false;
                start_td(q);
            } else {
                run_next(q);
            }
        }
    } else if (off == kAbort && (value & kAbortBusy)) {
        abort(value & 0x7);
    }
}

void NeuralTaskManager::commit(unsigned queue) {
    const uint32_t size_word = stored(kCommitSize);
    // Both size fields count words less one: a size word of 0x00090003 means 3 TDs, the first of
    // (9 + 1) * 4 = 40 bytes.
    List list{queue, 0, stored(kCommitAddr), size_word & 0xFFFF, (((size_word >> 16) & 0x1FF) + 1) * 4, {}};
    // The pushing slot's BARs, as they stand at the commit.
    const bool slot1 = stored(queue_offset(queue, kQPairAAddr)) == list.address;
    for (uint32_t i = 0; i < list.bars.size(); ++i)
        list.bars[i] = stored(queue_offset(queue, (slot1 ? kQSlot1Bars : kQSlot0Bars) + 4 * i));
    const size_t index = lists_.size();
    lists_.push_back(list);
    pending_tds_[queue] += list.count;
    // The callback takes the index, not a reference: another commit can grow lists_ and move its
    // elements before this fires.
    fetching_[index] = clock_.schedule_after(fetch_ticks_, [this, index] { fetch(index); });
}

// Reads the list along its chain; a TD outside DRAM ends it (counted).
void NeuralTaskManager::fetch(size_t index) {
    // This event has fired, so its id must not remain for abort or the destructor to cancel.
    fetching_.erase(index);
    List& list = lists_[index];
    uint64_t pa = list.address;
    uint32_t bytes = list.first_bytes;
    // The committed count bounds the walk, so a chain that loops back on itself still ends.
    for (uint32_t i = 0; i < list.count; ++i) {
        Td td{static_cast<uint32_t>(pa), bytes, 0, {}};
        if (bytes < kHeaderBytes || !dram_.contains(pa, bytes)) {
            list.fetch_fault = true;
            ++fetch_faults_;
            break;
        }
        // Copies 44 header bytes, or 40 for a TD of just that size, whose hdr[10] then keeps its
        // initial 0.
        dram_.read(pa, td.hdr, bytes < kHeaderWords * 4 ? kHeaderBytes : kHeaderWords * 4);
        td.task_id = td.hdr[0] & 0xFFFF;
        list.tds.push_back(td);
        const bool end = (td.hdr[0] >> 25) & 1;
        if (end || td.hdr[7] == 0) break;
        // The sum is made in 64 bits, so a carry past 4 GiB reaches the DRAM check instead of
        // wrapping to a low address.
        pa = uint64_t{next_base(list, td)} + td.hdr[7];
        bytes = (((td.hdr[1] >> 16) & 0xFF) + 1) * 4;
    }
    // The hardware counts what it fetched.
    pending_tds_[list.queue] -= list.count - static_cast<uint32_t>(list.tds.size());
    // An empty list is not queued, so the code that runs lists can rely on a first TD.
    if (list.tds.empty()) return;
    list.nid = (list.tds.front().hdr[0] >> 16) & 0xFF;
    for (const Td& td : list.tds) emit(kEventCommit, td, list.nid, list.queue);
    regs_[kLastCommitted] = (list.nid << 16) | list.tds.back().task_id;
    // Queued after the commit events, so those precede the list's first start event.
    waiting_[list.queue].push_back(index);
    run_next(list.queue);
}

// The next TD's address is NextPointer from the base address that the
// TD's next-base field (Hdr6 bits 16-21) selects among its slot's BARs, as
// a program's TD section is chained by offsets; field 0 leaves it an
// absolute address.
uint32_t NeuralTaskManager::next_base(const List& list, const Td& td) {
    const uint32_t field = (td.hdr[6] >> 16) & 0x3F;
    // The field reaches 63 but there are 32 BARs; a value of 32 or more also gives base 0.
    return field == 0 || field >= list.bars.size() ? 0 : list.bars[field];
}

void NeuralTaskManager::run_next(unsigned queue) {
    Running& r = running_[queue];
    if (r.active || waiting_[queue].empty() || !(stored(kTqEnable) & kTqEn)) return;
    // Replacing the whole slot sets next to 0 and drops flags left by the previous list.
    r = Running{true, false, false, waiting_[queue].front(), 0, 0};
    waiting_[queue].pop_front();
    start_td(queue);
}

void NeuralTaskManager::start_td(unsigned queue) {
    // The caller must ensure that r.next is a valid index into the list's TDs.
    Running& r = running_[queue];
    const List& list = lists_[r.list];
    emit(kEventStart, list.tds[r.next], list.nid, queue);
    r.event = clock_.schedule_after(td_ticks_, [this, queue] { finish_td(queue); });
}

void NeuralTaskManager::finish_td(unsigned queue) {
    Running& r = running_[queue];
    r.event = 0;
    const List& list = lists_[r.list];
    const Td& td = list.tds[r.next];
    emit(kEventFinish, td, list.nid, queue);
    if ((td.hdr[6] >> 12) & 1) emit(kEventTaskSwitch, td, list.nid, queue);
    if (pending_tds_[queue]) --pending_tds_[queue];
    // Advanced before the stop check, so a resumed queue goes on with the following TD.
    ++r.next;
    const uint32_t stop = stored(queue_offset(queue, kQStop));
    // The stop acts after the TD has finished: 0x80000012 matches TaskID 0x12, and the register
    // then reads 0xC0000012, still armed.
    if ((stop & kStopArmed) && (stop & 0xFFFF) == td.task_id) {
        regs_[queue_offset(queue, kQStop)] = stop | kStopped;
        regs_[queue_offset(queue, kQStopNid)] = list.nid;
        r.stopped = true;
        update_lines();
        return;
    }
    if (r.next < list.tds.size()) {
        if (!(stored(kTqEnable) & kTqEn)) {
            // The slot stays active while held, which keeps run_next from giving the queue to
            // another list.
            r.held = true;
            return;
        }
        start_td(queue);
        return;
    }
    // Must be cleared before run_next, which returns at once for an active queue.
    r.active = false;
    if (on_list_done_) on_list_done_(list);
    run_next(queue);
}

void NeuralTaskManager::clear_stop(unsigned queue, uint32_t value) {
    const uint64_t off = queue_offset(queue, kQStop);
    // With bit 30 set the write only acknowledges: 0xC0000012 becomes 0x80000012. Without it, the
    // value replaces the register, so 0 also disarms the stop.
    if (value & kStopped) {
        regs_[off] = stored(off) & ~kStopped;
    } else {
        regs_[off] = value;
    }
    update_lines();
    Running& r = running_[queue];
    if (!r.stopped || (stored(off) & kStopped)) return;
    r.stopped = false;
    if (r.next < lists_[r.list].tds.size()) {
        start_td(queue);
    } else {
        r.active = false;
        run_next(queue);
    }
}

void NeuralTaskManager::emit(uint32_t type, const Td& td, uint32_t nid, unsigned queue) {
    // A start event for nid 5 and TaskID 0x12 gives 0x03050012.
    const uint32_t word = (type << 24) | ((nid & 0xFF) << 16) | td.task_id;
    // The type is also the bit number in the TD's enable masks: a start event (3) needs bit 3 of
    // hdr[2], and of hdr[4] for a debug record.
    if ((td.hdr[2] >> type) & 1) {
        events_.push_back({word, queue, clock_.now()});
        // A full FIFO keeps its old words and loses the new one, though the status bit still
        // rises.
        if (event_fifo_.size() < kEventDepth) event_fifo_.push_back(word);
        else ++event_overflows_;
        regs_[kIntStatus] |= kIntEvent;
    }
    if ((td.hdr[4] >> type) & 1 && debug_fifo_.size() < kDebugDepth) {
        const uint64_t now = clock_.now();
        debug_fifo_.push_back({word, queue, static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32)});
        regs_[kIntStatus] |= kIntDebug;
    }
    update_lines();
}

void NeuralTaskManager::abort(unsigned queue) {
    Running& r = running_[queue];
    if (r.event) clock_.cancel(r.event);
    r = Running{};
    waiting_[queue].clear();
    // Fetches not yet fired go too, or their lists would enter the queue after the abort.
    for (auto it = fetching_.begin(); it != fetching_.end();) {
        if (lists_[it->first].queue == queue) {
            clock_.cancel(it->second);
            it = fetching_.erase(it);
        } else {
            ++it;
        }
    }
    // The dropped TDs will not reach finish_td, which would have counted them down.
    pending_tds_[queue] = 0;
    if (abort_stuck_) return;
    // One completion timer serves all queues, so a second abort restarts the 48-tick wait.
    if (abort_done_) clock_.cancel(abort_done_);
    abort_done_ = clock_.schedule_after(kAbortTicks, [this] {
        abort_done_ = 0;
        regs_[kAbort] &= ~kAbortBusy;
    });
}

void NeuralTaskManager::update_lines() {
    const uint32_t status = stored(kIntStatus), enable = stored(kIntEnable);
    bool stopped = false;
    // Stop has no status bit here: its level is the OR of the queues' flags, so clearing one queue
    // leaves the line up while another is stopped.
    for (unsigned q = 0; q < kQueues; ++q) stopped |= (stored(queue_offset(q, kQStop)) & kStopped) != 0;
    const bool level[3] = {(status & enable & kIntEvent) != 0, (status & enable & kIntDebug) != 0,
                           stopped && (enable & kIntStop)};
    const unsigned lines[3] = {kLineEvent, kLineDebug, kLineStop};
    for (int i = 0; i < 3; ++i) {
        // raise_ hears only changes of level, so callers may run this after each register or FIFO
        // update.
        if (level[i] == lines_[i]) continue;
        lines_[i] = level[i];
        if (raise_) raise_(lines[i], level[i]);
    }
}

}  // namespace sim
