// The HEVC pipe's registers as this model reads them: the picture words,
// the run's rows, the source, search-source, reference, reconstruction and
// intermediate-stream channels, and the picture page's slice and QP words.
// Written from the encoder's register layout, apart from the firmware's
// own declaration; a test compares the two name by name.
#pragma once
#include <stdint.h>

namespace sim::hevc_map {

// A register as a name, which the comparison goes by, and a byte offset, which the model passes to
// its register file. For a register repeated per slot, at() gives copy i with `stride` bytes
// between copies: kRefLumaControl.at(2, kChannelStep) is 0x1120180 + 0x80 = 0x1120200.
struct Word {
    const char* name;
    uint64_t offset;
    uint64_t at(uint32_t i, uint32_t stride) const { return offset + uint64_t{stride} * i; }
};
// A field inside a word; of() returns it shifted down to bit 0. A picture size word of 0x00440078
// gives 120 through kWidthMbs and 68 through kHeightMbs, that is 1920x1088 samples.
struct Bits {
    const char* name;
    uint32_t shift, width;
    // A shift by 32 is undefined for a 32-bit value, so a full-width field takes 0 - 1, which
    // wraps to all ones.
    constexpr uint32_t of(uint32_t word) const { return (word >> shift) & ((width >= 32 ? 0u : 1u << width) - 1u); }
};

// Strides and pitches differ in meaning: a source stride is the distance between lines, while a
// reconstruction pitch is the distance between stripes of one CTU row, whose lines lie a picture
// width apart. The stream sizes are compared in bytes.
inline constexpr Word kPictureFormat{"pipe.picture_format", 0x1110000}, kPictureSize{"pipe.picture_size", 0x1110004},
    kRunFirstRow{"pipe.run_first_row", 0x1110114}, kRunRows{"pipe.run_rows", 0x1110118},
    kSourceLumaAddress{"channel.source_luma.address", 0x1120010},
    kSourceLumaStride{"channel.source_luma.stride", 0x1120014},
    kSourceLumaStart{"channel.source_luma.start", 0x1120020}, kSourceFormat{"channel.source_luma.format", 0x112000C},
    kSourceChromaAddress{"channel.source_chroma.address", 0x1120090},
    kSourceChromaStride{"channel.source_chroma.stride", 0x1120094},
    kSourceChromaStart{"channel.source_chroma.start", 0x11200A0},
    kSearchAddress{"channel.search_source.address", 0x1120110},
    kSearchStride{"channel.search_source.stride", 0x1120114}, kSearchStart{"channel.search_source.start", 0x1120120},
    kSearchSize{"low_res.picture_size", 0x115010C}, kRefLumaControl{"channel.ref_luma.control", 0x1120180},
    kRefLumaAddress{"channel.ref_luma.address_msb", 0x1120184},
    kReconLumaControl{"channel.recon_luma.control", 0x1130240},
    kReconLumaAddress{"channel.recon_luma.address_msb", 0x113024C},
    kReconLumaPitch{"channel.recon_luma.pitch", 0x1130250},
    kReconChromaAddress{"channel.recon_chroma.address_msb", 0x113030C},
    kReconChromaPitch{"channel.recon_chroma.pitch", 0x1130310},
    kStream0Address{"channel.entropy_out.0.address", 0x11304CC}, kStream0Size{"channel.entropy_out.0.size", 0x11304D0},
    kStream1Address{"channel.entropy_out.1.address", 0x113050C}, kStream1Size{"channel.entropy_out.1.size", 0x1130510},
    kPageSlice{"page.slice_header", 0x131002C}, kPageQp{"page.qp", 0x1310038};
// One step moves a slot's control and address words together, so both take the same slot index.
inline constexpr uint32_t kChannelStep = 0x40;  // between the reference slots' channels

// Sizes and run rows count units of 16 samples, so two of them make one 32-sample CTB. Some fields
// serve several words: kStartX and kStartY split the luma, chroma and search start words,
// kWidthMbs and kHeightMbs also read kSearchSize, and kChannelOn reads both the reconstruction and
// the reference controls.
inline constexpr Bits kChromaFormat{"pipe.picture_format.chroma_format", 10, 2},
    kDeepLuma{"pipe.picture_format.deep_luma", 1, 1}, kDeepChroma{"pipe.picture_format.deep_chroma", 2, 1},
    kWidthMbs{"pipe.picture_size.width_mbs", 0, 13}, kHeightMbs{"pipe.picture_size.height_mbs", 16, 13},
    kFirstRow{"pipe.run_first_row.first", 0, 12}, kRows{"pipe.run_rows.rows", 0, 13}, kStartX{"channel.start.x", 0, 16},
    kStartY{"channel.start.y", 16, 16}, kPixel{"channel.format.pixel", 8, 8}, kChannelOn{"recon.control.on", 0, 1},
    kSliceType{"page.slice_header.slice_type", 1, 2}, kCabacInit{"page.slice_header.cabac_init", 8, 1},
    kQp{"page.qp.qp", 0, 6};

// Every word and field above, for the comparison.
inline constexpr Word kWords[] = {kPictureFormat,       kPictureSize,        kRunFirstRow,       kRunRows,
                                  kSourceLumaAddress,   kSourceLumaStride,   kSourceLumaStart,   kSourceFormat,
                                  kSourceChromaAddress, kSourceChromaStride, kSourceChromaStart, kSearchAddress,
                                  kSearchStride,        kSearchStart,        kSearchSize,        kRefLumaControl,
                                  kRefLumaAddress,      kReconLumaControl,   kReconLumaAddress,  kReconLumaPitch,
                                  kReconChromaAddress,  kReconChromaPitch,   kStream0Address,    kStream0Size,
                                  kStream1Address,      kStream1Size,        kPageSlice,         kPageQp};
// Both arrays are filled by hand: a new constant above compiles without an entry here, but then is
// not in the list that gets compared.
inline constexpr Bits kFields[] = {kChromaFormat, kDeepLuma, kDeepChroma, kWidthMbs,  kHeightMbs, kFirstRow,  kRows,
                                   kStartX,       kStartY,   kPixel,      kChannelOn, kSliceType, kCabacInit, kQp};

}  // namespace sim::hevc_map
