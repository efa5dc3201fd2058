/*
 * Walks a base section and then its extensions, one at a time through a single 256-byte buffer.
 * For each section, parse() has readSection fetch and check the bytes, then parseBlocks steps
 * through the data blocks and decodeBlock turns known tags into structs for the delegate. The
 * delegate can accept a section, ask for another read or refuse a block. The read offset is shared
 * state that readSection moves forward, so sections must be read in order.
 */
#include "display/av/displayid/lyx_displayid_parser.h"

#include <string.h>

namespace DisplayID {

namespace {

constexpr uint32_t kHeader = 4, kBlockHeader = 3, kDescriptor = 20, kMaxName = 237;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le24(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16); }
// The top byte is widened before the shift, because shifting it by 24 as an int could reach the
// sign bit.
uint32_t le32(const uint8_t* p) { return le24(p) | uint32_t(p[3]) << 24; }

// Counts are stored less one, so bytes ff 0e (0x0eff) give 3840. The top bit of the offset field
// is the sync polarity: 0x802f is an offset of 48 with polarity 1.
Timing::Axis axis(const uint8_t* p) {
    Timing::Axis a{};
    a.active = le16(p) + 1u;
    a.blank = le16(p + 2) + 1u;
    a.offset = (le16(p + 4) & 0x7fffu) + 1u;
    a.polarity = uint8_t(p[5] >> 7);
    a.syncWidth = le16(p + 6) + 1u;
    return a;
}

Timing timing(const uint8_t* d, uint32_t unitHz) {
    static constexpr uint8_t kAspect[8] = {1, 2, 3, 5, 6, 4, 8, 7};
    Timing t{};
    // The sum is made in 64 bits because a 24-bit code times 10000 can pass 32 bits. Code 593999
    // with a 1000 Hz unit gives 594000000 Hz.
    t.pixelClock = (uint64_t(le24(d)) + 1) * unitHz;
    t.preferred = (d[3] >> 7) & 1;
    t.scanType = (d[3] & 0x10) ? 'i' : 'p';
    uint32_t code = d[3] & 0x0f;
    // Codes 8 to 15 lie outside the table and give 0, no aspect.
    t.aspect = code < 8 ? kAspect[code] : 0;
    t.horizontal = axis(d + 4);
    t.vertical = axis(d + 12);
    return t;
}

}  // namespace

uint32_t Parser::parse() {
    if (!source_) return kStatusMalformed;
    offset_ = 0;
    uint8_t section[kSectionBytes] = {};
    uint32_t status = readSection(section);
    if (status) return status;
    status = parseBlocks(section);
    if (status) return status;
    // The count is taken from the base section now, since the loop reuses the buffer.
    uint32_t extensions = section[3];
    for (uint32_t i = 0; i < extensions; ++i) {
        memset(section, 0, sizeof section);
        status = readSection(section);
        // A malformed extension is skipped and still uses up one of the count; a read error or an
        // EDID header ends the parse.
        if (status == kStatusMalformed) continue;
        if (status) return status;
        status = parseBlocks(section);
        if (status) return status;
    }
    return 0;
}

uint32_t Parser::readSection(uint8_t* section) {
    // The start is kept so that each reread goes back to the same section header.
    uint16_t start = offset_;
    for (uint32_t errors = 0;;) {
        offset_ = start;
        uint32_t status = source_->read(offset_, section, kHeader);
        if (status) return status;
        offset_ = uint16_t(offset_ + kHeader);
        if (section[0] == 0) {
            // 00 ff ff ff is how an EDID begins, so the caller can tell an EDID from a section
            // that is merely malformed.
            bool edid = section[1] == 0xff && section[2] == 0xff && section[3] == 0xff;
            return edid ? kStatusLooksLikeEDID : kStatusMalformed;
        }
        // With 4 header bytes, at most 251 bytes of blocks and the checksum, a section fills the
        // 256-byte buffer exactly; a longer length would overrun it.
        if (section[1] > kMaxSectionLength) {
            if (delegate_) delegate_->parserWillFixSectionLength(section, kMaxSectionLength);
            section[1] = kMaxSectionLength;
        }
        uint32_t length = section[1];
        status = source_->read(offset_, section + kHeader, length + 1);
        if (status) return status;
        offset_ = uint16_t(offset_ + length + 1);
        uint8_t sum = 0;
        for (uint32_t i = 0; i < kHeader + length; ++i) sum = uint8_t(sum + section[i]);
        // The checksum byte brings the sum of the whole section to zero modulo 256, so the
        // expected value is the negated sum of the bytes before it.
        uint8_t expected = uint8_t(-sum);
        bool valid = expected == section[kHeader + length];
        if (!delegate_) return valid ? 0 : kStatusMalformed;
        // The delegate's answer decides, not the checksum alone: returning true accepts a section
        // even when valid is false.
        if (delegate_->parserDidReadSection(section, expected, valid)) return 0;
        // The error count starts at 1 for the first refusal. The delegate has to stop agreeing at
        // some point, as nothing else limits the rereads.
        if (!delegate_->parserShouldRereadSection(start, ++errors)) return kStatusMalformed;
    }
}

