// The host's swap calls, each addressed to the framebuffer driver of the
// call's instance. Every record is checked against its size before it is
// read or written: a short input answers category 4 when the output can
// hold the status; an output too short for its record is refused and the
// operation never runs.
#include <string.h>

#include "display/framebuffer/driver/glassboard_stub.h"

namespace GLB {

using namespace stub;

namespace {

// Each entry gives the name, the least input bytes, the reply bytes and where the status goes. For
// A407 the 22 input bytes are the id (4), the client record (16) and two absent bytes; the 24
// reply bytes echo the first 20 and hold the status at 20. Where a stub passes false for
// hasStatus, the last number is not used.
const Call kA407 = {"A407", 22, 24, 20}, kA408 = {"A408", 2218, 5, 1}, kA409 = {"A409", 8, 4, 0};
const Call kA479 = {"A479", 2, 8, 0};
const Call kA401 = {"A401", 0, 1, 0}, kA406 = {"A406", 0, 4, 0}, kA462 = {"A462", 1, 4, 0};
const Call kA464 = {"A464", 4, 0, 0}, kA466 = {"A466", 13, 4, 0}, kA470 = {"A470", 1, 0, 0};
const Call kA475 = {"A475", 10, 8, 4};

// The host's client record: u64 handle, u32 extra value, u8 extra byte, u8 has-extra.
constexpr uint32_t kClientBytes = 16, kClientHasExtra = 13;
// The swap submission's record.
constexpr uint32_t kSurfacesAt = 640, kLayerValuesAt = 2188, kOptionsAt = 2209;
// A nonzero absent byte makes the stub pass a null pointer for that argument. The surface flags
// start at 2214, one per layer, and the dropped flag at 2217 is the last of the 2218 input bytes.
constexpr uint32_t kSwapAbsentAt = 2213, kSurfaceAbsentAt = 2214, kDroppedAbsentAt = 2217;

// Calls with no record to check.
uint32_t a402(LinkState* link, const void*, uint32_t, void*, uint32_t) {
    driver_of(link)->stop();
    return 0;
}

uint32_t a403(LinkState* link, const void*, uint32_t, void*, uint32_t) {
    driver_of(link)->terminate_waits();
    return 0;
}

uint32_t a401(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    // This call needs no input bytes, so only a short reply area can be refused.
    if (!checked(kA401, inputSize, output, outputSize, false)) return refusal(kA401, outputSize);
    Glassboard* driver = driver_of(link);
    *static_cast<uint8_t*>(output) =
        uint8_t(driver->inGate([driver] { return uint32_t(driver->start_velos_gated()); }));
    return 0;
}

uint32_t a406(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA406, inputSize, output, outputSize, false)) return refusal(kA406, outputSize);
    uint32_t generation = driver_of(link)->start_generation();
    memcpy(output, &generation, 4);
    return 0;
}

uint32_t a462(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA462, inputSize, output, outputSize, false)) return refusal(kA462, outputSize);
    Glassboard* driver = driver_of(link);
    uint32_t displayOn = 0;
    // The input byte is an absent flag: nonzero means the host wants no display state, and the
    // four reply bytes are then left as they came.
    bool wanted = !static_cast<const uint8_t*>(input)[0];
    driver->inGate([&] { return driver->disp_has_no_clients_gated(wanted ? &displayOn : nullptr); });
    if (wanted) memcpy(output, &displayOn, 4);
    return 0;
}

uint32_t a464(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (checked(kA464, inputSize, output, outputSize, false))
        driver_of(link)->set_host_swap_flags(read<uint32_t>(input, 0));
    // This call has no reply record, so no reply can be too short and this returns 0 whether or
    // not the flags were set; a short input is only logged.
    return refusal(kA464, outputSize);
}

uint32_t a466(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA466, inputSize, output, outputSize)) return refusal(kA466, outputSize);
    // The fields are packed at 0, 1, 5 and 9, so the words are unaligned and must go through read,
    // which copies them. No gate is taken here because wait_for_swap enters it itself.
    uint32_t status = driver_of(link)->wait_for_swap(read<uint8_t>(input, 0), read<uint32_t>(input, 1),
                                                     read<uint32_t>(input, 5), read<uint32_t>(input, 9));
    put_status(output, 0, status);
    return 0;
}

uint32_t a470(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (checked(kA470, inputSize, output, outputSize, false))
        driver_of(link)->set_power_check_required(read<uint8_t>(input, 0) != 0);
    return refusal(kA470, outputSize);
}

