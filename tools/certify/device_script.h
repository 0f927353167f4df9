#pragma once

// One device's driver calls as the library makes them (devices/): the same
// functions in the same order with the same arguments, each buffer the
// library hands over in guarded memory of its own size. Each call's answer
// comes back as text the checks can compare ("ok", "status 0", "report: no
// card") with what the answer and the buffers broke of the contract.

#include <memory>
#include <string>
#include <vector>

#include "tools/certify/driver_under_test.h"

namespace kiosk::certify {

enum class Level { Pass, Warn, Fail, NotRun };
const char* levelName(Level level);  // "pass", "warn", "fail", "n/a"
Level worse(Level a, Level b);

struct Finding {
    Level level;
    std::string text;
};

struct Answer {
    std::string function;
    std::string text;
    std::vector<Finding> findings;  // contract faults of this call
    DriverCall call;
};

// One step of a device's sequence: a function and, for fnReadMode, its mode.
struct Step {
    const char* function;
    int mode = 0;
};

class DeviceScript {
  public:
    explicit DeviceScript(DriverUnderTest& driver);
    ~DeviceScript();
    DeviceScript(const DeviceScript&) = delete;
    DeviceScript& operator=(const DeviceScript&) = delete;

    // The device's sequence: opening it, one attempt of its work (a read, a
    // state query; the bill printer's five calls) and closing it. Steps whose
    // function the driver lacks are left out.
    std::vector<Step> openSteps() const;
    std::vector<Step> workSteps() const;
    std::vector<Step> closeSteps() const;
    // Whether the device reads (card, code) and has a work step at all.
    bool reads() const;
    bool canWork() const { return !workSteps().empty(); }

    Answer call(const Step& step);
    std::vector<Answer> run(const std::vector<Step>& steps);

    // The functions the library calls that the driver does not export.
    std::vector<std::string> missing() const;

    DriverUnderTest& driver() { return driver_; }

  private:
    struct Buffers;
    std::vector<Step> present(std::vector<Step> steps) const;

    DriverUnderTest& driver_;
    std::unique_ptr<Buffers> buffers_;
};

// The answers' texts joined, to compare one sequence with another.
std::string answerTexts(const std::vector<Answer>& answers);

}  // namespace kiosk::certify
