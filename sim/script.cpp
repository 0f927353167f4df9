/*
 * Checks the scripted answers of a scenario section and plays them back as the driver is called.
 * scriptFault walks functions, answers and keys and stops at the first fault. At run time
 * Driver::enter draws one answer per call through takeAnswer, which also stores it under the
 * function's name; Driver::answer then returns that stored copy, so it has to come after enter.
 * The scripted helpers turn the copy into a return value, a report or written arguments.
 */
#include "sim/script.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

using nlohmann::json;

// An empty array passes too, as all_of holds for no items.
bool isText(const json& value) {
    if (value.is_string()) {
        return true;
    }
    if (!value.is_array()) {
        return false;
    }
    return std::all_of(value.begin(), value.end(),
                       [](const json& item) { return item.is_number_integer(); });
}

// One to three digits, so "0" to "999"; the empty key needs its own test because all_of would
// accept it.
bool isPosition(const std::string& key) {
    return !key.empty() && key.size() <= 3 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string answerFault(const std::string& path, const json& answer) {
    if (!answer.is_object()) {
        return path + " must be an object like {\"delay_us\": 0, \"ret\": 0}";
    }
    for (const auto& [key, value] : answer.items()) {
        if (key == "delay_us" || key == "ret") {
            // The sign is not checked: a negative delay_us passes, and Driver::enter sleeps only
            // for values above 0.
            if (!value.is_number_integer()) {
                return path + "." + key + " must be an integer";
            }
        } else if (key == "report") {
            if (!value.is_null() && !isText(value)) {
                return path + ".report must be a string, an array of UTF-16 units, or null";
            }
        } else if (key == "wrote") {
            if (!value.is_object()) {
                return path + ".wrote must be an object of argument positions";
            }
            for (const auto& [position, written] : value.items()) {
                if (!isPosition(position)) {
                    return path + ".wrote." + position + " is not an argument position";
                }
                // Either kind passes here, since the function's signature is not known; the
                // writeScripted overload that the driver calls decides which one is used.
                if (!written.is_number_integer() && !isText(written)) {
                    return path + ".wrote." + position + " must be a text or an integer";
                }
            }
        } else if (key == "hold_until_file") {
            if (!value.is_string() || value.get<std::string>().empty()) {
                return path + ".hold_until_file must be a file name";
            }
        } else {
            return "unknown key " + path + "." + key +
                   " (known: delay_us, ret, report, wrote, hold_until_file)";
        }
    }
    return {};
}

// The pointer leads into answer, so it is good only while answer lives and is unchanged.
const json* written(const json& answer, std::size_t position) {
    const auto wrote = answer.find("wrote");
    if (wrote == answer.end() || !wrote->is_object()) {
        return nullptr;
    }
    const auto found = wrote->find(std::to_string(position));
    return found != wrote->end() ? &*found : nullptr;
}

}  // namespace

std::string scriptFault(const std::string& path, const json& value,
                        const std::vector<std::string>& functions) {
    if (!value.is_object()) {
        return path + " must be an object of functions, each with its list of answers";
    }
    for (const auto& [function, answers] : value.items()) {
        if (std::find(functions.begin(), functions.end(), function) == functions.end()) {
            std::string list;
            for (const std::string& name : functions) {
                list += (list.empty() ? "" : ", ") + name;
            }
            return "unknown key " + path + "." + function + " (known: " + list + ")";
        }
        if (!answers.is_array()) {
            return path + "." + function + " must be an array of answers";
        }
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // With path "id_card.script", a bad ret in the second answer reads
            // "id_card.script.fnIDCardRead[1].ret must be an integer".
            const std::string fault =
                answerFault(path + "." + function + "[" + std::to_string(i) + "]", answers[i]);
            if (!fault.empty()) {
                return fault;
            }
        }
    }
    return {};
}

// A discarded answer gives 0 as well, because find on anything but an object returns end().
std::int32_t scriptedRet(const json& answer) {
    const auto ret = answer.find("ret");
    return ret != answer.end() && ret->is_number_integer() ? ret->get<std::int32_t>() : 0;
}

// A missing report and a null one differ: the first is the empty text, the second a null pointer.
// Text lives in report's own buffer, so the next set or empty on it changes what the caller holds.
const tavrel::platform::DriverChar* scriptedReport(const json& answer, Report& report) {
    const auto text = answer.find("report");
    if (text == answer.end()) {
        return report.empty();
    }
    return text->is_null() ? nullptr : report.set(*text);
}

void writeScripted(const json& answer, std::size_t position, char* buffer, std::size_t size) {
    const json* text = written(answer, position);
    if (text != nullptr && buffer != nullptr) {
        const std::string bytes = scenarioBytes(*text);
        // Copies no more than the buffer holds and adds no ending zero: with size 8, a 5-byte text
        // leaves the last 3 bytes as they were, and a 12-byte text is cut to 8.
        std::memcpy(buffer, bytes.data(), std::min(size, bytes.size()));
    }
}

void writeScripted(const json& answer, std::size_t position, std::int32_t* value) {
    const json* number = written(answer, position);
    // A text at this position leaves the number untouched.
    if (number != nullptr && number->is_number_integer() && value != nullptr) {
        *value = number->get<std::int32_t>();
    }
}

// The Driver's side: the next answer of a function is taken as it is called.

nlohmann::json Driver::takeAnswer(const char* function) {
    // section() expects this lock to be held, and mutex_ is not recursive, so nothing called below
    // may lock it again.
    std::lock_guard<std::mutex> lock(mutex_);
    const json& settings = section();
    json answer(json::value_t::discarded);
    const auto script = settings.find("script");
    if (script != settings.end() && script->is_object()) {
        const auto answers = script->find(function);
        // operator[] starts a function at index 0 on its first call; reset() clears the map, so
        // the script then starts over.
        std::size_t& next = nextAnswer_[function];
        if (answers != script->end() && answers->is_array() && next < answers->size()) {
            answer = (*answers)[next++];
        }
    }
    // Stored even when discarded: with two answers, the third call must not find the second one
    // again through answer().
    answers_[function] = answer;
    return answer;
}

nlohmann::json Driver::answer(const char* function) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = answers_.find(function);
    return found != answers_.end() ? found->second : json(json::value_t::discarded);
}

const tavrel::platform::DriverChar* closeReader(Driver& driver, Report& report) noexcept {
    try {
        driver.enter("fnDeviceClose", "fnDeviceClose");
        // A scripted answer wins over null_report and close_error, which count only for calls that
        // took none.
        if (const nlohmann::json scripted = driver.answer("fnDeviceClose"); scripted.is_object()) {
            return scriptedReport(scripted, report);
        }
        if (driver.nullReport("fnDeviceClose")) {
            return nullptr;
        }
        return report.scripted(driver, "close_error");
    } catch (...) {
        // An exception leaving a noexcept function would end the process; empty() only writes to a
        // fixed buffer and cannot throw.
        return report.empty();
    }
}

}  // namespace sim
