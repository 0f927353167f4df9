#include "tools/cli/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kiosk {

namespace {

bool isHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

bool looksLikeOption(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-';
}

long long checkedNumber(const OptionSpec& option, const std::string& text) {
    if (option.value == OptionValue::Int32) {
        return int32Argument(option.name, text);
    }
    long long value = 0;
    if (!parseInteger(text, 0, option.largest, value)) {
        throw UsageError(std::string(option.name) + " takes a whole number from 0 to " +
                         std::to_string(option.largest) + ", not '" + text + "'");
    }
    return value;
}

}  // namespace

std::string CommandLine::text(const std::string& option, const std::string& fallback) const {
    const auto found = values.find(option);
    return found == values.end() ? fallback : found->second;
}

long long CommandLine::number(const std::string& option, long long fallback) const {
    const auto found = numbers.find(option);
    return found == numbers.end() ? fallback : found->second;
}

CommandLine parseCommandLine(const Arguments& arguments, const Syntax& syntax) {
    CommandLine line;
    if (std::any_of(arguments.begin(), arguments.end(), isHelp)) {
        line.help = true;
        return line;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto option =
            std::find_if(syntax.options.begin(), syntax.options.end(),
                         [&](const OptionSpec& candidate) { return argument == candidate.name; });
        if (option == syntax.options.end()) {
            const bool operand = syntax.operands == Operands::Any ||
                                 (syntax.operands == Operands::Words && !looksLikeOption(argument));
            if (!operand) {
                throw UsageError("unexpected argument '" + argument + "'");
            }
            line.operands.push_back(argument);
        } else if (option->value == OptionValue::None) {
            line.values[option->name] = "";
        } else if (i + 1 < arguments.size()) {
            line.values[option->name] = arguments[++i];
        } else {
            throw UsageError(std::string(option->name) + " needs a value");
        }
    }
    for (const OptionSpec& option : syntax.options) {
        const auto given = line.values.find(option.name);
        if (given != line.values.end() &&
            (option.value == OptionValue::Int32 || option.value == OptionValue::Count)) {
            line.numbers[option.name] = checkedNumber(option, given->second);
        }
    }
    return line;
}

bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

std::int32_t int32Argument(const std::string& what, const std::string& text) {
    long long value = 0;
    if (!parseInteger(text, INT32_MIN, INT32_MAX, value)) {
        throw UsageError(what + " must be a decimal 32-bit integer, not '" + text + "'");
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace kiosk
