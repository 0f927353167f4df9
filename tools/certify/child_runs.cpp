// The certify child's checks that call the driver many times or from
// several threads: timing, threads, cycles and leaks, after a stop.

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/driver_contract.h"
#include "platform/host_platform.h"
#include "tools/certify/certify_platform.h"
#include "tools/certify/child_report.h"

namespace kiosk::certify {

namespace contract = tavrel::contract;

namespace {

// Lets threads go at once.
class Gate {
  public:
    // Sets the flag under the same lock that wait() checks it under, so a thread just about to
    // sleep cannot miss the change. Nothing closes the gate again, so one Gate serves one start.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The flag decides, not the wake-up: a thread that arrives after open() passes at once,
        // and a spurious wake-up goes back to sleep.
        changed_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

std::string milliseconds(double ms) {
    std::ostringstream out;
    // Two decimals below 10 ms, none from there on: 3.14159 becomes "3.14 ms" and 250.4 becomes
    // "250 ms". With std::fixed the precision counts the digits after the point.
    out.precision(ms < 10 ? 2 : 0);
    out << std::fixed << ms << " ms";
    return out.str();
}

struct Times {
    std::vector<double> ms;
    int slow = 0;
    int slowest = 0;  // the slowest call's number
    // Lower than a measured time can be, so the first call recorded becomes the slowest even at 0
    // ms, and slowest then holds the number of a call that was made.
    double max = -1;
};

void record(std::map<std::string, Times>& times, const std::vector<Answer>& answers) {
    for (const Answer& answer : answers) {
        // Gathers by function name, so a function that stands twice in a round (fnReadMode, on and
        // off) has both calls under one entry.
        Times& function = times[answer.function];
        function.ms.push_back(answer.call.ms);
        function.slow += answer.call.ms > ReadLimitMs ? 1 : 0;
        // Strictly greater: of several equally slow calls the first one recorded keeps its number.
        if (answer.call.ms > function.max) {
            function.max = answer.call.ms;
            function.slowest = answer.call.number;
        }
    }
}

void reportTimes(const std::map<std::string, Times>& times, int calls) {
    bool slow = false;
    for (const auto& [function, measured] : times) {
        timingLine(function, measured.ms);
        if (measured.slow > 0) {
            slow = true;
            finding(Level::Warn,
                    function + ": " + std::to_string(measured.slow) + " of " +
                        std::to_string(measured.ms.size()) + " calls took longer than the " +
                        milliseconds(ReadLimitMs) + " a read allows; the slowest, call " +
                        std::to_string(measured.slowest) + ", took " + milliseconds(measured.max));
        }
    }
    // One slow call of one function is enough to withhold the pass, since the pass speaks for all
    // the functions together. The timing lines are written either way.
    if (!slow) {
        finding(Level::Pass, std::to_string(calls) + " calls of each function, each within " +
                                 milliseconds(ReadLimitMs));
    }
}

// Compares each answer with the one the same function gave alone.
bool sameAsAlone(const std::map<std::string, std::string>& alone,
                 const std::vector<Answer>& answers, const std::string& how) {
    // Stops at the first difference, so a driver that answers wrongly in every round yields one
    // finding and not a flood. A function that has no answer in alone is passed over, not failed.
    for (const Answer& answer : answers) {
        const auto expected = alone.find(answer.function);
        if (expected != alone.end() && expected->second != answer.text) {
            finding(Level::Fail, answer.function + " answered \"" + answer.text + "\" " + how +
                                     " (call " + std::to_string(answer.call.number) + "), \"" +
                                     expected->second + "\" on one thread");
            return false;
        }
    }
    return true;
}

std::map<std::string, std::string> textsOf(const std::vector<Answer>& answers) {
    std::map<std::string, std::string> texts;
    for (const Answer& answer : answers) {
        // emplace keeps the first answer of a function and ignores later ones under the same name.
        texts.emplace(answer.function, answer.text);
    }
    return texts;
}

}  // namespace

void checkTiming(DriverUnderTest& driver, int calls) {
    DeviceScript script(driver);
    std::map<std::string, Times> times;
    // Steps that the driver does not export are already left out of these lists, so this asks what
    // the driver can do, not which device it is. Without an open and a close there is no session
    // to keep together, and each function can be repeated by itself.
    if (script.openSteps().empty() && script.closeSteps().empty()) {
        // The bill printer: each function's calls in a row.
        for (const Step& step : script.workSteps()) {
            for (int i = 0; i < calls; ++i) {
                record(times, {script.call(step)});
            }
        }
    } else {
        // A full session each time, so that opening and closing are timed as often as the work. A
        // QR scanner that exports everything makes five calls a round: open, read mode on, read,
        // read mode off, close. With 200 rounds that is 1000 calls, 400 of them fnReadMode.
        for (int i = 0; i < calls; ++i) {
            record(times, script.run(script.openSteps()));
            record(times, script.run(script.workSteps()));
            record(times, script.run(script.closeSteps()));
        }
    }
    reportTimes(times, calls);
}

void checkThreads(DriverUnderTest& driver) {
    DeviceScript alone(driver);
    if (!alone.canWork()) {
        finding(Level::NotRun, "the driver exports no function that does the device's work");
        return;
    }
    const bool opens = !alone.openSteps().empty();
    const int rounds = opens ? 5 : 3;
    if (!opens) {
        // The bill printer: two host threads calling its functions at once.
        const std::map<std::string, std::string> expected = textsOf(alone.run(alone.workSteps()));
        Gate gate;
        // One vector for each thread, so they need no lock while the threads run. They are read
        // after the joins, when both are complete.
        std::vector<Answer> answers[2];
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            // The index is captured by value because the loop changes it while the thread may
            // still be starting; the rest is captured by reference and outlives the threads, which
            // are joined below.
            threads.emplace_back([&, t] {
                // A script of its own gives the thread its own argument buffers. With a shared
                // script the threads would overwrite each other's buffers, and a difference in the
                // answers would say nothing about the driver. It is built before the wait, so the
                // calls start close together.
                DeviceScript mine(driver);
                gate.wait();
                for (int i = 0; i < rounds; ++i) {
                    const std::vector<Answer> round = mine.run(mine.workSteps());
                    answers[t].insert(answers[t].end(), round.begin(), round.end());
                }
            });
        }
        gate.open();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // The second thread's answers are compared only when the first thread's were all as
        // expected, so at most one Fail comes out of this.
        if (sameAsAlone(expected, answers[0], "with a second thread calling at once") &&
            sameAsAlone(expected, answers[1], "with a second thread calling at once")) {
            finding(Level::Pass, "two threads called the " +
                                     std::to_string(alone.workSteps().size()) + " functions " +
                                     std::to_string(rounds) +
                                     " times each at once; every answer as on one thread");
        }
        return;
    }
    // Opened on this thread, read on another, as the library's reads run.
    std::vector<Answer> first = alone.run(alone.openSteps());
    const std::vector<Answer> work = alone.run(alone.workSteps());
    (void)alone.run(alone.closeSteps());
    first.insert(first.end(), work.begin(), work.end());
    // Holds the answers of the open and of the work but not of the close, since the reader thread
    // below makes the work calls alone.
    const std::map<std::string, std::string> expected = textsOf(first);
    (void)alone.run(alone.openSteps());
    std::vector<Answer> answers;
    std::thread reader([&] {
        DeviceScript mine(driver);
        for (int i = 0; i < rounds; ++i) {
            const std::vector<Answer> round = mine.run(mine.workSteps());
            answers.insert(answers.end(), round.begin(), round.end());
        }
    });
    // The join comes before the close that follows, so the device is not closed under a running
    // read, and answers is complete when it is compared.
    reader.join();
    (void)alone.run(alone.closeSteps());
    if (sameAsAlone(expected, answers, "on a thread other than the one that opened it")) {
        finding(Level::Pass, "opened on one thread and called " + std::to_string(rounds) +
                                 " times on another; every answer as on one thread");
    }
}

namespace {

struct Bound {
    const char* what;
    // A pointer to the member, so that one loop can compare and print all the figures.
    long long Holdings::*field;
    long long most;
    const char* unit;
};
const Bound Bounds[] = {
    {"handles", &Holdings::handles, 10, ""},
    {"threads", &Holdings::threads, 2, ""},
    {"memory in use", &Holdings::memoryKb, 8192, " kB"},
    {"GDI objects", &Holdings::gdiObjects, 10, ""},
    {"USER objects", &Holdings::userObjects, 10, ""},
};

// One finding per figure that grew past its bound (with extraHandles more
// handles allowed); true when none did.
bool compare(const Holdings& before, const Holdings& after, const std::string& over,
             long long extraHandles = 0) {
    bool kept = true;
    for (const Bound& bound : Bounds) {
        const long long was = before.*bound.field;
        const long long is = after.*bound.field;
        // Only the handles get the extra allowance. If each load kept one handle, 100 loads would
        // allow 10 + 100 = 110 more.
        const long long most = bound.most + (bound.field == &Holdings::handles ? extraHandles : 0);
        // A negative figure counts as not known and is skipped. The bound itself still passes:
        // handles from 100 to 110 are accepted, 111 is a finding.
        if (was < 0 || is < 0 || is - was <= most) {
            continue;
        }
        kept = false;
        finding(Level::Fail, std::string(bound.what) + " grew from " + std::to_string(was) +
                                 bound.unit + " to " + std::to_string(is) + bound.unit + " over " +
                                 over + " (bound: " + std::to_string(most) + bound.unit + " more)");
    }
    return kept;
}

std::string figures(const Holdings& holdings) {
    std::string text;
    for (const Bound& bound : Bounds) {
        // Leaves out the figures that compare() skips as not known, so the text lists just what
        // was measured.
        if (holdings.*bound.field >= 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(holdings.*bound.field) +
                    bound.unit + " " + bound.what;
        }
    }
    return text;
}

}  // namespace

// Two leak measurements with the driver in different states: loaded during the opens and closes,
// unloaded at both readings of the loads. The driver is loaded again at the end for whatever the
// child does next.
void checkCycles(DriverUnderTest& driver) {
    constexpr int Opens = 1000;
    constexpr int Loads = 100;
    bool kept = true;
    {
        DeviceScript script(driver);
        if (!script.openSteps().empty() && !script.closeSteps().empty()) {
            // A first cycle makes what stays for good (a log file, say).
            (void)script.run(script.openSteps());
            (void)script.run(script.closeSteps());
            const Holdings before = currentHoldings();
            for (int i = 0; i < Opens; ++i) {
                (void)script.run(script.openSteps());
                (void)script.run(script.closeSteps());
            }
            const Holdings after = currentHoldings();
            // compare() stands first so that it runs whatever kept holds; it writes its own
            // findings.
            kept = compare(before, after, std::to_string(Opens) + " opens and closes") && kept;
            if (kept) {
                finding(Level::Pass, std::to_string(Opens) + " opens and closes: " +
                                         figures(before) + " before, " + figures(after) + " after");
            }
        }
    }
    std::string why;
    // The script's block has ended, so no argument buffers are held while the driver goes. One
    // load and unload comes before the first reading, so what a first reload leaves for good is
    // not counted as growth.
    driver.unload();
    if (!driver.load(why)) {
        finding(Level::Fail, "after an unload the driver " + why);
        return;
    }
    driver.unload();
    const Holdings before = currentHoldings();
    for (int i = 0; i < Loads; ++i) {
        if (!driver.load(why)) {
            finding(Level::Fail, "load " + std::to_string(i + 1) + ": the driver " + why);
            return;
        }
        driver.unload();
    }
    const Holdings after = currentHoldings();
    if (compare(before, after, std::to_string(Loads) + " loads and unloads",
                Loads * handlesKeptPerLoad())) {
        finding(Level::Pass, std::to_string(Loads) + " loads and unloads: " + figures(before) +
                                 " before, " + figures(after) + " after");
    }
    (void)driver.load(why);
}

void checkStop(DriverUnderTest& driver) {
    {
        DeviceScript probe(driver);
        // Both cases are "not run" and not a failure; canWork() only chooses which reason is
        // given.
        if (!probe.reads()) {
            finding(Level::NotRun, std::string("the ") + driver.driver().device +
                                       (probe.canWork() ? " has no read to stop"
                                                        : " driver exports no read function"));
            return;
        }
    }
    // Each read runs on a thread of its own, open to close, as the
    // library's reads do.
    const auto read = [&](Gate* begun) {
        std::vector<Answer> work;
        std::thread lane([&] {
            DeviceScript script(driver);
            (void)script.run(script.openSteps());
            if (begun != nullptr) {
                begun->open();
            }
            // Written on the lane's thread and read after the join, so it needs no lock.
            work = script.run(script.workSteps());
            // Stopped: the attempt's answer is dropped and the device closed
            // at once, no second attempt.
            (void)script.run(script.closeSteps());
        });
        lane.join();
        return work;
    };
    const std::vector<Answer> before = read(nullptr);
    // The host's stop comes while the attempt runs: the read's thread is
    // then inside the driver, and what the driver sees is its close right
    // after that attempt returns (the library drops the late answer and
    // makes no second attempt), then the next read's open. The number of
    // calls stays the same from run to run.
    Gate begun;
    // This thread makes no driver call. It waits for the gate, which the lane opens between its
    // open steps and its work steps, so all three reads send the driver the same sequence of
    // calls.
    std::thread host([&] { begun.wait(); });
    (void)read(&begun);
    host.join();
    const std::vector<Answer> after = read(nullptr);
    // Compares function names and answers as one text, so a missing or additional answer counts as
    // a difference too.
    if (answerTexts(after) != answerTexts(before)) {
        finding(Level::Fail, "after a read stopped in its attempt, the next read answered \"" +
                                 answerTexts(after) + "\", before the stop \"" +
                                 answerTexts(before) + "\"");
        return;
    }
    finding(Level::Pass,
            "a read stopped in its attempt, then another read: it answered as "
            "before (" +
                answerTexts(after) + ")");
}

ChildEnd runChild(const std::vector<std::string>& arguments, const std::string& outputPath,
                  int seconds) {
    const tavrel::platform::ProgramEnd ran =
        tavrel::platform::runProgramWithin(arguments, outputPath, seconds);
    ChildEnd end;
    end.started = ran.started;
    end.finished = ran.finished;
    // Tested first, because a lost wait says nothing reliable about the other cases. A program
    // that was not started matches none of them and leaves how as it was.
    if (ran.lost) {
        end.how = "lost (the wait for it failed)";
    } else if (ran.started && !ran.finished) {
        end.how = "killed after " + std::to_string(seconds) + " s";
    } else if (ran.finished) {
        // A process ended by a signal has no exit code of its own, so -1 stands in its place and
        // endMeaning() gets the signal.
        end.exitCode = ran.signal == 0 ? ran.exitCode : -1;
        end.how = endMeaning(ran.exitCode, ran.signal);
    }
    return end;
}

}  // namespace kiosk::certify
