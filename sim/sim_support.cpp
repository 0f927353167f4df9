#include "sim/sim_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "devices/base_folder.h"
#include "platform/platform.h"
#include "record/json_text.h"
#include "sim/scenario.h"

using tavrel::platform::nativePath;

namespace sim {

namespace {

// The kiosk folder as the library chooses it, seen from this driver's file.
std::string kioskFolder() {
    // Not kept between calls: the folder is chosen anew each time.
    return tavrel::chooseBaseFolder(tavrel::kioskFolderOfDriver(tavrel::platform::libraryPath()))
        .path;
}

// A configured folder may come without a trailing separator, since journalPath adds one.
std::string journalFolder() {
    const std::string configured = tavrel::platform::getEnvironment("QUORBEL_SIM_JOURNAL_DIR");
    return configured.empty() ? kioskFolder() + "sim_journal" : configured;
}

}  // namespace

// The device name serves twice, as the section's key in the scenario and as the journal's file
// name: "id_card" writes id_card.log.
Driver::Driver(const char* device) : device_(device) {}

std::string Driver::journalPath() const {
    return journalFolder() + tavrel::platform::pathSeparator() + device_ + ".log";
}

// The caller must hold mutex_, and must be done with the reference before letting it go, because
// reset replaces the value behind it.
const nlohmann::json& Driver::section() {
    if (loaded_) {
        return section_;
    }
    // Set before the read, so a bad scenario is read and reported once and not again at every
    // lookup.
    loaded_ = true;
    // An empty object makes each later lookup find nothing, which is how the defaults come into
    // force.
    section_ = nlohmann::json::object();
    const ScenarioFile file = scenarioFile(kioskFolder());
    nlohmann::json scenario;
    bool present = false;
    const std::string fault = readScenario(file, scenario, present);
    if (!present) {
        return section_;  // no scenario: a healthy kiosk
    }
    if (!fault.empty()) {
        // Said where a developer looks (the program's error output) and where
        // the test or the demo looks (the journal); the kiosk stays healthy.
        const std::string message = "bad scenario " + file.path + ": " + fault + "; using defaults";
        std::cerr << "sim " << device_ << ": " << message << std::endl;
        // Written directly and not through record, which would lock mutex_ a second time and hang.
        appendJournal("# " + message);
        return section_;
    }
    const auto found = scenario.find(device_);
    // A good scenario without this device's section leaves the defaults, with no message.
    if (found != scenario.end() && found->is_object()) {
        section_ = *found;
    }
    return section_;
}

// Looks two levels down, at the function's object and then its key: {"fnIDCardRead": {"delay_ms":
// 50}} gives 50. A missing level or a wrong type gives the fallback.
std::int32_t Driver::intSetting(const char* function, const char* key, std::int32_t fallback) {
    std::lock_guard<std::mutex> lock(mutex_);
    const nlohmann::json& settings = section();
    const auto entry = settings.find(function);
    if (entry == settings.end() || !entry->is_object()) {
        return fallback;
    }
    const auto value = entry->find(key);
    if (value == entry->end() || !value->is_number_integer()) {
        return fallback;
    }
    return value->get<std::int32_t>();
}

// Works like intSetting, with false as the fixed fallback.
bool Driver::flagSetting(const char* function, const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const nlohmann::json& settings = section();
    const auto entry = settings.find(function);
    if (entry == settings.end() || !entry->is_object()) {
        return false;
    }
    const auto value = entry->find(key);
    return value != entry->end() && value->is_boolean() && value->get<bool>();
}

// A missing key gives a discarded value and not null, because null can be a setting of its own, as
// in a "code" that never comes. The result is a copy, usable once the lock is gone.
nlohmann::json Driver::setting(const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const nlohmann::json& settings = section();
    const auto found = settings.find(key);
    return found != settings.end() ? *found : nlohmann::json(nlohmann::json::value_t::discarded);
}

void Driver::enter(const char* function, const std::string& journalLine) {
    struct Waiting {
        std::atomic<int>& count;
        explicit Waiting(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
        ~Waiting() { count.fetch_sub(1); }
    } waiting(waiting_);
    record(journalLine);
    const nlohmann::json scripted = takeAnswer(function);
    if (scripted.is_object()) {
        const auto hold = scripted.find("hold_until_file");
        std::string release;
        if (hold != scripted.end() && hold->is_string() && !hold->get<std::string>().empty()) {
            release = inKioskFolder(hold->get<std::string>());
            std::ofstream held(std::filesystem::u8path(release + ".held"));
        }
        const auto delay = scripted.find("delay_us");
        if (delay != scripted.end() && delay->is_number_integer() && delay->get<long long>() > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay->get<long long>()));
        }
        if (!release.empty()) {
            // Looked for every millisecond: the stop has come by the time the
            // file is there, and the read gives the call a moment more
            // (tens of milliseconds), while a busy loop here would take the
            // core that the read's own threads need.
            waitForFile(release, std::chrono::seconds(10), std::chrono::milliseconds(1));
        }
        return;
    }
    const std::int32_t delay = intSetting(function, "delay_ms", 0);
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    blockUntilFile(function);
}

