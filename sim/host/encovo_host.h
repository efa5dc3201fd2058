// The video-encoder driver's side of the Encovo image: the framework's
// doorbell handshake, "SHAREDMALLOC" answers, "TERMINAL" text, and the
// encoder's own conversation: commands built in the shared region and
// posted on "IO" back to back (each acknowledgement checked in place and
// in order), and every "IO_T2H" notification decoded, checked against the
// command it answers (its id, length, zero bytes, status) and handed back.
// It checks the tunables the firmware wrote into the encoder board's
// registers, the host buffers the firmware wrote (parameter sets in the
// header buffer, the coded-data headers of flushed frames) and, at the end,
// that every command got its one answer. Everything is printed as "host: "
// lines; a failed check says "WRONG".
//
// Script mode (--script FILE) replaces the built-in scenario: one command
// a line, '#' comments:
//   config C CODEC [FIELD=VALUE...]   CODEC hevc, avc or a number
//   start C CODEC
//   init C hevc|avc [FIELD=VALUE...]  fields named as the payload names them
//   encode C FRAME TYPE [avc] [lookAheadPass=2] [hdr=ADDR] [limitA=BYTES,TICKS] [rpsIdx=N]
//        [stamp=TICKS,SCALE]          the frame's time stamp and its units a second
//   flush C
//   complete C FRAME [QUEUE]
//   stop C
//   raw ID LENGTH [C]                 a bare command of any id and length
//   expect STATUS                     the next command's answer must carry it
//   expect replaced                   the next command, a FLUSH, is replaced by a
//                                     later FLUSH and gets no answer of its own
//   blocks [positions=A,B,..] [bytes=N] [latency=US] [mode=M] [dmaError=1]
//          [xcodeError=1]             what the encoder's transcoder 0 reports
//                                     for the runs that end from then on
//                                     (mode: the HEVC programs its units hold;
//                                     dmaError: the next PIO-DMA command fails;
//                                     xcodeError: the next H.264 transcode
//                                     raises its error bit)
//   wait                              every command so far answered first
// With --stream-dir DIR the header buffer of every INIT_DONE with
// NOTIFY_STATUS_OK goes to DIR/headers-client<C>.hevc (or .264).
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/devices/encoder/encoder_blocks.h"
#include "sim/devices/framework_mailbox.h"
#include "sim/host/framework_host_rings.h"
#include "sim/host/framework_wire.h"

namespace sim {

class KernelBoard;
class EncovoBoard;

class EncovoHost : public BoardExtension {
public:
    // The host-shared region: 4 MiB, by default at kSharedBase; the host
    // keeps its picture, header and source areas clear of it.
    static constexpr uint64_t kSharedBase = 0x0E000000ull, kSharedBytes = 0x00400000ull;
    struct Options {
        uint64_t shared_at = kSharedBase;
        std::vector<std::string> script;  // empty: the built-in scenario
        std::string stream_dir;
        std::string frames_file;  // raw planar 4:2:0 frames of frames_width x frames_height
        uint32_t frames_width = 0, frames_height = 0;
    };
    EncovoHost(KernelBoard& board, EncovoBoard& encoder, Options options);
    ~EncovoHost() override;
    void console_attach(std::function<void(const std::string&)> print) override;
    bool console_command(const std::string& line) override;