uint32_t a475(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA475, inputSize, output, outputSize)) return refusal(kA475, outputSize);
    Glassboard* driver = driver_of(link);
    uint64_t value = read<uint64_t>(input, 0);
    uint8_t kind = read<uint8_t>(input, 8);
    bool wanted = !read<uint8_t>(input, 9);
    uint32_t displayOn = 0;
    // Unlike wait_for_swap, power_request does not enter the gate, so its caller must. The display
    // state goes to reply byte 0 when wanted, the status to byte 4.
    uint32_t status = driver->inGate([&] { return driver->power_request(value, kind, wanted ? &displayOn : nullptr); });
    if (wanted) memcpy(output, &displayOn, 4);
    put_status(output, 4, status);
    return 0;
}

uint32_t a407(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA407, inputSize, output, outputSize)) return refusal(kA407, outputSize);
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    memcpy(out, in, 4 + kClientBytes);  // the id and the client record come back
    // Only the handle and the has-extra byte (input byte 4 + 13 = 17) reach the owner; the extra
    // value and extra byte are just echoed.
    SwapOwner owner = {};
    memcpy(&owner.handle, in + 4, 8);
    owner.hasExtra = in[4 + kClientHasExtra];
    uint32_t swapId = 0;
    uint32_t status = driver_of(link)->swap_start(in[20] ? nullptr : &swapId, in[21] ? nullptr : &owner);
    // This overwrites the echoed id with the one swap_start gave, so it must follow the copy
    // above. With the absent byte set, the host gets its own id back.
    if (!in[20]) memcpy(out, &swapId, 4);
    put_status(out, 20, status);
    return 0;
}

uint32_t a408(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA408, inputSize, output, outputSize)) return refusal(kA408, outputSize);
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    GLBSwap swap;
    memcpy(&swap, in, sizeof swap);
    Surface* surfaces[kSwapLayers] = {};
    for (unsigned layer = 0; layer < kSwapLayers; ++layer) {
        // An absent layer keeps its null entry, so the array stays indexed by layer whichever
        // surfaces are sent.
        if (in[kSurfaceAbsentAt + layer]) continue;
        SurfaceRecord record;
        memcpy(record.bytes, in + kSurfacesAt + layer * SurfaceRecord::kBytes, SurfaceRecord::kBytes);
        surfaces[layer] = Surface::withRecord(record);
    }
    SwapQueue::SubmitExtras extras;
    // The values and options are copied byte by byte because the record is packed; the options
    // word, for one, sits at the odd offset 2209.
    memcpy(extras.layerValues, in + kLayerValuesAt, sizeof extras.layerValues);
    memcpy(&extras.options, in + kOptionsAt, 4);
    bool dropped = false;
    uint32_t status = driver_of(link)->swap_submit_lyx(in[kSwapAbsentAt] ? nullptr : &swap, surfaces,
                                                       in[kDroppedAbsentAt] ? nullptr : &dropped, &extras);
    // The references made above belong to this stub and are dropped whatever the submission
    // returned. An entry is null for an absent layer.
    for (Surface* surface : surfaces)
        if (surface) surface->release();
    // Written even when the host marked the flag absent; it is then 0, the starting value.
    out[0] = dropped;
    put_status(out, 1, status);
    return 0;
}

uint32_t a409(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA409, inputSize, output, outputSize)) return refusal(kA409, outputSize);
    uint32_t word[2];
    memcpy(word, input, sizeof word);
    put_status(output, 0, driver_of(link)->swap_signal(word[0], word[1]));
    return 0;
}

// Counters read without the gate: a u32 read is whole.
uint32_t a479(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    // The reply size is tested before the input size, so a call short in both gets the link error.
    // A call with just a short input is logged and answers 0 with the reply area untouched.
    if (outputSize < kA479.outputBytes) return refuse_short_reply(kA479, output, outputSize);
    if (inputSize < kA479.inputBytes) {
        GLB_LOG("GLB %s: refused: %u input bytes of %u\n", kA479.name, inputSize, kA479.inputBytes);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(input);
    uint32_t counters[2] = {driver_of(link)->completedSwapCount(), 0};
    // Each input byte is the absent flag of one counter: input bytes 1, 0 skip the swap count and
    // write only the second counter, a constant 0, at reply byte 4.
    for (unsigned i = 0; i < 2; ++i)
        if (!in[i]) memcpy(static_cast<uint8_t*>(output) + 4 * i, &counters[i], 4);
    return 0;
}

}  // namespace

void registerFramebufferCallees() {
    registerDriverCallees();
    const CalleeEntry swapCalls[] = {
        {"A401", a401}, {"A402", a402}, {"A403", a403}, {"A406", a406}, {"A407", a407}, {"A408", a408}, {"A409", a409},
        {"A462", a462}, {"A464", a464}, {"A466", a466}, {"A470", a470}, {"A475", a475}, {"A479", a479},
    };
    // The table can live on the stack, since registerCallees hands on each selector and handler by
    // value. A new stub must be listed above to be reachable, and the count follows from the
    // array's size.
    registerCallees(swapCalls, sizeof swapCalls / sizeof swapCalls[0]);
}

}  // namespace GLB
