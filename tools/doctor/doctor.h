#pragma once

// kioskctl doctor: checks a kiosk folder as a technician would, without
// loading the library itself. Each check adds findings; an error means the
// kiosk will not work as it should, a warning that it works on a default or
// a guess.

#include <string>
#include <vector>

namespace kiosk::doctor {

enum class Level { Ok, Warning, Error };

struct Finding {
    Level level;
    std::string subject;  // a path relative to the kiosk folder
    std::string message;  // a plain sentence about the subject
};

using Findings = std::vector<Finding>;

const char* levelName(Level level);

// Empty when the file at path opens for reading; "missing" when it is not
// there; "is a folder, not a file (PATH)"; else what the system said and
// for which path ("cannot be opened:
// Permission denied (/kiosk/library/...)"), a file mode or a folder that
// keeps it out of reach.
std::string openFailure(const std::string& path);

// The base folder that the library beside kioskctl chooses (with its
// separator): one finding naming it and the rule that chose it, a warning
// when it has no library folder.
std::string checkBaseFolder(Findings& findings);

// folder is the kiosk folder, with its separator: kioskctl's own folder for
// the library file, the base folder for the rest.

// The library beside kioskctl: present and of the kiosk's architecture.
void checkLibraryFile(const std::string& folder, Findings& findings);
// The four driver libraries: present, of the kiosk's architecture, loadable,
// with every function the library binds.
void checkDrivers(const std::string& folder, Findings& findings);
// hw.ini (port_name, tray_size) and hw_common.ini (is_enable).
void checkConfiguration(const std::string& folder, Findings& findings);
// library/quorbel/ takes new files, and the log file can be appended to.
void checkLogFolder(const std::string& folder, Findings& findings);
// A warning while the field recording is on (it costs disk and is meant for
// a while, not for ever); nothing when it is off.
void checkRecording(const std::string& folder, Findings& findings);
// The simulated drivers' scenario, when one is named (QUORBEL_SIM_SCENARIO)
// or the kiosk folder has one: a warning when it is missing, cannot be read
// or is malformed, as the drivers then run on their defaults.
void checkScenario(const std::string& folder, Findings& findings);

}  // namespace kiosk::doctor