    // With --frames, its real-frames clients code the file at its --size,
    // one HEVC and one H.264.
    static std::vector<std::string> builtin_scenario(const Options& options);
    // A script's text checked before the boot: every line a comment, blank,
    // or a command word the script mode knows with its arguments' shape; no
    // NUL. False with "line N: why" in `error`; `commands` counts the
    // command lines.
    static bool check_script(const std::vector<std::string>& lines, size_t* commands, std::string* error);

private:
    struct Command {
        std::string line;
        uint16_t id = 0;
        uint32_t client = 0, plane = 0, length = 0;
        uint64_t at = 0;
        uint16_t ack_status = 0;         // the acknowledgement's cmdStatus
        std::optional<uint16_t> answer;  // the notification that answers it
        std::optional<uint32_t> status;  // its status, when the host knows it
        uint32_t frame = 0, queue = 0;   // encode and COMPLETE
        uint64_t header_buf = 0, coded_hdr = 0;
        uint32_t header_size = 0;
        bool hevc = false;
        bool foreign_hdr = false;  // a coded-data header outside the shared region
        bool acked = false, answered = false;
        bool replaced = false;      // a FLUSH a later FLUSH is to replace: no answer of its own
        bool pixels = false;        // an encode of real frames
        uint64_t output = 0;        // its output buffer
        uint32_t output_size = 0;   // the size it gives (0: the client's)
        uint32_t slices_done = 0;   // SLICE_DONE notes before its ENCODE_DONE
        uint64_t source = 0;        // its source frame's place, held until its answer
        bool host_refused = false;  // an init the host has no memory for: not posted
        uint32_t session = 0;       // the client's session it was built in (real frames)
    };
    // A client that codes real frames: its size, output buffers, stream and
    // the source frames by number.
    struct ClientStream {
        bool on = false, avc = false, still = false;  // still: the pattern's left quarter holds still
        uint32_t width = 0, height = 0, seed = 0, encodes = 0;
        uint32_t coded_width = 0, coded_height = 0;  // the planes' size, as the SPS codes it
        uint64_t outputs[5] = {};
        std::vector<uint8_t> params;
        std::set<uint32_t> coded;  // frames in the stream
        uint32_t session = 0;      // the client's how-many-th
        FILE* file = nullptr;      // the stream file, written as the stream grows
        size_t stream_bytes = 0;
        bool failed = false, finished = false;
    };
    std::map<uint32_t, uint32_t> sessions_;                            // per client, sessions begun
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> source_frames_;  // source luma -> client, frame
    std::map<uint64_t, uint32_t> live_sources_;  // sources of encodes not yet answered: place -> bytes

    void on_register(unsigned reg, uint32_t value);
    void on_doorbell(uint32_t bits);
    void doorbell_handshake();
    void read_table();
    void read_terminal();
    void serve_sharedmalloc();
    void check_tunables();
    void start_scenario();
    bool build(const std::string& line, Command* c);
    bool build_init(const std::vector<std::string>& words, Command* c);
    void post_more();
    void check_io();
    void answer_t2h();
    void decode(uint64_t at, uint32_t length);
    void after_answer(Command& c, uint32_t status);
    void supersede_flushes(const Command& answered);
    void finish();
    void check_hevc_header(const Command& c);
    void check_slice_records(const Command& c);
    // The context words' check as the run goes (see check_context_words).
    struct ContextCheck {
        struct Last {
            uint32_t context, epoch, word;
        };
        std::map<uint64_t, Last> last;
        // The pending LRME start's word and its pipe start's, when written.
        uint32_t lrme = 0, pipe = 0, epoch = 0, checked = 0, starts = 0;
        bool has_lrme = false, has_pipe = false;
        std::string mismatch;  // the first, with the words compared
    };
    ContextCheck context_check_;
    void check_context_words(const std::vector<EncoderBlocks::ContextEvent>& events);
    void take_model_logs();
    uint32_t header_slot(const ClientStream& s) const;
    bool set_blocks_run(const std::vector<std::string>& w);
    uint32_t outstanding_encodes(const std::string& client) const;
    struct Area {
        uint64_t start, end;
    };
    // Why the firmware could not use the shared region ("" when it can).
    std::string region_problem() const;
    // `areas` without the shared region.
    std::vector<Area> clear_of_region(const std::vector<Area>& areas) const;
    // The next `size` bytes of a ring over `areas` (0: none holds them).
    static uint64_t take_from_areas(const std::vector<Area>& areas, uint64_t& next, uint64_t size);
    uint64_t region_at(uint64_t offset) const { return shared_ + offset; }
    // Lendings of the picture and store areas, by client, until its STOP
    // or next initialisation.
    struct Lent {
        uint64_t start, end;
        uint32_t client, session;
        bool exclusive;  // a client of real frames: nothing else overlaps it
    };
    std::vector<Lent> lent_;
    uint32_t lending_client_ = 0;
    bool lending_exclusive_ = false;
    uint64_t lend_shortfall_ = 0;
    std::set<uint32_t> host_refused_;  // clients whose init the host could not hold
    uint64_t lend(const std::vector<Area>& areas, uint64_t& next, uint32_t bytes);
    void release_lent(uint32_t client);
    void release_lent(uint32_t client, uint32_t session);
    bool host_room(const Command& c);
    uint64_t take_picture(uint32_t bytes);  // what the firmware maps
    uint64_t take_store(uint32_t bytes);    // what only the pipe reaches
    uint64_t take_headers(uint32_t bytes);
    uint64_t take_source(uint32_t bytes);
    bool source_room(const std::string& client) const;
    uint64_t find_source(uint32_t bytes) const;
    uint32_t source_bytes(const ClientStream& s) const;
    void coded_size(ClientStream& s, const std::vector<uint8_t>& m, bool hevc);
    void give_buffers(std::vector<uint8_t>& m, uint32_t client);
    std::vector<uint8_t> source_frame(ClientStream& s, uint32_t frame);
    void place_source(ClientStream& s, Command& c, std::vector<uint8_t>& m, uint32_t pic);
    void prepare_pixels(Command& c, std::vector<uint8_t>& m, const std::vector<std::string>& words);
    void prepare_avc_pixels(Command& c, std::vector<uint8_t>& m, const std::vector<std::string>& words);
    void collect_avc_stream(const Command& c, uint32_t status);
    void avc_pcm_defaults(std::vector<uint8_t>& m, uint32_t width, uint32_t height);
    void collect_stream(const Command& c, uint32_t status);
    void write_streams();
    std::string session_file(const ClientStream& s, uint32_t client, bool source) const;
    void append_stream(ClientStream& s, uint32_t client, const std::vector<uint8_t>& bytes);
    void finish_session(uint32_t client);
    void finish_stream(ClientStream& s, uint32_t client);
    ClientStream* stream_of(const Command& c);
    void close_session_after(const Command& c);
    uint32_t encodes_in_session(uint32_t client, uint32_t session) const;
    std::map<uint64_t, ClientStream> closing_;  // client << 32 | session: earlier sessions with frames in flight
    void begin_session(uint32_t client, bool avc);
    void pcm_defaults(std::vector<uint8_t>& m, uint32_t width, uint32_t height);
    uint64_t take_area(uint32_t bytes);
    uint64_t command_place(uint32_t bytes) const;
    static uint32_t command_bytes(const std::vector<std::string>& words);
    uint64_t take_data(uint32_t bytes);
    int channel(const char* name) const;
    void say(const std::string& line);
    void wrong(const std::string& line);

