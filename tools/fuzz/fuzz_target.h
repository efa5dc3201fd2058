// A coverage-guided fuzz target: one parser of outside input, fed input by
// input. The same target builds two ways: under the fuzzing engine (its
// persistent loop hands the inputs) and in the suite, where a test replays
// every kept input (seeds and past findings) without the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ziv_fuzz {

// The inputs of one run. next() may be called on the simulated core: it
// only hands out memory the caller reads before asking again.
class Inputs {
public:
    virtual ~Inputs() = default;
    // The next input, false when there is none.
    virtual bool next(const uint8_t*& data, size_t& size) = 0;
};

// The inputs the engine hands one process before it starts a fresh one: a
// target that plays them all in one simulated run budgets its time by it.
inline constexpr unsigned kEngineInputsPerProcess = 100000;

// A finding (the firmware stopped, leaked or broke an invariant). Under the
// engine the process aborts, so the engine keeps the input; in the suite
// the replay's test fails, naming the input.
void fail(const std::string& what);

// Runs one input's body in a process of its own, for targets whose firmware
// keeps state in statics that only a new process clears (a fresh boot);
// fail() inside it is reported by the caller.
void run_in_own_process(const std::function<void()>& body);
// In such a process: sends the finding to the parent and ends the process
// (false elsewhere). Both sides' fail() call it first.
bool report_from_child(const std::string& what);

}  // namespace ziv_fuzz

// Each target defines this: builds the state it needs once (a kernel copy
// on its board, the objects the parser lives in) and runs every input of
// `inputs` through the entry the firmware itself uses, restoring what one
// input may change before the next.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs);
