// The host's reading of images: header, patch records, ELF sections, and the
// loader's patching, on synthetic bytes shaped like the wire format.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "sim/host/image_file.h"
#include "sim/host/loader.h"
#include "sim/soc.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Reads the low byte first at any alignment. The top byte is cast before its shift because a
// signed int cannot hold a value such as 0xFF << 24.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// One record to pack. The tag must have exactly four letters, since tag_from_text turns other
// lengths into 0; the value's size becomes the stored length and may be 0.
struct TestRecord {
    const char* tag;
    Bytes value;
};

constexpr size_t kImageSize = 0x400;
constexpr size_t kPatchbay = 0x301;  // odd on purpose: records need no alignment
constexpr size_t kHeader = sim::kImageHeaderOffset;

// An image of kImageSize bytes with a valid header and `records` packed in
// its patchbay.
Bytes make_image(const std::vector<TestRecord>& records) {
    Bytes b(kImageSize, 0xEE);
    std::memset(b.data() + kHeader, 0, sim::kImageHeaderSize);
    put32(b, kHeader + 0x00, 0x14000000);
    std::memcpy(b.data() + kHeader + 0x04, "uuid", 4);
    put32(b, kHeader + 0x08, 4);
    size_t pos = kPatchbay;
    // A record takes 8 bytes for tag and length plus its value, with no padding: STKG with 8 bytes
    // and DSRL with 1 take 16 + 9 = 25. The caller must keep all records together within the 255
    // bytes from 0x301 to 0x400.
    for (const TestRecord& r : records) {
        put32(b, pos, sim::tag_from_text(r.tag));
        put32(b, pos + 4, static_cast<uint32_t>(r.value.size()));
        std::copy(r.value.begin(), r.value.end(), b.begin() + pos + 8);
        pos += 8 + r.value.size();
    }
    put32(b, kHeader + 0x24, kPatchbay);
    put32(b, kHeader + 0x28, static_cast<uint32_t>(pos - kPatchbay));
    return b;
}

