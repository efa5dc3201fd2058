// The pipe's host entries "A000"-"A044": each reads its request, runs the
// operation on the one pipe that exists and writes its reply; the link is
// always answered 0, failures travel in the reply (a status category or a
// result byte). A request shorter than its record runs nothing; a reply
// area too short for the answer is left unwritten (both logged).
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"

namespace {

// Null until set_instance installs a pipe. Each entry reaches it through fits, which tests it on
// every call, so registering the entries does not depend on a pipe being there.
UPPipeLyx_Vardon* g_pipe = nullptr;

// The least number of request and reply bytes an entry accepts; larger buffers pass. The name is
// used for the log only.
struct Shape {
    const char* name;
    uint32_t in, out;
};

// Copies the bytes out because request fields need not be aligned for their type. It checks no
// length, so fits must have accepted the request first: take<uint32_t>(in, 4) reads bytes 4 to 7.
template <class T>
T take(const void* input, uint32_t at = 0) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(input) + at, sizeof v);
    return v;
}

// The pipe when the request and the reply room fit the entry's shape; a
// refused request's reply is zeros. A reply room too short for the record
// is also answered to the link as the host's error (`answer`).
UPPipeLyx_Vardon* fits(const Shape& s, uint32_t inSize, void* out, uint32_t outSize) {
    // The reply room is tested before the request, so a call short on both sides is handled as a
    // short reply, and only the bytes the caller really offered are cleared.
    if (outSize < s.out) {
        GLB_LOG("GLB %s: reply of %u bytes, %u needed\n", s.name, outSize, s.out);
        if (outSize) memset(out, 0, outSize);
        return nullptr;
    }
    if (inSize < s.in) {
        GLB_LOG("GLB %s: refused: %u input bytes of %u\n", s.name, inSize, s.in);
        // The room for s.out bytes was proved above. Entries without a reply never touch the
        // pointer.
        if (s.out) memset(out, 0, s.out);
        return nullptr;
    }
    // Here the reply is left alone, so an entry that wants a definite answer without a pipe must
    // write it itself, as byte_entry and status_entry do.
    if (!g_pipe) GLB_LOG("GLB %s: no pipe\n", s.name);
    return g_pipe;
}

// The entry's answer to the link.
uint32_t answer(const Shape& s, uint32_t outSize) { return outSize < s.out ? kLinkReplyTooShort : 0; }

// The operation runs in the owner's command gate, as the swap path does.
template <class F>
uint32_t gated(UPPipeLyx_Vardon* p, F f) {
    // Without an owner there is no gate to enter, and the operation runs directly on the caller's
    // thread. The callable returns a uint32_t, which is passed back either way.
    GLB::UnifiedPipeline* owner = p->owner();
    return owner ? owner->inGate(f) : f();
}

// The bool parameter folds a gated result into 0 or 1, so the reply byte never carries another
// value.
void put_byte(void* out, bool v) { *static_cast<uint8_t*>(out) = v ? 1 : 0; }
void put_word(void* out, uint32_t v) { memcpy(out, &v, 4); }
// The host gets the category of a status, not the raw code; entries that return plain numbers use
// put_word instead.
void put_category(void* out, uint32_t status) { put_word(out, GLB::statusCategory(status)); }

// Entry kinds by their reply: a byte, a status category, or nothing.
using ByteOp = bool (*)(UPPipeLyx_Vardon*, const void*);
using StatusOp = uint32_t (*)(UPPipeLyx_Vardon*, const void*);
using VoidOp = void (*)(UPPipeLyx_Vardon*, const void*);

// Shape and operation are template arguments, so each pairing becomes an ordinary function that
// fits the LinkHandler column of kEntries without any stored context.
template <const Shape& S, ByteOp Op>
uint32_t byte_entry(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    // False is written first, so a call that finds no pipe still has a defined answer.
    if (outSize >= 1) put_byte(out, false);
    if (UPPipeLyx_Vardon* p = fits(S, inSize, out, outSize))
        put_byte(out, gated(p, [&] { return uint32_t(Op(p, in)); }));
    return answer(S, outSize);
}
template <const Shape& S, StatusOp Op>
uint32_t status_entry(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    UPPipeLyx_Vardon* p = fits(S, inSize, out, outSize);
    // Tests the room again because a null pipe does not tell why fits refused. A short request or
    // an absent pipe therefore replies with the category of kBadArgument, replacing the zeros fits
    // may have written.
    if (outSize >= 4) put_category(out, p ? gated(p, [&] { return Op(p, in); }) : GLB::kBadArgument);
    return answer(S, outSize);
}
template <const Shape& S, VoidOp Op>
uint32_t void_entry(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    // The shapes used with this kind have no reply bytes, so a refused request shows up in the log
    // only and the link still gets 0.
    if (UPPipeLyx_Vardon* p = fits(S, inSize, out, outSize))
        gated(p, [&] {
            Op(p, in);
            return 0u;
        });
    return answer(S, outSize);
}

