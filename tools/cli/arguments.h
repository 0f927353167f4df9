#pragma once

// kioskctl's command-line parser, one for every command. A command declares
// the options it takes and whether it takes operands; anything else on its
// line is a usage error, so that a mistyped option is never silently
// ignored. Option values are checked here too, so a command only ever sees
// values it can use.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kiosk {

using Arguments = std::vector<std::string>;

// A wrong command line. kioskctl prints "kioskctl COMMAND: " and the
// message, then a usage line, and exits with 2.
class UsageError : public std::runtime_error {
  public:
    // usage replaces the command's own usage line when it is not empty (the
    // call command names the parameters of the export it was given).
    explicit UsageError(const std::string& message, std::string usage = "")
        : std::runtime_error(message), usage_(std::move(usage)) {}

    const std::string& usage() const { return usage_; }

  private:
    std::string usage_;
};

enum class OptionValue {
    None,   // a flag
    Text,   // any text, the next argument
    Int32,  // a decimal 32-bit integer
    Count,  // a whole number from 0 to the option's largest
};

struct OptionSpec {
    const char* name;
    OptionValue value;
    long long largest = 0;  // Count only
};

// What a command takes besides its options.
enum class Operands {
    None,
    // Words such as file names; an argument that starts with '-' (but "-"
    // alone) is an option.
    Words,
    // Every argument that is not one of the command's options, so that "-1"
    // and "--x" can be a call's number and text.
    Any,
};

struct Syntax {
    std::vector<OptionSpec> options;
    Operands operands = Operands::None;
};

// A command line as its syntax reads it.
struct CommandLine {
    // "--help" or "-h" anywhere: nothing else is looked at.
    bool help = false;
    Arguments operands;

    bool has(const std::string& option) const { return values.count(option) != 0; }
    // An option's value, or fallback when it is not given.
    std::string text(const std::string& option, const std::string& fallback) const;
    // The value of an Int32 or Count option, or fallback.
    long long number(const std::string& option, long long fallback) const;

    // The last value of each option given (a flag's is empty), and the
    // numbers of the Int32 and Count options among them.
    std::map<std::string, std::string> values;
    std::map<std::string, long long> numbers;
};

// Throws UsageError: an argument the syntax does not take, an option without
// its value, a value that is not a number of the option's kind. An option
// given twice keeps its last value. Values are checked in the syntax's
// order, after every argument has been matched to an option.
CommandLine parseCommandLine(const Arguments& arguments, const Syntax& syntax);

// A decimal integer from low to high, with an optional sign and nothing
// around it (no spaces).
bool parseInteger(const std::string& text, long long low, long long high, long long& value);
// Throws UsageError naming what when text is not a decimal 32-bit integer.
std::int32_t int32Argument(const std::string& what, const std::string& text);

}  // namespace kiosk
