/*
 * Turns register writes into the behaviour of the encoder's stages. on_write matches each offset
 * to a handler; a handler that starts work schedules its end through after(), and that later event
 * pokes the results into the register file before it raises a line through the callback.
 * Write-one-to-clear words live in status_ as well as in the register file, because a write has
 * already overwritten the register by the time on_write sees it. A pipe run needs an arming kick
 * first, then its go, and ends only when units_ready agrees. The HEVC transcoders share one coding
 * result, and the PIO-DMA queue advances one command per event.
 */
#include "sim/devices/encoder/encoder_blocks.h"

#include <algorithm>

#include "sim/devices/encoder/encoder_block_map.h"
#include "sim/devices/encoder/hevc_pipe_map.h"

namespace sim {

namespace {

using namespace encoder_map;
constexpr uint64_t kRunFirstRow = hevc_map::kRunFirstRow.offset, kRunRowCount = hevc_map::kRunRows.offset;
// The cost of each queued command whatever its length: eight waiting commands take 16 us.
constexpr uint64_t kDmaCommandUs = 2;
// Also the interval at which done_when_reported looks again while batches remain.
constexpr uint64_t kDoneAfterReportUs = 5;

// The eleven units: memories, clear and control registers, interrupt
// register and line, programs (H.264, HEVC, second HEVC) by size.
struct Unit {
    // A zero hevc2Bytes means the unit keeps its first HEVC program in the second mode: Rcr5 is
    // checked for 4892 bytes either way, MbInput for 7508 or 5336.
    uint64_t imem, clearBlock, control, irq;
    unsigned line;
    uint32_t avcBytes, hevcBytes, hevc2Bytes;
    bool avc, hevc;
};
// The index matters beyond this table: it selects the unit's started_ flag, feeds program_byte and
// is the number printed in stall_reason_. Reordering entries changes the program bytes that a unit
// must hold.
constexpr Unit kUnits[11] = {
    {0x1400000, 0x1168000, 0x1410008, 0x1168008, 4, 5048, 7508, 5336, true, true},  // MbInput
    {0x1440000, 0x1242000, 0x1450008, 0x1242008, 5, 990, 0, 0, true, false},        // IntraEst
    {0x1420000, 0x1188000, 0x1430008, 0x1188008, 6, 1334, 8008, 1398, true, true},  // MotionEst
    {0x1460000, 0x1262000, 0x1470008, 0x1262008, 7, 1854, 0, 0, true, false},       // ModeDecision
    {0x1480000, 0x1282000, 0x1490008, 0x1282008, 8, 1294, 0, 0, true, false},       // ReconLuma
    {0x14A0000, 0x12A2000, 0x14B0008, 0x12A2008, 9, 2616, 0, 0, true, false},       // ReconChroma
    {0x14C0000, 0x12C8000, 0x14D0008, 0x12C8008, 13, 2560, 0, 0, true, false},      // CAVLC
    {0x14E0000, 0x1328000, 0x14F0008, 0x1328008, 18, 0, 6504, 0, false, true},      // Md5
    {0x1500000, 0x1368000, 0x1510008, 0x1368008, 20, 0, 4892, 0, false, true},      // Rcr5
    {0x1520000, 0x1388000, 0x1530008, 0x1388008, 21, 0, 1428, 0, false, true},      // Bef5
    {0x1540000, 0x13C8000, 0x1550008, 0x13C8008, 22, 0, 2836, 0, false, true},      // Seb5
};

// The build's placeholder programs: byte i of unit u's program of kind k
// (0 H.264, 1 HEVC, 2 second HEVC) is 1 + (37u + 101k + 7i) mod 255.
uint8_t program_byte(unsigned unit, unsigned kind, uint32_t i) {
    // The result lies in 1 to 255, so a zero byte never passes for program. Unit 2, kind 1, byte 3
    // gives 74 + 101 + 21 = 196, hence 197.
    return static_cast<uint8_t>(1 + (unit * 37 + kind * 101 + i * 7) % 255);
}

}  // namespace

EncoderBlocks::EncoderBlocks(Clock& clock, RegisterFile& regs, Dram& dram, std::function<void(unsigned, bool)> line)
    : clock_(clock), regs_(regs), dram_(dram), line_(std::move(line)) {
    regs_.poke(kDmaStatus, kDmaSlots);
}

EncoderBlocks::~EncoderBlocks() {
    // The scheduled callbacks hold this object's pointer, so none may outlive it.
    for (const auto& [key, id] : events_) clock_.cancel(id);
}

// An event of the model's, forgotten once it ran: a long run keeps only
// those still to come.
void EncoderBlocks::after(uint64_t ticks, std::function<void()> fn) {
    // The clock's event id exists only once schedule_after returns, too late for the callback to
    // capture, so the callback finds its own entry by this key instead.
    const uint64_t key = next_event_++;
    events_[key] = clock_.schedule_after(ticks, [this, key, fn = std::move(fn)] {
        events_.erase(key);
        fn();
    });
}

void EncoderBlocks::set_line(unsigned line, bool level) {
    if (line_) line_(line, level);
}

void EncoderBlocks::on_write(uint64_t offset, uint32_t value) {
    if (in_write_) return;  // the model's own pokes
    // No branch below may return early: the flag is reset only at the end of the function, and if
    // it stayed set every later write would be ignored.
    in_write_ = true;
    // Logged apart from the chain below and ahead of it, so a write that starts a run stands in
    // the log before that run's end.
    if (offset == kContextWord) context_log_.push_back({false, value, 0});
    if (offset == kPipeKick) {
        // A value of 3 arms a run and logs context 1, a value of 1 arms and logs context 0, and a
        // value of 2 disarms and logs nothing.
        if (value & kKickArm) kick_contexts_.push_back(static_cast<uint8_t>(value >> kKickContextShift & 1));
        pipe_armed_ = (value & kKickArm) != 0;
        // Each kick falls back to HEVC, so the H.264 engines' go counts only when it comes after
        // the kick.
        avc_engines_ = false;
    } else if (offset == kSourceGo && value == kGo) {
        kick_source_go();
    } else if (offset == kContextWord && (value & kContextSearchDone) == kContextSearchDone) {
        start_pipe_run(true);  // the search ran as its own stage
    } else if (offset == kAvcEngines && value == kGo) {
        avc_engines_ = true;
    } else if (offset == kDoneClear) {
        clear_done_lines(value);
    } else if (offset == kHevcXcode + kXcodeGo && value == kGo) {
        start_transcoder(0);
    } else if (offset == kHevcXcode + kHevcXcodeStep + kXcodeGo && value == kGo) {
        start_transcoder(1);
    } else if (offset == kHevcXcode + kXcodeStatus || offset == kHevcXcode + kHevcXcodeStep + kXcodeStatus) {
        const unsigned t = offset == kHevcXcode + kXcodeStatus ? 0 : 1;
        // Positions and sizes share one batch, so the next is loaded only when both bits are
        // clear; acknowledging one alone must not overwrite entries the firmware has yet to read.
        write_one_to_clear(offset, value, kSliceDone | kPositionsReady | kSizesReady);
        // A cleared report makes room for the next batch.
        if (!(regs_.reg(offset) & (kPositionsReady | kSizesReady)) && next_batch(t)) {
            uint32_t status = status_[offset];
            if (regs_.reg(offset - kXcodeStatus + kXcodePositionCount)) status |= kPositionsReady;
            if (regs_.reg(offset - kXcodeStatus + kXcodeSizeCount)) status |= kSizesReady;
            set_status(offset, status);
        }
        // Worked out once, after any new batch: with more reports loaded the line stays high
        // instead of dropping in between.
        status_line(offset, t ? kXc1StatusLine : kXc0StatusLine);
    } else if (offset == kAvcGo && value == kGo) {
        start_avc_transcode();
    } else if (offset == kAvcStatus) {
        // The mask covers bits 24 and 25, so the same write can acknowledge a failed transcode and
        // its positions.
        write_one_to_clear(offset, value, value & kAvcReportBits);
        status_line(offset, kAvcStatusLine);
    } else if (offset == kDmaCommand) {
        dma_command(value);
    } else if (offset == kDmaIrqStatus) {
        write_one_to_clear(offset, value, kDmaDone | kDmaErrors);
        dma_update();
    } else if (offset == kDmaIrqEnable || offset == kDmaStatus) {
        dma_update();  // the status is the engine's own
    } else if (int u = unit_of_clear(offset); u >= 0) {
        started_[u] = false;
    } else if (int u = unit_of_control(offset); u >= 0) {
        started_[u] = (value & 1) != 0;
        // Only a start looks at a waiting run again; a write to instruction memory does not. A
        // unit's program must therefore be in place before the start that is meant to release the
        // run.
        if (waiting_ && started_[u]) try_end_pipe_run();
    } else if (int u = unit_of_irq(offset); u >= 0) {
        unit_ack(static_cast<unsigned>(u), value);
    }
    in_write_ = false;
}

// ---- pipe and LRME ----

void EncoderBlocks::kick_source_go() {
    const bool lrmeStage = (regs_.reg(kContextWord) & kContextSearchStage) != 0;
    if (lrmeStage) {
        // Taken at the kick, so rows set up for a later run during the latency do not change this
        // one. First row 0 with 68 rows gives 67.
        const uint32_t row =
            (regs_.reg(kLrmeFirstRow) & kLrmeFirstRowMask) + (regs_.reg(kLrmeRows) & kLrmeRowsMask) - 1;
        after(clock_.us_to_ticks(run_.latency_us), [this, row] {
            ++lrme_runs_;
            lrme_histogram();
            regs_.poke(kLrmeRowDone, row << kRowDoneShift);
            set_line(kLrmeLine, true);
        });
        // The pipe stays armed here; its run begins later, when the context word is written with
        // bits 0 and 3 set.
        return;
    }
    start_pipe_run(false);
}

void EncoderBlocks::start_pipe_run(bool searchRan) {
    // One arming kick allows one run; a go without it does nothing.
    if (!pipe_armed_) return;
    pipe_armed_ = false;
    own_search_ = searchRan;
    // stalled_runs_ counts runs waiting now, not all that ever stalled, so it falls when a run is
    // replaced, ends or is abandoned. The replaced run raises no done line.
    if (waiting_) --stalled_runs_;  // a new run replaces the one that never ended
    waiting_ = false;
    ++run_serial_;
    const uint32_t row = (regs_.reg(kRunFirstRow) & kRunFirstRowMask) + (regs_.reg(kRunRowCount) & kRunRowsMask) - 1;
    // The H.264 pipe's engines are kicked after the pipe, and the units are
    // started after the kick: the codec is known, and the units are looked
    // at, once the latency has passed.
    pending_row_ = row;
    after(clock_.us_to_ticks(run_.latency_us), [this] { try_end_pipe_run(); });
}

// A run whose units are not ready waits for them (a unit's start looks
// again); without them it never ends.
void EncoderBlocks::try_end_pipe_run() {
    std::string why;
    if (!units_ready(avc_engines_, &why)) {
        // Only the first failed look counts the run and sets its time limit; later looks just
        // refresh the reason.
        if (!waiting_) {
            ++stalled_runs_;
            // A run whose units never hold their programs would hold the
            // firmware and its host for good: it is given up after a bound
            // far past any unit's start, and counted.
            const uint64_t serial = run_serial_;
            after(clock_.us_to_ticks(kStallLimitUs), [this, serial] {
                // The serial ties the limit to its own run: if run 5 stalls and run 6 replaces it
                // and stalls too, run 5's timer must not give up run 6.
                if (waiting_ && serial == run_serial_) abandon_pipe_run();
            });
        }
        waiting_ = true;
        stall_reason_ = why;
        return;
    }
    if (waiting_) --stalled_runs_;
    waiting_ = false;
    end_pipe_run(avc_engines_, pending_row_);
}

void EncoderBlocks::end_pipe_run(bool avc, uint32_t row) {
    // The stream address is read at the run's end, from the register of the codec chosen by then.
    context_log_.push_back({true, 0, regs_.reg(avc ? kAvcStream0Address : hevc_map::kStream0Address.offset)});
    // The pixel paths' results are not used: whatever they return, the run is counted and its
    // lines rise, so the firmware is not left waiting.
    if (avc) avc_pipe_pixels();
    else hevc_pipe_pixels();
    ++pipe_runs_;
    regs_.poke(kPipeRowDone, row << kRowDoneShift);
    raise_units(avc);
    // A search that ran as its own stage has already been counted and has raised its line in
    // kick_source_go.
    if (!own_search_) {
        ++lrme_runs_;
        regs_.poke(kLrmeRowDone, row << kRowDoneShift);
        set_line(kLrmeLine, true);
    }
    set_line(avc ? kAvcPipeLine : kHevcPipeLine, true);
}

void EncoderBlocks::clear_done_lines(uint32_t bits) {
    // Each bit acts alone, so 0x22 drops the LRME and HEVC pipe lines together. Unit lines and
    // transcoder status lines have their own acknowledgements.
    if (bits & kClearLrme) set_line(kLrmeLine, false);
    if (bits & kClearAvcPipe) set_line(kAvcPipeLine, false);
    if (bits & kClearAvcXcode) set_line(kAvcXcodeLine, false);
    if (bits & kClearHevcPipe) set_line(kHevcPipeLine, false);
    if (bits & kClearHevcXcode) set_line(kHevcXcodeLine, false);
}

// ---- transcoders ----

void EncoderBlocks::start_transcoder(unsigned t) {
    // Coding is done once per transcode. Only a start with no transcoder running asks for it
    // again; a second transcoder started meanwhile shares the first one's result.
    if (xc_running_ == 0) code_tried_ = false;
    pending_[t] = {};
    // A start begins the counts again: nothing is reported or written yet.
    const uint64_t block = kHevcXcode + kHevcXcodeStep * t;
    for (uint64_t r : {block + kXcodePositionCount, block + kXcodeSizeCount, block + kXcodeRowsCoded,
                       block + kXcodeBytes, kXcodeOutCounter + kXcodeOutStep * t})
        regs_.poke(r, 0);
    ++xc_running_;
    after(clock_.us_to_ticks(run_.latency_us), [this, t] { end_transcoder(t); });
}

void EncoderBlocks::end_transcoder(unsigned t) {
    const uint64_t block = kHevcXcode + kHevcXcodeStep * t;
    // Whichever transcoder ends first codes the run for both. The result is marked invalid
    // beforehand so that an earlier run's data cannot be reported again.
    if (!code_tried_) {
        code_tried_ = true;
        coded_.valid = false;
        hevc_code_run();
    }
    if (coded_.valid) {
        hevc_transcoder_report(t);
        finish_transcoder(t);
        return;
    }
    // Without a coded run the test's description is reported. Entries beyond 16 positions or 128
    // sizes are cut here rather than handed out in batches.
    const std::vector<uint32_t>& pos = run_.positions[t];
    const std::vector<uint32_t>& sizes = run_.sizes[t];
    const uint32_t positionCount = pos.size() < kMaxPositions ? static_cast<uint32_t>(pos.size()) : kMaxPositions;
    const uint32_t sizeCount = sizes.size() < kMaxSizes ? static_cast<uint32_t>(sizes.size()) : kMaxSizes;
    for (uint32_t i = 0; i < positionCount; ++i) regs_.poke(block + kXcodePositions + 4 * i, pos[i]);
    for (uint32_t i = 0; i < sizeCount; ++i) regs_.poke(block + kXcodeSizes + 4 * i, sizes[i]);
    regs_.poke(block + kXcodePositionCount, positionCount);
    regs_.poke(block + kXcodeSizeCount, sizeCount);
    // The register counts 16-pixel rows, two to a CTU row: 34 become 17.
    regs_.poke(block + kXcodeRowsCoded, (regs_.reg(block + kXcodeRunRows) & kRunRowsMask) / 2);  // CTU rows of the run
    regs_.poke(block + kXcodeBytes, run_.bytes[t]);
    regs_.poke(kXcodeOutCounter + kXcodeOutStep * t, run_.bytes[t]);
    finish_transcoder(t);
}

void EncoderBlocks::finish_transcoder(unsigned t) {
    const uint64_t block = kHevcXcode + kHevcXcodeStep * t;
    // The counts are read back from the registers, so this serves both the coded and the described
    // reports. A zero count sets no bit.
    const uint32_t positionCount = regs_.reg(block + kXcodePositionCount),
                   sizeCount = regs_.reg(block + kXcodeSizeCount);
    uint32_t status = status_[block + kXcodeStatus];
    if (positionCount) status |= kPositionsReady;
    if (sizeCount) status |= kSizesReady;
    set_status(block + kXcodeStatus, status);
    status_line(block + kXcodeStatus, t ? kXc1StatusLine : kXc0StatusLine);
    ++transcode_runs_;
    // The transcode's done follows its transcoders' reports.
    if (xc_running_ && --xc_running_ == 0) done_when_reported();
}

// The transcode's done once every batch is out.
void EncoderBlocks::done_when_reported() {
    // Looks again every 5 us until the last batch is loaded, which depends on the firmware
    // clearing the status bits. It does not wait for that last batch to be acknowledged.
    after(clock_.us_to_ticks(kDoneAfterReportUs), [this] {
        if (pending_[0].more() || pending_[1].more()) done_when_reported();
        else set_line(kHevcXcodeLine, true);
    });
}

// Transcoder t's next batch of reports into its registers; false when
// none was left.
bool EncoderBlocks::next_batch(unsigned t) {
    Pending& p = pending_[t];
    if (!p.more()) return false;
    const uint64_t block = kHevcXcode + kHevcXcodeStep * t;
    // 40 positions go out as 16, 16 and 8. With 200 sizes beside them, the batches carry 128, 72
    // and 0; the zero count keeps the sizes bit down for the third. The cursors never pass the
    // lists' ends, so the subtraction cannot wrap.
    const size_t positionCount = std::min<size_t>(p.positions.size() - p.position, kMaxPositions);
    const size_t sizeCount = std::min<size_t>(p.sizes.size() - p.size, kMaxSizes);
    for (size_t i = 0; i < positionCount; ++i) regs_.poke(block + kXcodePositions + 4 * i, p.positions[p.position + i]);
    for (size_t i = 0; i < sizeCount; ++i) regs_.poke(block + kXcodeSizes + 4 * i, p.sizes[p.size + i]);
    regs_.poke(block + kXcodePositionCount, static_cast<uint32_t>(positionCount));
    regs_.poke(block + kXcodeSizeCount, static_cast<uint32_t>(sizeCount));
    p.position += positionCount;
    p.size += sizeCount;
    return true;
}

void EncoderBlocks::start_avc_transcode() {
    after(clock_.us_to_ticks(run_.latency_us), [this] {
        // A run the pixel path left is coded; otherwise what the test set.
        std::vector<uint32_t> coded;
        uint32_t bytes = 0;
        const bool cabac = (regs_.reg(kAvcEntropy) & kAvcCabac) != 0;
        // The coder is not called at all for a CABAC run, which ends with the error bit and no
        // positions.
        const bool real = !cabac && avc_code_run(coded, bytes);
        if (cabac) {
            contract_error("H.264 transcode with CABAC");
            set_status(kAvcStatus, status_[kAvcStatus] | kAvcError);
        }
        if (avc_error_next_) {
            avc_error_next_ = false;
            set_status(kAvcStatus, status_[kAvcStatus] | kAvcError);
        }
        if (real) regs_.poke(kAvcBytes, bytes);
        // The inner choice mixes a temporary with a member, so the whole expression yields a copy,
        // which the const reference keeps alive to the end of the lambda.
        const std::vector<uint32_t>& pos = real ? coded : cabac ? std::vector<uint32_t>{} : run_.positions[0];
        const uint32_t positionCount = pos.size() < kMaxPositions ? static_cast<uint32_t>(pos.size()) : kMaxPositions;
        for (uint32_t i = 0; i < positionCount; ++i) regs_.poke(kAvcPositions + 4 * i, pos[i]);
        regs_.poke(kAvcPositionCount, positionCount);
        if (positionCount) set_status(kAvcStatus, status_[kAvcStatus] | kPositionsReady);
        status_line(kAvcStatus, kAvcStatusLine);
        ++transcode_runs_;
        after(clock_.us_to_ticks(kDoneAfterReportUs), [this] { set_line(kAvcXcodeLine, true); });
    });
}

void EncoderBlocks::write_one_to_clear(uint64_t offset, uint32_t value, uint32_t bits) {
    // The register file kept the written value; the status is what was set
    // before less the bits written.
    set_status(offset, status_[offset] & ~(value & bits));
}

void EncoderBlocks::set_status(uint64_t offset, uint32_t value) {
    status_[offset] = value;
    regs_.poke(offset, value);
}

void EncoderBlocks::status_line(uint64_t status, unsigned line) {
    // Bit 24 is also kAvcError, so a failed H.264 transcode raises its status line even without
    // positions.
    set_line(line, (regs_.reg(status) & (kSliceDone | kPositionsReady | kSizesReady)) != 0);
}

// The stalled run ends as one outside the model's contract: its done
// lines rise so the firmware goes on, and the host sees the count.
void EncoderBlocks::abandon_pipe_run() {
    // The limit runs from the first failed look, so with the default latency a run is given up
    // 100200 us after its go.
    ++abandoned_runs_;
    --stalled_runs_;
    waiting_ = false;
    contract_error("pipe run given up: " + stall_reason_);
    end_pipe_run(avc_engines_, pending_row_);
}

// ---- micro-CPUs ----

bool EncoderBlocks::units_ready(bool avc, std::string* why) const {
    for (unsigned u = 0; u < 11; ++u) {
        const Unit& unit = kUnits[u];
        if (!(avc ? unit.avc : unit.hevc)) continue;
        if (!started_[u]) {
            *why = "unit " + std::to_string(u) + " not started since its clear";
            return false;
        }
        // The second program applies only in a nonzero HEVC mode and only to units that have one.
        const bool second = !avc && run_.hevc_mode != 0 && unit.hevc2Bytes;
        const unsigned kind = avc ? 0 : second ? 2 : 1;
        const uint32_t bytes = avc ? unit.avcBytes : second ? unit.hevc2Bytes : unit.hevcBytes;
        for (uint32_t i = 0; i < bytes; ++i) {
            // Bytes lie in the words low byte first: byte 6 is bits 16-23 of the word at offset 4.
            // Anything stored past the program's length is not compared.
            const uint32_t word = regs_.reg(unit.imem + (i & ~3u));
            if (static_cast<uint8_t>(word >> (8 * (i & 3))) != program_byte(u, kind, i)) {
                *why = "unit " + std::to_string(u) + " holds another program (byte " + std::to_string(i) + ")";
                return false;
            }
        }
    }
    return true;
}

void EncoderBlocks::raise_units(bool avc) {
    for (unsigned u = 0; u < 11; ++u) {
        const Unit& unit = kUnits[u];
        // An abandoned run can get here with units not started; those raise nothing.
        if (!(avc ? unit.avc : unit.hevc) || !started_[u]) continue;
        set_status(unit.irq, status_[unit.irq] | kUnitIrqBits);
        set_line(unit.line, true);
    }
}

void EncoderBlocks::unit_ack(unsigned u, uint32_t value) {
    const Unit& unit = kUnits[u];
    set_status(unit.irq, status_[unit.irq] & ~value);
    // The line falls only when bits 8 and 12 are both gone: writing 0x100 alone leaves 0x1000
    // pending and the line high.
    set_line(unit.line, (regs_.reg(unit.irq) & kUnitIrqBits) != 0);
}

int EncoderBlocks::unit_of_clear(uint64_t offset) const {
    // The interrupt register sits at the clear block plus 8, so acknowledging an interrupt is not
    // mistaken for a clear.
    for (unsigned u = 0; u < 11; ++u)
        if (offset == kUnits[u].clearBlock || offset == kUnits[u].clearBlock + 4) return static_cast<int>(u);
    return -1;
}

int EncoderBlocks::unit_of_control(uint64_t offset) const {
    for (unsigned u = 0; u < 11; ++u)
        if (offset == kUnits[u].control) return static_cast<int>(u);
    return -1;
}

int EncoderBlocks::unit_of_irq(uint64_t offset) const {
    for (unsigned u = 0; u < 11; ++u)
        if (offset == kUnits[u].irq) return static_cast<int>(u);
    return -1;
}

// ---- PIO-DMA ----

void EncoderBlocks::dma_command(uint32_t value) {
    // The whole word must equal 7; a 7 in the low byte with a length above it is dropped as an
    // unknown kind. An event already scheduled stays, and finds the queue empty.
    if (value == kDmaCancel) {
        dma_queue_.clear();
        dma_update();
        return;
    }
    const uint32_t kind = value & kDmaKindMask;
    if ((kind != kDmaCopy && kind != kDmaCopyLast) || dma_queue_.size() >= kDmaSlots) return;
    // Both addresses are taken now, so the firmware can set up the next copy while this one waits.
    // 0x100015 queues 0x1000 bytes as a frame's last.
    dma_queue_.push_back({regs_.reg(kDmaDestination), regs_.reg(kDmaSource),
                          (value >> kDmaLengthShift) & kDmaLengthMask, kind == kDmaCopyLast});
    dma_update();
    // One event at a time drives the queue; one for each command would let several finish
    // together.
    if (!dma_busy_event_) {
        dma_busy_event_ = true;
        after(clock_.us_to_ticks(kDmaCommandUs), [this] { dma_step(); });
    }
}

void EncoderBlocks::dma_step() {
    // Reset before the empty check, so that after a cancel the next command can schedule a step
    // again.
    dma_busy_event_ = false;
    if (dma_queue_.empty()) return;
    const DmaCommand c = dma_queue_.front();
    dma_queue_.pop_front();
    uint32_t irq = status_[kDmaIrqStatus];
    const uint8_t* from = dram_.master_view(c.source, c.length);
    uint8_t* to = dram_.master_view(c.destination, c.length);
    if (dma_error_next_ || !from || !to) {
        dma_error_next_ = false;
        irq |= kDmaError;
    } else {
        // The copy through a buffer keeps overlapping source and destination ranges correct.
        std::vector<uint8_t> bytes(from, from + c.length);
        std::copy(bytes.begin(), bytes.end(), to);
        ++dma_copies_;
        // Only a frame's last command reports done, so a frame of several copies gives one
        // completion; a last command that fails reports the error instead.
        if (c.last) irq |= kDmaDone;
    }
    set_status(kDmaIrqStatus, irq);
    dma_update();
    if (!dma_queue_.empty()) {
        dma_busy_event_ = true;
        after(clock_.us_to_ticks(kDmaCommandUs), [this] { dma_step(); });
    }
}

void EncoderBlocks::dma_update() {
    const uint32_t waiting = static_cast<uint32_t>(dma_queue_.size());
    // Three waiting commands read as 0x80000005: busy, with five slots free.
    regs_.poke(kDmaStatus, (kDmaSlots - waiting) | (waiting ? kDmaBusy : 0));
    // The enable mask is applied at each update, so enabling an interrupt that is already pending
    // raises the line at once.
    const uint32_t pending = regs_.reg(kDmaIrqStatus) & regs_.reg(kDmaIrqEnable) & (kDmaDone | kDmaErrors);
    set_line(kDmaLine, pending != 0);
}

}  // namespace sim
