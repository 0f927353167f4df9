#pragma once

// The driver as the certify child process calls it: loaded by its path, its
// functions bound by the contract's names, each call made through the
// platform's thunk with a watchdog over it. A call that does not return
// within StuckSeconds ends the child with a "stuck" line naming the call; a
// crash inside a call ends it with a "crash" line naming it.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/driver_contract.h"

namespace kiosk::certify {

constexpr int StuckSeconds = 10;
// A call slower than this holds up a read: the library asks a reader about
// five times a second, and a scanner's read waits up to 900 ms for a code.
constexpr double ReadLimitMs = 1000;

// What one contract function takes and answers, as the library calls it.
enum class Reply { Status, TextReport, Nothing };
struct FunctionShape {
    const char* name;
    std::size_t arguments;
    bool calleeCleans;
    Reply reply;
    bool called;  // the library calls it (fnGetLibInfo and fnGetRemainToner it only binds)
};
// In binding order.
std::vector<FunctionShape> shapesOf(const tavrel::contract::Driver& driver);

struct DriverCall {
    std::uintptr_t value = 0;
    int removed = -1;  // bytes the callee removed from the stack, -1 unmeasured
    double ms = 0;
    int number = 0;  // this function's how-manieth call in this process
};

class DriverUnderTest {
  public:
    DriverUnderTest(const tavrel::contract::Driver& driver, std::string path);
    ~DriverUnderTest();

    // Loads the file and binds every name; false with why when it does not
    // load.
    bool load(std::string& why);
    void unload();
    bool loaded() const { return module_ != nullptr; }

    const tavrel::contract::Driver& driver() const { return driver_; }
    const std::vector<FunctionShape>& shapes() const { return shapes_; }
    const FunctionShape& shape(const char* name) const;
    bool has(const char* name) const;

    // Calls a bound function (has(name) must be true).
    DriverCall call(const char* name, const std::vector<std::uintptr_t>& arguments);

  private:
    const tavrel::contract::Driver& driver_;
    std::string path_;
    std::vector<FunctionShape> shapes_;
    void* module_ = nullptr;
    std::map<std::string, void*> addresses_;
    std::map<std::string, std::atomic<int>> counts_;
};

// The watchdog of the calls in flight, one thread for the child's life.
void startWatchdog();

// The child's report lines, one JSON object each, flushed at once: the
// parent reads whatever was written before a crash.
void reportLine(const std::string& json);

}  // namespace kiosk::certify
