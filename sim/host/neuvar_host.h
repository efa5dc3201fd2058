// The neural-engine driver's side of the Neuvar image, on the framework's
// host side (sim/host/framework_image_host.h; the handshake's progress
// codes printed): "SHAREDMALLOC" answers, "TERMINAL" text, a scenario of "IO" requests posted one at a time or back to back,
// each answer checked against its command's layout and printed decoded, program-load records built in shared
// memory, and every "IO_T2H" message given back (trace groups decoded).
// The checks read the PMU domains and the engine words the controller
// writes over the bus, from the engine's models (sim/board/neuvar_board.h).
// Everything it sees is printed as "host: " lines.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/host/framework_image_host.h"
#include "sim/host/media_bus_camera_peer.h"
#include "sim/host/neuvar_package.h"

namespace sim {

class KernelBoard;
class NeuvarBoard;

class NeuvarHost : public FrameworkImageHost {
public:
    // The host-shared region it gives in its boot block, from the host's
    // allocator (where the console's "alloc" takes its blocks), and the
    // host's memory at these offsets in it.
    static constexpr uint64_t kSharedBytes = 0x00400000ull;
    static constexpr uint64_t kBootBlock = 0x100;
    static constexpr uint64_t kTableArea = 0x10004;
    static constexpr uint64_t kMessage = 0x30000;                 // the requests in flight
    static constexpr uint64_t kProgram = 0x31000;                 // program sections
    static constexpr uint64_t kCallBuffers = kProgram + 0x10000;  // a call's input, output, statistics
    // The camera link: the package of built-in programs, the sections it is
    // made from, and the two rings of the camera's endpoint.
    static constexpr uint64_t kPackage = 0x50000;
    static constexpr uint64_t kPackageSections = 0x54000;
    static constexpr uint64_t kToNeural = 0x5A000;
    static constexpr uint64_t kToCamera = 0x5D000;
    static constexpr uint32_t kLinkRingBytes = 192 + 8192;
    static constexpr uint64_t kAllocBase = 0x80000;
    static constexpr uint32_t kRoom = 512;
    static constexpr uint32_t kMaxRequest = 0x1000;

    // Under the --host console the automatic scenario stays out.
    explicit NeuvarHost(KernelBoard& board);

    // The engine's board: the camera's side of the media bus rings its
    // receive doorbell and listens on the camera's doorbell page.
    void attach_engine(NeuvarBoard& engine);
    void host_memory(HostAllocator allocate) override { allocate_ = std::move(allocate); }
    // Places the shared region at `phys` instead of where the allocator puts it.
    void place_region(uint64_t phys) { shared_ = phys; }

