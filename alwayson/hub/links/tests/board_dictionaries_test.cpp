// The late board set-up's dictionaries: "prox" and "ttw" each carry their
// own on their handler chain exactly once, a disabled row and any other
// service none, and a second set-up links nothing twice.
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/aggregate_dictionary.h"
#include "alwayson/hub/service/tests/hub_fixture.h"

namespace {

using namespace hub_test;

class WithDictionary : public QelService {
public:
    AggregateDictionary* boardDictionary() override { return &dictionary; }
    AggregateDictionaryStorage dictionary;
};

// Handlers on the chain, and how many of them are `d` (a self-linked chain stops at 8).
std::pair<unsigned, unsigned> chain(QelService& s, const AggregateDictionary* d) {
    unsigned all = 0, mine = 0;
    for (QelHandler* h = s.handlers(); h && all < 8; h = h->next, ++all) mine += h == d;
    return {all, mine};
}

TEST_F(Hub, TheLateSetUpAttachesOneDictionaryToProxAndOneToTtw) {
    static WithDictionary prox, ttw, other, disabled;
    static QelServiceTableEntry rows[] = {qel_row("prox", 0, &prox), qel_row("ttw", 0, &ttw),
                                          qel_row("gyro", 0, &other), qel_row("ttw", kQelRowDisabled, &disabled)};
    static uint32_t flushed = 1;
    run(rows, 4, [] {
        Qel_board_attach_dictionaries();  // again: the start-up already did
        uint32_t pair[2] = {7, 1};
        uint64_t n = 0;
        flushed = Qel_service_command(&rows[0], 5, qel_arg(pair), sizeof pair, 0, qel_arg(&n), 0);
    });
    EXPECT_EQ(chain(prox, &prox.dictionary), std::make_pair(1u, 1u));
    EXPECT_EQ(chain(ttw, &ttw.dictionary), std::make_pair(1u, 1u));
    EXPECT_EQ(chain(other, &other.dictionary), std::make_pair(0u, 0u));
    EXPECT_EQ(chain(disabled, &disabled.dictionary), std::make_pair(0u, 0u));
    // A host command on "prox" reaches its dictionary through the chain.
    EXPECT_EQ(flushed, 0u);
    EXPECT_EQ(prox.dictionary.count(), 1u);
}

}  // namespace
