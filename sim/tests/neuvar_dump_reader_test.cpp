// The reading of the neural engine's debug files: each kind decoded from
// bytes laid here by the records' layouts, the kind a file's name gives,
// and every layout rule a broken file can break refused by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/host/neuvar_dump_reader.h"

namespace {

using namespace sim::neuvar_dump;

// Copies the value in the host's byte order, at any alignment. Nothing here grows the vector, so
// it must already reach at + 4 bytes, or at + 8 for put64.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }
// Fills one buffer descriptor and marks it valid through its first byte. Bytes not set here keep
// what the vector held, so a descriptor no test fills decodes from zeros as "valid 0, index 0".
void descriptor(std::vector<uint8_t>& b, size_t at, uint32_t index, uint32_t type, uint64_t address, uint64_t size) {
    b[at] = 1;
    put32(b, at + 4, index);
    put32(b, at + 8, type);
    put64(b, at + 24, address);
    put64(b, at + 32, size);
}

// Folds both outcomes into one string, so a test that expects a decoding shows the reader's error
// when it fails. A refusal keeps whatever text came before the error, which is why the tests of
// refusals search for a substring.
std::string read(Kind kind, const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
    std::string text, error;
    const bool good = describe(kind, bytes, &text, &error);
    if (ok) *ok = good;
    return good ? text : text + "ERROR " + error;
}

TEST(NeuvarDumpReader, RecordsDecodeAsLaid) {
    std::vector<uint8_t> load(448, 0);
    // The command is at 4, the generic descriptor at 8, the td one at 104 and the program id at
    // 440. The procProp descriptor stays zero on purpose: it must still be printed, as not valid.
    put32(load, 4, 0x200);
    descriptor(load, 8, 1, 0, 0x4031000, 616);
    descriptor(load, 104 + 48 * 0, 5, 0, 0x4032000, 96);
    put32(load, 440, 0x1234);
    const std::string p = read(Kind::Program, load);
    EXPECT_NE(p.find("program load record: command 0x200, status 0, program id 0x1234\n"), std::string::npos) << p;
    EXPECT_NE(p.find("  generic: valid 1, index 1, type 0, at 0x4031000, 616 bytes\n"), std::string::npos) << p;
    EXPECT_NE(p.find("  td: valid 1, index 5, type 0, at 0x4032000, 96 bytes\n"), std::string::npos) << p;
    EXPECT_NE(p.find("  procProp: valid 0, index 0, type 0, at 0x0, 0 bytes\n"), std::string::npos) << p;

    // An operation of TDs 2..5 on 3 engines with two BARs {bar, buffer}.
    std::vector<uint8_t> ops(4 + 272, 0);
    // The count word comes first, so the 272-byte record starts at 4 and its type there stays 0.
    // The word at 12 packs two fields: the last TD, 5, in the low half and the engine count, 3, in
    // the high half.
    put32(ops, 0, 1);
    put32(ops, 8, 2);
    put32(ops, 12, 5 | 3u << 16);
    put32(ops, 16, 2);
    put32(ops, 20, 0), put32(ops, 24, 10), put32(ops, 28, 7), put32(ops, 32, 5);
    EXPECT_EQ(read(Kind::Operation, ops),
              "operations: 1\n  operation 0: type 0 (engine), TDs 2..5, NE 3, 2 BARs 0<-10 7<-5\n");

    // A type-0 procedure whose action (at record byte 4 + 20) runs
    // operation 3, and a type-2 one of 5 actions after it.
    std::vector<uint8_t> procs(8 + 2 * 16 + 48 + 144, 0);
    // The table of 64-bit {offset, size} pairs starts at 8 and ends at 40, where the first record
    // begins. That record ends at 40 + 48 = 88, where the second begins, and 88 + 144 = 232 is the
    // whole file.
    put32(procs, 0, 2);
    put64(procs, 8, 40), put64(procs, 16, 48);
    put64(procs, 24, 88), put64(procs, 32, 144);
    put32(procs, 40 + 8, 1);
    put64(procs, 40 + 24, 20);
    // The action's offset counts from record byte 4, so the action starts at 40 + 4 + 20 = 64 and
    // its operation number is at 72.
    put32(procs, 40 + 4 + 20 + 8, 3);
    put32(procs, 88 + 4, 2);
    put32(procs, 88 + 140, 5);
    EXPECT_EQ(read(Kind::Procedure, procs),
              "procedures: 2\n  procedure 0: record at 40, 48 bytes, type 0, event masks 1, runs operation 3\n"
              "  procedure 1: record at 88, 144 bytes, type 2, 5 actions\n");

    // 96 bytes ahead of the buffers and room for 64 descriptors of 48 bytes give 3168, whatever
    // the count at 40 says.
    std::vector<uint8_t> call(3168, 0);
    put32(call, 4, 0x204);
    put32(call, 8, 2), put32(call, 12, 3), put32(call, 16, 1), put32(call, 24, 7);
    put64(call, 32, 0x1122334455667788ull);
    put32(call, 40, 1);
    descriptor(call, 96, 11, 1, 0x5000, 64);
    EXPECT_EQ(read(Kind::Call, call),
              "procedure call: command 0x204, status 0, program 2, process 3, procedure 1, priority 7, uuid "
              "0x1122334455667788, 1 buffers\n  statistics: valid 0, index 0, type 0, at 0x0, 0 bytes\n"
              "  buffer 0: valid 1, index 11, type 1, at 0x5000, 64 bytes (output)\n");

    // 72 bytes: room for one record of the two offered.
    std::vector<uint8_t> stats(72, 0);
    // The uuid is laid as two words, low half first. The event area starts at 40 and takes the
    // remaining 32 bytes: three counts (room, offered, written) and one 20-byte record at 52.
    put32(stats, 0, 0x0101), put32(stats, 4, 2), put32(stats, 16, 0x55667788), put32(stats, 20, 0x11223344);
    put32(stats, 28, 1), put32(stats, 32, 40), put32(stats, 36, 32), put32(stats, 40, 1), put32(stats, 44, 2),
        put32(stats, 48, 1);
    // Only the 5 of 0xA5000005 may show as the event's type; the high bits must not leak into it.
    put32(stats, 52, 4), put32(stats, 56, 9), put32(stats, 60, 0xA5000005), put64(stats, 64, 1000);
    EXPECT_EQ(read(Kind::Stats, stats),
              "statistics: program 2, process 0, procedure 0, uuid 0x1122334455667788, priority 0\n"
              "  debug events at 40, 32 bytes: room for 1, 2 offered, 1 written\n"
              "  event 0: TID 4, NID 9, type 5 (finish), tick 1000\n");

    std::vector<uint8_t> regs(0x26080, 0);
    // 0x24044 packs the NID above the TID, so 0x00040001 reads as NID 4, TID 1. The word at
    // 0x10000 must appear on a line of its own.
    put32(regs, 0x24044, 0x00040001), put32(regs, 0x24054, 1), put32(regs, 0x10000, 0xABC);
    const std::string r = read(Kind::Registers, regs);
    EXPECT_NE(r.find("task manager: last committed NID 4 TID 1, idle 1"), std::string::npos) << r;
    EXPECT_NE(r.find("  0x10000: 0x00000abc\n"), std::string::npos) << r;

    // The second row equals the first and folds into "*"; the last row, 8 bytes long, is still
    // printed, with its text column kept in line.
    EXPECT_EQ(read(Kind::Raw, std::vector<uint8_t>(40, 0)),
              "40 bytes\n00000000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |................|\n*\n"
              "00000020  00 00 00 00 00 00 00 00                          |........|\n");
}

TEST(NeuvarDumpReader, BrokenFilesNameTheRuleTheyBreak) {
    struct Case {
        const char* what;
        Kind kind;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // Builds a zeroed file of the given size and sets {offset, value} words in it. A 64-bit field
    // is given by its low word alone, the high one staying zero.
    auto with = [](size_t size, std::initializer_list<std::pair<size_t, uint32_t>> words) {
        std::vector<uint8_t> b(size, 0);
        for (const auto& w : words) put32(b, w.first, w.second);
        return b;
    };
    // Sizes and other fields are mostly chosen so that one rule is broken at a time. The 129
    // operations have all their bytes, so just the limit of 128 refuses them; the overlapping
    // procedures, 40 to 56 and 48 to 56, both fit in 72 bytes. A count of zero still needs room
    // for one entry, hence "1 operations do not fit 4 bytes". In the last room case, 52 + 2 * 20 =
    // 92 bytes would be needed, not 72.
    const std::vector<Case> cases = {
        {"a record a byte short", Kind::Program, with(447, {}), "448 bytes, not 447"},
        {"a generic header cut", Kind::Generic, with(519, {}), "at least 520 bytes"},
        {"two generic buffers in room for one", Kind::Generic, with(520 + 48, {{516, 2}}), "2 buffers do not fit"},
        {"129 operations", Kind::Operation, with(4 + 272 * 129, {{0, 129}}), "at most 128"},
        {"no operation listed and no entry", Kind::Operation, with(4, {}), "1 operations do not fit 4 bytes"},
        {"an operation of type 4", Kind::Operation, with(276, {{0, 1}, {4, 4}}), "type 4 (0 to 3)"},
        {"33 BARs", Kind::Operation, with(276, {{0, 1}, {16, 33}}), "33 BARs (at most 32)"},
        {"a procedure past its section", Kind::Procedure, with(40, {{0, 1}, {8, 24}, {16, 17}}), "outside the section"},
        {"procedures that overlap", Kind::Procedure, with(72, {{0, 2}, {8, 40}, {16, 16}, {24, 48}, {32, 8}}),
         "over the one before"},
        {"a procedure of type 1", Kind::Procedure, with(40, {{0, 1}, {8, 24}, {16, 16}, {28, 1}}), "type 1 (0 or 2)"},
        {"an action outside its record", Kind::Procedure, with(64, {{0, 1}, {8, 24}, {16, 32}, {48, 100}}),
         "its action lies outside"},
        {"a kernel property past its section", Kind::KernelProp, with(32, {{0, 1}, {16, 8}, {24, 64}}),
         "outside the section"},
        {"two TDs listed, one there", Kind::TdProp, with(52, {{0, 2}}), "2 TD entries do not fit"},
        {"a call record short", Kind::Call, with(3167, {}), "3168 bytes, not 3167"},
        {"a call of 65 buffers", Kind::Call, with(3168, {{40, 65}}), "65 buffers (1 to 64)"},
        {"statistics under their header", Kind::Stats, with(51, {}), "at least 52 bytes"},
        {"statistics of another first word", Kind::Stats, with(52, {{0, 0x0102}, {28, 1}, {32, 40}, {36, 12}}),
         "0x102, not 0x101"},
        {"a debug-event area of the wrong size", Kind::Stats, with(72, {{0, 0x0101}, {28, 1}, {32, 40}, {36, 12}}),
         "one at 40 of 32"},
        {"more records than room", Kind::Stats,
         with(72, {{0, 0x0101}, {28, 1}, {32, 40}, {36, 32}, {40, 1}, {44, 3}, {48, 2}}), "2 records written of 3"},
        {"room that is not the buffer's", Kind::Stats, with(72, {{0, 0x0101}, {28, 1}, {32, 40}, {36, 32}, {40, 2}}),
         "room for 2 records in 72 bytes"},
        {"a register image short", Kind::Registers, with(0x26000, {}), "155776 bytes, not 155648"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const std::string text = read(c.kind, c.bytes, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(text.find(c.error), std::string::npos) << c.what << ": " << text;
    }
}

TEST(NeuvarDumpReader, FileNamesGiveTheirKind) {
    // Directories in front and the numbers in a name must not matter, and kmem and iobuf dumps
    // have no layout of their own, so they come out as Raw.
    const std::pair<const char*, Kind> named[] = {
        {"dumps/program/program.bin", Kind::Program},
        {"tdProp.bin", Kind::TdProp},
        {"./program/procedure_3/cmdprocedurecall.bin", Kind::Call},
        {"program/statsbuf0-1-2.bin", Kind::Stats},
        {"td_4/vekt_reg_0-0-0.bin", Kind::Registers},
        {"td_4/kmem_0-0-0_15.bin", Kind::Raw},
        {"td_4/iobuf1-1.bin", Kind::Raw},
    };
    for (const auto& [name, kind] : named) {
        Kind k = Kind::Program;
        EXPECT_TRUE(kind_of_name(name, &k)) << name;
        EXPECT_EQ(k, kind) << name;
    }
    Kind k;
    // An unknown name is refused rather than taken as Raw, and a known name counts as the last
    // part of the path, not as a directory.
    EXPECT_FALSE(kind_of_name("program/table.bin", &k));
    EXPECT_FALSE(kind_of_name("program.bin/other", &k));
    // Kind words are matched in lower case exactly, so "tdProp" fails here although tdProp.bin is
    // a good file name.
    EXPECT_TRUE(kind_of_word("tdprop", &k));
    EXPECT_EQ(k, Kind::TdProp);
    EXPECT_FALSE(kind_of_word("tdProp", &k));
}

}  // namespace
