// The video encoder's blocks behind its register window, as far as the
// firmware's stages need them to end: the stage kicks and their done
// lines, the PIO-DMA engine and the eleven micro-CPU units. Registers are
// the board's plain register file; this model watches its writes and
// answers through it.
//
// Stages (each ends `latency_us` after its kick, from the run description
// a test gives):
// - a pipe kick (0x111011C bit 0, then 0x1150100 := 3 with context word
//   0x1110120 bit 3 clear) runs the pipe with its in-pipe low-resolution
//   search: LRME done (line 15, the run's last 16-pixel row in bits 16-31
//   of 0x112012C), then pipe done with the same row in 0x112002C: HEVC
//   (line 16), or H.264 (line 1) when 0x127A080 := 3 followed the kick.
//   A pipe run ends only once every micro-CPU its codec uses was started
//   since its last clear and holds the codec's program (a run waits for a
//   unit started after its kick); otherwise it never ends (counted in
//   `stalled_runs`). The run is rows 0x1110114 ..
//   0x1110114 + 0x1110118 - 1.
// - 0x1150100 := 3 with context word bit 3 set: an LRME stage run (line
//   15 only), rows from 0x1110108 and 0x111010C; it leaves the 256-bin
//   histogram of the quarter-size luma (each sample the mean of a 4x4
//   block of the source at 0x1120110, stride 0x1120114, start 0x1120120,
//   the picture of 0x115010C padded to whole 16x16 blocks with zeros) in
//   0x115019C on. The pipe run of such a picture (its search done) starts
//   when the context word is written with bits 0 and 3 set while the
//   pipe is armed, and raises the pipe's line only.
// - HEVC transcoder t (0x13F0200 / 0x13F0600 := 3): its positions, sizes,
//   rows coded (X+0x484: the CTU rows of X+0x21C's run) and byte counters, the status bits 25 and 26 of X+0x208 (lines
//   23 / 25), then, 5 us later, HEVC transcode done (line 17) once every
//   started transcoder has ended.
// - H.264 transcode (0x12EA080 := 3): positions at 0x12EA0B4, bit 25 of
//   0x12EA08C (line 14), then, 5 us later, line 3.
// Done lines stay up until their bit of 0x111013C (1 LRME, 2 H.264 pipe,
// 3 H.264 transcode, 5 HEVC pipe, 6 HEVC transcode) is written; the
// transcoders' status bits are cleared by writing them (H.264: 0x3000000).
//
// PIO-DMA (0x1060004 .. 0x1060054): a command (0x1060054, length << 8 |
// 5, or | 0x15 for a frame's last) copies the length from the source
// (0x106004C) to the destination (0x1060044) in DRAM; bits 0-5 of
// 0x106000C count the free command slots and bit 31 is busy while
// commands wait; done (bit 0) and error (bits 1-4) of 0x1060004 raise line
// 32 while enabled in 0x1060008; 7 cancels what waits.
//
// Micro-CPUs: instruction and data memory are register storage; a unit is
// cleared by a write to either of its two clear registers and started by
// a control write with bit 0 set; after a pipe run every started unit
// sets bits 8 and 12 of its interrupt register and raises its line, until
// both are acknowledged.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class EncoderBlocks {
public:
    // What the next runs report (every run reports the same).
    struct Run {
        uint64_t latency_us = 200;
        // Per HEVC transcoder (the H.264 transcoder takes entry 0): slice
        // start positions, row sizes, bytes written.
        std::vector<uint32_t> positions[2] = {{0}, {}};
        std::vector<uint32_t> sizes[2] = {{}, {}};
        uint32_t bytes[2] = {4096, 0};
        uint32_t hevc_mode = 0;  // the HEVC programs the units must hold
    };
    static constexpr unsigned kLrmeLine = 15, kHevcPipeLine = 16, kHevcXcodeLine = 17, kAvcPipeLine = 1,
                              kAvcXcodeLine = 3, kAvcStatusLine = 14, kXc0StatusLine = 23, kXc1StatusLine = 25,
                              kDmaLine = 32;
    static constexpr uint32_t kDmaSlots = 8;

    EncoderBlocks(Clock& clock, RegisterFile& regs, Dram& dram, std::function<void(unsigned, bool)> line);
    ~EncoderBlocks();

    void set_run(const Run& run) { run_ = run; }
    const Run& run() const { return run_; }
    // The next PIO-DMA command ends in an error instead of copying.
    void inject_dma_error() { dma_error_next_ = true; }
    // The next H.264 transcode codes its run and raises the error bit.
    void inject_avc_transcode_error() { avc_error_next_ = true; }
    void on_write(uint64_t offset, uint32_t value);

    uint32_t pipe_runs() const { return pipe_runs_; }
    uint32_t lrme_runs() const { return lrme_runs_; }
    uint32_t transcode_runs() const { return transcode_runs_; }
    uint32_t stalled_runs() const { return stalled_runs_; }  // waiting for their units
    // Runs given up after waiting kStallLimitUs for their units.
    uint32_t abandoned_runs() const { return abandoned_runs_; }
    static constexpr uint64_t kStallLimitUs = 100000;
    uint32_t dma_copies() const { return dma_copies_; }
    // Why the last stalled run did not end.
    const std::string& stall_reason() const { return stall_reason_; }
    // The HEVC pixel path: runs outside the model's contract (nothing
    // written), reference slots naming no reconstruction, outputs cut at
    // their channel's size, and per run the source (by its luma address)
    // each enabled reference slot names.
    struct Reference {
        uint32_t source, slot, referenced;
    };
    uint32_t contract_errors() const { return contract_errors_; }
    const std::string& last_contract_error() const { return last_contract_error_; }
    uint32_t unknown_references() const { return unknown_references_; }
    uint32_t truncated_outputs() const { return truncated_outputs_; }
    const std::vector<Reference>& reference_log() const { return reference_log_; }
    // The CTU rows' byte sizes of every coded transcoder run, in order.
    const std::vector<std::vector<uint32_t>>& row_size_log() const { return row_size_log_; }
    // In order: every write of the context word 0x1110120 and every pipe
    // run's end, the latter with the entropy stream its codec's pipe wrote
    // (HEVC 0x11304CC, H.264 0x11303CC), by which a host knows whose run it
    // was.
    struct ContextEvent {
        bool run;
        uint32_t word;
        uint64_t stream;
    };
    const std::vector<ContextEvent>& context_log() const { return context_log_; }
    // The context (bit 1) of every pipe kick that started a run (bit 0).
    const std::vector<uint8_t>& kick_contexts() const { return kick_contexts_; }
    // The logs above handed over and emptied: a host that reads them as
    // the run goes keeps the model's memory flat.
    std::vector<Reference> take_references() { return std::exchange(reference_log_, {}); }
    std::vector<std::vector<uint32_t>> take_row_sizes() { return std::exchange(row_size_log_, {}); }
    std::vector<ContextEvent> take_context_log() { return std::exchange(context_log_, {}); }