    // A pair run with the camera's image (docs/neuvar.md "Paired with the
    // camera"): the host-shared region and, inside it, the pair region the
    // camera's host places its media-bus blocks in, each with its header
    // {"MBLK", handle, size} in the table's entry of its first 4 KB granule
    // (handle: offset in the pair region in 64-byte units). The scenario
    // loads the package of program 0 and sets endpoint 0 over the pair's
    // rings, then serves; the camera's rings arrive on line 104 and the
    // firmware rings `doorbell` with `doorbell_value`. A finished list of
    // the engine writes `canned` into the call's output buffer.
    struct PairLink {
        uint64_t region = 0, region_bytes = 0;
        uint64_t pair = 0, pair_bytes = 0;
        uint64_t to_neural = 0, to_camera = 0;
        uint32_t ring_bytes = 0;
        uint64_t table = 0;  // the block header table, from the pair region's start
        uint64_t doorbell = 0;
        uint32_t doorbell_value = 0;
        uint32_t program_buffer_bytes = 0;  // program 0's input and output
        std::vector<uint8_t> canned;
        uint64_t deaf_after_us = 0;  // not 0: the camera's doorbell is ignored from then on
        uint32_t program_id = 0;     // the built-in id the package gives its one program
        bool deaf = false;
    };
    void pair_with_camera(PairLink link);
    // The camera rang: line 104 goes up.
    void pair_camera_rang();
    // The list the engine finished: the canned output into the call's
    // output buffer (BAR of buffer index 11).
    void pair_list_done(const std::vector<uint32_t>& bars);
    void pair_face_program(uint64_t in, uint64_t out);
    void pair_attention_program(uint32_t id, uint64_t in, uint64_t out);
    void pair_zerx_program(uint32_t id, uint64_t out);
    // The files the firmware writes on the host (its debug dumps), saved
    // under `dir` as they come, their names' folders made there.
    void save_files_to(std::string dir) { files_dir_ = std::move(dir); }

private:
    // The bytes of an answer the firmware fills: every other byte of the
    // host's buffer (the request, zero past it up to the room) comes back as
    // it was sent.
    struct Out {
        uint32_t at, width;
    };
    struct Step {
        std::string name;
        std::function<uint32_t(uint8_t* msg)> build;  // fills the request, answers its length
        uint32_t reply;                               // the answer's length: its record's, or the room
        uint16_t status;                              // 0 done, 1 failed, 2 not accepted
        std::vector<Out> outs;
        std::function<bool(const uint8_t* msg)> check;  // the out fields and the effects; none: nothing more
        bool with_next = false;  // posted back to back with the next step, before either is answered
    };
    // Requests posted back to back, each in its own slot from kMessage.
    static constexpr uint32_t kBurst = 8;
    bool before_handshake() override;
    BootBlock boot_block() const override;
    void on_table(bool as_laid) override;
    void on_channel(const std::string& name) override;
    uint64_t at(uint64_t offset) const { return shared_ + offset; }
    void post_step();
    void check_io();
    bool answer_as_laid(const Step& s, const uint8_t* sent, const uint8_t* msg, uint64_t length);
    void read_terminal();
    void answer_t2h();
    bool t2h_as_laid(const std::vector<uint8_t>& m);
    bool trace_record_sound(const uint8_t* record);
    void serve_sharedmalloc();
    void build_scenario();
    void read_trace_buffer();
    // output_bytes 0: the output as large as the input.
    uint64_t build_program(uint64_t at, bool malformed, uint32_t buffer_bytes = 0x100, uint32_t output_bytes = 0,
                           uint32_t procedures = 1, uint32_t extra_buffers = 0);
    static uint32_t procedure_section_bytes(uint32_t procedures) { return 8 + 48 * procedures; }
    static uint32_t generic_section_bytes(uint32_t extra_buffers) { return 616 + 48 * extra_buffers; }
    void program_event(const std::vector<uint8_t>& m);
    void check_call();
    void call_done_seen();
    void settle_call(int tries);
    // The camera link (neuvar_host_camera.cpp).
    std::vector<Step> camera_link_steps();
    uint32_t build_package();
    uint32_t build_pair_package();
    std::vector<neuvar_package::Section> program_sections(uint64_t program, uint32_t procedures = 1,
                                                          uint32_t extra_buffers = 0);
    void camera_start();
    void camera_doorbell();
    void camera_advance();
    void camera_request(uint32_t user, uint16_t command, std::vector<MediaBusCameraPeer::Buffer> buffers,
                        uint32_t program = 0);
    void camera_route();
    bool camera_answer(uint32_t user, uint32_t status = 0);
    bool camera_call_ran();
    bool camera_remap(uint32_t handle, uint64_t* address, uint64_t* size);

