// The voice trigger's model blob under the fuzzing engine: the container
// check and the detector's build over the blob the host hands the voice
// trigger, then 160 ms of audio through what was built (a hop of one
// sample, which the format allows, runs a frame per sample, so no more
// audio fits the engine's time for an input). The input is the blob; it lies in a buffer of exactly its size, so a length or offset
// field that reaches past the blob is the sanitizer's to see. A detector
// built keeps its work area inside the blob's own, and its answers are
// those of the same blob built afresh (nothing of the previous blob stays
// in force in a new build, and a refused blob builds nothing).
#include <cstring>
#include <memory>
#include <vector>

#include "alwayson/audio/voicetrigger/nde_detector.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr uint32_t kBlock = 320, kSamples = 8 * kBlock;

// A tone over a little noise, the kind of sound the detector listens to.
std::vector<int16_t> audio() {
    std::vector<int16_t> s(kSamples);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < kSamples; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = int16_t(int32_t((i / 8) % 2 ? 6000 : -6000) + int32_t(seed >> 22) - 512);
    }
    return s;
}

struct Outcome {
    bool built = false;
    std::vector<uint32_t> states;
};

Outcome build_and_listen(std::vector<uint8_t>& blob, nde::Detector& detector, const std::vector<int16_t>& s) {
    Outcome o;
    nde::Container c;
    o.built = nde::Container::parse(blob.data(), blob.size(), c) && detector.build(blob.data(), blob.size(), c);
    if (!o.built) return o;
    if (uint64_t(c.work) + c.workSize > blob.size()) ziv_fuzz::fail("a work area past the blob was accepted");
    for (uint32_t at = 0; at < kSamples; at += kBlock) {
        uint32_t state[nde::kStateWords] = {};
        o.states.push_back(detector.process(s.data() + at, kBlock, state));
        o.states.insert(o.states.end(), state, state + nde::kStateWords);
    }
    return o;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const std::vector<int16_t> s = audio();
    // One detector over every input, as the engine keeps its one slot.
    static nde::Detector detector;
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) {
        std::vector<uint8_t> blob(data, data + size), again(data, data + size);
        const Outcome first = build_and_listen(blob, detector, s);
        std::unique_ptr<nde::Detector> fresh(new nde::Detector());
        const Outcome second = build_and_listen(again, *fresh, s);
        if (first.built != second.built || first.states != second.states)
            ziv_fuzz::fail("a blob's detector depends on what was built before it");
    }
}
