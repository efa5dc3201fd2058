// SPMI master transfers against the block's model: the command and data
// words of every command kind, batching, the long read and its parity
// error, the refusals, no acknowledge, posted writes and bad responses.
#include "spmi/tests/spmi_fixture.h"

namespace spmi_test {
namespace {

using W = std::vector<uint32_t>;

uint8_t g_buffer[256];

// One row per command kind. The rows run in order in one boot against the same slave, so the
// slave's write log and the request log build up from row to row, and moving a row changes the
// expected lists in the test.
struct KindCase {
    const char* name;
    // A plain function pointer, so a row's lambda can't capture; what it passes has to be a
    // constant, a static or file-scope data.
    ziv_status_t (*op)();
    ziv_status_t status;
    // Every word the call puts in the request FIFO, commands and write data alike, in order.
    W words;
    const char* bytes;  // g_buffer after a read, else ""
    // How many leading bytes of g_buffer to compare, which may be fewer than were read: the
    // 40-byte read checks 4. Zero skips the check.
    size_t byte_count;
};

// Six bytes don't fill two data words, so the rows also pin the packing: low byte first, the rest
// zero, giving 0x04030201 and 0x00000605.
const uint8_t kSix[] = {1, 2, 3, 4, 5, 6};

// A command holds the kind and any length minus one in its low byte, the slave from bit 8, the
// caller's flag in bit 14, the last-of-batch mark in bit 15 and the address from bit 16. So
// 0x0040C205 is address 0x40, both flags, slave 2, and 5 for six bytes. Of the 40-byte read's
// three commands only the final one has bit 15: 0x12548227.
const KindCase kKinds[] = {
    {"extended write, caller's flag",
     [] { return call(ZIV_SPMI_EXT_WRITE, kSlave, 0x40, const_cast<uint8_t*>(kSix), 6, 1); },
     0,
     {0x0040C205, 0x04030201, 0x00000605},
     "",
     0},
    {"extended read of 40 bytes: 16, 16, 8",
     [] { return call(ZIV_SPMI_EXT_READ, kSlave, 0x1234, g_buffer, 40); },
     0,
     {0x1234022F, 0x1244022F, 0x12548227},
     "0x34 0x35 0x36 0x37",
     4},
    {"extended write long of 6 bytes",
     [] { return call(ZIV_SPMI_EXT_WRITE_LONG, kSlave, 0x100, const_cast<uint8_t*>(kSix), 6); },
     0,
     {0x01008235, 0x04030201, 0x00000605},
     "",
     0},
    {"long read through the entry point, bus flags 15",
     [] { return ZIV_spmi_read_long(spmi(), 15, 0x2000, g_buffer, 3); },
     0,
     {0x20008F3A},
     "0x0 0x1 0x2",
     3},
    {"register write: every byte to one address",
     [] {
         // A register write carries its byte in the command's top eight bits, so two bytes make
         // two commands and no data words: 0xAA120240, then 0xBB128240 with bit 15.
         static uint8_t two[] = {0xAA, 0xBB};
         return call(ZIV_SPMI_REG_WRITE, kSlave, 0x12, two, 2);
     },
     0,
     {0xAA120240, 0xBB128240},
     "",
     0},
    {"register read: every byte from one address",
     [] { return call(ZIV_SPMI_REG_READ, kSlave, 0x3456, g_buffer, 2); },
     0,
     {0x34560260, 0x34568260},
     "0x56 0x56",
     2},
    {"register 0 write", [] { return reg0_write(kSlave, 0x35); }, 0, {0x82B5}, "", 0},
    {"wakeup, caller's flag", [] { return wakeup(kSlave, 1); }, 0, {0xC213}, "", 0},
    {"write to an absent slave: no acknowledge", [] { return reg0_write(kAbsent, 1); }, 0x80000007, {0x8581}, "", 0},
    {"read from an absent slave",
     [] { return call(ZIV_SPMI_REG_READ, kAbsent, 1, g_buffer, 1); },
     0x80000007,
     {0x00018560},
     "",
     0},
    {"wakeup of an absent slave", [] { return wakeup(kAbsent); }, 0x80000007, {0x8513}, "", 0},
};

TEST_F(Spmi, EveryCommandKindPutsItsWordsInTheQueueAndAnswers) {
    static ziv_status_t statuses[std::size(kKinds)];
    static W words[std::size(kKinds)];
    static std::string bytes[std::size(kKinds)];
    run([] {
        note(hex(control(ZIV_DEV_START)));
        for (size_t i = 0; i < std::size(kKinds); ++i) {
            // The model's request log is cumulative, so its size before the call marks where this
            // row's words begin.
            size_t before = g_model->requests(kQueue).size();
            statuses[i] = kKinds[i].op();
            const W& all = g_model->requests(kQueue);
            words[i] = W(all.begin() + static_cast<long>(before), all.end());
            // Copied at once, because the next row that reads overwrites the shared buffer.
            bytes[i] = bytes_text(g_buffer, kKinds[i].byte_count);
        }
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0"}));
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        SCOPED_TRACE(kKinds[i].name);
        EXPECT_EQ(hex(statuses[i]), hex(kKinds[i].status));
        EXPECT_EQ(words[i], kKinds[i].words);
        if (kKinds[i].byte_count) {
            EXPECT_EQ(bytes[i], kKinds[i].bytes);
        }
    }
    // The log of slave 2 over all rows. Register 0 write lands at address 0, while the wakeups,
    // the reads and the commands to absent slave 5 add nothing.
    EXPECT_EQ(slave.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x40, 1},
                                                                       {0x41, 2},
                                                                       {0x42, 3},
                                                                       {0x43, 4},
                                                                       {0x44, 5},
                                                                       {0x45, 6},
                                                                       {0x100, 1},
                                                                       {0x101, 2},
                                                                       {0x102, 3},
                                                                       {0x103, 4},
                                                                       {0x104, 5},
                                                                       {0x105, 6},
                                                                       {0x12, 0xAA},
                                                                       {0x12, 0xBB},
                                                                       {0, 0x35}}));
    // The last request words are in the request ring (8 words).
    EXPECT_EQ(g_dev.requests.words[(g_dev.requests.next + 7) % 8], 0x8513u);
}

