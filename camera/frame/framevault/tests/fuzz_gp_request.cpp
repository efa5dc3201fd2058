// A general-processing request under the fuzzing engine: an input is a
// request record and an input description (the first two bytes give the
// record's length). Whatever arrives: the record and the description are
// read only inside their bytes, at most six regions are read, every
// metadata slot names a region read or none, and a raw format is taken
// only with a bit depth of 1 to 16.
#include <cstring>
#include <vector>

#include "camera/frame/framevault/gp_metadata.h"
#include "tools/fuzz/fuzz_target.h"

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    using namespace framevault;
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        if (size < 2) continue;
        size_t split = static_cast<size_t>(data[0] | data[1] << 8);
        if (split > size - 2) split = size - 2;
        // Exact-size copies: a read past either shows under the sanitizers.
        std::vector<uint8_t> request(data + 2, data + 2 + split), description(data + 2 + split, data + size);
        sGpRequest q;
        if (!ParseGpRequest(request.data(), request.size(), &q)) q = {};
        if (q.regions > kGpMaxRegions) ziv_fuzz::fail("more regions than a request carries");
        sGpDescription d;
        if (!ParseGpDescription(description.data(), description.size(), &d)) d = {};
        if (d.hasRaw && (d.raw.depth < 1 || d.raw.depth > 16)) ziv_fuzz::fail("a raw format of no 16-bit scale");
        for (uint32_t type = 0; type < 4; ++type) {
            const sGpMeta m = ComputeGpMeta(q, d, type);
            for (uint8_t s : m.slot)
                if (s != kGpNoRegion && s >= q.regions) ziv_fuzz::fail("a slot names a region not read");
            if (m.firstPixel > 3) ziv_fuzz::fail("first pixel past 3");
        }
    }
}
