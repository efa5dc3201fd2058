// The host's side of the firmware's file operations on "IO_T2H" (id
// 0x7000): each message and its function block read and checked against
// their layout, the data of a file write taken from the shared region and
// kept (and saved under the host's folder when one is given); and the
// scenario's dump steps, which switch the firmware's debug files on, load
// a program of all nine sections, run a call to its end and one to a
// run-to-TD stop, and check every file as the firmware's layout has it.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "sim/board/kernel_board.h"
#include "sim/board/neuvar_board.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/neuvar_host.h"
#include "sim/host/neuvar_records.h"

namespace sim {

using namespace neuvar_records;

namespace {

constexpr uint32_t kFileOpBytes = 196, kBlockBytes = 140, kNameBytes = 128;
constexpr uint32_t kFunctionWrite = 6;

// A name the host may make a file of under its folder: relative, its
// parts neither empty nor "." or "..", printable, no backslash.
bool safe_name(const std::string& name, std::string* relative) {
    std::string n = name.rfind("./", 0) == 0 ? name.substr(2) : name;
    if (n.empty() || n.front() == '/') return false;
    size_t from = 0;
    for (;;) {
        const size_t slash = n.find('/', from);
        const std::string part = n.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    for (char c : n)
        if (c < 0x21 || c > 0x7E || c == '\\') return false;
    *relative = n;
    return true;
}

}  // namespace

// A file operation as its layout has it: {8: 1, 12: function, 64: buffer
// count, 68: the function block's address (the message's + 196), 76: its
// size 140, 80: 0, 84: data address, 92: data size, 96: 0}, every other
// byte 0; the block {0: name, 128: name length, 132: data size, 136: write
// flag}, the name's bytes past its length 0. Only writes are asked of this
// host: it keeps each file.
bool NeuvarHost::file_operation(uint64_t at, const std::vector<uint8_t>& m) {
    std::string wrong;
    const uint32_t function = get32(&m[12]), data_bytes = get32(&m[92]);
    const uint64_t block = get64(&m[68]), data = get64(&m[84]);
    if (get32(&m[8]) != 1 || function != kFunctionWrite || get32(&m[64]) != 2)
        wrong = host_format("word 8 %u, function %u, %u buffers", get32(&m[8]), function, get32(&m[64]));
    else if (block != at + kFileOpBytes || get32(&m[76]) != kBlockBytes || get32(&m[80]) || get32(&m[96]))
        wrong = host_format("function block 0x%llx of %u bytes", ull(block), get32(&m[76]));
    for (uint32_t i = 8; wrong.empty() && i < kFileOpBytes; ++i) {
        const bool named = i == 8 || i == 12 || i == 64 || i == 68 || i == 76 || i == 84 || i == 92;
        if (named) i += (i == 68 || i == 84) ? 7 : 3;
        else if (m[i]) wrong = host_format("byte %u is 0x%x", i, m[i]);
    }
    uint8_t b[kBlockBytes] = {};
    if (wrong.empty() && ring_access_.in_region(block, kBlockBytes)) board_.soc().dram().read(block, b, sizeof b);
    else if (wrong.empty()) wrong = "function block outside the shared region";
    const uint32_t length = get32(b + kNameBytes);
    if (wrong.empty() && (length == 0 || length > kNameBytes || get32(b + 132) != data_bytes || get32(b + 136)))
        wrong = host_format("name of %u bytes, data %u bytes (message %u), flag %u", length, get32(b + 132), data_bytes,
                            get32(b + 136));
    for (uint32_t i = length; wrong.empty() && i < kNameBytes; ++i)
        if (b[i]) wrong = host_format("name byte %u is 0x%x past its length", i, b[i]);
    if (wrong.empty() && (!data_bytes || !ring_access_.in_region(data, data_bytes)))
        wrong = host_format("data 0x%llx+%u outside the shared region", ull(data), data_bytes);
    if (!wrong.empty()) {
        say(host_format("IO_T2H file operation (WRONG): %s", wrong.c_str()));
        return false;
    }
    HostFile f{std::string(reinterpret_cast<const char*>(b), length), std::vector<uint8_t>(data_bytes)};
    board_.soc().dram().read(data, f.bytes.data(), f.bytes.size());
    say(host_format("IO_T2H file write \"%s\": %u bytes", f.name.c_str(), data_bytes));
    const bool saved = save_file(f);
    files_.push_back(std::move(f));
    return saved;
}

// Under the host's folder, the name's folders made as needed; a name that
// would leave the folder is refused.
bool NeuvarHost::save_file(const HostFile& f) {
    if (files_dir_.empty()) return true;
    std::string relative;
    if (!safe_name(f.name, &relative)) {
        say(host_format("file \"%s\" (WRONG): not a name under the host's folder", f.name.c_str()));
        return false;
    }
    std::string path = files_dir_;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
        ::mkdir((files_dir_ + "/" + relative.substr(0, slash)).c_str(), 0755);
    path += "/" + relative;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    if (out) return true;
    say(host_format("file \"%s\": cannot write %s", f.name.c_str(), path.c_str()));
    return false;
}

}  // namespace sim

namespace sim {

namespace {

// What the host lays in a buffer it gives the firmware: byte i of buffer
// `seed` (the engine never writes the host's own buffers here).
std::vector<uint8_t> pattern(uint32_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (uint32_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed * 37 + i * 7 + 1);
    return v;
}

// Kernel-memory word k of bank b and L2 word k, as the host lays them
// before the stopped run: each word names its place.
uint32_t kmem_word(uint32_t bank, uint32_t k) { return 0xB0000000u | bank << 20 | k; }
uint32_t l2_word(uint32_t k) { return 0x12000000u ^ (k * 0x9E3779B1u); }

}  // namespace

// The program of the dumps: the two-TD program with the four sections the
// firmware only carries (kernel, kernel properties, operation debug,
// procedure properties) laid past it.
uint64_t NeuvarHost::build_dumped_program(uint64_t p, uint8_t* record) {
    build_program(p, false);
    auto& dram = board_.soc().dram();
    const std::vector<uint8_t> kernel = pattern(256, 1), op_dbg = pattern(64, 2), proc_prop = pattern(64, 3);
    const uint8_t kernel_prop[8] = {};  // no kernel property entries
    dram.write(p + 0x6000, kernel.data(), kernel.size());
    dram.write(p + 0x6400, kernel_prop, sizeof kernel_prop);
    dram.write(p + 0x6800, op_dbg.data(), op_dbg.size());
    dram.write(p + 0x6C00, proc_prop.data(), proc_prop.size());
    load_record(record, p);
    descriptor(record + 56, true, 6, 0, p + 0x6000, kernel.size());
    descriptor(record + 248, true, 7, 0, p + 0x6400, sizeof kernel_prop);
    descriptor(record + 344, true, 8, 0, p + 0x6800, op_dbg.size());
    descriptor(record + 392, true, 9, 0, p + 0x6C00, proc_prop.size());
    return p;
}

// The files written since `mark`: exactly `expect`, in order, byte for byte.
bool NeuvarHost::files_as_expected(const char* what, size_t mark, const std::vector<HostFile>& expect) {
    bool ok = files_.size() - mark == expect.size();
    for (size_t i = 0; ok && i < expect.size(); ++i) {
        const HostFile& got = files_[mark + i];
        if (got.name != expect[i].name) {
            say(host_format("%s: file %zu \"%s\", expected \"%s\"", what, i, got.name.c_str(), expect[i].name.c_str()));
            ok = false;
        } else if (got.bytes != expect[i].bytes) {
            const size_t n = std::min(got.bytes.size(), expect[i].bytes.size());
            const size_t at = std::mismatch(got.bytes.begin(), got.bytes.begin() + n, expect[i].bytes.begin()).first -
                              got.bytes.begin();
            say(host_format("%s: \"%s\" has %zu bytes, expected %zu; first difference at byte %zu", what,
                            got.name.c_str(), got.bytes.size(), expect[i].bytes.size(), at));
            ok = false;
        }
    }
    say(host_format("%s: %zu files, expected %zu%s", what, files_.size() - mark, expect.size(), ok ? "" : " (WRONG)"));
    return ok;
}

// The host's own reading of the files a call's end brings: the call record
// (the request as the host sent it, its status 0 and zero past it up to its
// 3168 bytes) and
// its two buffers, the input as laid and the output zeroed before the run.
std::vector<NeuvarHost::HostFile> NeuvarHost::call_files(const std::string& folder, const std::string& input,
                                                         const std::string& output) {
    std::vector<uint8_t> call(3168, 0);
    std::memcpy(call.data(), dump_call_.data(), dump_call_.size());
    put16(&call[6], 0);  // the status the controller wrote: done
    return {{folder + "cmdprocedurecall.bin", call},
            {folder + input, pattern(0x100, kDumpInputSeed)},
            {folder + output, std::vector<uint8_t>(0x100, 0)}};
}

// The engine's state as the host's models hold it when the dump of a stop
// comes: the register image from 0x4000 (the reads that pop the task
// manager's FIFOs as 0), the sixteen kernel-memory banks, the L2. Of the
// task manager's own words only its queues' blocks are taken from the
// model (the counts and status before them move with the interrupts that
// drain the FIFOs meanwhile): the stopped queue's shows it stopped at TD 0.
std::vector<NeuvarHost::HostFile> NeuvarHost::stop_files(const std::vector<uint8_t>& dumped) {
    constexpr uint32_t kRegsFrom = 0x4000, kRegsEnd = 0x26080, kTmFrom = 0x24000, kQueues = 0x25000, kTmEnd = 0x26000;
    constexpr uint32_t kPops[] = {0x24018, 0x2402C};
    constexpr uint32_t kQueue5Stop = 0x25000 + 5 * 0x148 + 0x18, kStopArmedStopped = 0xC0000000u;
    std::vector<uint8_t> regs(kRegsEnd, 0);
    for (uint32_t off = kRegsFrom; off < kRegsEnd; off += 4) {
        uint32_t v = engine_->engine_regs().reg(off);
        if (off >= kTmFrom && off < kTmEnd) v = engine_->task_manager().reg(off);
        if (off >= kTmFrom && off < kQueues) v = dumped.size() == kRegsEnd ? get32(&dumped[off]) : 0;
        if (off == kPops[0] || off == kPops[1]) v = 0;
        if (off == kQueue5Stop) v = kStopArmedStopped;  // TaskID 0
        put32(&regs[off], v);
    }
    std::vector<HostFile> files = {{"./td_0/vekt_reg_0-0-0.bin", regs}};
    for (uint32_t b = 0; b < NeuvarBoard::kKmemBanks; ++b) {
        std::vector<uint8_t> bank(NeuvarBoard::kKmemWindowBytes);
        for (uint32_t k = 0; k < bank.size() / 4; ++k) put32(&bank[4 * k], kmem_word(b, k));
        files.push_back({host_format("./td_0/kmem_0-0-0_%u.bin", b), bank});
    }
    std::vector<uint8_t> l2(kL2Bytes);
    for (uint32_t k = 0; k < kL2Bytes / 4; ++k) put32(&l2[4 * k], l2_word(k));
    files.push_back({"./td_0/l2_0-0-0.bin", l2});
    for (HostFile& f : call_files("./td_0/", "iobuf0-0.bin", "iobuf1-1.bin")) files.push_back(std::move(f));
    return files;
}

// The engine's memories laid for the stopped run, and the call's buffers.
void NeuvarHost::lay_dump_call(uint64_t uuid, bool engine_memories, uint8_t* m) {
    auto& dram = board_.soc().dram();
    const std::vector<uint8_t> in = pattern(0x100, kDumpInputSeed), out(0x100, 0xCC), stats(kStatsBytes, 0xA5);
    dram.write(at(kCallBuffers), in.data(), in.size());
    dram.write(at(kCallBuffers + 0x100), out.data(), out.size());
    dram.write(at(kCallBuffers + 0x200), stats.data(), stats.size());
    if (engine_memories) {
        for (uint32_t b = 0; b < NeuvarBoard::kKmemBanks; ++b) {
            auto& bank = engine_->kernel_memory(b);
            for (uint32_t k = 0; k < bank.size(); ++k) bank[k] = kmem_word(b, k);
        }
        for (uint32_t k = 0; k < kL2Bytes / 4; ++k) engine_->engine_regs().poke(kL2 + 4 * k, l2_word(k));
    }
    const uint32_t length = call_record(m, uuid, at(kCallBuffers));
    dump_call_.assign(m, m + length);
    files_mark_ = files_.size();
}

// With the program manager's dump flags on: a load writes the record and
// its nine sections (as sent: before the load rewrites the TDs), a call's
// end its record, buffers and statistics buffer, and a run stopped at
// TD 0 the engine's registers, kernel memory and L2, its record and
// buffers; the stop is reported as an abort and clears itself.
std::vector<NeuvarHost::Step> NeuvarHost::dump_steps() {
    const uint64_t p = at(kProgram);
    auto flag = [](const char* name, uint32_t number, uint32_t value) {
        return Step{name, [=](uint8_t* m) { return property(m, number, value); }, kRoom, 0, {}, nullptr, true};
    };
    std::vector<Step> steps = {flag("CH_PROPERTY_WRITE 0x10A3 (program and call dumps on)", 0x10A3, 1),
                               flag("CH_PROPERTY_WRITE 0x10A7 (statistics dumps on)", 0x10A7, 1)};
    steps.back().with_next = false;
    steps.push_back({"LOAD_PROGRAM (dumped)",
                     [=, this](uint8_t* m) {
                         build_dumped_program(p, m);
                         auto& dram = board_.soc().dram();
                         const struct {
                             const char* name;
                             uint32_t record;
                         } sections[] = {{"generic", 8},     {"kernel", 56},     {"td", 104},
                                         {"operation", 152}, {"procedure", 200}, {"kernelProp", 248},
                                         {"tdProp", 296},    {"opDbg", 344},     {"procProp", 392}};
                         // The record as the controller handles it: its status 0 so far.
                         dump_expect_ = {{"./program/program.bin", std::vector<uint8_t>(m, m + 448)}};
                         put16(dump_expect_[0].bytes.data() + 6, 0);
                         for (const auto& s : sections) {
                             std::vector<uint8_t> bytes(get64(m + s.record + 32));
                             dram.read(get64(m + s.record + 24), bytes.data(), bytes.size());
                             dump_expect_.push_back({host_format("./program/%s.bin", s.name), bytes});
                         }
                         files_mark_ = files_.size();
                         return 448u;
                     },
                     kRoom,
                     0,
                     {{440, 4}},
                     [this](const uint8_t* m) {
                         return get32(m + 440) == 0 && files_as_expected("program dump", files_mark_, dump_expect_);
                     }});
    steps.push_back({"CREATE_PROCESS (dumped program)",
                     [](uint8_t* m) { return word_request(m, 0x202, 16, 0); },
                     kRoom,
                     0,
                     {{12, 4}},
                     [](const uint8_t* m) { return get32(m + 12) == 0; }});
    steps.push_back({"PROCEDURE_CALL (dumped)",
                     [this](uint8_t* m) {
                         lay_dump_call(kDumpUuid, false, m);
                         return static_cast<uint32_t>(dump_call_.size());
                     },
                     kRoom,
                     0,
                     {},
                     [this](const uint8_t*) {
                         await(kDumpUuid, [this](uint32_t end) {
                             std::vector<HostFile> expect =
                                 call_files("./program/procedure_0/", "iobuf0-10-0.bin", "iobuf1-11-1.bin");
                             std::vector<uint8_t> stats(kStatsBytes);
                             board_.soc().dram().read(at(kCallBuffers + 0x200), stats.data(), stats.size());
                             expect.push_back({"./program/statsbuf0-0-0.bin", stats});
                             return end == 1 && files_as_expected("call dumps", files_mark_, expect);
                         });
                         return true;
                     }});
    steps.push_back({"CH_PROPERTY_WRITE 0x10A8 (stop at TD 0)",
                     [](uint8_t* m) { return property(m, 0x10A8, 0); },
                     kRoom,
                     0,
                     {},
                     nullptr});
    steps.push_back({"PROCEDURE_CALL (stops at TD 0)",
                     [this](uint8_t* m) {
                         lay_dump_call(kStopUuid, true, m);
                         return static_cast<uint32_t>(dump_call_.size());
                     },
                     kRoom,
                     0,
                     {},
                     [this](const uint8_t*) {
                         // The stop's call and statistics dumps are not written: it did not complete.
                         await(kStopUuid, [this](uint32_t end) {
                             const std::vector<uint8_t> none;
                             const std::vector<uint8_t>& dumped =
                                 files_.size() > files_mark_ ? files_[files_mark_].bytes : none;
                             return end == 2 && files_as_expected("stop dumps", files_mark_, stop_files(dumped));
                         });
                         return true;
                     }});
    steps.push_back({"PROCEDURE_CALL (after the stop)",
                     [this](uint8_t* m) {
                         lay_dump_call(kAfterStopUuid, false, m);
                         return static_cast<uint32_t>(dump_call_.size());
                     },
                     kRoom,
                     0,
                     {},
                     [this](const uint8_t*) {
                         await(kAfterStopUuid, [](uint32_t end) { return end == 1; });  // the stop cleared itself
                         return true;
                     }});
    steps.push_back(flag("CH_PROPERTY_WRITE 0x10A3 (dumps off)", 0x10A3, 0));
    steps.push_back(flag("CH_PROPERTY_WRITE 0x10A7 (statistics dumps off)", 0x10A7, 0));
    steps.push_back({"TERMINATE_PROCESS (dumped program)",
                     [](uint8_t* m) {
                         word_request(m, 0x203, 16, 0);
                         put32(m + 12, 0);
                         return 16u;
                     },
                     kRoom,
                     0,
                     {},
                     nullptr,
                     true});
    steps.push_back({"UNLOAD_PROGRAM (dumped program)",
                     [](uint8_t* m) { return word_request(m, 0x201, 12, 0); },
                     kRoom,
                     0,
                     {},
                     nullptr});
    return steps;
}

// The scenario goes on once the call `uuid` has ended (done, aborted or
// reset) and `end` has checked what its end brought.
void NeuvarHost::await(uint64_t uuid, std::function<bool(uint32_t end)> end) {
    await_uuid_ = uuid;
    await_end_ = std::move(end);
}

void NeuvarHost::settle_await() {
    if (!await_uuid_) return;
    const auto e = events_.find(await_uuid_);
    if (e == events_.end() || e->second.empty() || e->second.back() == 0) return;
    const uint32_t end = e->second.back();
    await_uuid_ = 0;
    const bool ok = await_end_(end);
    all_ok_ = all_ok_ && ok;
    say(host_format("call ended \"%s\"%s", end == 1 ? "done" : end == 2 ? "aborted" : "other", ok ? "" : " (WRONG)"));
    post_step();
}

}  // namespace sim
