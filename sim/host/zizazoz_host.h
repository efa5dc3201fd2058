// The camera driver's side of the Zizazoz image, on the framework's host
// side (sim/host/framework_image_host.h): a boot block with the platform
// id and 64 boot arguments, the channel table checked as laid, "IO"
// requests posted one at a time (a built-in scenario of configuration and I2C requests, or the
// lines of a request file) with every answer checked where the scenario
// knows what to expect and printed decoded, "IO_T2H" messages answered in
// place by the back channel's peer (sim/host/zizazoz_t2h_peer.h), and
// afterwards the "DEBUG" tool's commands. Everything it sees is
// printed as "host: " lines.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/framework_debug_host.h"
#include "sim/host/framework_image_host.h"
#include "sim/host/zizazoz_buffers.h"
#include "sim/host/zizazoz_depth_check.h"
#include "sim/host/zizazoz_rear_depth_check.h"
#include "sim/host/zizazoz_frames.h"
#include "sim/host/zizazoz_pair_still.h"
#include "sim/host/zizazoz_still.h"
#include "sim/devices/sensor_scene.h"
#include "sim/host/zizazoz_aon_peer.h"
#include "sim/host/zizazoz_frameset.h"
#include "sim/host/zizazoz_pyramids.h"
#include "sim/host/zizazoz_flash_pictures.h"
#include "sim/host/zizazoz_rear_pictures.h"
#include "sim/host/zizazoz_sync_pair.h"
#include "sim/host/zizazoz_tof_frames.h"
#include "sim/host/zizazoz_t2h_peer.h"

namespace sim {

class KernelBoard;

class ZizazozHost : public FrameworkImageHost {
public:
    // The host-shared region it gives in its boot block: 384 MiB, by default
    // up to the end of DRAM (the ISP engine's images and tables take 24.6 MB
    // of it, a streaming channel's raw, pyramid and working buffers about
    // 80 MB, K71x's rear IMX405 at its full 4224 x 3176 about 250 MB).
    // Options::shared_at places it elsewhere and Options::shared_bytes
    // makes it larger (a host with more memory to lend); the places below
    // are offsets into it.
    static constexpr uint64_t kSharedBase = 0x0E000000ull, kSharedBytes = 0x18000000ull;
    // The most a larger region may hold: with the extra heap it still ends
    // below 4 GiB at the default place, and the kernel's page tables map it.
    static constexpr uint64_t kMaxSharedBytes = 0x28000000ull;
    // Past the host's blocks the region holds the firmware's extra heap:
    // at most the camera build's minimum (96 MiB), lent whole or not at all.
    static constexpr uint64_t kMaxExtraHeapBytes = 0x6000000;
    static constexpr uint64_t kRegionBytes = kSharedBytes + kMaxExtraHeapBytes;  // as the boot block names it
    static constexpr uint64_t kDramBytes = kSharedBase + kRegionBytes;
    static constexpr uint64_t kBootBlock = 0x100;
    static constexpr uint64_t kTableArea = 0x10004;
    static constexpr uint64_t kMessage = 0x30000;        // the request in flight
    static constexpr uint64_t kDebugMessages = 0x38000;  // 8 slots of kDebugSlotBytes
    static constexpr uint32_t kDebugSlotBytes = 2048;    // room for a table's whole "info"
    static constexpr uint64_t kAllocBase = 0x40000;
    static constexpr uint32_t kRoom = 1024;
    static constexpr uint32_t kMaxRoom = 0x1000;  // a request's room at most: the message area's size
    // A request larger than the message area (a lens-shading calibration)
    // goes here, its room the area's.
    static constexpr uint64_t kLargeMessage = 0x17000000;
    static constexpr uint32_t kLargeRoom = 0x10000;
    static constexpr uint32_t kBootArgWords = 64;
    static constexpr uint32_t kDefaultPlatform = 0xE4;
    static constexpr uint32_t kKaltroPlatform = 0x100E3;
    static constexpr uint32_t kAnswerWords = (kRoom - 8) / 4;  // the whole room after the header