// Bit 15 marks the last command of each batch: 168 bytes for the extended
// forms, 64 for the register forms.
TEST_F(Spmi, BatchesEndAt168And64Bytes) {
    static std::vector<unsigned> ext_last, reg_last;
    static ziv_status_t ext, reg;
    run([] {
        control(ZIV_DEV_START);
        // Each byte equals its own offset, so a wrong address or buffer position after the batch
        // boundary would show in the slave's log.
        for (size_t i = 0; i < sizeof g_buffer; ++i) g_buffer[i] = static_cast<uint8_t>(i);
        ext = call(ZIV_SPMI_EXT_WRITE, kSlave, 0, g_buffer, 200);
        W words = g_model->requests(kQueue);
        // 11 commands (10 of 16 bytes, one of 8) and 42 data words, then 2 of 16.
        for (unsigned i = 0, n = 0; i < words.size(); ++n) {
            // Here n counts commands while i walks words, so the recorded positions ignore the
            // data words between them.
            if (words[i] & 0x8000) ext_last.push_back(n);
            // Steps over the command and its data, rounded up to whole words: 16 bytes give 1 + 4,
            // 8 bytes give 1 + 2. Data words must be skipped because their own bit 15 can be set
            // and would pass for a last mark.
            i += 1 + ((words[i] & 0xF) + 1 + 3) / 4;
        }
        size_t before = words.size();
        reg = call(ZIV_SPMI_REG_READ, kSlave, 7, g_buffer, 70);
        words = g_model->requests(kQueue);
        // Register reads queue no data words, so the word offset is the command number: 70 bytes
        // split as 64 and 6, ending at 63 and 69.
        for (size_t i = before; i < words.size(); ++i)
            if (words[i] & 0x8000) reg_last.push_back(static_cast<unsigned>(i - before));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(hex(ext), "0x0");
    EXPECT_EQ(ext_last, (std::vector<unsigned>{10, 12}));
    EXPECT_EQ(hex(reg), "0x0");
    EXPECT_EQ(reg_last, (std::vector<unsigned>{63, 69}));
    EXPECT_EQ(m->request_high_water(kQueue), 64u);  // 64 register commands; 53 words for 168 extended bytes
    EXPECT_EQ(slave.writes.size(), 200u);
    EXPECT_EQ(slave.writes[199], (std::pair<uint16_t, uint8_t>{199, 199}));
}

TEST_F(Spmi, LongReadParityErrorsAnswer80000014AndTheBytesStillArrive) {
    static ziv_status_t next, at_address, clean;
    static std::string got;
    run([] {
        control(ZIV_DEV_START);
        g_model->inject_parity_error();
        next = ZIV_spmi_read_long(spmi(), 15, 0x10, g_buffer, 2);
        // Address 0x25 falls in the first of the two commands, which covers 0x20 to 0x27. The call
        // must still report the error after the second command answers cleanly.
        g_model->inject_parity_error(kPmu, 0x25);
        at_address = ZIV_spmi_read_long(spmi(), 15, 0x20, g_buffer, 12);  // in the first command
        got = bytes_text(g_buffer, 12);
        clean = ZIV_spmi_read_long(spmi(), 15, 0x30, g_buffer, 8);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(hex(next), "0x80000014");
    EXPECT_EQ(hex(at_address), "0x80000014");
    EXPECT_EQ(got, "0x20 0x21 0x22 0x23 0x24 0x25 0x26 0x27 0x28 0x29 0x2a 0x2b");
    // An earlier parity error must not carry over into the next call.
    EXPECT_EQ(hex(clean), "0x0");
}

struct RefusalCase {
    const char* name;
    ziv_status_t (*op)();
};

// Most rows sit just past a limit. Five bytes from 0xFFFC would end at 0x10000, one beyond the
// range, and register 0 data has only seven bits. The low four bits of 0x2F are a valid slave 15,
// so the row fails if the extra bits are merely masked off.
const RefusalCase kRefusals[] = {
    {"slave 16", [] { return call(ZIV_SPMI_EXT_READ, 16, 0, g_buffer, 1); }},
    {"register 0 data 0x80", [] { return reg0_write(kSlave, 0x80); }},
    {"no buffer", [] { return call(ZIV_SPMI_EXT_WRITE, kSlave, 0, nullptr, 4); }},
    {"extended range past 0xFFFF", [] { return call(ZIV_SPMI_EXT_READ_LONG, kSlave, 0xFFFC, g_buffer, 5); }},
    {"register write address above 0xFF", [] { return call(ZIV_SPMI_REG_WRITE, kSlave, 0x100, g_buffer, 1); }},
    {"register read address above 0xFFFF", [] { return call(ZIV_SPMI_REG_READ, kSlave, 0x10000, g_buffer, 1); }},
    {"wakeup of slave 16", [] { return wakeup(16); }},
    {"long read bus flags with bits above 4", [] { return ZIV_spmi_read_long(spmi(), 0x2F, 0, g_buffer, 1); }},
};

TEST_F(Spmi, BadArgumentsAre80000001WithNothingQueued) {
    static ziv_status_t statuses[std::size(kRefusals)];
    static ziv_status_t empty, setting;
    run([] {
        control(ZIV_DEV_START);
        for (size_t i = 0; i < std::size(kRefusals); ++i) statuses[i] = kRefusals[i].op();
        // A null buffer is refused only when there are bytes to move; with length zero the call
        // succeeds and queues nothing.
        empty = call(ZIV_SPMI_EXT_WRITE, kSlave, 0, nullptr, 0);
        setting = ZIV_DEVICE_METHOD(spmi(), ZIV_SPMI_SLAVE_SETTING, ziv_spmi_slave_setting_t)(spmi(), 16, 1);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    for (size_t i = 0; i < std::size(kRefusals); ++i) {
        SCOPED_TRACE(kRefusals[i].name);
        EXPECT_EQ(hex(statuses[i]), "0x80000001");
    }
    EXPECT_EQ(hex(empty), "0x0");
    EXPECT_EQ(hex(setting), "0x80000001");
    EXPECT_TRUE(requests().empty());
}

TEST_F(Spmi, PostedWriteInFlightAnswers4ThenIsCollected) {
    static ziv_status_t first, second, third, read, long_write, wake;
    static uint32_t pending_after_long;
    run([] {
        g_dev.posted_writes = 1;
        control(ZIV_DEV_START);
        g_model->set_stalled(true);
        first = reg0_write(kSlave, 1);
        // Answers 4 and queues nothing, so the caller has to issue this write again itself.
        second = reg0_write(kSlave, 2);  // the first batch has not run
        g_model->set_stalled(false);
        // With the stall lifted the first batch completes and is collected, which makes room to
        // post this one.
        third = reg0_write(kSlave, 3);
        read = call(ZIV_SPMI_REG_READ, kSlave, 0, g_buffer, 1);  // collects the third first
        // Longer than a batch: the first 64 bytes are waited for, the last 6 posted.
        long_write = call(ZIV_SPMI_REG_WRITE, kSlave, 0x20, g_buffer, 70);
        pending_after_long = g_dev.pending;
        wake = wakeup(kSlave);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(hex(first), "0x0");
    EXPECT_EQ(hex(second), "0x4");
    EXPECT_EQ(hex(third), "0x0");
    EXPECT_EQ(hex(read), "0x0");
    // Reading 3 proves that the posted third write reached the slave before the read.
    EXPECT_EQ(g_buffer[0], 3);
    const W words = requests();
    // Data 1, data 3, then the read of address 0; there is no 0x8282 for the refused write.
    EXPECT_EQ(W(words.begin(), words.begin() + 3), (W{0x8281, 0x8283, 0x8260}));
    EXPECT_EQ(hex(long_write), "0x0");
    EXPECT_EQ(pending_after_long, 6u);
    EXPECT_EQ(hex(wake), "0x0");
    EXPECT_EQ(slave.writes.size(), 2u + 70u);  // the refused second never went out
    EXPECT_EQ(words.size(), 3u + 70u + 1u);
    EXPECT_EQ(words.back(), 0x8213u);
}

// A response that does not echo its command, or a response FIFO empty where
// a data word is due, means the queue no longer matches its requests: the
// fatal queue error stops the core (with the queue and its status), and the
// call never returns.
class SpmiFatal : public Spmi {
protected:
    void expect_fatal_queue_error(void (*fault)()) {
        // Statics, so the captureless thread body can reach them.
        static void (*g_fault)();
        static bool returned;
        g_fault = fault;
        // The static keeps its value between tests, so it is cleared for each one.
        returned = false;
        run([] {
            control(ZIV_DEV_START);
            // Armed after start, so that the transfer below is what meets the fault.
            g_fault();
            // Twenty bytes take two commands, of 16 and 4, and five data words.
            call(ZIV_SPMI_EXT_READ, kSlave, 0, g_buffer, 20);
            returned = true;
        });
        ASSERT_TRUE(h.halted());
        EXPECT_FALSE(returned);
        std::string message = h.halt_message();
        // Finding the text at position 0 means the message starts with it.
        EXPECT_EQ(message.rfind("SPMI:", 0), 0u) << message;
        EXPECT_NE(message.find(" q:1 sts 0X"), std::string::npos) << message;
        // Only the field's presence is checked, not the done bit's value.
        EXPECT_NE(message.find(" req_done "), std::string::npos) << message;
    }
};

TEST_F(SpmiFatal, AResponseThatDoesNotEchoItsCommandIsTheFatalQueueError) {
    expect_fatal_queue_error([] { g_model->corrupt_next_echo(); });
}

TEST_F(SpmiFatal, AnEmptyResponseFifoWhereADataWordIsDueIsTheFatalQueueError) {
    expect_fatal_queue_error([] { g_model->truncate_next_response(); });
}

}  // namespace
}  // namespace spmi_test
