// The HEVC pixel path of the encoder's blocks: the pipe's run reads the
// source through its channels, writes the reconstruction (the source
// itself: PCM is lossless) and an intermediate stream of this model's
// layout (per CTU 1024 luma, 256 Cb, 256 Cr bytes in stream 0; the run's
// picture words in stream 1); the transcoders code the run's CTU rows
// from it as PCM (hevc_pcm_coder.h). Outside its contract (CTB 32, PCM
// for 32x32 CUs of 8-bit samples, 4:2:0 8-bit semi-planar source, sizes
// of whole CTBs, two transcoders only with wavefronts or a slice a row)
// the model writes nothing and counts an error.
#include <algorithm>
#include <cstring>

#include "sim/devices/encoder/encoder_block_map.h"
#include "sim/devices/encoder/encoder_blocks.h"
#include "sim/devices/encoder/hevc_pcm_coder.h"
#include "sim/devices/encoder/hevc_pipe_map.h"

namespace sim {

namespace {
using namespace hevc_map;
// Written as word 0 by hevc_pipe_pixels() and checked by hevc_code_run(), so that a stream 1
// without this model's record is not coded.
constexpr uint32_t kMagic = 0x314D4350;  // the stream-1 picture record
// 1536 is 32 * 32 luma plus twice 16 * 16 chroma bytes.
constexpr uint32_t kCtuBytes = 1536, kPixelFormat420 = 20;
// The record itself takes 32 bytes, eight words.
constexpr uint32_t kPictureRecordRoom = 64;  // stream 1's least size
using namespace encoder_map;
// Tag in the upper 16 bits of the saved coder state; bit 0 of the same word tells whether the
// wavefront contexts were stored.
constexpr uint32_t kStateMark = 0x5EED0000;
// One byte per context, split lowest. unpack() must keep the same order, since the saved state
// passes through registers between runs.
uint32_t pack(const PcmContexts& c) { return c.split | c.skip << 8 | c.predMode << 16; }
PcmContexts unpack(uint32_t w) {
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)};
}
}  // namespace

// Counts the error and keeps only the latest reason. It returns nothing, so callers join it to
// their own result with a comma, as in `return contract_error(...), false`.
void EncoderBlocks::contract_error(const std::string& why) {
    ++contract_errors_;
    last_contract_error_ = why;
}

// ---- low-resolution stage ----

void EncoderBlocks::lrme_histogram() {
    // Histogram of the search source at quarter size: each 4x4 block adds its rounded mean to one
    // of 256 bins. The registers are written only at the end, so a missing address, an empty size
    // or a failed read leaves them as they were and counts no contract error.
    const uint64_t src = regs_.reg(kSearchAddress.offset);
    const uint32_t stride = regs_.reg(kSearchStride.offset), start = regs_.reg(kSearchStart.offset),
                   size = regs_.reg(kSearchSize.offset);
    const uint32_t W = kWidthMbs.of(size) * 16, H = kHeightMbs.of(size) * 16;
    if (!src || !W || !H) return;
    const uint32_t ox = kStartX.of(start), oy = kStartY.of(start), x = W / 4, y = H / 4;
    std::vector<uint32_t> bins(256, 0);
    std::vector<uint8_t> rows(4 * uint64_t{W});
    for (uint32_t j = 0; j < y; ++j) {
        // Four source lines are loaded together, enough for one row of 4x4 blocks, and W bytes
        // apart in the buffer whatever the source stride is.
        for (uint32_t k = 0; k < 4; ++k)
            if (!dram_.read(src + uint64_t{oy + 4 * j + k} * stride + ox, rows.data() + uint64_t{k} * W, W)) return;
        for (uint32_t i = 0; i < x; ++i) {
            uint32_t sum = 0;
            for (uint32_t k = 0; k < 4; ++k)
                for (uint32_t q = 0; q < 4; ++q) sum += rows[uint64_t{k} * W + 4 * i + q];
            // The largest sum is 16 * 255 = 4080, and (4080 + 8) / 16 is 255, so the index stays
            // inside the bins.
            ++bins[(sum + 8) / 16];
        }
    }
    // Both quarter-size dimensions are rounded up to multiples of 16 and the added area counts as
    // value 0. An 80x48 source gives 20x12 blocks, padded to 32x16, so bin 0 gains 512 - 240 =
    // 272.
    bins[0] += ((y + 15) & ~15u) * ((x + 15) & ~15u) - x * y;  // the padding is zero
    for (uint32_t i = 0; i < kLrmeHistogramBins; ++i) regs_.poke(kLrmeHistogram + 4 * i, bins[i] & kLrmeBinMask);
}

