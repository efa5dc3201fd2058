// The display pipe's scan-out, as the firmware's registers describe it.
// While the timing generator runs (0x48024 bit 31 written; bit 30 then
// reads as running) a frame lasts htotal x vtotal pixel clocks, at the
// pixel clock the board's clock block gives at the frame's start; a frame
// starts the blanking lines (vtotal - vactive) after the one before ended.
// At each frame start the model latches the generic layer pipes (0x50000 +
// i x 0x8000) and the blender (0x60004...), reads the planes from DRAM at
// their programmed addresses and composes the background and the inputs
// in blender order (input k is generic pipe k), scaling with the loaded
// coefficients; then the colour stages of glazon_colour_stages.h and the
// white point take the frame to the panel's 8 bits; stages not programmed
// pass through. At the frame's end it
// raises status bits 10 and 20 (0x45860) and the pipe's line while status
// and enable (0x45864) share a bit, reports the frame id latched from
// 0x4602C bits 8-11 in 0x46030 bits 8-11 and counts the frames shown in
// 0x46034 bits 16-31; each frame goes on to the display's output and into
// the dump's record. The white-point stage (control word 0x100004), after
// the colour manager, applies its matrix (bit 1) and the uniformity gains
// (bit 5); its curves are recorded in the registers, not rendered.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "sim/core/bounded_log.h"
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/glazon_frame_readouts.h"
#include "sim/devices/glazon_frame_record.h"
#include "sim/devices/glazon_colour_stages.h"

namespace sim {

class GlazonScanout {
public:
    using Read = std::function<uint32_t(uint64_t offset)>;
    using Write = std::function<void(uint64_t offset, uint32_t value)>;
    using Line = std::function<void(bool level)>;
    static constexpr uint64_t kK45PixelClock = 266630000;
    static constexpr uint32_t kFrameBits = 1u << 10 | 1u << 20;

    struct Picture {
        uint32_t width = 0, height = 0, frame_id = 0;
        std::vector<uint32_t> rgb;             // 0x00RRGGBB, row by row
        uint64_t composition = 0;              // counts the compositions: equal numbers, equal pixels
        uint32_t background = 0;               // 0xRRGGBB, 8 bits a channel
        std::vector<GlazonShownLayer> layers;  // what the blender drew, in its order
    };
    // What the dump keeps of each frame shown: its count (from 1), the frame
    // id it latched, its size and the CRC-32 of its pixels (each 0x00RRGGBB
    // word little-endian, row by row).
    struct Dumped {
        uint64_t count = 0;
        uint32_t frame_id = 0, width = 0, height = 0, crc = 0;
    };
    static uint32_t digest(const std::vector<uint32_t>& rgb);
    // Each frame as it ends, to the display's output (the eDP transmitter).
    using Output = std::function<void(const Picture& picture, uint64_t count)>;

    GlazonScanout(Clock& clock, Dram& dram, Read read, Write store, Line line)
        : clock_(clock), dram_(dram), read_(std::move(read)), store_(std::move(store)), line_(std::move(line)) {}

    // Every word the firmware or the register-DMA engine writes.
    void written(uint64_t offset, uint32_t value);
    // A read of a word the model answers itself; false leaves it to the file.
    bool read(uint64_t offset, uint32_t* value) const;

