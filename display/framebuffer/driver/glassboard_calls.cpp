// The framebuffer driver's host calls beyond the swap path: the ones the
// base driver does not support (answered with their category after their
// in/out values come back), cancels, surface and display queries, the
// default framebuffer, and the driver's switches. Records are checked as
// the swap calls' are.
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_request.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/driver/glassboard_stub.h"

namespace GLB {

using namespace stub;

namespace {

// A call the base answers by itself: its in/out bytes (from `copyFrom` of
// the input) come back unchanged, and the status when the record has one.
struct Fixed {
    // Tag, input size, output size and status offset of the record. A423, for example, takes 5
    // bytes and answers 8, with the status at byte 4.
    Call call;
    uint32_t copyFrom, copyBytes;
    uint32_t status;
    // A record has a status only when four bytes fit at statusAt. A400 has no output, and 0 >= 0 +
    // 4 is false; A437 answers 5 bytes with the status at 1, and 5 >= 1 + 4 holds.
    bool hasStatus() const { return call.outputBytes >= call.statusAt + 4; }
};

// The record is a template argument, so each one yields its own function with the plain callee
// signature that kCallees stores. The size checks and the copy come from the record alone; a new
// fixed call needs just a record and a table row.
template <const Fixed& F>
uint32_t fixed(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(F.call, inputSize, output, outputSize, F.hasStatus())) return refusal(F.call, outputSize);
    driver_of(link);  // a call to a framebuffer that does not exist still stops
    if (F.copyBytes) memcpy(output, static_cast<const uint8_t*>(input) + F.copyFrom, F.copyBytes);
    if (F.hasStatus()) put_status(output, F.call.statusAt, F.status);
    // Zero says that the call itself was handled. The driver's verdict travels in the record's
    // status, so an unsupported call returns 0 here too.
    return 0;
}

// The same status that Glassboard's default virtual operations return, so the host gets one answer
// whether a call is fixed here or reaches a base method.
constexpr uint32_t kUnsupported = kAbsent;
// A set request is 84 + 4096 + 8 = 4188 bytes. A get request leaves out the 4096 data bytes, which
// makes 84 + 8 = 92.
constexpr uint32_t kBlockRequest = 84 + 4096 + 8, kBlockGet = 92, kBlockData = 4096;

// Nothing happens in the base driver.
constexpr Fixed kA400 = {{"A400", 0, 0, 0}, 0, 0, 0};
// With no output there is neither a copy nor a status: the handler checks the sizes, looks up the
// driver and returns.
constexpr Fixed kA418 = {{"A418", 4, 0, 0}, 0, 0, 0}, kA461 = {{"A461", 0, 0, 0}, 0, 0, 0};
constexpr Fixed kA468 = {{"A468", 8, 0, 0}, 0, 0, 0};
// The first 156 input bytes go back and the status fills bytes 156 to 159. The last input byte, at
// 156, is not returned.
constexpr Fixed kA432 = {{"A432", 157, 160, 156}, 0, 156, kSuccess};
// Unsupported.
constexpr Fixed kA405 = {{"A405", 12, 4, 0}, 0, 0, kUnsupported}, kA410 = {{"A410", 4, 4, 0}, 0, 0, kUnsupported};
// A bare Call rather than a Fixed, because a412 passes the request on to a virtual method that a
// derived driver can serve.
constexpr Call kA412 = {"A412", 8, 4, 0};
constexpr Fixed kA415 = {{"A415", 4, 4, 0}, 0, 0, kUnsupported};
constexpr Fixed kA416 = {{"A416", 4, 4, 0}, 0, 0, kUnsupported}, kA417 = {{"A417", 8, 4, 0}, 0, 0, kUnsupported};
// 3084 parameter bytes plus the absent byte come in; the same 3084 plus a four-byte status go out.
// The 3084 must stay equal to kPipeParameterBytes, which pipe_parameters uses for its copy and for
// the offset of the absent byte.
constexpr Call kA419 = {"A419", 3085, 3088, 3084}, kA420 = {"A420", 3085, 3088, 3084};
// In: a location of 4 bytes, a matrix of 72 and the absent byte, 77 in all. A421 answers the
// matrix and a status, 72 + 4 = 76; A422 answers the status alone.
constexpr Call kA421 = {"A421", 77, 76, 72}, kA422 = {"A422", 77, 4, 0};
constexpr Fixed kA423 = {{"A423", 5, 8, 4}, 0, 4, kUnsupported}, kA424 = {{"A424", 4, 4, 0}, 0, 0, kUnsupported};
constexpr Fixed kA425 = {{"A425", 4, 4, 0}, 0, 0, kUnsupported}, kA427 = {{"A427", 4, 4, 0}, 0, 0, kUnsupported};
// For A434, 12 of the 15 input bytes go back and the status follows at 12; the last three input
// bytes are not returned.
constexpr Fixed kA433 = {{"A433", 12, 4, 0}, 0, 0, kUnsupported}, kA434 = {{"A434", 15, 16, 12}, 0, 12, kUnsupported};
constexpr Fixed kA435 = {{"A435", 22, 4, 0}, 0, 0, kUnsupported}, kA436 = {{"A436", 8, 4, 0}, 0, 0, kUnsupported};
// These copy from byte 4 of the input, past its first word. For A438, input bytes 4 to 19 become
// output bytes 0 to 15, and the status follows at 16.
constexpr Fixed kA437 = {{"A437", 6, 5, 1}, 4, 1, kUnsupported}, kA438 = {{"A438", 21, 20, 16}, 4, 16, kUnsupported};
constexpr Fixed kA439 = {{"A439", 9, 8, 4}, 4, 4, kUnsupported}, kA440 = {{"A440", 4, 4, 0}, 0, 0, kUnsupported};
constexpr Fixed kA441 = {{"A441", 5, 8, 4}, 0, 4, kUnsupported};
// Blocks go to the pipe's block manager (none in the base driver).
const Call kA442 = {"A442", kBlockRequest, 4, 0}, kA443 = {"A443", kBlockGet, kBlockData + 4, kBlockData};
// Takes a full request like A442 and answers only a status; no block data comes back in the reply.
const Call kA444 = {"A444", kBlockRequest, 4, 0};
template <const Call& C, uint32_t Direction>
uint32_t block(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(C, inputSize, output, outputSize)) return refusal(C, outputSize);
    // Only kGet returns data. A buffered get is parsed with the same flag as a set and hands the
    // driver no output pointer.
    const bool get = Direction == PBTBlockHandlerGeneric::kGet;
    BlockRequest request = BlockRequest::parse(static_cast<const uint8_t*>(input), !get);
    auto* out = static_cast<uint8_t*>(output);
    // For a get, the driver writes the block straight into the reply's first 4096 bytes and the
    // status goes behind it, at 4096. The other two directions have their status at 0.
    put_status(output, C.statusAt, driver_of(link)->block_request(Direction, request, get ? out : nullptr));
    return 0;
}
constexpr Fixed kA445 = {{"A445", 129, 124, 120}, 0, 120, kUnsupported};
constexpr Fixed kA452 = {{"A452", 4, 4, 0}, 0, 0, kUnsupported}, kA453 = {{"A453", 4, 4, 0}, 0, 0, kUnsupported};
constexpr Fixed kA454 = {{"A454", 4, 4, 0}, 0, 0, kUnsupported}, kA455 = {{"A455", 4, 4, 0}, 0, 0, kUnsupported};
constexpr Fixed kA456 = {{"A456", 4, 4, 0}, 0, 0, kUnsupported}, kA457 = {{"A457", 1, 4, 0}, 0, 0, kUnsupported};
constexpr Fixed kA458 = {{"A458", 21, 24, 20}, 0, 20, kUnsupported}, kA459 = {{"A459", 5, 8, 4}, 0, 4, kUnsupported};
constexpr Fixed kA460 = {{"A460", 17, 20, 16}, 0, 16, kUnsupported};
// Eight value bytes and the absent byte come in; the value and a status at 8 go out.
constexpr Call kA414 = {"A414", 9, 12, 8};