private:
    struct DmaCommand {
        uint32_t destination, source, length;
        bool last;
    };
    void set_line(unsigned line, bool level);
    void kick_source_go();
    void try_end_pipe_run();
    void end_pipe_run(bool avc, uint32_t row);
    void start_transcoder(unsigned t);
    void end_transcoder(unsigned t);
    void finish_transcoder(unsigned t);
    void start_avc_transcode();
    void clear_done_lines(uint32_t bits);
    void write_one_to_clear(uint64_t offset, uint32_t value, uint32_t bits);
    void set_status(uint64_t offset, uint32_t value);
    void status_line(uint64_t status, unsigned line);
    bool units_ready(bool avc, std::string* why) const;
    void raise_units(bool avc);
    void unit_ack(unsigned unit, uint32_t value);
    void dma_command(uint32_t value);
    void dma_step();
    void dma_update();
    int unit_of_clear(uint64_t offset) const;
    int unit_of_control(uint64_t offset) const;
    int unit_of_irq(uint64_t offset) const;
    void contract_error(const std::string& why);
    // A run's blocks without residual (rows x blocksW flags from firstRow)
    // into the map at mapAt (at most mapBytes), and the count of lower-QP
    // blocks (the firmware's map at lowerQpAt) that had residual.
    struct StaticBlocks {
        uint32_t blocksW = 0, firstRow = 0, rows = 0;
        std::vector<uint8_t> still;
        uint64_t mapAt = 0, lowerQpAt = 0, countAt = 0;
        uint32_t mapBytes = 0;
    };
    bool still_block(const uint8_t* block, uint32_t stride, uint64_t ref, uint32_t refStride);
    void report_static_blocks(const StaticBlocks& b);
    bool hevc_pipe_pixels();
    bool avc_pipe_pixels();
    bool avc_code_run(std::vector<uint32_t>& positions, uint32_t& bytes);
    // What an H.264 run's units held when its pipe ran (MbInput's slice map,
    // the CAVLC unit's headers), by the run's stream-1 address: another
    // client's pipe may reprogram the units before this run's transcode.
    struct AvcRunUnits {
        uint32_t sliceMap[64] = {};
        uint32_t cavlc[308] = {};
    };
    std::map<uint64_t, AvcRunUnits> avc_runs_;
    void lrme_histogram();
    void start_pipe_run(bool searchRan);
    bool hevc_code_run();
    void hevc_transcoder_report(unsigned t);
    struct CodedRun {
        std::vector<uint8_t> data;  // the run's slice data in row order
        std::vector<uint32_t> rowSizes, positions, positionRows;
        uint32_t rows = 0;
        bool two = false, valid = false;
    };
    CodedRun coded_;
    // Reports a transcoder still has to give, in batches of what its
    // registers hold (16 positions, 128 sizes), one batch per clear.
    struct Pending {
        std::vector<uint32_t> positions, sizes;
        size_t position = 0, size = 0;
        bool more() const { return position < positions.size() || size < sizes.size(); }
    };
    Pending pending_[2];
    bool next_batch(unsigned t);
    void done_when_reported();
    bool code_tried_ = false;
    std::map<uint32_t, uint32_t> recon_frames_;  // reconstruction luma -> source luma
    std::vector<Reference> reference_log_;
    std::vector<std::vector<uint32_t>> row_size_log_;
    std::vector<ContextEvent> context_log_;
    std::vector<uint8_t> kick_contexts_;
    uint32_t contract_errors_ = 0, unknown_references_ = 0, truncated_outputs_ = 0;
    std::string last_contract_error_;

    Clock& clock_;
    RegisterFile& regs_;
    Dram& dram_;
    std::function<void(unsigned, bool)> line_;
    Run run_;
    bool pipe_armed_ = false, avc_engines_ = false, waiting_ = false;
    uint32_t pending_row_ = 0;
    bool started_[11] = {};
    unsigned xc_running_ = 0;              // HEVC transcoders still running
    std::map<uint64_t, uint32_t> status_;  // the write-one-to-clear words
    std::deque<DmaCommand> dma_queue_;
    bool dma_busy_event_ = false, dma_error_next_ = false, avc_error_next_ = false;
    std::map<uint64_t, Clock::EventId> events_;  // those still to come
    uint64_t next_event_ = 0;
    void after(uint64_t ticks, std::function<void()> fn);
    bool own_search_ = false;  // the running pipe run's search ran as a stage of its own
    uint32_t pipe_runs_ = 0, lrme_runs_ = 0, transcode_runs_ = 0, stalled_runs_ = 0, dma_copies_ = 0;
    uint32_t abandoned_runs_ = 0;
    uint64_t run_serial_ = 0;
    void abandon_pipe_run();
    std::string stall_reason_;
    bool in_write_ = false;
};

}  // namespace sim
