/*
 * Turns byte accesses into per-row state and lets clock events do the sampling. Setting a row's
 * run bit schedules a tick; the tick adds the selected channels' readings to the running sums and
 * schedules the next one while the bit stays set. Register reads return the snapshot and not the
 * running sums, so software has to latch before it reads, and the bytes of one sum belong together
 * until the next latch. Ticks set status bits and status writes clear them, and both then go
 * through update_line, which reports changes of the line.
 */
#include "sim/devices/zura/telemetry_pmu.h"

#include <algorithm>
#include <limits>

namespace sim {

using namespace pmu_chip;

PmuTelemetry::PmuTelemetry(Clock& clock, std::function<void(bool)> line) : clock_(clock), line_(std::move(line)) {
    // 0xFF ends a row's channel list, so a row whose list was not programmed counts samples but
    // sums nothing.
    for (Row& row : rows_) row.select.fill(0xFF);
}

PmuTelemetry::~PmuTelemetry() {
    for (Row& row : rows_) {
        // The pending callback holds this object's pointer, so it must not fire after destruction.
        // An event of 0 means none is pending.
        if (row.event) clock_.cancel(row.event);
    }
}

void PmuTelemetry::set_reading(unsigned row, unsigned channel, int32_t value) {
    if (row < kRows && channel < kMaxChannels) rows_[row].readings[channel] = value;
}

void PmuTelemetry::set_rail_code(unsigned rail, uint8_t code) {
    if (rail < kRails) rail_codes_[rail] = code;
}

uint8_t PmuTelemetry::read(uint16_t address) {
    if (address == kRegId) return kIdValue;
    if (address == kRegIrqStatus) return status_;
    if (address >= kRegRailCode && address < kRegRailCode + kRails) return rail_codes_[address - kRegRailCode];
    if (address >= kRowBase && address < kRowBase + kRowStride * kRows) {
        unsigned r = (address - kRowBase) / kRowStride;
        return read_row(rows_[r], uint16_t((address - kRowBase) % kRowStride));
    }
    return 0;
}

// The telemetry's row and rail reads come here eight bytes at a time: a
// burst inside one row finds the row once.
void PmuTelemetry::read_burst(uint16_t address, unsigned count, bool same_address, uint8_t* out) {
    unsigned last = same_address ? address : address + count - 1u;
    if (!same_address && address >= kRegRailCode && last < kRegRailCode + kRails) {
        std::copy_n(&rail_codes_[address - kRegRailCode], count, out);
        return;
    }
    // For an address below kRowBase this number means nothing; in_rows is tested first and keeps
    // it from being used.
    unsigned r = (address - kRowBase) / kRowStride;
    bool in_rows = address >= kRowBase && last < kRowBase + kRowStride * kRows;
    if (!in_rows || r != (last - kRowBase) / kRowStride) {
        // Bursts that cross rows or touch other registers take the base class's path.
        SpmiTarget::read_burst(address, count, same_address, out);
        return;
    }
    const Row& row = rows_[r];
    uint16_t offset = uint16_t((address - kRowBase) % kRowStride);
    for (unsigned i = 0; i < count; ++i) out[i] = read_row(row, same_address ? offset : uint16_t(offset + i));
}

uint8_t PmuTelemetry::read_row(const Row& row, uint16_t offset) const {
    // Byte 0 is the lowest: byte 1 of 0x12345678 is 0x56.
    auto byte_of = [](uint32_t word, unsigned b) { return uint8_t(word >> (8 * b)); };
    if (offset == kRowControl) return row.control;
    if (offset >= kRowPeriod && offset < kRowPeriod + 4) return byte_of(row.period, offset - kRowPeriod);
    if (offset >= kRowSelect && offset < kRowSelect + kSlots) return row.select[offset - kRowSelect];
    if (offset >= kRowCount && offset < kRowCount + 4) return byte_of(row.snapshot_count, offset - kRowCount);
    if (offset >= kRowReadings && offset < kRowReadings + 4 * kSlots) {
        unsigned slot = (offset - kRowReadings) / 4;
        return byte_of(uint32_t(row.snapshot[slot]), (offset - kRowReadings) % 4);
    }
    return 0;
}

void PmuTelemetry::write(uint16_t address, uint8_t value) {
    if (address == kRegIrqStatus) {
        // Ones clear: writing 0b0001 to a status of 0b0101 leaves 0b0100.
        status_ &= uint8_t(~value);
        update_line();
    } else if (address >= kRowBase && address < kRowBase + kRowStride * kRows) {
        write_row((address - kRowBase) / kRowStride, uint16_t((address - kRowBase) % kRowStride), value);
    }
}

void PmuTelemetry::write_row(unsigned r, uint16_t offset, uint8_t value) {
    Row& row = rows_[r];
    if (offset == kRowControl) {
        set_control(r, value);
    } else if (offset >= kRowPeriod && offset < kRowPeriod + 4) {
        unsigned shift = 8 * (offset - kRowPeriod);
        // Replaces one byte: 0x56 written to byte 1 of 0x1234 gives 0x5634. A tick already pending
        // keeps its time; the new period counts from the next schedule.
        row.period = (row.period & ~(0xFFu << shift)) | (uint32_t(value) << shift);
    } else if (offset == kRowLatch && (value & 1)) {
        latch(row);
    } else if (offset >= kRowSelect && offset < kRowSelect + kSlots) {
        row.select[offset - kRowSelect] = value;
    }
}

void PmuTelemetry::set_control(unsigned r, uint8_t value) {
    Row& row = rows_[r];
    bool was_running = row.control & kControlRun;
    row.control = value & (kControlRun | kControlIrq);
    bool runs = row.control & kControlRun;
    // Writing the run bit to a row that already runs must not schedule again, or a second chain of
    // ticks would start beside the first.
    if (runs && !was_running) schedule(r);
    if (!runs && row.event) {
        clock_.cancel(row.event);
        row.event = 0;
    }
}

void PmuTelemetry::schedule(unsigned r) {
    Row& row = rows_[r];
    // A shorter period, such as the initial 0, is raised for scheduling only; the register still
    // reads back as written.
    uint32_t period = std::max(row.period, kMinPeriodUs);
    row.event = clock_.schedule_after(clock_.us_to_ticks(period), [this, r] { tick(r); });
}

void PmuTelemetry::tick(unsigned r) {
    Row& row = rows_[r];
    // This event has fired, so its id is dropped before set_control could try to cancel it.
    row.event = 0;
    // The first 0xFF ends the list even if later slots are filled. Another number outside the
    // channel range is skipped and the list goes on.
    for (unsigned s = 0; s < kSlots && row.select[s] != 0xFF; ++s) {
        unsigned channel = row.select[s];
        if (channel < kMaxChannels) row.sums[s] += row.readings[channel];
    }
    ++row.count;
    // count restarts at each latch, while total runs on for samples().
    ++row.total;
    if (row.control & kControlIrq) {
        status_ |= uint8_t(1u << r);
        update_line();
    }
    if (row.control & kControlRun) schedule(r);
}

void PmuTelemetry::latch(Row& row) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Sums are 64-bit but the registers hold 32, so a sum of 3,000,000,000 is stored as
    // 2,147,483,647.
    for (unsigned s = 0; s < kSlots; ++s) row.snapshot[s] = int32_t(std::clamp(row.sums[s], lo, hi));
    // Copied and cleared together with the sums, so that snapshot and count cover the same
    // samples.
    row.snapshot_count = row.count;
    row.sums.fill(0);
    row.count = 0;
    ++row.latches;
}

void PmuTelemetry::update_line() {
    bool level = status_ != 0;
    // The callback hears changes only: a second row's bit while the line is up calls nothing.
    if (level == level_) return;
    level_ = level;
    if (line_) line_(level);
}

uint64_t PmuWindow::read(uint64_t offset, unsigned width) {
    uint64_t value = 0;
    // Bytes 0x34 and 0x12 at rising addresses read as 0x1234 with width 2.
    for (unsigned b = 0; b < width; ++b) value |= uint64_t(target_.read(uint16_t(offset + b))) << (8 * b);
    return value;
}

void PmuWindow::write(uint64_t offset, unsigned width, uint64_t value) {
    for (unsigned b = 0; b < width; ++b) target_.write(uint16_t(offset + b), uint8_t(value >> (8 * b)));
}

}  // namespace sim
