#include "sim/host/framework_console.h"

#include <cstdint>
#include <vector>

#include "sim/host/framework_wire.h"
#include "sim/host/host_link.h"

namespace sim {

using fwire::kMailboxRegisters;

namespace {
// A decimal number below `limit`, the whole token.
bool parse_index(const std::string& token, unsigned limit, unsigned* out) {
    if (token.empty() || token.size() > 2) return false;
    unsigned v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v >= limit) return false;
    *out = v;
    return true;
}
// "0x" and 1 to 8 hex digits.
bool parse_word(const std::string& token, uint32_t* out) {
    if (token.size() < 3 || token.size() > 10 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) return false;
    uint32_t v = 0;
    for (size_t i = 2; i < token.size(); ++i) {
        const char c = token[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}
std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> t;
    std::string cur;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!cur.empty()) t.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) t.push_back(cur);
    return t;
}
}  // namespace

bool framework_console_command(FrameworkMailbox& mailbox, const std::string& line,
                               const std::function<void(const std::string&)>& print) {
    const std::vector<std::string> t = tokens_of(line);
    if (t.empty() || (t[0] != "mreg" && t[0] != "ring")) return false;
    unsigned index = 0;
    uint32_t value = 0;
    if (t[0] == "ring") {
        if (t.size() != 2 || !parse_index(t[1], 32, &index)) {
            print("# error ring: a group 0..31");
            return true;
        }
        mailbox.ring_firmware(index);
        return true;
    }
    if ((t.size() != 2 && t.size() != 3) || !parse_index(t[1], kMailboxRegisters, &index) ||
        (t.size() == 3 && !parse_word(t[2], &value))) {
        print("# error mreg: a register 0..7 and, to write it, 0x and 1 to 8 hex digits");
        return true;
    }
    if (t.size() == 3) mailbox.set_reg(index, value);
    else print(host_format("# mreg %u 0x%08x", index, mailbox.reg(index)));
    return true;
}

std::vector<std::string> framework_console_help() {
    return {"mreg R              answers \"# mreg R 0xVALUE\", mailbox register R (0..7)",
            "mreg R 0xVALUE      writes mailbox register R",
            "ring G              makes doorbell group G pending (0..31)"};
}

}  // namespace sim
