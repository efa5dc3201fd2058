// The HEVC pipe's programming for one context run: the DMA channels of the
// source, references, low-resolution results, collocated, neighbour,
// override, statistics and entropy data, the reconstruction, the picture
// and slice words, references and weights, the run's rows and the kicks;
// and the reduced form for a P picture that follows a P picture of the
// same client with the same parameters. The registers are those of
// hevc_pipe_registers.h.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hevc/hevc_pipe_registers.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;
using namespace hevc_reg;

namespace {
constexpr uint32_t kSliceI = 2;
// Also the length of the slot order, descriptor and weight loops below. References past the fourth
// are dropped in ProgramReferences, with list 0 served first.
constexpr uint32_t kMaxRefSlots = 4;  // the slots the pipe holds, of both lists together
// Bytes a coding tree block of 32x32 takes in each per-CTB buffer.
constexpr uint32_t kCtuOverrideBytes = 32, kCtuFwDataBytes = 384, kCtuStatsBytes = 0x270, kCtuNbrInfoBytes = 0xC0,
                   kCtuLowResResultBytes = 96, kCtuColoBytes = 32;
// Equals two CTB entries of 32 bytes, so a restart run begins its collocated window two CTBs
// before its own first row.
constexpr uint32_t kColoLead = 64;               // the collocated data a restart reads from the row before
constexpr uint32_t kLowResCopyRowBytes = 0x100;  // per group of four 16-pixel block columns
constexpr uint32_t kDmaAlign = 64;
constexpr uint32_t kOverrideIdleUnit = 0x400;
constexpr uint32_t kUnsetPpsWord = 0xCDCDCDCDu;  // a chroma offset the host left unfilled
constexpr uint32_t kQpField = 0x3F;

// Rounds up: 0 stays 0, 64 stays 64 and 65 becomes 128. The mask form works because the alignment
// is a power of two.
uint32_t align64(uint32_t bytes) { return (bytes + kDmaAlign - 1) & ~(kDmaAlign - 1); }
// Counts the 32-pixel CTBs that cover x pixels, partial ones included: 1920 gives 60 and 1080
// gives 34.
uint32_t ceil32(uint32_t x) { return (x + 31) >> 5; }
// Sizes go out in 16-pixel blocks rounded up, so 1920x1080 is sent as 120 by 68. The narrow form
// holds the same counts in the fields of the registers that lay them out differently.
uint32_t picSizeWord(uint32_t w, uint32_t h, bool narrow) {
    const Field& fw = narrow ? picture_size::kNarrowWidthMbs : picture_size::kWidthMbs;
    const Field& fh = narrow ? picture_size::kNarrowHeightMbs : picture_size::kHeightMbs;
    return fh.Put((h + 15) >> 4) | fw.Put((w + 15) >> 4);
}
// One low-resolution result buffer: a row pair of CTBs.
uint32_t lowResResultBytes(uint32_t w, uint32_t h) {
    // For 1920x1080 a row takes 60 * 96 = 5760 bytes, already a multiple of 64, and 34 CTB rows
    // make 17 row pairs, so the buffer is 97920 bytes. An odd row count is rounded up to a whole
    // pair.
    return align64(ceil32(w) * kCtuLowResResultBytes) * ((ceil32(h) + 1) >> 1);
}
uint32_t get(const uint8_t* r, uint32_t at) { return orvoGet32(r, at); }

void put(const Reg& r, uint32_t v) { orvo::Write32(r.offset, v); }
void put(const Reg& r, uint32_t i, uint32_t v) { orvo::Write32(r.At(i), v); }
// Word `word` of a channel (of the i-th of alike ones).
void putWord(const Reg& ch, uint32_t word, uint32_t v) { orvo::Write32(ch.offset + word, v); }
void putWord(const Reg& ch, uint32_t i, uint32_t word, uint32_t v) { orvo::Write32(ch.At(i) + word, v); }
// A motion-search register, and the second engine's when it has one.
void putMe(uint32_t offset, uint32_t v, bool second) {
    // The second engine's registers mirror the first's at a fixed distance, so callers give the
    // first engine's offset and say whether the stream uses both.
    orvo::Write32(offset, v);
    if (second) orvo::Write32(offset + kEngineStep, v);
}
// A motion-search slot's descriptor and its word, engine by engine.
void putMeSlot(uint32_t s, uint32_t descriptor, bool second) {
    // The slot's companion word is cleared along with each descriptor write, so nothing from an
    // earlier picture stays beside the new descriptor. A descriptor of 0 is how ProgramReferences
    // empties a slot.
    for (uint32_t engine = 0; engine < (second ? 2u : 1u); ++engine) {
        orvo::Write32(kMeRefDescriptor.At(s) + engine * kEngineStep, descriptor);
        orvo::Write32(kMeRefWord.At(s) + engine * kEngineStep, 0);
    }
}
// Read, field replaced, written back.
void replaceField(const Reg& r, const Field& f, uint32_t v) {
    // Bits outside the field keep what the register holds, so this suits registers that other code
    // sets as well. The read and the write are two separate accesses, and a change made between
    // them would be overwritten.
    orvo::Write32(r.offset, (orvo::Read32(r.offset) & ~f.Mask()) | f.Put(v));
}
}  // namespace

// The pitch covers 32 lines, with the width rounded up to whole 32-pixel columns of 1024 samples;
// adding 0x3E0 is enough because width * 32 is itself a multiple of 32. Rounding comes before the
// bit depth is applied: 1920 wide gives 61440 bytes at 8 bits and 76800 at 10 bits.
uint32_t HevcLumaPitch(uint32_t width, uint32_t bitDepth) { return ((width * 32 + 0x3E0) & ~0x3FFu) * bitDepth / 8; }

uint32_t HevcChromaPitch(uint32_t width, uint32_t bitDepth, uint32_t chromaFormat) {
    // Format 0 has no chroma planes, and callers still write the returned 0 as the channel's
    // pitch.
    if (chromaFormat == 0) return 0;
    // The shift halves the width for 4:2:0 and 4:2:2 and leaves it whole for 4:4:4. At 1920 wide,
    // 4:2:0 and 8 bits, 960 * 32 = 30720 is already a multiple of 512 and stays as it is.
    const uint32_t f = chromaFormat == 3 ? 0 : 1;
    return (((width >> f) * 32 + 0x1E0) & ~0x1FFu) * bitDepth / 8;
}

// Two roundings follow one another: first to whole 32-pixel columns of 128 bytes, then to 256
// bytes, which makes the column count even. A width of 1920 gives 7680, and 1888, which is 59
// columns or 7552 bytes, also ends at 7680. ProgramLowResCopy relies on the same row size for its
// restart offset.
uint32_t HevcLowResPitch(uint32_t width) { return ((((width * 4 + 0x7C) & ~0x7Fu) + 0xC0) & ~0xFFu); }

// Turns a prediction weight into its reciprocal, scaled so that a weight of one gives 0x400, and
// then inverts that again for the scale word. With denominator 6, a weight of 64 gives v = 65536 /
// 64 = 1024 and k = 256, while a weight of 32 gives v = 2048 and k = 128.
sHevcInverseWeight HevcInverseWeight(int32_t w, int32_t o, uint32_t log2Denom) {
    // A weight of 0 has no reciprocal and is treated as unity, which also keeps the division
    // defined.
    const int32_t v = w == 0 ? 0x400 : static_cast<int16_t>((0x400 << (log2Denom & 7)) / w);
    // The narrowing to 16 bits above can leave v at 0, for example 0x400 << 7 divided by 1 is
    // 0x20000, whose low 16 bits are 0. The test keeps that from dividing by zero.
    const int32_t k = v == 0 ? 0 : 0x40000 / v;
    // The offset goes in negated, as an 8-bit two's complement value in bits 16 to 23: an offset
    // of 5 is stored as 0xFB0000. The reciprocal fills the low 14 bits.
    const uint32_t m = (static_cast<uint32_t>(-o) << 16 & 0xFF0000u) | (static_cast<uint32_t>(v) & 0x3FFF);
    return {m, static_cast<uint32_t>(k)};
}

uint32_t HevcPpsIndex(const uint32_t* ids, uint32_t count, uint32_t id) {
    if (count == 0) return 0;  // the stream's one PPS
    // The first match wins if an id occurs twice. An unknown id yields count, one past the last
    // index, and the encode goes on with a warning.
    for (uint32_t k = 0; k < count; ++k)
        if (ids[k] == id) return k;
    CLogger::Print("ORVO WARN: slice PPS id %u is none of the stream's, chroma QP offsets 0\n", id);
    return count;
}

// Picture buffers of the new picture: neighbour, entropy, override,
// statistics and low-resolution results (with the DMA's alignment).
void CHEVCController::TakePictureBuffers(uint32_t ctx, const uint8_t* pic, bool overlap) {
    using namespace hevc_pic;
    sHevcProgram& p = mProg;
    // When the low-resolution search ran as a stage of its own, the flag already held in mProg
    // stands; otherwise the picture's byte replaces it. ProgramPictureWords, setPipe and PFastPath
    // read it later in the same run, so this must come first.
    p.keepLowRes = mPipe.lrmeStage ? p.keepLowRes : pic[kRcKeepLowRes];
    p.overrideByte = pic[kRcOverride];
    p.nbrInfo = get(pic, kNbrInfo);
    p.nbrPixels = get(pic, kNbrPixels);
    // The second context takes the alternate entropy buffers when the two runs may overlap, so one
    // run's output does not land in the buffer the other is still using.
    const uint32_t which = ctx == 1 && overlap ? 1 : 0;
    for (uint32_t pair = 0; pair < 2; ++pair) {
        // The addresses lie as two pairs of two words: context 1 with overlap reads byte offsets 4
        // and 12 of the table, any other case reads 0 and 8.
        p.entropy[ctx & 1][pair] = get(pic, kEntropy + 8 * pair + 4 * which);
        // Sizes are ordered the other way round from a context-first table: context 0 takes
        // entries 0 and 2, context 1 takes entries 1 and 3. They follow the context even when the
        // address above does not switch.
        p.entropyLength[ctx & 1][pair] = p.entropySizes[2 * pair + (ctx & 1)];
    }
    // The address is cleared when neither kind of override is on, so a stale one from an earlier
    // picture cannot linger in mProg. ProgramOverrideAndStats tests the same two switches before
    // it uses the address.
    p.fwData = p.fwOverride || p.overrideByte ? get(pic, kFwData) : 0;
    p.statsAddr = get(pic, kStatsAddr);
    // Even and odd buffers get separate byte adjustments, which ProcessPipeStart works out from
    // the picture size when it takes a new picture; a restart run reuses them.
    for (uint32_t i = 0; i < 8; ++i)
        p.lowResResults[i] = get(pic, kLowResResults + 4 * i) + ((i & 1) ? mPipe.lowRes.odd : mPipe.lowRes.even);
    p.dstColo = get(pic, kDstColo);
}

