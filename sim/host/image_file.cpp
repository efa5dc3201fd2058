/*
 * Reads two kinds of file from a byte span: an image with a "uuid" header, whose patchbay is then
 * split into tagged records, and a 64-bit little-endian ELF file, searched for one section by
 * name. Sizes and offsets from the file are checked against the span before they are followed. A
 * failure comes back as false or an empty optional, with the reason in `*error` when the caller
 * gave one. Records and sections are returned as offsets into the span, so the caller must keep
 * the bytes to read their contents.
 */
#include "sim/host/image_file.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Little-endian reads; callers have checked that the bytes exist.
uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Built byte by byte, so `p` needs no alignment. The casts come before the shifts because a byte
// of 0x80 or more, promoted to int, would reach the sign bit at 24. Bytes 78 56 34 12 give
// 0x12345678.
uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t read_le64(const uint8_t* p) {
    return static_cast<uint64_t>(read_le32(p)) | (static_cast<uint64_t>(read_le32(p + 4)) << 32);
}

// Returns false so that bool functions can return the call itself; those with an optional result
// call it and then return nullopt.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string hex(uint64_t v) {
    // The longest text is "0x", 16 digits and the terminator, 19 bytes.
    char buf[24];
    snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// True when [offset, offset + length) lies inside `size`; written so that no
// sum can wrap.
bool range_fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

namespace {

// The first place the header may lie that holds its magic; `*error` says why
// none does.
std::optional<size_t> find_header(std::span<const uint8_t> image, std::string* error) {
    // Checked apart from the loop so that a short file is reported as short and not as having a
    // wrong magic.
    if (!range_fits(kImageHeaderOffset, kImageHeaderSize, image.size())) {
        fail(error, "image of " + std::to_string(image.size()) + " bytes is too short for its header");
        return std::nullopt;
    }
    for (size_t at : kImageHeaderOffsets) {
        // Stopping instead of skipping relies on the offsets being in rising order: once one does
        // not fit, no later one can.
        if (!range_fits(at, kImageHeaderSize, image.size())) break;
        if (std::memcmp(image.data() + at + header_field::kMagic, "uuid", 4) == 0) return at;
    }
    fail(error, "header magic is not \"uuid\" at 0x200, 0x1200 or 0x4200");
    return std::nullopt;
}

}  // namespace

// find_header has shown that the whole header lies in the image, so the fields are read without
// further checks. The offsets they hold are tested afterwards, before the header is handed out.
std::optional<ImageHeader> parse_header(std::span<const uint8_t> image, std::string* error) {
    namespace f = header_field;
    std::optional<size_t> at = find_header(image, error);
    if (!at) return std::nullopt;
    const uint8_t* h = image.data() + *at;
    ImageHeader out;
    out.offset = *at;
    out.version = read_le32(h + f::kVersion);
    // Tested first, because the field positions used below belong to this one version.
    if (out.version != kImageHeaderVersion) {
        fail(error,
             "header version " + std::to_string(out.version) + ", expected " + std::to_string(kImageHeaderVersion));
        return std::nullopt;
    }
    out.branch = read_le32(h + f::kBranch);
    out.kernel_version_offset = read_le32(h + f::kKernelVersionOffset);
    out.client_version_offset = read_le32(h + f::kClientVersionOffset);
    std::memcpy(out.uuid.data(), h + f::kUuid, out.uuid.size());
    out.patchbay_offset = read_le32(h + f::kPatchbayOffset);
    out.patchbay_size = read_le32(h + f::kPatchbaySize);
    out.zero_2c = read_le64(h + f::kZero2C);
    out.data_segment_offset = read_le32(h + f::kDataSegmentOffset);
    out.zero_38 = read_le32(h + f::kZero38);
    out.data_segment_base = read_le64(h + f::kDataSegmentBase);
    out.kernel_version_address = read_le64(h + f::kKernelVersionAddress);
    out.client_version_address = read_le64(h + f::kClientVersionAddress);

    if (!range_fits(out.patchbay_offset, out.patchbay_size, image.size())) {
        fail(error, "patchbay at " + hex(out.patchbay_offset) + " of " + hex(out.patchbay_size) +
                        " bytes runs past the image (" + hex(image.size()) + " bytes)");
        return std::nullopt;
    }
    // An offset equal to the size is refused, since a string needs at least one byte. Only its
    // first byte is known to be inside: whoever reads the string must bound the search for its
    // end.
    if (out.kernel_version_offset >= image.size() || out.client_version_offset >= image.size()) {
        fail(error, "a version string offset lies outside the image");
        return std::nullopt;
    }
    // Equality is allowed here: a data segment may start at the very end and be empty.
    if (out.data_segment_offset > image.size()) {
        fail(error, "data segment offset " + hex(out.data_segment_offset) + " lies outside the image");
        return std::nullopt;
    }
    return out;
}

