// The H.264 pixel path of the encoder's blocks: the pipe's run reads the
// source through its channels, writes the reconstruction (the source
// itself: I_PCM is lossless) and an intermediate stream of this model's
// layout (per macroblock 256 luma, 64 Cb, 64 Cr bytes in entropy stream 0;
// the run's words in stream 1); the transcoder codes each slice of the
// run as a whole NAL unit (start code, NAL byte, first_mb_in_slice, the
// header bits the CAVLC unit holds, then every macroblock I_PCM with
// CAVLC, rbsp trailing bits, emulation prevention). Outside its contract
// (CAVLC, 4:2:0 8-bit semi-planar source, at most 16 slices) the model
// writes nothing and counts an error.
#include <algorithm>
#include <cstring>

#include "sim/devices/encoder/encoder_block_map.h"
#include "sim/devices/encoder/encoder_blocks.h"
#include "sim/devices/encoder/hevc_pipe_map.h"

namespace sim {

namespace {
constexpr uint32_t kMagic = 0x34363248;  // the stream-1 run record
constexpr uint32_t kMbBytes = 384, kPixelFormat420 = 20;
constexpr uint32_t kRunRecordRoom = 64;  // stream 1's least size
// The H.264 pipe's slice type: bits 8-9 of the picture format word.
constexpr uint32_t SliceType(uint32_t format) { return (format >> 8) & 3; }
using namespace hevc_map;
using namespace encoder_map;

uint8_t reverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

// A most-significant-first bit writer of one NAL unit's payload.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t cur = 0, n = 0;
    void put(uint32_t v, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            cur = cur << 1 | ((v >> i) & 1);
            if (++n == 8) bytes.push_back(static_cast<uint8_t>(cur)), cur = 0, n = 0;
        }
    }
    void ue(uint32_t v) {
        const uint64_t code = uint64_t{v} + 1;
        uint32_t len = 0;
        while ((code >> len) > 1) ++len;
        put(0, len);
        for (uint32_t i = len + 1; i-- > 0;) put(static_cast<uint32_t>((code >> i) & 1), 1);
    }
    void align() {
        while (n) put(0, 1);
    }
};

// Start code, then the payload with emulation prevention.
void nal(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
    for (uint8_t b : {0, 0, 0, 1}) out.push_back(b);
    uint32_t zeros = 0;
    for (uint8_t b : payload) {
        if (zeros >= 2 && b <= 3) out.push_back(3), zeros = 0;
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}
}  // namespace

