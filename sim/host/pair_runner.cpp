#include "sim/host/pair_runner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/board/kernel_board.h"
#include "sim/devices/cross_doorbell.h"
#include "sim/host/image_runner.h"
#include "sim/host/loader.h"
#include "sim/host/pair_wire.h"

namespace sim {

using namespace pair_wire;

int PairRunner::main(int argc, char** argv) {
    std::string peer;
    bool scripted = false, follow = false;
    uint64_t dram_fd = 0, sock = 0, run_us = 500000, quantum_us = 20;
    OptionTable table(image_.summary.empty() ? "One side of two images in one simulation." : image_.summary);
    table.add(text_option("--pair-with", "PATH", "lead, and start the image executable PATH as the follower", &peer));
    if (scripted_)
        table.add(flag_option("--scripted-peer", "run alone against the host's stand-in for the peer", &scripted));
    table.add({"--pair-fds", "DRAM SOCK", "follow: how the leader starts the follower", "", "two open descriptors",
               [&](const std::vector<std::string>& v, std::string* why) {
                   *why = fds_problem(v, &dram_fd, &sock);
                   follow = why->empty();
                   return follow;
               }});
    table.add(number_option("--run-us", "US", "virtual time of the run", &run_us, 1, 86400ull * 1000000));
    table.add(number_option("--quantum-us", "US", "the length of a turn", &quantum_us, 1, 1000000));
    if (int status = table.parse(argc, argv); status != OptionTable::kRun) return status;
    if (peer.empty() && !scripted && !follow) {
        std::fprintf(stderr, "%s: --pair-with, %s--pair-fds is needed\n", argv[0],
                     scripted_ ? "--scripted-peer or " : "");
        table.print_usage(stderr, argv[0]);
        return OptionTable::kExitUsage;
    }
    try {
        if (scripted) return run(-1, -1, true, run_us, quantum_us);
        if (peer.empty()) return run(static_cast<int>(dram_fd), static_cast<int>(sock), false, run_us, quantum_us);
        const uint64_t bytes = SocConfig{}.dram_bytes;
        const int memfd = memfd_create("pair-dram", MFD_CLOEXEC);
        int fds[2];
        if (memfd < 0 || ftruncate(memfd, static_cast<off_t>(bytes)) != 0 ||
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("pair: no shared DRAM or socket");
        pid_t child = -1;
        const int exec_error = start_follower(peer.c_str(), memfd, fds[1], run_us, quantum_us, &child);
        close(fds[1]);
        if (exec_error) {
            waitpid(child, nullptr, 0);
            throw std::runtime_error("pair: cannot start " + peer + ": " + std::strerror(exec_error));
        }
        const int rc = run(memfd, fds[0], true, run_us, quantum_us);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        const int peer_rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (peer_rc != 0) std::printf("# pair: the follower exited with %d\n", peer_rc);
        return rc != 0 ? rc : peer_rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", image_.name, e.what());
        return 1;
    }
}

int PairRunner::run(int dram_fd, int sock, bool leader, uint64_t run_us, uint64_t quantum_us) {
    SocConfig config;
    config.cpus = image_.cpus ? image_.cpus : 1;
    config.dram_fd = dram_fd;
    KernelBoard board(config);
    board.arm_secondaries(image_.entry);
    const std::string label = image_.name;
    bool wrong = false;
    auto print = [&board, &label, &wrong](const std::string& line) {
        wrong = wrong || line.find("WRONG") != std::string::npos;
        std::printf("[%9llu us] [%s] %s\n", static_cast<unsigned long long>(board.soc().now_us()), label.c_str(),
                    line.c_str());
    };
    board.on_console_line = print;
    board.soc().on_halt = [&print](const HaltReport& h) {
        print("# halt " + std::to_string(h.reason) + (h.message.empty() ? "" : " " + h.message));
    };
    CrossDoorbell bell([&board](bool level) { board.intc().set_line(kDoorbellLine, level); });
    board.soc().bus().map(kDoorbellBase, CrossDoorbell::kWindowBytes, &bell);
    std::unique_ptr<BoardExtension> extension = image_.extend_board ? image_.extend_board(board) : nullptr;
    std::unique_ptr<PairPeer> scripted =
        sock < 0 && scripted_ ? scripted_(board.soc().dram(), [&print](const std::string& l) { print(l); }) : nullptr;
    if (sock < 0 && !scripted) throw std::runtime_error("pair: no peer");
    if (sock >= 0 && peer_is_this_image(sock, image_identity(image_.name, image_.span.size)))
        throw std::runtime_error(leader ? "pair: the peer is this same image; a pair takes two different images"
                                        : "pair: refused, paired with this same image");
    Loader loader(board.soc(), image_.span, KernelBoard::kImageLoadAddress);
    if (scripted)
        std::printf("# pair: %s with a scripted peer, quantum %llu us\n", image_.name,
                    static_cast<unsigned long long>(quantum_us));
    else if (leader)
        std::printf("# pair: %s leads, quantum %llu us\n", image_.name, static_cast<unsigned long long>(quantum_us));
    if (scripted) scripted->start();
    loader.load_and_start(0, image_.entry);

    auto turn = [&] {
        board.soc().run_for(quantum_us);
        std::fflush(stdout);
        return Turn{bell.take_rung(), board.soc().halted(0) ? 1u : 0u};
    };
    for (uint64_t t = 0; t < run_us; t += quantum_us) {
        Turn mine{}, theirs{};
        if (scripted) {
            mine = turn();
            theirs = {mine.rung ? scripted->on_doorbell(mine.rung) : 0u, 1u};
        } else if (leader) {
            mine = turn();
            send_turn(sock, mine);
            theirs = receive_turn(sock);
        } else {
            theirs = receive_turn(sock);
            mine = turn();
            send_turn(sock, mine);
        }
        if (theirs.rung) bell.deliver(theirs.rung);
        if (mine.halted && theirs.halted) break;
    }
    // A side's scenario is its main's return (halt 2).
    constexpr uint64_t kMainReturned = 2;
    const bool stopped = board.soc().halted(0);
    if (!stopped)
        print("# still running after " + std::to_string(run_us) +
              " us: the run ended before its scenario was complete");
    std::fflush(stdout);
    board.soc().bus().unmap(&bell);
    RunOutcome outcome;
    outcome.complete = stopped && board.soc().cpu(0).halt_reason == kMainReturned;
    outcome.halted = stopped && !outcome.complete;
    outcome.wrong = wrong;
    return outcome_exit_code(outcome);
}

}  // namespace sim