// The luma, chroma and low-resolution channels of slot `s` from the
// reference addresses at `a`.
void CHEVCController::ProgramRefChannels(uint32_t s, uint32_t list, uint32_t i, const uint8_t* a) {
    using namespace hevc_pic;
    // Expects TakeRefSlot to have run for this slot, because the control words written below come
    // from lumaControl and chromaControl as that method left them. The pointer a is already moved
    // to the list and index, so the field offsets are added to it directly.
    const sHevcProgram& p = mProg;
    const uint32_t cf = mValues.chromaFormat;
    Print("HEVC COMMON:: encoder_ref_addr_luma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", list, i, get(a, kRefLumaMsb),
          get(a, kRefLumaLsb));
    Print("HEVC COMMON:: encoder_ref_addr_chroma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", list, i, get(a, kRefChromaMsb),
          get(a, kRefChromaLsb));
    putWord(kRefLuma, s, ref_channel::kControl, p.lumaControl[s] | ref_channel::kLumaControlBits);
    putWord(kRefLuma, s, ref_channel::kAddressLsb, get(a, kRefLumaLsb));
    putWord(kRefLuma, s, ref_channel::kPitch, HevcLumaPitch(p.width, mValues.bitDepth));
    putWord(kRefLuma, s, ref_channel::kAddressMsb, get(a, kRefLumaMsb));
    putWord(kRefLuma, s, ref_channel::kFormat, kLumaFormatWord);
    // Without chroma the low address is left alone, but the format, pitch and control words are
    // still written, with the chroma bit clear and a pitch of 0.
    if (cf) putWord(kRefChroma, s, ref_channel::kAddressLsb, get(a, kRefChromaLsb));
    putWord(kRefChroma, s, ref_channel::kFormat, (cf != 0) | kChromaFormatWord);
    putWord(kRefChroma, s, ref_channel::kAddressMsb, get(a, kRefChromaMsb));
    putWord(kRefChroma, s, ref_channel::kPitch, HevcChromaPitch(p.width, mValues.bitDepth, cf));
    putWord(kRefChroma, s, ref_channel::kControl, p.chromaControl[s] | ref_channel::kChromaControlBits);
    // After a separate low-resolution stage the pipe has no search of its own to feed, so neither
    // the low-resolution reference nor the result output channels are set up here.
    const bool inPipe = !mPipe.lrmeStage;
    if (inPipe) {
        Print("HEVC COMMON:: low_res_ref_addr_luma[%d][%d]:%08x\n", list, i, get(a, kRefLowResAddr));
        putWord(kRefLowRes, s, buffer_channel::kControl, p.lumaControl[s] | ref_channel::kLowResControlBits);
        putWord(kRefLowRes, s, buffer_channel::kAddress, get(a, kRefLowResAddr));
        putWord(kRefLowRes, s, buffer_channel::kSize, HevcLowResPitch(p.width));
    }
    // Each slot has a pair of result channels.
    for (uint32_t half = 0; half < 2; ++half) put(kResultIn, 2 * s + half, kChannelEnable);
    if (inPipe)
        for (uint32_t half = 0; half < 2; ++half) put(kResultOut, 2 * s + half, kChannelOn);
}

// Slot `s` takes reference `i` of `list`: its descriptor in every stage.
void CHEVCController::TakeRefSlot(uint32_t s, uint32_t list, uint32_t i) {
    using namespace ref_descriptor;
    sHevcProgram& p = mProg;
    const bool second = mValues.secondEngine != 0;
    // The descriptor is rebuilt rather than merged: of its old value just the kKeptOnRetake bits
    // survive, so a list or index from an earlier use of the slot cannot mix with the new one.
    p.descriptor[s] = kTaken.Put(3) | kList.Put(list) | kIndex.Put(i) | (p.descriptor[s] & kKeptOnRetake);
    // The enable bits are OR-ed onto the base values from ProgramPictureWords, which therefore has
    // to run before any slot is taken.
    p.lumaControl[s] |= recon_channel::kControlOn.Put(1);
    p.chromaControl[s] |= mValues.chromaFormat != 0;
    putMeSlot(s, p.descriptor[s], second);
    const uint32_t d = StageDescriptor(s, list);
    // The page for a stage run has one entry for list 1, at index 1, while list 0 uses the slot
    // number.
    if (mPipe.lrmeStage) put(kRcrRefDescriptor, list ? 1 : s, d);
    put(kPicturePage, kPageWordRefDescriptor + s, d);
    if (!mPipe.lrmeStage) put(kLowResRefSlot, s, kLowResRefOn);
}

// A slot's descriptor as the picture and reconstruction pages take it:
// after a stage run of its own, with the global motion the stage found for
// the slot's search set (list 1 searches the second; slots past the two
// sets have none).
uint32_t CHEVCController::StageDescriptor(uint32_t s, uint32_t list) const {
    using namespace ref_descriptor;
    // Mirrors the search set numbering: slot 0 of list 0 is set 0, slot 1 of list 0 is set 1, and
    // any list 1 slot is set 1. Slots 2 and 3 of list 0 return their plain descriptor.
    const uint32_t set = list ? 1 : s;
    if (!mPipe.lrmeStage || set >= 2) return mProg.descriptor[s];
    const sGlobalMotion& g = mLrme.motion[set];
    return mProg.descriptor[s] | kGlobalX.Put(static_cast<uint32_t>(g.gmvX)) |
           kGlobalY.Put(static_cast<uint32_t>(g.gmvY));
}

// Slots of the references: list 0 first, then list 1; code 6 with two of
// each puts L1[0] in slot 1 and L0[1] in slot 2.
void CHEVCController::ProgramReferences(const sHevcPipeContext& c, const uint8_t* pic) {
    // Assigns slots, programs their channels, then writes the descriptors and empties what is left
    // over. It builds on the descriptors and controls that ProgramPictureWords resets, and
    // ProgramWeights afterwards reads back which slot serves which list and index.
    sHevcProgram& p = mProg;
    const bool second = mValues.secondEngine != 0;
    const int32_t code = mPipe.search.current;
    // Each count is clamped on its own first, so that kMaxRefSlots - l0 below cannot go under
    // zero.
    const uint32_t l0 = mPipe.search.l0 > kMaxRefSlots ? kMaxRefSlots : mPipe.search.l0,
                   l1 = mPipe.search.l1 > kMaxRefSlots ? kMaxRefSlots : mPipe.search.l1;
    const bool isI = orvoGet32(c.slice, hevc_slice::kSliceType) == kSliceI;
    const uint32_t n0 = isI ? 0 : l0, n1 = isI ? 0 : (l0 + l1 > kMaxRefSlots ? kMaxRefSlots - l0 : l1);
    const bool pairCode = code == 4 || code == 5;
    // Indexed by position in the sequence of list 0 followed by list 1. In the swapped case L0[0]
    // and L0[1] go to slots 0 and 2, and L1[0] and L1[1] go to slots 1 and 3.
    uint32_t order[kMaxRefSlots] = {0, 1, 2, 3};
    if (code == 6 && l0 == 2 && l1 == 2) order[1] = 2, order[2] = 1;
    bool used[kMaxRefSlots] = {};
    auto refAddresses = [&](uint32_t list, uint32_t i) {
        // List 1's addresses start kRefListBytes after list 0's, and a reference's low and high
        // words sit at fixed offsets from the returned pointer, as ProgramRefChannels expects.
        return pic + hevc_pic::kRefAddr + hevc_pic::kRefListBytes * list + 4 * i;
    };
    for (uint32_t i = 0; i < n0; ++i) {
        const uint32_t s = order[i];
        TakeRefSlot(s, 0, i);
        used[s] = true;
        if (pairCode) {  // slot 1 follows the list-0 slot
            // The copy has to follow TakeRefSlot, since that call is what fills in the descriptor
            // and controls of slot s. The mirrored slot keeps list 0 and the same index, so
            // ProgramWeights gives it the same weights.
            p.descriptor[1] = p.descriptor[s];
            p.lumaControl[1] = p.lumaControl[s];
            p.chromaControl[1] = p.chromaControl[s];
            used[1] = true;
            putMe(kMeRefDescriptor.At(1), p.descriptor[s], second);
            put(kPicturePage, kPageWordRefDescriptor + 1, StageDescriptor(s, 0));
        }
        put(kRefSlotsKey, kRefSlotsKeyHevc);
        ProgramRefChannels(s, 0, i, refAddresses(0, i));
    }
    for (uint32_t j = 0; j < n1; ++j) {
        const uint32_t s = order[n0 + j];
        TakeRefSlot(s, 1, j);
        used[s] = true;
        ProgramRefChannels(s, 1, j, refAddresses(1, j));
    }
    // Runs over the full set of slots once both lists are placed. A slot nobody took still holds
    // its value from ProgramPictureWords: 0, or the kept low-resolution bits.
    for (uint32_t s = 0; s < kMaxRefSlots; ++s) put(kRefDescriptor, s, p.descriptor[s]);
    // The cleanup is skipped altogether for codes 4 and 5. In the other cases an untaken slot gets
    // a zero descriptor in the motion search and on the picture page.
    for (uint32_t s = 0; s < kMaxRefSlots && !pairCode; ++s) {
        if (used[s]) continue;
        putMeSlot(s, 0, second);
        put(kPicturePage, kPageWordRefDescriptor + s, 0);
    }
    if (n0 + n1 == 0) {
        const uint32_t bytes = lowResResultBytes(p.width, p.height);
        for (uint32_t i = 0; i < kResultIn.count; ++i) {
            putWord(kResultIn, i, buffer_channel::kControl, 0);
            putWord(kResultIn, i, buffer_channel::kSize, bytes);
        }
    }
}

