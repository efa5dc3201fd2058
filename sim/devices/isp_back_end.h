// The back end's picture path for a go of a raw source (5 to 9, the
// sensor DMAs' data sources; 0x308 + 4 s, bit 1 the bank). The run takes
// 200 us (a go meanwhile, the other bank's, waits for it, one deep); then, from the registers of the bank the go named:
// - the raw read, DMA 70 + s (kind-0 channel: control bit 0 enable, word 3
//   format (bits 8-15 depth code 0-4 for RAW8 to RAW16, bit 16 unpacked, as
//   the sensor interfaces write), word 4 address, word 5 stride, word 7
//   width | height << 16);
// - the input made pedestal-free in 16 bits: (code - black) scaled so that
//   the format's full scale is 57087, black 64 at ten bits (the sensor's;
//   the black-level block is not modelled yet);
// - the white-balance gain stage (WBG, 0x1C0608): per mosaic site of
//   colour c (0 Gr, 1 R, 2 B, 3 Gb), ((v + input offset c) x gain c x
//   2^shift c / 4096, rounded) + output offset c, clipped to [minimum c,
//   maximum c] and then to the 16 unsigned bits the later stages carry;
//   bit 0 of its first word bypasses it;
// - the raw scaler's side-by-side binning: when the demosaic's frame size
//   (0x1D0000, 13-bit width | height << 16) is half the raw read's width
//   (a multiple of 4) at its height, each line's sites of a colour are
//   paired in order, an output site the rounded-half-up mean of the two
//   (columns 4k + p and 4k + p + 2 give 2k + p), after the defect
//   correction (whose table is in the sensor's columns) and ahead of the
//   lens shading; any other size demosaics the frame at its own width;
// - bilinear demosaic of the mosaic in the colour order the raw section's
//   first pixel names (0x1C0008 bits 0-1: 0 R, 1 Gr, 2 Gb, 3 B; Gr is
//   GRBG, even rows G R, odd rows B G), the order the black level, the
//   white balance and the demosaic take a site's colour by;
// - the colour block's matrix stage (CCM, 0x2403C8; bit 0 bypasses it, 1
//   after reset): per output channel c (R, G, B) the 4.12 row c of the
//   matrix (+0x18, row-major) over the input plus its 17-bit input offsets
//   (+0x0C), rounded, plus the 17-bit output offset c (+0x3C), clipped to
//   [minimum c (+0x48, 17-bit), maximum c (+0x54, 16-bit)] and to 16
//   unsigned bits;
// - BT.709 Y'CbCr in limited range (16-235, 16-240) of the values
//   (the lens shading runs on the balanced mosaic, see Lsc; the RGB
//   histogram and the gamma stage between the matrix and this, see
//   isp_tone_stage.h);
// - the back-end scaler's crop window (scaler_window) box-scaled to the
//   output size;
// - written by DMAs 198 (luma) and 199 (interleaved CbCr), on a go whose
//   source's extended destinations (0x14C + 4 s, latched at the go) route
//   it to the scaler (572, bit 12; scaler 1 below 573, bit 13): a bank's
//   DMAs keep what an earlier request set, so an enabled DMA alone writes
//   nothing; in format 20
//   (4:2:0, two planes), 18 (4:2:2, two planes: chroma on every line) or
//   16 (luma alone; DMA 199 unused), or 4 (luma alone in 16-bit samples,
//   v x 257 of the 8-bit luma v) (kind-4 channels: word 4 format, word 5
//   address, word 6 stride, word 7 the position in the buffer x | y << 16,
//   word 8 width | height << 16, the chroma channel at half the position's
//   x).
// - back-end scaler 1 (0x260000: control bit 0 disable, output size at +8,
//   crop starts +0x0C and +0x14, DDA steps +0x10 and +0x18, read as scaler
//   0's) written by DMA 201 (0x33025C) in format 16 or 4 (luma alone, as
//   DMA 198's; its chroma DMA 202 unused) at its output size, which the DMA's size must
//   be: its window over the demosaiced frame, inside scaler 0's, is boxed
//   from scaler 0's picture (made whether or not DMA 198 can take it: the
//   model makes one picture a run, and the vision picture scaler 1 serves
//   is far smaller; with DMA 198 off, at scaler 0's own output size,
//   0x23003C: width bits 0-12, height bits 16-28, unless scaler 0's
//   control, 0x230034, has its bit 0, off). Another format or a window
//   outside scaler 0's writes nothing and is noted;
// - the statistics units (FeStatsBlock's sums, in the unit's S window of
//   the bank): unit u runs on the raw read's codes when the go word routes
//   the source to 546 + u and 548 + u (bits 15 + u and 17 + u) and the
//   unit's input select (0x6E0, 0x6E8) names the source; it writes through
//   its own statistics DMAs of kind 5 (word 0 bit 0 enable, word 4
//   address, word 5 length in words): the misc area, packed (the AF
//   elements of the windows that are on only), by DMA 37 / 50, the tiles by
//   38 / 51, the dense AF tiles by 40-42 / 53-55. It raises none of the
//   front end's statistics interrupts; the image output, FPN, thumbnail
//   and local-histogram DMAs are not written (what they measure is not
//   modelled).
// Then the go bit clears, trigger done bit (s - 5) rises at 0x070 and
// source done bit s at 0x09C (interrupt source 61, the flows' done). A
// channel that is disabled, names a format the model lacks or leaves DRAM
// is not read or written; the run still completes and notes why.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/fe_stats_block.h"
#include "sim/devices/isp_fusion_dma.h"
#include "sim/devices/isp_hith_stats.h"
#include "sim/devices/isp_tone_stage.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/warp_core.h"