void Driver::blockUntilFile(const char* function) {
    // Copied out under the lock and used after it is released. Waiting with the lock held would
    // stop this driver's other calls for as long as the block lasts.
    std::string file;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const nlohmann::json& settings = section();
        const auto entry = settings.find(function);
        if (entry == settings.end() || !entry->is_object()) {
            return;
        }
        const auto value = entry->find("block_until_file");
        if (value == entry->end() || !value->is_string()) {
            return;
        }
        file = value->get<std::string>();
    }
    // An empty name passes the scenario check and means no block.
    if (file.empty()) {
        return;
    }
    // A stuck USB reader or a serial port without a time-out, released when
    // the test makes the file; never longer than ten minutes, so that
    // nothing is left hanging.
    waitForFile(inKioskFolder(file), std::chrono::minutes(10), std::chrono::milliseconds(5));
}

// "/tmp/go" and "C:\go" are kept as they are, and "go" is put behind the kiosk folder, whose path
// brings its own separator.
std::string Driver::inKioskFolder(const std::string& file) {
    // A relative name is in the kiosk folder.
    const bool absolute = file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':');
    return absolute ? file : kioskFolder() + file;
}

void Driver::waitForFile(const std::string& path, std::chrono::steady_clock::duration most,
                         std::chrono::milliseconds between) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (!tavrel::platform::pathExists(path) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(between);
    }
}

void Driver::record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)section();  // a fault in the scenario comes first in the journal
    appendJournal(line);
}

// The caller must hold mutex_. The path is worked out for each line, so a journal folder that
// changes while the driver is loaded takes effect with the next line.
void Driver::appendJournal(const std::string& line) {
    const std::string path = journalPath();
    if (!journal_.is_open() || path != journalOpenAt_) {
        journal_.close();
        // Closing a stream that is not open sets its fail flag, which is cleared here before the
        // new file is opened.
        journal_.clear();
        std::string message;
        (void)tavrel::platform::createFolders(journalFolder(), message);
        // Opened to append, so lines from an earlier load stay until reset removes the file.
        journal_.open(std::filesystem::u8path(path), std::ios::app);
        journalOpenAt_ = path;
    }
    // Flushed per line: tests read the journal while the driver is loaded.
    journal_ << line << '\n';
    journal_.flush();
}

void Driver::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The next lookup reads the scenario afresh, which lets a test change the file between runs.
    loaded_ = false;
    section_ = nlohmann::json::object();
    // Scripts start again at their first answer, and no answer of the run before can be handed
    // out.
    nextAnswer_.clear();
    answers_.clear();
    // Closed first: Windows deletes no file that is open.
    journal_.close();
    journal_.clear();
    // No journal yet is the usual case; one that cannot be removed keeps its
    // old lines, which the test that reads it then shows.
    (void)tavrel::platform::removeFile(journalPath());
}

namespace {

// UTF-8 to UTF-16 for scenario texts; malformed bytes are skipped.
std::u16string utf16Of(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence's length: 0xC3 shifted by 5 is 6, so two
        // bytes; 0xE2 shifted by 4 is 14, so three.
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            // Each following byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 0xE9.
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        // A code above 0xFFFF needs two units: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D
        // and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

}  // namespace

// The result lies in this object's own buffer, and the next set or empty overwrites it. Numbers in
// an array are taken as units without conversion, so they can form text that is not valid UTF-16.
const tavrel::platform::DriverChar* Report::set(const nlohmann::json& text) {
    std::u16string units;
    if (text.is_string()) {
        units = utf16Of(text.get<std::string>());
    } else if (text.is_array()) {
        for (const nlohmann::json& unit : text) {
            if (unit.is_number_integer()) {
                units.push_back(static_cast<char16_t>(unit.get<int>()));
            }
        }
    }
    // One place is kept for the closing zero, and a longer text is cut to fit.
    const std::size_t count = std::min(units.size(), sizeof units_ / sizeof units_[0] - 1);
    for (std::size_t i = 0; i < count; ++i) {
        units_[i] = static_cast<tavrel::platform::DriverChar>(units[i]);
    }
    units_[count] = 0;
    return units_;
}

// Null and a missing key both give the empty text here, unlike in scriptedReport, where null gives
// a null pointer.
const tavrel::platform::DriverChar* Report::scripted(Driver& driver, const char* key) {
    const nlohmann::json text = driver.setting(key);
    return text.is_discarded() || text.is_null() ? empty() : set(text);
}

// A zero in the first place is enough to end the text; what lies behind it may be left from an
// earlier one.
const tavrel::platform::DriverChar* Report::empty() {
    units_[0] = 0;
    return units_;
}

std::string scenarioBytes(const nlohmann::json& value) {
    return tavrel::record::textBytes(value);
}

std::string pointerText(const void* pointer) {
    // Room enough for 64 bits: "0x", sixteen digits and the closing zero take 19 characters. A
    // null pointer gives "0x0".
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

// Null is caught here because a std::string must not be built from a null pointer.
std::string hostText(const char* text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace sim