// The run's first row and height in every stage that walks the rows.
uint32_t CHEVCController::ProgramRunRows(sHevcPipeContext& c) {
    using namespace run_rows;
    // Rows are counted in 16-line units here. The first row comes from mPipe.rowInit, which is
    // above 0 when a run continues a picture, and each stage must be told the same start and
    // height or they would work on different parts of it.
    const bool inPipe = !mPipe.lrmeStage, second = mValues.secondEngine != 0;
    const uint32_t firstRow = kSearchFirst.Put(mPipe.rowInit);
    for (const Reg& r : {kSearchFirstRow, kIntraFirstRow}) put(r, firstRow);
    putMe(kMeFirstRow.offset, firstRow, second);
    if (inPipe) put(kLowResFirstRow, firstRow);
    put(kIntraLowResOption, mProg.lowResOptionD);
    // Saved before HevcRunRows is called so that the log line can show the requested height beside
    // the one in use.
    const uint32_t old = c.contextHeight;
    const uint32_t h = HevcRunRows(c.contextHeight, mPipe.rowInit, mPipe.picHeightInMb);
    Print("HEVC COMMON:: Adjusting contextHeight in MBs new = %d old = %d, init pos = %d \n", h, old, mPipe.rowInit);
    put(kIntraRows, h & kWholeCtuRows);
    if (inPipe) {
        put(kSearchRows, h & kNarrowWholeCtuRows);
        put(kLowResRows, h & kNarrowWholeCtuRows);
    }
    // The mask follows where the search runs: in the pipe it takes the narrow field like the two
    // registers above, in a stage of its own the wide one.
    putMe(kMeRows.offset, h & (inPipe ? kNarrowWholeCtuRows : kWholeCtuRows), second);
    put(kRunFirstRow, kFirst.Put(mPipe.rowInit));
    put(kRunRowCount, h & kWholeCtuRows);
    return h;
}

// The source's luma and chroma channels and the in-pipe search's source.
void CHEVCController::ProgramSource(const uint8_t* pic, bool withControls) {
    using namespace hevc_pic;
    using namespace picture_channel;
    const sHevcProgram& p = mProg;
    const bool packed = pic[kRcSrcPacked] != 0;
    const uint32_t cf = mValues.chromaFormat;
    // A packed source is read through its own addresses and strides, while the plain source
    // address is still passed on below as the unpacked address.
    const uint32_t luma = packed ? get(pic, kPackedLuma) : get(pic, kSrcLuma);
    const uint32_t ox = get(pic, kSrcOffsetX), oy = get(pic, kSrcOffsetY);
    // The x position is in the low field and y from bit 16 up. The host's crop offset and the
    // picture's extra luma offset are added before packing.
    const uint32_t start = kStartX.Put(ox + orvoGet16(pic, kLumaAddX)) | (oy + orvoGet16(pic, kLumaAddY)) << 16;
    Print("HEVC COMMON:: encoder_addr_src_luma:%08x\n", get(pic, kSrcLuma));
    Print("HEVC COMMON:: encoder_addr_src_chroma:%08x\n", get(pic, kSrcChroma));
    putWord(kSourceLuma, kAddress, luma);
    putWord(kSourceLuma, kStride, packed ? get(pic, kPackedLumaStride) : get(pic, kSrcLumaStride));
    putWord(kSourceLuma, kControl, kControlPacked.Put(packed) | kLumaControl);
    // lowResOptionE carries two settings in one value: the low field belongs to luma, and
    // ProgramSourceChroma shifts that field out to get the chroma part.
    putWord(kSourceLuma, kLowResOption, kLowResLuma.Get(p.lowResOptionE));
    if (!mPipe.lrmeStage) putWord(kSearchSource, kLowResOption, kLowResLuma.Get(p.lowResOptionE));
    putWord(kSourceLuma, kStart, start);
    if (mValues.sourceFormatIndex != 0) ProgramSourceChroma(pic, packed);
    if (packed) {
        putWord(kSourceLuma, kPackedFormat, kLumaFormatWord);
        putWord(kSourceLuma, kPackedWord0, kPackedLine.Get(get(pic, kPackedLumaWord0)));
        putWord(kSourceLuma, kPackedWord1, kPackedLine.Get(get(pic, kPackedLumaWord1)));
        putWord(kSourceChroma, kPackedWord0, kPackedLine.Get(get(pic, kPackedChromaWord0)));
        putWord(kSourceChroma, kPackedWord1, kPackedLine.Get(get(pic, kPackedChromaWord1)));
        putWord(kSourceLuma, kUnpackedAddress, get(pic, kSrcLuma));
        putWord(kSourceChroma, kUnpackedAddress, get(pic, kSrcChroma));
    }
    putWord(kSourceChroma, kControl, kControlPacked.Put(packed) | kControlChroma.Put(cf != 0) | kChromaControl);
    if (packed && cf) putWord(kSourceChroma, kPackedFormat, kLumaFormatWord);
    const uint32_t format = kFormatPacked.Put(mValues.packedSource) | kFormatPixel.Put(mValues.pixelFormat);
    putWord(kSourceLuma, kFormat, format);
    putWord(kSourceChroma, kFormat, format);
    // The search source reuses the luma address, start and format worked out here, so that search
    // and encode look at the same pixels unless an alternative source replaces them.
    if (!mPipe.lrmeStage) ProgramSearchSource(pic, packed, format, luma, start, withControls);
}

// The source's chroma channel: its address, stride and start (the luma
// offsets scaled to the chroma planes).
void CHEVCController::ProgramSourceChroma(const uint8_t* pic, bool packed) {
    using namespace hevc_pic;
    using namespace picture_channel;
    const uint32_t cf = mValues.chromaFormat;
    const uint32_t ox = get(pic, kSrcOffsetX), oy = get(pic, kSrcOffsetY);
    uint32_t x = 0, y = 0;
    const uint32_t ax = orvoGet16(pic, kChromaAddX), ay = orvoGet16(pic, kChromaAddY);
    // The crop offset is scaled by the chroma format and the extra offset is added afterwards,
    // already in chroma samples. An offset of (16, 8) becomes (16, 8) for 4:4:4, (8, 8) for 4:2:2
    // and (8, 4) for 4:2:0. Without chroma the start stays (0, 0).
    if (cf == 3) x = ox + ax, y = oy + ay;
    else if (cf == 2) x = ox / 2 + ax, y = oy + ay;
    else if (cf == 1) x = ox / 2 + ax, y = oy / 2 + ay;
    putWord(kSourceChroma, kAddress, packed ? get(pic, kPackedChroma) : get(pic, kSrcChroma));
    putWord(kSourceChroma, kLowResOption, mProg.lowResOptionE >> kLowResLuma.width);
    putWord(kSourceChroma, kStride, packed ? get(pic, kPackedChromaStride) : get(pic, kSrcChromaStride));
    putWord(kSourceChroma, kStart, kStartX.Put(x) | y << 16);
}

// The in-pipe search's source: the alternative source where the stream
// has one, else the source's luma.
void CHEVCController::ProgramSearchSource(const uint8_t* pic, bool packed, uint32_t format, uint32_t luma,
                                          uint32_t start, bool withControls) {
    using namespace hevc_pic;
    using namespace picture_channel;
    const sHevcProgram& p = mProg;
    const uint32_t alt = p.altSource;
    // The alternative source wins over packing: once it is set, neither the packed flag nor the
    // packed sizes are programmed for the search.
    const bool packedLuma = packed && !alt;
    putWord(
        kSearchSource, kFormat,
        alt ? (kFormatAltSource.Put(alt) | kFormatPixel.Put(mValues.altPixelFormat) | kFormatPacked.Put(1)) : format);
    putWord(kSearchSource, kAddress, alt ? get(pic, kAltSrc) : luma);
    // The alternative source uses the luma start too, so it has to share the main source's
    // geometry for the search to line up with the encode.
    putWord(kSearchSource, kStart, start);
    if (alt) {
        putWord(kSearchSource, kStride, get(pic, kAltSrcStride));
    } else if (packed) {
        putWord(kSearchSource, kStride, get(pic, kPackedLumaStride));
        putWord(kSearchSource, kPackedWidth, p.width);
        putWord(kSearchSource, kPackedHeight, p.height);
        putWord(kSearchSource, kUnpackedAddress, get(pic, kSrcLuma));
    } else {
        putWord(kSearchSource, kStride, get(pic, kSrcLumaStride));
    }
    putWord(kSearchSource, kPackedFormat, packedLuma | kChromaFormatWord);
    // For a large all-intra picture the channel's address and format are written but its control
    // word is left alone.
    if (withControls && !mPipe.largeIntraOnly)
        putWord(kSearchSource, kControl, kLumaControl | kControlPacked.Put(packedLuma));
}