namespace sim {

class IspBackEnd {
public:
    static constexpr unsigned kFirstRaw = 5, kLastRaw = 9;
    static constexpr uint64_t kRunUs = 200, kBankStride = 0x8000;
    static constexpr uint32_t kWhite = 57087, kBlack10 = 64, kLumaOnly = 16, kYuv422 = 18, kNv12 = 20;
    // Luma alone in 16-bit samples: the 8-bit luma with its bits repeated below.
    static constexpr uint32_t kLuma16 = 4;
    static constexpr uint32_t kLumaDma = 198, kChromaDma = 199;
    static constexpr uint32_t kMaxWarpWords = 4096;  // the longest warp command read
    // Scaler 1's luma output, DMA 201 (its chroma, DMA 202 at 0x3302BC, is
    // not modelled).
    static constexpr uint64_t kScaler1LumaBlock = 0x33025C;

    // One channel's registers as the model reads them.
    struct Dma {
        bool enable = false;
        uint32_t format = 0, format_bit = 0;
        uint64_t address = 0;
        uint32_t stride = 0, x = 0, y = 0, width = 0, height = 0;
    };
    // The white-balance gain stage's registers of a bank (+0 bypass, +20
    // gains with the shift in bits 20-22, +36 and +52 the 17-bit input and
    // output offsets, +68 the 17-bit minimum, +84 the 16-bit maximum).
    static constexpr uint64_t kWbgBlock = 0x1C0608;
    // Raw scaler 0's black-level stage (0x1A0220): the same gain/offset/clip
    // layout, on the raw codes taken to 16 bits (their top bits repeated
    // below), ahead of the white balance. It takes the pedestal off: the
    // model leaves the codes as the sensor sent them.
    static constexpr uint64_t kBlcBlock = 0x1A0220;
    // The raw section's first pixel: the colour of the frame's top-left
    // site (bits 0-1), whose quad every colour-site stage follows.
    static constexpr uint64_t kRawFirstPixel = 0x1C0008;
    enum FirstPixel : uint32_t { kFirstR = 0, kFirstGr = 1, kFirstGb = 2, kFirstB = 3 };
    static uint32_t first_pixel(const RegisterFile& space, unsigned bank) {
        return space.reg(kRawFirstPixel + bank * kBankStride) & 3;
    }
    struct Wbg {
        bool bypass = true;
        uint32_t gain[4] = {}, shift[4] = {}, maximum[4] = {};
        int32_t input[4] = {}, output[4] = {}, minimum[4] = {};
        bool operator==(const Wbg&) const = default;
    };
    static constexpr uint64_t kCcmBlock = 0x2403C8;
    struct Ccm {
        bool bypass = true;
        int32_t matrix[9] = {}, input[3] = {}, output[3] = {}, minimum[3] = {};
        uint32_t maximum[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        bool operator==(const Ccm&) const = default;
    };
    // The raw section's lens-shading block (LSC, 0x1C0588: bit 0 of +0
    // bypasses it, +24 and +28 the grid intervals 2^32 / step, +36 and +40
    // the 29-bit grid offsets in 1/32768 of a step) and its gain table,
    // fetched by DMA 120 (kind 0: its width and height the grid's columns
    // and rows, its stride a row's bytes). A row holds two halves of stride
    // / 2 bytes: the even mosaic row's pairs of gains (even column, odd
    // column) a node, then the odd row's; 2.13 fixed point (8192 = 1.0).
    // The offset counts 1/32768 of a step on the frame's columns (rows), two
    // a quad, and a quad advances the grid by interval / 2^32: a site's grid
    // position along each axis is offset / 65536 + its Bayer quad's index x
    // interval / 2^32, its gain the bilinear blend of the four nodes around
    // it (the last node past the grid).
    static constexpr uint64_t kLscBlock = 0x1C0588, kLscTableBlock = 0x340024;
    struct Lsc {
        bool on = false;
        uint32_t interval[2] = {}, offset[2] = {}, columns = 0, rows = 0;
        std::vector<uint16_t> table;  // rows x columns x 4: even row's two sites, odd row's two
        bool operator==(const Lsc&) const = default;
    };
    // Raw scaler 0's defect correction: +0x2A8 bit 0 bypasses it, bits 1
    // and 2 both set fetch its static table, whose address is bits 2-31 of
    // +0x2B4 and its length in bytes the low 16 bits of +0x2B0. Entries are
    // the sensor's: column in bits 0-12, row in its 2048-row band in bits
    // 13-23; an entry whose low 24 bits are all ones moves the rows after it
    // 2048 down. Each listed site inside the frame, in table order, takes the
    // mean of its colour's neighbours two columns left and right, rounded
    // half up (the one there at the frame's edge), on the balanced mosaic.
    static constexpr uint64_t kPdcControl = 0x1A02A8, kDpcBytes = 0x1A02B0, kDpcAddress = 0x1A02B4;
    static constexpr uint32_t kDpcMaxBytes = 0xFFFF;
    struct Dpc {
        bool on = false;  // correction runs (its table may be empty)
        std::vector<uint32_t> row, column;
        bool operator==(const Dpc&) const = default;
    };
    // Raw scaler 0's phase pixels: the PDP stage running, its enabled
    // pattern regions and the centre node of gain table T0 (low field), and
    // the PDC's crosstalk (FPX) and focus-pixel (FPC) corrections.
    struct Pdp {
        bool on = false;
        unsigned regions = 0;
        uint32_t centre = 0;
        bool fpx = false, fpc = false;
    };
    struct Taps {
        bool on = false;  // steps programmed (both non-zero)
        uint32_t step_x = 0, step_y = 0;
        int16_t h[72] = {}, v[72] = {};
        bool operator==(const Taps&) const = default;
    };
    struct Run {
        unsigned source = 0, bank = 0;
        bool read = false, wrote = false;
        bool binned = false;  // the mosaic halved across before the demosaic
        uint32_t width = 0, height = 0, out_width = 0, out_height = 0;
        unsigned stats = 0;  // bit u: statistics unit u measured the frame into its buffer
        Lsc lsc;             // the lens shading the picture took
        Dpc dpc;             // and the defect correction
        Pdp pdp;             // raw scaler 0's phase-pixel stages
        Taps taps;           // scaler 0's filter, when the picture was filtered
        IspToneStage tone;   // the curve it took
        std::string note;    // why nothing was read or written
        // The keypoint detector's keys written on a run routed to it (-1:
        // none, `key_note` says why; not routed: -1 and no note).
        int keys = -1;
        std::string key_note;
        // The pyramid levels written (bit k level k) and, for each luma slot
        // on that wrote nothing, why.
        unsigned pyramid = 0;
        uint64_t pyramid_sum[5] = {};  // each level's samples added up
        unsigned pyramid_chroma = 0;   // the chroma levels written (bit k level k)
        uint64_t pyramid_chroma_sum[5] = {};
        uint32_t pyramid_chroma_crc[5] = {};  // each chroma level's CRC-32, line by line
        std::string pyramid_note;
        IspFusionDma::Result fusion;  // the temporal-fusion channels, after the picture
        bool scaler0_routed = false;  // the source routed to scaler 0 (572)
        bool scaler1_routed = false;  // and to scaler 1 (573)
        bool scaler1 = false;         // scaler 1's picture written
        uint32_t scaler1_format = 0;  // in its DMA's format
        std::string scaler1_note;     // why scaler 1's DMA on wrote nothing
        // Scaler 0's picture through the warp block (see warp_grid): the
        // command's words and its grid of points.
        bool warped = false;
        std::vector<uint32_t> warp_words;
        uint32_t warp_columns = 0, warp_rows = 0;
    };
    // A picture: luma, then interleaved CbCr pairs at half the width, on
    // every other line (4:2:0), every line (4:2:2) or none (luma alone).
    struct Yuv {
        uint32_t width = 0, height = 0, chroma_lines = 0;
        std::vector<uint8_t> y, uv;
    };

