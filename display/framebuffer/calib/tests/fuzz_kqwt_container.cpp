// The panel calibration container under the fuzzing engine: byte 0 holds
// the full-data flag (bit 0) and the callback's answer (bit 1), the rest is
// the container. Whatever it holds, the firmware never stops, every record
// has its type's size and parameter count, a BCAL record points inside the
// container, and a PSF copy is readable to its rounded size.
#include <string.h>

#include <string>

#include "display/framebuffer/calib/display_data_parser.h"
#include "display/runtime/testing/qumb_test.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using Parser = GLB::DisplayDataBlockParser;
// Inputs one harness takes before ziv_fuzz_run builds a fresh one, so state left inside a harness
// spans at most this many parses.
constexpr int kInputsPerBoot = 1000;

struct Run {
    const uint8_t* data;
    size_t size;
    bool answer;
    // Sums the bytes read from a PSF copy, which gives those reads a use.
    uint32_t sink;
};

struct Shape {
    uint32_t type, size, params;
};
// Expected size and parameter count per record type; on_block fails on a type with no row here, so
// a new type needs one.
const Shape kShapes[] = {
    {Parser::kPrcLut, Parser::kPrcLutBytes, 5},       {Parser::kPrcConfig, Parser::kPrcConfigBytes, 0},
    {Parser::kCaData, Parser::kCaBytes, 0},           {Parser::kPdcLut, Parser::kPdcLutBytes, 4},
    {Parser::kPdcConfig, Parser::kPdcConfigBytes, 0}, {Parser::kBcalData, Parser::kBcalBytes, 0},
    {Parser::kBlahData, Parser::kBlahBytes, 0},       {Parser::kPsfData, Parser::kPsfBytes, 0},
    {Parser::kLusLut, Parser::kLusLutBytes, 3},       {Parser::kLusConfig, Parser::kLusConfigBytes, 0},
};

// memcpy keeps the read valid at an offset that is not aligned for the field.
uint64_t field64(const uint8_t* r, size_t at) {
    uint64_t v;
    memcpy(&v, r + at, 8);
    return v;
}
uint32_t field32(const uint8_t* r, size_t at) {
    uint32_t v;
    memcpy(&v, r + at, 4);
    return v;
}

bool on_block(uint32_t type, const void* record, uint32_t size, const uint32_t*, uint32_t count, void* context) {
    auto* run = static_cast<Run*>(context);
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (s.type == type) shape = &s;
    if (!shape) ziv_fuzz::fail("unknown record type " + std::to_string(type));
    if (size != shape->size || count != shape->params) ziv_fuzz::fail("record " + std::to_string(type) + " misshapen");
    const auto* r = static_cast<const uint8_t*>(record);
    if (type == Parser::kBcalData) {
        // Once at is known to lie in [begin, end], end - at cannot wrap, whereas at plus the
        // length could. With a container of 100 bytes at 1000, data at 1090 may be 10 bytes long,
        // not 11.
        const uint64_t at = field64(r, 272), begin = uint64_t(uintptr_t(run->data)), end = begin + run->size;
        if (at < begin || at > end || field32(r, 268) > end - at) ziv_fuzz::fail("BCAL data outside the container");
    }
    if (type == Parser::kPsfData) {
        const auto* copy = reinterpret_cast<const uint8_t*>(uintptr_t(field64(r, 40)));
        // One read per 512 bytes: a size of 1024 touches offsets 0 and 512, a size of 0 nothing.
        for (uint32_t i = 0, n = field32(r, 32); i < n; i += 512) run->sink += copy[i];
    }
    return run->answer;
}

uint32_t on_property(const char*, void*) { return 0x28F5C; }

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                const uint8_t* data;
                size_t size;
                // The count is tested before next is called, so reaching the limit drops no input:
                // more stays true and the outer loop starts another harness. When next runs dry,
                // more turns false and ends both loops.
                for (int taken = 0; taken < kInputsPerBoot && (more = inputs.next(data, size)); ++taken) {
                    qumb_test::g_lines.clear();
                    // An empty input has no flag byte, and size - 1 would wrap.
                    if (!size) continue;
                    // A first byte of 3 gives full data and a true answer, with the container
                    // starting at the second byte.
                    Run run = {data + 1, size - 1, (data[0] & 2) != 0, 0};
                    Parser parser;
                    parser.set_callbacks(on_block, on_property, &run);
                    parser.set_full_data(data[0] & 1);
                    parser.parse(run.data, uint32_t(run.size));
                }
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}
