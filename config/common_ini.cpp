#include "config/common_ini.h"

namespace hw_lib {

namespace {

// The comment is written as GBK (code page 936) bytes, whatever the source
// encoding: "whether to enable the log".
const char* const kIsEnableComment = "\xCA\xC7\xB7\xF1\xBF\xAA\xC6\xF4\xC8\xD5\xD6\xBE";

}  // namespace

CommonIni::~CommonIni() = default;

void CommonIni::bindData() {
    using tavrel::utility::ini::common::kIsEnable;
    bind(kIsEnable.section, kIsEnable.name, kIsEnable.type, &data.isEnable, kIsEnableComment);
}

}  // namespace hw_lib
