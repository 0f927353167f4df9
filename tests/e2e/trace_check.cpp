#include "e2e/trace_check.h"

#include <cctype>
#include <cstddef>

namespace load {

namespace {

bool digitsAt(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    for (std::size_t i = from; i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// "YYYY-MM-DD HH:MM:SS _" at from.
bool dateTimeAt(const std::string& text, std::size_t from) {
    static const char* const Shape = "dddd-dd-dd dd:dd:dd _";
    for (std::size_t i = 0; Shape[i] != '\0'; ++i) {
        const std::size_t at = from + i;
        if (at >= text.size()) {
            return false;
        }
        const bool ok = Shape[i] == 'd' ? digitsAt(text, at, 1) : text[at] == Shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Another line's prefix inside a text: the trace of two writes run together.
bool holdsPrefix(const std::string& text) {
    for (std::size_t i = text.find('_'); i != std::string::npos; i = text.find('_', i + 1)) {
        if (i >= 20 && dateTimeAt(text, i - 20)) {
            return true;
        }
    }
    return false;
}

// A prefixed line: "YYYY-MM-DD HH:MM:SS _THREAD [TAG] TEXT", split into the
// thread id and the body "[TAG] TEXT"; false for anything else.
bool splitPrefixed(const std::string& line, std::string& thread, std::string& body) {
    if (!dateTimeAt(line, 0)) {
        return false;
    }
    const std::size_t blank = line.find(' ', 21);
    if (blank == std::string::npos || blank == 21 || !digitsAt(line, 21, blank - 21)) {
        return false;
    }
    thread = line.substr(21, blank - 21);
    body = line.substr(blank + 1);
    return true;
}

// The tag of a body: "C_S" of "[C_S] ...", empty when it has none.
std::string tagOf(const std::string& body) {
    const std::size_t close = body.find("] ");
    return body.size() > 2 && body[0] == '[' && close != std::string::npos
               ? body.substr(1, close - 1)
               : std::string();
}

bool startsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

// The laser printer's state as the library logs it: one raw write of five
// lines, the description framed by empty lines.
bool laserBlockAt(const std::vector<std::string>& lines, std::size_t at) {
    if (at + 4 >= lines.size()) {
        return false;
    }
    for (std::size_t i = at; i <= at + 4; ++i) {
        if (holdsPrefix(lines[i])) {
            return false;
        }
    }
    return lines[at].empty() && startsWith(lines[at + 1], "Code: ") &&
           startsWith(lines[at + 2], "TraySize: ") && startsWith(lines[at + 3], "From: ") &&
           lines[at + 4].empty();
}

// The message lines that the calls of a healthy kiosk write.
bool knownMessage(const std::string& body) {
    return body == "[Msg] curr laser printer state as follow" ||
           body == "[Msg] read card timout caused by request stop" ||
           body == "[Msg] scan timout caused by request stop";
}

struct ExpectedLine {
    const std::string* body;
    Device device;
    bool start;
};

// One thread's lines of the round, in the order it wrote them, and how far
// the log has been matched against them.
struct ThreadTrace {
    std::vector<ExpectedLine> lines;
    std::size_t next = 0;
};

}  // namespace

RoundFigures checkRound(const std::vector<std::string>& lines, const std::string& marker,
                        const std::map<std::string, std::vector<TracedCall>>& calls) {
    RoundFigures figures;
    std::string thread;
    std::string body;

    std::size_t first = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (splitPrefixed(lines[i], thread, body) && body == marker) {
            first = i + 1;
            figures.markerFound = true;
            break;
        }
    }

    std::map<std::string, ThreadTrace> traces;
    for (const auto& entry : calls) {
        ThreadTrace& trace = traces[entry.first];
        for (const TracedCall& call : entry.second) {
            trace.lines.push_back({&call.start, call.device, true});
            trace.lines.push_back({&call.end, call.device, false});
        }
    }
    // The thread that holds each device, from its start line to its end line.
    std::map<Device, std::string> holders;

    for (std::size_t i = first; i < lines.size(); ++i) {
        ++figures.lines;
        if (laserBlockAt(lines, i)) {
            figures.lines += 4;
            i += 4;
            continue;
        }
        if (!splitPrefixed(lines[i], thread, body) || holdsPrefix(body)) {
            ++figures.mixed;
            continue;
        }
        const std::string tag = tagOf(body);
        if (tag == "Msg") {
            figures.mixed += knownMessage(body) ? 0 : 1;
            continue;
        }
        if (tag == "Err" || tag == "Wrn") {
            ++figures.errors;
            continue;
        }
        if (tag != "C_S" && tag != "C_E") {
            ++figures.mixed;
            continue;
        }
        ++figures.callLines;
        const auto found = traces.find(thread);
        if (found == traces.end()) {
            ++figures.mixed;
            continue;
        }
        // The thread's lines come in the order it made its calls: whatever
        // is skipped to find this one is lost.
        ThreadTrace& trace = found->second;
        std::size_t at = trace.next;
        while (at < trace.lines.size() && *trace.lines[at].body != body) {
            ++at;
        }
        if (at == trace.lines.size()) {
            ++figures.mixed;
            continue;
        }
        figures.lost += static_cast<int>(at - trace.next);
        trace.next = at + 1;

        const ExpectedLine& line = trace.lines[at];
        if (line.device == Device::None) {
            continue;
        }
        std::string& holder = holders[line.device];
        if (line.start) {
            figures.overlaps += holder.empty() ? 0 : 1;
            holder = thread;
        } else {
            figures.overlaps += holder == thread ? 0 : 1;
            holder.clear();
        }
    }
    for (const auto& entry : traces) {
        figures.lost += static_cast<int>(entry.second.lines.size() - entry.second.next);
    }
    return figures;
}

}  // namespace load