// (u64 job): the debug job, waited for; an ok byte back.
const Call kA463 = {"A463", 8, 1, 0};
uint32_t a463(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA463, inputSize, output, outputSize, false)) {
        // A refused call must not read as a finished job, so the ok byte is cleared. The size is
        // tested first, because an output that is too short may be the reason for the refusal.
        if (outputSize >= kA463.outputBytes) *static_cast<uint8_t*>(output) = 0;
        return refusal(kA463, outputSize);
    }
    *static_cast<uint8_t*>(output) = driver_of(link)->startThreadWithActionSync(read<uint64_t>(input, 0));
    return 0;
}

// {u32 swapId, u32 surfaceId, u32 time, u32 at 12, u32 host status at 16}:
// the host's category back as a status; the answer is a failed byte.
const Call kA465 = {"A465", 20, 1, 0};
uint32_t a465(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    auto* failed = static_cast<uint8_t*>(output);
    if (!checked(kA465, inputSize, output, outputSize, false)) {
        // The byte reports failure, so a refusal sets it to 1, the reverse of the ok byte in a463.
        if (outputSize >= kA465.outputBytes) *failed = 1;
        return refusal(kA465, outputSize);
    }
    Glassboard* driver = driver_of(link);
    // The word at offset 12 is part of the record but is not read. All values are taken out before
    // the gate is entered.
    const uint32_t swapId = read<uint32_t>(input, 0), surfaceId = read<uint32_t>(input, 4);
    const uint32_t time = read<uint32_t>(input, 8), status = statusFromCategory(read<uint32_t>(input, 16));
    *failed = driver->inGate([&] { return driver->notify_layer_done(swapId, surfaceId, time, status); }) != kSuccess;
    return 0;
}

