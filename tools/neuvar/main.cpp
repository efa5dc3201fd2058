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
#include <cstring>
#include <string>
#include <vector>

#include "sim/host/neuvar_dump_reader.h"
#include "tools/reader_common.h"

namespace {

using namespace sim::neuvar_dump;

std::string kinds() {
    std::string s;
    for (const std::string& w : kind_words()) s += (s.empty() ? "" : ", ") + w;
    return s;
}

void print_usage(std::FILE* out) { std::fprintf(out, "usage: neuvar-dump-read [--as KIND] FILE...\n"); }

void print_help() {
    print_usage(stdout);
    std::printf(
        "Decodes the neural-engine firmware's debug files: the program dump, call and statistics dumps and\n"
        "the dump of a run-to-TD stop, each by the kind its name gives.\n"
        "  --as KIND  read every FILE as KIND: %s\n"
        "  --help     this text\n"
        "Exit 0: every file decoded; 1: a file breaks its layout; 2: usage, or a file that cannot be read.\n",
        kinds().c_str());
}

int usage() {
    print_usage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool as_given = false;
    Kind as = Kind::Raw;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            print_help();
            return 0;
        }
        if (!std::strcmp(argv[i], "--as")) {
            if (i + 1 >= argc || !kind_of_word(argv[i + 1], &as)) {
                std::fprintf(stderr, "neuvar-dump-read: --as takes one of: %s\n", kinds().c_str());
                return 2;
            }
            as_given = true;
            ++i;
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) return usage();
    // Every file read and named before any is decoded.
    std::vector<Kind> chosen;
    std::vector<std::vector<uint8_t>> files(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!read_dump_file("neuvar-dump-read", paths[i], &files[i])) return 2;
        Kind k = as;
        if (!as_given && !kind_of_name(paths[i], &k)) {
            std::fprintf(stderr, "neuvar-dump-read: %s: no debug file of this name (give its kind with --as)\n",
                         paths[i]);
            return 2;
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
            rc = 1;
        }
    }
    return rc;
}