// SHAPE(A027, 10, 8) defines kA027 as {"A027", 10, 8}: ten request bytes for two words and two
// flags, eight reply bytes for two words. The reply size has to suit the entry kind: 1 for
// byte_entry, 4 for status_entry, 0 for void_entry.
#define SHAPE(sel, in, out) constexpr Shape k##sel = {#sel, in, out};
// clang-format off
SHAPE(A000, 0, 1) SHAPE(A001, 0, 1) SHAPE(A002, 0, 1) SHAPE(A003, 0, 0) SHAPE(A004, 4, 0) SHAPE(A005, 4, 0)
SHAPE(A006, 4, 0) SHAPE(A007, 4, 0) SHAPE(A008, 4, 0) SHAPE(A009, 4, 0) SHAPE(A010, 1, 0) SHAPE(A011, 1, 0)
SHAPE(A012, 8, 0) SHAPE(A013, 8, 0) SHAPE(A014, 4, 0) SHAPE(A015, 0, 1) SHAPE(A016, 0, 4) SHAPE(A017, 4, 0)
SHAPE(A018, 0, 0) SHAPE(A019, 0, 4) SHAPE(A020, 0, 4) SHAPE(A021, 10, 4) SHAPE(A022, 0, 4) SHAPE(A023, 8, 4)
SHAPE(A024, 0, 1) SHAPE(A025, 0, 4) SHAPE(A026, 0, 0) SHAPE(A027, 10, 8) SHAPE(A028, 0, 1) SHAPE(A029, 0, 0)
SHAPE(A030, 0, 1) SHAPE(A031, 0, 1) SHAPE(A032, 0, 0) SHAPE(A033, 8, 4) SHAPE(A034, 44, 0) SHAPE(A035, 0, 1)
SHAPE(A036, 0, 1) SHAPE(A037, 41, 41) SHAPE(A038, 5, 5) SHAPE(A039, 0, 8) SHAPE(A040, 0, 4) SHAPE(A041, 0, 1)
SHAPE(A042, 0, 1) SHAPE(A043, 0, 1) SHAPE(A044, 0, 0)
// clang-format on
#undef SHAPE

                                using P = UPPipeLyx_Vardon;
using Stream = CorvaneRegisterStream;

// Operations that need the configuration stream find it not ready
// without one.
template <class F>
uint32_t on_stream(P* p, F f) {
    // The callable gets a stream that is never null and must return a uint32_t status.
    Stream* s = p->config_stream();
    return s ? f(s) : GLB::kNotNow;
}

// {u32 a, u32 b, u8 skipA, u8 skipB}: the limits of the values not skipped.
uint32_t a027(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    P* p = fits(kA027, inSize, out, outSize);
    if (!p) return answer(kA027, outSize);
    // Starts at zero, so limits that source_limits does not fill in go back as 0.
    uint32_t limits[2] = {};
    gated(p, [&] { return uint32_t(p->source_limits(&limits[0], &limits[1])); });
    // The flags at bytes 8 and 9 blank one value each: 1 and 0 reply {0, limits[1]}. The two
    // leading request words are not read. This array hides the answer function from here on, and
    // the success path returns 0 directly.
    const uint32_t answer[2] = {take<uint8_t>(in, 8) ? 0 : limits[0], take<uint8_t>(in, 9) ? 0 : limits[1]};
    memcpy(out, answer, sizeof answer);
    return 0;
}

// The generic pipe keeps no capture records yet: the records come back
// empty.
uint32_t a037(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    // The pipe itself is not used, but the call is still refused when none is installed.
    if (!fits(kA037, inSize, out, outSize)) return answer(kA037, outSize);
    (void)in;
    memset(out, 0, kA037.out);
    return 0;
}