const Call kA467 = {"A467", 0, 1, 0};
uint32_t a467(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA467, inputSize, output, outputSize, false)) return refusal(kA467, outputSize);
    *static_cast<uint8_t*>(output) = driver_of(link)->setDisplayRefreshProperties();
    return 0;
}

// A413 and A426 share the layout in_out_word expects: a word and its absent byte in, the word and
// a status at 4 out.
const Call kA411 = {"A411", 0, 1, 0}, kA413 = {"A413", 5, 8, 4}, kA426 = {"A426", 5, 8, 4};
const Call kA428 = {"A428", 4, 4, 0}, kA429 = {"A429", 4, 4, 0}, kA430 = {"A430", 8, 4, 0};
// A431 takes a surface id, the host's free byte and an absent byte, 4 + 1 + 1 = 6. It answers the
// free byte with the status directly behind it, at offset 1.
const Call kA431 = {"A431", 6, 5, 1}, kA447 = {"A447", 0, 4, 0}, kA448 = {"A448", 0, 4, 0};
// A449 takes one absent byte for each dimension and answers two words without a status, which is
// why its handler passes false to the check.
const Call kA449 = {"A449", 2, 8, 0}, kA450 = {"A450", 0, 1, 0}, kA471 = {"A471", 17, 20, 16};
// A473 is a surface record of 516 bytes, a size of 8, a layer value of 8 and the absent byte: 533.
// A474 leaves out the size and the value: 516 + 1 = 517.
const Call kA472 = {"A472", 8, 4, 0}, kA473 = {"A473", 533, 1, 0}, kA474 = {"A474", 517, 1, 0};
const Call kA476 = {"A476", 0, 1, 0}, kA478 = {"A478", 1, 0, 0};

