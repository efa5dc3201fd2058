// A host swap once the timing microcontroller presents the frames: the
// host's driver starts it, submits the test pattern on layer 1 and waits
// until it is shown. The microcontroller's frame update tells the layer
// presented ("D581": the swap's id, failed 0, layer 1, presented 1) and
// then the swap completes ("D589" shown 1). The frame-information trace,
// on since the property calls, then goes off and uploads its records.
#include <cstdlib>
#include <cstring>

#include "sim/board/glazon_board.h"
#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

// kLayer serves as the index into swap.layers, as the bit in the swap's masks and as the layer
// that "D581" must name, so changing it here moves all three together.
constexpr uint32_t kLayer = 1, kSurfaceId = 7, kW = 640, kH = 400, kX = 1200, kY = 600;

}  // namespace

// Start, submit and wait are nested callbacks, since the swap's id is known only once the start is
// answered. done is called in the last callback, or in the first one when the swap cannot be
// prepared. The callbacks capture this, so the peer has to outlive the answers.
void GlazonPeer::normal_mode_swap(std::function<void()> done) {
    using Client = GlazonFramebufferClient;
    // The request is copied into its callback because started() needs it beside the answer, and a
    // reference to this local could dangle once the function has returned. Submit and wait are
    // handled the same way.
    const Client::Request start = framebuffer_.start(0x2001);
    host_link_->call(
        start.selector, start.input, start.output_size,
        [this, start, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
            const auto [id, category] = framebuffer_.started(start, out);
            // A missing test pattern ends the sequence here as well, so a failure that prints
            // category 0 means there was nothing to show.
            if (category != 0 || !pattern_) {
                check("framebuffer: a swap in normal mode is started", false, host_format("category %u", category));
                return done();
            }
            Client::Swap swap;
            swap.id = id;
            // The masks hold one bit per layer: layer 1 gives 1 << 1 = 2 in both.
            swap.enabled = swap.completed = 1u << kLayer;
            swap.layers[kLayer] = Client::surface_layer(kSurfaceId, pattern_, kW, kH, kX, kY);
            // The completion host's lists may already hold entries, so this swap's share is found
            // by difference. The sizes are read before the submit goes out; read later, they could
            // include this swap's own reports and the difference would come out short.
            const size_t completes_before = completion_host_->completes().size();
            const size_t presented_before = completion_host_->presented().size();
            const Client::Request submit = framebuffer_.submit(swap);
            host_link_->call(
                submit.selector, submit.input, submit.output_size,
                [this, id, submit, completes_before, presented_before, done](uint32_t,
                                                                             const GlazonLinkPeer::Bytes& out) {
                    // A dropped or refused submit fails this check but does not stop the sequence:
                    // the wait still goes out, and its answer leads to done.
                    const auto [dropped, category] = framebuffer_.submitted(submit, out);
                    check("framebuffer: in normal mode a layer-1 swap is taken", !dropped && category == 0,
                          host_format("dropped %d category %u", int(dropped), category));
                    const Client::Request wait = framebuffer_.wait(0, id, 1, 200);
                    host_link_->call(
                        wait.selector, wait.input, wait.output_size,
                        [this, id, wait, completes_before, presented_before, done](uint32_t,
                                                                                   const GlazonLinkPeer::Bytes& out) {
                            const uint32_t category = framebuffer_.waited(wait, out);
                            const auto& c = completion_host_->completes();
                            const auto& p = completion_host_->presented();
                            std::string detail =
                                host_format("wait category %u; %zu completions, %zu presented since the submit",
                                            category, c.size() - completes_before, p.size() - presented_before);
                            // Exactly one new entry is required in each list. That also proves
                            // neither list is empty, which the back() calls below depend on, and
                            // that the last entries are the ones added since the submit.
                            bool ok =
                                category == 0 && c.size() == completes_before + 1 && p.size() == presented_before + 1;
                            if (ok) {
                                const auto& d589 = c.back();
                                const auto& d581 = p.back();
                                detail += host_format(
                                    "; \"D581\" swap %u layer %u %s after %zu \"D589\"; \"D589\" swap %u shown %d",
                                    d581.swap_id, d581.layer, d581.failed ? "failed" : "presented",
                                    d581.completes_before, d589.swap_id, int(d589.shown));
                                // No host note, no idle attachment; a frame record, if any, is this swap's.
                                uint32_t entry_id = id;
                                // entry_id starts as the swap's own id, so a completion without a
                                // frame record passes the comparison below. With one record, the
                                // id at offset 24 replaces it.
                                if (d589.count == 1) std::memcpy(&entry_id, d589.entries.data() + 24, 4);
                                detail += host_format(", note %d, no attachment %d, %u entries", int(d589.note_pending),
                                                      int(d589.no_attachment), d589.count);
                                // The order is proved by d581.completes_before, the completions
                                // counted when the layer was told presented. With 3 completions
                                // before the submit it has to be 3; a 4 would mean that "D589"
                                // came first.
                                ok = d581.swap_id == id && d581.layer == kLayer && !d581.failed &&
                                     d581.completes_before == completes_before && d589.swap_id == id && d589.shown &&
                                     !d589.note_pending && !d589.no_attachment && d589.count <= 1 && entry_id == id;
                            }
                            check(
                                "framebuffer: in normal mode the frame update tells the swap's layer 1 presented "
                                "(\"D581\"), then the "
                                "swap completes (\"D589\" shown 1)",
                                ok, detail);
                            // The problems were not counted before the submit, so whatever the
                            // completion host holds by now is reported here, one failed check for
                            // each.
                            for (const std::string& problem : completion_host_->problems())
                                check("framebuffer: completion", false, problem);
                            done();
                        });
                });
        });
}

