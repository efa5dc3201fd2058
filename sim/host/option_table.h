// An executable's options, one table that both the parser and --help read,
// so the two cannot drift apart. Every value is read whole and checked
// against its range; a bad one names its option and what it takes.
//
//   an unknown option or a stray word   the usage line, exit 2
//   an option without its value         "--NAME needs VALUE: TAKES", exit 2
//   a value refused                     "--NAME takes TAKES, not 'X'", exit 2
//   --help                              every option, its meaning and default, exit 0
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Option {
    using Take = std::function<bool(const std::vector<std::string>& values, std::string* why)>;
    std::string name;      // "--size"
    std::string values;    // "WxH", "SLOT FILE" (one word a value); empty for a flag
    std::string meaning;   // one line
    std::string fallback;  // the default as --help shows it; empty: none
    std::string takes;     // what the values must be, for --help's errors
    // Takes the values (as many as `values` has words); false refuses them,
    // with `why` when the form alone does not say what is wrong.
    Take take;
};

class OptionTable {
public:
    static constexpr int kExitUsage = 2;
    static constexpr int kRun = -1;

    explicit OptionTable(std::string summary = {}) : summary_(std::move(summary)) {}
    OptionTable& add(Option option);
    OptionTable& add(const std::vector<Option>& options);

    // kRun when the run may go ahead; else the exit status (--help: 0).
    int parse(int argc, char** argv);
    // Whether the last parse saw the option.
    bool given(std::string_view name) const;
    void print_help(std::FILE* out, const char* program) const;
    void print_usage(std::FILE* out, const char* program) const;
    const std::vector<Option>& options() const { return options_; }

private:
    const Option* find(std::string_view name) const;
    std::string summary_;
    std::vector<Option> options_;
    std::vector<std::string> seen_;
};

// Whole numbers, decimal or 0x hex, in lo..hi.
bool parse_number(std::string_view text, uint64_t* out);

// The common kinds of option. The default --help shows is what the target
// holds when the option is made.
Option flag_option(std::string name, std::string meaning, std::function<void()> set);
Option flag_option(std::string name, std::string meaning, bool* to);
Option number_option(std::string name, std::string value, std::string meaning, uint64_t* to, uint64_t lo, uint64_t hi,
                     bool hex = false);
Option number_option(std::string name, std::string value, std::string meaning, uint32_t* to, uint32_t lo, uint32_t hi,
                     bool hex = false);
// A physical address lo..hi, a multiple of `align`; 0 stays "not given".
Option address_option(std::string name, std::string meaning, uint64_t* to, uint64_t lo, uint64_t hi,
                      uint64_t align = 1);
Option text_option(std::string name, std::string value, std::string meaning, std::string* to,
                   std::string fallback = {});
// A directory the run writes into: it must exist and take new files.
Option directory_option(std::string name, std::string value, std::string meaning, std::string* to);
// A file read whole at once, of at most `limit` bytes.
Option file_option(std::string name, std::string value, std::string meaning, std::vector<uint8_t>* to, size_t limit,
                   std::string fallback = {});
// One of `names`; `pick` gets its index.
Option choice_option(std::string name, std::string meaning, std::vector<std::string> names,
                     std::function<void(size_t)> pick, std::string fallback);

// Why `path` cannot take new files ("" when it can).
std::string directory_problem(const std::string& path);
// Reads `path` whole; false with `why` when it cannot or it is too long.
bool read_file(const std::string& path, size_t limit, std::vector<uint8_t>* out, std::string* why);

}  // namespace sim
