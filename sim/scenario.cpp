#include "sim/scenario.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "record/json_text.h"
#include "sim/script.h"

namespace sim {

namespace {

using nlohmann::json;

// The shape a key's value must have. checkValue has a case for each, and a type added here without
// one there would turn down every value given for it.
enum class Type {
    Integer,   // a whole number
    Byte,      // a whole number 0 to 255
    Boolean,   // true or false
    Text,      // a string, or an array of integers (UTF-16 units or bytes)
    Code,      // a Text, or null for "never"
    Card,      // null, or {"after_ms": Integer, "texts": [up to nine Texts]}
    Trays,     // an array of tray numbers 1 to 3
    Function,  // {"ret": Integer, "delay_ms": Integer}
    Report,    // a text-reporting function: {"delay_ms": Integer, "null_report": Boolean}
    Script,    // the section's functions' answers in order (sim/script.h)
};

// Only the pointer to the name is kept, so it must point to text that outlives the schema, as
// string literals do.
struct Key {
    const char* name;
    Type type;
};

// The name is compared with the section names in the file, and the keys are listed in fault
// messages in the order they have here.
struct Section {
    const char* name;
    std::vector<Key> keys;
};

// A section's own keys, then one per function of its driver (each scripts
// the function's delay, and its result or report), then the script of
// answers in order.
Section section(const tavrel::contract::Driver& driver, std::vector<Key> keys) {
    for (const tavrel::contract::Function& function : driver.functions) {
        // The answer kind decides which object is allowed: a text-reporting function has no number
        // to return, so "ret" is an unknown key there.
        keys.push_back({function.name, function.answer == tavrel::contract::Answer::TextReport
                                           ? Type::Report
                                           : Type::Function});
    }
    // Added to every section, so a driver with no keys of its own still takes its functions and a
    // script.
    keys.push_back({"script", Type::Script});
    return {driver.key, std::move(keys)};
}

const std::vector<Section>& schema() {
    namespace contract = tavrel::contract;
    static const std::vector<Section> sections{
        section(contract::BillPrinter, {}),
        section(contract::IdCardReader, {{"open_error", Type::Text},
                                         {"close_error", Type::Text},
                                         {"read_error", Type::Text},
                                         {"card", Type::Card},
                                         {"spare_fill", Type::Byte}}),
        section(contract::QrCodeScanner, {{"open_error", Type::Text},
                                          {"close_error", Type::Text},
                                          {"read_error", Type::Text},
                                          {"read_mode_error", Type::Text},
                                          {"read_mode_error_mode", Type::Integer},
                                          {"code", Type::Code},
                                          {"empty_reads", Type::Integer},
                                          {"empty_read_ms", Type::Integer},
                                          {"length", Type::Integer}}),
        section(contract::LaserPrinter, {{"code", Type::Integer},
                                         {"no_code", Type::Boolean},
                                         {"level", Type::Integer},
                                         {"brief", Type::Text},
                                         {"alerts", Type::Text},
                                         {"empty_trays", Type::Trays},
                                         {"open_error", Type::Text},
                                         {"state_error", Type::Text},
                                         {"close_error", Type::Text}}),
    };
    return sections;
}

// Made as the driver loads, not at its first call: a process that exits
// while a call is inside the driver destroys what came after the library
// that loaded it before that library shuts down, and the call needs it.
[[maybe_unused]] const std::vector<Section>& schemaAtLoad = schema();

// The functions of a section: the keys that script a call.
std::vector<std::string> functionsOf(const std::string& section) {
    // Stays empty for a section that is not in the schema, and a script checked against it then
    // has no valid function name.
    std::vector<std::string> names;
    for (const Section& candidate : schema()) {
        if (section == candidate.name) {
            for (const Key& key : candidate.keys) {
                // The type tells calls from plain settings: "open_error" is a Text and "script" a
                // Script, so neither can be given scripted answers.
                if (key.type == Type::Function || key.type == Type::Report) {
                    names.push_back(key.name);
                }
            }
        }
    }
    return names;
}

// An empty array passes. A number written as 1.0 does not, because the JSON library keeps it as a
// floating-point value.
bool isIntegerArray(const json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const json& item : value) {
        if (!item.is_number_integer()) {
            return false;
        }
    }
    return true;
}

using tavrel::record::isText;

// path brings its own trailing dot, or is empty for a top-level key: "id_card.card." with the key
// "after" gives "unknown key id_card.card.after (known: after_ms, texts)".
std::string unknownKey(const std::string& path, const std::string& key,
                       std::initializer_list<const char*> known) {
    std::string list;
    for (const char* name : known) {
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return "unknown key " + path + key + " (known: " + list + ")";
}

// Each key is optional, so {} is valid and leaves the defaults in force. Integers are not held to
// a range: a negative delay_ms passes here, and Driver::enter then does not sleep.
std::string checkFunction(const std::string& path, const json& value) {
    if (!value.is_object()) {
        return path + " must be an object like {\"ret\": 0, \"delay_ms\": 0}";
    }
    for (const auto& [key, item] : value.items()) {
        if (key == "block_until_file") {
            if (!item.is_string()) {
                return path + ".block_until_file must be a file name";
            }
            // Goes on to the next key, since the integer test below would turn down a file name.
            continue;
        }
        if (key != "ret" && key != "delay_ms") {
            return unknownKey(path + ".", key, {"ret", "delay_ms", "block_until_file"});
        }
        if (!item.is_number_integer()) {
            return path + "." + key + " must be an integer";
        }
    }
    return {};
}

// A function of the card reader or the scanner, which report with a text.
std::string checkReportFunction(const std::string& path, const json& value) {
    // Differs from checkFunction in taking "null_report" in place of "ret"; here too each key may
    // be left out.
    if (!value.is_object()) {
        return path + " must be an object like {\"delay_ms\": 0, \"null_report\": false}";
    }
    for (const auto& [key, item] : value.items()) {
        if (key == "delay_ms") {
            if (!item.is_number_integer()) {
                return path + ".delay_ms must be an integer";
            }
        } else if (key == "null_report") {
            if (!item.is_boolean()) {
                return path + ".null_report must be true or false";
            }
        } else if (key == "block_until_file") {
            if (!item.is_string()) {
                return path + ".block_until_file must be a file name";
            }
        } else {
            return unknownKey(path + ".", key, {"delay_ms", "null_report", "block_until_file"});
        }
    }
    return {};
}

// Null is a valid value that means no card, so it is let through before the test for an object.
// Both keys of the object are optional.
std::string checkCard(const std::string& path, const json& value) {
    if (value.is_null()) {
        return {};
    }
    if (!value.is_object()) {
        return path + " must be null (no card) or an object with after_ms and texts";
    }
    for (const auto& [key, item] : value.items()) {
        if (key == "after_ms") {
            if (!item.is_number_integer()) {
                return path + ".after_ms must be an integer";
            }
        } else if (key == "texts") {
            // The count is tested before the items, so an array of ten is refused as a whole,
            // whatever it holds. An empty array passes.
            if (!item.is_array() || item.size() > 9) {
                return path + ".texts must be an array of at most nine texts";
            }
            // Goes by index so that the fault can name the item, as in "id_card.card.texts[2]".
            for (std::size_t i = 0; i < item.size(); ++i) {
                if (!isText(item[i])) {
                    return path + ".texts[" + std::to_string(i) +
                           "] must be a string or an array of byte values";
                }
            }
        } else {
            return unknownKey(path + ".", key, {"after_ms", "texts"});
        }
    }
    return {};
}

// path is the section and key joined by a dot. It opens the fault text, and the Script case also
// reads the section's name back out of it.
std::string checkValue(const std::string& path, Type type, const json& value) {
    switch (type) {
        case Type::Integer:
            return value.is_number_integer() ? "" : path + " must be an integer";
        case Type::Byte:
            // The integer test must come first, because get throws on a value that is not a
            // number. 0 and 255 pass, -1 and 256 do not.
            return value.is_number_integer() && value.get<long long>() >= 0 &&
                           value.get<long long>() <= 255
                       ? ""
                       : path + " must be a byte value 0 to 255";
        case Type::Boolean:
            return value.is_boolean() ? "" : path + " must be true or false";
        case Type::Text:
            return isText(value) ? "" : path + " must be a string or an array of integers";
        case Type::Code:
            return value.is_null() || isText(value)
                       ? ""
                       : path + " must be a string, an array of byte values, or null";
        case Type::Card:
            return checkCard(path, value);
        case Type::Trays:
            // An array with something other than integers and an array with a number out of range
            // end at the same message. [1, 3] passes, [0] fails, and [] passes because no item
            // clears inRange.
            if (isIntegerArray(value)) {
                bool inRange = true;
                for (const json& tray : value) {
                    inRange = inRange && tray.get<long long>() >= 1 && tray.get<long long>() <= 3;
                }
                if (inRange) {
                    return {};
                }
            }
            return path + " must be an array of tray numbers 1 to 3";
        case Type::Function:
            return checkFunction(path, value);
        case Type::Report:
            return checkReportFunction(path, value);
        case Type::Script:
            // A script may name only functions of its own section. The part of the path before its
            // first dot is that section: "id_card.script" gives "id_card".
            return scriptFault(path, value, functionsOf(path.substr(0, path.find('.'))));
    }
    // Reached only by a type that has no case above.
    return path + " has no known type";
}

}  // namespace

// The JSON library keeps an object's keys sorted, so the first fault is the first by name and not
// by place in the file. That order is the same for each driver that checks the same file. An empty
// object is a valid scenario.
std::string scenarioFault(const json& scenario) {
    if (!scenario.is_object()) {
        return "the scenario must be a JSON object";
    }
    for (const auto& [name, section] : scenario.items()) {
        if (name == "description") {
            // Skipped before the lookup, so its value may be of any type.
            continue;  // free text for the people who read the file
        }
        // Points into the schema, and stays null when no section has this name.
        const Section* known = nullptr;
        for (const Section& candidate : schema()) {
            if (name == candidate.name) {
                known = &candidate;
            }
        }
        if (known == nullptr) {
            return unknownKey(
                "", name,
                {"description", tavrel::contract::BillPrinter.key,
                 tavrel::contract::IdCardReader.key, tavrel::contract::QrCodeScanner.key,
                 tavrel::contract::LaserPrinter.key});
        }
        if (!section.is_object()) {
            return name + " must be an object";
        }
        for (const auto& [key, value] : section.items()) {
            const Key* entry = nullptr;
            for (const Key& candidate : known->keys) {
                if (key == candidate.name) {
                    entry = &candidate;
                }
            }
            if (entry == nullptr) {
                // Built here because unknownKey takes a list fixed in the code, while a section's
                // keys are known only at run time.
                std::string list;
                for (const Key& candidate : known->keys) {
                    list += (list.empty() ? "" : ", ") + std::string(candidate.name);
                }
                return "unknown key " + name + "." + key + " (known: " + list + ")";
            }
            // The path starts here, for example "id_card.card", and the checks below add their own
            // parts to it.
            const std::string fault = checkValue(name + "." + key, entry->type, value);
            if (!fault.empty()) {
                return fault;
            }
        }
    }
    return {};
}

std::string parseScenario(const std::string& content, json& scenario) {
    // The last argument turns exceptions off: text that does not parse, an empty file's included,
    // gives a discarded value instead.
    scenario = json::parse(content, nullptr, false);
    // After a fault, scenario is either discarded or holds the parsed but faulty data, so a caller
    // must go by the returned text before using it.
    return scenario.is_discarded() ? "not valid JSON" : scenarioFault(scenario);
}

// The folder needs its trailing separator, because the file name is joined straight on.
ScenarioFile scenarioFile(const std::string& kioskFolder) {
    const std::string configured = tavrel::platform::getEnvironment("QUORBEL_SIM_SCENARIO");
    // A variable set to an empty string counts as not set. The flag is what makes a missing file a
    // fault in readScenario.
    return configured.empty() ? ScenarioFile{kioskFolder + "sim_scenario.json", false}
                              : ScenarioFile{configured, true};
}

std::string readScenario(const ScenarioFile& file, json& scenario, bool& present) {
    scenario = json::object();
    // Paths are UTF-8; the path form keeps any folder name on Windows.
    const std::filesystem::path path = std::filesystem::u8path(file.path);
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    present = file.named || std::filesystem::exists(status);
    if (!present) {
        return {};
    }
    if (!std::filesystem::exists(status)) {
        return "the file does not exist";
    }
    if (std::filesystem::is_directory(status)) {
        return "it is a folder, not a file";
    }
    // Read as the library reads its files: a FIFO or a device is no file.
    std::string content;
    if (!tavrel::platform::readFileBytes(file.path, content)) {
        return "the file cannot be read";
    }
    return parseScenario(content, scenario);
}

}  // namespace sim