// {u32 count, u8 skip} back with the count filled unless skipped.
uint32_t a038(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    P* p = fits(kA038, inSize, out, outSize);
    if (!p) return answer(kA038, outSize);
    // Starts from the caller's own count, so a skipped query sends that number back unchanged.
    uint32_t count = take<uint32_t>(in);
    const uint8_t skip = take<uint8_t>(in, 4);
    // The null pointer tells the pipe that no count is wanted.
    gated(p, [&] { return p->gp0_capture_count(skip ? nullptr : &count); });
    memcpy(out, &count, 4);
    static_cast<uint8_t*>(out)[4] = skip;
    return 0;
}

uint32_t a039(LinkState*, const void*, uint32_t inSize, void* out, uint32_t outSize) {
    if (P* p = fits(kA039, inSize, out, outSize)) {
        uint64_t t = 0;
        // A gated operation returns only 32 bits, so the 64-bit time leaves through the captured
        // variable.
        gated(p, [&] {
            t = p->frame_done_time();
            return 0u;
        });
        memcpy(out, &t, 8);
    }
    return answer(kA039, outSize);
}

uint32_t a040(LinkState*, const void*, uint32_t inSize, void* out, uint32_t outSize) {
    // The value goes out raw; it is not a status and must not pass through put_category.
    if (P* p = fits(kA040, inSize, out, outSize)) put_word(out, gated(p, [&] { return p->stage_value(); }));
    return answer(kA040, outSize);
}

// The request is two words, at bytes 0 and 4, and the reply is the raw value.
uint32_t a033(LinkState*, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
    if (P* p = fits(kA033, inSize, out, outSize))
        put_word(out, gated(p, [&] { return p->query_block_value(take<uint32_t>(in), take<uint32_t>(in, 4)); }));
    return answer(kA033, outSize);
}