    // A fixed pixel clock, or where it comes from (0 Hz: no clock, no frame).
    void set_pixel_clock(uint64_t hz) { pixel_clock_ = hz; }
    void set_pixel_clock_source(std::function<uint64_t()> source) { pixel_clock_source_ = std::move(source); }
    uint64_t pixel_clock_hz() const { return pixel_clock_source_ ? pixel_clock_source_() : pixel_clock_; }
    // Each shown frame as DIR/frame-NNNNNN.png (NNNNNN: its count, from 1).
    // With it, each new picture's layers and sources go to DIR/swaps.txt
    // (glazon_frame_record.h).
    void set_dump_dir(std::string dir) {
        dump_dir_ = std::move(dir);
        record_.set_dir(dump_dir_);
    }
    const std::string& dump_dir() const { return dump_dir_; }
    // The frames' logs below keep at least the latest kFrameLogKeep frames
    // (a minute at 60 Hz): a long run keeps a flat heap.
    static constexpr size_t kFrameLogKeep = 4096;
    // Every frame shown, dump directory or not, oldest first.
    const std::vector<Dumped>& dumped() const { return dumped_; }
    void set_output(Output output) { output_ = std::move(output); }
    uint64_t frames() const { return frames_; }
    bool running() const { return running_; }
    // Sets status bits as a frame's end would (for tests of the handlers).
    void raise_status(uint32_t bits);
    // A pipe that never completes: frames go on, their ends report nothing.
    void hold_frame_done(bool on) { frame_done_held_ = on; }
    const Picture& last() const { return last_; }
    // The virtual time of each frame's end, and of each frame's start (the
    // vsync that latches its registers, the blanking lines after an end).
    const std::vector<uint64_t>& frame_ends() const { return frame_ends_; }
    const std::vector<uint64_t>& frame_starts() const { return frame_starts_; }
    uint64_t frame_ticks() const;
    uint64_t blank_ticks(uint64_t frame) const;
    // The timing generator's horizontal and vertical totals, in pixels and lines.
    std::pair<uint32_t, uint32_t> totals() const;
    // Composes the picture the registers describe now (`sources`: each
    // layer's source rectangle kept in its record).
    Picture compose(bool sources = false) const;
    static bool write_png(const std::string& path, const Picture& picture);

    // The statistics stage (its interrupts counted).
    const GlazonFrameReadouts& readouts() const { return readouts_; }
    void raise_statistics(uint32_t bits) {
        readouts_.raise(bits);
        update_line();
    }

private:
    void start();
    void latch();
    void frame_start(uint64_t active_ticks);
    void frame_end();
    void report_frame_end();
    void update_line();
    uint32_t word(uint64_t offset) const {
        const uint32_t v = read_(offset);
        if (inputs_) inputs_->words.push_back({offset, v});
        return v;
    }
    // What a composition read: each register word in order, each DRAM range
    // with its CRC. The same words and bytes give the same picture, so a
    // frame whose registers were written with what they held is not composed
    // again (the host's time, not the model's).
    struct Inputs {
        std::vector<std::pair<uint64_t, uint32_t>> words;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;  // address, length
        std::vector<uint32_t> crcs;
    };
    void fetched(uint64_t address, uint64_t length) const {
        if (inputs_) inputs_->ranges.push_back({address, length});
    }
    bool same_inputs() const;
    void compose_shown();
    // A layer's source rectangle: B, G, R, A per pixel, up to the maxima.
    struct Source {
        std::vector<int32_t> samples;
        int32_t colour_max = 255, alpha_max = 255;
    };
    void white_point(glazon_colour::Frame& frame) const;
    std::string white_point_record() const;
    bool fetch_rgb(uint64_t base, uint32_t stride, uint32_t format, uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh,
                   Source& out) const;
    bool fetch_ycbcr(uint64_t window, uint32_t chroma, uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh,
                     Source& out) const;

    Clock& clock_;
    Dram& dram_;
    Read read_;
    Write store_;
    Line line_;
    GlazonFrameReadouts readouts_{read_, store_};
    uint64_t pixel_clock_ = kK45PixelClock;
    std::function<uint64_t()> pixel_clock_source_;
    std::string dump_dir_;
    GlazonFrameRecord record_;
    std::vector<Dumped> dumped_;
    uint32_t shown_crc_ = 0;
    uint64_t compositions_ = 0;
    Output output_;
    bool running_ = false;
    bool frame_done_held_ = false;
    Clock::EventId event_ = 0;
    Picture shown_, last_;
    bool changed_ = true;               // a register was written since the last composition
    mutable Inputs* inputs_ = nullptr;  // recording, during the composition of a shown frame
    Inputs shown_inputs_;
    bool have_inputs_ = false;
    uint32_t latched_id_ = 0;
    uint64_t frames_ = 0;
    std::vector<uint64_t> frame_ends_, frame_starts_;
};

}  // namespace sim
