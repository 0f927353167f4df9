#include "sim/sim_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/platform.h"

using tavrel::platform::nativePath;

namespace sim {

namespace {

std::string executableFolder() {
    const std::string path = tavrel::platform::executablePath();
    const std::size_t cut = path.rfind(tavrel::platform::pathSeparator());
    return cut == std::string::npos ? nativePath(".\\") : path.substr(0, cut + 1);
}

std::string scenarioPath() {
    const std::string configured = tavrel::platform::getEnvironment("QUORBEL_SIM_SCENARIO");
    return configured.empty() ? executableFolder() + "sim_scenario.json" : configured;
}

std::string journalFolder() {
    const std::string configured = tavrel::platform::getEnvironment("QUORBEL_SIM_JOURNAL_DIR");
    return configured.empty() ? executableFolder() + "sim_journal" : configured;
}

}  // namespace

Driver::Driver(const char* device) : device_(device) {}

std::string Driver::journalPath() const {
    return journalFolder() + tavrel::platform::pathSeparator() + device_ + ".log";
}

const nlohmann::json& Driver::section() {
    if (loaded_) {
        return section_;
    }
    loaded_ = true;
    section_ = nlohmann::json::object();
    const std::string path = scenarioPath();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return section_;  // no scenario: a healthy kiosk
    }
    std::stringstream content;
    content << file.rdbuf();
    const nlohmann::json scenario = nlohmann::json::parse(content.str(), nullptr, false);
    if (scenario.is_discarded() || !scenario.is_object()) {
        const std::string message = "scenario " + path + ": not a JSON object; using defaults";
        std::cerr << "sim " << device_ << ": " << message << std::endl;
        appendJournal("# " + message);
        return section_;
    }
    const auto found = scenario.find(device_);
    if (found != scenario.end() && found->is_object()) {
        section_ = *found;
    }
    return section_;
}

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

void Driver::enter(const char* function, const std::string& journalLine) {
    record(journalLine);
    const std::int32_t delay = intSetting(function, "delay_ms", 0);
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
}

void Driver::record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    appendJournal(line);
}

void Driver::appendJournal(const std::string& line) {
    std::string message;
    tavrel::platform::createFolders(journalFolder(), message);
    std::ofstream journal(journalPath(), std::ios::app);
    journal << line << '\n';
}

void Driver::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = false;
    section_ = nlohmann::json::object();
    tavrel::platform::removeFile(journalPath());
}

std::string pointerText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

std::string hostText(const char* text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace sim