uint32_t Parser::parseBlocks(uint8_t* section) {
    uint32_t length = section[1];
    if (length < kBlockHeader) return 0;
    uint32_t end = kHeader + length, status = 0;
    for (uint32_t at = kHeader; at + kBlockHeader <= end;) {
        uint8_t* block = section + at;
        if (block[0] == 0 && block[1] == 0 && block[2] == 0) break;  // padding
        // For a section length of 10, end is 14 and the first block at 4 has 7 bytes left; a block
        // claiming 9 is cut to 7 in the buffer, so decoding and the step to the next block both
        // stay inside the section.
        uint32_t left = end - at - kBlockHeader;
        if (block[2] > left) {
            if (delegate_) delegate_->parserWillFixBlockLength(section, block, left);
            block[2] = uint8_t(left);
        }
        if (!delegate_ || delegate_->parserDidReadBlock(section, block)) {
            uint32_t result = decodeBlock(section, block);
            // An unknown tag leaves the status as it was.
            if (result != ~0u) status = result;
        }
        at += kBlockHeader + block[2];
    }
    return status;
}

// The block's status, or ~0 for a tag the model does not use.
uint32_t Parser::decodeBlock(const uint8_t* section, const uint8_t* block) {
    const uint8_t* p = block + kBlockHeader;
    uint32_t n = block[2];
    // Each pair of tags shares one layout, and the section's version is not consulted. Every case
    // checks the payload length before it reads a field.
    switch (block[0]) {
        case 0x00:
        case 0x20: {
            if (n < 12) return kStatusMalformed;
            ProductIdentification r{};
            memcpy(r.manufacturer, p, 3);
            r.productCode = le16(p + 3);
            r.serial = le32(p + 5);
            // Week 255 marks the year byte as a model year; otherwise it is the year of
            // manufacture. Both are passed on as the raw byte.
            if (p[9] < 255) {
                r.week = p[9];
                r.year = p[10];
            } else {
                r.modelYear = p[10];
            }
            uint32_t name = p[11];
            // The name is cut to what the payload holds and to 237 characters, so the zeroed
            // 238-byte array keeps its terminator.
            if (name > n - 12) name = n - 12;
            if (name > kMaxName) name = kMaxName;
            memcpy(r.name, p + 12, name);
            if (delegate_) delegate_->parserDidParseProductIdentificationDataBlock(section, block, r);
            return 0;
        }
        case 0x01:
        case 0x21: {
            if (n < 8) return kStatusMalformed;
            // The native size is stored as is, without the plus one that timings need: 0x0a00 is
            // 2560.
            DisplayParameters r{le16(p + 4), le16(p + 6)};
            if (delegate_) delegate_->parserDidParseDisplayParametersDataBlock(section, block, r);
            return 0;
        }
        case 0x03:
        case 0x22: {
            if (n < kDescriptor) return kStatusMalformed;
            uint32_t unit = block[0] == 0x03 ? 10000 : 1000;
            // Leftover bytes shorter than a descriptor are ignored: a payload of 45 gives two
            // timings.
            for (uint32_t at = 0; at + kDescriptor <= n; at += kDescriptor)
                if (delegate_)
                    delegate_->parserDidParseTiming(section, block, timing(p + at, unit), p + at, kDescriptor);
            return 0;
        }
        case 0x12:
        case 0x28: {
            if (n < 22) return kStatusMalformed;
            TiledTopology r{};
            uint8_t c = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
            r.singleEnclosure = (c >> 7) & 1;
            r.bezelInformation = (c >> 6) & 1;
            r.multipleTileBehaviour = (c >> 3) & 3;
            r.singleTileBehaviour = c & 7;
            // Counts and positions have six bits, the low four in b1 or b2 and the high two in b3.
            // Only the counts are stored less one: b1 0x10, b2 0x10 and b3 0 mean 2 columns by 1
            // row, with this tile at column 1, row 0.
            r.columns = uint8_t((((b3 >> 2) & 0x30) | (b1 >> 4)) + 1);
            r.rows = uint8_t(((b3 & 0x30) | (b1 & 0x0f)) + 1);
            r.column = uint8_t((b2 >> 4) | ((b3 >> 2) & 3) << 4);
            r.row = uint8_t((b2 & 0x0f) | (b3 & 3) << 4);
            r.tileWidth = le16(p + 4) + 1u;
            r.tileHeight = le16(p + 6) + 1u;
            // Byte 8 multiplies each of the four bezel bytes; the largest product, 65025, still
            // fits 16 bits.
            r.bezelTop = uint16_t(p[9] * p[8]);
            r.bezelBottom = uint16_t(p[10] * p[8]);
            r.bezelRight = uint16_t(p[11] * p[8]);
            r.bezelLeft = uint16_t(p[12] * p[8]);
            r.vendorLow = le16(p + 13);
            r.vendorHigh = p[15];
            r.productCode = le16(p + 16);
            r.serial = le32(p + 18);
            if (delegate_) delegate_->parserDidParseTiledDisplayTopologyDataBlock(section, block, r);
            return 0;
        }
        case 0x29: {
            if (n < 16) return kStatusMalformed;
            ContainerID r{};
            memcpy(r.id, p, 16);
            if (delegate_) delegate_->parserDidParseContainerIDDataBlock(section, block, r);
            return 0;
        }
        default: return ~0u;
    }
}

}  // namespace DisplayID
