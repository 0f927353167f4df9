#pragma once

#include <string>

#include "config/data_ini.h"
#include "core/result.h"
#include "log/logger.h"

namespace hw_lib {

// The file name part of url: what follows its last "/" or "\\", or the whole
// url when it has neither.
std::string iniFileName(const std::string& url);

// A DataIni that lists every value in the process log after each successful
// read, so that the log shows the configuration the devices run with.
template <class T>
class DataIni : public tavrel::utility::DataIni<T> {
  public:
    tavrel::MessagesResult afterRead() override;
};

template <class T>
tavrel::MessagesResult DataIni<T>::afterRead() {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    if (logger.msgLinesOn()) {
        logger.writeMsg(
            ("------------ " + iniFileName(this->option.url) + " ------------").c_str());
        // As the file holds the value: a NUL in it would end the line's text.
        this->forEachValue([this, &logger](const std::string& section, const std::string& key,
                                           const std::string& value) {
            logger.writeMsg(
                ("[" + section + "] " + key + " = " + this->shownValue(section, key, value))
                    .c_str());
        });
        logger.writeMsg("--------------------------------------");
    }
    return tavrel::MessagesResult::ofValue({});
}

}  // namespace hw_lib
