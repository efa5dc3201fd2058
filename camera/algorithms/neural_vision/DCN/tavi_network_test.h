// CTaviNetworkTest: one built-in program run once on a test vector, its
// output written to the host debug file "output.raw", so that a developer
// can check a program end to end (client, media bus, neural engine)
// without the camera pipeline. Built on the caller's stack for one run.
//
// The run registers its user once per endpoint (the registration outlives
// the run, so its callback context is the self-test's own completion
// record, never the caller's stack) and waits for the call's completion
// within a bound before it reads the output and frees the buffers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/dcn_proc.h"
#include "camera/algorithms/neural_vision/vekt/vekt_messages.h"

class CAllocatorLinear;

class CTaviNetworkTest {
public:
    static constexpr uint32_t kUserId = 0x6E657430;  // "net0"
    static constexpr uint32_t kVectorBytes = 65536;
    static constexpr int64_t kDoneWaitUs = 500000;
    static constexpr const char* kOutputFile = "output.raw";

    struct Param {
        uint32_t builtinProgramId;
        uint32_t length;          // bytes to compare
        const uint8_t* input;     // null: the stored input vector
        const uint8_t* expected;  // null: the stored expected output
    };
    static_assert(sizeof(Param) == 24);

    // The stored vectors of program 0: byte i of each.
    static uint8_t StoredInput(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }
    static uint8_t StoredExpected(uint32_t i) { return static_cast<uint8_t>(i * 13 + 5); }

    // One complete run: 0 when the output was written; -1 when the client
    // is not ready, the program cannot be set up, no completion came within
    // the bound or it came with a failure.
    static long verifyNet(void* context, Param param);

    long init(void* context, unsigned builtinProgramId);
    long execute();
    // Writes the output; the count of bytes that differ from `expected`
    // over `length` (bounded by the output's size) goes to the log.
    long verifyOutput(const uint8_t* expected, unsigned length);
    static void NetDone(void* record, unsigned length, void* context);
    static void IpcDownCb(void* context);

    uint32_t InputIndex() const { return inputIndex; }
    uint32_t OutputIndex() const { return outputIndex; }
    uint32_t Differences() const { return differences; }

private:
    CVektModelInfo model;
    CVektSharedMemoryHandle shared = {};
    sVektIpcProgramCallParam callParam = {};
    uint64_t bufferAddress[kVektIoBuffers] = {};
    uint32_t inputIndex = ~0u, outputIndex = ~0u;
    uint32_t differences = 0;
    CAllocatorLinear* allocator = nullptr;
};

// The face filter's property 0x18B3 (value nonzero): program 0 on the
// stored vectors; the run's result.
inline constexpr uint32_t kNetSelfTestProperty = 0x18B3;
long TaviNetworkSelfTest(uint32_t value);

// Logs "[mem] NAME, SIZE" and adds the size to the total.
void taviMemCount(unsigned long& total, const char* name, unsigned long size);
