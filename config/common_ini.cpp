/*
 * Binds the log's on/off field to its INI key.
 */
#include "config/common_ini.h"

namespace hw_lib {

CommonIni::~CommonIni() = default;

void CommonIni::bindData() {
    using tavrel::utility::ini::common::kIsEnable;
    // read() later stores the decoded value through this address.
    bind(kIsEnable.section, kIsEnable.name, kIsEnable.type, &data.isEnable, kIsEnable.comment);
}

}  // namespace hw_lib