    // One request: its command id and the words from byte 8; `expect`
    // (optional) checks the answer's status and words. A lending step
    // (`lend_count` buffers to pool id `lend_pool`, each of the size the
    // pool's last report gave) posts no request: it lends on "BUF_H2T" and
    // goes on once every lending is answered. `buffers_back` checks, at the
    // answer, that no lent buffer of that pool id is still out. A request
    // `until_built` takes a header-only status-1 answer as "not built yet"
    // (printed so) until its command is built; any other answer must pass
    // `expect`.
    static constexpr uint32_t kNoPool = 0xFFFFFFFFu;
    struct Request {
        uint16_t id;
        std::vector<uint32_t> words;
        std::string name;
        std::function<bool(uint32_t length, uint16_t status, const std::vector<uint32_t>& words)> expect;
        uint32_t lend_pool = kNoPool, lend_count = 0;
        uint32_t lend_bytes = 0;                 // 0: the size the pool's last report gave
        std::vector<uint32_t> lend_planes = {};  // not empty: buffers of these blocks, lent in packets
        std::shared_ptr<const std::vector<uint8_t>> lend_content = {};  // what each lent buffer holds
        uint32_t buffers_back = kNoPool;
        bool until_built = false;
        // The core sleeps after the answer: the host wakes it and goes on once
        // it is back, its progress codes checked.
        bool suspends = false;
        uint32_t room = 0;    // the answer's room; 0: kRoom
        uint32_t length = 0;  // the request's length when not its words' (a short request in a larger room)
        bool quiet = false;   // the answer's words not printed (its describe line says what they showed)
        // A step with no request: the line it gives is printed, false fails the run.
        std::function<bool(std::string*)> note = {};
        // Told each firmware line printed while the request waits for its answer.
        std::function<void(const std::string&)> terminal = {};
        int answer_id = -1;        // the id the answer carries, when not the request's
        uint64_t wait_us = 0;      // a pause of the host: no request, the next one after this long
        uint32_t wait_frames = 0;  // a pause until this many more sensor frames were sent
        bool scene_step = false;   // the sensor looks at `scene` from here on (no request)
        // "@bracket": the exposure bracket's frame count; once answered the
        // next group of that many sensor frames is printed.
        uint32_t bracket_frames = 0;
        // "@faces F ..." / "@bodies F ...": the boxes the frames from F on
        // must name in their exposure section (`detection_from` -1: none).
        int64_t detection_from = -1;
        bool detection_bodies = false;
        std::vector<ZizazozFrameCheck::Box> detection_boxes = {};
        double focus_step = -1;      // >= 0: the scene's focus target is in focus at this lens position from here on
        std::string heat_part = {};  // not empty: that laser module's thermistor reads heat_celsius from here on
        double heat_celsius = 0;
        double ir_depth_mm = 0;     // above 0: the plane the VD56G0 sees the projector's dots on from here on
        int projector_status = -1;  // >= 0: that interrupt status register of the projector raised to the value below
        uint8_t projector_status_value = 0;
        int proximity = -1;        // >= 0: the always-on peer reports this proximity state from here on
        bool recycle = false;      // each delivered buffer is lent again once read, from here on
        bool recycle_off = false;  // delivered buffers are kept from here on
        // "persist save|load CH": 0 saves the channel's persistent record into
        // the host store from the answer, 1 sends the stored one back.
        int persist = -1;
        int requeue = -1;  // 1: buffers back unused are lent again from here on; 0: no longer
        // A step that prints the back end's last request (its scalers' crops)
        // as the engine model logged it, under this name.
        std::string engine_show = {};
        SensorScene scene = {};
        bool large = false;       // the message lies at kLargeMessage with kLargeRoom
        bool pair_rings = false;  // a pause until the neural engine has laid the pair's rings (no request)
        std::string debug = {};   // a DEBUG tool command run here; the next request once its answer is in
        std::vector<std::string> debug_script = {};  // several, in order ("@faces F ...", "@bodies F ...")
        // "@frameset": a frame set laid and handed to the face filter (the
        // DEBUG tool's special function); "@faces": the laid sets' face sections.
        std::shared_ptr<ZizazozFrameSets::File> frameset = {};
        bool faces = false;
        // "@pyramid": a pyramid laid and handed to the detection filter;
        // "@zerx": the laid pyramids' detection blocks.
        std::shared_ptr<ZizazozPyramids::File> pyramid = {};
        bool zerx = false;
        // "@save-file NAME PATH": a file the firmware wrote to the back
        // channel's store, copied to PATH on the host's disk.
        std::string save_name = {}, save_path = {};
        std::vector<ZizazozBufferHost::Lent> hands = {};  // host buffers the request hands over, each to come back
        std::vector<size_t> region_words = {};  // words holding addresses of the default region, moved with it
        // Host memory the request lays before it is posted: offsets into the
        // region and their bytes.
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> lays = {};
        // Files the back channel's store holds from this request on (a replay's
        // recordings), by name.
        std::vector<std::pair<std::string, std::shared_ptr<const std::vector<uint8_t>>>> stores = {};
        // A replay's request: its stores are the recording (metadata, raw),
        // which the frames it plays must then hold.
        bool replay = false;
        // A reprocessing's request: its second lay is the recording's record,
        // which the reprocessed frame's record must name.
        bool reprocess = false;
        // "file TYPE PATH": the file laid in the shared memory at boot and
        // named by this DATA_FILE_LOAD (its address word filled then).
        std::shared_ptr<const std::vector<uint8_t>> data_file = {};
        // A line the host prints of the answer (its reading of a record), when set.
        std::function<std::string(uint32_t length, const std::vector<uint32_t>& words)> describe = {};
    };
    // How long a wait for sensor frames lasts at most, per frame.
    static constexpr uint64_t kFrameWaitUs = 100000;
    // Boot arguments this driver fills (its own numbering of the camera's
    // argument words): the sensor-module device data of slots 0-7, the
    // board revision, the SoC's SPMI descriptor.
    static constexpr uint32_t kArgDeviceData[8] = {3, 4, 6, 7, 8, 9, 10, 11};
    static constexpr uint32_t kArgBoardRevision = 12, kArgSocSpmi = 15, kArgStatsSection = 1, kArgFdrSysCfg = 19,
                              kArgReplay = 16;
    static constexpr uint64_t kDeviceDataArea = 0x3C000;  // 8 blocks of 128 bytes
    static constexpr uint32_t kDeviceDataStride = 128, kDeviceDataHeader = 36, kDeviceDataPayload = 64;
    static constexpr uint64_t kSocSpmiArea = 0x3E000;
    // Module data from files (--module-data), slots 0-2: after the request
    // message's room, before the debug messages.
    static constexpr uint64_t kModuleFileArea = 0x31000;
    static constexpr uint32_t kModuleFileStride = 0x2100, kModuleFileSlots = 3, kModuleFileBytes = 8192;
    // The SoC's SPMI block as this board places it, as offsets into the
    // chip's 4 GiB register window at 0x200000000: configuration window,
    // buses 0 and 1 (bus 2 absent).
    static constexpr uint32_t kSpmiCsr = 0xD2400000u, kSpmiBus0 = 0xD2410000u, kSpmiBus1 = 0xD2420000u;

