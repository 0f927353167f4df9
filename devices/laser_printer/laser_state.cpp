#include "devices/laser_printer/laser_state.h"

#include <nlohmann/json.hpp>

#include "log/log_texts.h"

namespace {

using Json = nlohmann::json;
namespace contract = tavrel::contract;

void markEmpty(std::int32_t& tray) {
    if (tray != LaserState::TrayMissing) {
        tray = LaserState::TrayEmpty;
    }
}

// The string value of member name, or null when the object lacks it or it is
// not a string. get_ptr never throws, unlike the checked accessors.
const std::string* stringMember(const Json::object_t& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : found->second.get_ptr<const Json::string_t*>();
}

}  // namespace

void LaserState::decodeTrays() {
    if (code == NoPaperCode) {
        tray1 = TrayEmpty;
        tray2 = TrayEmpty;
        tray3 = TrayEmpty;
    }
    if (traySize < 3) {
        tray3 = TrayMissing;
    }
    if (traySize < 2) {
        tray2 = TrayMissing;
    }

    // Without exceptions a text that is not one complete JSON value parses to
    // a discarded value, which is no array. The parser keeps its nesting on
    // the heap and the value is destroyed iteratively, so deeply nested texts
    // cost no stack; the value is only read here, never copied or dumped,
    // which would recurse.
    const Json parsed = Json::parse(json, nullptr, false);
    const Json::array_t* elements = parsed.get_ptr<const Json::array_t*>();
    if (elements == nullptr) {
        return;
    }
    // Expected shape: [ { "Alerts": [ { "Tray": "Tray2", "Status": "trayEmpty" }, ... ] }, ... ]
    for (const Json& element : *elements) {
        const Json::object_t* members = element.get_ptr<const Json::object_t*>();
        if (members == nullptr) {
            continue;
        }
        const auto alertsMember = members->find("Alerts");
        if (alertsMember == members->end()) {
            continue;
        }
        const Json::array_t* alerts = alertsMember->second.get_ptr<const Json::array_t*>();
        if (alerts == nullptr) {
            continue;
        }
        for (const Json& alert : *alerts) {
            const Json::object_t* fields = alert.get_ptr<const Json::object_t*>();
            if (fields == nullptr) {
                continue;
            }
            const std::string* tray = stringMember(*fields, "Tray");
            const std::string* status = stringMember(*fields, "Status");
            if (tray == nullptr || status == nullptr || *status != "trayEmpty") {
                continue;
            }
            if (*tray == "All") {
                markEmpty(tray1);
                markEmpty(tray2);
                markEmpty(tray3);
                break;  // the rest of this element's alerts can add nothing
            }
            if (*tray == "Tray1") {
                markEmpty(tray1);
            } else if (*tray == "Tray2") {
                markEmpty(tray2);
            } else if (*tray == "Tray3") {
                markEmpty(tray3);
            }
        }
    }
}

std::string LaserState::describe() const {
    namespace texts = tavrel::log::texts;
    return texts::LaserStateCode + std::to_string(code) + ", Level: " + std::to_string(level) +
           ", Brief: " + brief + "\n" + texts::LaserStateTrays + std::to_string(traySize) +
           ", Tray1 = " + std::to_string(tray1) + ", Tray2 = " + std::to_string(tray2) +
           ", Tray3 = " + std::to_string(tray3) + "\n" + texts::LaserStateFrom + json;
}

std::int32_t laserStatus(const LaserState& state) {
    if (state.code == LaserState::ReadyCode) {
        if (state.tray3 == LaserState::TrayEmpty) {
            return contract::LaserTray3Empty;
        }
        if (state.tray2 == LaserState::TrayEmpty) {
            return contract::LaserTray2Empty;
        }
        if (state.tray1 == LaserState::TrayEmpty) {
            return contract::LaserTray1Empty;
        }
        return contract::LaserReady;
    }
    for (const contract::CodeStatus& entry : contract::LaserCodeStatuses) {
        if (entry.code == state.code) {
            return entry.status;
        }
    }
    return contract::LaserOtherState;
}
