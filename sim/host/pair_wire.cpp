/*
 * Moves fixed-size Turn records between two processes over a connected socket, and starts the
 * second process with the descriptors it is to inherit. The same record carries both the turns and
 * the opening identity check, in which each side sends before it reads. Descriptors cross the exec
 * as decimal words on the command line, and fds_problem turns such words back into open
 * descriptors. A failed transfer is thrown, while a failed exec comes back as an errno value.
 */
#include "sim/host/pair_wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::pair_wire {

std::string fds_problem(const std::vector<std::string>& words, uint64_t* dram, uint64_t* sock) {
    uint64_t* fds[2] = {dram, sock};
    for (size_t i = 0; i < 2; ++i) {
        // Ten digits is the length of 2147483647, so the length test keeps stoull from overflowing
        // and the comparison then rejects 2147483648 to 9999999999.
        const std::string& w = words[i];
        // Whole decimal numbers only, within an int.
        if (w.empty() || w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(w) > INT32_MAX)
            return "'" + w + "' is not a descriptor number";
        *fds[i] = std::stoull(w);
        if (fcntl(static_cast<int>(*fds[i]), F_GETFD) < 0)
            return "descriptor " + w + " is not open (the leader, --pair-with, hands them over)";
    }
    return {};
}

void send_turn(int sock, const Turn& t) {
    const char* p = reinterpret_cast<const char*>(&t);
    // The socket may take part of the record, so the loop goes on from the bytes already sent.
    for (size_t done = 0; done < sizeof t;) {
        const ssize_t n =
            ::send(sock, p + done, sizeof t - done, MSG_NOSIGNAL);  // a peer gone is an error, not a signal
        if (n <= 0) throw std::runtime_error("pair: the peer has gone");
        done += static_cast<size_t>(n);
    }
}

Turn receive_turn(int sock) {
    Turn t{};
    char* p = reinterpret_cast<char*>(&t);
    for (size_t done = 0; done < sizeof t;) {
        const ssize_t n = ::read(sock, p + done, sizeof t - done);
        // A read of 0 is the end of the stream, so a peer that closes in mid-record also lands
        // here.
        if (n <= 0) throw std::runtime_error("pair: the peer has gone");
        done += static_cast<size_t>(n);
    }
    return t;
}

// FNV-1a of the name, with the size: its bytes differ between processes
// once relocated.
uint64_t image_identity(const char* name, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* c = name; *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 0x100000001b3ull;
    return hash ^ size;
}

// The socket holds both identities, so neither side waits on the other.
bool peer_is_this_image(int sock, uint64_t mine) {
    // The low half of the identity travels in rung and the high half in halted.
    const Turn hello{static_cast<uint32_t>(mine), static_cast<uint32_t>(mine >> 32)};
    send_turn(sock, hello);
    const Turn theirs = receive_turn(sock);
    return theirs.rung == hello.rung && theirs.halted == hello.halted;
}

namespace {
void keep_across_exec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }
}  // namespace

// The exec's errno comes back over a close-on-exec pipe: its write end
// closes on a good exec.
int start_follower(const char* path, int memfd, int sock, uint64_t run_us, uint64_t quantum_us, pid_t* child,
                   const char* const* extra) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pair: no pipe for the follower's start");
    const std::string d = std::to_string(memfd), s = std::to_string(sock);
    const std::string r = std::to_string(run_us), q = std::to_string(quantum_us);
    std::vector<const char*> argv = {path,       "--pair-fds", d.c_str(),      s.c_str(),
                                     "--run-us", r.c_str(),    "--quantum-us", q.c_str()};
    for (const char* const* e = extra; e && *e; ++e) argv.push_back(*e);
    argv.push_back(nullptr);
    std::fflush(stdout);
    *child = fork();
    if (*child < 0) throw std::runtime_error("pair: fork failed");
    if (*child == 0) {
        close(report[0]);
        // The flag is cleared in the child alone, so the parent's own descriptors keep theirs.
        keep_across_exec(memfd);
        keep_across_exec(sock);
        execv(path, const_cast<char* const*>(argv.data()));
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        // _exit leaves the parent's exit handlers and copied stdio buffers alone.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the pipe
    // after a good exec.
    close(report[1]);
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    close(report[0]);
    return n == sizeof error ? error : 0;
}

}  // namespace sim::pair_wire