    // A pair run with the neural engine's image (docs/simulated-soc.md "The
    // camera and the neural engine paired"): the camera's media-bus blocks
    // go to the pair region's camera part, each with its header {"MBLK",
    // handle, size} and its handle (offset in the pair region in 64-byte
    // units) as the allocation's answer; the requests begin with 0x300A
    // over the pair's rings once the neural engine has laid them, the
    // neural engine's doorbell the shared word `notifier`.
    struct PairLink {
        uint64_t pair = 0, pair_bytes = 0;
        uint64_t to_neural = 0, to_camera = 0;
        uint32_t ring_bytes = 0;
        uint64_t table = 0, camera_part = 0, camera_part_bytes = 0;  // from `pair`
        uint64_t notifier = 0;
        uint32_t notifier_value = 0;
    };
    struct Options {
        // The shared region's place; its boot-block words are 32 bits, so a
        // region past 4 GiB is not offered (the firmware refuses the handshake).
        uint64_t shared_at = kSharedBase;
        // The host's blocks' part of it (the extra heap follows).
        uint64_t shared_bytes = kSharedBytes;
        uint32_t platform = kDefaultPlatform;
        uint32_t board_rev = 0;          // boot argument 12
        uint32_t own_module_memory = 0;  // slots whose part carries its module memory (a mask)
        // Per channel, the part the board carries (0x353, 0x356 ...), 0
        // where the options fit none, kNoPart where nothing answers at the
        // sensor's address: CH_INFO_GET's sensor id is held to it, and a
        // channel without a part may not start.
        static constexpr uint16_t kNoPart = 0xFFFF;
        std::array<uint16_t, 6> carried_sensor{};
        std::vector<Request> requests;   // empty: the built-in scenario
        std::vector<std::string> debug;  // "DEBUG" tool commands run after the requests
        uint32_t aon_samples = 0;        // > 0: the always-on peer's rings and samples first
        bool aon_still = false;          // the samples of a device at rest
        uint32_t aon_turn_mdps = 0;      // a steady turn of the samples about y, millidegrees a second
        uint32_t aon_shake_mdeg = 0;     // a 2 Hz shake of the samples about y, millidegrees of amplitude
        uint32_t aon_pitch_mdeg = 0;     // the same about x
        uint32_t aon_pan_mdps = 0;       // a pan about y added to the shake, millidegrees a second
        bool aon_faults = false;         // the lens-motion ring's bad messages and a gap
        bool aon_fast = false;           // the lens-motion ring's samples at 800 Hz
        // Slot -> payload: that slot's module data from a file.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> module_data;
        std::string
            dump_frames_dir;  // --dump-frames: each frame's raw input, pictures and phase data go there as files
        // --remote-status: the status the host answers the blur metric's and the
        // SPD filter's remote procedures 18 and 19 with (0: it runs them).
        uint32_t remote_status = 0;
        bool paired = false;  // a pair run over `pair`
        PairLink pair = {};
        // Points the board's sensor at a scene (the "@scene" steps).
        std::function<void(const SensorScene&)> scene;
        // Moves the scene's focus target's in-focus position (the "@focus" steps).
        std::function<void(double)> focus;
        // Told of each configuration select the host sends (channel, index).
        std::function<void(uint32_t, uint32_t)> config_select;
        // Warms a laser module's thermistor ("emitter" or "projector") to a
        // temperature in degrees C (the "@heat" steps).
        std::function<void(const std::string&, double)> heat;
        // Raises bits of the projector's interrupt status register INDEX (0-4:
        // 0x7C, 0x7E, 0x80, 0x82, 0x84) as a fault would (the "@projector-status"
        // steps).
        std::function<void(unsigned, uint8_t)> projector_status;
        // Moves the plane the VD56G0 sees the projector's dots on (mm; the
        // "@ir-depth" steps).
        std::function<void(double)> ir_depth;
        bool scene_at_start = false;      // --scene: no ramp from the first frame
        double scene_corner_degrees = 0;  // --scene: the lens's fall-off angle to the corners
        // --dump DIR: every frame the sensor sends (frame-F.raw, 16-bit little
        // endian, width x height) and every delivered statistics section
        // (stats-F.bin, the statistics' total size) are written there.
        std::string dump_dir;
        // The host serves the pixel engine's procedures 14 and 15 (--pdaf-rpc):
        // the built-in scenario's RPC_ENABLE then carries their bits 14-17.
        bool pdaf_remote = false;
        bool stats_section = false;  // --stats: boot argument 1 set, each frame's statistics in section 11
        bool meta = false;           // --meta: each delivered frame's algorithm-control sections decoded
        bool three_a = false;        // --3a: every channel's delivered host metadata as its 3A state
        // --boot-key CH FILE, --boot-blob CH FILE: a sensor's authenticated
        // boot as the host gives it, right after the session's first START:
        // its key (SENSOR_PUBLIC_KEY step 1) and then its boot sequence
        // (DATA_FILE_LOAD type 5, the blob in shared memory), on channel CH.
        struct Upload {
            uint32_t channel = 0;
            std::vector<uint8_t> bytes;
        };
        Upload boot_key, boot_blob;
        // --data-file CH TYPE FILE (repeatable): after those, each file laid in
        // shared memory and sent as DATA_FILE_LOAD of its type on channel CH.
        struct DataFile {
            uint32_t channel = 0, type = 0;
            std::vector<uint8_t> bytes;
        };
        std::vector<DataFile> data_files;
        uint32_t boot_arg19 = 0;  // --boot-arg19: bit 0 sets the host's calibration blocks aside
        // --boot-arg16: bit 1 the rear dual wrappers, bit 2 a replay's recorded
        // format read at its request.
        uint32_t boot_arg16 = 0;
    };
    static constexpr uint32_t kBootKeyBytes = 128;  // the key's room in its message
    static constexpr uint32_t kBootBlobBytes = 1u << 20;