// ---- pipe ----

bool EncoderBlocks::hevc_pipe_pixels() {
    // Checks the contract, copies the run CTU by CTU into stream 0 and the reconstruction, then
    // writes the record that hevc_code_run() starts from. False means that no pixel path was
    // programmed or that the contract was broken; only the second counts an error.
    const uint32_t format = regs_.reg(kPictureFormat.offset), size = regs_.reg(kPictureSize.offset);
    const uint32_t W = kWidthMbs.of(size) * 16, H = kHeightMbs.of(size) * 16;
    const uint64_t stream1 = regs_.reg(kStream1Address.offset), stream0 = regs_.reg(kStream0Address.offset);
    if (!stream0 || !stream1) return false;  // no pixel path programmed
    // The registers count 16-sample units, so a size can still be half a CTB off: 1920x1088
    // passes, while 1280x720 fails because 720 is 22.5 CTBs.
    if (W % 32 || H % 32 || !W || !H) return contract_error("picture size not whole CTBs"), false;
    if (kChromaFormat.of(format) != 1 || kDeepLuma.of(format) || kDeepChroma.of(format))
        return contract_error("not 8-bit 4:2:0"), false;
    const uint32_t pix = regs_.reg(kSourceFormat.offset);
    // The whole word is compared, not just the pixel field, so any other bit set in it is refused
    // as well.
    if (pix != kPixelFormat420 << kPixel.shift) return contract_error("source not 8-bit semi-planar 4:2:0"), false;
    const uint32_t ctbW = W / 32, ctbH = H / 32;
    // The registers hold rows of 16 lines; halving gives CTU rows.
    const uint32_t first = kFirstRow.of(regs_.reg(kRunFirstRow.offset)) / 2;
    const uint32_t wanted = kRows.of(regs_.reg(kRunRows.offset)) / 2;
    // Cuts the run at the picture's bottom: with 34 CTU rows, first 30 and 8 wanted, 4 are left.
    // The test on first keeps the unsigned subtraction from wrapping.
    const uint32_t rows = first < ctbH ? std::min(wanted, ctbH - first) : 0;
    const uint64_t ctus = uint64_t{rows} * ctbW;
    // Stream 0 must hold the whole run before anything is written; a full 1920x1088 picture needs
    // 2040 * 1536 = 3133440 bytes.
    if (ctus * kCtuBytes > regs_.reg(kStream0Size.offset) || kPictureRecordRoom > regs_.reg(kStream1Size.offset))
        return contract_error("intermediate streams too short"), false;
    const uint64_t luma = regs_.reg(kSourceLumaAddress.offset), chroma = regs_.reg(kSourceChromaAddress.offset);
    const uint32_t lumaStride = regs_.reg(kSourceLumaStride.offset),
                   chromaStride = regs_.reg(kSourceChromaStride.offset);
    const uint32_t start = regs_.reg(kSourceLumaStart.offset), chromaStart = regs_.reg(kSourceChromaStart.offset);
    const uint32_t ox = kStartX.of(start), oy = kStartY.of(start);
    const uint32_t cox = kStartX.of(chromaStart), coy = kStartY.of(chromaStart);
    const bool recon = kChannelOn.of(regs_.reg(kReconLumaControl.offset)) != 0;
    const uint64_t reconLuma = regs_.reg(kReconLumaAddress.offset), reconChroma = regs_.reg(kReconChromaAddress.offset);
    const uint32_t lumaPitch = regs_.reg(kReconLumaPitch.offset), chromaPitch = regs_.reg(kReconChromaPitch.offset);
    const uint32_t sliceWord = regs_.reg(kPageSlice.offset);
    std::vector<uint8_t> ctu(kCtuBytes), line(32);
    // Blocks still against reference slot 0 (P and B slices).
    const bool inter = kSliceType.of(sliceWord) != 2 && kChannelOn.of(regs_.reg(kRefLumaControl.offset));
    const uint64_t refLuma = regs_.reg(kRefLumaAddress.offset);
    // One flag per 16x16 block, so two across and two down in each CTU. Rows in `still` count from
    // the run's first row, which firstRow places in the picture.
    StaticBlocks still;
    still.blocksW = W / 16;
    still.firstRow = 2 * first;
    still.rows = 2 * rows;
    still.still.assign(uint64_t{still.blocksW} * still.rows, 0);
    still.mapAt = kRcr5Data + 0xD04;
    still.lowerQpAt = kHevcLowerQpMap;
    still.countAt = kRcr5Data + 0x10;
    still.mapBytes = 4352;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t cy = first + r;
        for (uint32_t cx = 0; cx < ctbW; ++cx) {
            for (uint32_t y = 0; y < 32; ++y) {
                // The start offsets shift the picture inside the source surface, and the row
                // product is taken in 64 bits so that large surfaces do not overflow.
                const uint64_t at = luma + uint64_t{oy + cy * 32 + y} * lumaStride + ox + cx * 32;
                if (!dram_.read(at, ctu.data() + 32 * y, 32)) return contract_error("source outside memory"), false;
            }
            for (uint32_t q = 0; inter && q < 4; ++q) {
                const uint32_t qx = q & 1, qy = q >> 1;
                // The reference has the stripe layout of the reconstruction written below: cy
                // picks the stripe, and lines within it are W bytes apart. That is why
                // still_block() gets stride W here and 32 for the CTU buffer.
                const uint64_t ref = refLuma + uint64_t{cy} * lumaPitch + uint64_t{16 * qy} * W + cx * 32 + 16 * qx;
                still.still[uint64_t{2 * r + qy} * still.blocksW + 2 * cx + qx] =
                    still_block(ctu.data() + 16 * qy * 32 + 16 * qx, 32, ref, W);
            }
            for (uint32_t y = 0; y < 16; ++y) {
                // A chroma sample is a Cb and Cr byte pair, so the x offset doubles, while 16
                // pairs per CTU again make 32 bytes.
                const uint64_t at = chroma + uint64_t{coy + cy * 16 + y} * chromaStride + 2 * cox + cx * 32;
                if (!dram_.read(at, line.data(), 32)) return contract_error("source outside memory"), false;
                for (uint32_t x = 0; x < 16; ++x) {
                    // Splits the pairs into planes: Cb from byte 1024, after the luma, and Cr 256
                    // bytes later. PCM samples are coded in this order, so the transcoder can send
                    // the buffer straight through.
                    ctu[1024 + 16 * y + x] = line[2 * x];
                    ctu[1280 + 16 * y + x] = line[2 * x + 1];
                }
            }
            // The index uses r, not cy, so stream 0 begins with the run's own first row.
            // hevc_code_run() computes the same address.
            dram_.write(stream0 + (uint64_t{r} * ctbW + cx) * kCtuBytes, ctu.data(), kCtuBytes);
            // Skips the rest of the loop body, so work needed without a reconstruction has to
            // stand above this line.
            if (!recon) continue;
            // The reconstruction in CTU-row stripes: 32 luma rows of the
            // picture's width per stripe, 16 interleaved chroma rows.
            for (uint32_t y = 0; y < 32; ++y)
                dram_.write(reconLuma + uint64_t{cy} * lumaPitch + uint64_t{y} * W + cx * 32, ctu.data() + 32 * y, 32);
            for (uint32_t y = 0; y < 16; ++y) {
                for (uint32_t x = 0; x < 16; ++x) {
                    // `line` holds only the last chroma line read, so each pair is rebuilt from
                    // the two planes.
                    line[2 * x] = ctu[1024 + 16 * y + x];
                    line[2 * x + 1] = ctu[1280 + 16 * y + x];
                }
                dram_.write(reconChroma + uint64_t{cy} * chromaPitch + uint64_t{y} * W + cx * 32, line.data(), 32);
            }
        }
    }
    // hevc_code_run() reads these words by index, so both places must change together.
    const uint32_t words[8] = {kMagic,
                               W,
                               H,
                               first,
                               rows,
                               kSliceType.of(sliceWord),
                               kQp.of(regs_.reg(kPageQp.offset)),
                               kCabacInit.of(sliceWord)};
    // Comes after the CTU loop; a failed source read returns before reaching it.
    dram_.write(stream1, words, sizeof words);
    // Which picture each reference slot names.
    for (uint32_t s = 0; s < 4; ++s) {
        if (!kChannelOn.of(regs_.reg(kRefLumaControl.at(s, kChannelStep)))) continue;
        // Pictures are known by their source luma address, found through the address their
        // reconstruction was written to.
        const auto it = recon_frames_.find(regs_.reg(kRefLumaAddress.at(s, kChannelStep)));
        if (it == recon_frames_.end()) ++unknown_references_;
        else reference_log_.push_back({static_cast<uint32_t>(luma), s, it->second});
    }
    // Registered after the lookup above, so a slot naming the buffer this run has just written
    // still resolves to the picture held there before.
    if (recon) recon_frames_[static_cast<uint32_t>(reconLuma)] = static_cast<uint32_t>(luma);
    if (W <= 1920 && H <= 1088) report_static_blocks(still);  // larger pictures take halved maps
    // The statistics the completion reads: intra blocks and bits of the run.
    regs_.poke(kSeb5Data + 0x24, static_cast<uint32_t>(ctus * 4));
    // Bits of the uncompressed samples, 12288 per CTU, not of the coded stream; 2040 CTUs give
    // 25067520.
    regs_.poke(kSeb5Data + 0x04, static_cast<uint32_t>(ctus * kCtuBytes * 8));
    regs_.poke(kMbInputData + 0x0C, static_cast<uint32_t>(ctus));
    return true;
}

