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

// folder is the kiosk folder, with its separator.

// The library beside kioskctl: present and of the kiosk's architecture.
void checkLibraryFile(const std::string& folder, Findings& findings);
// The four driver libraries: present, of the kiosk's architecture, loadable,
// with every function the library binds.
void checkDrivers(const std::string& folder, Findings& findings);
// hw.ini (port_name, tray_size) and hw_common.ini (is_enable).
void checkConfiguration(const std::string& folder, Findings& findings);
// library/quorbel/ takes new files, and the log file can be appended to.
void checkLogFolder(const std::string& folder, Findings& findings);

}  // namespace kiosk::doctor