// Override data and statistics, each shifted by the rows before a
// restart run.
void CHEVCController::ProgramOverrideAndStats(bool restart, bool full) {
    using namespace buffer_channel;
    const sHevcProgram& p = mProg;
    // Covers the whole picture even on a restart: 1920x1080 gives 34 * 60 = 2040 CTUs.
    const uint32_t numCtu = ceil32(mValues.height) * ceil32(mValues.width);
    // Converts 16-line rows into 32-line CTU rows, rounding up: a run that starts at row 34 skips
    // 17 CTU rows.
    const uint32_t r0 = (mPipe.rowInit + 1) >> 1;
    const uint32_t perRow = ((((mValues.width + 15) >> 4) + 1) & ~1u) >> 1;  // CTUs a row
    if (p.fwOverride || p.overrideByte) {
        // The picture's override byte takes precedence when both switches are on, and it selects
        // the 32-byte unit. At 60 CTUs a row, skipping 17 rows then moves the address by 32640
        // bytes; with the 384-byte unit it would be 391680.
        const uint32_t unit = p.overrideByte ? kCtuOverrideBytes : kCtuFwDataBytes;
        const uint32_t addr = p.fwData + (restart ? r0 * unit * perRow : 0);
        putWord(kOverride, kUnit, unit);
        putWord(kOverride, kAddress, addr);
        putWord(kOverride, kSize, align64(unit * numCtu));
        if (full) putWord(kOverride, kControl, kChannelEnable);
        Print("HEVC COMMON:: encoder_addr_fw_data:%08x\n", addr);
        Print("HEVC COMMON:: encoder_addr_fw_data sz:%08x struct size %d\n", align64(unit * numCtu), unit);
    } else if (full) {
        // The idle setup belongs to a full programming. On the reduced one the channel keeps what
        // the last full run wrote, as it does when full is false in the statistics part.
        putWord(kOverride, kUnit, kOverrideIdleUnit);
        putWord(kOverride, kSize, kIdleSize);
        putWord(kOverride, kControl, 0);
    }
    // Bit 27 and bit 1 of selStats each ask for statistics on their own. Bit 27 is also what
    // SetUpStageSwitches takes as perMbLumaVar.
    const bool stats = (p.selStats >> 27 & 1) || (p.selStats >> 1 & 1);
    if (stats) {
        const uint32_t size = align64(numCtu * kCtuStatsBytes);
        // Statistics rows are skipped like override rows: 17 rows of 60 CTUs at 0x270 bytes move
        // the address by 636480. The size written next remains that of the whole picture.
        putWord(kStats, kAddress, p.statsAddr + (restart ? r0 * perRow * kCtuStatsBytes : 0));
        putWord(kStats, kSize, size);
        putWord(kStats, kControl, kChannelEnable);
        Print("HEVC COMMON:: stats_DMA_addr:%08x\n", p.statsAddr);
        Print("HEVC COMMON:: statsDMABufferSz:%08x\n", size);
    } else if (full) {
        putWord(kStats, kSize, kIdleSize);
        putWord(kStats, kControl, 0);
    }
}

// The reconstruction's channels (none for a large all-intra picture).
void CHEVCController::ProgramReconstruction(const uint8_t* pic) {
    using namespace hevc_pic;
    using namespace recon_channel;
    const uint32_t cf = mValues.chromaFormat;
    const uint32_t format = kFormatLowRes.Put(mProg.lowResOptionB) | kFormatBase;
    Print("HEVC COMMON:: encoder_addr_dst_luma_msb= 0x%08x lsb = 0x%08x\n", get(pic, kDstLumaMsb),
          get(pic, kDstLumaLsb));
    Print("HEVC COMMON:: encoder_addr_dst_chroma_msb = 0x%08x lsb = 0x%08x\n", get(pic, kDstChromaMsb),
          get(pic, kDstChromaLsb));
    // With no reconstruction wanted the channels are explicitly turned off, so settings from an
    // earlier picture cannot keep them writing. The addresses are not touched.
    if (mPipe.largeIntraOnly) {
        putWord(kReconLuma, kFormat, format);
        putWord(kReconLuma, kControl, kLumaOff);
        if (cf) putWord(kReconChroma, kControl, kChromaOff);
        return;
    }
    putWord(kReconLuma, kAddressLsb, get(pic, kDstLumaLsb));
    putWord(kReconLuma, kPitch, HevcLumaPitch(mProg.width, mValues.bitDepth));
    putWord(kReconLuma, kFormat, format);
    putWord(kReconLuma, kAddressMsb, get(pic, kDstLumaMsb));
    putWord(kReconLuma, kControl, kLumaControl);
    // Written even without chroma, with the enable bit clear, which leaves the channel off for a
    // luma-only stream.
    putWord(kReconChroma, kControl, kControlOn.Put(cf != 0) | kChromaControl);
    if (cf) {
        putWord(kReconChroma, kAddressLsb, get(pic, kDstChromaLsb));
        putWord(kReconChroma, kPitch, HevcChromaPitch(mProg.width, mValues.bitDepth, cf));
        putWord(kReconChroma, kFormat, format);
        putWord(kReconChroma, kAddressMsb, get(pic, kDstChromaMsb));
    }
}

// The collocated motion in and out, from the run's first row on.
void CHEVCController::ProgramCollocated(uint32_t ctx, const sHevcPipeContext& c, const uint8_t* pic, bool full) {
    using namespace buffer_channel;
    const sHevcProgram& p = mProg;
    const uint32_t init = mPipe.rowInit, W = mValues.width, H = mValues.height;
    // A restart at row 34 of a 1920-wide picture starts at 17 * 60 * 32 - 64 = 32576 bytes. The
    // first run starts at 0 because there is no earlier row to step back into.
    const uint32_t o = init == 0 ? 0 : (init >> 1) * ceil32(W) * kCtuColoBytes - kColoLead;
    // The buffer's bytes rounded to the nearest whole 64.
    const uint32_t size = ((((W + 16) & ~31u) * ((H + 16) >> 5)) + kDmaAlign / 2) & ~(kDmaAlign - 1);
    const uint32_t colo = get(pic, hevc_pic::kSrcColo);
    const bool isI = orvoGet32(c.slice, hevc_slice::kSliceType) == kSliceI;
    const bool coloUsed = !((isI || !c.slice[hevc_slice::kTemporalMvp]) && p.numFpCpuCand == 0);
    Print("HEVC COMMON:: encoder_addr_src_colo:%08x\n", colo);
    if (coloUsed) {
        putWord(kColoIn, kAddress, colo + o);
        // The offset is taken off the size as well, so the window still ends where the buffer
        // does.
        putWord(kColoIn, kSize, size - o);
        if (full) {
            putWord(kColoIn, kControl, kChannelEnable);
            put(kIntraColoOn, (colo != 0) << 1);
        }
    } else {
        putWord(kColoIn, kControl, 0);
    }
    // This assigns the mode word afresh, and ProgramPicturePage then ORs the other mode bits onto
    // it. ProgramDataChannels must therefore run before the picture page; the other way round,
    // those bits would be lost from the context's image.
    mProg.image[ctx & 1][kPageWordMode] = page_mode::kColoUsed.Put(coloUsed && colo);
    Print("HEVC COMMON:: encoder_addr_dst_colo:%08x\n", p.dstColo);
    if (p.dstColo) {
        putWord(kColoOut, kAddress, p.dstColo + o);
        putWord(kColoOut, kSize, size - o);
        if (full) {
            putWord(kColoOut, kControl, kChannelEnable);
            putWord(kColoOut, kUnit, 0);
        }
    } else if (full) {
        putWord(kColoOut, kSize, kIdleSize);
        putWord(kColoOut, kControl, 0);
    }
}

// Collocated in and out, neighbours, entropy outputs and the low-resolution
// result pointers of the context.
void CHEVCController::ProgramDataChannels(uint32_t ctx, const sHevcPipeContext& c, const uint8_t* pic, bool full) {
    using namespace buffer_channel;
    const sHevcProgram& p = mProg;
    ProgramCollocated(ctx, c, pic, full);
    Print("HEVC COMMON:: encoder_addr_src_nbr_info:%08x\n", p.nbrInfo);
    Print("HEVC COMMON:: encoder_addr_src_nbr_pixels:%08x\n", p.nbrPixels);
    Print("HEVC COMMON:: encoder_addr_dst_nbr_info:%08x\n", p.nbrInfo);
    Print("HEVC COMMON:: encoder_addr_dst_nbr_pixels:%08x\n", p.nbrPixels);
    // Neighbour data is read and written in the same buffers. What keeps the two apart in a
    // restart run are the row offsets from ProgramNeighbourRows, with the writers one row ahead of
    // the readers.
    putWord(kNbrInfoIn, kAddress, p.nbrInfo);
    putWord(kNbrPixelsIn, kAddress, p.nbrPixels);
    putWord(kNbrInfoOut, kAddress, p.nbrInfo);
    putWord(kNbrPixelsOut, kAddress, p.nbrPixels);
    for (const Reg& b : {kNbrInfoIn, kNbrInfoOut, kNbrPixelsIn, kNbrPixelsOut}) {
        putWord(b, kSize, 0);
        // A picture of fewer than five block rows has no neighbour rows to carry.
        if (full) putWord(b, kControl, mPipe.picHeightInMb < 5 ? 0 : kChannelEnable);
    }
    if (full)
        for (uint32_t e = 0; e < kEntropyOut.count; ++e) putWord(kEntropyOut, e, kPosition, 0);
    // Contexts alternate between 0 and 1, and this bit selects both the entropy buffers taken by
    // TakePictureBuffers and the context's own words further down.
    const uint32_t k = ctx & 1;
    for (uint32_t e = 0; e < kEntropyOut.count; ++e) {
        Print("HEVC COMMON:: encoder_addr_entropy[%d][%d]:%08x\n", k, e, p.entropy[k][e]);
    }
    // In a full programming the positions are cleared before this step and the channels are
    // enabled after it, so an output is switched on with its address and size in place.
    for (uint32_t e = 0; e < kEntropyOut.count; ++e) {
        putWord(kEntropyOut, e, kAddress, p.entropy[k][e]);
        putWord(kEntropyOut, e, kSize, p.entropyLength[k][e]);
    }
    if (full)
        for (uint32_t e = 0; e < kEntropyOut.count; ++e) putWord(kEntropyOut, e, kControl, kChannelEnable);
    // The context's own words of the entropy channels and the results.
    const uint32_t mine = 4 * k;
    for (uint32_t e = 0; e < kEntropyOut.count; ++e) {
        putWord(kEntropyOut, e, kContextWordA + mine, 0);
        putWord(kEntropyOut, e, kContextWordB + mine, 0);
    }
    for (uint32_t e = 0; e < kEntropyIn.count; ++e) putWord(kEntropyIn, e, kContextWordA + mine, 0);
    for (uint32_t i = 0; i < kResultIn.count; ++i) {
        // After a separate stage the word comes from that stage's results, kept in a ring of four
        // pictures indexed by the picture count; with the search in the pipe it starts at 0.
        putWord(kResultIn, i, kContextWordA + mine, mPipe.lrmeStage ? mLrme.results[mPipe.pictures & 3][i] : 0);
        putWord(kResultIn, i, kContextWordB + mine, 0);
        if (!mPipe.lrmeStage) {
            putWord(kResultOut, i, kContextWordA + mine, 0);
            putWord(kResultOut, i, kContextWordB + mine, 0);
        }
    }
}

