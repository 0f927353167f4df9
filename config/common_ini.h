#pragma once

#include "config/data_ini.h"
#include "core/singleton.h"

namespace hw_lib {

struct CommonIniData {
    // Whether the library writes its log at all.
    bool isEnable = true;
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
