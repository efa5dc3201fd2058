// The front end's five sensor interfaces (SIF) as frames see them. SIF i's
// window lies at 0x40000 + 0x10000 i of the ISP window (bank 1 0x8000
// higher): 0x00 bit 0 enable, 0x08 bits 0-1 input select (0 CSI-2 port 0,
// 1 the serial-link back end, 2 CSI-2 port 1), each bank its own. A go of
// data source i arms the interface's next frame in the bank the go word
// names (bit 1); frames between goes run on the last go's bank, and before
// the first go on the bank whose enable and input select take the frame.
//
// Per frame on an enabled interface whose input is the frame's port: at
// the first line status bit 2 (the rising vertical sync), with bit 8 when
// the interface was not armed, of the SIF's status register (0x724, 0x774,
// 0x7C0, 0x7D4, 0x7E8); after the last line bit 3 (the falling sync) and,
// for an armed frame, the output DMA writes the region into DRAM in its
// format, then bit i of 0x89C and bit i of source done (0x09C). Errors of
// an interface's input can be injected (inject_error).
//
// A front-end pixel path's window (FEP f at 0x90000 + 0x10000 f, bank 1
// 0x8000 higher): 0x000 bits 2-3 binning on, 0x0D8 the binned size (width
// bits 0-13, height bits 16-29). Binning on, the path's DMA sees the frame
// binned to that size: each pixel the mean of the source pixels of its
// colour in the block of Bayer quads it stands for.
//
// A pixel path's thumbnail (its window's 0x100 bit 0 on, bit 1 the second
// readout's too; down-scale factors 0x10C bits 0-7 across, 16-23 down, 0
// taken as 1) is written by the path's thumbnail DMA (0x310034 + 0xE0 f,
// the interface DMA's layout) at the frame's end: each pixel the mean of
// its colour's source pixels in the block it stands for, as binning does.
// A two-readout frame's first readout goes by the go's bank, its second by
// the other bank when that bank's DMA is on. The path's completion is bit
// 5 + f of 0x07C, once per frame written. (The model leaves the pre-clip
// values and the phase pixel map out of the thumbnail's pixels.)
//
// Output DMA of SIF i at 0x310068 + {0, 0xE0, 0x1C0, 0x2A0, 0x34C}[i]:
// 0x00 bit 0 enable; 0x10 format bits 8-15 (0 RAW8, 1 RAW10, 2 RAW12,
// 3 RAW14, 4 RAW16), bit 16 unpacked; 0x14 base (bits 6-31); 0x18 stride
// (bits 6-15, 0: tight); 0x2C region x (0-12), y (16-28); 0x30 region
// width (0-13), height (16-29), 0 for the whole frame. Pixels are written
// at the format's depth. Unpacked pixels take 16 bits little-endian,
// packed RAW8 one byte; packed RAW10 and RAW14 go in groups of four
// pixels (5 and 7 bytes), RAW12 in pairs (3 bytes): the high eight bits of
// each pixel, then the group's low bits, the first pixel lowest.
// Compression (0x34 bit 0; parameter 0x38 bits 2-29, header and tile
// addresses 0x3C and 0x40): the model's compressor is lossless and keeps
// the lines where an uncompressed write puts them; it records the
// addresses and parameter with the write and leaves the bytes of tile data
// it wrote in 0x58 (bits 0-27), the compressed tile offset.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"

namespace sim {

// What a frame's source knows of its pixels: `id` names them (0: not
// named), and a frame whose `prior` names an earlier frame's pixels has
// those but in rows [first, end). A copy of a frame is not named (whoever
// copies may change the pixels), so only a source names what it sends; a
// model that keeps a frame's rows remakes only those rows.
struct FrameContent {
    uint64_t id = 0, prior = 0;
    uint32_t first = 0, end = 0;
    FrameContent() = default;
    FrameContent(uint64_t id_, uint64_t prior_, uint32_t first_, uint32_t end_)
        : id(id_), prior(prior_), first(first_), end(end_) {}
    FrameContent(const FrameContent&) {}
    FrameContent(FrameContent&&) = default;
    FrameContent& operator=(const FrameContent&) {
        id = prior = 0;
        first = end = 0;
        return *this;
    }
    FrameContent& operator=(FrameContent&&) = default;
    // A name no frame had before.
    static uint64_t fresh();
    // Rows [first, end) may differ from the pixels `kept` names; all may
    // when `kept` is not this frame's prior (or either is unnamed).
    bool same_outside(uint64_t kept) const { return kept != 0 && prior == kept; }
};

struct SensorFrame {
    uint32_t number = 0;
    uint32_t width = 0, height = 0;
    uint32_t bits = 10;
    uint64_t line_ticks = 0;       // one line's time
    std::vector<uint16_t> pixels;  // width x height
    FrameContent content;
};

class SensorInterfaceBlock {
public:
    static constexpr unsigned kSifs = 5;
    static constexpr uint64_t kWindow0 = 0x40000, kStride = 0x10000, kBank1 = 0x8000;
    static constexpr uint64_t kStatus[kSifs] = {0x724, 0x774, 0x7C0, 0x7D4, 0x7E8};
    static constexpr uint64_t kDmaDone = 0x89C, kSourceDone = 0x09C;
    static constexpr uint64_t kDmaWindow[kSifs] = {0x310068, 0x310148, 0x310228, 0x310308, 0x3103B4};
    static constexpr uint32_t kFrameStart = 1u << 2, kFrameEnd = 1u << 3, kUnarmed = 1u << 8;
    // The front-end pixel paths: the input select of path p (the interface
    // index, the pixel path's destination 540 + p) and its output DMA, in
    // the interface DMA's layout; a path whose input was selected and whose
    // DMA is enabled writes the frame of the interface it selects.
    static constexpr unsigned kFeps = 4;
    static constexpr uint64_t kFepInput = 0x6C4, kFepDmaWindow = 0x3100C4, kFepDmaStride = 0xE0;
    static constexpr uint64_t kFepWindow0 = 0x90000, kFepControl = 0x000, kFepBinned = 0x0D8;
    static constexpr uint32_t kFepBinning = 3u << 2;
    static constexpr uint64_t kThumbDmaWindow = 0x310034, kThumbControl = 0x100, kThumbScale = 0x10C;
    static constexpr uint64_t kThumbDone = 0x07C;
    static constexpr uint32_t kThumbOn = 1u << 0, kThumbSecond = 1u << 1, kThumbDoneBit0 = 5;
    enum Input : uint32_t { kCsiPort0 = 0, kSerialLink = 1, kCsiPort1 = 2 };

    SensorInterfaceBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config);
    ~SensorInterfaceBlock();

    // A go of data source s; true when an interface took it.
    bool go(unsigned source, uint32_t word);
    // A frame arriving on an input: its first line now; a serial-link back
    // end feeds one interface (`only`), a CSI-2 port any that selects it.
    static constexpr unsigned kAnySif = kSifs;
    void frame(Input input, const SensorFrame& f, unsigned only = kAnySif);
    // Interface i is enabled with `input` selected in either bank.
    bool takes(unsigned i, Input input) const { return i < kSifs && (live(i, 0, input) || live(i, 1, input)); }
    // The same for a frame its source leaves unchanged until every interface
    // let go of it: a full-size frame is held without a copy.
    void frame(Input input, std::shared_ptr<const SensorFrame> f, unsigned only = kAnySif);

    // Errors of interface i's input (bits 5-7, 10 and 11 of its status
    // register; others are dropped), raised at once while the interface is
    // enabled in either bank; false when nothing was raised.
    static constexpr uint32_t kErrorBits = 0xCE0;
    bool inject_error(unsigned sif, uint32_t bits);

    // Told of each frame routed to a statistics unit (unit, bank, frame).
    void set_on_stats(std::function<void(unsigned, unsigned, const SensorFrame&)> fn) { on_stats_ = std::move(fn); }
    static constexpr uint64_t kStatsInput[2] = {0x6E0, 0x6E8};
    static constexpr uint32_t kStatsDestBit0 = 15, kStatsFromFep0 = 11;
    // Told of each armed frame at its end (interface, go bank, go word,
    // frame): the vision blocks take theirs by the routing.
    void set_on_frame_end(std::function<void(unsigned, uint32_t, uint32_t, const SensorFrame&)> fn) {
        on_frame_end_ = std::move(fn);
    }
    // Told of each armed frame at its first line (interface).
    void set_on_frame_start(std::function<void(unsigned)> fn) { on_frame_start_ = std::move(fn); }
    // The next go of interface i arms its frame's second readout, not a frame.
    bool second_go_next(unsigned i) const { return i < kSifs && sifs_[i].second_window; }
    unsigned frames_written(unsigned sif) const { return written_.at(sif); }
    unsigned dma_faults() const { return dma_faults_; }

