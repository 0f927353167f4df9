#pragma once

// Scripted answers: a scenario section's "script" gives, per driver
// function, the answers of its calls in order, as a replay of a field
// recording needs them (kioskctl replay):
//
//   "id_card": {"script": {"fnIDCardRead": [
//       {"delay_us": 1200, "report": "no card"},
//       {"delay_us": 900, "report": "", "wrote": {"0": "LI MEI", "1": "F"}}]}}
//
// An answer: "delay_us", how long the call takes; "ret", the return value
// of a function that returns a number; "report", the report text of a
// text-reporting function (a string, an array of UTF-16 units, or null for a
// null pointer); "wrote", what the call writes into its arguments, by their
// position from 0: a text (a string, or an array of byte values) into a
// buffer, a number through a number's pointer; "hold_until_file", a file
// name: the call makes NAME.held as it starts and, after its delay, returns
// only once NAME exists (at most ten seconds), so that a replay can send a
// stop while the call is under way, as it came on the kiosk, however short
// the call is.
// Once a function's answers are used up, it answers as the rest of the
// scenario says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/sim_support.h"

namespace sim {

// Empty when value is a valid script for a section whose functions are
// functions, else the fault, naming the key by its path.
std::string scriptFault(const std::string& path, const nlohmann::json& value,
                        const std::vector<std::string>& functions);

// The scripted return value (0 when the answer gives none).
std::int32_t scriptedRet(const nlohmann::json& answer);
// The scripted report: null, the text, or the empty text (success).
const tavrel::platform::DriverChar* scriptedReport(const nlohmann::json& answer, Report& report);
// Writes what the answer has for position into a buffer of size bytes, or
// through a number's pointer; nothing when it has nothing for it.
void writeScripted(const nlohmann::json& answer, std::size_t position, char* buffer,
                   std::size_t size);
void writeScripted(const nlohmann::json& answer, std::size_t position, std::int32_t* value);

// A reader's fnDeviceClose (the card reader's and the scanner's are alike):
// journaled, then the scripted answer, a null report, or the scenario's
// "close_error"; the empty text when anything throws.
const tavrel::platform::DriverChar* closeReader(Driver& driver, Report& report) noexcept;

}  // namespace sim
