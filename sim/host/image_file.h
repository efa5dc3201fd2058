// Host-side reading of a firmware image: the `_UUID` header, the tagged patch
// records of `_ziv_patchbay`, and the ELF section of a host executable that
// carries the image. These parse outside input, so every offset and length is
// checked against the bytes given; a bad image yields an error text, never an
// access outside the span. The wire format is defined here, not taken from
// kernel headers, as the host driver would have it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The header lies 0x200 bytes into the image's first page, and is this
// long. An image linked at 0 keeps its first page empty (the null-pointer
// trap) and has its header one page up: with 4 KB pages or with 16 KB.
inline constexpr size_t kImageHeaderOffset = 0x200;
inline constexpr size_t kImageHeaderOffsets[] = {kImageHeaderOffset, 0x1000 + kImageHeaderOffset,
                                                 0x4000 + kImageHeaderOffset};
inline constexpr size_t kImageHeaderSize = 0x54;
inline constexpr uint32_t kImageHeaderVersion = 4;

// Field offsets within the header, as the loader reads them.
namespace header_field {
inline constexpr size_t kBranch = 0x00;
inline constexpr size_t kMagic = 0x04;
inline constexpr size_t kVersion = 0x08;
inline constexpr size_t kKernelVersionOffset = 0x0C;
inline constexpr size_t kClientVersionOffset = 0x10;
inline constexpr size_t kUuid = 0x14;
inline constexpr size_t kPatchbayOffset = 0x24;
inline constexpr size_t kPatchbaySize = 0x28;
inline constexpr size_t kZero2C = 0x2C;
inline constexpr size_t kDataSegmentOffset = 0x34;
inline constexpr size_t kZero38 = 0x38;
inline constexpr size_t kDataSegmentBase = 0x3C;
inline constexpr size_t kKernelVersionAddress = 0x44;
inline constexpr size_t kClientVersionAddress = 0x4C;
}  // namespace header_field

struct ImageHeader {
    size_t offset = 0;  // where it was found, from the image base
    uint32_t branch = 0;
    uint32_t version = 0;
    uint32_t kernel_version_offset = 0;
    uint32_t client_version_offset = 0;
    std::array<uint8_t, 16> uuid{};
    uint32_t patchbay_offset = 0;
    uint32_t patchbay_size = 0;
    uint64_t zero_2c = 0;
    uint32_t data_segment_offset = 0;
    uint32_t zero_38 = 0;
    uint64_t data_segment_base = 0;  // loader-filled; 0 = at its link address
    uint64_t kernel_version_address = 0;
    uint64_t client_version_address = 0;
};

// Parses the header of `image` (its bytes from the image base), at the first
// of kImageHeaderOffsets that holds the magic. Checks the magic, the
// version, and that the patchbay and the offsets it names lie inside the
// image.
std::optional<ImageHeader> parse_header(std::span<const uint8_t> image, std::string* error);

// Four-character codes: the first letter is the most significant byte.
// tag_from_text returns 0 unless the string is exactly four characters.
uint32_t tag_from_text(std::string_view text);
std::string tag_text(uint32_t tag);

inline constexpr size_t kPatchRecordHeaderSize = 8;  // tag, length

struct PatchRecord {
    uint32_t tag;
    uint32_t length;
    size_t offset;  // of the value, from the image base
};

// Walks the patchbay's records in section order by their stored lengths.
// Fails on a record (or a record header) that runs past the section.
bool parse_patchbay(std::span<const uint8_t> image, const ImageHeader& header, std::vector<PatchRecord>* out,
                    std::string* error);

// First record with `tag`, or nullptr.
const PatchRecord* find_record(const std::vector<PatchRecord>& records, uint32_t tag);

struct ElfSection {
    uint64_t file_offset;
    uint64_t size;
    uint64_t address;
};

// Finds the section `name` of a 64-bit little-endian ELF file whose bytes lie
// in the file (a zero-fill section has none and is refused).
std::optional<ElfSection> find_elf_section(std::span<const uint8_t> file, std::string_view name, std::string* error);

}  // namespace sim