bool EncoderBlocks::avc_pipe_pixels() {
    const uint32_t size = regs_.reg(kPictureSize.offset), Wmb = kWidthMbs.of(size), Hmb = kHeightMbs.of(size);
    const uint64_t stream0 = regs_.reg(kAvcStream0Address), stream1 = regs_.reg(kAvcStream1Address);
    if (!stream0 || !stream1 || !Wmb || !Hmb) return false;
    if (regs_.reg(kSourceFormat.offset) != kPixelFormat420 << kPixel.shift ||
        kChromaFormat.of(regs_.reg(kPictureFormat.offset)) != 1)
        return contract_error("H.264 source not 8-bit semi-planar 4:2:0"), false;
    const uint32_t first = regs_.reg(kRunFirstRow.offset) & kRunFirstRowMask,
                   wanted = regs_.reg(kRunRows.offset) & kRunRowsMask;
    const uint32_t rows = first < Hmb ? std::min(wanted, Hmb - first) : 0;
    if (uint64_t{rows} * Wmb * kMbBytes > regs_.reg(kAvcStream0Size) || kRunRecordRoom > regs_.reg(kAvcStream1Size))
        return contract_error("H.264 intermediate streams too short"), false;
    const uint64_t luma = regs_.reg(kSourceLumaAddress.offset), chroma = regs_.reg(kSourceChromaAddress.offset);
    const uint32_t lumaStride = regs_.reg(kSourceLumaStride.offset),
                   chromaStride = regs_.reg(kSourceChromaStride.offset);
    const uint32_t start = regs_.reg(kSourceLumaStart.offset), chromaStart = regs_.reg(kSourceChromaStart.offset);
    const uint32_t ox = kStartX.of(start), oy = kStartY.of(start);
    const uint32_t cox = kStartX.of(chromaStart), coy = kStartY.of(chromaStart);
    const bool recon = kChannelOn.of(regs_.reg(kReconLumaControl.offset)) != 0;
    const uint64_t reconLuma = regs_.reg(kReconLumaAddress.offset), reconChroma = regs_.reg(kReconChromaAddress.offset);
    const uint32_t W = Wmb * 16;
    std::vector<uint8_t> mb(kMbBytes), line(16);
    // Macroblocks still against reference slot 0 (P and B slices; maps of a
    // cell per macroblock only).
    const bool inter =
        SliceType(regs_.reg(kPictureFormat.offset)) != 2 && kChannelOn.of(regs_.reg(kRefLumaControl.offset));
    const uint64_t refLuma = regs_.reg(kRefLumaAddress.offset);
    StaticBlocks still;
    still.blocksW = Wmb;
    still.firstRow = first;
    still.rows = rows;
    still.still.assign(uint64_t{Wmb} * rows, 0);
    still.mapAt = kReconChromaData + 0xAC;
    still.lowerQpAt = kAvcLowerQpMap;
    still.countAt = kReconChromaData + 4 * 40;
    still.mapBytes = 4352;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t x = 0; x < Wmb; ++x) {
            const uint32_t my = first + r;
            for (uint32_t y = 0; y < 16; ++y)
                if (!dram_.read(luma + uint64_t{oy + my * 16 + y} * lumaStride + ox + x * 16, mb.data() + 16 * y, 16))
                    return contract_error("source outside memory"), false;
            if (inter)
                still.still[uint64_t{r} * Wmb + x] =
                    still_block(mb.data(), 16, refLuma + uint64_t{my * 16} * W + x * 16, W);
            for (uint32_t y = 0; y < 8; ++y) {
                if (!dram_.read(chroma + uint64_t{coy + my * 8 + y} * chromaStride + 2 * cox + x * 16, line.data(), 16))
                    return contract_error("source outside memory"), false;
                for (uint32_t k = 0; k < 8; ++k) {
                    mb[256 + 8 * y + k] = line[2 * k];
                    mb[320 + 8 * y + k] = line[2 * k + 1];
                }
            }
            dram_.write(stream0 + (uint64_t{r} * Wmb + x) * kMbBytes, mb.data(), kMbBytes);
            if (!recon) continue;
            // The reconstruction: plain rows of the picture's width.
            for (uint32_t y = 0; y < 16; ++y)
                dram_.write(reconLuma + uint64_t{my * 16 + y} * W + x * 16, mb.data() + 16 * y, 16);
            for (uint32_t y = 0; y < 8; ++y) {
                for (uint32_t k = 0; k < 8; ++k) {
                    line[2 * k] = mb[256 + 8 * y + k];
                    line[2 * k + 1] = mb[320 + 8 * y + k];
                }
                dram_.write(reconChroma + uint64_t{my * 8 + y} * W + x * 16, line.data(), 16);
            }
        }
    const uint32_t words[6] = {kMagic, Wmb, Hmb, first, rows, SliceType(regs_.reg(kPictureFormat.offset))};
    dram_.write(stream1, words, sizeof words);
    AvcRunUnits& units = avc_runs_[stream1];
    for (uint32_t i = 0; i < 64; ++i) units.sliceMap[i] = regs_.reg(kMbInputData + 8 + 4 * i);
    for (uint32_t i = 0; i < 308; ++i) units.cavlc[i] = regs_.reg(kCavlcData + 4 * i);
    for (uint32_t s = 0; s < 4; ++s) {
        if (!kChannelOn.of(regs_.reg(kRefLumaControl.at(s, kChannelStep)))) continue;
        const auto it = recon_frames_.find(regs_.reg(kRefLumaAddress.at(s, kChannelStep)));
        if (it == recon_frames_.end()) ++unknown_references_;
        else reference_log_.push_back({static_cast<uint32_t>(luma), s, it->second});
    }
    if (recon) recon_frames_[static_cast<uint32_t>(reconLuma)] = static_cast<uint32_t>(luma);
    if (!regs_.reg(kReconChromaData + 4 * 41)) report_static_blocks(still);  // not the halved maps
    regs_.poke(kCavlcData + 4 * 23, rows * Wmb);
    regs_.poke(kCavlcData + 4 * 19, rows * Wmb * kMbBytes * 8);
    return true;
}