    // The firmware's file writes and the scenario's dump steps
    // (neuvar_host_files.cpp).
    struct HostFile {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    static constexpr uint64_t kDumpUuid = 0x5EED0000D000ull, kStopUuid = 0x5EED0000D001ull,
                              kAfterStopUuid = 0x5EED0000D002ull;
    static constexpr uint32_t kDumpInputSeed = 4;
    static constexpr uint64_t kL2 = 0x100000;  // the engine's L2 in its register block
    static constexpr uint32_t kL2Bytes = 0x200000;
    bool file_operation(uint64_t at, const std::vector<uint8_t>& m);
    bool save_file(const HostFile& f);
    std::vector<Step> dump_steps();
    uint64_t build_dumped_program(uint64_t p, uint8_t* record);
    bool files_as_expected(const char* what, size_t mark, const std::vector<HostFile>& expect);
    std::vector<HostFile> call_files(const std::string& folder, const std::string& input, const std::string& output);
    std::vector<HostFile> stop_files(const std::vector<uint8_t>& dumped);
    void lay_dump_call(uint64_t uuid, bool engine_memories, uint8_t* m);
    void await(uint64_t uuid, std::function<bool(uint32_t end)> end);
    void settle_await();
    std::vector<HostFile> files_;  // every file written, in order
    std::string files_dir_;
    size_t files_mark_ = 0;              // the files a step brings start here
    std::vector<HostFile> dump_expect_;  // the program dump as the host laid it
    std::vector<uint8_t> dump_call_;     // the latest dumped call as sent
    uint64_t await_uuid_ = 0;            // a call the scenario waits for, 0 none
    std::function<bool(uint32_t)> await_end_;
    std::map<uint64_t, std::vector<uint32_t>> events_;  // program event types by uuid

    uint32_t reg(uint64_t pa);
    uint64_t shared_bytes() const { return pair_ ? pair_->region_bytes : kSharedBytes; }
    std::vector<Step> pair_steps();
    bool pair_remap(uint32_t handle, uint64_t* address, uint64_t* size);
    std::unique_ptr<PairLink> pair_;
    uint64_t pair_output_ = 0;  // the camera's output buffer of the latest call

    uint32_t io_index_ = 0;
    // The firmware's map of its outstanding back-channel messages, as the
    // keys of what it sends show it: free entries and the sequence.
    static constexpr uint16_t kEventMapEntries = 527;
    std::deque<uint16_t> map_free_;
    uint16_t map_sequence_ = 0;
    uint64_t trace_isp_ = 0, trace_system_ = 0;  // the latest trace record's clocks
    HostAllocator allocate_;
    uint64_t shared_ = 0;
    std::vector<Step> steps_;
    size_t step_ = 0;
    uint8_t sent_[kBurst][kRoom] = {};        // the requests in flight as the host wrote them
    size_t burst_first_ = 0, burst_end_ = 0;  // the steps in flight
    bool started_ = false;
    uint64_t trace_buffer_ = 0;
    uint64_t proc_block_ = 0;    // the process's head-TD copies ('PROC')
    bool await_call_ = false;    // the scenario waits for the call's "done"
    bool call_powered_ = false;  // the engine's domains were on at the "done"
    std::vector<uint32_t> call_events_, late_events_;
    bool proc_freed_ = false;
    bool all_ok_ = true;
    NeuvarBoard* engine_ = nullptr;
    std::unique_ptr<MediaBusCameraPeer> camera_;
    struct CameraBlock {
        uint64_t address, size;
        bool remapped, freed;
    };
    std::vector<CameraBlock> camera_blocks_;                  // handle: offset in the region in 64-byte units
    std::vector<MediaBusCameraPeer::Buffer> camera_buffers_;  // description, input, output
    // A camera user's request in flight and the answer routed to it by its id.
    struct CameraUser {
        std::vector<uint8_t> request;
        std::vector<MediaBusCameraPeer::Buffer> buffers;
        bool answered = false;
        bool sound = false;  // every byte of the answer as the layout has it
        uint32_t status = 0;
    };
    std::map<uint32_t, CameraUser> camera_users_;
    size_t camera_routed_ = 0;  // deliveries routed so far
    uint32_t package_bytes_ = 0;
    uint64_t package_tds_ = 0;  // the package's TD section
    // A pair package's programs: the list of a call names its program's TD
    // section in BAR 1.
    struct PairProgram {
        uint32_t id;
        uint64_t tds;
        uint32_t in, out;
    };
    std::vector<PairProgram> pair_programs_;
    int camera_phase_ = -1;  // the camera's exchange is running (the scenario waits)
    bool camera_ok_ = true;
};

}  // namespace sim
