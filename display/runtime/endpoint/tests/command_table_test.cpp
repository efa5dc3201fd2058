// The command-table client: records served by index, in order, on the
// client's workloop, their status stored in the record sent back.
#include <string.h>

#include "display/runtime/endpoint/command_table_client.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace endpoint_test;
using qumb_test::QumbTest;

class Provider : public QumbService {
public:
    Provider() : QumbService(nullptr) {}
};

// The header's two words are the index and the status, so with the flag a record takes 12 bytes.
// The words {0, 0, 1} mean index 0, status 0 and flag set.
struct SetUpdated {
    QumbCommandRecordHeader header;
    uint32_t flag;
};

std::vector<std::string> g_served;

void set_updated(QumbCommandTableClient*, void* record, size_t) {
    // The record is changed in place, and the same bytes go back to the sender, so the status
    // written here is the one the host reads.
    auto* r = static_cast<SetUpdated*>(record);
    g_served.push_back("SetUpdated " + std::to_string(r->flag != 0));
    r->header.status = r->flag ? 0 : 0xe00002bc;
}

// The position is the command's index. The second slot has no handler, and its case sends exactly
// 8 bytes, so the refusal comes from the empty slot and not from the length.
const QumbCommandTableClient::Entry kTable[] = {
    {set_updated, sizeof(SetUpdated), "SetUpdated"},
    {nullptr, 8, "Reserved"},
};

struct Case {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t status;        // of the answer
    uint32_t record_status; // in the record sent back
};

class CommandTable : public QumbTest {};

TEST_F(CommandTable, RecordsAreServedByIndexAndGoBackWithTheirStatus) {
    // The answer's own status is 0 throughout; a failure shows only in the record.
    const Case cases[] = {
        {"a command", {0, 0, 1}, 0, 0},
        {"its handler's failure in the record", {0, 0, 0}, 0, 0xe00002bc},
        {"an index past the table", {9, 0, 1}, 0, kQumbUnsupported},
        {"an empty slot", {1, 0}, 0, kQumbUnsupported},
        {"a record of the wrong length", {0, 0, 1, 5}, 0, kQumbBadArgument},
    };
    g_served.clear();
    run([&] {
        auto* provider = new Provider();
        provider->init(nullptr);
        QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "client", 8192);
        provider->setWorkloop(workloop);
        auto* client = new QumbCommandTableClient(nullptr);
        client->setCommandTable(kTable, 2);
        ASSERT_TRUE(provider->attachClient(client, nullptr));
        FakeInterface interface;
        for (const Case& c : cases) {
            interface.last_status = 0xffffffff;
            std::vector<uint32_t> words = c.words;
            Qumb_iovec v = {words.data(), words.size() * 4};
            QumbEndpointCommand command = {};
            client->handleCommand(&interface, &command, kQumbCommandTableType, 0, &v, 1);
            // The record is served on the workloop, not within handleCommand, so the test waits
            // until the marker 0xffffffff is replaced, for at most 20 pauses. The words stay in
            // scope meanwhile.
            for (int i = 0; i < 20 && interface.last_status == 0xffffffff; ++i) ZIV_scheduler_pause(50);
            EXPECT_EQ(interface.last_status, c.status) << c.what;
            // If the reply is too short to hold a header, this filler remains and the status
            // comparison fails instead of reading past the reply.
            uint32_t back[2] = {0xdead, 0xdead};
            if (interface.reply.size() >= 8) memcpy(back, interface.reply.data(), 8);
            EXPECT_EQ(back[1], c.record_status) << c.what;
            EXPECT_EQ(interface.reply.size(), words.size() * 4) << c.what;
        }
    }, 20000);
    // Two entries for five commands: the three refused ones never reached the handler.
    EXPECT_EQ(g_served, (std::vector<std::string>{"SetUpdated 1", "SetUpdated 0"}));
}

}  // namespace