uint32_t a411(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA411, inputSize, output, outputSize, false)) return refusal(kA411, outputSize);
    *static_cast<uint8_t*>(output) = driver_of(link)->fixed_refresh();
    return 0;
}

// A u32 in/out value whose absent byte follows it, and the status after.
template <class Operation>
uint32_t in_out_word(const Call& call, LinkState* link, const void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, Operation operation) {
    if (!checked(call, inputSize, output, outputSize)) return refusal(call, outputSize);
    uint32_t value = read<uint32_t>(input, 0);
    bool absent = read<uint8_t>(input, 4);
    // An absent value reaches the driver as a null pointer. The word is still sent back below, so
    // an absent 5 returns as 5.
    uint32_t status = operation(driver_of(link), absent ? nullptr : &value);
    memcpy(output, &value, 4);
    put_status(output, 4, status);
    return 0;
}

uint32_t a413(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    return in_out_word(kA413, link, input, inputSize, output, outputSize,
                       [](Glassboard* d, uint32_t* value) { return d->get_shared_value(value); });
}

uint32_t a426(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    return in_out_word(kA426, link, input, inputSize, output, outputSize,
                       [](Glassboard* d, uint32_t* mode) { return d->get_color_remap_mode(mode); });
}

// A call of one u32 (or u64) argument answered with a status.
template <const Call& C, class T, uint32_t (Glassboard::*Operation)(T)>
uint32_t one_argument(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(C, inputSize, output, outputSize)) return refusal(C, outputSize);
    // T sets how many bytes are read, so it must match the input size in the Call: 4 for A428 and
    // A429, 8 for A430. A call through a member pointer is still virtual, so a derived driver's
    // override runs.
    put_status(output, 0, (driver_of(link)->*Operation)(read<T>(input, 0)));
    return 0;
}

uint32_t a431(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA431, inputSize, output, outputSize)) return refusal(kA431, outputSize);
    // Starts from the host's own byte, which goes back unchanged when the absent flag is set or
    // the driver leaves it alone.
    bool free = read<uint8_t>(input, 4) != 0;
    bool absent = read<uint8_t>(input, 5);
    uint32_t status = driver_of(link)->is_surface_free(read<uint32_t>(input, 0), absent ? nullptr : &free);
    *static_cast<uint8_t*>(output) = free;
    put_status(output, 1, status);
    return 0;
}

uint32_t a447(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA447, inputSize, output, outputSize, false)) return refusal(kA447, outputSize);
    uint32_t width = driver_of(link)->swaps().display().width;
    memcpy(output, &width, 4);
    return 0;
}

uint32_t a448(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA448, inputSize, output, outputSize, false)) return refusal(kA448, outputSize);
    uint32_t height = driver_of(link)->swaps().display().height;
    memcpy(output, &height, 4);
    return 0;
}

uint32_t a449(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA449, inputSize, output, outputSize, false)) return refusal(kA449, outputSize);
    DisplaySize size = driver_of(link)->swaps().display();
    const auto* absent = static_cast<const uint8_t*>(input);
    // A dimension marked absent is not written, so its four output bytes stay as they were.
    if (!absent[0]) memcpy(output, &size.width, 4);
    if (!absent[1]) memcpy(static_cast<uint8_t*>(output) + 4, &size.height, 4);
    return 0;
}

uint32_t a450(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA450, inputSize, output, outputSize, false)) return refusal(kA450, outputSize);
    *static_cast<uint8_t*>(output) = driver_of(link)->display_size_known();
    return 0;
}

uint32_t a404(LinkState* link, const void*, uint32_t, void*, uint32_t) {
    // Neither buffer is touched, so there are no sizes to check. swap_begin enters the command
    // gate by itself.
    driver_of(link)->swap_begin();
    return 0;
}

uint32_t a451(LinkState* link, const void*, uint32_t, void*, uint32_t) {
    // Nothing but the lookup, kept for the same reason as in fixed: a call to a framebuffer that
    // does not exist stops here.
    driver_of(link);
    return 0;
}

