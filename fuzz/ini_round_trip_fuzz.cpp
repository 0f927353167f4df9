// Any bytes as an INI file, read, written back and read again, as start-up
// does with hw_common.ini and hw.ini: the second read gives what the first
// gave, and writing that back gives the same file again. Run for both real
// configuration files and for a record of every value type, whose options
// (bool spelling, comments, byte-order mark) the first input byte picks.
// Floating-point values are written with six decimals, so for them "the
// same" is the same written text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/common_ini.h"
#include "config/data_ini.h"
#include "config/hw_ini.h"
#include "fuzz_check.h"
#include "fuzz_scratch.h"
#include "log/logger.h"

using tavrel::utility::DataIni;
using tavrel::utility::DataIniOption;
using tavrel::utility::IniValueType;

namespace {

struct Every {
    std::string text = "text";
    bool flag = true;
    std::int32_t number = 7;
    std::int64_t wide = -8;
    float single = 0.25f;
    double precise = 1.5;
    std::string other = "x";

    // The fields whose value must survive exactly.
    auto exact() const { return std::tie(text, flag, number, wide, other); }
};

class EveryIni : public DataIni<Every> {
  protected:
    void bindData() override {
        bind("text", "text", IniValueType::String, &data.text, "a text");
        bind("numbers", "flag", IniValueType::Bool, &data.flag, "");
        bind("numbers", "number", IniValueType::Int, &data.number, "an int");
        bind("numbers", "wide", IniValueType::LongLong, &data.wide, "a long long");
        bind("numbers", "single", IniValueType::Float, &data.single, "a float");
        bind("text", "precise", IniValueType::Double, &data.precise, "a double");
        bind("o", "o", IniValueType::String, &data.other, "a short key");
    }
};

using Values = std::vector<std::string>;

template <class T>
Values valuesOf(const DataIni<T>& ini) {
    Values values;
    ini.forEachValue(
        [&values](const std::string& section, const std::string& key, const std::string& value) {
            values.push_back(section + "\n" + key + "\n" + value);
        });
    return values;
}

template <class Ini>
void roundTrip(const std::string& content, DataIniOption option) {
    const std::string input = fuzz::scratchPath("input.ini");
    const std::string first = fuzz::scratchPath("first.ini");
    const std::string second = fuzz::scratchPath("second.ini");
    fuzz::writeBytes(input, content);

    Ini original;
    option.url = input;
    original.init(option);
    fuzzCheck(original.read().hasValue(), "a readable file reads");
    original.option.url = first;
    fuzzCheck(original.write().hasValue(), "the write-back succeeds");

    Ini reread;
    option.url = first;
    reread.init(option);
    fuzzCheck(reread.read().hasValue(), "the written file reads");
    fuzzCheck(valuesOf(reread) == valuesOf(original), "the second read equals the first");
    fuzzCheck(reread.bom == (option.writeBom ? original.bom : std::string()),
              "the byte-order mark comes back only when written");
    if constexpr (std::is_same_v<Ini, EveryIni>) {
        fuzzCheck(reread.data.exact() == original.data.exact(), "exact values are equal");
    }
    reread.option.url = second;
    fuzzCheck(reread.write().hasValue(), "the second write-back succeeds");
    fuzzCheck(fuzz::readBytes(second) == fuzz::readBytes(first), "the second file is the first");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // HwIni lists its values in the process log after a read; no log here.
    tavrel::log::processLogger().muted = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    roundTrip<HwIni>(content, DataIniOption());
    roundTrip<hw_lib::CommonIni>(content, DataIniOption());

    DataIniOption option;
    option.boolFormat = data[0] % 3 - 1;
    option.writeComment = (data[0] & 0x04) == 0;
    option.writeBom = (data[0] & 0x08) != 0;
    roundTrip<EveryIni>(content, option);
    return 0;
}
