// The certify child: its start, and the checks of the file's exports, the
// calling convention and the answers.

#include "tools/certify/child_checks.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tools/certify/certify_platform.h"
#include "tools/certify/child_report.h"

namespace kiosk::certify {

namespace {

std::string dumped(const nlohmann::json& value) {
    // An indent of -1 keeps the object on one line, as a report of lines needs. With the replace
    // handler, bytes that are not valid UTF-8 become the replacement character; by default dump
    // would throw on them.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// How the library's calling convention for a function reads.
const char* conventionName(bool calleeCleans) {
    return calleeCleans ? "__stdcall" : "__cdecl";
}

}  // namespace

void finding(Level level, const std::string& text) {
    reportLine(dumped({{"level", levelName(level)}, {"text", text}}));
}

// Reports as it goes and returns whether there was anything to report, whatever its level, so that
// a caller adds its own Pass only after a false.
bool findingsOf(const std::vector<Answer>& answers) {
    bool any = false;
    for (const Answer& answer : answers) {
        for (const Finding& found : answer.findings) {
            finding(found.level, found.text);
            any = true;
        }
    }
    return any;
}

// Takes the times by value because it sorts them. With no times it writes no line at all, so the
// function is absent from the timings instead of showing zeros.
void timingLine(const std::string& function, std::vector<double> times) {
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        // The index is the share of the count, rounded down. Of 10 times, p50 takes index 5, the
        // sixth smallest, and p99 takes 9 (from 9.9), which is also the maximum. The cap keeps a
        // share of 1 inside the list.
        const std::size_t index =
            std::min(times.size() - 1, static_cast<std::size_t>(share * times.size()));
        return times[index];
    };
    reportLine(dumped({{"timing",
                        {{"function", function},
                         {"calls", times.size()},
                         {"p50", at(0.5)},
                         {"p99", at(0.99)},
                         {"max", times.back()}}}}));
}

void checkFile(DriverUnderTest& driver) {
    std::size_t found = 0;
    for (const FunctionShape& shape : driver.shapes()) {
        if (driver.has(shape.name)) {
            ++found;
        } else if (shape.called) {
            finding(Level::Fail, std::string(shape.name) +
                                     " is not exported: the library calls it, and its calls "
                                     "would fail");
        } else {
            finding(Level::Warn,
                    std::string(shape.name) +
                        " is not exported: the library only binds it, and logs its absence at "
                        "every start");
        }
    }
    // Holds only when no shape was missing, so this Pass never stands beside a missing export.
    if (found == driver.shapes().size()) {
        finding(Level::Pass, "exports all " + std::to_string(found) +
                                 " functions under the names the library binds");
    }
    // Needs no test here: runChildCheck calls this check only after the load has succeeded.
    finding(Level::Pass, "loads: every library it imports is found");
}

void checkConvention(DriverUnderTest& driver) {
    if (!measuresStack()) {
        finding(Level::NotRun,
                std::string("this platform has one calling convention (") + oneConvention() + ")");
        return;
    }
    DeviceScript script(driver);
    // The three runs are separate statements to keep their order, open, work, close, on one
    // script. Their answers are then joined and judged together.
    std::vector<Answer> answers = script.run(script.openSteps());
    const std::vector<Answer> work = script.run(script.workSteps());
    const std::vector<Answer> close = script.run(script.closeSteps());
    answers.insert(answers.end(), work.begin(), work.end());
    answers.insert(answers.end(), close.begin(), close.end());
    bool wrong = false;
    std::string measured;
    for (const Answer& answer : answers) {
        const FunctionShape& shape = driver.shape(answer.function.c_str());
        // Each argument is one machine word, 4 bytes on the 32-bit build that gets this far. A
        // function with 3 arguments has 12 bytes, so a callee-cleans one must remove 12 and a
        // caller-cleans one 0.
        const int bytes = static_cast<int>(4 * shape.arguments);
        if (bytes == 0) {
            continue;  // no argument: both conventions leave the stack alike
        }
        const int expected = shape.calleeCleans ? bytes : 0;
        const int removed = answer.call.removed;
        if (removed == expected) {
            // A function may be called several times but is listed once. The blank after the name
            // keeps it from matching a longer name that begins with it.
            if (measured.find(answer.function + " ") == std::string::npos) {
                measured += (measured.empty() ? "" : ", ") + answer.function + " " +
                            std::to_string(removed) + " of " + std::to_string(bytes) + " bytes";
            }
            continue;
        }
        wrong = true;
        // Stays so for a count that is neither 0 nor all of the bytes, such as 8 of 12.
        std::string built = "neither convention";
        if (removed == bytes) {
            built = "__stdcall (the function removes its arguments)";
        } else if (removed == 0) {
            built = "__cdecl (the caller removes the arguments)";
        }
        finding(Level::Fail,
                answer.function + " removed " + std::to_string(removed) + " bytes of its " +
                    std::to_string(bytes) + " bytes of arguments: built " + built +
                    ", while the library calls it " + conventionName(shape.calleeCleans));
    }
    if (!wrong) {
        // measured is empty when no function that was called takes an argument.
        finding(Level::Pass,
                "every function removed what its convention says (" +
                    std::string(measured.empty() ? "no arguments to measure" : measured) + ")");
    }
}

// Opens once, does the work three times on the open device and closes once, so an answer that goes
// wrong only on repetition is seen too. With 2 open, 4 work and 1 close steps answered, the Pass
// would count 2 + 3 x 4 + 1 = 15 calls.
void checkAnswers(DriverUnderTest& driver) {
    DeviceScript script(driver);
    std::vector<Answer> answers = script.run(script.openSteps());
    const int attempts = 3;
    std::string first;
    for (int i = 0; i < attempts; ++i) {
        const std::vector<Answer> work = script.run(script.workSteps());
        // Keeps the texts of the first round that has some, as a sample for the Pass; later rounds
        // do not replace them.
        first = first.empty() ? answerTexts(work) : first;
        answers.insert(answers.end(), work.begin(), work.end());
    }
    const std::vector<Answer> close = script.run(script.closeSteps());
    answers.insert(answers.end(), close.begin(), close.end());
    // The call itself writes the findings; the Pass follows only when there were none.
    if (!findingsOf(answers)) {
        finding(Level::Pass, std::to_string(answers.size()) +
                                 " calls answered within the contract, every buffer kept (" +
                                 (first.empty() ? "no work function" : first) + ")");
    }
}

int runChildCheck(const tavrel::contract::Driver& driver, const std::string& path,
                  const std::string& check, int calls) {
    // These three come before the load because loading already runs driver code (DllMain or static
    // constructors), which may crash or hang like any call.
    quietCrashes();
    installFaultHandler();
    startWatchdog();
    DriverUnderTest tested(driver, path);
    std::string why;
    int status = 0;
    if (!tested.load(why)) {
        reportLine(dumped({{"unloadable", why}}));
        // The status tells only whether the driver could be loaded. A check that finds failures
        // still ends with 0, and its result is in the lines it reported.
        status = 3;
    } else {
        // A name that matches none of these runs no check and still reports done. calls matters to
        // the timing check alone.
        if (check == "file") {
            checkFile(tested);
        } else if (check == "convention") {
            checkConvention(tested);
        } else if (check == "answers") {
            checkAnswers(tested);
        } else if (check == "timing") {
            checkTiming(tested, calls);
        } else if (check == "threads") {
            checkThreads(tested);
        } else if (check == "cycles") {
            checkCycles(tested);
        } else if (check == "stop") {
            checkStop(tested);
        }
        // Written only once the check has returned, so a crash or a kill part way leaves a report
        // without this line.
        reportLine(dumped({{"done", true}}));
    }
    // _Exit does not flush the streams, so whatever std::cout still holds would be lost without
    // this.
    std::cout.flush();
    // Nothing of the driver's runs after this: no unload, no static
    // destructors, no leak report of a sanitizer about what it kept.
    std::_Exit(status);
}

}  // namespace kiosk::certify