uint32_t a471(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA471, inputSize, output, outputSize)) return refusal(kA471, outputSize);
    // The handle and the eight bytes behind it go back whatever the outcome; the status follows at
    // 16.
    memcpy(output, input, 16);
    bool absent = read<uint8_t>(input, 16);
    Glassboard* driver = driver_of(link);
    uint64_t handle = read<uint64_t>(input, 0);
    // The cancelled swaps may have held the queue's head back.
    uint32_t status = absent ? kBadArgument : driver->inGate([&] {
        uint32_t cancelled = driver->cancel_client_swaps(handle);
        // Runs in the same gate action as the cancel, so no other gated work comes between them.
        // The cancel's status is saved first because this call returns nothing.
        driver->swap_begin_gated();
        return cancelled;
    });
    put_status(output, 16, status);
    return 0;
}

uint32_t a472(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA472, inputSize, output, outputSize)) return refusal(kA472, outputSize);
    put_status(output, 0, driver_of(link)->swap_signal(read<uint32_t>(input, 0), read<uint32_t>(input, 4)));
    return 0;
}

// The surface record of a default-framebuffer call, made for the call.
Surface* surface_of(const void* input, bool absent) {
    // The null travels on to replace_default_framebuffer, which answers kNotFound and keeps the
    // current surface.
    if (absent) return nullptr;
    SurfaceRecord record;
    memcpy(record.bytes, input, SurfaceRecord::kBytes);
    // The caller owns the reference returned and must release it once the driver has had the
    // surface.
    return Surface::withRecord(record);
}

uint32_t a473(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA473, inputSize, output, outputSize, false)) return refusal(kA473, outputSize);
    Glassboard* driver = driver_of(link);
    // The absent byte at 532 covers the surface only; size and value are read either way, but take
    // effect only when the surface is accepted.
    Surface* surface = surface_of(input, read<uint8_t>(input, 532));
    uint64_t size = read<uint64_t>(input, 516), value = read<uint64_t>(input, 524);
    uint32_t status = driver->inGate([&] { return driver->set_default_framebuffer(surface, size, value); });
    // Drops this call's reference. On success the driver holds one of its own, taken by retain in
    // replace_default_framebuffer.
    if (surface) surface->release();
    *static_cast<uint8_t*>(output) = status == kSuccess;
    return 0;
}

uint32_t a474(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA474, inputSize, output, outputSize, false)) return refusal(kA474, outputSize);
    Glassboard* driver = driver_of(link);
    Surface* surface = surface_of(input, read<uint8_t>(input, 516));
    // Replaces the surface alone: the source size and layer value from an earlier A473 stay in
    // force.
    uint32_t status = driver->inGate([&] { return driver->replace_default_framebuffer(surface); });
    if (surface) surface->release();
    *static_cast<uint8_t*>(output) = status == kSuccess;
    return 0;
}

uint32_t a476(LinkState* link, const void*, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA476, inputSize, output, outputSize, false)) return refusal(kA476, outputSize);
    Glassboard* driver = driver_of(link);
    *static_cast<uint8_t*>(output) =
        uint8_t(driver->inGate([driver] { return uint32_t(driver->swaps().keepOnScreen()); }));
    return 0;
}

uint32_t a477(LinkState* link, const void*, uint32_t, void*, uint32_t) {
    // Both buffers are ignored, so their sizes are not checked.
    driver_of(link)->swaps().resetCounts();
    return 0;
}

uint32_t a478(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    // The switch changes only when the sizes fit. While it is on, swapSignalled calls host_tick.
    if (checked(kA478, inputSize, output, outputSize, false))
        driver_of(link)->set_host_tick_enabled(read<uint8_t>(input, 0) != 0);
    return refusal(kA478, outputSize);
}

