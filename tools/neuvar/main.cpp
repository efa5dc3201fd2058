// neuvar-dump-read: decodes the debug files the neural-engine firmware
// writes on the host (docs/neuvar.md "Debug files"): the program dump
// (program.bin and its sections), a call dump (cmdprocedurecall.bin and
// its buffers), a statistics dump (statsbuf*.bin) and the dump of a
// run-to-TD stop (vekt_reg_*.bin, kmem_*.bin, l2_*.bin). The kind comes
// from the file's name unless --as gives it.
//   neuvar-dump-read [--as KIND] FILE...
// Exit 0 when every file decoded, 1 when one breaks its layout (what was
// read is printed, the others are still decoded), 2 on a usage error or a
// file that cannot be read.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/neuvar_dump_reader.h"
#include "sim/host/option_table.h"
#include "tools/reader_common.h"

namespace {

using namespace sim::neuvar_dump;

std::string kinds() {
    std::string s;
    for (const std::string& w : kind_words()) s += (s.empty() ? "" : ", ") + w;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool as_given = false;
    Kind as = Kind::Raw;
    sim::OptionTable table(
        "Decodes the neural-engine firmware's debug files: the program dump, call and statistics dumps and the "
        "dump of a run-to-TD stop, each by the kind its name gives; a file that breaks its layout exits 1.");
    sim::Option as_option{"--as",
                          "KIND",
                          "read every FILE as KIND",
                          "the kind the file's name gives",
                          "one of: " + kinds(),
                          [&](const std::vector<std::string>& v, std::string*) {
                              as_given = true;
                              return kind_of_word(v[0], &as);
                          }};
    table.add(std::move(as_option));
    table.operands("FILE...", 1, SIZE_MAX);
    if (int status = table.parse(argc, argv); status != sim::OptionTable::kRun) return status;
    std::vector<const char*> paths;
    for (const std::string& path : table.operand_values()) paths.push_back(path.c_str());
    // Every file read and named before any is decoded.
    std::vector<Kind> chosen;
    std::vector<std::vector<uint8_t>> files(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!read_dump_file("neuvar-dump-read", paths[i], &files[i])) return sim::exit_code::kUsage;
        Kind k = as;
        if (!as_given && !kind_of_name(paths[i], &k)) {
            std::fprintf(stderr, "neuvar-dump-read: %s: no debug file of this name (give its kind with --as)\n",
                         paths[i]);
            return sim::exit_code::kUsage;
        }
        chosen.push_back(k);
    }
    int rc = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string text, error;
        const bool ok = describe(chosen[i], files[i], &text, &error);
        if (paths.size() > 1) std::printf("%s:\n", paths[i]);
        std::fputs(text.c_str(), stdout);
        if (!ok) {
            std::fprintf(stderr, "neuvar-dump-read: %s: %s\n", paths[i], error.c_str());
            rc = sim::exit_code::kWrong;
        }
    }
    return rc;
}