// The low-resolution result channels' addresses and sizes.
void CHEVCController::ProgramLowResResults(bool full) {
    using namespace buffer_channel;
    const sHevcProgram& p = mProg;
    const uint32_t bytes = lowResResultBytes(p.width, p.height);
    for (uint32_t i = 0; i < kResultIn.count; ++i) {
        Print("HEVC COMMON:: low_res_results_addr[%d]:%08x\n", i, p.lowResResults[i]);
        // A zero address means no buffer was given, and the register keeps its earlier value.
        if (p.lowResResults[i]) putWord(kResultIn, i, kAddress, p.lowResResults[i]);
        if (full) putWord(kResultIn, i, kSize, bytes);
        // The pipe reads results but does not write them when a separate stage has produced them,
        // so the output channels are skipped.
        if (mPipe.lrmeStage) continue;
        if (p.lowResResults[i]) putWord(kResultOut, i, kAddress, p.lowResResults[i]);
        if (full) {
            putWord(kResultOut, i, kSize, bytes);
            putWord(kResultOut, i, kResume, 0);
        }
    }
    // The inputs are turned off as a group here, and ProgramReferences, which setPipe calls next,
    // enables the pairs of the slots it takes. Swapping the two calls would undo that.
    if (full)
        for (uint32_t i = 0; i < kResultIn.count; ++i) putWord(kResultIn, i, kControl, 0);
}

// Weighted prediction of every slot in use.
void CHEVCController::ProgramWeights(const uint8_t* sh) {
    using namespace hevc_slice;
    // Byte positions inside the slice record. Luma entries are one byte per reference; chroma
    // weights are byte pairs and chroma offsets pairs of 16-bit values.
    constexpr uint32_t kLumaWeightL0 = 495, kLumaWeightL1 = 511, kChromaWeightL0 = 559, kChromaWeightL1 = 591,
                       kChromaOffsetL0 = 623, kChromaOffsetL1 = 687;
    const uint32_t denom = sh[kLumaDenom];
    put(kPicturePage, kPageWordWeights,
        page_weights::kWeighted.Put(mPps[hevc_pps::kWeightedPred]) |
            page_weights::kBipred.Put(mPps[hevc_pps::kWeightedBipred]) | page_weights::kLumaDenom.Put(denom) |
            page_weights::kChromaDenomDelta.Put(static_cast<uint32_t>(static_cast<int8_t>(sh[kDeltaChromaDenom]))));
    for (uint32_t d = 0; d < kMaxRefSlots; ++d) {
        const uint32_t desc = mProg.descriptor[d];
        // The list and index are read back from the descriptor instead of being counted again, so
        // this follows whatever slot order ProgramReferences chose, including the swapped one and
        // the mirrored slot.
        if (!(desc & ref_descriptor::kOn)) continue;
        const uint32_t l = ref_descriptor::kList.Get(desc), i = ref_descriptor::kIndex.Get(desc);
        // The absolute weights and offsets the firmware works with (the
        // deltas the header carries follow from them).
        const int32_t w = static_cast<int8_t>(sh[(l ? kLumaWeightL1 : kLumaWeightL0) + i]);
        const int32_t o = static_cast<int8_t>(sh[(l ? kLumaOffsetL1 : kLumaOffsetL0) + i]);
        int32_t cw[2], co[2];
        // k is 0 for Cb and 1 for Cr. For reference 1 the Cr weight is byte 2 * 1 + 1 = 3 of its
        // table, and the Cr offset is at byte 4 + 2 = 6.
        for (uint32_t k = 0; k < 2; ++k) {
            cw[k] = static_cast<int8_t>(sh[(l ? kChromaWeightL1 : kChromaWeightL0) + 2 * i + k]);
            co[k] = static_cast<int16_t>(orvoGet16(sh, (l ? kChromaOffsetL1 : kChromaOffsetL0) + 4 * i + 2 * k));
        }
        auto weightWord = [](int32_t weight, int32_t offset) {
            return slot_weight::kOffset.Put(static_cast<uint32_t>(offset)) |
                   slot_weight::kWeight.Put(static_cast<uint32_t>(weight));
        };
        const uint32_t words = kPageWordSlotWeights + slot_weight::kWords * d;
        put(kPicturePage, words + slot_weight::kLuma, weightWord(w, o));
        put(kPicturePage, words + slot_weight::kCb, weightWord(cw[0], co[0]));
        put(kPicturePage, words + slot_weight::kCr, weightWord(cw[1], co[1]));
        // The inverse comes from the luma weight, offset and denominator alone; the chroma values
        // have no part in it.
        const sHevcInverseWeight v = HevcInverseWeight(w, o, denom);
        put(kIntraInverseWeight, d, v.m);
        put(kRcrInverseScale, d, v.k);
        if (!mPipe.lrmeStage) put(kLowResWeight, d, v.m);
    }
}

// The picture page, each word kept in the context's image.
void CHEVCController::ProgramPicturePage(uint32_t ctx, const uint8_t* sh) {
    using namespace hevc_slice;
    uint32_t* img = mProg.image[ctx & 1];
    // Writes through this helper are remembered in the context's image. The chroma QP list,
    // reference counts, QP and slot weights go straight to the registers and leave no copy there.
    auto page = [&](uint32_t j, uint32_t v) {
        img[j] = v;
        put(kPicturePage, j, v);
    };
    const uint32_t code = static_cast<uint32_t>(mPipe.search.current);
    // Adds to the collocated bit that ProgramCollocated stored in the image, so it depends on that
    // method having run for this same context.
    page(kPageWordMode, img[kPageWordMode] | page_mode::kIdrPeriod.Put(mPipe.idrPeriod != 0) | page_mode::kOn.Put(1) |
                            page_mode::kSearchCode.Put(code));
    Print("HEVC PIPE:: sps->pic_width_in_luma_samples %d sps->pic_height_in_luma_samples %d\n", mValues.width,
          mValues.height);
    page(kPageWordSize, picSizeWord(mValues.width, mValues.height, false));
    Print("HEVC PIPE:: PicSizeInMbs.all %x\n", img[kPageWordSize]);
    const uint32_t dl = orvoGet32(mSps, hevc_sps::kBitDepthLuma), dc = orvoGet32(mSps, hevc_sps::kBitDepthChroma);
    Print("HEVC PIPE:: sps->bit_depth_luma_minus8 %d sps->bit_depth_chroma_minus8 %d\n", dl, dc);
    page(kPageWordBitDepth, page_bit_depth::kLuma.Put(dl) | page_bit_depth::kChroma.Put(dc));
    Print("HEVC PIPE:: BitDepth.all %x\n", img[kPageWordBitDepth]);
    page(kPageWordSps, mValues.imageWord3);
    Print("HEVC PIPE:: SPS.all %x\n", img[kPageWordSps]);
    // Chroma QP offsets of the slice's PPS; an id none of the stream's
    // sets carries (index past them) programs 0.
    const uint32_t k = mProg.ppsIndex;
    // Two cases give an offset of 0: an index beyond the table, and an entry the host left
    // unfilled. Without the second test the fill pattern itself would be put into the offset
    // field.
    auto offset = [&](uint32_t at) {
        if (k >= orvo_init::kMaxPpsQpOffsets) return 0u;
        const uint32_t v = orvoGet32(mPps, at + 4 * k);
        return v == kUnsetPpsWord ? 0u : v;
    };
    using page_chroma_qp::kCb, page_chroma_qp::kCr;
    // The two offset fields are masked out of the stream's prepared word first, since Put on top
    // of old bits would mix both values. The remaining PPS bits pass through unchanged.
    const uint32_t w4 = (mValues.imageWord4 & ~(kCb.Mask() | kCr.Mask())) | kCb.Put(offset(hevc_pps::kCbQpOffset)) |
                        kCr.Put(offset(hevc_pps::kCrQpOffset));
    page(kPageWordPps, w4);
    Print("HEVC PIPE:: PPS.all %x\n", w4);
    for (uint32_t n = 0; n < kPageChromaQpListWords; ++n)
        put(kPicturePage, kPageWordChromaQpList + n,
            kCb.Put(orvoGet32(mPps, hevc_pps::kCbQpOffsetList + 4 * n)) |
                kCr.Put(orvoGet32(mPps, hevc_pps::kCrQpOffsetList + 4 * n)));
    page(kPageWordSlice, SliceWord(sh));
    Print("HEVC PIPE:: SliceHeader.all %x\n", img[kPageWordSlice]);
    put(kPicturePage, kPageWordRefs,
        page_refs::kL0.Put(orvoGet32(sh, kNumRefIdxL0)) | page_refs::kL1.Put(orvoGet32(sh, kNumRefIdxL1)) |
            page_refs::kColocatedRef.Put(orvoGet32(sh, kCollocatedRefIdx)));
    put(kPicturePage, kPageWordQp, page_qp::kQp.Put(mPipe.qp));
    // Replays the tail words as the context's image holds them; this method does not compute them.
    for (uint32_t n = kPageWordTail; n < kPageWordTail + kPageTailWords; ++n) put(kPicturePage, n, img[n]);
}

