// What the image header points at (the version strings), plus
// the early vector area at the image base, which catches faults before the
// kernel's vectors are installed.
#include "arch/cpu.h"
#include "startup/image.h"

#define ZIV_KERNEL_NAME "Nuvex"
#define ZIV_KERNEL_HOST "simsoc"
#define ZIV_KERNEL_DOTTED "1.4.0"
#if ZIV_CONFIG_DEBUG
#define ZIV_KERNEL_BUILD ".debug"
#else
#define ZIV_KERNEL_BUILD ""
#endif

extern "C" {

__attribute__((section("_ziv_version_strings"), used)) extern const char __ziv_kernel_version_string[] =
    ZIV_KERNEL_NAME "-" ZIV_KERNEL_HOST "-" ZIV_KERNEL_DOTTED ZIV_KERNEL_BUILD;
__attribute__((section("_ziv_version_strings"), used)) extern const char __ziv_client_version_string[] =
    ZIV_CONFIG_CLIENT_VERSION;
__attribute__((section("_ziv_const.kernel"), used)) extern const char __ziv_kernel_what[] =
    "@(#)" ZIV_KERNEL_NAME " kernel " ZIV_KERNEL_DOTTED ZIV_KERNEL_BUILD "\n";

}  // extern "C"

namespace {
// The early traps keep ESR, FAR and ELR where a debugger looks and spin:
// the simulated core reports them and stops.
void early_trap(ziv_exception_frame*, uint32_t esr) {
    static_cast<void>(esr);
    ziv_cpu_note_halt(0, "early exception before the kernel vectors");
    for (;;) ziv_cpu_wfi();
}
}  // namespace

#define ZIV_EARLY_TRAPS                                                                                        \
    {                                                                                                          \
        {                                                                                                      \
            early_trap, early_trap, early_trap, early_trap, early_trap, early_trap, early_trap, early_trap,    \
                early_trap, early_trap, early_trap, early_trap, early_trap, early_trap, early_trap, early_trap \
        }                                                                                                      \
    }

extern "C" {
__attribute__((section("_ziv_vectors"), used)) extern const ziv_vector_table _ziv_early_vectors = ZIV_EARLY_TRAPS;
// The temporary vectors between translation-on and the kernel's own.
alignas(2048) extern const ziv_vector_table _ziv_temp_vectors = ZIV_EARLY_TRAPS;
}