    // The registers the model reads that are not 0 after reset: the CCM's
    // and the black level's bypasses, in both banks.
    IspBackEnd(Clock& clock, Dram& dram, RegisterFile& space, FeConfigBlock& config)
        : clock_(clock), dram_(dram), space_(space), config_(config) {
        for (unsigned bank = 0; bank < 2; ++bank)
            space_.poke(kCcmBlock + bank * kBankStride, 1), space_.poke(kBlcBlock + bank * kBankStride, 1);
    }
    ~IspBackEnd();
    // The statistics units the back end feeds (none: it measures nothing).
    void set_stats(FeStatsBlock* units) { units_ = units; }
    // The table ports the tone stages read their curve from and write their
    // histogram into (isp_tone_stage.h); none: the curve passes the picture.
    void set_table_ports(IspTablePorts* ports) { ports_ = ports; }
    static bool raw_source(unsigned s) { return s >= kFirstRaw && s <= kLastRaw; }
    // A go of raw source s: true when this model runs it (the go bit stays
    // set until the run is done); a go while the source runs waits for it,
    // one deep (a later one replaces it).
    bool go(unsigned source, uint32_t word);

    unsigned runs() const { return runs_; }
    // On a warped run, while its observer runs: the picture the warp read
    // (the demosaiced frame, unscaled) and the one it made.
    const Yuv& warp_source() const { return last_picture_; }
    const Yuv& warp_output() const { return warped_; }
    const Run& last() const { return last_; }
    // Sees every run as it completes, with the registers of its bank.
    using Observer = std::function<void(const Run& run)>;
    void set_observer(Observer fn) { observer_ = std::move(fn); }
    // "engine: go N: source S bank B WBG ..." as a source-24 run's line
    // (IspSources::go_line), then each back-end scaler (1 at 0x260000, 0 at
    // 0x230034): "; BES k on|off src WxH out WxH crop X,Y step H V" from
    // its control (bit 0 disable), source and output sizes (13-bit width
    // and height), crop starts (integer bits 16-29) and 24-bit DDA steps;
    // then "; out format F" (DMA 198's format, " unrouted" after it on a
    // go not routed to the scaler; "; out off" while it is disabled; on a
    // warped run then "; warp CxR points of N words"), "; pyramid L0 WxH sum S ..." while the pyramid's slots are
    // on (see write_pyramid), the temporal-fusion channels' "; fusion ..."
    // (IspFusionDma::line), "; stats 0 on|off|measured 1 on|off|measured" (a unit is on when any of
    // its statistics DMAs, 84 and 34-42 or 85 and 47-55, is enabled; "measured"
    // in its place when the unit measured the run's frame with room for an
    // area) and
    // "; BES 0 taps H0 .. H71 V0 .. V71" (scaler 0's luma tables, signed)
    // when the picture was filtered;
    // "; CCM off", or "; CCM m M0 .. M8 in I0 I1 I2 out O0 O1 O2 clips MIN0
    // MAX0 MIN1 MAX1 MIN2 MAX2" (signed values), after "; LSC off" or "; LSC
    // CxR interval IX IY offset OX OY gains ..." (the table's gains, a node's
    // four in the block's order, row by row).
    static std::string request_line(const RegisterFile& space, unsigned run, const Run& r);

