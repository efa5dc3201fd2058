// Tests' host side of the kernel board's mailbox: the management peer
// answers endpoint 0, so the host's services come up, and every other word
// the firmware sends goes to the test's handler.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "sim/board/kernel_board.h"
#include "sim/host/host_link.h"
#include "sim/host/management_peer.h"

namespace ziv_test {

class MailboxHost : public sim::HostLink {
public:
    using WordHandler = std::function<void(uint32_t endpoint, uint64_t payload)>;

    explicit MailboxHost(sim::KernelBoard& board, WordHandler on_word = {})
        : board_(board), on_word_(std::move(on_word)), management(*this) {
        board_.mailbox().on_send = [this](const sim::Mailbox::Message& m) {
            if (m.endpoint == sim::ManagementPeer::kEndpoint) return management.on_message(m.payload);
            if (on_word_) on_word_(m.endpoint, m.payload);
        };
    }
    void send(uint32_t endpoint, uint64_t payload) override { board_.mailbox().host_write(endpoint, payload); }
    bool allocate(uint64_t, uint64_t*) override { return false; }
    sim::Dram& dram() override { return board_.soc().dram(); }
    void say(const std::string&) override {}
    uint64_t now_us() const override { return 0; }

private:
    sim::KernelBoard& board_;
    WordHandler on_word_;

public:
    sim::ManagementPeer management;
};

}  // namespace ziv_test
