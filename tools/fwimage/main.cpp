// fwimage: lists a firmware image's header and patch records, or writes a
// patched copy as the host's loader would patch it.
//
//   fwimage IMAGE
//   fwimage IMAGE --set TAG=HEX [--set TAG=HEX ...] -o OUT
//
// IMAGE is an image executable (its `.ziv_image` section is the image) or a
// raw image file. HEX gives the value bytes, lowest address first, and must
// be exactly the record's length. Nothing is written unless every patch is
// valid. Exits 0 when done, 2 for a usage error (a bad option, a --set the
// image cannot take, a file that cannot be read or written), 1 for an
// image that is malformed.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/image_file.h"
#include "sim/host/option_table.h"

namespace {

constexpr std::string_view kImageSection = ".ziv_image";

struct Options {
    std::string image;
    std::string out;
    std::vector<std::string> sets;
};

using Patch = std::pair<const sim::PatchRecord*, std::vector<uint8_t>>;

// A usage error (exit 2): the command asks for what cannot be done.
int refuse(const std::string& message) {
    std::fprintf(stderr, "fwimage: %s\n", message.c_str());
    return sim::exit_code::kUsage;
}

// The image itself is malformed (exit 1).
int bad_content(const std::string& message) {
    std::fprintf(stderr, "fwimage: %s\n", message.c_str());
    return sim::exit_code::kWrong;
}

// kRun with the options read, or the exit code.
int parse_args(int argc, char** argv, Options* o) {
    sim::OptionTable table(
        "Lists a firmware image's header and patch records, or writes a patched copy as the host's loader would "
        "patch it. IMAGE is an image executable or a raw image file.");
    table.add({"--set", "TAG=HEX", "set the record TAG to the bytes HEX, lowest address first (repeatable)", "none",
               "a record's tag, = and its bytes in hex", [o](const std::vector<std::string>& v, std::string*) {
                   o->sets.push_back(v[0]);
                   return true;
               }});
    table.add(sim::text_option("-o", "OUT", "write the patched copy to OUT (with --set)", &o->out));
    table.operands("IMAGE", 1, 1);
    if (int status = table.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    o->image = table.operand_values()[0];
    if (o->sets.empty() != o->out.empty())
        return refuse(o->out.empty() ? "--set needs -o OUT" : "-o needs at least one --set");
    return sim::OptionTable::kRun;
}

bool printable_tag(uint32_t tag) {
    for (char c : sim::tag_text(tag))
        if (!std::isgraph(static_cast<unsigned char>(c))) return false;
    return true;
}

// A tag with a character that would break the listing is shown as a number.
std::string show_tag(uint32_t tag) {
    if (printable_tag(tag)) return sim::tag_text(tag);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", tag);
    return buf;
}

bool hex_digit(char c, unsigned* v) {
    if (c >= '0' && c <= '9') *v = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') *v = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') *v = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    return true;
}

std::optional<uint32_t> read_tag(std::string_view text) {
    if (text.size() == 4) return sim::tag_from_text(text);
    if (text.size() != 10 || text.substr(0, 2) != "0x") return std::nullopt;
    uint32_t tag = 0;
    for (char c : text.substr(2)) {
        unsigned d;
        if (!hex_digit(c, &d)) return std::nullopt;
        tag = (tag << 4) | d;
    }
    return tag;
}

std::optional<std::vector<uint8_t>> read_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned hi, lo;
        if (!hex_digit(text[i], &hi) || !hex_digit(text[i + 1], &lo)) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string s;
    char buf[3];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

void print_listing(std::span<const uint8_t> image, const sim::ImageHeader& h,
                   const std::vector<sim::PatchRecord>& records) {
    auto field = [](const char* name, uint64_t v) {
        std::printf("%s 0x%llx\n", name, static_cast<unsigned long long>(v));
    };
    field("header_offset", h.offset);
    field("branch", h.branch);
    std::printf("version %u\n", h.version);
    field("kernel_version_offset", h.kernel_version_offset);
    field("client_version_offset", h.client_version_offset);
    std::printf("uuid %s\n", hex_bytes(h.uuid).c_str());
    field("patchbay_offset", h.patchbay_offset);
    field("patchbay_size", h.patchbay_size);
    field("zero_2c", h.zero_2c);
    field("data_segment_offset", h.data_segment_offset);
    field("zero_38", h.zero_38);
    field("data_segment_base", h.data_segment_base);
    field("kernel_version_address", h.kernel_version_address);
    field("client_version_address", h.client_version_address);
    for (const sim::PatchRecord& r : records) {
        std::string value = hex_bytes(image.subspan(r.offset, r.length));
        std::printf("%s %u%s%s\n", show_tag(r.tag).c_str(), r.length, value.empty() ? "" : " ", value.c_str());
    }
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Checks every --set against the records before anything is written.
bool resolve_patches(const std::vector<std::string>& sets, const std::vector<sim::PatchRecord>& records,
                     std::vector<Patch>* out, std::string* error) {
    for (const std::string& s : sets) {
        size_t eq = s.find('=');
        if (eq == std::string::npos) {
            *error = "--set " + s + ": expected TAG=HEX";
            return false;
        }
        std::string_view tag_part = std::string_view(s).substr(0, eq);
        auto tag = read_tag(tag_part);
        if (!tag) {
            *error = "--set " + s + ": a tag is four characters or 0x and eight hex digits";
            return false;
        }
        auto value = read_hex(std::string_view(s).substr(eq + 1));
        if (!value) {
            *error = "--set " + s + ": the value must be an even number of hex digits";
            return false;
        }
        const sim::PatchRecord* r = sim::find_record(records, *tag);
        if (!r) {
            *error = "--set " + s + ": the image has no record " + std::string(tag_part);
            return false;
        }
        if (value->size() != r->length) {
            *error = "--set " + s + ": record " + std::string(tag_part) + " holds " + std::to_string(r->length) +
                     " bytes, the value has " + std::to_string(value->size());
            return false;
        }
        out->emplace_back(r, std::move(*value));
    }
    return true;
}

bool write_file(const std::string& path, std::span<const uint8_t> bytes, const std::string& like) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    // A patched image executable should stay runnable like the original.
    std::error_code ec;
    auto perms = std::filesystem::status(like, ec).permissions();
    if (!ec) std::filesystem::permissions(path, perms, ec);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int status = parse_args(argc, argv, &o); status != sim::OptionTable::kRun) return status;
    const Options* options = &o;
    std::string error;

