// Two coprocessor images in one simulation. Every image links its own
// kernel copy, so two of them cannot share a process; each runs in its own
// process with its own SoC (kernel board, cores, virtual clock), and the two
// share one DRAM arena (a memfd both map) and a cross-core doorbell.
//
// Lock-step on virtual time, over a socket pair: the leader runs a quantum
// of virtual time, sends what its core rang; the follower runs the same
// quantum, takes the leader's rings, sends its own; the leader takes them
// and runs the next quantum. Exactly one side runs at a time and the order
// of turns is fixed, so shared memory, doorbells and the printed lines
// (each side prints and flushes before it passes the turn) come out the
// same in every run. A doorbell rung during quantum k reaches the peer at
// the end of k. Both stop once both cores have halted or the run's time is
// up.
//
// A scripted peer (PairPeer) can stand in for the second image: it is
// handed what this side rang at the end of each quantum and answers with
// what it rings back, written into the shared DRAM as the peer would.
//
//   --pair-with PATH      lead, and start the image executable PATH as the follower
//   --scripted-peer       run alone against the image's scripted peer
//   --pair-fds DRAM SOCK  follow (how the leader starts the follower)
//   --run-us US           virtual time of the run (default 500000)
//   --quantum-us US       length of a turn (default 20)
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/host/image_runner.h"

namespace sim {

class Dram;

class PairPeer {
public:
    virtual ~PairPeer() = default;
    // Before the image starts.
    virtual void start() = 0;
    // This side rang `bits`; the bits the peer rings back (0: none).
    virtual uint32_t on_doorbell(uint32_t bits) = 0;
};

class PairRunner {
public:
    using PeerFactory =
        std::function<std::unique_ptr<PairPeer>(Dram& dram, std::function<void(const std::string&)> say)>;

    // Where each side's cross-core doorbell sits and the line it raises.
    static constexpr uint64_t kDoorbellBase = 0x27F000000ull;
    static constexpr unsigned kDoorbellLine = 60;

    explicit PairRunner(const ImageRunner::Image& image, PeerFactory scripted = {})
        : image_(image), scripted_(std::move(scripted)) {}
    // Parses the options and runs this side; the process's exit status.
    int main(int argc, char** argv);

private:
    // sock < 0: alone, with the scripted peer.
    int run(int dram_fd, int sock, bool leader, uint64_t run_us, uint64_t quantum_us);
    ImageRunner::Image image_;
    PeerFactory scripted_;
};

}  // namespace sim