// ---- transcoders ----

// The run's CTU rows coded once, both transcoders' shares kept.
bool EncoderBlocks::hevc_code_run() {
    // Clears the earlier result first, and `valid` is set only at the very end. False means stream
    // 1 holds no record of this model; true after a contract error means the run was recognised
    // but not coded, leaving `valid` unset.
    coded_ = {};
    const uint64_t stream1 = regs_.reg(kHevcXcodeStream1), stream0 = regs_.reg(kHevcXcodeStream0);
    uint32_t words[8] = {};
    if (!stream1 || !dram_.read(stream1, words, sizeof words) || words[0] != kMagic) return false;
    const uint32_t W = words[1], H = words[2], ctbW = W / 32;
    const uint32_t seq = regs_.reg(kHevcXcode + kXcodeSequence), pic = regs_.reg(kHevcXcode + kXcodePicture);
    // Adds the two size fields to the base of 3: a smallest block of 8 (field 0) and a difference
    // of 2 give 5, a CTB of 32.
    const uint32_t ctbLog2 = ((seq >> 4) & 3) + 3 + ((seq >> 6) & 3);
    if ((seq & 3) != 1 || ctbLog2 != 5 || !(seq >> 17 & 1)) return contract_error("not CTB 32 with PCM, 4:2:0"), true;
    // With bypass enabled HEVC puts a further flag at the head of each coding unit, which the loop
    // below does not write.
    if (pic >> 24 & 1) return contract_error("transquant bypass"), true;
    const bool wpp = (pic >> 31) != 0, two = regs_.reg(kHevcXcodeSplit) != 1;
    const uint32_t cps = regs_.reg(kSeb5Data + 56), inUse = regs_.reg(kSeb5Data + 60), rps = regs_.reg(kSeb5Data + 64);
    const uint32_t slices = regs_.reg(kSeb5Data + 108);
    if (cps) return contract_error("slices by CTU count"), true;
    // Two transcoders take alternate rows, so each row has to end on a byte boundary of its own.
    // Wavefront substreams and one-row slices both give that.
    if (two && !wpp && rps != 1) return contract_error("two transcoders without wavefronts or row slices"), true;
    uint8_t map[256] = {};
    if (slices >= 2)
        for (uint32_t i = 0; i < 256; ++i)
            map[i] = static_cast<uint8_t>(regs_.reg(kSeb5Data + 112 + (i & ~3u)) >> (8 * (i & 3)));
    const bool useMap = inUse || slices >= 2;
    const uint32_t first = words[3], rows = words[4];
    // The register counts rows of 16 lines, the record counts CTU rows, hence the halving.
    if ((regs_.reg(kHevcXcode + kXcodeFirstRow) & kRunFirstRowMask) / 2 != first)
        return contract_error("transcoder 0 not at the pipe's row"), true;
    const uint32_t sliceType = words[5];
    const int qp = static_cast<int>(words[6]);
    const bool cabacInit = words[7] != 0;
    // A slice begins at picture row 0, at multiples of rps when it is set (rps 4 gives rows 0, 4,
    // 8), and where the map's value changes from the row above. The order of the tests matters:
    // row 0 is caught before y - 1 is used.
    auto sliceStart = [&](uint32_t y) {
        return y == 0 || (rps && y % rps == 0) || (useMap && map[y & 255] != map[(y - 1) & 255]);
    };
    // A restart continues the coder state the firmware wrote back.
    const uint64_t state = kHevcXcode + (two ? kHevcXcodeStep : 0) + kXcodeState;
    // `ds` carries the contexts from the end of the previous run's last row, `wppAbove` those
    // stored after that row's second CTU. They matter only when this run begins inside a slice.
    PcmContexts ds{}, wppAbove{};
    bool aboveValid = false;
    if (!sliceStart(first) && (regs_.reg(state) & 0xFFFF0000) == kStateMark) {
        ds = unpack(regs_.reg(state - kXcodeState + kXcodeStateContexts));
        wppAbove = unpack(regs_.reg(state - kXcodeState + kXcodeStateWpp));
        aboveValid = regs_.reg(state) & 1;
    } else if (!sliceStart(first)) {
        // Does not return: the run is still coded, and with wavefronts its first row falls back to
        // initial contexts.
        contract_error("restart without the coder state");
    }
    std::vector<uint8_t> ctu(kCtuBytes);
    CabacWriter w;
    std::vector<uint64_t> marks;
    uint64_t segmentStart = 0;
    PcmContexts ctx{}, wppStore{};
    bool storeValid = false;
    auto finishSegment = [&]() {
        // Escapes the segment as one piece, then turns the moved row ends into row sizes: ends at
        // 100 and 250 give 100 and 150. Sizes therefore include the inserted bytes.
        std::vector<uint8_t> raw = w.bytes();
        std::vector<uint64_t> m = marks;
        std::vector<uint8_t> out = escape(raw, m);
        uint64_t prev = 0;
        for (uint64_t e : m) {
            coded_.rowSizes.push_back(static_cast<uint32_t>(e - prev));
            prev = e;
        }
        coded_.data.insert(coded_.data.end(), out.begin(), out.end());
        (void)segmentStart;
        // A fresh writer starts at bit 0, which keeps the next segment's marks relative to that
        // segment.
        w = CabacWriter();
        marks.clear();
    };
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t y = first + r;
        // The run's first row opens a segment even inside a slice, so a segment never spans two
        // runs.
        const bool newSlice = sliceStart(y), newSegment = newSlice || r == 0;
        if (newSegment) {
            // Byte offset in the escaped data of the run, paired with a row number counted from
            // the run's start, by which hevc_transcoder_report() shares it out.
            coded_.positions.push_back(static_cast<uint32_t>(coded_.data.size()));
            coded_.positionRows.push_back(r);
            w.start();
        }
        // A new slice resets the contexts. With wavefronts, other rows take those stored from the
        // row above, or initial values if none were stored. Without them, the run's first row
        // continues from `ds` and later rows simply keep ctx.
        if (newSlice) ctx = pcm_contexts(sliceType, cabacInit, qp);
        else if (wpp)
            ctx = (r == 0 ? aboveValid : storeValid) ? (r == 0 ? wppAbove : wppStore)
                                                     : pcm_contexts(sliceType, cabacInit, qp);
        else if (r == 0) ctx = ds;
        // The row before closed its substream with a flush, so the arithmetic coder starts again;
        // a new segment has already done so above.
        if (wpp && !newSegment) w.start();
        // Cleared after the choice above has used it. In a picture one CTU wide it stays false, so
        // each row begins from initial contexts.
        storeValid = false;
        const bool lastRowOfSegment = r + 1 == rows || sliceStart(y + 1);
        for (uint32_t x = 0; x < ctbW; ++x) {
            dram_.read(stream0 + (uint64_t{r} * ctbW + x) * kCtuBytes, ctu.data(), kCtuBytes);
            // One context each is enough for split and skip: HEVC picks among several by whether
            // the left and upper neighbours are split deeper or skipped, and here none ever are.
            w.decision(ctx.split, 0);
            if (sliceType != 2) {
                w.decision(ctx.skip, 0);
                w.decision(ctx.predMode, 1);
            }
            // The flag ends the arithmetic codeword, zero bits fill the byte, and the samples
            // follow uncoded. start() is needed after them because of the flush; it leaves the
            // contexts in ctx alone.
            w.terminate(1);
            w.align_zero();
            for (uint8_t b : ctu) w.raw(b, 8);
            w.start();
            if (wpp && x == 1) {
                wppStore = ctx;
                storeValid = true;
            }
            const bool end = x + 1 == ctbW && lastRowOfSegment;
            // End of slice segment flag, written after every CTU and 1 only for the segment's
            // last. The final 1 bit of that flush is the stop bit, which align_zero() completes to
            // a byte.
            w.terminate(end ? 1 : 0);
            if (end) {
                w.align_zero();
            } else if (wpp && x + 1 == ctbW) {
                // Closes a wavefront row inside the segment with the end of subset bit, so the
                // next row starts on a byte boundary.
                w.terminate(1);
                w.align_zero();
            }
        }
        // Exact for wavefront rows and segment ends, which are aligned. Another row may end inside
        // a byte; the division rounds down, so that byte counts to the next row.
        marks.push_back(w.bit_position() / 8);
        if (lastRowOfSegment) finishSegment();
    }
    ds = ctx;
    // Both transcoders' registers get the same state, so the next run finds it whether it uses one
    // transcoder or two.
    for (uint64_t x : {kHevcXcode, kHevcXcode + kHevcXcodeStep}) {
        regs_.poke(x + kXcodeState, kStateMark | (storeValid ? 1 : 0));
        regs_.poke(x + kXcodeStateContexts, pack(ds));
        regs_.poke(x + kXcodeStateWpp, pack(wppStore));
    }
    coded_.rows = rows;
    coded_.two = two;
    row_size_log_.push_back(coded_.rowSizes);
    coded_.valid = true;
    (void)H;
    return true;
}

