#include "sim/host/option_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

size_t words(const std::string& values) {
    if (values.empty()) return 0;
    return static_cast<size_t>(std::count(values.begin(), values.end(), ' ')) + 1;
}

std::string number_text(uint64_t v, bool hex) {
    char text[24];
    std::snprintf(text, sizeof text, hex ? "0x%llx" : "%llu", static_cast<unsigned long long>(v));
    return text;
}

std::string quoted(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "'" : " '") + v + "'";
    return out;
}

}  // namespace

bool parse_number(std::string_view s, uint64_t* out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

OptionTable& OptionTable::add(Option option) {
    options_.push_back(std::move(option));
    return *this;
}

OptionTable& OptionTable::add(const std::vector<Option>& options) {
    for (const Option& o : options) add(o);
    return *this;
}

OptionTable& OptionTable::operands(std::string names, size_t min, size_t max) {
    operand_names_ = std::move(names);
    operands_min_ = min;
    operands_max_ = max;
    return *this;
}

const Option* OptionTable::find(std::string_view name) const {
    for (const Option& o : options_)
        if (o.name == name) return &o;
    return nullptr;
}

bool OptionTable::given(std::string_view name) const {
    return std::find(seen_.begin(), seen_.end(), name) != seen_.end();
}

int OptionTable::parse(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "image";
    seen_.clear();
    operand_values_.clear();
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!options_end && word == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && word == "--help") {
            print_help(stdout, program);
            return 0;
        }
        const Option* o = options_end ? nullptr : find(word);
        if (!o && (options_end || !word.starts_with("-")) && operand_values_.size() < operands_max_) {
            operand_values_.emplace_back(word);
            continue;
        }
        if (!o) {
            std::fprintf(stderr, "%s: %s '%s'\n", program,
                         word.starts_with("-") && !options_end ? "unknown option" : "unexpected argument", argv[i]);
            print_usage(stderr, program);
            return kExitUsage;
        }
        const size_t n = words(o->values);
        if (static_cast<size_t>(argc - i - 1) < n) {
            std::fprintf(stderr, "%s: %s needs %s: %s\n", program, o->name.c_str(), o->values.c_str(),
                         o->takes.c_str());
            return kExitUsage;
        }
        std::vector<std::string> values(argv + i + 1, argv + i + 1 + n);
        i += static_cast<int>(n);
        std::string why;
        if (!o->take(values, &why)) {
            const std::string detail = why.empty() ? ", not " + quoted(values) : ": " + why;
            std::fprintf(stderr, "%s: %s takes %s%s\n", program, o->name.c_str(), o->takes.c_str(), detail.c_str());
            return kExitUsage;
        }
        seen_.push_back(o->name);
    }
    if (operand_values_.size() < operands_min_) {
        std::fprintf(stderr, "%s: needs %s\n", program, operand_names_.c_str());
        print_usage(stderr, program);
        return kExitUsage;
    }
    return kRun;
}

void OptionTable::print_usage(std::FILE* out, const char* program) const {
    const std::string tail = operand_names_.empty() ? "" : " " + operand_names_;
    std::fprintf(out, "usage: %s [OPTION]...%s   (%s --help lists the options)\n", program, tail.c_str(), program);
}

