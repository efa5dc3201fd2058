// ktr-read: decodes a dump of a ktr event ring (the ring's bytes as the
// firmware wrote them) and prints one line per record: every slot with a
// timestamp, oldest first, or the slots from the read index up to the write
// index when both are given.
//   ktr-read [--from READ --to WRITE] FILE
#include <cstdio>
#include <string>
#include <vector>

#include "sim/host/ktr_peer.h"
#include "sim/host/option_table.h"
#include "tools/reader_common.h"

int main(int argc, char** argv) {
    uint64_t from = 0, to = 0;
    sim::OptionTable table(
        "Decodes a dump of a ktr event ring and prints one line per record, oldest first; a "
        "malformed ring exits 1.");
    sim::Option from_option =
        sim::number_option("--from", "READ", "the ring's read index (with --to)", &from, 0, 0xFFFFFF);
    sim::Option to_option =
        sim::number_option("--to", "WRITE", "the ring's write index (with --from)", &to, 0, 0xFFFFFF);
    from_option.fallback = to_option.fallback = "every slot with a time stamp";
    table.add(std::move(from_option)).add(std::move(to_option));
    table.operands("FILE", 1, 1);
    if (int status = table.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    if (table.given("--from") != table.given("--to")) {
        std::fprintf(stderr, "ktr-read: --from and --to go together (the read and the write index)\n");
        return sim::exit_code::kUsage;
    }
    const char* path = table.operand_values()[0].c_str();
    std::vector<uint8_t> dump;
    if (!read_dump_file("ktr-read", path, &dump)) return sim::exit_code::kUsage;
    std::vector<sim::KtrRecord> records;
    std::string error;
    const int64_t read = table.given("--from") ? static_cast<int64_t>(from) : -1;
    const int64_t write = table.given("--to") ? static_cast<int64_t>(to) : -1;
    if (!sim::decode_ktr_ring(dump.data(), dump.size(), &records, &error, read, write)) {
        std::fprintf(stderr, "ktr-read: %s: %s\n", path, error.c_str());
        return sim::exit_code::kWrong;
    }
    int status = sim::exit_code::kDone;
    for (const auto& record : records) {
        if (record.unaccounted.empty()) {
            std::printf("%s\n", sim::format_ktr_record(record).c_str());
            continue;
        }
        std::printf("slot %u: bytes not its fields': %s\n", record.slot, record.unaccounted.c_str());
        status = sim::exit_code::kWrong;
    }
    return status;
}