// Transcoder t's share of the coded run: its rows into its bitstream
// channel (nothing past the channel's size), its reports.
void EncoderBlocks::hevc_transcoder_report(unsigned t) {
    // Needs the result of hevc_code_run(). With two transcoders, t takes the rows of its own
    // parity counted from the run's start: of rows 0 to 4, transcoder 0 gets 0, 2 and 4. With one,
    // every row is taken.
    const uint64_t x = kHevcXcode + kHevcXcodeStep * t;
    const uint64_t out = regs_.reg(kXcodeOutAddress + kXcodeOutStep * t);
    const uint32_t room = regs_.reg(kXcodeOutRoom + kXcodeOutStep * t);
    std::vector<uint8_t> mine;
    std::vector<uint32_t> sizes, positions;
    uint64_t at = 0;
    uint32_t myRows = 0;
    for (uint32_t r = 0; r < coded_.rows && r < coded_.rowSizes.size(); ++r) {
        const uint32_t z = coded_.rowSizes[r];
        if (!coded_.two || r % 2 == t) {
            mine.insert(mine.end(), coded_.data.begin() + static_cast<long>(at),
                        coded_.data.begin() + static_cast<long>(at + z));
            sizes.push_back(z);
            ++myRows;
        }
        // Advances past the other transcoder's rows too, since coded_.data holds all of them in
        // order.
        at += z;
    }
    for (size_t k = 0; k < coded_.positions.size(); ++k)
        if (!coded_.two || coded_.positionRows[k] % 2 == t) positions.push_back(coded_.positions[k]);
    // Output beyond the channel's room is dropped and counted as truncated, while the byte
    // registers below still report the full size.
    const uint32_t written = static_cast<uint32_t>(std::min<size_t>(mine.size(), room));
    if (written < mine.size()) ++truncated_outputs_;
    if (written) dram_.write(out, mine.data(), written);
    // Filled before next_batch(), which is called for the same t.
    pending_[t] = {positions, sizes, 0, 0};
    next_batch(t);
    // With two transcoders each own row counts double: in a run of 34 rows each codes 17 and
    // reports 34.
    regs_.poke(x + kXcodeRowsCoded, coded_.two ? 2 * myRows : myRows);
    regs_.poke(x + kXcodeBytes, static_cast<uint32_t>(mine.size()));
    regs_.poke(kXcodeOutCounter + kXcodeOutStep * t, static_cast<uint32_t>(mine.size()));
    // A single transcoder codes everything, so transcoder 1's byte count is cleared of any earlier
    // run's value.
    if (!coded_.two) regs_.poke(kHevcXcode + kHevcXcodeStep + kXcodeBytes, 0);
}

}  // namespace sim
