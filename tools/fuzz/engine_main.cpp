// The target under the engine: persistent mode, deferred start, the test
// case in the engine's shared memory (its runtime, linked in, serves all
// three). Run without the engine it reads one input from standard input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/fuzz/fuzz_target.h"

extern "C" {
// The engine's runtime.
int __afl_persistent_loop(unsigned int max_count);
void __afl_manual_init(void);
extern unsigned int* __afl_fuzz_len;
extern unsigned char* __afl_fuzz_ptr;
// Tells the runtime the program takes its test cases from shared memory.
__attribute__((visibility("default"))) int __afl_sharedmem_fuzzing = 1;
}

namespace {

// The engine reads these marks from the program to run it persistent and
// with a deferred fork server.
__attribute__((used)) volatile const char* g_persistent_mark = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) volatile const char* g_deferred_mark = "##SIG_AFL_DEFER_FORKSRV##";

constexpr size_t kStandaloneMax = 1 << 20;
unsigned char g_standalone[kStandaloneMax];

class EngineInputs : public ziv_fuzz::Inputs {
public:
    bool next(const uint8_t*& data, size_t& size) override {
        // The loop's end ends the process: a target's simulated SoC may still
        // have timers to run, and the engine waits for this child to exit.
        if (!__afl_persistent_loop(ziv_fuzz::kEngineInputsPerProcess)) _exit(0);
        if (__afl_fuzz_ptr) {
            data = __afl_fuzz_ptr;
            size = *__afl_fuzz_len;
            return true;
        }
        ssize_t n = read(0, g_standalone, kStandaloneMax);
        data = g_standalone;
        size = n > 0 ? size_t(n) : 0;
        return true;
    }
};

}  // namespace

void ziv_fuzz::fail(const std::string& what) {
    report_from_child(what);
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

int main() {
    (void)g_persistent_mark;
    (void)g_deferred_mark;
    __afl_manual_init();
    EngineInputs inputs;
    ziv_fuzz_run(inputs);
    return 0;
}