// The panel-space matrix (location 8) set again, while the timing
// microcontroller presents the frames, to the very values it reads back:
// the white point reads the same matrix back as its own (location 7, to
// its coefficients' 4.12) and, at a frame done, hands it to the
// microcontroller, which puts it in the block's registers. The pictures
// the frame check compares must not change.
void GlazonPeer::white_point_in_normal_mode(std::function<void()> done) {
    using Client = GlazonFramebufferClient;
    const int64_t zeros[9] = {};
    const Client::Request read8 = framebuffer_.get_matrix(8, zeros);
    host_link_->call(
        read8.selector, read8.input, read8.output_size, [this, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
            const auto [primary, c8] = framebuffer_.matrix(out);
            check("framebuffer: the panel-space matrix reads back (\"A421\" location 8)",
                  c8 == 0 && primary.size() == 9, host_format("category %u", c8));
            // Without nine values there is nothing to set back, so the sequence ends before
            // white_point_primary_ is touched.
            if (primary.size() != 9) return done();
            // Kept in a member because check_white_point_handover() compares the block's registers
            // with it later. That check is meaningful only after this sequence and after the frame
            // done that hands the matrix over.
            white_point_primary_ = primary;
            const Client::Request set = framebuffer_.set_matrix(8, primary.data());
            host_link_->call(
                set.selector, set.input, set.output_size,
                [this, set, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
                    const uint32_t category = framebuffer_.status(set, out);
                    check("framebuffer: the read-back panel-space matrix is taken in normal mode (\"A422\" location 8)",
                          category == 0, host_format("category %u", category));
                    // Location 7 is read from within the answer to the set, so the request cannot
                    // overtake the set and return the matrix held before it.
                    const int64_t preset[9] = {};
                    const Client::Request get = framebuffer_.get_matrix(7, preset);
                    host_link_->call(
                        get.selector, get.input, get.output_size,
                        [this, done](uint32_t, const GlazonLinkPeer::Bytes& out) {
                            const auto [m, c] = framebuffer_.matrix(out);
                            constexpr int64_t kStep = int64_t(1) << 20;  // 2^-12 in 32.32
                            bool ok = c == 0 && m.size() == 9;
                            std::string first;
                            // Rounding to a 4.12 step moves a value by at most half a step,
                            // 0x80000, and one unit more is allowed. 0x100012345 read back as
                            // 0x100000000 is off by 0x12345 and passes; a difference of 0x80002
                            // fails. The loop stops at the first value that is off, so the detail
                            // names just that one.
                            for (size_t k = 0; ok && k < 9; ++k)
                                if (std::llabs(m[k] - white_point_primary_[k]) > kStep / 2 + 1)
                                    ok = false,
                                    first = host_format(", value %zu 0x%llx, 0x%llx set", k, (unsigned long long)m[k],
                                                        (unsigned long long)white_point_primary_[k]);
                            check(
                                "framebuffer: the white point reads the panel-space matrix back (\"A421\" location 7)",
                                ok, host_format("category %u%s", c, first.c_str()));
                            done();
                        });
                });
        });
}

// The microcontroller took the handed-over matrix (both ready words back
// to 0) and the block's coefficients (signed 4.12) are the matrix set.
void GlazonPeer::check_white_point_handover() {
    // Without a board or a stored matrix no check is recorded at all, neither passed nor failed.
    if (!board_ || white_point_primary_.size() != 9) return;
    constexpr uint64_t kReady = 0xE3D0, kCoefficients = 0x10001C;
    const GlazonDisplayRegisters& regs = board_->display();
    bool ok = regs.word(kReady) == 0 && regs.word(kReady + 4) == 0;
    std::string detail = host_format("ready %u %u", regs.word(kReady), regs.word(kReady + 4));
    for (uint64_t k = 0; k < 9; ++k) {
        const int64_t v = white_point_primary_[k];
        // Adding half a step before the shift rounds to the nearest 4.12 value, and the mask keeps
        // it as 16-bit two's complement. 1.0 is 0x100000000 and gives 0x1000; -0.5 is -0x80000000
        // and gives 0xF800. Values from -8 to just under 8 fit.
        const uint32_t want = uint32_t((v + (int64_t(1) << 19)) >> 20) & 0xFFFF,
                       held = regs.word(kCoefficients + 4 * k);
        // Testing ok here limits the text to the first wrong coefficient, and leaves it out when a
        // ready word has already failed.
        if (held != want && ok) detail += host_format(", coefficient %u 0x%x, 0x%x expected", unsigned(k), held, want);
        // held is the whole 32-bit word, so the upper half of the register must read 0 as well.
        ok = ok && held == want;
    }
    check("framebuffer: the microcontroller put the handed-over white-point matrix in the block", ok, detail);
}