// The fields get different values, so one read from its neighbour's offset shows. Offsets checked
// against the image stay below 0x400, and 0x300 + 0x40 ends inside it. The two zero_ fields are
// not 0 here and the header still parses.
TEST(ImageHeader, ParseReadsEveryFieldAtItsOffset) {
    Bytes b = make_image({});
    put32(b, kHeader + 0x00, 0x14000010);
    put32(b, kHeader + 0x0C, 0x254);
    put32(b, kHeader + 0x10, 0x260);
    for (int i = 0; i < 16; ++i) b[kHeader + 0x14 + i] = static_cast<uint8_t>(0xA0 + i);
    put32(b, kHeader + 0x24, 0x300);
    put32(b, kHeader + 0x28, 0x40);
    put64(b, kHeader + 0x2C, 0x1122334455667788);
    put32(b, kHeader + 0x34, 0x3F0);
    put32(b, kHeader + 0x38, 0x99AABBCC);
    put64(b, kHeader + 0x3C, 0x0102030405060708);  // unaligned in the image
    put64(b, kHeader + 0x44, 0x01000254);
    put64(b, kHeader + 0x4C, 0x01000260);

    std::string error;
    auto h = sim::parse_header(b, &error);
    ASSERT_TRUE(h) << error;
    EXPECT_EQ(h->branch, 0x14000010u);
    EXPECT_EQ(h->version, 4u);
    EXPECT_EQ(h->kernel_version_offset, 0x254u);
    EXPECT_EQ(h->client_version_offset, 0x260u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(h->uuid[i], 0xA0 + i);
    EXPECT_EQ(h->patchbay_offset, 0x300u);
    EXPECT_EQ(h->patchbay_size, 0x40u);
    EXPECT_EQ(h->zero_2c, 0x1122334455667788u);
    EXPECT_EQ(h->data_segment_offset, 0x3F0u);
    EXPECT_EQ(h->zero_38, 0x99AABBCCu);
    EXPECT_EQ(h->data_segment_base, 0x0102030405060708u);
    EXPECT_EQ(h->kernel_version_address, 0x01000254u);
    EXPECT_EQ(h->client_version_address, 0x01000260u);
}

TEST(ImageHeader, ParseRejectsMalformedHeaders) {
    struct Case {
        const char* name;
        size_t size;  // bytes of the image handed to the parser
        std::function<void(Bytes&)> damage;
    };
    // Each case breaks one thing in a valid image. The first leaves the bytes alone and cuts the
    // view one byte before the header's end. A string offset equal to the image size is already
    // outside, as no byte is left to read there.
    const Case cases[] = {
        {"no room for the header", kHeader + sim::kImageHeaderSize - 1, [](Bytes&) {}},
        {"magic", kImageSize, [](Bytes& b) { b[kHeader + 4] = 'U'; }},
        {"version 3", kImageSize, [](Bytes& b) { put32(b, kHeader + 8, 3); }},
        {"version 5", kImageSize, [](Bytes& b) { put32(b, kHeader + 8, 5); }},
        {"patchbay ends past the image", kImageSize,
         [](Bytes& b) {
             // 0x3F0 + 0x11 = 0x401, one byte past the image's 0x400.
             put32(b, kHeader + 0x24, 0x3F0);
             put32(b, kHeader + 0x28, 0x11);
         }},
        {"patchbay offset + size wraps", kImageSize,
         [](Bytes& b) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks well inside the image, so
             // the check must not wrap.
             put32(b, kHeader + 0x24, 0xFFFFFFF0);
             put32(b, kHeader + 0x28, 0x20);
         }},
        {"kernel version string outside", kImageSize, [](Bytes& b) { put32(b, kHeader + 0x0C, kImageSize); }},
        {"client version string outside", kImageSize, [](Bytes& b) { put32(b, kHeader + 0x10, 0xFFFFFFFF); }},
        {"data segment outside", kImageSize, [](Bytes& b) { put32(b, kHeader + 0x34, kImageSize + 1); }},
    };
    for (const Case& c : cases) {
        Bytes b = make_image({});
        c.damage(b);
        std::string error;
        EXPECT_FALSE(sim::parse_header(std::span(b).first(c.size), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// An image linked at 0 has its header one page up (4 KB or 16 KB pages);
// its first page, the null-pointer trap, holds no header.
TEST(ImageHeader, FoundInTheFirstPageOrOnePageUp) {
    for (size_t at : {size_t{0x200}, size_t{0x1200}, size_t{0x4200}}) {
        SCOPED_TRACE(at);
        Bytes b(0x5000, 0);
        std::memcpy(b.data() + at + 0x04, "uuid", 4);
        put32(b, at + 0x08, 4);
        put32(b, at + 0x24, 0x4F00);
        std::string error;
        auto h = sim::parse_header(b, &error);
        ASSERT_TRUE(h) << error;
        EXPECT_EQ(h->offset, at);
        // The patchbay offset counts from the start of the image, not from the header: 0x4F00
        // comes back unchanged for all three places, while 0x4200 + 0x4F00 would lie outside the
        // 0x5000 bytes.
        EXPECT_EQ(h->patchbay_offset, 0x4F00u);
    }
    Bytes none(0x5000, 0);
    std::string error;
    EXPECT_FALSE(sim::parse_header(none, &error));
    EXPECT_NE(error.find("0x4200"), std::string::npos) << error;
}

TEST(PatchTag, FirstLetterIsMostSignificantAndStoredReversed) {
    // 'S' is 0x53 and lands in the top byte, 'G' is 0x47 and lands in the lowest. Text that is not
    // four characters long gives 0, not a padded or cut tag.
    EXPECT_EQ(sim::tag_from_text("STKG"), 0x53544B47u);
    EXPECT_EQ(sim::tag_text(0x53544B47u), "STKG");
    EXPECT_EQ(sim::tag_text(sim::tag_from_text("v8Fq")), "v8Fq");
    EXPECT_EQ(sim::tag_from_text("SOC"), 0u);
    EXPECT_EQ(sim::tag_from_text("SOC__"), 0u);

    // In the image the letters appear in reverse order.
    const uint8_t stored[] = {'G', 'K', 'T', 'S'};
    EXPECT_EQ(get32(stored), sim::tag_from_text("STKG"));
}

TEST(Patchbay, WalksRecordsInOrderByStoredLength) {
    Bytes b = make_image({{"STKG", Bytes(8, 0x11)}, {"DSRL", {0x01}}, {"EMPT", {}}, {"PRNG", Bytes(32, 0x22)}});
    std::string error;
    auto h = sim::parse_header(b, &error);
    ASSERT_TRUE(h) << error;
    std::vector<sim::PatchRecord> records;
    ASSERT_TRUE(sim::parse_patchbay(b, *h, &records, &error)) << error;

    ASSERT_EQ(records.size(), 4u);
    // Offsets point at the value, 8 bytes past the record's start, and count from the start of the
    // image. Within the patchbay the records start at 0, 16, 16 + 9 = 25 and 25 + 8 = 33; the
    // empty EMPT must not end the walk.
    const struct {
        const char* tag;
        uint32_t length;
        size_t offset;
    } want[] = {
        {"STKG", 8, kPatchbay + 8},
        {"DSRL", 1, kPatchbay + 16 + 8},
        {"EMPT", 0, kPatchbay + 25 + 8},
        {"PRNG", 32, kPatchbay + 33 + 8},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sim::tag_text(records[i].tag), want[i].tag) << i;
        EXPECT_EQ(records[i].length, want[i].length) << i;
        EXPECT_EQ(records[i].offset, want[i].offset) << i;
    }
    EXPECT_EQ(b[records[3].offset], 0x22);
    // The result points into the caller's vector, so it is valid only while that vector lives and
    // does not reallocate. An absent tag gives null.
    EXPECT_EQ(sim::find_record(records, sim::tag_from_text("DSRL")), &records[1]);
    EXPECT_EQ(sim::find_record(records, sim::tag_from_text("NONE")), nullptr);
}

TEST(Patchbay, RejectsRecordsRunningPastTheSection) {
    struct Case {
        const char* name;
        std::function<void(Bytes&, sim::ImageHeader&)> damage;
    };
    // The image holds STKG(8) then DSRL(1); the section is 25 bytes.
    const Case cases[] = {
        {"last value one byte long", [](Bytes& b, sim::ImageHeader&) { put32(b, kPatchbay + 16 + 4, 2); }},
        {"length wraps", [](Bytes& b, sim::ImageHeader&) { put32(b, kPatchbay + 4, 0xFFFFFFFF); }},
        {"partial record header", [](Bytes&, sim::ImageHeader& h) { h.patchbay_size += 7; }},
        {"section shorter than first record", [](Bytes&, sim::ImageHeader& h) { h.patchbay_size = 15; }},
        {"header from another image", [](Bytes&, sim::ImageHeader& h) { h.patchbay_offset = kImageSize - 8; }},
    };
    // STKG fills bytes 0 to 15 and DSRL 16 to 24. A DSRL length of 2 ends at 26, past 25; 7 extra
    // bytes are too few for another 8-byte record header; 15 bytes cut STKG's 16. With the offset
    // at 0x3F8 the 25 bytes end at 0x411, outside the image, so parse_patchbay must check the
    // bounds itself.
    for (const Case& c : cases) {
        Bytes b = make_image({{"STKG", Bytes(8, 0)}, {"DSRL", {0}}});
        auto h = sim::parse_header(b, nullptr);
        ASSERT_TRUE(h);
        c.damage(b, *h);
        std::vector<sim::PatchRecord> records;
        std::string error;
        EXPECT_FALSE(sim::parse_patchbay(b, *h, &records, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// Loader images must outlive the process's loaders (the pristine copies are
// keyed by address), so each test's buffer is kept here.
uint8_t* lasting_image(Bytes bytes) {
    // A list keeps its elements in place as it grows, so pointers returned earlier stay valid
    // until the process ends. The caller may write to the bytes but does not own them.
    static std::list<Bytes> images;
    return images.emplace_back(std::move(bytes)).data();
}

const uint8_t* value_of(const uint8_t* image, const sim::PatchRecord& r) { return image + r.offset; }
// Reads the length word just before the value from the image itself. The record holds the length
// as linked, and the two differ once a shorter patch is loaded.
uint32_t stored_length(const uint8_t* image, const sim::PatchRecord& r) { return get32(image + r.offset - 4); }

TEST(Loader, ShortValueShortensStoredLengthAndLaterRecordsStayFound) {
    const Bytes linked_soc = {0xFF, 0xFF, 0xFF, 0xFF};
    Bytes bytes = make_image({{"STKG", Bytes(8, 0x5A)}, {"SOC_", linked_soc}, {"McRA", {0x00, 0x40, 0, 0}}});
    uint8_t* image = lasting_image(bytes);
    sim::Soc soc;
    sim::Loader loader(soc, {image, kImageSize}, 0x01000000);
    ASSERT_EQ(loader.records().size(), 3u);
    const sim::PatchRecord stkg = loader.records()[0], soc_rec = loader.records()[1], mcra = loader.records()[2];

    EXPECT_TRUE(loader.patch("STKG", {0x01, 0x02}));
    EXPECT_TRUE(loader.patch_le("McRA", 0x8000, 4));
    loader.prepare();
    // With a stored length of 2, a walk over the image would step 8 + 2 = 10 bytes from STKG and
    // miss SOC_, which starts at 16. The loader must therefore keep to the positions it read from
    // the linked image.
    EXPECT_EQ(stored_length(image, stkg), 2u);
    EXPECT_EQ(value_of(image, stkg)[0], 0x01);
    EXPECT_EQ(value_of(image, stkg)[1], 0x02);
    EXPECT_EQ(stored_length(image, mcra), 4u);
    EXPECT_EQ(get32(value_of(image, mcra)), 0x8000u);
    EXPECT_TRUE(std::equal(linked_soc.begin(), linked_soc.end(), value_of(image, soc_rec)));

    // Refusals leave the kept patches as they were.
    EXPECT_FALSE(loader.patch("SOC_", Bytes(5, 0)));
    // The call above fails because 5 bytes exceed SOC_'s 4. Here no record has the tag, and the
    // next call asks for 9 bytes, more than the record or a 64-bit value holds.
    EXPECT_FALSE(loader.patch("NONE", {0}));
    EXPECT_FALSE(loader.patch_le("SOC_", 1, 9));

    // A second load of a shortened image still finds every record at its
    // linked place, and a replaced patch restores the linked length.
    EXPECT_TRUE(loader.patch_le("STKG", 0x1122334455667788, 8));
    // Low byte first, 0x7856 in 2 bytes is stored as 0x56, 0x78. The McRA patch is not given
    // again, yet it must still be in place after the second prepare.
    EXPECT_TRUE(loader.patch_le("SOC_", 0x7856, 2));
    loader.prepare();
    EXPECT_EQ(stored_length(image, stkg), 8u);
    EXPECT_EQ(get32(value_of(image, stkg)), 0x55667788u);
    EXPECT_EQ(stored_length(image, soc_rec), 2u);
    EXPECT_EQ(value_of(image, soc_rec)[0], 0x56);
    EXPECT_EQ(value_of(image, soc_rec)[1], 0x78);
    EXPECT_EQ(value_of(image, soc_rec)[2], 0xFF);  // beyond the stored length: as linked
    EXPECT_EQ(get32(value_of(image, mcra)), 0x8000u);
}

TEST(Loader, EveryLoaderStartsFromTheImageAsLinked) {
    Bytes bytes = make_image({{"STKG", Bytes(8, 0x5A)}, {"SOC_", Bytes(4, 0xFF)}});
    uint8_t* image = lasting_image(bytes);
    sim::Soc soc;
    {
        sim::Loader first(soc, {image, kImageSize}, 0);
        ASSERT_TRUE(first.patch("STKG", {0x01}));
        first.prepare();
    }
    image[0x10] = 0x42;  // as if the firmware had run and written its memory

    // The second loader parses the linked layout, not the shortened one in
    // memory, and its load undoes everything the first load and run did.
    sim::Loader second(soc, {image, kImageSize}, 0);
    ASSERT_EQ(second.records().size(), 2u);
    EXPECT_EQ(second.records()[0].length, 8u);
    second.prepare();
    // The whole image is compared, so this covers the byte at 0x10, which is in no record, as well
    // as STKG's value and length. The second loader got no patches and must not inherit the first
    // one's.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image));
}

TEST(Loader, RefusesMalformedImages) {
    Bytes bytes = make_image({{"STKG", Bytes(8, 0)}});
    // The section is 8 + 8 = 16 bytes, and a length of 9 would end at 17. The parse functions
    // report this with false and an error text; the constructor throws, so no loader exists for
    // such an image.
    put32(bytes, kPatchbay + 4, 9);  // runs past the section
    uint8_t* image = lasting_image(bytes);
    sim::Soc soc;
    EXPECT_THROW(sim::Loader(soc, {image, kImageSize}, 0), std::runtime_error);
}

// A minimal ELF64 file: null, .shstrtab, .mydata (8 bytes at 0x80), .mybss.
constexpr size_t kShoff = 0x100;
// Fields are written at their ELF64 offsets. The file is 0x100 + 4 * 64 = 0x200 bytes and ends
// with the last section header, so a count of 5 already runs past it. Section 0 stays all zero.
Bytes make_elf() {
    Bytes b(kShoff + 4 * 64, 0);
    // The string is split because in one piece the E would be read as a further digit of the hex
    // escape.
    std::memcpy(b.data(),
                "\x7f"
                "ELF",
                4);
    b[4] = 2;  // 64-bit
    b[5] = 1;  // little-endian
    put64(b, 0x28, kShoff);
    put16(b, 0x3A, 64);
    put16(b, 0x3C, 4);
    put16(b, 0x3E, 1);
    // Names start at 1 (.shstrtab), 11 (.mydata) and 19 (.mybss). With the closing zero the table
    // has 26 bytes and ends at 64 + 26 = 90, before .mydata's bytes at 0x80.
    const char names[] = "\0.shstrtab\0.mydata\0.mybss";
    std::memcpy(b.data() + 64, names, sizeof names);
    auto shdr = [&](int i, uint32_t name, uint32_t type, uint64_t addr, uint64_t off, uint64_t size) {
        size_t s = kShoff + 64 * i;
        put32(b, s + 0x00, name);
        put32(b, s + 0x04, type);
        put64(b, s + 0x10, addr);
        put64(b, s + 0x18, off);
        put64(b, s + 0x20, size);
    };
    shdr(1, 1, 3, 0, 64, sizeof names);
    shdr(2, 11, 1, 0x1000, 0x80, 8);
    // Type 8 marks a section without bytes in the file. Its range, 0x88 + 0x100 = 0x188, would fit
    // in the file, so a refusal has to come from the type and not from a range check.
    shdr(3, 19, 8, 0x2000, 0x88, 0x100);
    return b;
}

TEST(ElfSection, FindsSectionOfSyntheticFile) {
    Bytes b = make_elf();
    std::string error;
    auto s = sim::find_elf_section(b, ".mydata", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->file_offset, 0x80u);
    EXPECT_EQ(s->size, 8u);
    EXPECT_EQ(s->address, 0x1000u);

    // Extended numbering: the count and name-table index live in section 0.
    put16(b, 0x3C, 0);
    // 0xFFFF sends the reader to section 0's link field, at 0x28, and the count of 0 set above
    // sends it to that section's size field, at 0x20. They hold the same 1 and 4 as the plain
    // header did, so the same section must be found.
    put16(b, 0x3E, 0xFFFF);
    put64(b, kShoff + 0x20, 4);
    put32(b, kShoff + 0x28, 1);
    s = sim::find_elf_section(b, ".mydata", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->file_offset, 0x80u);
}

TEST(ElfSection, RejectsMalformedFiles) {
    struct Case {
        const char* name;
        const char* section;
        std::function<void(Bytes&)> damage;
    };
    // The huge offsets probe for wraparound: ~0 - 8 plus 256 bytes of headers wraps to 0xF7, and
    // ~0 plus .mydata's 8 bytes wraps to 7. A name table index of 4 is one past the last of four
    // sections. A name table cut to 24 bytes ends before the last letter of .mybss, so that name
    // has no closing zero inside it.
    const Case cases[] = {
        {"not ELF", ".mydata", [](Bytes& b) { b[1] = 'X'; }},
        {"32-bit", ".mydata", [](Bytes& b) { b[4] = 1; }},
        {"big-endian", ".mydata", [](Bytes& b) { b[5] = 2; }},
        {"truncated", ".mydata", [](Bytes& b) { b.resize(40); }},
        {"no section headers", ".mydata", [](Bytes& b) { put64(b, 0x28, 0); }},
        {"section headers past the end", ".mydata", [](Bytes& b) { put64(b, 0x28, ~0ull - 8); }},
        {"too many section headers", ".mydata", [](Bytes& b) { put16(b, 0x3C, 5); }},
        {"odd section header size", ".mydata", [](Bytes& b) { put16(b, 0x3A, 40); }},
        {"name table index", ".mydata", [](Bytes& b) { put16(b, 0x3E, 4); }},
        {"name table outside", ".mydata", [](Bytes& b) { put64(b, kShoff + 64 + 0x20, 0x10000); }},
        {"section bytes outside", ".mydata", [](Bytes& b) { put64(b, kShoff + 128 + 0x18, ~0ull); }},
        {"section without file bytes", ".mybss", [](Bytes&) {}},
        {"no such section", ".other", [](Bytes&) {}},
        {"name offset outside the table", ".mydata", [](Bytes& b) { put32(b, kShoff + 128, 0x7FFF); }},
        {"unterminated name", ".mybss", [](Bytes& b) { put64(b, kShoff + 64 + 0x20, 24); }},
    };
    for (const Case& c : cases) {
        Bytes b = make_elf();
        c.damage(b);
        std::string error;
        EXPECT_FALSE(sim::find_elf_section(b, c.section, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

int in_text() { return 7; }

TEST(ElfSection, FindsTextOfThisExecutable) {
    std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in);
    Bytes file(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size())));
    std::string error;
    auto text = sim::find_elf_section(file, ".text", &error);
    ASSERT_TRUE(text) << error;

    // The first object dl_iterate_phdr reports is the executable; its address
    // is the load bias between link-time and run-time addresses.
    uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            // A non-zero return stops the walk, so the objects that follow cannot overwrite the
            // bias.
            return 1;
        },
        &bias);
    // The section header holds a link-time address, so the bias must come off the run-time one
    // before they are compared. For an executable loaded where it was linked, the bias is 0.
    uintptr_t fn = reinterpret_cast<uintptr_t>(&in_text) - bias;
    EXPECT_GE(fn, text->address);
    EXPECT_LT(fn, text->address + text->size);
    EXPECT_LE(text->file_offset + text->size, file.size());
}

}  // namespace