// The first character lands in the top byte: "ABCD" gives 0x41424344, which the patchbay stores as
// the bytes D C B A. Text of any other length gives 0. The cast keeps a negative char from
// spreading its sign over the other bytes.
uint32_t tag_from_text(std::string_view text) {
    if (text.size() != 4) return 0;
    uint32_t tag = 0;
    for (char c : text) tag = (tag << 8) | static_cast<uint8_t>(c);
    return tag;
}

// The inverse of tag_from_text. Bytes are copied as they are, so a damaged tag can put unprintable
// characters in an error text.
std::string tag_text(uint32_t tag) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(tag >> (24 - 8 * i));
    return s;
}

// On failure `*out` keeps the records read before the bad one, so callers must go by the result.
// An empty patchbay succeeds with no records.
bool parse_patchbay(std::span<const uint8_t> image, const ImageHeader& header, std::vector<PatchRecord>* out,
                    std::string* error) {
    out->clear();
    // The header may not come from this span, so check the section again.
    if (!range_fits(header.patchbay_offset, header.patchbay_size, image.size()))
        return fail(error, "patchbay runs past the image");
    size_t pos = header.patchbay_offset;
    const size_t end = pos + header.patchbay_size;
    while (pos < end) {
        if (end - pos < kPatchRecordHeaderSize)
            return fail(error, "record header at " + hex(pos) + " runs past the patchbay");
        // The stored tag is the code's number in little-endian byte order.
        uint32_t tag = read_le32(image.data() + pos);
        uint32_t length = read_le32(image.data() + pos + 4);
        size_t value = pos + kPatchRecordHeaderSize;
        // Compared with the bytes left after the record's header, so `pos` cannot pass `end` and
        // the subtractions above cannot wrap. A length of 0 is valid, and the header size still
        // moves the loop on.
        if (length > end - value)
            return fail(error, "record '" + tag_text(tag) + "' at " + hex(pos) + " with " + std::to_string(length) +
                                   " value bytes runs past the patchbay");
        out->push_back({tag, length, value});
        // Records follow each other without padding, whatever the length of the value.
        pos = value + length;
    }
    return true;
}

// With duplicate tags the first record wins. The pointer refers into `records` and lasts until
// that vector changes or goes away.
const PatchRecord* find_record(const std::vector<PatchRecord>& records, uint32_t tag) {
    for (const PatchRecord& r : records)
        if (r.tag == tag) return &r;
    return nullptr;
}

namespace {

// ELF64 layout: only the fields this reader needs.
constexpr size_t kElfHeaderSize = 64;
// The last of these fields ends at 0x3E + 2 = 64, the header size, so one size check covers them
// all.
constexpr size_t kElfShoff = 0x28, kElfShentsize = 0x3A, kElfShnum = 0x3C, kElfShstrndx = 0x3E;
constexpr size_t kShdrSize = 64;
constexpr size_t kShName = 0x00, kShType = 0x04, kShAddr = 0x10, kShOffset = 0x18, kShSize = 0x20, kShLink = 0x28;
// A section of this type has an address and size but takes no room in the file; its offset must
// not be used to read bytes.
constexpr uint32_t kShtNobits = 8;
constexpr uint16_t kShnXindex = 0xFFFF;
constexpr uint8_t kElfClass64 = 2, kElfData2Lsb = 1;

struct Shdr {
    uint32_t name, type, link;
    uint64_t addr, offset, size;
};

// The values follow the order in which Shdr declares its members, not their order in the file,
// where link comes last.
Shdr read_shdr(const uint8_t* p) {
    return {read_le32(p + kShName), read_le32(p + kShType),   read_le32(p + kShLink),
            read_le64(p + kShAddr), read_le64(p + kShOffset), read_le64(p + kShSize)};
}

}  // namespace

