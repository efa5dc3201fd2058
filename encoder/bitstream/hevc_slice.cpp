/*
 * Builds one HEVC slice segment header from the host's slice record and the sequence, picture and
 * reference-set records. The entry point at the bottom resolves which short-term set applies,
 * places a set of the slice's own behind the sequence's sets, counts the usable references and
 * validates the records before it creates a writer. Helpers then emit the syntax in bitstream
 * order: references, inter prediction, filters and the closing part, of which a dependent segment
 * gets just the last. They share a Context and also store some resolved values back into the slice
 * record. The bytes reach header_data only if they fit.
 */
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/bitstream/record_fields.h"
#include "framework/log/logger.h"

using namespace hevc_slice;
using orvo_record::s32;
using orvo_record::u16;
using orvo_record::u32;

namespace {

// Offsets in the reference-set record. The slice's short-term part has its flag at 0, an index at
// 4 and its own set at 8, so 25312 + 8 + 388 = 25708, where the long-term part begins.
constexpr uint32_t kSliceShortTerm = 25312, kSliceLongTerm = 25708;
// The record's numbering of slice types, not the coded one; kCoded converts it when slice_type is
// written.
constexpr uint32_t kP = 0, kB = 1, kI = 2;

// Returns false so that a check can log and fail in one expression; callers that return a length
// turn it into 0 with a comma.
bool refuse(const char* what, int64_t value) {
    CLogger::Print("ORVO ERROR: HEVC slice header refused: %s %lld\n", what, static_cast<long long>(value));
    return false;
}
// Folds a nonzero byte to 1, so flags can be summed and written into one-bit fields.
uint32_t f8(const uint8_t* r, uint32_t at) { return r[at] != 0; }
int8_t s8(const uint8_t* r, uint32_t at) { return static_cast<int8_t>(r[at]); }
// Width of an index below v, the smallest n with 2^n >= v: 5 gives 3, 4 gives 2, and both 0 and 1
// give 0. The search stops at 32.
uint32_t ceilLog2(uint64_t v) {
    uint32_t n = 0;
    while (n < 32 && (uint64_t{1} << n) < v) ++n;
    return n;
}
const uint8_t* set(const uint8_t* rps, uint32_t i) { return rps + hevc_rps::kSets + i * hevc_rps::kSetBytes; }
uint32_t deltaPocs(const uint8_t* st) { return u32(st, hevc_rps::kNumNegative) + u32(st, hevc_rps::kNumPositive); }

// The pictures the slice's references may use.
uint32_t numPocTotalCurr(const uint8_t* rps, uint32_t current) {
    using namespace hevc_rps;
    const uint8_t* st = set(rps, current);
    uint32_t n = 0;
    // Set 0 has no earlier set to be predicted from, so its prediction flag is ignored.
    if (current && f8(st, kInterPred)) {
        const uint8_t* ref = HevcPredictionReference(rps, current);
        // A predicted set has one flag per picture of its reference set plus one: 3 pictures there
        // mean 4 flags here. Without a reference nothing is counted, and setFits refuses the set
        // later.
        const uint32_t refs = ref ? u32(ref, kNumDeltaPocs) + 1 : 0;
        for (uint32_t j = 0; j < refs && j < 17; ++j) n += f8(st, kUsedByCurr + j);
    } else {
        // The count is taken before check has run, so these loops carry their own limit of 16
        // instead of relying on the stored counts.
        for (uint32_t i = 0; i < u32(st, kNumNegative) && i < 16; ++i) n += f8(st, kUsedS0 + i);
        for (uint32_t i = 0; i < u32(st, kNumPositive) && i < 16; ++i) n += f8(st, kUsedS1 + i);
    }
    const uint8_t* lt = rps + kSliceLongTerm;
    const uint32_t lts = u32(lt, 0) + u32(lt, 4);
    for (uint32_t i = 0; i < lts && i < 16; ++i) n += u32(lt, 232 + 4 * i) != 0;
    return n;
}

// Values resolved once per slice: the type in the record's numbering, the index of the short-term
// set in use, and the number of pictures it may reference. chromaArrayType is 0 for monochrome and
// for separately coded colour planes, which drops the chroma syntax.
struct Context {
    const uint8_t* sps;
    const uint8_t* pps;
    uint8_t* rps;
    uint32_t type, current, total, chromaArrayType;
};

// The set the slice uses stays within its arrays, and so does the set a
// predicted one names.
bool setFits(const uint8_t* rps, uint32_t s) {
    using namespace hevc_rps;
    const uint8_t* st = set(rps, s);
    // Each count is bounded before the sum, so the sum cannot wrap; 10 + 7 is refused although
    // both counts fit alone.
    auto plain = [](const uint8_t* t) {
        return u32(t, kNumNegative) <= 16 && u32(t, kNumPositive) <= 16 && deltaPocs(t) <= 16;
    };
    if (!s || !f8(st, kInterPred)) return plain(st);
    const uint8_t* ref = HevcPredictionReference(rps, s);
    // At most 15 pictures in the reference give 16 flags, just filling the bytes from kUsedByCurr
    // at 16 to kUseDelta at 32.
    return ref && u32(ref, kNumDeltaPocs) < 16;
}

bool check(const uint8_t* r, const Context& c) {
    if (c.type > 2) return refuse("slice_type", s32(r, kSliceType));
    // The counts are stored minus one: -1 is an empty list and 14 means 15 entries, whose 60 bytes
    // end list 0 at 356, where kModFlagL1 starts.
    if (s32(r, kNumRefIdxL0) < -1 || s32(r, kNumRefIdxL0) > 14) return refuse("num_ref_idx_l0", s32(r, kNumRefIdxL0));
    if (s32(r, kNumRefIdxL1) < -1 || s32(r, kNumRefIdxL1) > 14) return refuse("num_ref_idx_l1", s32(r, kNumRefIdxL1));
    if (c.type != kI && s32(r, kNumRefIdxL0) < 0) return refuse("empty list 0", -1);
    if (c.type == kB && s32(r, kNumRefIdxL1) < 0) return refuse("empty list 1", -1);
    if (u32(r, kNumEntryPoints) > kMaxEntryPoints) return refuse("num_entry_point_offsets", u32(r, kNumEntryPoints));
    // Without entry points offset_len_minus1 is not written (a row of its
    // own leaves it -1).
    if (u32(r, kNumEntryPoints) && u32(r, kOffsetLen) > 31) return refuse("offset_len_minus1", u32(r, kOffsetLen));
    for (uint32_t i = 0; i < u32(r, kNumEntryPoints); ++i) {
        const uint64_t e = u32(r, kEntryPoint + 4 * i);
        // Offsets are coded minus one in offset_len_minus1 + 1 bits. With a stored length of 7,
        // offset 256 is coded as 255 and fits, while 257 is refused. The shift is 64-bit because
        // the width can reach 32.
        if (e == 0 || e - 1 >= (uint64_t{1} << (u32(r, kOffsetLen) + 1)))
            return refuse("entry_point_offset", static_cast<int64_t>(e));
    }
    if (u32(r, kExtensionLength) > kMaxExtensionBytes) return refuse("extension length", u32(r, kExtensionLength));
    if (!setFits(c.rps, c.current)) return refuse("short-term set", c.current);
    // Multiplied in 64 bits so that large dimensions cannot wrap past the limit. The bound also
    // lets the later slice address use a 32-bit product and at most 20 bits.
    const uint64_t ctbs = uint64_t{u32(c.sps, 580)} * u32(c.sps, 584);
    if (ctbs == 0 || ctbs > (1u << 20)) return refuse("picture size in coding tree blocks", static_cast<int64_t>(ctbs));
    if (u32(c.rps + hevc_rps::kLongTerm, hevc_rps::kLtNum) > 32)
        return refuse("num_long_term_ref_pics_sps", u32(c.rps + hevc_rps::kLongTerm, hevc_rps::kLtNum));
    if (f8(c.pps, hevc_pps::kListsModification) && c.total > 4) return refuse("NumPocTotalCurr", c.total);
    const uint8_t* lt = c.rps + kSliceLongTerm;
    if (u32(lt, 0) + u32(lt, 4) > 16) return refuse("long-term pictures", u32(lt, 0) + u32(lt, 4));
    return true;
}

void predWeightTable(WriteBits* w, const uint8_t* r, const Context& c) {
    w->write_ue(r[kLumaDenom]);
    if (c.chromaArrayType) w->write_se(s8(r, kDeltaChromaDenom));
    struct List {
        int32_t count;
        uint32_t luma, chroma, dLuma, lumaOffset, dChroma, dChromaOffset;
    };
    const List lists[2] = {
        {s32(r, kNumRefIdxL0), kLumaFlagL0, kChromaFlagL0, kDeltaLumaWeightL0, kLumaOffsetL0, kDeltaChromaWeightL0,
         kDeltaChromaOffsetL0},
        {s32(r, kNumRefIdxL1), kLumaFlagL1, kChromaFlagL1, kDeltaLumaWeightL1, kLumaOffsetL1, kDeltaChromaWeightL1,
         kDeltaChromaOffsetL1},
    };
    for (uint32_t l = 0; l < (c.type == kB ? 2u : 1u); ++l) {
        const List& L = lists[l];
        // The syntax groups all luma flags of a list, then all chroma flags, and only then the
        // weights, so the loops cannot be merged.
        for (int32_t i = 0; i <= L.count; ++i) w->write_u(f8(r, L.luma + i), 1);
        if (c.chromaArrayType)
            for (int32_t i = 0; i <= L.count; ++i) w->write_u(f8(r, L.chroma + i), 1);
        for (int32_t i = 0; i <= L.count; ++i) {
            if (f8(r, L.luma + i)) {
                w->write_se(s8(r, L.dLuma + i));
                w->write_se(s8(r, L.lumaOffset + i));
            }
            if (c.chromaArrayType && f8(r, L.chroma + i))
                for (int j = 0; j < 2; ++j) {
                    // Cb and Cr lie side by side: entry 3 has its weights at bytes 6 and 7 and its
                    // 16-bit offsets at bytes 12 and 14.
                    w->write_se(s8(r, L.dChroma + 2 * i + j));
                    w->write_se(static_cast<int16_t>(u16(r, L.dChromaOffset + 4 * i + 2 * j)));
                }
        }
    }
}

void references(WriteBits* w, uint8_t* r, const Context& c) {
    using namespace hevc_sps;
    const uint8_t* sps = c.sps;
    const uint8_t* st = c.rps + kSliceShortTerm;
    const uint32_t n = u32(c.rps, hevc_rps::kNumShortTerm);
    w->write_u(u32(r, kPocLsb), u32(sps, kLog2MaxPocLsb) + 4);
    w->write_u(f8(st, 0), 1);
    // The slice's own set is read at index n, so it must already have been copied there. An index
    // into the sequence's sets is written only when there is a choice: 5 sets take 3 bits, a
    // single set none.
    if (!f8(st, 0)) HevcShortTermRefPicSet(w, c.rps, n);
    else if (n > 1) w->write_u(u32(st, 4), ceilLog2(n));
    const uint8_t* ltSps = c.rps + hevc_rps::kLongTerm;
    const uint8_t* lt = c.rps + kSliceLongTerm;
    if (f8(ltSps, hevc_rps::kLtPresent)) {
        const uint32_t spsCount = u32(ltSps, hevc_rps::kLtNum);
        if (spsCount > 0) w->write_ue(u32(lt, 0));
        w->write_ue(u32(lt, 4));
        // Pictures chosen from the sequence's long-term list come first and carry an index; the
        // rest carry their own POC bits and a used flag. The MSB fields follow for both kinds.
        for (uint32_t i = 0; i < u32(lt, 0) + u32(lt, 4); ++i) {
            if (i < u32(lt, 0)) {
                if (spsCount > 1) w->write_u(u32(lt, 72 + 4 * i), ceilLog2(spsCount));
            } else {
                w->write_u(u32(lt, 8 + 4 * i), u32(sps, kLog2MaxPocLsb) + 4);
                w->write_u(f8(lt, 136 + i), 1);
            }
            w->write_u(f8(lt, 152 + i), 1);
            if (f8(lt, 152 + i)) w->write_ue(u32(lt, 168 + 4 * i));
        }
    }
    if (f8(sps, hevc_sps::kTemporalMvp)) w->write_u(f8(r, hevc_slice::kTemporalMvp), 1);
}

void interPart(WriteBits* w, uint8_t* r, const Context& c) {
    const uint8_t* pps = c.pps;
    // A list 0 size that differs from the picture parameter set's default forces the override
    // flag, since a decoder would otherwise assume the default.
    if (s32(r, kNumRefIdxL0) != static_cast<int32_t>(u32(pps, hevc_pps::kNumRefIdxL0))) r[kOverride] = 1;
    if (c.type == kI) return;
    w->write_u(f8(r, kOverride), 1);
    if (f8(r, kOverride)) {
        w->write_ue(u32(r, kNumRefIdxL0));
        if (c.type == kB) w->write_ue(u32(r, kNumRefIdxL1));
    }
    if (f8(pps, hevc_pps::kListsModification) && c.total > 1) {
        // Each entry indexes the usable pictures, so 3 of them take 2 bits. With one picture there
        // is nothing to reorder and the syntax is absent.
        const uint32_t bits = ceilLog2(c.total);
        for (uint32_t l = 0; l < (c.type == kB ? 2u : 1u); ++l) {
            const uint32_t flagAt = l ? kModFlagL1 : kModFlagL0, at = l ? kListEntryL1 : kListEntryL0;
            w->write_u(f8(r, flagAt), 1);
            if (!f8(r, flagAt)) continue;
            for (int32_t i = 0; i <= s32(r, l ? kNumRefIdxL1 : kNumRefIdxL0); ++i) w->write_u(u32(r, at + 4 * i), bits);
        }
    }
    if (c.type == kB) w->write_u(f8(r, kMvdL1Zero), 1);
    if (f8(pps, hevc_pps::kCabacInitPresent)) w->write_u(f8(r, kCabacInit), 1);
    if (f8(r, kTemporalMvp) && f8(c.sps, hevc_sps::kTemporalMvp)) {
        if (c.type == kB) w->write_u(f8(r, kCollocatedFromL0), 1);
        // A P slice has only list 0, so the flag is not written and list 0 is implied. The index
        // follows only if that list has more than one entry.
        const bool fromL0 = c.type != kB || f8(r, kCollocatedFromL0);
        if (s32(r, fromL0 ? kNumRefIdxL0 : kNumRefIdxL1) > 0) w->write_ue(u32(r, kCollocatedRefIdx));
    }
    if ((f8(pps, hevc_pps::kWeightedPred) && c.type == kP) || (f8(pps, hevc_pps::kWeightedBipred) && c.type == kB))
        predWeightTable(w, r, c);
    w->write_ue(u32(r, kFiveMinusMaxMerge));
}

void filters(WriteBits* w, uint8_t* r, const Context& c) {
    const uint8_t* pps = c.pps;
    w->write_se(s32(r, kQpDelta));
    if (f8(pps, hevc_pps::kChromaQpOffsetsPresent)) {
        w->write_se(s32(r, kCbQpOffset));
        w->write_se(s32(r, kCrQpOffset));
    }
    if (f8(pps, hevc_pps::kChromaQpOffsetList) && f8(pps, hevc_pps::kRangeExtension))
        w->write_u(f8(r, kCuChromaQpOffset), 1);
    if (f8(pps, hevc_pps::kDeblockingOverride)) w->write_u(f8(r, kDeblockingOverride), 1);
    if (f8(pps, hevc_pps::kDeblockingOverride) && f8(r, kDeblockingOverride)) {
        w->write_u(f8(r, kDeblockingDisabled), 1);
        if (!f8(r, kDeblockingDisabled)) {
            w->write_se(s32(r, kBetaOffset));
            w->write_se(s32(r, kTcOffset));
        }
    } else {
        // Without an override the picture's setting applies; storing it in the slice record lets
        // the loop filter condition below test the value in effect.
        r[kDeblockingDisabled] = pps[hevc_pps::kDeblockingDisabled];
    }
    const bool sao = f8(r, kSaoLuma) || f8(r, kSaoChroma);
    if (f8(pps, hevc_pps::kLoopFilterAcrossSlices) && (sao || !f8(r, kDeblockingDisabled)))
        w->write_u(f8(r, kLoopFilterAcrossSlices), 1);
}

void tail(WriteBits* w, uint8_t* r, const Context& c) {
    const uint8_t* pps = c.pps;
    if (f8(pps, hevc_pps::kTiles) || f8(pps, hevc_pps::kEntropySync)) {
        const uint32_t n = u32(r, kNumEntryPoints);
        w->write_ue(n);
        if (n) {
            w->write_ue(u32(r, kOffsetLen));
            for (uint32_t i = 0; i < n; ++i) {
                // The record holds true offsets; the minus-one form is written to the stream and
                // also kept in the record's parallel array.
                const uint32_t v = u32(r, kEntryPoint + 4 * i) - 1;
                memcpy(r + kEntryPointMinus1 + 4 * i, &v, 4);
                w->write_u(v, u32(r, kOffsetLen) + 1);
            }
        }
    }
    if (f8(pps, hevc_pps::kSliceHeaderExtension)) {
        w->write_ue(u32(r, kExtensionLength));
        // Each extension byte occupies a 4-byte slot, so 256 of them fill the 1024 bytes up to
        // kEntryPointMinus1.
        for (uint32_t i = 0; i < u32(r, kExtensionLength); ++i) w->write_u(r[kExtensionData + 4 * i], 8);
    }
    // A one bit and padding end the header, as slice data starts on a byte boundary.
    w->write_u(1, 1);
    w->align();
}

}  // namespace

