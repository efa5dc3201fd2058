// The host's general-process stereo request under the fuzzing engine. An
// input: a byte of the buffer count (bits 0-2) and the buffers present
// (bits 3-7, images, parameters, descriptor, output record), the three
// records' lengths (u16 each), then their bytes. Whatever arrives: a
// request is accepted only with its five buffers, and then its every place
// (calibration, depth configuration, each output's entry up to its buffer,
// the factors) lies inside its record; each record is an exact-size copy,
// so a read past one shows under the sanitizers.
#include <cstring>
#include <vector>

#include "camera/algorithms/depth/gp_stereo_request.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace gpstereo;
constexpr size_t kHead = 7;

void CheckAccepted(const sBytes in[], const sRequest& r, uint32_t buffers) {
    if (buffers != frontstereo::kGpBuffers) ziv_fuzz::fail("accepted without five buffers");
    for (uint32_t i = 0; i < frontstereo::kGpBuffers; ++i)
        if (!in[i].p) ziv_fuzz::fail("accepted with a buffer missing");
    if (r.count > frontstereo::kMaxGpOutputs) ziv_fuzz::fail("more outputs than a request carries");
    if (uint64_t{r.calAt} + kCalBytes > in[kParams].size) ziv_fuzz::fail("calibration past its record");
    if (uint64_t{r.configAt} + kConfigEntriesAt + uint64_t{kConfigBytes} * r.count > in[kParams].size)
        ziv_fuzz::fail("depth configuration past its record");
    for (uint32_t i = 0; i < r.count; ++i)
        if (uint64_t{r.out[i].bufferAt} + sizeof(void*) > in[kDescriptor].size)
            ziv_fuzz::fail("an output's buffer past the descriptor");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        if (size < kHead) continue;
        const uint32_t buffers = data[0] & 7u, present = data[0] >> 3;
        size_t at = kHead;
        std::vector<uint8_t> records[3];
        for (uint32_t k = 0; k < 3; ++k) {
            const size_t want = static_cast<size_t>(data[1 + 2 * k] | data[2 + 2 * k] << 8);
            const size_t n = want < size - at ? want : size - at;
            records[k].assign(data + at, data + at + n);
            at += n;
        }
        const uint8_t image[1] = {0};
        sBytes in[frontstereo::kGpBuffers] = {{image, 1}, {image, 1}};
        for (uint32_t k = 0; k < 3; ++k)
            in[kParams + k] = {records[k].empty() ? nullptr : records[k].data(), records[k].size()};
        for (uint32_t i = 0; i < frontstereo::kGpBuffers; ++i)
            if (!(present >> i & 1)) in[i] = {nullptr, 0};
        sRequest r;
        if (!Parse(buffers, in, &r)) CheckAccepted(in, r, buffers);
        else if (r.count) ziv_fuzz::fail("a refused request keeps outputs");
        const uint32_t f = FactorsAt(in[kOutRecord]);
        if (f && uint64_t{f} + kFactorsBytes > in[kOutRecord].size) ziv_fuzz::fail("factors past the output record");
    }
}