    ZizazozHost(KernelBoard& board, Options options);
    // A request still unanswered when the run ends is reported WRONG.
    ~ZizazozHost() override;
    // A pair run: the neural engine rang (line 102 goes up), and whether the
    // camera rang it through the notifier word since the last call (the word
    // is cleared).
    void pair_neural_rang();
    bool pair_notified();
    // The files the firmware wrote over the back channel.
    const std::map<std::string, std::vector<uint8_t>>& files() { return t2h_.files(); }
    // The back channel's peer (the pixel engine's canned tile results).
    ZizazozT2hPeer& t2h() { return t2h_; }
    // The always-on samples' attitude at a virtual-time microsecond (the
    // board's shaking camera follows it).
    std::array<double, 2> aon_attitude(double us) const { return aon_.attitude_at_us(us); }
    // The board's sensor sent a frame (printed "sensor: frame F ...").
    void sensor_frame(uint32_t number, uint32_t width, uint32_t height, uint16_t first, bool passed);
    // The rear AF-processing block wrote a frame's phase data: under
    // --dump-frames kept as frame-N-afe.bin (N the block's frame), with a
    // line naming its layout, positions a row and disparity.
    void afe_written(uint32_t frame, const uint8_t* bytes, uint64_t size, uint32_t layout, uint32_t cols,
                     double disparity);
    // The rear IMX405's frame carried over its link: a sensor frame too for
    // the requests' frame waits.
    void link_frame();
    // The pixels of a frame the sensor sent (kept under --dump).
    void sensor_pixels(uint32_t number, uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels);
    // What the sensor ran that frame with ("sensor: frame F exposure E us gain 0xG").
    void sensor_applied(uint32_t number, uint32_t exposure_us, uint16_t gain);
    // The frame's length as the sensor ran it: "sensor: frame F period P us"
    // at each stream's first frame and whenever it changes.
    void sensor_period(uint32_t number, uint32_t period_us);
    // With a flash on bus 7, Y6x's BackWide pictures are checked against
    // the light the board adds to them.
    void check_flash_pictures();
    // The BackWide sensor began frame `number`, the board adding `light`
    // codes to its pixels.
    void wide_frame(uint32_t number, double light);
    // A line of the board's models (the flash chips' currents).
    void board_line(const std::string& line) {
        if (line.rfind("engine: ", 0) == 0) last_engine_line_ = line;
        say(line);
    }

