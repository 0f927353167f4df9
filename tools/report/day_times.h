#pragma once

// The days and times of a log's lines as the page shows them: the lines of
// one day, a line's second of its day, clock times and spans.

#include <string>
#include <vector>

namespace kiosk::report {

// Seconds since the day's midnight of a stamp "YYYY-MM-DD HH:MM:SS"; 0 for
// a text without one.
int secondOf(const std::string& stamp);

// "09:05:00".
std::string clock(int second);

// "2 h 5 min", "3 min 20 s", "4 s".
std::string span(int seconds);

// The date of a prefixed line; empty for a line without one.
std::string dayOfLine(const std::string& line);

// The lines of day: its prefixed lines and the raw lines among them. A raw
// line goes with the day of the line before it, but a start banner (which
// carries no time) with the day of the start-up it opens. firstDay and
// latestDay: the earliest and latest days of all the lines.
std::vector<std::string> linesOfDay(const std::vector<std::string>& lines, const std::string& day,
                                    std::string& firstDay, std::string& latestDay);

bool digits(const std::string& text, std::size_t from, std::size_t count);
int fieldOf(const std::string& text, std::size_t from, std::size_t count);

}  // namespace kiosk::report
