// The camera driver's table of its command wire (images/zizazoz/
// command_rows.txt): a row per command, with what the driver sends, what
// the answer's status, length and fields must be, in which states the
// command is taken and on which board it means something. The
// "@command-rows" request lines turn the table into requests for one
// phase of a session on one channel (the table's header gives the
// format), each answer checked against its row; a tally over the run
// counts the rows answered as their row says and names every other one
// with what it answered.
#pragma once
#include <stdint.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/zizazoz_host.h"

namespace sim {

class ZizazozCommandRows {
public:
    // One field of a message: a width (1, 2, 4 or 8 bytes, or a run of
    // bytes) at an offset.
    struct Field {
        uint32_t at = 0, bytes = 4;
        bool run = false;  // bytes@A-B: every byte of the run
    };
    // What the driver writes into a field of its request: a value, the
    // channel the phase runs on, or its pool `value` (ch*34+K).
    struct Put {
        Field field;
        uint64_t value = 0;
        enum class Kind { Value, Channel, Pool } kind = Kind::Value;
    };
    // What a field of the answer must hold.
    struct Check {
        enum class Kind { Equal, Pool, Sent, Set, Keep, Range, Either };
        Field field;
        Kind kind = Kind::Equal;
        std::vector<uint64_t> values;  // Equal (one), Pool (k), Range (low, high), Either
        bool always = false;           // whatever the status (else only on status 0)
    };
    // The states a command is taken in.
    enum class States { Controller, Now, Ready, SetUp, Configured, Streaming, NotStreaming };
    // A status the row allows: a set of 0, 1 and 2 (bits 0-2).
    using Statuses = uint8_t;
    struct Row {
        int line = 0;
        uint16_t id = 0;
        uint32_t property = 0;  // a property row's id (0x0122, 0x0123)
        bool has_property = false;
        bool variant = false;  // a probe of the row above with other input
        int parent = 0;        // the line of the row it probes (its own for a row)
        std::string name;
        uint32_t request = 0;  // the short request's length
        bool exact = false;    // the row's answer depends on its request's length: sent at it alone
        enum class Reply { Room, Fixed, None } reply = Reply::Room;
        uint32_t reply_bytes = 0;  // Fixed
        uint32_t room = 0;         // the room it needs (0: the usual)
        States states = States::SetUp;
        Statuses good = 1, shortened = 0, bad = 0, wrong = 0;  // shortened 0: as good
        std::vector<Put> payload;
        std::vector<Check> fields;
        bool echo = false;  // every byte no field names comes back as sent
        // The row's own refusal of this input is logged "UNKNOWN COMMAND"
        // (elsewhere that line is wrong for any row of the table).
        bool unknown_named = false;
        std::vector<std::string> boards;
        enum class Send { Send, Late, Session, Cover, No } send = Send::Send;
        std::string why;  // Cover: the check; No: the reason
    };
    struct Table {
        std::vector<Row> rows;
    };
    // The table's text into rows; false with the line and the reason.
    static bool Read(const std::string& text, Table* table, std::string* error);

    // "@command-rows FILE BOARD CHANNEL PHASE": the phase's probes of
    // every row for that board; PHASE "summary": the tally's lines.
    static bool Parse(std::istringstream& head, int n, std::vector<ZizazozHost::Request>* out, std::string* error);

    // The run's count: the rows sent and those answered not as their row
    // says (by the row's line: the first such probe and what it answered).
    struct Tally {
        std::map<int, bool> sent;
        std::map<int, std::string> wrong;
    };

    // The tally's lines: rows, rows sendable, sent, answered as their row
    // says, and each row that was not; false when one was not.
    static bool Summary(const Table& table, const Tally& tally, const std::string& board, std::string* lines);
};

}  // namespace sim