// The slice word of the picture page.
uint32_t CHEVCController::SliceWord(const uint8_t* sh) const {
    namespace ps = page_slice;
    // Flags are read as single bytes, while the slice type and merge count are 32-bit words of the
    // record. Sign hiding is the one field here that comes from the PPS and not from the slice.
    return ps::kDependent.Put(sh[hevc_slice::kDependent]) | ps::kSliceType.Put(orvoGet32(sh, hevc_slice::kSliceType)) |
           ps::kTemporalMvp.Put(sh[hevc_slice::kTemporalMvp]) | ps::kSaoLuma.Put(sh[hevc_slice::kSaoLuma]) |
           ps::kSaoChroma.Put(sh[hevc_slice::kSaoChroma]) | ps::kMvdL1Zero.Put(sh[hevc_slice::kMvdL1Zero]) |
           ps::kSignHiding.Put(mPps[hevc_pps::kSignHiding]) | ps::kCabacInit.Put(sh[hevc_slice::kCabacInit]) |
           ps::kColocatedFromL0.Put(sh[hevc_slice::kCollocatedFromL0]) |
           ps::kFiveMinusMaxMerge.Put(orvoGet32(sh, hevc_slice::kFiveMinusMaxMerge)) |
           ps::kCuChromaQpOffset.Put(sh[hevc_slice::kCuChromaQpOffset]);
}

// Lambda modulation: the tables once, the per-reference switch for at
// most the four reference sets the mode decision has.
void CHEVCController::ProgramLambdaModulation() {
    // One entry per QP, written in the same loop as the two mode decision tables, whose values are
    // calculated.
    static constexpr uint16_t kMeLambdaMod[kLambdaQps] = {
        13,  13,  13,   13,   13,   13,   13,   13,   13,   13,   13,   13,   13,   15,   16,   18,
        21,  23,  26,   29,   33,   37,   41,   46,   52,   58,   66,   74,   83,   93,   104,  117,
        131, 147, 165,  185,  208,  233,  262,  294,  330,  371,  416,  467,  524,  588,  660,  741,
        832, 934, 1048, 1176, 1321, 1482, 1664, 1868, 2096, 2353, 2641, 2965, 3328, 3735, 4193, 4706};
    const uint32_t refs = mProg.maxRefFrames > kMaxRefSlots ? kMaxRefSlots : mProg.maxRefFrames;
    // With modulation off, the switches are cleared on every full programming, so a setting left
    // from before does not stay active. The tables are not needed and are left alone.
    if (!mProg.lambdaMod) {
        put(kRcrLambdaOn, 0);
        for (uint32_t n = 0; n < refs; ++n) put(kIntraLambdaSwitch, n, 0);
        return;
    }
    // The flag lives in mProg, so later pictures skip three register writes per QP and refresh
    // just the switches below.
    if (!mProg.lambdaTablesWritten) {
        mProg.lambdaTablesWritten = 1;
        for (uint32_t q = 0; q < kLambdaQps; ++q) {
            put(kMdLambdaSse, q, kMdLambdaSseValue.Put(HevcMdLambdaSse(0, q)));
            put(kMdLambdaSad, q, HevcMdLambdaSad(0, q));
            put(kMeLambdaTable, q, kMeLambdaValue.Put(kMeLambdaMod[q]));
        }
    }
    // Bit 2 of qpModLambdaFlags is given to each reference set. With fixedPRps the switches are
    // not written here at all.
    if (!mPipe.fixedPRps)
        for (uint32_t n = 0; n < refs; ++n) put(kIntraLambdaSwitch, n, (mProg.qpModLambdaFlags >> 2) & 1);
}

// The channels' FIFO placements, written on every full programming.
void CHEVCController::ProgramFifos() {
    using namespace buffer_channel;
    for (const ChannelFifo& f : kChannelFifos) {
        orvo::Write32(f.channel + kFifoPlace, f.place);
        orvo::Write32(f.channel + kFifoDepth, f.depth);
    }
    // The reconstruction channels have their own register layout with a third, spill word, hence
    // the second table.
    for (const ChannelFifo& f : kReconFifos) {
        orvo::Write32(f.channel + recon_channel::kFifoPlace, f.place);
        orvo::Write32(f.channel + recon_channel::kFifoDepth, f.depth);
        orvo::Write32(f.channel + recon_channel::kFifoSpill, f.spill);
    }
}

// The result, entropy and search-source channels' FIFO placements (after
// the reconstruction's programming).
void CHEVCController::ProgramResultFifos(const uint8_t* pic) {
    using namespace buffer_channel;
    const bool inPipe = !mPipe.lrmeStage;
    for (const ChannelFifo& f : kEntropyFifos) {
        orvo::Write32(f.channel + kFifoPlace, f.place);
        orvo::Write32(f.channel + kFifoDepth, f.depth);
    }
    if (inPipe) {
        putWord(kSearchSource, picture_channel::kFifoPlace, kSearchSourceFifo.place);
        putWord(kSearchSource, picture_channel::kFifoDepth, kSearchSourceFifo.depth);
        // Written with its control word here because this is part of the full programming;
        // setPipe4PFrame calls the same method without it.
        ProgramLowResCopy(pic, true);
    }
    for (uint32_t i = 0; i < kResultIn.count; ++i) {
        // Consecutive channels get adjacent places: 0x10 apart in the FIFO and 4 apart in the
        // queue, matching the lengths passed to FifoWord, so they do not overlap.
        putWord(kResultIn, i, kFifoPlace, FifoWord(kResultInFifo + 0x10 * i, 0x10));
        putWord(kResultIn, i, kFifoDepth, FifoWord(kResultInQueue + 4 * i, 4));
        if (!inPipe) continue;
        // The outputs are packed 8 apart, starting at 8 for channel 0 and 16 for channel 1.
        putWord(kResultOut, i, kFifoPlace, FifoWord(8 * (i + 1), 8));
        putWord(kResultOut, i, kFifoDepth, FifoWord(kResultOutQueue + 4 * i, 4));
    }
}

// The pipe's picture words: format, sizes in every stage, the
// references' count and the QP.
void CHEVCController::ProgramPictureWords(const uint8_t* sh) {
    using namespace picture_format;
    const bool inPipe = !mPipe.lrmeStage, second = mValues.secondEngine != 0;
    // The record holds bit depth minus 8, so any nonzero value means samples deeper than 8 bits.
    const uint32_t deep = orvoGet32(mSps, hevc_sps::kBitDepthLuma) != 0,
                   deepC = orvoGet32(mSps, hevc_sps::kBitDepthChroma) != 0;
    // This register takes search code 7 as 0, whereas the picture page gets the code unchanged.
    const uint32_t code = mPipe.search.current == 7 ? 0 : static_cast<uint32_t>(mPipe.search.current);
    put(kPictureFormat, kEnable.Put(1) | kDeepLuma.Put(deep) | kDeepChroma.Put(deepC) |
                            kWidePicture.Put(mValues.widePicture) | kHevc.Put(1) |
                            kSliceType.Put(orvoGet32(sh, hevc_slice::kSliceType)) |
                            kChromaFormat.Put(mValues.chromaFormat) | kSearchCode.Put(code));
    const uint32_t size = picSizeWord(mValues.width, mValues.height, false);
    put(kPictureSize, size);
    if (inPipe) put(kPictureSizeNarrow, picSizeWord(mValues.width, mValues.height, true));
    Print("HEVC COMMON:: slice->num_ref_idx_l0_active_minus1 %d slice->num_ref_idx_l1_active_minus1 %d\n",
          orvoGet32(sh, hevc_slice::kNumRefIdxL0), orvoGet32(sh, hevc_slice::kNumRefIdxL1));
    sHevcProgram& p = mProg;
    for (uint32_t s = 0; s < kMaxRefSlots; ++s) {
        // Clears the slots for the new picture, keeping the low-resolution bits if that result is
        // to be reused. It has to happen before ProgramReferences, which builds its descriptors
        // and controls on these values.
        p.descriptor[s] = p.keepLowRes ? p.descriptor[s] & ref_descriptor::kKeptLowRes : 0;
        p.lumaControl[s] = p.chromaControl[s] = ref_descriptor::kOn;
    }
    putMe(kMePictureSize.offset, size, second);
    if (inPipe) {
        putMe(kMePictureSizeInPipe.offset, size, second);
        put(kLowResPictureSize, size);
    }
}

// The intra stage's QP and reference counts.
void CHEVCController::ProgramQpRefs(const uint8_t* sh) {
    using namespace intra_qp_refs;
    // The counts go out as stored in the slice record, that is minus one.
    put(kIntraQpRefs, kQp.Put(mPipe.qp) | kL0.Put(orvoGet32(sh, hevc_slice::kNumRefIdxL0)) |
                          kL1.Put(orvoGet32(sh, hevc_slice::kNumRefIdxL1)));
}

