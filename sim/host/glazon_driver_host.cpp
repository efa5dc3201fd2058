/*
 * Plays the host driver for the remaining link calls, answering from fields of this object that
 * the handlers read when a call arrives, so a new setting shows in the next answer. A handler
 * first notes its selector in calls_, then checks the sizes, and only then logs or decodes. calls_
 * therefore also holds malformed calls, while log_ holds lines only for calls of the right size.
 * The handlers keep a pointer to this object, which must stay in place while the peer can call
 * them.
 */
#include "sim/host/glazon_driver_host.h"

#include <initializer_list>
#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;

// The last line takes any name not listed as "clients gone", which here is meant for "D584"; a
// notice added to the loop in the constructor needs its own case.
const char* notice_text(const std::string& name) {
    if (name == "D597") return " driver started";
    if (name == "D579") return " signal";
    if (name == "D580") return " detached";
    return name == "D588" ? " display released" : " clients gone";
}

}  // namespace

GlazonDriverHost::GlazonDriverHost(GlazonLinkPeer& peer) {
    peer.handle(glazon_selector("D582"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D582");
        // A size mismatch is answered with an empty output instead of the four bytes the caller
        // made room for.
        if (!sizes("D582", in, 8, out, 4)) return GlazonLinkPeer::Answer{};
        log_.push_back("D582 default framebuffer " + std::to_string(glazon_u32(in, 0)) + "x" +
                       std::to_string(glazon_u32(in, 4)) + ": " + std::to_string(default_framebuffer));
        return word(default_framebuffer);
    });
    peer.handle(glazon_selector("D595"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D595");
        if (!sizes("D595", in, 0, out, 4)) return GlazonLinkPeer::Answer{};
        log_.push_back(std::string("D595 default framebuffer ") + (default_allocated ? "allocated" : "absent"));
        return word(default_allocated ? 1 : 0);
    });
    peer.handle(glazon_selector("D596"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D596");
        if (!sizes("D596", in, 0, out, 4)) return GlazonLinkPeer::Answer{};
        log_.push_back("D596 keep display " + std::to_string(keep_display));
        return word(keep_display);
    });
    peer.handle(glazon_selector("D585"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D585");
        // Only the length of the 24 bytes is checked; their content is not looked at.
        if (sizes("D585", in, 24, out, 0)) log_.push_back("D585 queue flushed");
        return GlazonLinkPeer::Answer{};
    });
    exchanges(peer);
    // Notices carry nothing in either direction, so one handler body serves the five and only the
    // log text differs.
    for (const char* name : {"D597", "D588", "D584", "D579", "D580"}) {
        std::string text = name;
        // Captures its own copy of the text, because the loop's string is gone once the iteration
        // ends.
        peer.handle(glazon_selector(text), [this, text](const Bytes& in, uint32_t out) {
            calls_.push_back(text);
            if (sizes(text.c_str(), in, 0, out, 0)) log_.push_back(text + notice_text(text));
            return GlazonLinkPeer::Answer{};
        });
    }
}

