// An executable's options, one table that both the parser and --help read,
// so the two cannot drift apart. Every value is read whole and checked
// against its range; a bad one names its option and what it takes.
//
//   an unknown option or a stray word   the usage line, exit 2
//   an option without its value         "--NAME needs VALUE: TAKES", exit 2
//   a value refused                     "--NAME takes TAKES, not 'X'", exit 2
//   an operand missing (a tool's FILE)  "needs FILE" and the usage line, exit 2
//   --help                              every option, its meaning and default, exit 0
// A word after "--" is an operand even when it looks like an option.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The exit codes every executable shares, the tools and the image runs.
namespace exit_code {
inline constexpr int kDone = 0;    // done: a run's scenario complete with every answer as expected
inline constexpr int kWrong = 1;   // bad content: a WRONG answer, a malformed file
inline constexpr int kUsage = 2;   // a usage error, or a fault option that could not act
inline constexpr int kHalted = 3;  // the image halted, unasked
inline constexpr int kCutOff = 4;  // the run ended before its scenario was complete
}  // namespace exit_code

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
    static constexpr int kExitUsage = exit_code::kUsage;
    static constexpr int kRun = -1;

    explicit OptionTable(std::string summary = {}) : summary_(std::move(summary)) {}
    OptionTable& add(Option option);
    OptionTable& add(const std::vector<Option>& options);
    // The words that are not options (a tool's FILE): `names` as the usage
    // line shows them, `min` to `max` of them; without a call, none.
    OptionTable& operands(std::string names, size_t min, size_t max);
    const std::vector<std::string>& operand_values() const { return operand_values_; }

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
    std::string operand_names_;
    size_t operands_min_ = 0, operands_max_ = 0;
    std::vector<std::string> operand_values_;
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