void OptionTable::print_help(std::FILE* out, const char* program) const {
    const std::string tail = operand_names_.empty() ? "" : " " + operand_names_;
    std::fprintf(out, "usage: %s [OPTION]...%s\n", program, tail.c_str());
    if (!summary_.empty()) std::fprintf(out, "%s\n", summary_.c_str());
    std::fprintf(out, "\noptions:\n");
    for (const Option& o : options_) {
        std::string head = o.name + (o.values.empty() ? "" : " " + o.values);
        std::string line = "  " + head;
        line.resize(std::max<size_t>(line.size() + 2, 30), ' ');
        line += o.meaning;
        if (!o.fallback.empty()) line += " (default " + o.fallback + ")";
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fprintf(out, "  --help                      this list\n");
}

Option flag_option(std::string name, std::string meaning, std::function<void()> set) {
    return {
        std::move(name), "", std::move(meaning), "", "no value", [set](const std::vector<std::string>&, std::string*) {
            set();
            return true;
        }};
}

Option flag_option(std::string name, std::string meaning, bool* to) {
    return flag_option(std::move(name), std::move(meaning), [to] { *to = true; });
}

Option number_option(std::string name, std::string value, std::string meaning, uint64_t* to, uint64_t lo, uint64_t hi,
                     bool hex) {
    std::string takes = "a number " + number_text(lo, hex) + ".." + number_text(hi, hex);
    return {std::move(name),
            std::move(value),
            std::move(meaning),
            number_text(*to, hex),
            std::move(takes),
            [to, lo, hi](const std::vector<std::string>& v, std::string*) {
                uint64_t n;
                if (!parse_number(v[0], &n) || n < lo || n > hi) return false;
                *to = n;
                return true;
            }};
}

Option number_option(std::string name, std::string value, std::string meaning, uint32_t* to, uint32_t lo, uint32_t hi,
                     bool hex) {
    uint64_t start = *to;
    Option o = number_option(std::move(name), std::move(value), std::move(meaning), &start, lo, hi, hex);
    o.take = [to, lo, hi](const std::vector<std::string>& v, std::string*) {
        uint64_t n;
        if (!parse_number(v[0], &n) || n < lo || n > hi) return false;
        *to = static_cast<uint32_t>(n);
        return true;
    };
    return o;
}

Option address_option(std::string name, std::string meaning, uint64_t* to, uint64_t lo, uint64_t hi, uint64_t align) {
    Option o = number_option(std::move(name), "0xADDR", std::move(meaning), to, lo, hi, true);
    if (align > 1) o.takes += ", a multiple of " + number_text(align, true);
    if (*to == 0) o.fallback = "the host's choice";
    o.take = [to, lo, hi, align](const std::vector<std::string>& v, std::string*) {
        uint64_t n;
        if (!parse_number(v[0], &n) || n < lo || n > hi || n % align) return false;
        *to = n;
        return true;
    };
    return o;
}

Option text_option(std::string name, std::string value, std::string meaning, std::string* to, std::string fallback) {
    return {std::move(name),
            std::move(value),
            std::move(meaning),
            std::move(fallback),
            "a word that is not empty",
            [to](const std::vector<std::string>& v, std::string*) {
                if (v[0].empty()) return false;
                *to = v[0];
                return true;
            }};
}

// A file made and removed again: permissions alone do not tell (the
// superuser passes every check, a read-only mount refuses it anyway).
std::string directory_problem(const std::string& path) {
    struct stat st;
    if (path.empty()) return "the name is empty";
    if (::stat(path.c_str(), &st) != 0) return "'" + path + "': " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "'" + path + "' is not a directory";
    std::string probe = path + "/.write-check-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "cannot write in '" + path + "': " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

Option directory_option(std::string name, std::string value, std::string meaning, std::string* to) {
    return {std::move(name),
            std::move(value),
            std::move(meaning),
            "",
            "a directory that exists and can be written",
            [to](const std::vector<std::string>& v, std::string* why) {
                *why = directory_problem(v[0]);
                if (!why->empty()) return false;
                *to = v[0];
                return true;
            }};
}

bool read_file(const std::string& path, size_t limit, std::vector<uint8_t>* out, std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *why = "'" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "'" + path + "' is not a file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *why = "cannot read '" + path + "'";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (out->size() > limit) {
        *why = "'" + path + "' holds " + std::to_string(out->size()) + " bytes";
        return false;
    }
    return true;
}

Option file_option(std::string name, std::string value, std::string meaning, std::vector<uint8_t>* to, size_t limit,
                   std::string fallback) {
    return {
        std::move(name),
        std::move(value),
        std::move(meaning),
        std::move(fallback),
        "a readable file of at most " + std::to_string(limit) + " bytes",
        [to, limit](const std::vector<std::string>& v, std::string* why) { return read_file(v[0], limit, to, why); }};
}

Option choice_option(std::string name, std::string meaning, std::vector<std::string> names,
                     std::function<void(size_t)> pick, std::string fallback) {
    std::string values, takes;
    for (size_t i = 0; i < names.size(); ++i) {
        values += (i ? "|" : "") + names[i];
        takes += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return {std::move(name),
            std::move(values),
            std::move(meaning),
            std::move(fallback),
            std::move(takes),
            [names, pick](const std::vector<std::string>& v, std::string*) {
                for (size_t i = 0; i < names.size(); ++i)
                    if (v[0] == names[i]) {
                        pick(i);
                        return true;
                    }
                return false;
            }};
}

}  // namespace sim
