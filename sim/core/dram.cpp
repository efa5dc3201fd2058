/*
 * Backs physical memory with a shared file mapped once into the host, and turns physical addresses
 * into host pointers or file offsets. Copies and fills go through the same bounds check and touch
 * the arena alone, while bus masters and page mappings can also reach the image window. The arena
 * wins where both cover an address.
 */
#include "sim/core/dram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {
[[noreturn]] void fail(const char* what) {
    // Reads errno, so it must be called directly after the call that failed.
    throw std::runtime_error(std::string("simulated DRAM: ") + what + ": " + std::strerror(errno));
}
}  // namespace

Dram::Dram(uint64_t bytes) : Dram(bytes, -1) {}

Dram::Dram(uint64_t bytes, int fd) : size_(bytes) {
    if (bytes == 0 || bytes % 4096)
        throw std::invalid_argument("simulated DRAM: size must be a non-zero multiple of 4096");
    if (fd >= 0) {
        // The object closes its own duplicate, so the caller's descriptor stays open.
        fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) fail("dup");
    } else {
        fd_ = memfd_create("sim-dram", MFD_CLOEXEC);
        if (fd_ < 0) fail("memfd_create");
        if (ftruncate(fd_, static_cast<off_t>(bytes)) != 0) fail("ftruncate");
    }
    // Shared, so that other mappings of the same file see the stores made through this view.
    void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd_, 0);
    if (view == MAP_FAILED) fail("mmap");
    view_ = static_cast<uint8_t*>(view);
}

Dram::~Dram() {
    if (view_) munmap(view_, size_);
    if (fd_ >= 0) close(fd_);
}

uint8_t* Dram::host(uint64_t pa, size_t len) { return contains(pa, len) ? view_ + pa : nullptr; }
const uint8_t* Dram::host(uint64_t pa, size_t len) const { return contains(pa, len) ? view_ + pa : nullptr; }

uint8_t* Dram::master_view(uint64_t pa, size_t len) {
    if (uint8_t* p = host(pa, len)) return p;
    // Comparing by subtraction keeps a huge address or length from wrapping past the end; a range
    // that runs out of the image gives nullptr.
    bool in_image =
        image_ && pa >= image_load_ && pa - image_load_ <= image_bytes_ && len <= image_bytes_ - (pa - image_load_);
    return in_image ? image_ + (pa - image_load_) : nullptr;
}

uint64_t Dram::backing(uint64_t pa, int* fd, uint64_t* offset) const {
    if (contains(pa)) {
        *fd = fd_;
        *offset = pa;
        return size_ - pa;
    }
    if (image_fd_ < 0 || pa < image_load_ || pa - image_load_ >= image_bytes_) return 0;
    *fd = image_fd_;
    *offset = pa - image_load_;
    return image_bytes_ - *offset;
}

bool Dram::read(uint64_t pa, void* out, size_t len) const {
    const uint8_t* p = host(pa, len);
    if (!p) return false;
    if (len) std::memcpy(out, p, len);  // an empty buffer's pointer may be null
    return true;
}

bool Dram::write(uint64_t pa, const void* in, size_t len) {
    uint8_t* p = host(pa, len);
    if (!p) return false;
    if (len) std::memcpy(p, in, len);
    return true;
}

bool Dram::fill(uint64_t pa, uint8_t value, size_t len) {
    uint8_t* p = host(pa, len);
    if (!p) return false;
#ifdef MADV_POPULATE_WRITE
    // The whole pages inside the range; where the host's kernel cannot
    // (older kernels answer EINVAL), the stores below fault them in instead.
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t{4095},
                    hi = (reinterpret_cast<uintptr_t>(p) + len) & ~uintptr_t{4095};
    // Rounding inwards leaves partial end pages to the memset: 8192 bytes from offset 100 cover
    // just page 1 whole, and a short fill may give hi below lo. Page numbers count from the view's
    // start.
    const uintptr_t base = reinterpret_cast<uintptr_t>(view_);
    if (hi > lo && populate((lo - base) / 4096, (hi - base) / 4096))
        madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#endif
    std::memset(p, value, len);
    return true;
}

// True when a page of [first_page, end_page) was not brought in before;
// all of them count as brought in from now on.
bool Dram::populate(uint64_t first_page, uint64_t end_page) {
    if (populated_.size() < (end_page + 63) / 64) populated_.resize((end_page + 63) / 64, 0);
    bool any = false;
    for (uint64_t page = first_page; page < end_page;) {
        uint64_t& word = populated_[page / 64];
        const uint64_t from = page % 64, to = std::min<uint64_t>(64, from + (end_page - page));
        // A full word is handled apart because shifting by 64 is undefined. Pages 60 to 69 take
        // two rounds: four bits shifted by 60, then the low six bits of the next word.
        const uint64_t bits = (to - from == 64 ? ~0ull : ((1ull << (to - from)) - 1)) << from;
        any = any || (word & bits) != bits;
        word |= bits;
        page += to - from;
    }
    return any;
}

}  // namespace sim
