#include "e2e/trace_check.h"

#include <cstddef>
#include <string_view>

#include "log/line_format.h"
#include "log/log_texts.h"

namespace load {

namespace {

namespace line = tavrel::log::line;

// Another line's prefix inside a text: the trace of two writes run together.
bool holdsPrefix(const std::string& text) {
    const std::size_t mark = line::ThreadAt - 1;  // the "_" before the thread id
    for (std::size_t i = text.find('_'); i != std::string::npos; i = text.find('_', i + 1)) {
        if (i >= mark && line::startsWithStamp(std::string_view(text).substr(i - mark))) {
            return true;
        }
    }
    return false;
}

// A prefixed line split into the thread id, the tag and the body
// "[TAG] TEXT"; false for anything else.
bool splitPrefixed(const std::string& text, std::string& thread, std::string& tag,
                   std::string& body) {
    line::Fields fields;
    if (!line::splitLine(text, fields)) {
        return false;
    }
    thread = std::string(fields.thread);
    tag = std::string(fields.tag);
    body = std::string(fields.tagged);
    return true;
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
    std::string tag;
    std::string body;

    std::size_t first = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (splitPrefixed(lines[i], thread, tag, body) && body == marker) {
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
        if (!splitPrefixed(lines[i], thread, tag, body) || holdsPrefix(body)) {
            ++figures.mixed;
            continue;
        }
        if (tag == "Msg") {
            figures.mixed += knownMessage(body) ? 0 : 1;
            continue;
        }
        namespace texts = tavrel::log::texts;
        if (tag == "Err" && (body.find(texts::StillRunning) != std::string::npos ||
                             body.find(texts::SecondsAfter) != std::string::npos)) {
            ++figures.late;
            continue;
        }
        if (tag == "Err" || tag == "Wrn") {
            ++figures.errors;
            figures.errorLines.push_back(body);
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