// The full programming of a run. Order matters in several places: the picture words reset the
// slots before the references fill them, the references come before the weights that read them
// back, and the data channels come before the picture page that adds to their mode bit. The
// context word with go and the kicks follow once the channels and pages are set.
void CHEVCController::setPipe(uint32_t ctx, uint32_t secondContext, const uint8_t* pic) {
    Print("+ CHEVCController::SetPipe\n");
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    sHevcProgram& p = mProg;
    const bool inPipe = !mPipe.lrmeStage, restart = c.restart != 0;
    const uint8_t* sh = c.slice;
    put(kPipeReset, 1);
    if (inPipe) put(kLowResReset, 1);
    ProgramFifos();
    // Just the fast-simulation field is replaced, as the register is shared with other settings.
    if (mPipe.fastSim) replaceField(kFastSimContext, kFastSimContextBit, ctx & 1);
    ProgramNeighbourRows(restart);
    ProgramPictureWords(sh);
    ProgramLowResResults(true);
    ProgramReferences(c, pic);
    ProgramQpRefs(sh);
    ProgramRunRows(c);
    ProgramSource(pic, true);
    ProgramOverrideAndStats(restart, true);
    // With fixedPRps the index keeps the 0 that SetUpProgram gave it. The result is used by
    // ProgramPicturePage, which therefore has to come later.
    if (!mPipe.fixedPRps) p.ppsIndex = HevcPpsIndex(p.ppsIds, p.numPps, orvoGet32(sh, hevc_slice::kPpsId));
    if (mPipe.fastSim) {
        put(kRcrFastSimA, 0);
        put(kRcrFastSimB, 0);
    }
    // The parameter pages are skipped when the host lets them be reused and this run covers the
    // whole picture. A partial run writes them again, and the fast simulation does so regardless.
    if (mPipe.fastSim || !(mPipe.paramReuse && c.contextHeight >= mPipe.picHeightInMb)) SetStageParams(ctx, c);
    ProgramReconstruction(pic);
    ProgramResultFifos(pic);
    ProgramDataChannels(ctx, c, pic, true);
    if (inPipe)
        for (uint32_t s = 0; s < kMaxRefSlots; ++s)
            putWord(kRefLowRes, s, buffer_channel::kFifoDepth, kLowResRefFifo[s]);
    put(kIntraClear, 0);
    ProgramWeights(sh);
    // Global motion of the stage's search, for each set it found.
    if (!inPipe && p.keepLowRes) {
        // A search set counts as found when its slot holds a reference, so this check needs the
        // descriptors from ProgramReferences.
        const bool valid[2] = {(p.descriptor[0] & ref_descriptor::kOn) != 0,
                               (p.descriptor[1] & ref_descriptor::kOn) != 0};
        OrvoProgramGlobalMv(mLrme.motion, valid, mValues.secondEngine != 0);
    }
    if (mPipe.fastSim && !p.fwOverride && !p.overrideByte) orvo::SetBits(kOverrideFastSim.offset, kOverrideFastSimOff);
    ProgramPicturePage(ctx, sh);
    // A large all-intra picture clears the reconstruct bit, in line with ProgramReconstruction
    // turning its channels off.
    if (inPipe) replaceField(kPipeOptions, pipe_options::kReconstruct, !mPipe.largeIntraOnly);
    orvo::SetBits(kPipeOptions.offset, pipe_options::kHevcDone.Put(1));
    put(kEntropyGo, kEntropyGoRun);
    put(kContextWord, ContextWord(ctx, secondContext, true));
    StartStagesMcpus(c);
    ProgramLambdaModulation();
    Kick(ctx, orvoGet32(sh, hevc_slice::kSliceType), true);
    Print("- CHEVCController::SetPipe\n");
}

// The context word: the context, whether it is the picture's second, a
// stage run, and go.
uint32_t CHEVCController::ContextWord(uint32_t ctx, uint32_t secondContext, bool go) const {
    using namespace context_word;
    // A large all-intra picture is flagged as a stage run even if no separate low-resolution stage
    // exists.
    const uint32_t stageRun = mPipe.largeIntraOnly ? 1 : mPipe.lrmeStage;
    return kContext.Put(ctx & 1) | kSecond.Put(secondContext & 1) | kStageRun.Put(stageRun) | kGo.Put(go);
}

// The stages' parameter pages: mode decision, motion search,
// reconstruction and (with a reconstruction) the loop filter.
void CHEVCController::SetStageParams(uint32_t ctx, const sHevcPipeContext& c) {
    const sHevcStageInputs in = StageInputs(c);
    SetMdFwParams(in);
    SetMeFwParams(in, ctx);
    SetRcrFwParams(in);
    if (!mPipe.largeIntraOnly) SetBefFwParams(c, in);
}

// The neighbour channels of a restart run: a row's bytes and the rows
// before the run (the writers one row further).
void CHEVCController::ProgramNeighbourRows(bool restart) {
    using namespace buffer_channel;
    // r counts 64-line rows, four of the 16-line units. At 1920 wide and rowInit 32, r is 8 and an
    // info row is 60 * 192 = 11520 bytes, so the reader starts at 7 * 11520 = 80640 and the writer
    // at 92160. A first run, or a restart within the first 64 lines, gets zeros.
    const uint32_t ctbs = ceil32(mValues.width), r = mPipe.rowInit >> 2, px = mValues.nbrPixelBytes;
    const bool on = restart && r > 0;
    const uint32_t infoRow = ctbs * kCtuNbrInfoBytes, pixelRow = px * ctbs;
    putWord(kNbrInfoIn, kRowBytes, on ? infoRow : 0);
    putWord(kNbrInfoIn, kRowOffset, on ? infoRow * (r - 1) : 0);
    putWord(kNbrPixelsIn, kRowBytes, on ? pixelRow : 0);
    putWord(kNbrPixelsIn, kRowOffset, on ? pixelRow * (r - 1) : 0);
    putWord(kNbrInfoOut, kRowBytes, on ? infoRow : 0);
    putWord(kNbrInfoOut, kRowOffset, on ? infoRow * r : 0);
    putWord(kNbrPixelsOut, kRowBytes, on ? pixelRow : 0);
    putWord(kNbrPixelsOut, kRowOffset, on ? pixelRow * r : 0);
}

void CHEVCController::ProgramLowResCopy(const uint8_t* pic, bool withControl) {
    using namespace buffer_channel;
    const uint32_t addr = get(pic, hevc_pic::kLowResScaled);
    Print("HEVC COMMON:: low_res_scaled_luma_addr :%08x\n", addr);
    // A width of 1920 makes 120 block columns and 30 groups of four, so a row is 30 * 0x100 = 7680
    // bytes, the same as HevcLowResPitch. A restart at rowInit 32 skips 8 such rows, 61440 bytes.
    const uint32_t groups = (((((mProg.width + 31) >> 4) & ~1u) + 3) >> 2);
    putWord(kLowResCopy, kAddress, addr + (mPipe.rowInit >> 2) * groups * kLowResCopyRowBytes);
    putWord(kLowResCopy, kSize, HevcLowResPitch(mProg.width));
    if (withControl && !mPipe.largeIntraOnly) {
        putWord(kLowResCopy, kControl, kChannelEnable);
        putWord(kLowResCopy, kContextWordB, 0);
    }
}

// The micro-CPUs' blocks (on the fast simulation their six control words
// go at once), or the stages' own start without them.
void CHEVCController::StartStagesMcpus(const sHevcPipeContext& c) {
    // With micro-CPUs, ConfigureMCPUs sets up their blocks, and the fast simulation needs the
    // extra start words. Without them the intra stage is started directly, except on the fast
    // simulation.
    if (mPipe.useMcpu) {
        ConfigureMCPUs(c);
        if (mPipe.fastSim)
            for (const Reg& r : kMcpuFastStart) put(r, 1);
    } else {
        ConfigureNoMCPUs(c);
        if (!mPipe.fastSim) put(kIntraGo, kIntraGoRun);
    }
}

// The motion search's engines (not for an I slice), then the pipe.
void CHEVCController::Kick(uint32_t ctx, uint32_t sliceType, bool full) {
    const bool second = mValues.secondEngine != 0;
    if (sliceType != kSliceI) {
        if (full)
            for (const Reg& r : kMeEngineArm) putMe(r.offset, kMeEngineArmed, second);
        for (uint32_t e = 0; e < kMeEngineGo.count; ++e) putMe(kMeEngineGo.At(e), kMeEngineRun, second);
    }
    // The pipe kick and the low-resolution start are left out for a separate stage run and for a
    // large all-intra picture.
    if (!mPipe.largeIntraOnly && !mPipe.lrmeStage) {
        put(kPipeKick, pipe_kick::kContext.Put(ctx & 1) | pipe_kick::kGo.Put(1));
        put(kLowResGo, kLowResGoRun);
    }
}