    // The block register offsets of the raw read and the two outputs.
    static uint64_t raw_read_block(unsigned source);
    static constexpr unsigned kKind0FormatWord = 3, kKind4FormatWord = 4;
    static Dma dma(const RegisterFile& space, uint64_t block, unsigned bank, unsigned format_word);

    // The picture maths, on their own: 16-bit pedestal-free codes of a raw
    // frame at `bits`, the demosaic into RGB (three 16-bit values a pixel),
    // and the picture in `format` (16, 18, 20) of RGB boxed down to the
    // output size.
    // A raw line's `width` codes at `bits` from its bytes: packed groups (as
    // the sensor interfaces write them) or, `unpacked`, two bytes a code.
    static void unpack_line(const uint8_t* line, uint16_t* out, uint32_t width, uint32_t bits, bool unpacked);
    // The codes at `bits` through the black-level stage, a row `width` sites.
    static std::vector<uint16_t> black_level(const std::vector<uint16_t>& codes, uint32_t bits, uint32_t width,
                                             const Wbg& blc, uint32_t first = kFirstGr);
    static Wbg wbg(const RegisterFile& space, unsigned bank) { return goc(space, kWbgBlock, bank); }
    static Wbg blc(const RegisterFile& space, unsigned bank) { return goc(space, kBlcBlock, bank); }
    static Wbg goc(const RegisterFile& space, uint64_t block, unsigned bank);
    // The window back-end scaler 0 (0x230034) takes of the demosaiced frame
    // for the output: from its crop start (integer bits 16-29 of 0x230500
    // and 0x230508), the output size times its DDA steps (16.16 at 0x230504
    // and 0x23050C, rounded), or the rest of the frame while a step is 0.
    // False when the window leaves the frame, or is smaller than the output
    // while a step is 0 (unprogrammed steps box down only).
    struct Window {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Window&) const = default;
    };
    // The width the demosaic takes of a raw read of `width` x `height`: half
    // of it while the demosaic's frame size says so, else the read's own.
    static constexpr uint64_t kDemosaicSize = 0x1D0000;
    static uint32_t demosaic_width(const RegisterFile& space, unsigned bank, uint32_t width, uint32_t height);
    // The mosaic (`width` a multiple of 4) binned to half its width.
    static void bin_columns(std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height);
    static bool scaler_window(const RegisterFile& space, unsigned bank, uint32_t width, uint32_t height,
                              uint32_t out_width, uint32_t out_height, Window* w);
    // Scaler 1's window, by scaler_window's rule from its own registers.
    static bool scaler1_window(const RegisterFile& space, unsigned bank, uint32_t width, uint32_t height,
                               uint32_t out_width, uint32_t out_height, Window* w);
    // The luma of `picture` (scaler 0's, over window `win0`) boxed over
    // `win1` (inside `win0`, frame coordinates) to the output size.
    static Yuv box_luma(const Yuv& picture, const Window& win0, const Window& win1, uint32_t out_width,
                        uint32_t out_height);
    static std::vector<uint16_t> cut(const std::vector<uint16_t>& rgb, uint32_t width, const Window& w);
    // Back-end scaler 0's polyphase filter as programmed: its 16.16 DDA
    // steps and its luma coefficient tables (72 registers each from 0x230044
    // horizontal and 0x230164 vertical, the 16-bit value in the low half),
    // 9 taps x 16 phases in 2.13 packed tap-major as 9 rows of 8: column c
    // (1-7) phase c, column 0 taps 0-3 of phase 0 (the half-sample phase) and
    // taps 4-8 of phase 8 (the on-sample one); the other halves and phases
    // 9-16 by mirror symmetry (phase 16 - p, tap 8 - t). Output pixel x sits
    // at (x + 1/2) step - 1/2 in the window (centres aligned); its nearest
    // sample n and the offset d to it (-1/2 to 1/2) take phase 8 + round(16 d)
    // over samples n - 4 .. n + 4, held inside the window; horizontal first,
    // then vertical, each rounded from 2.13 and held to 16 bits. The chroma
    // tables are not read: both planes come of the luma-filtered RGB.
    static Taps taps(const RegisterFile& space, unsigned bank);
    static std::vector<uint16_t> polyphase(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height,
                                           const Taps& t, uint32_t out_width, uint32_t out_height);
    // The same into `out`, whose room is used again.
    static void polyphase_into(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const Taps& t,
                               uint32_t out_width, uint32_t out_height, std::vector<uint16_t>* out);
    static std::vector<uint16_t> white_balance(const std::vector<uint16_t>& mosaic, uint32_t width, const Wbg& stage,
                                               uint32_t first = kFirstGr);
    // black_level, then white_balance: the same values in one pass.
    static std::vector<uint16_t> balanced_levels(const std::vector<uint16_t>& codes, uint32_t bits, uint32_t width,
                                                 const Wbg& blc, const Wbg& stage, uint32_t first = kFirstGr);
    static std::vector<uint16_t> demosaic(const std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height,
                                          uint32_t first = kFirstGr);
    static Ccm ccm(const RegisterFile& space, unsigned bank);
    // The block's registers and, while it is on, its table from DRAM; off
    // when the table's channel is off, empty or leaves DRAM.
    static Lsc lsc(const RegisterFile& space, Dram& dram, unsigned bank);
    // The correction's registers and its table from DRAM (none when the
    // table leaves DRAM); the listed sites of the mosaic corrected.
    static Dpc dpc(const RegisterFile& space, Dram& dram, unsigned bank);
    static Pdp pdp(const RegisterFile& space, const IspTablePorts* ports, unsigned bank);
    static void correct(std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height, const Dpc& stage);
    // Each site of the mosaic times its gain, rounded, held to 16 bits.
    static void shade(std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height, const Lsc& stage);
    static std::vector<uint16_t> colour_matrix(const std::vector<uint16_t>& rgb, const Ccm& stage);
    static Yuv to_yuv(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t out_width,
                      uint32_t out_height, uint32_t format);
    // The same into `picture`, whose planes' room is used again.
    static void to_yuv_into(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t out_width,
                            uint32_t out_height, uint32_t format, Yuv* picture);
    // The auxiliary pyramid's luma levels, from the picture written: its
    // five luma slots are kind-4 channels (184, 186, 188, 190, 192 at
    // 0x350744 + 0x68 k); level 0 is the picture's luma halved, each further
    // level the one above halved, a sample the rounded-half-up mean of its
    // 2 x 2 block (the last row and column repeated where a size is odd).
    // An enabled slot writes the level whose size it is programmed with, 8
    // bits a sample (format 22) at its position; a slot of another size or
    // format, or one leaving DRAM, writes nothing and is noted. The chroma
    // slots (185 ... 193 at 0x350778 + 0x68 k) take their level's
    // interleaved CbCr (isp_back_end_pyramid.cpp).
    static constexpr uint64_t kPyrLumaBlock = 0x350744, kPyrChromaBlock = 0x350778, kPyrSlotStride = 0x68;
    static constexpr uint32_t kPyrLevels = 5, kPyrFormat = 22;
    static std::vector<uint8_t> half(const std::vector<uint8_t>& plane, uint32_t width, uint32_t height,
                                     uint32_t* out_width, uint32_t* out_height);

private:
    void start(unsigned source, uint32_t word, uint32_t routes);
    void finish(unsigned source, uint32_t word, uint32_t routes);
    void process(Run& run, uint32_t word, uint32_t routes);
    void statistics(Run& run, uint32_t word, std::vector<uint16_t>& codes, uint32_t bits, uint32_t width,
                    uint32_t height);
    bool write_area(uint64_t address, const std::vector<uint8_t>& area);
    bool read_raw(const Dma& d, std::vector<uint16_t>* codes, uint32_t* bits, std::string* note);
    bool write_yuv(const Dma& luma, const Dma& chroma, const Yuv& picture, std::string* note);
    void write_pyramid(Run& run, const Yuv& picture);
    void write_pyramid_chroma(Run& run, const Yuv& picture);
    void write_scaler1(Run& run, const Yuv& picture, const Window& win0, uint32_t width, uint32_t height);
    // The warp block on scaler 0's picture: on while DMA 157 (kind 1 at
    // 0x32014C: word 0 bit 0 enable, word 4 address, word 5 length in
    // words) is enabled and the warp options (0x2304FC) name mode 3 (bits
    // 0-1) without bit 2. Its command (at most kMaxWarpWords words, inside
    // DRAM) gives the grid; false with run.note set when it gives none.
    bool warp_on(const Run& run) const;
    bool warp_grid(Run& run, WarpCore::Grid* grid);
    // The picture through the grid at the output size: luma as the block
    // resamples it, each chroma sample at its luma site's source halved.
    void warp_picture(const Yuv& in, const WarpCore::Grid& grid, uint32_t width, uint32_t height);
    // The picture of a balanced mosaic (demosaic, window, matrix, boxes).
    struct Shape {
        uint32_t width = 0, height = 0;  // the mosaic's
        Window window;
        Ccm ccm;
        uint32_t out_width = 0, out_height = 0, format = 0;
        Taps taps;  // on: the window is filtered to the output, else boxed
        IspToneStage tone;
        uint32_t first = kFirstGr;  // the mosaic's first pixel
        bool operator==(const Shape&) const = default;
    };
    const Yuv& picture_of(const Shape& shape);  // of mosaic_
    // The rows [first, end) of mosaic_ that differ from last_mosaic_ (end 0
    // when none does).
    void changed_rows(uint32_t width, uint32_t height, uint32_t* first, uint32_t* end) const;
    static void demosaic_rows(const std::vector<uint16_t>& mosaic, uint32_t width, uint32_t height, uint32_t order,
                              uint32_t first, uint32_t end, uint16_t* rgb);
    static void colour_matrix_into(const uint16_t* rgb, size_t values, const Ccm& stage, uint16_t* out);
    // The filter's output rows that weigh some window row of [*first, *end),
    // made again in `out` (every output row's, of the same tables and
    // sizes); their range back in *first and *end.
    static void polyphase_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const Taps& t,
                               uint32_t out_width, uint32_t out_height, uint32_t* first, uint32_t* end,
                               std::vector<uint16_t>* out);
    static void filter_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const Taps& t,
                            uint32_t out_width, uint32_t out_height, uint32_t* first, uint32_t* end,
                            std::vector<uint16_t>* out);
    // The output rows [first, end) of `picture` (first and end whole chroma
    // lines' rows, or end the height).
    static void yuv_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t format,
                         uint32_t first, uint32_t end, Yuv* picture);
    static void balanced_levels_into(const std::vector<uint16_t>& codes, uint32_t bits, uint32_t width, const Wbg& blc,
                                     const Wbg& stage, uint32_t first, std::vector<uint16_t>* out);
    // Both stages as one table a colour (four of the depth's codes each).
    static std::vector<uint16_t> balance_table(uint32_t bits, const Wbg& blc, const Wbg& stage);
    static void balance_row(const uint16_t* codes, uint32_t n, size_t row, uint32_t first, uint32_t bits,
                            const Wbg& blc, const Wbg& stage, const std::vector<uint16_t>& table, uint16_t* out);
    // balanced_levels_into mosaic_ for codes_, remade only in the rows the
    // raw read changed while the depth, the size and the stages stay.
    // True when the mosaic is kept binned (`binned`: the frame is binned,
    // those its defects) and its changed rows were corrected and binned here.
    bool balance(uint32_t bits, uint32_t width, const Wbg& blc, const Wbg& stage, uint32_t first, const Dpc* binned);
    void rebin(uint32_t bits, uint32_t width, const Wbg& blc, const Wbg& stage, uint32_t first, const Dpc& defects);

    Clock& clock_;
    Dram& dram_;
    RegisterFile& space_;
    FeConfigBlock& config_;
    FeStatsBlock* units_ = nullptr;
    IspTablePorts* ports_ = nullptr;
    std::vector<uint32_t> last_hist_;  // the last picture's RGB histograms
    // The tone statistics the run's registers ask, and the last measured
    // (with the configuration they were measured by).
    IspHithStats::Config hith_config_, hith_measured_;
    IspHithStats hith_;
    // What the last measure counted: a picture of that size from that
    // source, its global histograms the RGB histogram's or its own.
    uint32_t hith_width_ = 0, hith_height_ = 0;
    unsigned hith_source_ = kNoSource;
    bool hith_as_rgb_ = false;
    void measure_hith(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height);
    // Whether the statistics at hand are those of the kept picture of this
    // size, and its rows [first, end) counted out of them or in again.
    bool hith_kept(uint32_t width, uint32_t height) const;
    void count_hith(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t first, uint32_t end,
                    bool in);
    unsigned runs_ = 0;
    Run last_;
    Observer observer_;
    bool running_[kLastRaw + 1] = {}, queued_[kLastRaw + 1] = {};
    uint32_t queued_word_[kLastRaw + 1] = {}, queued_routes_[kLastRaw + 1] = {};
    Clock::EventId events_[kLastRaw + 1] = {};
    // The last picture and what it was made of: a stream of a still scene
    // balances every frame to the same mosaic, and the picture is a function
    // of the mosaic and the shape alone, so the same input gives it again
    // without the demosaic and the colour conversion (a full-size frame's
    // most host time).
    // A picture at the mosaic's own size, unscaled and uncut, keeps its RGB
    // too: a mosaic that differs in some rows (a frame counter in the first
    // pixel) gives those rows again, each from the mosaic rows beside it. A
    // whole window filtered to the output keeps its RGB and the filter's
    // output, and gives again the output rows whose taps reach those rows.
    std::vector<uint16_t> codes_, mosaic_, last_mosaic_, last_rgb_;
    // The raw read's last lines as they were in DRAM: a line the same as
    // before leaves its codes as they are; the rows of codes_ changed since
    // the balance last ran are flagged for it. The balance keeps its table
    // and its last output for the same reason.
    struct RawShape {
        uint32_t width = 0, height = 0, bits = 0;
        uint64_t line = 0;
        bool unpacked = false;
        bool operator==(const RawShape&) const = default;
    };
    RawShape raw_shape_;
    std::vector<uint8_t> raw_lines_, changed_;
    struct BalanceShape {
        uint32_t bits = 0, width = 0;
        size_t sites = 0;
        Wbg black, stage;
        uint32_t first = kFirstGr;
        bool operator==(const BalanceShape&) const = default;
    };
    BalanceShape balance_shape_;
    std::vector<uint16_t> balance_table_, balanced_;
    bool have_balanced_ = false;
    // A frame's demosaiced and filtered RGB: their room is used again, as a
    // full-size frame's tens of megabytes would be faulted in page by page.
    // The filtered RGB is the last picture's while last_rgb_ holds its input.
    std::vector<uint16_t> rgb_, filtered_;
    Shape last_shape_;
    Yuv last_picture_;
    Yuv warped_;  // the last warped run's picture
    bool have_picture_ = false;
    // A picture left mosaic_ the same as last_mosaic_ (picture_kept_), and
    // no shading changed it since (mosaic_kept_): the next balance remakes
    // only the rows that change, and flags in maybe_ (hint_ on) the only rows
    // that may differ from the last mosaic; corrected_rows_ are the rows the
    // last correction changed.
    bool picture_kept_ = false, mosaic_kept_ = false, hint_ = false;
    bool mosaic_binned_ = false;  // mosaic_ is the last frame's binned mosaic
    std::vector<uint8_t> maybe_;
    std::vector<uint32_t> corrected_rows_;
    // All of the above is one source's: two cameras' frames in turn (a pair
    // of another size each) each keep their own, the source before the
    // last's in `other_`; a third source starts afresh.
    struct Kept {
        std::vector<uint32_t> hist;
        std::vector<uint16_t> codes, mosaic, last_mosaic, rgb, filtered;
        RawShape raw_shape;
        std::vector<uint8_t> raw_lines, changed;
        BalanceShape balance_shape;
        std::vector<uint16_t> balance_table, balanced;
        bool have_balanced = false;
        Shape shape;
        Yuv picture;
        bool have_picture = false, picture_kept = false, mosaic_kept = false, hint = false, mosaic_binned = false;
        std::vector<uint8_t> maybe;
        std::vector<uint32_t> corrected_rows;
    };
    static constexpr unsigned kNoSource = ~0u;
    unsigned kept_source_ = kNoSource, other_source_ = kNoSource;
    Kept other_;
    void exchange(Kept& k);
    void keep_for(unsigned source);
};

}  // namespace sim
