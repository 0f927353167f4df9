#include "tools/report/day_times.h"

#include <cstdio>

#include "log/line_format.h"
#include "log/log_texts.h"

namespace kiosk::report {

bool digits(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int fieldOf(const std::string& text, std::size_t from, std::size_t count) {
    return std::stoi(text.substr(from, count));
}

int secondOf(const std::string& stamp) {
    if (stamp.size() < 19 || !digits(stamp, 11, 2) || !digits(stamp, 14, 2) ||
        !digits(stamp, 17, 2)) {
        return 0;
    }
    return fieldOf(stamp, 11, 2) * 3600 + fieldOf(stamp, 14, 2) * 60 + fieldOf(stamp, 17, 2);
}

std::string clock(int second) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

std::string span(int seconds) {
    if (seconds >= 3600) {
        return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    }
    if (seconds >= 60) {
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    }
    return std::to_string(seconds) + " s";
}

std::string dayOfLine(const std::string& line) {
    return tavrel::log::line::startsWithStamp(line) ? line.substr(0, 10) : std::string();
}

std::vector<std::string> linesOfDay(const std::vector<std::string>& lines, const std::string& day,
                                    std::string& firstDay, std::string& latestDay) {
    std::vector<std::string> days(lines.size());
    std::string previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string own = dayOfLine(lines[i]);
        if (!own.empty()) {
            previous = own;
            firstDay = firstDay.empty() || own < firstDay ? own : firstDay;
            latestDay = own > latestDay ? own : latestDay;
        }
        days[i] = own.empty() ? previous : own;
    }
    std::string next;
    for (std::size_t i = lines.size(); i > 0; --i) {
        const std::string own = dayOfLine(lines[i - 1]);
        if (!own.empty()) {
            next = own;
            continue;
        }
        // The start banner's three lines: its middle one, and a row either
        // side of it.
        bool opensStart = false;
        for (std::size_t k = i - 1 == 0 ? 0 : i - 2; k <= i && k < lines.size(); ++k) {
            opensStart = opensStart ||
                         lines[k].find(tavrel::log::texts::StartBannerTitle) != std::string::npos;
        }
        if (opensStart || days[i - 1].empty()) {
            days[i - 1] = next;
        }
    }
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (days[i] == day) {
            taken.push_back(lines[i]);
        }
    }
    return taken;
}

}  // namespace kiosk::report