// Registers the calls that mostly return a value; the constructor runs it once, between its own
// registrations.
void GlazonDriverHost::exchanges(GlazonLinkPeer& peer) {
    for (const char* name : {"D571", "D572"}) {
        std::string text = name;
        peer.handle(glazon_selector(text), [this, text](const Bytes& in, uint32_t out) {
            calls_.push_back(text);
            if (!sizes(text.c_str(), in, 20, out, 16)) return GlazonLinkPeer::Answer{};
            // The request is a u64 at 0, a u32 at 8, bytes 12 and 13, and a byte at 16; the rest
            // is padding. Non-zero padding is noted and the call is still answered.
            if (in[14] || in[15] || in[17] || in[18] || in[19]) problems_.push_back(text + ": padding not zero");
            log_.push_back(host_format("%s client 0x%llx extra %u/%u has-extra %u absent %u", text.c_str(),
                                       ull(glazon_u64(in, 0)), glazon_u32(in, 8), in[12], in[13], in[16]));
            GlazonLinkPeer::Answer a;
            // The reply has the same start: handle at 0, extra at 8, its byte at 12 and the
            // has-extra byte at 13. Bytes 14 and 15 keep the zeros set here.
            a.output.assign(16, 0);
            std::memcpy(a.output.data(), &client_handle, 8);
            std::memcpy(a.output.data() + 8, &client_extra, 4);
            a.output[12] = client_extra_byte;
            a.output[13] = client_has_extra;
            return a;
        });
    }
    peer.handle(glazon_selector("D573"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D573");
        if (!sizes("D573", in, 8, out, 4)) return GlazonLinkPeer::Answer{};
        log_.push_back(host_format("D573 pair %u %u", glazon_u32(in, 0), glazon_u32(in, 4)));
        return word(pair_category);
    });
    peer.handle(glazon_selector("D574"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D574");
        if (!sizes("D574", in, 4, out, 4)) return GlazonLinkPeer::Answer{};
        // A value other than 0 or 1 is noted but does not alter the answer.
        if (glazon_u32(in, 0) > 1) problems_.push_back("D574: power " + std::to_string(glazon_u32(in, 0)));
        log_.push_back("D574 display power " + std::to_string(glazon_u32(in, 0)));
        return word(power_answer);
    });
    peer.handle(glazon_selector("D575"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D575");
        if (!sizes("D575", in, 4, out, 8)) return GlazonLinkPeer::Answer{};
        log_.push_back("D575 scale factor, absent " + std::to_string(in[0]));
        GlazonLinkPeer::Answer a = word(scale);
        // Extends the one-word answer to two: the scale stays in bytes 0 to 3 and the category
        // goes into 4 to 7.
        a.output.resize(8);
        std::memcpy(a.output.data() + 4, &scale_category, 4);
        return a;
    });
    peer.handle(glazon_selector("D576"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D576");
        if (sizes("D576", in, 8, out, 0)) log_.push_back(host_format("D576 event 0x%llx", ull(glazon_u64(in, 0))));
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D577"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D577");
        // Two single bytes are shown; the other two of the four are not examined.
        if (sizes("D577", in, 4, out, 0)) log_.push_back(host_format("D577 event %u %u", in[0], in[1]));
        return GlazonLinkPeer::Answer{};
    });
    peer.handle(glazon_selector("D586"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D586");
        if (!sizes("D586", in, 196, out, 192)) return GlazonLinkPeer::Answer{};
        // The 196 bytes are a 192-byte record and one word after it. The record has its valid byte
        // at 188 and the swap id at 24.
        if (glazon_u32(in, 192) != 0) problems_.push_back("D586: trailing word not 0");
        if (in[188] != 1) problems_.push_back("D586: record not valid");
        frame_records.push_back(glazon_u32(in, 24));
        log_.push_back("D586 frame of swap " + std::to_string(glazon_u32(in, 24)));
        GlazonLinkPeer::Answer a;
        // Sends the record back unchanged, without the trailing word, even when a check above
        // noted a problem.
        a.output.assign(in.begin(), in.begin() + 192);
        return a;
    });
    peer.handle(glazon_selector("D204"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D204");
        if (!sizes("D204", in, 0, out, 4)) return GlazonLinkPeer::Answer{};
        log_.push_back("D204 answered " + std::to_string(d204_answer));
        return word(d204_answer);
    });
    // "D206" and "D207": nothing in, a u32 back, its meaning the host's.
    for (const char* name : {"D206", "D207"})
        peer.handle(glazon_selector(name), [this, name](const Bytes& in, uint32_t out) {
            // The name is a string literal, which lives as long as the program, so capturing the
            // pointer is enough here. These two calls appear in calls_ but add no log line.
            calls_.push_back(name);
            if (!sizes(name, in, 0, out, 4)) return GlazonLinkPeer::Answer{};
            return word(1);
        });
    peer.handle(glazon_selector("D208"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D208");
        GlazonLinkPeer::Answer a;
        // On a mismatch the output is still empty at this point; the eight bytes are added only
        // after the check.
        if (!sizes("D208", in, 0, out, 8)) return a;
        a.output.resize(8);
        std::memcpy(a.output.data(), &host_time_ms, 8);
        return a;
    });
    peer.handle(glazon_selector("D578"), [this](const Bytes& in, uint32_t out) {
        calls_.push_back("D578");
        if (!sizes("D578", in, 4, out, 4)) return GlazonLinkPeer::Answer{};
        log_.push_back("D578 query " + std::to_string(glazon_u32(in, 0)));
        return word(query_answer);
    });
}

// Notes a mismatch under the call's name and returns false. Handlers must stop on false before
// indexing the input directly, as with in[188]; glazon_u32 and glazon_u64 give 0 past the end, but
// plain indexing has no such check.
bool GlazonDriverHost::sizes(const char* name, const Bytes& in, size_t in_want, uint32_t out, uint32_t out_want) {
    return glazon_sizes(problems_, name, in, in_want, out, out_want);
}

// Makes the four-byte answer shared by the handlers that return a single u32, in the byte order
// glazon_u32 reads.
GlazonLinkPeer::Answer GlazonDriverHost::word(uint32_t value) {
    GlazonLinkPeer::Answer a;
    a.output.resize(4);
    std::memcpy(a.output.data(), &value, 4);
    return a;
}

}  // namespace sim