    std::vector<uint8_t> file;
    if (!read_file(options->image, &file)) return refuse("cannot read " + options->image);

    // An executable carries the image in one section; anything else is taken
    // as a raw image.
    uint64_t image_offset = 0;
    uint64_t image_size = file.size();
    if (file.size() >= 4 && std::string_view(reinterpret_cast<const char*>(file.data()), 4) ==
                                "\x7f"
                                "ELF") {
        auto section = sim::find_elf_section(file, kImageSection, &error);
        if (!section) return bad_content(options->image + ": " + error);
        image_offset = section->file_offset;
        image_size = section->size;
    }
    std::span<uint8_t> image = std::span<uint8_t>(file).subspan(image_offset, image_size);

    auto header = sim::parse_header(image, &error);
    if (!header) return bad_content(options->image + ": " + error);
    std::vector<sim::PatchRecord> records;
    if (!sim::parse_patchbay(image, *header, &records, &error)) return bad_content(options->image + ": " + error);

    if (options->sets.empty()) {
        print_listing(image, *header, records);
        return sim::exit_code::kDone;
    }

    std::vector<Patch> patches;
    if (!resolve_patches(options->sets, records, &patches, &error)) return refuse(error);
    for (const auto& [record, value] : patches)
        std::copy(value.begin(), value.end(), image.begin() + static_cast<ptrdiff_t>(record->offset));
    if (!write_file(options->out, file, options->image)) return refuse("cannot write " + options->out);
    return sim::exit_code::kDone;
}
