// Simulated DRAM: one arena shared by the firmware and the host models.
// Physical addresses [0, size) are offsets into it. The arena is a memfd, so
// the MMU model can map any page of it at the virtual address the kernel's
// descriptors give, while host models read and write the same bytes through
// one host view of the whole arena.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Dram {
public:
    // The arena is sparse: pages cost memory only once touched.
    explicit Dram(uint64_t bytes);
    // An arena another process made (two images sharing one DRAM): `fd` is
    // duplicated and must be a memfd of at least `bytes`.
    Dram(uint64_t bytes, int fd);
    ~Dram();
    Dram(const Dram&) = delete;
    Dram& operator=(const Dram&) = delete;

    uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    // True when [pa, pa + len) lies inside the arena.
    bool contains(uint64_t pa, uint64_t len = 1) const { return pa < size_ && len <= size_ - pa; }
    // Host view of [pa, pa + len), or nullptr when the range leaves the arena.
    uint8_t* host(uint64_t pa, size_t len);
    const uint8_t* host(uint64_t pa, size_t len) const;

    // The loaded image sits in DRAM on the chip, but here in host memory: the
    // loader names its physical window so that bus masters (the sensor
    // controller's sequences) can reach buffers the firmware keeps there,
    // and the file that holds it (-1: none), so that a page of it mapped at
    // a second virtual address reaches the same bytes.
    void set_image_window(uint8_t* host, uint64_t load_address, size_t bytes, int fd = -1) {
        image_ = host;
        image_load_ = load_address;
        image_bytes_ = bytes;
        image_fd_ = fd;
    }
    // The file and offset a host mapping of `pa` takes, and how many bytes
    // from `pa` on that file holds: the arena, or the image when it has a
    // file; 0 bytes for anything else.
    uint64_t backing(uint64_t pa, int* fd, uint64_t* offset) const;
    // What a bus master sees at [pa, pa + len): the arena or the image, else
    // nullptr.
    uint8_t* master_view(uint64_t pa, size_t len);

    // Copies in and out of the arena; false (and nothing copied) out of range.
    bool read(uint64_t pa, void* out, size_t len) const;
    bool write(uint64_t pa, const void* in, size_t len);
    // Sets [pa, pa + len) to `value`; false (and nothing set) out of range.
    // Pages never touched are brought in with one call, not a fault each.
    bool fill(uint64_t pa, uint8_t value, size_t len);

private:
    uint64_t size_;
    int fd_ = -1;
    uint8_t* view_ = nullptr;
    uint8_t* image_ = nullptr;
    uint64_t image_load_ = 0;
    size_t image_bytes_ = 0;
    int image_fd_ = -1;
    // Whole pages of the view a fill brought in, a bit each: bringing in a
    // page already there still walks its tables (a lent buffer is filled
    // again every frame). Only a hint: a page dropped since faults in.
    std::vector<uint64_t> populated_;
    bool populate(uint64_t first_page, uint64_t end_page);
};

}  // namespace sim
