// The camera link of the Neuvar host model: a package of one built-in
// program (the host's two-TD program, section by section), the camera's
// endpoint set over two rings in shared memory with the camera's doorbell
// page as the peer's doorbell, and the camera's side of the media bus
// asking the built-in program server for the description, the load and a
// call, then two users at once (one refused), each answer routed to its
// user by `userId` and checked byte by byte; then the endpoint and the
// package go again.
#include <algorithm>
#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/board/neuvar_board.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/neuvar_attention_programs.h"
#include "sim/host/neuvar_face_program.h"
#include "sim/host/neuvar_host.h"
#include "sim/host/neuvar_package.h"
#include "sim/host/neuvar_records.h"
#include "sim/host/neuvar_zerx_programs.h"

namespace sim {

using namespace fwire;
using namespace neuvar_records;

namespace {

// Sub-packet commands of the built-in program service and their answers.
constexpr uint16_t kGetDescription = 0, kLoadProgram = 1, kCall = 3;
constexpr uint32_t kSubPacketBytes = 64, kAnswerBytes = 48;
// The service message: `userId` routes an answer to its user; the status
// word (0 done, 1 refused or aborted) sits in reserved bytes the camera
// leaves 0.
constexpr uint32_t kUserAt = 4, kStatusAt = 12, kProgramAt = 40, kCallTagAt = 44, kUserWordAt = 48;
constexpr uint32_t kDescriptionBytes = 3216, kContextBytes = 8, kVersionAt = 3080;
constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
constexpr uint8_t kBlockFill = 0xEE;
constexpr uint64_t kPage = 0x4000;  // the engine's kernel maps 16 KB pages: a block is whole pages
// The camera's users: one runs the network, two more ask at once, one of
// them for a program beyond the 16.
constexpr uint32_t kRunner = 0x00C0FFEE, kRefusedUser = 0x0BAD0002, kOtherUser = 0x600D0003;
// Package section ids.
enum : uint32_t { kGeneric = 0, kOperation = 2, kProcedure = 3, kTemplate = 4, kTdProp = 5, kTd = 6, kProcCalls = 7 };
constexpr uint32_t kProcCallBytes = 3168;  // one procedure-call record

std::vector<uint8_t> sub_packet(uint32_t user, uint16_t command, uint32_t program) {
    std::vector<uint8_t> s(kSubPacketBytes, 0);
    s[0] = 0x5A;  // the camera's own, like the reserved bytes from 16: carried back
    put16(&s[2], command);
    put32(&s[kUserAt], user);
    put32(&s[8], kSubPacketBytes);
    for (uint32_t i = 16; i < kProgramAt; ++i) s[i] = static_cast<uint8_t>(i);
    put32(&s[kProgramAt], program);
    if (command == kCall) {
        put32(&s[kCallTagAt], 0x7A6B0001);
        put64(&s[kUserWordAt], 0x0123456789ABCDEFull);
    }
    s[56] = 0;  // procedure 0
    return s;
}

// The answer's type for a request's; 0xFFFF for none.
uint16_t answer_of(uint16_t command) {
    if (command <= 3) return static_cast<uint16_t>(command + 4);
    if (command >= 8 && command <= 11) return static_cast<uint16_t>(command - 4);
    return 0xFFFF;
}

}  // namespace

void NeuvarHost::attach_engine(NeuvarBoard& engine) {
    engine_ = &engine;  // the camera's peer comes with the shared region
    // The dumps read the engine's memories whole: the host keeps no log of it.
    engine.engine_regs().keep_log(false);
    // The firmware rings from its own store: the camera reads once it is done.
    engine.camera_doorbell().set_listener([this](uint64_t, uint32_t) {
        Clock& clock = board_.soc().clock();
        clock.schedule_after(clock.us_to_ticks(1), [this] { camera_doorbell(); });
    });
}

bool NeuvarHost::camera_remap(uint32_t handle, uint64_t* address, uint64_t* size) {
    for (CameraBlock& b : camera_blocks_) {
        if ((b.address - shared_) / 64 != handle) continue;
        *address = b.address;
        *size = b.size;
        b.remapped = true;
        return true;
    }
    return false;
}

// The host's program, laid section by section at kPackageSections, copied
// into a package at kPackage with the program's load record as template.
uint32_t NeuvarHost::build_package() {
    if (pair_) return build_pair_package();
    const uint64_t program = build_program(at(kPackageSections), false);
    std::vector<size_t> data_at;
    const std::vector<uint8_t> package = neuvar_package::build(0, program_sections(program), &data_at);
    package_tds_ = at(kPackage) + data_at[2];  // the TD section's data
    board_.soc().dram().write(at(kPackage), package.data(), package.size());
    return static_cast<uint32_t>(package.size());
}

// The sections of the program laid at `program`, its load record first.
std::vector<neuvar_package::Section> NeuvarHost::program_sections(uint64_t program, uint32_t procedures,
                                                                  uint32_t extra_buffers) {
    Dram& dram = board_.soc().dram();
    auto bytes = [&](uint64_t from, size_t n) {
        std::vector<uint8_t> v(n);
        dram.read(from, v.data(), n);
        return v;
    };
    std::vector<uint8_t> record(448, 0);
    load_record(record.data(), program);
    return {{kTemplate, record},
            {kGeneric, bytes(program, generic_section_bytes(extra_buffers))},
            {kTd, bytes(program + 0x1000, 96)},
            {kTdProp, bytes(program + 0x2000, 100)},
            {kOperation, bytes(program + 0x3000, 276)},
            {kProcedure, bytes(program + 0x4000, procedure_section_bytes(procedures))}};
}

namespace {

// Buffers of a call: input (index 10), output (11), scratch (12) and a
// second input (13), as the camera's stages hand them.
enum Buffers : uint32_t { kInOut, kTracking, kCorrelation };
struct Sizes {
    uint32_t id, in, out;
    Buffers buffers = kInOut;
    uint32_t procedures = 1;
};

// The program's procedure-call records, one a procedure, each with the
// buffers its stage hands.
std::vector<uint8_t> procedure_calls(const Sizes& s) {
    struct Buffer {
        uint32_t index, type, bytes;
    };
    std::vector<Buffer> list = {{10, 0, s.in}, {11, 1, s.out}};
    if (s.buffers == kTracking) list = {{12, 2, kZerxSmallBytes}, {10, 0, s.in}, {11, 1, s.out}};
    if (s.buffers == kCorrelation) list = {{12, 2, kZerxSmallBytes}, {10, 0, s.in}, {13, 0, s.in}, {11, 1, s.out}};
    std::vector<uint8_t> calls(size_t{kProcCallBytes} * s.procedures, 0);
    for (uint32_t i = 0; i < s.procedures; ++i) {
        uint8_t* call = &calls[size_t{kProcCallBytes} * i];
        put32(call + 16, i);
        put32(call + 40, static_cast<uint32_t>(list.size()));
        for (size_t j = 0; j < list.size(); ++j)
            descriptor(call + 96 + 48 * j, true, list[j].index, list[j].type, 0, list[j].bytes);
    }
    return calls;
}

}  // namespace

// The pair's package: the face program under its id, then the synthetic
// and canned programs under theirs (one that would share the face
// program's id is left out). Each names its procedure calls, so the
// description gives each procedure's buffers, of the program's own sizes.
uint32_t NeuvarHost::build_pair_package() {
    std::vector<Sizes> sizes = {{pair_->program_id, pair_->program_buffer_bytes, pair_->program_buffer_bytes}};
    for (const Sizes& s : {Sizes{kAttentionProgram, kAttentionInputBytes, kAttentionOutputBytes},
                           Sizes{kLandmarkProgram, kAttentionInputBytes, kLandmarkOutputBytes},
                           Sizes{kObjectProgram, kAttentionInputBytes, kObjectOutputBytes},
                           Sizes{kZerxDetectionProgram, kZerxDetectorInputBytes, kZerxDetectionOutputBytes},
                           Sizes{10, kZerxSmallBytes, kZerxSmallBytes, kTracking, kZerxProcedures},
                           Sizes{11, kZerxSmallBytes, kZerxSmallBytes, kCorrelation, kZerxProcedures},
                           Sizes{12, kZerxSmallBytes, kZerxSmallBytes, kInOut, kZerxProcedures},
                           Sizes{kZerxSaliencyProgram, kZerxDetectorInputBytes, kZerxSaliencyOutputBytes}})
        if (s.id != pair_->program_id) sizes.push_back(s);
    std::vector<neuvar_package::Program> programs;
    for (const Sizes& s : sizes) {
        const uint32_t extra = s.buffers == kTracking ? 1 : s.buffers == kCorrelation ? 2 : 0;
        const uint64_t program = build_program(at(kPackageSections), false, s.in, s.out, s.procedures, extra);
        std::vector<neuvar_package::Section> sections = program_sections(program, s.procedures, extra);
        sections.push_back({kProcCalls, procedure_calls(s)});
        programs.push_back({s.id, sections});
    }
    std::vector<std::vector<size_t>> data_at;
    const std::vector<uint8_t> package = neuvar_package::build(programs, &data_at);
    pair_programs_.clear();
    for (size_t p = 0; p < sizes.size(); ++p)
        pair_programs_.push_back({sizes[p].id, at(kPackage) + data_at[p][2], sizes[p].in, sizes[p].out});
    package_tds_ = pair_programs_[0].tds;
    if (package.size() > kAllocBase - kPackage) {
        say(host_format("pair: a package of %zu bytes does not fit below the allocator (WRONG)", package.size()));
        return 0;
    }
    board_.soc().dram().write(at(kPackage), package.data(), package.size());
    return static_cast<uint32_t>(package.size());
}

std::vector<NeuvarHost::Step> NeuvarHost::camera_link_steps() {
    auto endpoint = [this](uint8_t* m, uint16_t id) {
        header(m, id, 48);
        put32(m + 8, 0);
        put64(m + 12, at(kToNeural));
        put32(m + 20, kLinkRingBytes);
        put64(m + 24, at(kToCamera));
        put32(m + 32, kLinkRingBytes);
        put64(m + 36, NeuvarBoard::kCameraDoorbellPage);
        put32(m + 44, 1);
        return 48u;
    };
    return {
        {"LOAD_VFPP",
         [this](uint8_t* m) {
             package_bytes_ = build_package();
             header(m, 0x205, 56);
             descriptor(m + 8, true, 0, 0, at(kPackage), package_bytes_);
             return 56u;
         },
         kRoom,
         0,
         {},
         nullptr},
        {"IPC_ENDPOINT_SET2",
         [=](uint8_t* m) { return endpoint(m, 0x2A); },
         kRoom,
         0,
         {},
         [this](const uint8_t*) {
             // The firmware owns the rings: both headers laid by now.
             bool laid = true;
             for (uint64_t ring : {at(kToNeural), at(kToCamera)}) {
                 uint32_t h[2] = {};
                 board_.soc().dram().read(ring, h, sizeof h);
                 say(host_format("ring 0x%llx: %u data bytes, version 0x%x", ull(ring), h[0], h[1]));
                 laid = laid && h[0] == kLinkRingBytes - 192 && (h[1] >> 16) == 7;
             }
             const bool ok = laid && camera_;
             if (ok) camera_start();
             return ok;
         }},
        // The server's own properties, through the controller's: its program
        // information, and property 2 without the package dump.
        {"CH_PROPERTY_WRITE 1", [](uint8_t* m) { return property(m, 1, 0); }, kRoom, 0, {}, nullptr},
        {"CH_PROPERTY_WRITE 2", [](uint8_t* m) { return property(m, 2, 0); }, kRoom, 0, {}, nullptr},
        {"IPC_ENDPOINT_UNSET2",
         [=](uint8_t* m) { return endpoint(m, 0x2B); },
         kRoom,
         0,
         {},
         [this](const uint8_t*) {
             if (!engine_ || !camera_) return false;
             unsigned freed = 0;
             for (const CameraBlock& b : camera_blocks_) freed += b.freed;
             const std::vector<uint32_t>& acks = engine_->receive_doorbell().acknowledges();
             bool all = !acks.empty();
             for (uint32_t v : acks) all = all && v == 0x100;
             say(
                 host_format("camera link down: %u of %zu remapped blocks given back; line 104 rung %u times, "
                             "acknowledged %zu times, all with 0x100 %u, pending %u",
                             freed, camera_blocks_.size(), engine_->receive_doorbell().rings(), acks.size(),
                             all ? 1u : 0u, engine_->receive_doorbell().pending() ? 1u : 0u));
             return freed == camera_blocks_.size() && all && !engine_->receive_doorbell().pending() &&
                    camera_->awaited() == 0 && camera_->wrong() == 0;
         }},
        {"UNLOAD_VFPP",
         [this](uint8_t* m) {
             header(m, 0x206, 56);
             descriptor(m + 8, true, 0, 0, at(kPackage), package_bytes_);
             return 56u;
         },
         kRoom,
         0,
         {},
         nullptr},
    };
}

// The camera's blocks come from the host's allocator, as its own
// "SHAREDMALLOC" gives them; the firmware remaps each by its handle.
void NeuvarHost::camera_start() {
    camera_phase_ = 0;
    for (uint64_t bytes : {uint64_t{kDescriptionBytes + kContextBytes}, uint64_t{0x100}, uint64_t{0x100}}) {
        const uint64_t size = (bytes + kPage - 1) & ~(kPage - 1);
        const uint64_t address = (alloc_next_ + kPage - 1) & ~(kPage - 1);
        alloc_next_ = address + size;
        std::vector<uint8_t> zero(size, 0);
        board_.soc().dram().write(address, zero.data(), zero.size());
        camera_blocks_.push_back({address, size, false, false});
        const uint32_t handle = static_cast<uint32_t>((address - shared_) / 64);
        camera_buffers_.push_back({handle, 0, bytes});
        camera_->remap(handle, size);
    }
}

void NeuvarHost::camera_doorbell() {
    if (!camera_) return;
    camera_->on_doorbell();
    camera_advance();
}

void NeuvarHost::camera_request(uint32_t user, uint16_t command, std::vector<MediaBusCameraPeer::Buffer> buffers,
                                uint32_t program) {
    CameraUser& u = camera_users_[user];
    u = CameraUser{sub_packet(user, command, program), std::move(buffers)};
    camera_->send_buffers(0, u.buffers, u.request);
}

// Every answer goes to the user its `userId` names, which must be waiting:
// to service access point 0, as long as its type defines (48 bytes, the
// whole 64 for a call), every byte the request's but the type and the
// status, and the request's buffers as they were sent.
void NeuvarHost::camera_route() {
    const auto& all = camera_->deliveries();
    for (; camera_routed_ < all.size(); ++camera_routed_) {
        const MediaBusCameraPeer::Delivery& d = all[camera_routed_];
        const uint32_t user = d.data.size() >= kUserAt + 4 ? get32(&d.data[kUserAt]) : 0;
        const auto it = camera_users_.find(user);
        if (it == camera_users_.end() || it->second.answered) {
            say(host_format("camera: answer of %zu bytes for user 0x%x, who awaits none (WRONG)", d.data.size(), user));
            camera_ok_ = false;
            continue;
        }
        CameraUser& u = it->second;
        const uint16_t asked = get16(&u.request[2]);
        const size_t bytes = asked == kCall ? kSubPacketBytes : kAnswerBytes;
        bool sound = d.sap == 0 && d.data.size() == bytes && d.buffers == u.buffers;
        for (size_t i = 0; sound && i < bytes; ++i)
            sound = (i >= 2 && i < 4) || (i >= kStatusAt && i < kStatusAt + 4) || d.data[i] == u.request[i];
        const uint16_t cmd = sound ? get16(&d.data[2]) : 0xFFFF;
        u.status = sound ? get32(&d.data[kStatusAt]) : 0xFFFFFFFFu;
        u.sound = sound && cmd == answer_of(asked) && u.status <= 1;
        u.answered = true;
        std::string bufs;
        for (const auto& b : d.buffers) bufs += host_format(" {0x%x +%llu %llu}", b.handle, ull(b.offset), ull(b.size));
        say(host_format("camera: user 0x%x: answer %u to SAP %u, %zu bytes, status %u, buffers%s%s", user, cmd, d.sap,
                        d.data.size(), u.status, bufs.c_str(), u.sound ? "" : " (WRONG)"));
    }
}

bool NeuvarHost::camera_answer(uint32_t user, uint32_t status) {
    const CameraUser& u = camera_users_[user];
    return u.answered && u.sound && u.status == status;
}

// The engine ran the call's list: both TDs, with the camera's input
// buffer in BAR 0 (the program's buffer index 10) and the package's TD
// section in BAR 1, which the TDs chain through.
bool NeuvarHost::camera_call_ran() {
    const auto& lists = engine_->task_manager().lists();
    if (lists.empty()) return false;
    const NeuralTaskManager::List& l = lists.back();
    const uint64_t in = camera_blocks_.size() > 1 ? camera_blocks_[1].address : 0;
    say(host_format("camera: the call's list on queue %u: %zu TDs, BARs 0x%x 0x%x", l.queue, l.tds.size(), l.bars[0],
                    l.bars[1]));
    return l.tds.size() == 2 && l.bars[0] == in && l.bars[1] == package_tds_;
}

void NeuvarHost::camera_advance() {
    if (camera_phase_ < 0) return;
    camera_route();
    Dram& dram = board_.soc().dram();
    const uint64_t b0 = camera_blocks_.empty() ? 0 : camera_blocks_[0].address;
    auto waiting = [this](uint32_t user) { return !camera_users_[user].answered; };
    switch (camera_phase_) {
        case 0:  // the three blocks remapped
            if (camera_->answered(MediaBusCameraPeer::kRemap) < camera_blocks_.size()) return;
            camera_ok_ = camera_ok_ && camera_->refused_remaps() == 0;
            {  // the block as the camera leaves it: what the description does not write keeps it
                std::vector<uint8_t> fill(kDescriptionBytes + kContextBytes, kBlockFill);
                dram.write(b0, fill.data(), fill.size());
            }
            camera_request(kRunner, kGetDescription, {camera_buffers_[0]});
            break;
        case 1: {  // the description in buffer 0: the program's two buffers
            if (waiting(kRunner)) return;
            const bool answer = camera_answer(kRunner);
            uint8_t d[kDescriptionBytes] = {};
            dram.read(b0, d, sizeof d);
            say(host_format("camera: description: %u buffers, indexes %u %u, sizes 0x%llx 0x%llx, version %u", get32(d),
                            get32(d + 8 + 4), get32(d + 56 + 4), ull(get64(d + 8 + 32)), ull(get64(d + 56 + 32)),
                            get32(d + kVersionAt)));
            // Two descriptors, the generic section's table entries as they are;
            // the padding, the unused descriptors and the rest zero; the
            // context after it as the camera left it.
            uint8_t table[96] = {}, ctx[kContextBytes] = {};
            dram.read(at(kPackageSections + 520), table, sizeof table);
            dram.read(b0 + kDescriptionBytes, ctx, sizeof ctx);
            bool laid = get32(d) == 2 && get32(d + 4) == 0 && std::memcmp(d + 8, table, sizeof table) == 0 &&
                        get32(d + kVersionAt) == 1;
            for (uint32_t i = 8 + sizeof table; laid && i < kDescriptionBytes; ++i)
                laid = (i >= kVersionAt && i < kVersionAt + 4) || d[i] == 0;
            for (uint8_t c : ctx) laid = laid && c == kBlockFill;
            camera_ok_ = answer && laid && get32(d + 12) == 10 && get32(d + 60) == 11 && get64(d + 40) == 0x100 &&
                         get64(d + 88) == 0x100 && camera_ok_;
            if (!laid) say("camera: description not as laid (WRONG)");
            camera_request(kRunner, kLoadProgram, {camera_buffers_[0]});
            break;
        }
        case 2: {  // the context after the description: the program and its process
            if (waiting(kRunner)) return;
            const bool answer = camera_answer(kRunner);
            uint32_t ctx[2] = {};
            dram.read(b0 + kDescriptionBytes, ctx, sizeof ctx);
            say(host_format("camera: loaded: program %u process %u", ctx[0], ctx[1]));
            camera_ok_ = answer && ctx[0] != kInvalidId && ctx[1] != kInvalidId && camera_ok_;
            camera_request(kRunner, kCall, camera_buffers_);
            break;
        }
        case 3:  // the call ran on the engine; then two users ask back to back
            if (waiting(kRunner)) return;
            camera_ok_ = camera_answer(kRunner) && camera_call_ran() && camera_ok_;
            camera_request(kRefusedUser, kGetDescription, {camera_buffers_[0]}, 16);  // no such built-in program
            camera_request(kOtherUser, kGetDescription, {camera_buffers_[0]});
            break;
        case 4:  // each answer with its own user: the refusal too, and the engine's firmware goes on
            if (waiting(kRefusedUser) || waiting(kOtherUser)) return;
            camera_ok_ = camera_answer(kRefusedUser, 1) && camera_answer(kOtherUser) && camera_ok_;
            camera_ok_ = camera_ok_ && camera_->wrong() == 0;
            all_ok_ = all_ok_ && camera_ok_;
            say(host_format("camera: exchange checked%s", camera_ok_ ? "" : " (WRONG)"));
            camera_phase_ = -1;
            post_step();
            return;
        default: return;
    }
    ++camera_phase_;
}

void NeuvarHost::pair_with_camera(PairLink link) {
    pair_ = std::make_unique<PairLink>(std::move(link));
    shared_ = pair_->region;
    if (!engine_) return;
    engine_->task_manager().set_on_list_done([this](const NeuralTaskManager::List& l) {
        pair_list_done(std::vector<uint32_t>(l.bars.begin(), l.bars.end()));
    });
}

void NeuvarHost::pair_camera_rang() {
    if (pair_ && pair_->deaf_after_us) {
        Clock& clock = board_.soc().clock();
        if (clock.ticks_to_us(clock.now()) >= pair_->deaf_after_us) {
            if (!pair_->deaf) say("pair: the camera's doorbell no longer reaches the engine");
            pair_->deaf = true;
            return;
        }
    }
    if (engine_) engine_->receive_doorbell().ring();
}

// The camera's blocks: a handle names a header in the pair region's table
// that the camera's host wrote at the allocation (and cleared at the free).
bool NeuvarHost::pair_remap(uint32_t handle, uint64_t* address, uint64_t* size) {
    const uint64_t offset = uint64_t{handle} * 64;
    if (!pair_ || offset >= pair_->pair_bytes || offset % 0x1000) return false;
    uint32_t h[4] = {};
    board_.soc().dram().read(pair_->pair + pair_->table + offset / 0x1000 * 16, h, sizeof h);
    if (h[0] != 0x4D424C4B || h[1] != handle || !h[2] || h[2] > pair_->pair_bytes - offset) return false;
    *address = pair_->pair + offset;
    *size = h[2];
    return true;
}

// The program's output buffer is the call's buffer of index 11; the
// engine's list names it in BAR 2 (BAR 0 the input, BAR 1 the TD section).
void NeuvarHost::pair_list_done(const std::vector<uint32_t>& bars) {
    if (!pair_ || bars.size() < 3) return;
    std::string b;
    for (size_t i = 0; i < 4; ++i) b += host_format(" 0x%x", bars[i]);
    const uint64_t out = bars[2];
    for (const PairProgram& p : pair_programs_) {
        if (p.tds != bars[1] || p.id == pair_->program_id) continue;
        if (p.id == kAttentionProgram || p.id == kLandmarkProgram || p.id == kObjectProgram)
            return pair_attention_program(p.id, bars[0], out);
        return pair_zerx_program(p.id, out);
    }
    if (pair_->canned.empty()) return pair_face_program(bars[0], out);
    const size_t n = std::min<size_t>(pair_->canned.size(), pair_->program_buffer_bytes);
    const bool inside =
        out >= pair_->pair && out - pair_->pair < pair_->pair_bytes && n <= pair_->pair_bytes - (out - pair_->pair);
    say(host_format("pair: a list finished, BARs%s: %zu canned bytes into the output at 0x%x%s", b.c_str(),
                    inside ? n : size_t{0}, bars[2], inside ? "" : " (outside the camera's part: none)"));
    if (inside && n) board_.soc().dram().write(out, pair_->canned.data(), n);
}

// Without a canned output program 0 is the synthetic face program: its
// input (BAR 0, 64 KiB) and output (BAR 2) must lie in the camera's part.
void NeuvarHost::pair_face_program(uint64_t in, uint64_t out) {
    constexpr uint64_t kBytes = 65536;
    auto inside = [this](uint64_t at) {
        return at >= pair_->pair && at - pair_->pair < pair_->pair_bytes &&
               kBytes <= pair_->pair_bytes - (at - pair_->pair);
    };
    if (!inside(in) || !inside(out) || pair_->program_buffer_bytes < kBytes) {
        say(host_format("pair: face program: input 0x%llx or output 0x%llx outside the camera's part: nothing written",
                        ull(in), ull(out)));
        return;
    }
    std::vector<uint8_t> input(kBytes);
    board_.soc().dram().read(in, input.data(), input.size());
    const std::vector<FaceDisc> discs = face_discs(input.data());
    const std::vector<uint8_t> map = face_program(input.data());
    board_.soc().dram().write(out, map.data(), map.size());
    std::string found;
    for (const FaceDisc& d : discs)
        found += host_format(" [%u %u %u %u]", d.x0, d.y0, d.x1 - d.x0 + 1, d.y1 - d.y0 + 1);
    say(host_format("pair: face program: %zu discs%s", discs.size(), found.c_str()));
}

// A synthetic program of the camera's attention filter: its 128 x 128
// input and its output must lie in the camera's part.
void NeuvarHost::pair_attention_program(uint32_t id, uint64_t in, uint64_t out) {
    const uint32_t bytes = id == kAttentionProgram  ? kAttentionOutputBytes
                           : id == kLandmarkProgram ? kLandmarkOutputBytes
                                                    : kObjectOutputBytes;
    auto inside = [this](uint64_t at, uint64_t n) {
        return at >= pair_->pair && at - pair_->pair < pair_->pair_bytes && n <= pair_->pair_bytes - (at - pair_->pair);
    };
    if (!inside(in, kAttentionInputBytes) || !inside(out, bytes)) {
        say(host_format("pair: program %u: input 0x%llx or output 0x%llx outside the camera's part: nothing written",
                        id, ull(in), ull(out)));
        return;
    }
    std::vector<uint8_t> input(kAttentionInputBytes);
    board_.soc().dram().read(in, input.data(), input.size());
    const std::vector<uint8_t> map = id == kAttentionProgram  ? attention_program(input.data())
                                     : id == kLandmarkProgram ? landmark_program(input.data())
                                                              : object_program(input.data());
    board_.soc().dram().write(out, map.data(), map.size());
    uint64_t sum = 0;
    for (uint8_t v : input) sum += v;
    say(host_format("pair: %s program: input mean %llu, %u bytes out",
                    id == kAttentionProgram  ? "attention"
                    : id == kLandmarkProgram ? "landmark"
                                             : "object",
                    ull(sum / input.size()), bytes));
}

// A canned program of the camera's detection filter: the detection and
// saliency outputs, each inside the camera's part; the tracking and
// attribute programs leave their outputs as they are.
void NeuvarHost::pair_zerx_program(uint32_t id, uint64_t out) {
    if (id != kZerxDetectionProgram && id != kZerxSaliencyProgram) {
        say(host_format("pair: program %u finished: nothing written", id));
        return;
    }
    static const std::vector<uint8_t> detection = zerx_detection_output(), saliency = zerx_saliency_output();
    const std::vector<uint8_t>& canned = id == kZerxDetectionProgram ? detection : saliency;
    if (out < pair_->pair || out - pair_->pair >= pair_->pair_bytes ||
        canned.size() > pair_->pair_bytes - (out - pair_->pair)) {
        say(host_format("pair: program %u: output 0x%llx outside the camera's part: nothing written", id, ull(out)));
        return;
    }
    board_.soc().dram().write(out, canned.data(), canned.size());
    say(host_format("pair: %s program: %zu canned bytes", id == kZerxDetectionProgram ? "detection" : "saliency",
                    canned.size()));
}

std::vector<NeuvarHost::Step> NeuvarHost::pair_steps() {
    return {
        {"LOAD_VFPP",
         [this](uint8_t* m) {
             package_bytes_ = build_package();
             header(m, 0x205, 56);
             descriptor(m + 8, true, 0, 0, at(kPackage), package_bytes_);
             return 56u;
         },
         kRoom,
         0,
         {},
         nullptr},
        {"IPC_ENDPOINT_SET2 over the pair's rings",
         [this](uint8_t* m) {
             header(m, 0x2A, 48);
             put32(m + 8, 0);
             put64(m + 12, pair_->to_neural);
             put32(m + 20, pair_->ring_bytes);
             put64(m + 24, pair_->to_camera);
             put32(m + 32, pair_->ring_bytes);
             put64(m + 36, pair_->doorbell);
             put32(m + 44, pair_->doorbell_value);
             return 48u;
         },
         kRoom,
         0,
         {},
         [this](const uint8_t*) {
             bool laid = true;
             for (uint64_t ring : {pair_->to_neural, pair_->to_camera}) {
                 uint32_t h[2] = {};
                 board_.soc().dram().read(ring, h, sizeof h);
                 laid = laid && h[0] == pair_->ring_bytes - 192 && (h[1] >> 16) == 7;
             }
             say(host_format("pair: rings 0x%llx and 0x%llx laid %u", ull(pair_->to_neural), ull(pair_->to_camera),
                             laid ? 1u : 0u));
             return laid;
         }},
    };
}

}  // namespace sim
