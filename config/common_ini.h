#pragma once

#include "config/data_ini.h"
#include "config/ini_keys.h"
#include "core/singleton.h"

namespace hw_lib {

struct CommonIniData {
    // Whether the library writes its log at all.
    bool isEnable = tavrel::utility::ini::common::kIsEnable.defaultValue;
};

// hw_common.ini. It is read before the log exists, so unlike HwIni it lists
// nothing after a read.
class CommonIni : public tavrel::utility::DataIni<CommonIniData>,
                  public tavrel::Singleton<CommonIni> {
  public:
    CommonIni() = default;
    ~CommonIni() override;

  protected:
    void bindData() override;
};

}  // namespace hw_lib
