// The camera driver's peer on "IO_T2H": every message the firmware sends
// there is decoded, checked field by field against its layout (its length,
// the room it gives for the answer, reserved bytes zero), printed, and
// answered in place: memory-cache requests are granted from a host table,
// remote procedures 4, 5 and 6 run over an in-memory file store, the
// phase-detection pixel engine's procedures 14 and 15 answer with the tile
// results a test chose (or decline with status 5), the blur metric's
// procedure 18 and the SPD filter's 19 run the host's own analysis
// (zizazoz_remote_runs.h) or answer a status chosen for them, any other
// procedure gets a failing execution status. A message that breaks its
// layout is answered with what it carries and counted as wrong.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Dram;

class ZizazozT2hPeer {
public:
    using Say = std::function<void(const std::string&)>;
    // What the host grants one memory-cache stream; `grant_all` grants the
    // requested size.
    struct Grant {
        bool grant_all = true;
        uint32_t granted = 0;
        std::vector<uint32_t> entries;  // up to 3 reach the answer
    };
    // The answer lengths the host gives, one per message id (0: the
    // message's own length); for tests of a host that answers too much.
    std::map<uint16_t, uint32_t> answer_length;
    // Changes an answer before it is written back (a host that misbehaves).
    std::function<void(uint16_t id, std::vector<uint8_t>& message)> tamper;

    ZizazozT2hPeer(Dram& dram, Say say);

    // Answers the message at `at` (`length` bytes, `room` for the answer);
    // the answer's length for the ring entry.
    uint32_t answer(uint64_t at, uint32_t length, uint32_t room);

    void set_grant(uint32_t stream, Grant grant) { grants_[stream] = std::move(grant); }
    // Procedures 14 and 15: the 52-byte tile results written from the
    // context's tile table (at most 128), and the status answered; without
    // tiles the host declines with status 5.
    std::vector<std::vector<uint8_t>> pdaf_tiles;
    uint32_t pdaf_status = 0;
    // Tiles that follow the lens instead: each of `tiles` tiles reads the
    // defocus gain x (P - L), with P the scene's in-focus lens position
    // (`focus`, the "@focus" steps) and L the lens position the context
    // names, with the confidence `weight`.
    struct PdafFollow {
        uint32_t tiles = 0;
        double gain = 1.0;
        uint32_t weight = 1000;
    } pdaf_follow;
    std::function<double()> pdaf_focus;
    // The first 1024 bytes of the last pixel-engine context the host was
    // handed (the set-up's head, geometry and switches).
    std::vector<uint8_t> pdaf_context_head;
    // The --pdaf-rpc file: 52-byte tile results back to back, or text lines
    // "tile D C" (a tile of defocus D and confidence C) or "follow G C N"
    // (N tiles following the lens with gain G); '#' starts a comment.
    static bool parse_pdaf_answers(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>* tiles,
                                   PdafFollow* follow, std::string* why);
    uint32_t pdaf_runs() const { return pdaf_runs_; }
    // Procedures 18 and 19: the status answered (0: the host's run; a
    // refused record answers 3); `decline` answers 5 without a run.
    struct RemoteRun {
        uint32_t status = 0;
        bool decline = false;
        uint32_t runs = 0;
    };
    RemoteRun blur, spd;
    // Procedure 13, the structured-light calibration refit: the host's fit
    // keeps the calibration it is handed and answers `refit_controller` as
    // the controller status (0 a fit; -1 to -6 a failed fit worth a scan).
    RemoteRun refit;
    double refit_controller = 0;
    std::map<std::string, std::vector<uint8_t>>& files() { return files_; }
    bool all_ok() const { return wrong_ == 0; }
    uint32_t wrong() const { return wrong_; }
    uint32_t messages() const { return messages_; }
    // How many messages of each id arrived, and every trace record seen:
    // {class, kind, value 1, value 2}.
    uint32_t count(uint16_t id) const;
    struct Record {
        uint32_t cls, kind, v1, v2;
    };
    const std::vector<Record>& records() const { return records_; }
    const std::vector<uint32_t>& batches() const { return batches_; }

private:
    bool check(bool ok, const std::string& what);
    bool zero(const std::vector<uint8_t>& m, size_t from, size_t to, const char* what);
    uint32_t notification(uint16_t id, std::vector<uint8_t>& m);
    uint32_t power(std::vector<uint8_t>& m);
    uint32_t trace_group(std::vector<uint8_t>& m);
    uint32_t mcache(uint16_t id, std::vector<uint8_t>& m);
    uint32_t remote_procedure(std::vector<uint8_t>& m);
    uint32_t file_request(uint32_t procedure, uint32_t count, const uint8_t* descriptors);
    uint32_t pixel_engine(uint32_t procedure, uint32_t count, const uint8_t* descriptors);
    static std::vector<uint8_t> tile_result(float defocus, uint32_t weight);
    uint32_t blur_metric(uint32_t count, const uint8_t* descriptors);
    uint32_t spd_filter(uint32_t count, const uint8_t* descriptors);
    uint32_t refit_calibration(uint32_t count, const uint8_t* descriptors);
    bool block(const uint8_t* descriptor, const char* what, std::vector<uint8_t>* bytes, uint64_t* at);

    Dram& dram_;
    Say say_;
    std::map<uint32_t, Grant> grants_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<uint16_t, uint32_t> counts_;
    std::vector<Record> records_;
    std::vector<uint32_t> batches_;
    uint32_t wrong_ = 0, messages_ = 0, pdaf_runs_ = 0;
};

}  // namespace sim