    // The packing of the last frame an interface's DMA wrote.
    struct Write {
        uint32_t frame = 0;
        uint64_t base = 0, stride = 0, line = 0;
        uint32_t width = 0, height = 0, format = 0;
        bool unpacked = false;
        bool compressed = false;
        uint64_t header = 0, tiles = 0;  // the compression addresses
        uint32_t parameter = 0;
    };
    const Write& last_write(unsigned sif) const { return last_write_.at(sif); }
    // A two-readout frame (split bit 16 of the interface's control word, the
    // split line at 0x004) hands the lines from the split on, the second
    // readout, to the DMA's other bank; the first readout stays in the go's.
    // When the split line arrives the status register's bit 9 (the second go
    // point) rises; the second readout is written only when a go of the
    // source came between that point and the frame's end (that go arms
    // nothing else).
    static constexpr uint64_t kSifControl = 0x000, kSifSplit = 0x004;
    static constexpr uint32_t kSplitOn = 1u << 16, kSecondGoPoint = 1u << 9;
    const Write& second_write(unsigned sif) const { return second_write_.at(sif); }
    unsigned second_frames_written(unsigned sif) const { return second_written_.at(sif); }
    const Write& fep_write(unsigned path) const { return fep_last_.at(path); }
    unsigned fep_frames_written(unsigned path) const { return fep_written_.at(path); }
    // A path's last thumbnail writes: its first readout's (or whole frame's)
    // and its second readout's.
    const Write& thumb_write(unsigned path) const { return thumb_last_.at(path); }
    const Write& thumb_second_write(unsigned path) const { return thumb_second_.at(path); }
    unsigned thumbs_written(unsigned path) const { return thumbs_written_.at(path); }
    static uint32_t format_bits(uint32_t format);
    static uint64_t line_bytes(uint32_t format, bool unpacked, uint32_t width);
    static void pack_line(uint8_t* line, const uint16_t* pixels, uint32_t width, uint32_t bits, bool unpacked);
    // Frame f binned to width x height (Bayer quads averaged by colour).
    static SensorFrame bin(const SensorFrame& f, uint32_t width, uint32_t height);

private:
    struct Sif {
        bool armed = false, gone = false;
        bool second_window = false, second_armed = false;  // past the second go point; its go came
        uint32_t bank = 0, word = 0;
        std::vector<Clock::EventId> pending, points;
    };
    // Frame f on the interfaces; `held` is f shared, made on first need.
    void start_frame(Input input, const SensorFrame& f, std::shared_ptr<const SensorFrame> held, unsigned only);
    // The split line of a frame in `bank`, 0 for a one-readout frame.
    uint32_t split_line(unsigned i, uint32_t bank, const SensorFrame& f) const;
    uint32_t sif_reg(unsigned i, uint32_t bank, uint64_t offset) const;
    // Interface i's bank `bank` is enabled with `input` selected.
    bool live(unsigned i, uint32_t bank, Input input) const;
    uint32_t dma_reg(unsigned i, uint32_t bank, uint64_t offset) const;
    void frame_end(unsigned i, uint32_t bank, uint32_t word, const SensorFrame& f);
    void sync_end(unsigned i);
    void stats_route(unsigned i, uint32_t bank, uint32_t word, const SensorFrame& f);
    std::function<void(unsigned, unsigned, const SensorFrame&)> on_stats_;
    std::function<void(unsigned, uint32_t, uint32_t, const SensorFrame&)> on_frame_end_;
    std::function<void(unsigned)> on_frame_start_;

    Clock& clock_;
    Dram& dram_;
    RegisterFile& isp_;
    FeConfigBlock& config_;
    std::array<Sif, kSifs> sifs_{};
    std::array<unsigned, kSifs> written_{};
    std::array<Write, kSifs> last_write_{};
    std::array<Write, kSifs> second_write_{};
    std::array<unsigned, kSifs> second_written_{};
    void write_readouts(unsigned i, uint32_t bank, const SensorFrame& f);
    std::array<Write, kFeps> fep_last_{};
    std::array<unsigned, kFeps> fep_written_{};
    std::array<bool, kFeps> fep_selected_{};
    std::array<Write, kFeps> thumb_last_{}, thumb_second_{};
    std::array<unsigned, kFeps> thumbs_written_{};
    // Path p's thumbnail of a frame in `bank`, split at `split` (0: one
    // readout); true when written.
    bool write_thumbnail(unsigned p, uint32_t bank, const SensorFrame& f, uint32_t split);
    bool write_dma(uint64_t window, uint32_t bank, const SensorFrame& f, Write* record);
    // Each DMA window's last lines, as they came and as they were packed: a
    // stream of a still scene sends the same lines frame after frame, and a
    // line the same as before is its packed bytes copied again.
    struct Packed {
        uint32_t format = 0, bits = 0, from_bits = 0, width = 0, height = 0, x0 = 0, y0 = 0, frame_width = 0;
        bool unpacked = false;
        uint64_t line = 0;
        uint64_t content = 0;  // what `in` holds, when named
        std::vector<uint16_t> in;
        std::vector<uint8_t> out;
        bool same_shape(const Packed& o) const {
            return format == o.format && bits == o.bits && from_bits == o.from_bits && width == o.width &&
                   height == o.height && x0 == o.x0 && y0 == o.y0 && frame_width == o.frame_width &&
                   unpacked == o.unpacked && line == o.line;
        }
    };
    std::map<uint64_t, Packed> packed_;  // by window and bank
    // The frame pixel path p hands its DMA in `bank`, binned; each path
    // keeps its last, remade in the rows of a named frame that changed.
    const SensorFrame& fep_frame(unsigned p, uint32_t bank, const SensorFrame& f);
    struct Binned {
        uint64_t from = 0;  // the source pixels it was binned from
        SensorFrame frame;
    };
    std::array<Binned, kFeps> binned_{};
    // Rows [first, end) of `out`, already width x height, binned from f.
    static void bin_rows(const SensorFrame& f, uint32_t first, uint32_t end, SensorFrame& out);
    unsigned dma_faults_ = 0;
};

}  // namespace sim