// Works in steps that rely on each other: identify the file, prove the section headers lie inside
// it, find the name table through them, then compare names. The first section with the name
// decides, even when it turns out to be unusable.
std::optional<ElfSection> find_elf_section(std::span<const uint8_t> file, std::string_view name, std::string* error) {
    // The magic is written as two literals because "\x7fELF" would take the E as a further hex
    // digit.
    if (file.size() < kElfHeaderSize || std::memcmp(file.data(),
                                                    "\x7f"
                                                    "ELF",
                                                    4) != 0) {
        fail(error, "not an ELF file");
        return std::nullopt;
    }
    if (file[4] != kElfClass64 || file[5] != kElfData2Lsb) {
        fail(error, "not a 64-bit little-endian ELF file");
        return std::nullopt;
    }
    uint64_t shoff = read_le64(file.data() + kElfShoff);
    uint16_t shentsize = read_le16(file.data() + kElfShentsize);
    uint64_t shnum = read_le16(file.data() + kElfShnum);
    uint32_t shstrndx = read_le16(file.data() + kElfShstrndx);
    if (shoff == 0) {
        fail(error, "ELF file has no section headers");
        return std::nullopt;
    }
    // shdr_at steps by kShdrSize, so any other entry size would misread each header after the
    // first.
    if (shentsize != kShdrSize) {
        fail(error, "ELF section header size " + std::to_string(shentsize) + ", expected 64");
        return std::nullopt;
    }
    // Proves just the first header, which has to be read before the real count is known.
    if (!range_fits(shoff, kShdrSize, file.size())) {
        fail(error, "ELF section headers lie outside the file");
        return std::nullopt;
    }
    // Large files keep the real count and string-table index in section 0.
    Shdr first = read_shdr(file.data() + shoff);
    if (shnum == 0) shnum = first.size;
    if (shstrndx == kShnXindex) shstrndx = first.link;
    // Divides rather than multiplies, since a 64-bit count from section 0 could wrap the product.
    // With 0x1000 bytes and headers at 0xf00, 0x100 / 64 allows 4.
    if (shnum > (file.size() - shoff) / kShdrSize) {
        fail(error, "ELF section headers run past the end of the file");
        return std::nullopt;
    }
    // Also catches a count still at 0, as no index is below it.
    if (shstrndx >= shnum) {
        fail(error, "ELF section-name table index out of range");
        return std::nullopt;
    }
    // Has no check of its own: `i` must be below shnum.
    auto shdr_at = [&](uint64_t i) { return read_shdr(file.data() + shoff + i * kShdrSize); };
    Shdr strtab = shdr_at(shstrndx);
    if (strtab.type == kShtNobits || !range_fits(strtab.offset, strtab.size, file.size())) {
        fail(error, "ELF section-name table lies outside the file");
        return std::nullopt;
    }
    std::string_view names(reinterpret_cast<const char*>(file.data() + strtab.offset), strtab.size);

    for (uint64_t i = 0; i < shnum; ++i) {
        Shdr s = shdr_at(i);
        if (s.name >= names.size()) continue;  // a bad name cannot be the one asked for
        std::string_view rest = names.substr(s.name);
        size_t nul = rest.find('\0');
        // Compares up to the terminator, so ".text" does not match ".text.hot". A name that runs
        // off the table without one is skipped.
        if (nul == std::string_view::npos || rest.substr(0, nul) != name) continue;
        if (s.type == kShtNobits) {
            fail(error, "ELF section " + std::string(name) + " has no bytes in the file");
            return std::nullopt;
        }
        // Tested for the wanted section alone; bad ranges in other sections do not stop the
        // search.
        if (!range_fits(s.offset, s.size, file.size())) {
            fail(error, "ELF section " + std::string(name) + " runs past the end of the file");
            return std::nullopt;
        }
        return ElfSection{s.offset, s.size, s.addr};
    }
    fail(error, "ELF file has no section " + std::string(name));
    return std::nullopt;
}

}  // namespace sim