    KernelBoard& board_;
    EncovoBoard& encoder_;
    Options options_;
    const uint64_t shared_ = options_.shared_at;
    const fwire::Table& layout_;
    const fwire::RingEntry& entry_;
    FrameworkHostRings ring_access_;
    FrameworkMailbox mailbox_;
    std::function<void(const std::string&)> console_;
    int stage_ = 0;
    uint64_t table_ = 0;
    uint64_t rings_[fwire::kChannelCount] = {};
    uint32_t terminal_read_ = 0, alloc_read_ = 0, t2h_read_ = 0;
    uint64_t alloc_next_ = 0;
    uint64_t notify_block_ = 0;  // the 'MISC' block
    uint32_t notifications_ = 0;
    bool started_ = false, finished_ = false, all_ok_ = true;
    uint32_t wrongs_ = 0;  // WRONG lines said
    std::vector<std::string> lines_;
    size_t next_line_ = 0;
    std::optional<uint32_t> next_expect_;
    bool next_replaced_ = false;    // "expect replaced": the next FLUSH a later one replaces
    std::deque<Command> posted_;    // acknowledgements awaited, in ring order
    std::vector<Command> waiting_;  // answers awaited
    uint32_t io_write_ = 0, io_read_ = 0;
    uint32_t plane_ = 0x100;
    // Each client's codec (true: HEVC), from its START or else its first
    // INIT: an encode of the other codec is refused.
    std::map<uint32_t, bool> client_hevc_;
    uint64_t area_next_ = 0, data_next_ = 0, picture_next_ = 0, source_next_ = 0, headers_next_ = 0, store_next_ = 0;
    std::vector<Area> header_areas_, picture_areas_, source_areas_, store_areas_;
    std::map<uint32_t, std::vector<uint32_t>> idr_frames_;  // per client, as reported
    uint32_t commands_ = 0;
    // Whose each lent buffer is: client << 32 | the initialisation's count.
    struct Owner {
        uint64_t start, end, owner;
    };
    std::vector<Owner> owners_;
    uint64_t building_ = 0;
    std::map<uint32_t, uint32_t> controllers_;  // per client, the controllers its STOPs ended
    uint64_t owned(uint64_t at, uint32_t bytes);
    uint64_t owner_of(uint64_t at) const;
    std::map<uint32_t, ClientStream> streams_;
    std::vector<uint8_t> frames_;  // --frames FILE
};

}  // namespace sim