// The run's slices as NAL units into the output; false (nothing written)
// outside the contract.
bool EncoderBlocks::avc_code_run(std::vector<uint32_t>& positions, uint32_t& bytes) {
    if (regs_.reg(kAvcEntropy) & kAvcCabac) return contract_error("H.264 transcode with CABAC"), false;
    const uint64_t stream0 = regs_.reg(kAvcXcodeStream0), stream1 = regs_.reg(kAvcXcodeStream1);
    uint32_t words[6] = {};
    if (!stream1 || !dram_.read(stream1, words, sizeof words) || words[0] != kMagic) return false;
    const uint32_t Wmb = words[1], first = words[3], rows = words[4], type = words[5];
    const auto run = avc_runs_.find(stream1);
    if (run == avc_runs_.end()) return contract_error("H.264 transcode of a run the pipe never ran"), false;
    const AvcRunUnits& units = run->second;
    const auto cavlc = [&units](uint32_t i) { return i < 308 ? units.cavlc[i] : 0u; };
    uint8_t map[256] = {};
    std::memcpy(map, units.sliceMap, sizeof map);
    const bool perSlice = cavlc(34) == 1;
    const uint8_t nalByte = reverse(static_cast<uint8_t>(cavlc(0)));
    const uint32_t headerBits = cavlc(1);
    uint8_t header[64] = {};
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t w = cavlc(2 + i);
        for (uint32_t k = 0; k < 4; ++k) header[4 * i + k] = reverse(static_cast<uint8_t>(w >> (8 * k)));
    }
    if (headerBits > 512) return contract_error("H.264 slice header past 64 bytes"), false;
    std::vector<uint8_t> out, mb(kMbBytes);
    uint32_t slices = 0;
    for (uint32_t r = 0; r < rows;) {
        const uint32_t row = first + r, s = map[std::min(row, 255u)];
        uint32_t end = r + 1;
        while (end < rows && map[std::min(first + end, 255u)] == s) ++end;
        if (++slices > 16) return contract_error("H.264 run of more than 16 slices"), false;
        BitWriter b;
        if (perSlice) {
            const uint32_t rec = 35 + 17 * (slices - 1), bits = std::min(cavlc(rec), 512u);
            for (uint32_t i = 0; i < bits; ++i) {
                const uint32_t w = cavlc(rec + 1 + i / 32);
                const uint8_t byte = reverse(static_cast<uint8_t>(w >> (8 * (i / 8 % 4))));
                b.put((byte >> (7 - i % 8)) & 1, 1);
            }
        } else {
            b.put(nalByte, 8);
            b.ue(row * Wmb);
            for (uint32_t i = 0; i < headerBits; ++i) b.put((header[i / 8] >> (7 - i % 8)) & 1, 1);
        }
        for (uint32_t y = r; y < end; ++y)
            for (uint32_t x = 0; x < Wmb; ++x) {
                if (type != 2) b.ue(0);  // mb_skip_run
                b.ue(type == 2 ? 25 : type == 0 ? 30 : 48);
                b.align();  // pcm_alignment_zero_bit
                if (!dram_.read(stream0 + (uint64_t{y} * Wmb + x) * kMbBytes, mb.data(), kMbBytes)) return false;
                for (uint8_t v : mb) b.put(v, 8);
            }
        b.put(1, 1);
        b.align();
        positions.push_back(static_cast<uint32_t>(out.size()));
        nal(out, b.bytes);
        r = end;
    }
    const uint64_t dst = regs_.reg(kAvcOutAddress);
    const uint32_t room = regs_.reg(kAvcOutRoom);
    // The bytes the slices take are reported; only those within the
    // channel's size are written.
    bytes = static_cast<uint32_t>(out.size());
    if (out.size() > room) ++truncated_outputs_;
    dram_.write(dst, out.data(), std::min<size_t>(out.size(), room));
    return true;
}

}  // namespace sim