// {u32 id, u64 values[4], u32 count}: a parameter; the record holds four
// values, so a larger count is refused.
const Call kA446 = {"A446", 40, 4, 0};
uint32_t a446(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA446, inputSize, output, outputSize)) return refusal(kA446, outputSize);
    uint64_t values[4];
    // Copied to a local array because the values start at offset 4, which is not aligned for
    // 64-bit access in place.
    memcpy(values, static_cast<const uint8_t*>(input) + 4, sizeof values);
    const uint32_t count = read<uint32_t>(input, 36);
    Glassboard* driver = driver_of(link);
    // The count is tested before the driver sees it: with 5, set_parameter could read past the
    // four values held here. set_parameter enters the gate itself, so this handler does not.
    put_status(output, 0, count > 4 ? kBadArgument : driver->set_parameter(read<uint32_t>(input, 0), values, count));
    return 0;
}

// {u32 property, u32 value}: the runtime property set in the gate.
const Call kA469 = {"A469", 8, 4, 0};
uint32_t a469(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA469, inputSize, output, outputSize)) return refusal(kA469, outputSize);
    // No inGate here, because set_runtime_property already wraps applyProperty in it.
    put_status(output, 0, driver_of(link)->set_runtime_property(read<uint32_t>(input, 0), read<uint32_t>(input, 4)));
    return 0;
}

// {u32 timing id, u32 colour id}: the driver's mode set, a status back.
uint32_t a412(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA412, inputSize, output, outputSize)) return refusal(kA412, outputSize);
    put_status(output, 0, driver_of(link)->set_digital_out_mode(read<uint32_t>(input, 0), read<uint32_t>(input, 4)));
    return 0;
}

// {u32 location, 72-byte matrix (`host_matrix_values`), u8 absent}.
uint32_t a422(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA422, inputSize, output, outputSize)) return refusal(kA422, outputSize);
    int64_t v[15];
    // Converted even when the matrix is marked absent; the flag only decides whether the driver
    // gets the values or null.
    host_matrix_values(static_cast<const uint8_t*>(input) + 4, v);
    const bool absent = read<uint8_t>(input, 76) != 0;
    put_status(output, 0, driver_of(link)->set_matrix(read<uint32_t>(input, 0), absent ? nullptr : v));
    return 0;
}

// The same record back: the output preset from the input's matrix, then
// the location's nine coefficients (its offsets are not in the record).
uint32_t a421(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA421, inputSize, output, outputSize)) return refusal(kA421, outputSize);
    // Done first so that the host gets its own matrix back when it is marked absent or the driver
    // fails, as the base does with kAbsent.
    memcpy(output, static_cast<const uint8_t*>(input) + 4, kHostMatrixBytes);
    const bool absent = read<uint8_t>(input, 76) != 0;
    int64_t v[15];
    const uint32_t status = driver_of(link)->get_matrix(read<uint32_t>(input, 0), absent ? nullptr : v);
    // Skips the first three of the 15 values and copies the next nine, v[3] to v[11]: 9 * 8 = 72
    // bytes.
    if (!absent && status == kSuccess) memcpy(output, v + 3, kHostMatrixBytes);
    put_status(output, kA421.statusAt, status);
    return 0;
}

// {parameter set, u8 absent}: the set back (the pipe's for a get), a
// status after it.
template <const Call& C, bool Get>
uint32_t pipe_parameters(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(C, inputSize, output, outputSize)) return refusal(C, outputSize);
    constexpr uint32_t kBytes = Glassboard::kPipeParameterBytes;
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    // A set answers with the parameters it was sent. For a get this is the preset: it stays when
    // the absent byte is set or when the driver writes nothing, as in the base.
    memcpy(out, in, kBytes);
    const bool absent = read<uint8_t>(input, kBytes) != 0;
    Glassboard* driver = driver_of(link);
    const uint32_t status =
        Get ? driver->get_pipe_parameters(absent ? nullptr : out) : driver->set_pipe_parameters(absent ? nullptr : in);
    put_status(output, C.statusAt, status);
    return 0;
}

