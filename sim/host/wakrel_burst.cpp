// The host's checks of a prompt host: nine echo requests written at once,
// each announced by its own doorbell (the two doorbell types mixed), all
// answered; then ten requests in a chain, each sent the moment the answer
// to the one before is read. A hub that queued every doorbell in its
// mailbox would overflow there and stop.
#include <set>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kEcho = 0;
constexpr uint32_t kSubApp = 0;
constexpr unsigned kBurst = 9, kChain = 10;
constexpr uint8_t kDoorbell = 0xA2, kDataDoorbell = 0x85;

std::vector<uint8_t> text(unsigned i) {
    std::string t = host_format("burst %u", i);
    return std::vector<uint8_t>(t.begin(), t.end());
}

}  // namespace

void WakrelPeer::add_burst_steps() {
    auto answered = std::make_shared<std::set<uint16_t>>();
    auto first = std::make_shared<uint16_t>(0);
    steps_.push_back({"nine echo requests, each with its own doorbell, at once",
                      [this, answered, first] {
                          answered->clear();
                          *first = uint16_t(tag_ + 1);
                          for (unsigned i = 0; i < kBurst; ++i)
                              request(kMisc, kSubApp, kEcho, text(i), 1, i % 2 ? kDataDoorbell : kDoorbell);
                      },
                      [this, answered, first](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!r || r->category != 2 || r->type != (kEcho | 0x80)) return false;
                          uint16_t i = uint16_t(r->value - *first);
                          if (i >= kBurst) return false;
                          std::vector<uint8_t> want = text(i);
                          want.insert(want.begin(), 4, 0);
                          check(r->payload == want, host_format("burst echo %u returns its own bytes", unsigned(i)));
                          answered->insert(i);
                          if (answered->size() < kBurst) return false;
                          link_.say("wakrel: nine doorbells in a burst, nine answers");
                          return true;
                      }});
    auto chained = std::make_shared<unsigned>(0);
    steps_.push_back({"ten requests, each sent as the answer before it is read",
                      [this, chained] {
                          *chained = 0;
                          request(kMisc, kSubApp, kEcho, text(0));
                      },
                      [this, chained](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kEcho, tag_)) return false;
                          std::vector<uint8_t> want = text(*chained);
                          want.insert(want.begin(), 4, 0);
                          check(r->payload == want, host_format("chained echo %u returns its own bytes", *chained));
                          if (++*chained < kChain) {
                              request(kMisc, kSubApp, kEcho, text(*chained));
                              return false;
                          }
                          link_.say("wakrel: ten chained requests answered");
                          return true;
                      }});
}

}  // namespace sim