// A reference slot's channels on the reduced programming.
void CHEVCController::ProgramFastRefChannels(uint32_t i, const uint8_t* a, bool pairCode) {
    using namespace hevc_pic;
    // Slot and list 0 index are the same number here, and no descriptor is written: those from the
    // last full programming still apply, because PFastPath requires an unchanged reference count.
    const uint32_t cf = mValues.chromaFormat;
    auto luma = [&](uint32_t s) {
        putWord(kRefLuma, s, ref_channel::kAddressLsb, get(a, kRefLumaLsb));
        putWord(kRefLuma, s, ref_channel::kPitch, HevcLumaPitch(mProg.width, mValues.bitDepth));
        putWord(kRefLuma, s, ref_channel::kAddressMsb, get(a, kRefLumaMsb));
        putWord(kRefLuma, s, ref_channel::kFormat, kLumaFormatWord);
    };
    luma(i);
    // For search codes 4 and 5 slot 1 repeats the luma reference, matching the mirrored slot of
    // ProgramReferences.
    if (pairCode) luma(1);
    if (cf) putWord(kRefChroma, i, ref_channel::kAddressLsb, get(a, kRefChromaLsb));
    putWord(kRefChroma, i, ref_channel::kFormat, (cf != 0) | kChromaFormatWord);
    putWord(kRefChroma, i, ref_channel::kAddressMsb, get(a, kRefChromaMsb));
    putWord(kRefChroma, i, ref_channel::kPitch, HevcChromaPitch(mProg.width, mValues.bitDepth, cf));
    putWord(kRefChroma, i, ref_channel::kControl, (cf != 0) | ref_channel::kChromaControlP);
    if (!mPipe.lrmeStage) {
        putWord(kRefLowRes, i, buffer_channel::kAddress, get(a, kRefLowResAddr));
        putWord(kRefLowRes, i, buffer_channel::kSize, HevcLowResPitch(mProg.width));
    }
}

// Writes what changes between two like P pictures: addresses, rows, QP and parameters. The reset,
// FIFO places, picture words, descriptors, weights and most of the picture page stay as the last
// full programming left them, so a setting that can vary from picture to picture has to be added
// here or ruled out in PFastPath.
void CHEVCController::setPipe4PFrame(uint32_t ctx, uint32_t secondContext, const uint8_t* pic) {
    Print("+ CHEVCController::setPipe4PFrame\n");
    sHevcPipeContext& c = *mPipe.ctx[ctx];
    const bool inPipe = !mPipe.lrmeStage;
    // The context is selected without go first, and the same word is written again with go once
    // the programming is done.
    put(kContextWord, ContextWord(ctx, secondContext, false));
    // Passing false is right here and for the override offsets below, because PFastPath turns down
    // restart runs.
    ProgramNeighbourRows(false);
    ProgramLowResResults(false);
    const uint32_t l0 = mPipe.search.l0 > kMaxRefSlots ? kMaxRefSlots : mPipe.search.l0;
    const bool pairCode = mPipe.search.current == 4 || mPipe.search.current == 5;
    for (uint32_t i = 0; i < l0; ++i) ProgramFastRefChannels(i, pic + hevc_pic::kRefAddr + 4 * i, pairCode);
    const uint8_t* sh = c.slice;
    ProgramQpRefs(sh);
    ProgramRunRows(c);
    ProgramSource(pic, true);
    ProgramOverrideAndStats(false, false);
    SetStageParams(ctx, c);
    if (!mPipe.largeIntraOnly) ProgramReconstruction(pic);
    if (inPipe) ProgramLowResCopy(pic, false);
    ProgramDataChannels(ctx, c, pic, false);
    // Of the picture page, this is the one word the reduced form refreshes; the slice's other
    // decisions are taken as unchanged.
    put(kPicturePage, kPageWordQp, page_qp::kQp.Put(mPipe.qp));
    put(kEntropyGo, kEntropyGoRun);
    put(kContextWord, ContextWord(ctx, secondContext, true));
    StartStagesMcpus(c);
    Kick(ctx, orvoGet32(sh, hevc_slice::kSliceType), false);
    Print("- CHEVCController::setPipe4PFrame\n");
}

// The reduced programming: a P picture after a P picture of the same
// client, mode and parameters, in one run, without a stage of its own.
bool CHEVCController::PFastPath(const sHevcPipeContext& c, const uint8_t* pic, bool sameClient) {
    // Must be called once for each run, in order, since it compares the picture with the state
    // left by the previous call and then replaces that state.
    const uint32_t type = orvoGet32(c.frameInfo, kFiFrameType), coding = orvoGet32(pic, hevc_pic::kRcCodingType);
    const bool fast = !mPipe.fastSim && pic[hevc_pic::kFastPathAllowed] && type == 1 && mPrevFrameType == 1 &&
                      orvoGet32(pic + kFrameInfo, kHierarchicalMode) == 2 && mPipe.search.l0 == mPrevL0 && !c.restart &&
                      sameClient && !mPipe.lrmeStage && coding == mPrevCodingType && mPipe.search.current != 7 &&
                      !mProg.keepLowRes;
    mPrevFrameType = type;
    mPrevCodingType = coding;
    mPrevL0 = mPipe.search.l0;
    return fast;
}

// Copies the sequence's settings out of the host's parameter block, so later pictures read mProg
// and not that block. It belongs before the first picture is programmed, which relies on the
// sizes, buffers and switches held there.
void CHEVCController::SetUpProgram(const uint8_t* vp) {
    using namespace hevc_program_vp;
    sHevcProgram& p = mProg;
    p.width = orvoGet32(vp, hevc_program_vp::kWidth);
    p.height = orvoGet32(vp, hevc_program_vp::kHeight);
    for (uint32_t i = 0; i < 5; ++i) {
        p.outputs[i] = orvoGet32(vp, kOutputs + 4 * i);
        p.outputSizes[i] = orvoGet32(vp, kOutputSizes + 4 * i);
    }
    // Ordered as TakePictureBuffers indexes them, by 2 * pair + context.
    for (uint32_t i = 0; i < 4; ++i) p.entropySizes[i] = orvoGet32(vp, kEntropySizes + 4 * i);
    p.tempBuffers[0] = orvoGet32(vp, kTempBuffers);
    p.tempBuffers[1] = orvoGet32(vp, kTempBuffers + 4);
    p.tempSize = orvoGet32(vp, kTempSize);
    p.selStats = orvoGet32(vp, kSelStats);
    p.fwOverride = vp[kFwOverride];
    p.numFpCpuCand = orvoGet32(vp, kNumFpCpuCand);
    p.maxRefFrames = orvoGet32(vp, kMaxRefFrames);
    p.lowResOptionB = vp[kLowResOptionB];
    p.lowResOptionD = vp[kLowResOptionD];
    p.lowResOptionE = orvoGet16(vp, kLowResOptionE);
    p.altSource = vp[kAltSource];
    p.lambdaMod = vp[kLambdaMod];
    p.qpModLambdaFlags = orvoGet32(vp, kQpModLambdaFlags);
    p.stitching = vp[kStitching];
    p.numPps = orvoGet32(vp, orvo_init::kNumPps);
    for (uint32_t i = 0; i < 9; ++i) p.ppsIds[i] = orvoGet32(vp, orvo_init::kPpsIds + 4 * i);
    // Starts at the first PPS; setPipe changes it per slice unless the stream has fixedPRps.
    p.ppsIndex = 0;
    // Comes after the width, height and selStats are stored, because the method derives values
    // from those three.
    SetUpStageSwitches(vp);
    p.hwVersion = orvo::Read32(kHwVersion.offset);
}

// The switches and parameters of the stages' pages and the micro-CPUs'
// blocks.
void CHEVCController::SetUpStageSwitches(const uint8_t* vp) {
    using namespace hevc_program_vp;
    sHevcProgram& p = mProg;
    p.qpMod = vp[kQpMod];
    p.externalQp = vp[kExternalQp];
    p.noBipred = vp[kNoBipred];
    p.disableIntra = vp[kDisableIntra];
    p.lowResStatMode = vp[kLowResStatMode];
    // Just the low 16 bits are an option for the mode decision; the upper half of the word is
    // dropped.
    p.mdParamOption = orvoGet32(vp, kMdParamOption) & 0xFFFF;
    p.skipMode = orvoGet16(vp, kSkipMode);
    p.meFullPelLambda = orvoGet32(vp, kMeFullPelLambda);
    p.meSubPelLambda = orvoGet32(vp, kMeSubPelLambda);
    p.meLowResLambda = orvoGet32(vp, kMeLowResLambda);
    p.inputBitDepth = vp[kInputBitDepth];
    p.saoEnable = orvoGet32(vp, kSaoEnable);
    p.saoOffsetLuma = orvoGet32(vp, kSaoOffsetLuma);
    p.saoOffsetChroma = orvoGet32(vp, kSaoOffsetChroma);
    p.saoEoBo = orvoGet32(vp, kSaoEoBo);
    for (uint32_t i = 0; i < 15; ++i) p.paramBlock[i] = orvoGet32(vp, kParamBlock + 4 * i);
    // Derived from selStats, which SetUpProgram has to have stored by now.
    p.perMbLumaVar = (p.selStats >> 27) & 1;
    const uint32_t ox = orvoGet32(vp, kVisibleX), oy = orvoGet32(vp, kVisibleY), vw = orvoGet32(vp, kVisibleWidth),
                   vh = orvoGet32(vp, kVisibleHeight);
    // A visible width or height of 0 means none was given and does not count as a difference. For
    // a coded size of 1920x1088, a visible height of 1080 sets the flag, and so does any nonzero
    // offset.
    p.visibleDiffers = ox || oy || (vw && vw != p.width) || (vh && vh != p.height);
    p.visibleX = ox;
    p.visibleY = oy;
    p.visibleWidth = vw;
    p.visibleHeight = vh;
    p.maxMvs = orvoGet32(vp, kMaxMvs);
    p.skipThreshold = vp[kSkipThreshold];
    p.qpModChroma = vp[kQpModChroma];
    p.mbInputCtrl = vp[kMbInputCtrl];
    p.qpModOptionA = vp[kQpModOptionA];
    p.qpModOptionB = vp[kQpModOptionB];
    p.qpModOptionC = vp[kQpModOptionC];
    p.flatArea = vp[kFlatArea];
    p.flatAreaOptionA = vp[kFlatAreaOptionA];
    p.perceptual = vp[kPerceptual];
    p.hevcOption = orvoGet32(vp, kHevcOption);
    p.sourceFormat = orvoGet32(vp, kSourceFormat);
}