// "A200" sets the boolean "OmkvEnableLogs" (69, off on this boot) on; once
// it is answered the microcontroller posts a log line, which the firmware
// shows ("omkv firmware: ...", checked in the console).
void GlazonPeer::timing_logs_at_run_time(std::function<void()> done) {
    // Byte 0 carries the boolean's number and byte 4 its new value; the bytes between stay 0.
    GlazonLinkPeer::Bytes on(5, 0);
    on[0] = 69;
    on[4] = 1;
    // done has to run once on either path: from the callback when the request went out, from the
    // branch below when it did not. This relies on call() never running the callback after it
    // returned false.
    const bool sent =
        host_link_->call(0x41323030, on, 4, [this, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
            // An answer that is not four bytes long leaves category at all ones, so it fails the
            // comparison with 0.
            uint32_t category = ~0u;
            if (out.size() == 4) std::memcpy(&category, out.data(), 4);
            // The line is posted from within the answer because before it the switch may not have
            // taken effect. Without a board posted stays false and the check fails.
            const bool posted = board_ && board_->display().timing_mcu().post_log("the host switched the logs on");
            check(
                "properties: \"A200\" switches OmkvEnableLogs on in normal mode, category 0, and the microcontroller "
                "posts a log line",
                status == 0 && category == 0 && posted,
                host_format("status 0x%x, %zu bytes, category %u, posted %d", status, out.size(), category,
                            int(posted)));
            done();
        });
    if (!sent) {
        check("properties: \"A200\" switches OmkvEnableLogs on", false, "no free host stream");
        done();
    }
}

// The records are the information entries the microcontroller posted, 41
// bytes each, oldest first; the ring lives in the loader's extra heap.
void GlazonPeer::frame_info_upload(std::function<void()> done) {
    // Same form as the message that switches the logs on; byte 4 is left 0, which switches boolean
    // 60 off.
    GlazonLinkPeer::Bytes off(5, 0);
    off[0] = 60;
    const size_t before = frame_info_host_->uploads().size();
    const bool sent =
        host_link_->call(0x41323030, off, 4, [this, before, done](uint32_t status, const GlazonLinkPeer::Bytes& out) {
            uint32_t category = ~0u;
            if (out.size() == 4) std::memcpy(&category, out.data(), 4);
            const auto& uploads = frame_info_host_->uploads();
            std::string detail =
                host_format("status 0x%x, category %u, %zu uploads", status, category, uploads.size() - before);
            // The uploads are counted inside the answer's callback, so the upload has to have
            // reached the host by the time "A200" is answered.
            bool ok = status == 0 && category == 0 && uploads.size() == before + 1;
            if (ok) {
                const GlazonFrameInfoHost::Upload& u = uploads.back();
                // The division drops a partial record, so the length is multiplied back below: 100
                // bytes would give 100 / 41 = 2 records, and 2 * 41 = 82 exposes the rest.
                const size_t records = u.records.size() / GlazonFrameInfoHost::kEntryBytes;
                uint32_t counted = 0;
                for (uint32_t c : u.chunk_counts) counted += c;
                detail += host_format("; header %u %u %u, %zu records in %zu chunks, finished %d", u.header[0],
                                      u.header[1], u.header[2], records, u.chunk_counts.size(), int(u.finished));
                // The records are counted by bytes and by the sum of the chunks' own counts, and
                // the two must agree. An upload without a single record fails.
                ok = u.finished && u.header[0] == 3 && u.header[1] == 1 && u.header[2] == 0 && records >= 1 &&
                     counted == records && u.records.size() == records * GlazonFrameInfoHost::kEntryBytes;
            }
            for (const std::string& p : frame_info_host_->problems()) detail += "; " + p;
            ok = ok && frame_info_host_->problems().empty();
            check(
                "framebuffer: the frame-information trace switched off uploads the normal-mode frames "
                "(\"D113\"-\"D115\")",
                ok, detail);
            done();
        });
    if (!sent) {
        check("framebuffer: the frame-information trace switched off", false, "no free host stream");
        done();
    }
}

}  // namespace sim