    // The key and boot-sequence uploads (what is given of them), put right
    // after the first START of `requests` (first of all without one); the
    // blob lies at `blob_at`.
    static void add_boot_uploads(std::vector<Request>* requests, const Options::Upload& key,
                                 const Options::Upload& blob, uint64_t blob_at);
    // Whether the depth filter takes this structured-light file (types 19, 255, 256-511).
    static bool depth_file_taken(uint32_t type, const std::vector<uint8_t>& bytes);
    // The data files' loads, each at its address, put after the first START
    // and the boot uploads (`after` requests past it). A calibration block
    // (types 768-1279) is expected taken until ten are held; one the
    // firmware sets aside (boot argument 19 bit 0; a system-configuration
    // header of version 0-3 off platforms 84-87 or with a target above 1) is
    // answered done and not held; a cut header or one over 64 KiB is refused.
    // Other types: 1-5 and 18 done, the structured-light files as the depth
    // filter takes them, the rest refused.
    static void add_data_files(std::vector<Request>* requests, const std::vector<Options::DataFile>& files,
                               const std::vector<uint64_t>& at, size_t after, uint32_t platform, uint32_t boot_arg19);
    // The built-in scenario for a platform; with the statistics section its
    // metadata buffers are that much larger.
    // `corner_degrees`: the scene's lens fall-off, which Kaltro's session
    // lends the calibration of.
    // `rear_pair`: Y63B's session ends with its rear pair streaming together
    // (a region of kRearPairSharedBytes holds their buffers).
    static std::vector<Request> scenario(uint32_t platform, bool stats_section = false, double corner_degrees = 0,
                                         bool meta_sections = false, bool rear_pair = false);
    static constexpr uint64_t kRearPairSharedBytes = 512ull << 20;
    static void rear_pair_requests(std::vector<Request>* s);
    // Channel 0's VIO rows and their refusals, appended to `s`.
    static void vio_requests(std::vector<Request>* s);
    static void face_depth_requests(std::vector<Request>* s);
    // "@recycle" (delivered buffers lent again), "ID [W0 W1 ...]", "lend ID N [B0 ...]" (with block sizes: buffers of
    // those blocks, in packets), "wait US" or "@scene B T" a line (numbers in C
    // notation, '#' starts a comment); false with the reason for a line that
    // is not one.
    static bool parse_requests(const std::string& text, std::vector<Request>* out, std::string* error);
    // One directive of a request file: its first word, what follows it, and
    // the parser that turns the rest of its line into steps (false with the
    // reason in `error`).
    struct Directive {
        const char* name;
        const char* takes;
        bool (*parse)(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                      std::string* error);
    };
    static const std::vector<Directive>& directives();
    static const Directive* directive_of(const std::string& first);
    static bool detection_script(bool bodies, std::istream& in, std::vector<std::string>* script,
                                 std::vector<ZizazozFrameCheck::Box>* boxes, uint32_t* from, std::string* why);
    static Request lsc_calibration(uint32_t channel, uint32_t width, uint32_t height, double corner_degrees);
    static uint64_t message_of(const Request& r);
    static uint32_t room_of(const Request& r);
    // "@bracket CH EV...": an exposure bracket.
    static bool parse_bracket(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    // "replay CH META RAW [repeat N] [loop] [refused]": the two recordings
    // stored on the back channel and CISP_CMD_CH_REPLAY naming them (its
    // answer a failure with "refused").
    static bool parse_replay(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    // "reprocess CH META RAW": one recorded frame laid in host memory and
    // CISP_CMD_CH_RAW_FRAME_PROCESS naming it (no output).
    static bool parse_reprocess(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    // "@gp CH SESSION FILE": a general-process request of FILE's raw frame (zizazoz_genproc.cpp).
    static bool parse_general_process(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    // "@tof-inject FILE": a point cloud the time-of-flight filter reads over the back channel (zizazoz_tof_inject.cpp).
    static bool parse_tof_inject(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    static bool parse_tof_cloud(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    static bool parse_gp_stereo(std::istringstream& head, int n, std::vector<Request>* out, std::string* error);
    // A stereo request's output record back: true when it was one, its
    // disparity factors checked.
    bool gp_stereo_back(const ZizazozBufferHost::Lent& l);
    bool gp_stereo_output(const ZizazozBufferHost::Lent& l);
    double gp_factors_[2] = {};  // the stereo output record's, as it came back
    // A time-of-flight cloud buffer back: true when it was one (its pool
    // kind), checked unchanged: equal to one of the clouds still out.
    bool tof_cloud_back(const ZizazozBufferHost::Lent& l, bool delivered);
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> tof_clouds_;
    // The "zoom CH Z" and "crop CH X Y W H" shorthands.
    static bool parse_zoom_crop(const std::string& first, std::istringstream& head, int n, std::vector<Request>* out,
                                std::string* error);

private:
    void dump_stats(const std::vector<uint8_t>& buffer);
    BootBlock boot_block() const override;
    void lend_extra_heap();
    void on_boot_block(const BootBlock& block) override;
    void on_table(bool as_laid) override;
    void on_channel(const std::string& name) override;
    void on_progress(uint32_t code) override;
    void on_power(bool resumed) override;
    // The suspend's and resume's progress codes, in order; the host's wait
    // for the core's sleep.
    std::vector<uint32_t> power_codes_;
    bool sleep_awaited_ = false, asleep_ = false;
    // The boot arguments the boot block carries, written after it.
    void write_boot_arguments(const BootBlock& block);
    void boot_uploads();
    void write_device_data(uint32_t* args);
    // Boards whose power-management bridges sit on SPMI (they get the
    // SPMI descriptor).
    static bool spmi_board(uint32_t platform);
    void post_next();
    std::function<uint64_t(uint64_t)> host_block();
    void hand_to_filter(const char* what, uint64_t at, const char* filter);
    void lend_next(const Request& r);
    void check_io();
    void note_pool_report(const Request& r, const std::vector<uint32_t>& words);
    // A lent buffer back: host metadata decoded, raw frames checked.
    void buffer_back(const ZizazozBufferHost::Lent& l, bool delivered);
    // A delivery as a whole: a still's buffers and metadata checked.
    void delivery(uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group, const uint8_t* metadata,
                  uint32_t bytes);
    // A reprocessed frame's delivery (its handed record and raw frame):
    // false when the group is no reprocessed frame's.
    bool reprocessed(const std::vector<ZizazozBufferHost::Lent>& group);
    std::vector<uint8_t> reprocess_recording_;  // the record the last reprocessing handed, as laid
    // The time-of-flight channel's frame; false when the group is not its.
    bool tof_delivery(uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group, const uint8_t* metadata,
                      uint32_t bytes);
    // The answer of a depth set or a still request; false when not as laid.
    bool still_answer(const Request& r, uint32_t length, uint16_t status);
    // CH_INFO_GET's sensor id against the part the board carries; false
    // when another driver, or none, answers for it.
    bool info_answer(const Request& r, uint64_t length, uint16_t status, const std::vector<uint32_t>& words);
    // A channel start answered done on a channel the board carries no
    // part on is wrong: nothing can stream.
    bool start_answer(const Request& r, uint16_t status);
    // A bracket or a flash answered: with a history its capture frames are
    // owed as stills.
    void capture_answer(const Request& r, uint16_t status);
    // The recycle commands (mode set, start, stop) answered: while a
    // channel recycles every buffer in the firmware, none of its buffers
    // may come to the host.
    void recycle_answer(const Request& r, uint16_t status);
    bool recycled_delivery(const std::vector<ZizazozBufferHost::Lent>& group);
    void serve_buffers(const std::string& name);
    void answer_t2h();
    void read_terminal();
    void start_debug();
    void debug_host();  // the DEBUG tool's driver, made once: its $names last the run
    bool debug_step_ = false;
    // The four endpoint set-ups before the requests; the samples start at the last answer.
    void aon_endpoints();

    uint64_t region_at(uint64_t offset) const { return options_.shared_at + offset; }
    uint64_t region_bytes() const { return options_.shared_bytes + kMaxExtraHeapBytes; }
    void move_region_words();
    bool before_handshake() override;

    Options options_;
    uint32_t last_meta_frame_ = 0;
    // Writes a frame's buffer as DIR/frame-N-WHAT.bin; false when it cannot.
    bool dump(uint32_t frame, const std::string& what, const std::vector<uint8_t>& bytes);
    uint32_t io_index_ = 0;
    size_t next_ = 0;
    std::string last_engine_line_;  // the back end's last request as the engine model logged it
    // An answered exposure bracket's group: its frames still to come, the
    // exposure x gain the sensor ran before it, and what its frames ran.
    uint32_t bracket_watch_ = 0;
    uint64_t last_product_ = 0, bracket_before_ = 0;
    uint32_t last_period_us_ = 0;
    std::vector<std::string> bracket_group_;
    bool waiting_ = false, started_ = false, all_ok_ = true;
    bool requests_done_ = false;  // then the DEBUG tool's commands, then the scenario is complete
    // Firmware lines a sound run prints over and over: the retention check's
    // mismatches after its power cycle (folded into one line), the
    // statistics pipe's lens-shading bypass (once per channel start).
    bool fold_terminal(const std::string& text);
    void end_retention_fold();
    uint32_t retention_mismatches_ = 0;
    bool lsc_bypass_noted_ = false;
    // The host store of persistent records by channel: the record's fields
    // from byte 16 of the message to its data's end.
    std::map<uint32_t, std::vector<uint8_t>> persist_store_;
    // The record time each channel's last load gave (0 before one).
    std::map<uint32_t, uint64_t> persist_time_;
    void persist_send(const Request& r, std::vector<uint8_t>* msg, uint32_t* length) const;
    bool persist_answer(const Request& r, const std::vector<uint8_t>& msg, uint64_t length, uint16_t status);
    uint64_t sensor_frames_ = 0, frame_goal_ = 0;
    uint64_t extra_heap_bytes_ = 0;  // lent at the handshake
    void frame_counted();
    uint32_t frame_wait_ = 0;  // the number of the wait for frames in progress (0: none)
    std::unique_ptr<FrameworkDebugHost> debug_;
    ZizazozT2hPeer t2h_;
    // The pair run's blocks in the camera part: offset -> bytes.
    std::map<uint64_t, uint64_t> pair_blocks_;
    uint32_t pair_ring_checks_ = 0;
    bool pair_place(uint64_t length, uint64_t tag, uint64_t* at, uint64_t* handle);
    bool pair_unplace(uint64_t at);
    bool pair_rings_laid();
    void pair_endpoint();
    ZizazozAonPeer aon_;
    ZizazozBufferHost buffers_;
    ZizazozFrameCheck frames_;
    ZizazozFrameCheck fpga_frames_{0};
    ZizazozFrameCheck fpga_csi_frames_{0};
    ZizazozRearPictureCheck rear_;
    // Y6x's BackWide camera with a flash: its delivered pictures against the
    // light the board added to their frames.
    ZizazozFlashPictureCheck flash_pictures_;
    bool flash_pictures_on_ = false;
    bool flash_buffer(const ZizazozBufferHost::Lent& l, bool delivered);
    ZizazozTofFrameCheck tof_;
    // K71x's rear camera: its metadata and pictures checked as they come.
    bool rear_buffer(const ZizazozBufferHost::Lent& l, bool delivered);
    bool fpga_buffer(const ZizazozBufferHost::Lent& l, bool delivered);
    // Y63B's rear pair: each delivered frame's sync word, the pairs it makes.
    ZizazozSyncPairCheck sync_pair_;
    void sync_pair_buffer(const ZizazozBufferHost::Lent& l, bool delivered);
    // K9x's infrared channel: a delivery of the depth filter's outputs (its
    // host metadata's depth section and its depth map) checked whole.
    void depth_delivery(const std::vector<ZizazozBufferHost::Lent>& group);
    ZizazozDepthCheck depth_{640, 480, 600.0, 0.01};
    // The built-in session's face depth on K9x: unless the host was given
    // structured-light files of its own, it sends its calibration and the
    // dot pattern's reference and streams the infrared channel with the
    // depth outputs lent, after the channel's first run.
    void face_depth_session();
    // Y6x's rear pair: a delivery of the tele/wide pass's outputs on the
    // tele channel (its normalised disparity, matched points, host metadata).
    void rear_depth_delivery(const std::vector<ZizazozBufferHost::Lent>& group);
    ZizazozRearDepthCheck rear_depth_{640, 480};
    ZizazozStillCheck still_;
    ZizazozPairStillCheck pair_still_;  // Y63B's stills across its rear pair
    bool pair_still_answer(uint32_t length, uint16_t status, uint32_t stills);
    bool pair_still_delivery(uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group, const uint8_t* metadata,
                             uint32_t bytes);
    ZizazozFrameSets framesets_;
    ZizazozPyramids pyramids_;
    uint32_t last_sensor_frame_ = 0, history_depth_ = 0;
    uint32_t streaming_ = 0;    // the channels whose start was answered done, bit n channel n
    uint32_t recycle_all_ = 0;  // channels whose recycle mode the host set to every buffer, bit n channel n
    uint32_t recycling_ = 0;    // of those, the ones recycling: started, not yet stopped
    int64_t still_frame_ = -1;  // the frame of the still being delivered
    bool lending_ = false;
    std::map<uint32_t, uint32_t> pool_bytes_;  // pool id -> buffer size, from the pool reports
};

}  // namespace sim
