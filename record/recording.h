#pragma once

// The field recording: while a kiosk's marker file is there at start-up,
// every driver call, every exported call and every log line of this process
// is appended as one JSON line to a file of its own under
// library/quorbel/record/, so that a support engineer can replay the kiosk's
// traffic against the simulated drivers on a desk (kioskctl replay).
//
// Off, it costs each call one relaxed load of isOn(). On, each line is
// appended in one write and flushed, so a crash keeps every line before it;
// the file is bounded like the log: above half of its size limit it becomes
// the backup (one), and a new file starts with the header line again. The
// recording process holds a lock on its file and its backup for as long as
// it runs. The folder is bounded by its total size: a start that records
// removes the oldest recordings that no running process holds, until this
// start's own recording has room under the folder's limit.
//
// Recordings and the record folder are for their owner only (0600, 0700
// where the system has such modes): they hold what a kiosk did, and with
// "codes" the patients' appointment codes.
//
// Lines (one JSON object each, "kind" first):
//   {"kind":"start","version":2,"pid":..,"base":"<kiosk folder>","codes":false,
//    "started":"2026-12-24 09:30:00","hw_common_ini":TEXT|null,"hw_ini":TEXT|null}
//   {"kind":"export_start","t":µs,"thread":N,"name":"ReadIDCard","args":[0,10],
//    "pointers":[true]}
//   {"kind":"export","t":µs,"thread":N,"name":"ReadIDCard","args":[0,10],
//    "pointers":[true],"status":N,"us":µs}
//   {"kind":"driver_start","t":µs,"thread":N,"device":"id_card","function":"fnIDCardRead"}
//   {"kind":"driver","t":µs,"thread":N,"device":"id_card","function":"fnIDCardRead",
//    "args":[...],"ret":N | "report":TEXT|null,"wrote":{"0":TEXT,"3":N},"us":µs}
//   {"kind":"log","t":µs,"thread":N,"text":"[Msg] ..."}   (the line without date,
//    time and thread)
//   {"kind":"end","t":µs}   (the recording's last line, at shut-down)
// t is the time since the recording started, us the call's length; thread is
// the writing thread (recordings made before it was there have none). An
// exported call writes "export_start" as it starts and "export" as it
// returns, both with the same t and thread, and a driver call likewise
// "driver_start" and "driver", so a recording cut off by a crash or a hang
// shows the calls it ended in. An exported call's args are its arguments
// after the call's pointers (a null text is null); "pointers" says of each
// pointer argument (a reading call's buffer, TicketNumScan's ticket) whether
// it was given (true) or null. A TEXT is a string when its bytes are UTF-8,
// else an array of byte values; a driver's report is a string or an array of
// UTF-16 units.
//
// A recording without its "end" line stopped short: its process ended
// without a shut-down, or a write failed (a full disk), after which nothing
// more is recorded and the log says so once (takeStopFailure).
//
// Version 1 (older kioskctl read only it) had no driver_start, end and
// pointers, and wrote a null text as "".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "record/json_text.h"

namespace tavrel::record {

namespace detail {
inline std::atomic<bool> active{false};
}  // namespace detail

// Whether this process records; the one cost of recording off.
inline bool isOn() {
    return detail::active.load(std::memory_order_relaxed);
}

// The settings a marker file carries: {"codes": true} keeps QR codes in the
// clear, {"max_size": N} bounds one start's recording and its backup
// together, {"folder_max_size": N} the record folder's recordings together.
struct Options {
    bool codes = false;
    std::int64_t maxSize = 16777216;
    std::int64_t folderMaxSize = 268435456;
};

// The marker's file name in library/quorbel/, and the record folder's.
constexpr const char* MarkerName = "record.on";
constexpr const char* FolderName = "record";
// A program that only looks at the kiosk (kioskctl status) sets this
// environment variable to "1" before it loads the library: its start then
// records nothing and takes no room from the kiosk application's recording.
constexpr const char* SkipVariable = "QUORBEL_RECORD_SKIP";

// Whether name is a recording's file name ("20261224-093000-4711.jsonl", or
// its backup "..._bak.jsonl"); stem then holds the part before the suffix.
bool isRecordingName(const std::string& name, std::string& stem);
// Whether a running process still writes the recording of stem in folder:
// it holds the lock on its file or its backup.
bool isInUse(const std::string& folder, const std::string& stem);
// Removes the oldest recordings in folder (with their backups) that no
// running process writes, until all of them together take at most keep
// bytes or none is left to remove. Files that are not named as recordings
// are left alone.
void removeOldRecordings(const std::string& folder, std::int64_t keep);

// The marker's content in dataFolder (library/quorbel/, with its
// separator); found tells whether the marker is there, that is whether
// recording is on.
std::string readMarker(const std::string& dataFolder, bool& found);
// The options of a marker's content; a content that is no JSON object (an
// empty file) gives the defaults.
Options parseMarker(const std::string& content);
std::string markerContent(const Options& options);

// At start-up, once the log is open: starts recording when dataFolder (with
// its separator) holds the marker. base is the kiosk folder, as the log's
// "curr url:" line shows it.
void startIfMarked(const std::string& base, const std::string& dataFolder);
// At shut-down: writes the end line and closes the file.
void stop();
// Once after the recording stopped because a line could not be written:
// true, with the recording's path and the bytes written into it, for the
// log's one line that says so (log/log_texts.h, RecordingStopped).
bool takeStopFailure(std::string& path, std::int64_t& written);

// Whether QR codes stay in the clear in this recording.
bool codesInClear();
// Microseconds since the recording started.
std::int64_t sinceStart();
// Appends one line (the object dumped, then "\n").
void writeLine(const nlohmann::json& line);
// The version written in the start line.
constexpr int FormatVersion = 2;
// One log line without its date, time and thread ("[Tag] text"), or a raw
// line (a banner, a state block) as it stands; no line end. Called on the
// thread that writes the line, whose id it records.
void logLine(std::string_view text);

// Every byte replaced by 'X' except zero bytes and the '|' that separates
// the card text's fields: the same length and layout, none of the content.
std::string masked(std::string bytes);

}  // namespace tavrel::record
