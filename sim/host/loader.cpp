#include "sim/host/loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#ifdef ZIV_COVERAGE
#include "sim/core/coverage.h"
#endif

namespace sim {
namespace {

// Process-wide pristine copies: the first Loader of an image copies it before
// anything patches or runs it; every later Loader restores from that copy.
const std::vector<uint8_t>& pristine_copy(ImageSpan image) {
    static std::mutex mutex;
    static std::map<const uint8_t*, std::unique_ptr<std::vector<uint8_t>>> copies;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = copies[image.start];
    if (!slot) {
        slot = std::make_unique<std::vector<uint8_t>>(image.start, image.start + image.size);
    } else if (slot->size() != image.size) {
        throw std::runtime_error("image at the same address seen with a different size");
    }
    return *slot;
}

// The image's memory moved onto a file of its own, once per process, with
// its bytes as they stand: the MMU model maps pages of it at a second
// virtual address from that file (the kernel's guarded stack windows). An
// image not in whole host pages, or a host that refuses, keeps its memory
// as it is (-1): a second view of its pages then cannot be reached.
int image_file(ImageSpan image) {
    static std::mutex mutex;
    static std::map<const uint8_t*, int> files;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = files.find(image.start);
    if (found != files.end()) return found->second;
    int& fd = files[image.start] = -1;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (image.size == 0 || reinterpret_cast<uintptr_t>(image.start) % page || image.size % page) return fd;
    int file = memfd_create("ziv-image", MFD_CLOEXEC);
    if (file < 0) return fd;
    bool copied = ftruncate(file, static_cast<off_t>(image.size)) == 0;
    for (size_t done = 0; copied && done < image.size;) {
        ssize_t n = pwrite(file, image.start + done, image.size - done, static_cast<off_t>(done));
        copied = n > 0;
        done += copied ? static_cast<size_t>(n) : 0;
    }
    if (!copied ||
        mmap(image.start, image.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) == MAP_FAILED) {
        close(file);
        return fd;
    }
    return fd = file;
}

// The stored length is the 4 bytes just before a record's value.
constexpr size_t kStoredLengthBack = 4;

void store_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Loader::Loader(Soc& soc, ImageSpan image, uint64_t load_address)
    : soc_(soc), image_(image), load_address_(load_address) {
    if (image.start == nullptr && image.size != 0) throw std::runtime_error("image has no memory");
    soc.dram().set_image_window(image.start, load_address, image.size, image_file(image));
    pristine_ = &pristine_copy(image);
    std::string error;
    auto header = parse_header(*pristine_, &error);
    if (!header) throw std::runtime_error("image header: " + error);
    header_ = *header;
    if (!parse_patchbay(*pristine_, header_, &records_, &error))
        throw std::runtime_error("image patch records: " + error);
}

bool Loader::patch(std::string_view tag, std::vector<uint8_t> value) {
    const PatchRecord* r = find_record(records_, tag_from_text(tag));
    if (!r || value.size() > r->length) return false;
    size_t index = static_cast<size_t>(r - records_.data());
    for (Patch& p : patches_) {
        if (p.record == index) {
            p.value = std::move(value);
            return true;
        }
    }
    patches_.push_back({index, std::move(value)});
    return true;
}

bool Loader::patch_le(std::string_view tag, uint64_t value, unsigned bytes) {
    if (bytes > sizeof value) return false;
    std::vector<uint8_t> le(bytes);
    for (unsigned i = 0; i < bytes; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    return patch(tag, std::move(le));
}

void Loader::prepare() {
#ifdef ZIV_COVERAGE
    coverage_before_restore();
#endif
    if (!pristine_->empty()) std::memcpy(image_.start, pristine_->data(), pristine_->size());
    // Record positions come from the pristine walk, so a shortened length
    // written here cannot move where a later record is found.
    for (const Patch& p : patches_) {
        const PatchRecord& r = records_[p.record];
        if (!p.value.empty()) std::memcpy(image_.start + r.offset, p.value.data(), p.value.size());
        if (p.value.size() != r.length)
            store_le32(image_.start + r.offset - kStoredLengthBack, static_cast<uint32_t>(p.value.size()));
    }
}

void Loader::load_and_start(unsigned cpu, void (*entry)(uint64_t), uint64_t loader_argument) {
    Cpu& core = soc_.cpu(cpu);
    if (core.started) throw std::logic_error("core " + std::to_string(cpu) + " already started");
    prepare();
    core.load_address = load_address_;
    core.loader_argument = loader_argument;
    // The image's tables (bootstrap area, table pool) are read by the MMU
    // model through the image's physical range.
    soc_.mmu().add_table_memory(load_address_, image_.start, image_.size);
    soc_.start_cpu(cpu, [entry, loader_argument] { entry(loader_argument); });
}

}  // namespace sim
