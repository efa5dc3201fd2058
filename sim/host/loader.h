// The host's loader for an image that lives in this process's memory: it
// reads the image header, patches tagged records, and releases a core at the
// entry. Each load starts from the image as linked, so a test may boot the
// same image many times with different patches.
//
// The pristine copy is taken the first time any Loader sees an image and is
// kept, keyed by the image's start address, for the life of the process (as
// the image sections of the executable are). A buffer used as an image must
// therefore outlive the process's loaders and never be reused for another.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/host/image_file.h"
#include "sim/soc.h"

namespace sim {

struct ImageSpan {
    uint8_t* start;
    size_t size;
};

class Loader {
public:
    // Throws std::runtime_error when the image's header or records are malformed.
    Loader(Soc& soc, ImageSpan image, uint64_t load_address);

    const ImageHeader& header() const { return header_; }
    // The records as linked (the pristine layout, with the linked lengths).
    const std::vector<PatchRecord>& records() const { return records_; }

    // Patches kept for every later load; value lowest address first. A value
    // shorter than the record also shortens its stored length (the kernel then
    // reads only those bytes); longer than the record is refused (return false),
    // as is a tag the image lacks. A later patch of the same tag replaces it.
    bool patch(std::string_view tag, std::vector<uint8_t> value);
    bool patch_le(std::string_view tag, uint64_t value, unsigned bytes);  // little-endian, `bytes` long

    // Restores the image as linked and applies the patches, without starting.
    void prepare();
    // prepare(), then sets the core's load address and loader argument and
    // releases core `cpu` at `entry`. Throws std::logic_error for a core that
    // has already been started.
    void load_and_start(unsigned cpu, void (*entry)(uint64_t loader_argument), uint64_t loader_argument = 0);

private:
    struct Patch {
        size_t record;  // index into records_
        std::vector<uint8_t> value;
    };

    Soc& soc_;
    ImageSpan image_;
    uint64_t load_address_;
    const std::vector<uint8_t>* pristine_;
    ImageHeader header_;
    std::vector<PatchRecord> records_;
    std::vector<Patch> patches_;
};

}  // namespace sim