// A selector is four characters and a terminator. A new entry needs a SHAPE line, a row here and
// an entry kind that matches its reply size. Rows with a constant result still check sizes and the
// pipe like the others.
const struct {
    char selector[5];
    LinkHandler handler;
} kEntries[] = {
    {"A000", byte_entry<kA000, [](P* p, const void*) { return p->late_init_dud(); }>},
    {"A001", byte_entry<kA001, [](P*, const void*) { return true; }>},
    {"A002", byte_entry<kA002, [](P*, const void*) { return false; }>},
    // No display-stream compression block to restart in this build.
    {"A003", void_entry<kA003, [](P*, const void*) {}>},
    {"A004", void_entry<kA004, [](P* p, const void* in) { p->brightness_fan_out(take<float>(in)); }>},
    {"A005", void_entry<kA005, [](P* p, const void* in) { p->set_host_float(take<float>(in)); }>},
    {"A006", void_entry<kA006, [](P* p, const void* in) { p->set_pcc_exclusive(take<uint32_t>(in)); }>},
    {"A007", void_entry<kA007, [](P* p, const void* in) { p->set_cm_mode_a(take<uint32_t>(in)); }>},
    {"A008", void_entry<kA008, [](P* p, const void* in) { p->set_cm_mode1(take<uint32_t>(in)); }>},
    {"A009", void_entry<kA009, [](P* p, const void* in) { p->set_pcc_and_vftg(take<uint32_t>(in)); }>},
    {"A010", void_entry<kA010, [](P* p, const void* in) { p->set_pcc_value(take<uint8_t>(in)); }>},
    {"A011", void_entry<kA011, [](P* p, const void* in) { p->set_signal_select_option(take<uint8_t>(in) != 0); }>},
    {"A012", void_entry<kA012, [](P* p, const void* in) { p->set_line_time(take<double>(in)); }>},
    {"A013", void_entry<kA013, [](P* p, const void* in) { p->set_stage_value(take<double>(in)); }>},
    {"A014", void_entry<kA014, [](P*, const void*) {}>},
    {"A015", byte_entry<kA015, [](P* p, const void*) { return p->run_mode_change_pending(); }>},
    {"A016", status_entry<kA016,
                          [](P* p, const void*) {
                              // Without a stream the reply is the category of kNotNow, and the
                              // pipe is not asked.
                              return on_stream(p, [p](Stream* s) { return p->ready_for_run_mode_change(s); });
                          }>},
    {"A017", void_entry<kA017, [](P* p, const void* in) { p->request_refresh_floor(take<uint32_t>(in)); }>},
    {"A018", void_entry<kA018, [](P*, const void*) {}>},
    {"A019", status_entry<kA019,
                          [](P* p, const void*) {
                              // Requests the active run mode again. A pipe that is off is refused
                              // with kNotNow, the same answer as for a missing stream.
                              return on_stream(p, [p](Stream* s) {
                                  return p->run_mode() == P::RM_Off ? GLB::kNotNow
                                                                    : p->request_run_mode(s, p->active_run_mode());
                              });
                          }>},
    {"A020", status_entry<kA020, [](P* p, const void*) { return p->rt_bandwidth_setup(); }>},
    {"A021", status_entry<kA021, [](P*, const void*) { return GLB::kSuccess; }>},
    {"A022", status_entry<kA022, [](P* p, const void*) { return p->rt_bandwidth_clear(); }>},
    {"A023", status_entry<kA023, [](P*, const void*) { return GLB::kSuccess; }>},
    {"A024", byte_entry<kA024, [](P*, const void*) { return false; }>},
    {"A025", status_entry<kA025, [](P*, const void*) { return GLB::kAbsent; }>},
    {"A026", void_entry<kA026, [](P* p, const void*) { p->drain_frames(p->config_stream()); }>},
    {"A027", a027},
    {"A028",
     byte_entry<kA028, [](P* p, const void*) { return p->config_stream() && p->frame_idle(p->config_stream()); }>},
    // The clocks' update comes with the microcontroller's configuration.
    {"A029", void_entry<kA029, [](P* p, const void*) { p->updateFrequencies(); }>},
    {"A030", byte_entry<kA030, [](P* p, const void*) { return p->frames_active(); }>},
    {"A031", byte_entry<kA031, [](P* p, const void*) { return p->is_not_normal_mode(); }>},
    {"A032", void_entry<kA032,
                        [](P* p, const void*) {
                            // The success value only satisfies on_stream; the void entry drops it,
                            // so a missing stream skips the black frame without telling the host.
                            on_stream(p, [p](Stream* s) {
                                p->push_black_frame(s);
                                return GLB::kSuccess;
                            });
                        }>},
    {"A033", a033},
    {"A034", void_entry<kA034,
                        [](P* p, const void* in) {
                            // The 44 request bytes are eleven words, copied to an aligned array
                            // because set_bypass takes uint32_t elements.
                            uint32_t words[11];
                            memcpy(words, in, sizeof words);
                            p->set_bypass(words);
                        }>},
    {"A035", byte_entry<kA035, [](P*, const void*) { return false; }>},
    {"A036", byte_entry<kA036, [](P* p, const void*) { return p->is_omkv_panel(); }>},
    {"A037", a037},
    {"A038", a038},
    {"A039", a039},
    {"A040", a040},
    {"A041", byte_entry<kA041, [](P* p, const void*) { return p->statistics_running(); }>},
    {"A042", byte_entry<kA042, [](P* p, const void*) { return !p->a0_class(); }>},
    {"A043", byte_entry<kA043, [](P* p, const void*) { return p->early_silicon(); }>},
    {"A044", void_entry<kA044, [](P* p, const void*) { p->pcc_commit(); }>},
};

}  // namespace

// The acquire pairs with the release in set_instance, so a caller that sees the pointer also sees
// what was written to the pipe before it was installed.
UPPipeLyx_Vardon* UPPipeLyx_Vardon::instance() { return __atomic_load_n(&g_pipe, __ATOMIC_ACQUIRE); }

// The pointer changes only if it still equals expected; otherwise nothing happens and the caller
// is not told. set_instance(p, nullptr) claims an empty place, and set_instance(nullptr, p)
// removes p without disturbing a different pipe installed since.
void UPPipeLyx_Vardon::set_instance(UPPipeLyx_Vardon* pipe, UPPipeLyx_Vardon* expected) {
    __atomic_compare_exchange_n(&g_pipe, &expected, pipe, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void UPPipeLyx_Vardon::register_host_entries() {
    for (const auto& e : kEntries) link_register_callee(link_selector(e.selector), e.handler);
}