uint32_t HevcGenerateSliceHeader(uint8_t* r, const uint8_t* sps, const uint8_t* pps, uint8_t* rps) {
    using namespace hevc_sps;
    const uint8_t* st = rps + kSliceShortTerm;
    const uint32_t n = u32(rps, hevc_rps::kNumShortTerm);
    const uint32_t current = f8(st, 0) ? u32(st, 4) : n;
    // This must precede the copy below, whose target it bounds: at n = 64 the set ends at 4 + 65 *
    // 388 = 25224, exactly where the long-term record starts. An index into the sequence's sets
    // must be below n.
    if (n > 64 || current > n || (f8(st, 0) && current == n)) return refuse("short-term set", current), 0;
    // The slice's own set goes where the SPS's end.
    if (!f8(st, 0)) memcpy(rps + hevc_rps::kSets + n * hevc_rps::kSetBytes, st + 8, hevc_rps::kSetBytes);
    const uint32_t chroma = u32(sps, kChromaFormat);
    Context c{sps,
              pps,
              rps,
              0,
              current,
              numPocTotalCurr(rps, current),
              chroma == 3 && u32(sps, kSeparateColourPlane) ? 0u : chroma};
    const uint32_t stored = u32(r, kSliceType);
    c.type = stored;
    if (!check(r, c)) return 0;
    const uint32_t type = u32(r, kNalUnitType);
    // The type has 6 bits in the NAL header, and the temporal id is sent plus one in 3 bits, hence
    // the limit of 6.
    if (type > 63 || u32(r, kTemporalId) > 6) return refuse("NAL unit type or temporal id", type), 0;
    WriteBits* w = new WriteBits(true);
    if (!w) return 0;
    w->hevc_nal_header(type, 0, u32(r, kTemporalId) + 1);
    w->write_u(f8(r, kFirstSegment), 1);
    // Types 16 to 23 are the random access range, the only ones that carry this flag.
    if (type >= 16 && type <= 23) w->write_u(f8(r, kNoOutputOfPriorPics), 1);
    w->write_ue(u32(r, kPpsId));
    bool dependent = false;
    if (!f8(r, kFirstSegment)) {
        if (f8(pps, hevc_pps::kDependentSlices)) {
            dependent = f8(r, kDependent);
            w->write_u(dependent, 1);
        }
        // The address is as wide as the picture's block count requires: 30 by 17 blocks are 510,
        // so 9 bits.
        w->write_u(u32(r, kAddress), ceilLog2(u32(sps, 580) * u32(sps, 584)));
    }
    // A dependent segment takes the fields skipped here from the preceding independent one.
    if (!dependent) {
        w->write_u(0, u32(pps, hevc_pps::kExtraSliceBits));
        static constexpr uint32_t kCoded[3] = {1, 0, 2};  // P, B, I as slice_type codes
        w->write_ue(kCoded[c.type]);
        if (f8(pps, hevc_pps::kOutputFlag)) w->write_u(f8(r, kPicOutput), 1);
        if (chroma == 3 && u32(sps, kSeparateColourPlane)) w->write_u(u32(r, kColourPlane), 2);
        // Types 19 and 20 are IDR pictures, which carry neither POC bits nor reference sets.
        if (type != 19 && type != 20) references(w, r, c);
        if (f8(sps, kSao)) {
            w->write_u(f8(r, kSaoLuma), 1);
            if (c.chromaArrayType) w->write_u(f8(r, kSaoChroma), 1);
        }
        interPart(w, r, c);
        filters(w, r, c);
    }
    tail(w, r, c);
    uint32_t bits = 0;
    // Copying only after the size test leaves header_data untouched on failure, and both paths
    // reach the delete.
    if (w->Overflowed() || w->BytePos() > hevc_slice::kHeaderCapacity) {
        refuse("header longer than header_data, bytes", w->BytePos());
    } else {
        memcpy(r + hevc_slice::kHeaderData, w->Buffer(), w->BytePos());
        bits = 8 * w->BytePos();
    }
    delete w;
    return bits;
}