// {u64 value, u8 absent}: the average scan-out size, a status after it.
uint32_t a414(LinkState* link, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) {
    if (!checked(kA414, inputSize, output, outputSize)) return refusal(kA414, outputSize);
    // Preset from the input, so the host's value goes back when it is marked absent or the driver
    // leaves it unwritten.
    uint64_t value = read<uint64_t>(input, 0);
    const bool absent = read<uint8_t>(input, 8) != 0;
    const uint32_t status = driver_of(link)->average_scanout_size(absent ? nullptr : &value);
    memcpy(output, &value, sizeof value);
    put_status(output, kA414.statusAt, status);
    return 0;
}

// Links each tag to its handler. Nothing ties the tag here to the one in the handler's Call
// record, so change both together. A call with a Fixed record moves to a handler of its own by
// replacing its fixed row, not by adding a second row for the tag.
const CalleeEntry kCallees[] = {
    {"A400", fixed<kA400>},
    {"A404", a404},
    {"A405", fixed<kA405>},
    {"A410", fixed<kA410>},
    {"A411", a411},
    {"A412", a412},
    {"A413", a413},
    {"A415", fixed<kA415>},
    {"A416", fixed<kA416>},
    {"A417", fixed<kA417>},
    {"A418", fixed<kA418>},
    {"A419", pipe_parameters<kA419, true>},
    {"A420", pipe_parameters<kA420, false>},
    {"A421", a421},
    {"A422", a422},
    {"A423", fixed<kA423>},
    {"A424", fixed<kA424>},
    {"A425", fixed<kA425>},
    {"A426", a426},
    {"A427", fixed<kA427>},
    {"A428", one_argument<kA428, uint32_t, &Glassboard::cancel_pending_swap>},
    {"A429", one_argument<kA429, uint32_t, &Glassboard::cancel_swap>},
    {"A430", one_argument<kA430, uint64_t, &Glassboard::cancel_swaps_from>},
    {"A431", a431},
    {"A432", fixed<kA432>},
    {"A433", fixed<kA433>},
    {"A434", fixed<kA434>},
    {"A435", fixed<kA435>},
    {"A436", fixed<kA436>},
    {"A437", fixed<kA437>},
    {"A438", fixed<kA438>},
    {"A439", fixed<kA439>},
    {"A440", fixed<kA440>},
    {"A441", fixed<kA441>},
    {"A442", block<kA442, PBTBlockHandlerGeneric::kSet>},
    {"A443", block<kA443, PBTBlockHandlerGeneric::kGet>},
    {"A444", block<kA444, PBTBlockHandlerGeneric::kBufferedGet>},
    {"A445", fixed<kA445>},
    {"A447", a447},
    {"A448", a448},
    {"A449", a449},
    {"A450", a450},
    {"A451", a451},
    {"A452", fixed<kA452>},
    {"A453", fixed<kA453>},
    {"A454", fixed<kA454>},
    {"A455", fixed<kA455>},
    {"A456", fixed<kA456>},
    {"A457", fixed<kA457>},
    {"A458", fixed<kA458>},
    {"A459", fixed<kA459>},
    {"A460", fixed<kA460>},
    {"A461", fixed<kA461>},
    {"A468", fixed<kA468>},
    {"A469", a469},
    {"A471", a471},
    {"A472", a472},
    {"A473", a473},
    {"A474", a474},
    {"A476", a476},
    {"A477", a477},
    {"A478", a478},
    {"A414", a414},
    {"A446", a446},
    {"A463", a463},
    {"A465", a465},
    {"A467", a467},
};

}  // namespace

// The count is computed from the array, so a new row needs no change here.
void registerDriverCallees() { registerCallees(kCallees, sizeof kCallees / sizeof kCallees[0]); }

}  // namespace GLB
