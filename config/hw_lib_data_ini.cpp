/*
 * Cuts a path down to its file name, used to head logged settings.
 */
#include "config/hw_lib_data_ini.h"

namespace hw_lib {

std::string iniFileName(const std::string& url) {
    const std::size_t separator = url.find_last_of("/\\");
    return separator == std::string::npos ? url : url.substr(separator + 1);
}

}  // namespace hw_lib
