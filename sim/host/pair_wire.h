// The wire between the two sides of a pair run (sim/host/pair_runner.h and
// ImageRunner's --pair-with): the turns over the socket, the image identity
// each side sends first, and the follower's start.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::pair_wire {

// What one side tells the other at the end of its turn.
struct Turn {
    uint32_t rung;
    uint32_t halted;
};

void send_turn(int sock, const Turn& t);
Turn receive_turn(int sock);

// The image a side runs, by its name and size: two copies of one image lay
// out the same memory in the one shared DRAM, so a pair of an image with
// itself is refused.
uint64_t image_identity(const char* name, size_t size);
// Each side sends its identity first, then reads the other's.
bool peer_is_this_image(int sock, uint64_t mine);

// Why --pair-fds DRAM SOCK cannot be followed ("" when it can): the words
// are not two descriptor numbers, or one is not open in this process.
std::string fds_problem(const std::vector<std::string>& words, uint64_t* dram, uint64_t* sock);

// Forks and executes the follower `path` with `--pair-fds MEMFD SOCK`, the
// run and quantum options and `extra` (null-ended): the errno it failed
// with, or 0 once it runs.
int start_follower(const char* path, int memfd, int sock, uint64_t run_us, uint64_t quantum_us, pid_t* child,
                   const char* const* extra = nullptr);

}  // namespace sim::pair_wire
