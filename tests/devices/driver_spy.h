#pragma once

// Stand-ins for the read function of a local device's simulated driver, for
// tests on a fake clock: each read still reaches the driver (its journal
// shows every call), and then the test's step runs with the read's number (1
// for the first), to pass the fake time the read takes or to raise a stop
// during it. One spy per function at a time, on the test's thread.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "devices/id_card/id_card_reader.h"
#include "devices/qr_scanner/qr_code_scanner.h"

namespace spy {

using tavrel::platform::RawFunction;

// Installed over a bound function for the spy's lifetime.
template <class Fn>
class Interposed {
  public:
    Interposed(DeviceFunction<Fn>& function, Fn* standIn)
        : function_(function), driver_(function.typed()) {
        function_.address = reinterpret_cast<RawFunction>(standIn);
    }
    ~Interposed() { function_.address = reinterpret_cast<RawFunction>(driver_); }
    Interposed(const Interposed&) = delete;
    Interposed& operator=(const Interposed&) = delete;

    Fn* driver() const { return driver_; }

  private:
    DeviceFunction<Fn>& function_;
    Fn* const driver_;
};

// fnIDCardRead. Reads before the one numbered cardFrom report "no card",
// whatever the driver found (what it wrote is then never read); from it on,
// the driver's own report counts.
class CardRead {
  public:
    CardRead(IDCardReader& reader, std::function<void(int)> afterRead, int cardFrom = 1)
        : interposed_(reader.idCardRead, &read) {
        current_ = this;
        afterRead_ = std::move(afterRead);
        cardFrom_ = cardFrom;
    }
    ~CardRead() { current_ = nullptr; }

    int reads() const { return reads_; }

  private:
    static const DriverChar* QB_CDECL read(char* t1, char* t2, char* t3, char* t4, char* t5,
                                           char* t6, char* t7, char* t8, char* t9, char* b10,
                                           char* b11, std::int32_t* number, char* extra) {
        static const DriverChar noCard[] = {'n', 'o', ' ', 'c', 'a', 'r', 'd', 0};
        CardRead& self = *current_;
        const DriverChar* report =
            self.interposed_.driver()(t1, t2, t3, t4, t5, t6, t7, t8, t9, b10, b11, number, extra);
        ++self.reads_;
        if (self.afterRead_) {
            self.afterRead_(self.reads_);
        }
        return self.reads_ < self.cardFrom_ ? noCard : report;
    }
    static_assert(std::is_same_v<decltype(read), IDCardReader::IdCardReadFn>);

    static inline CardRead* current_ = nullptr;
    Interposed<IDCardReader::IdCardReadFn> interposed_;
    std::function<void(int)> afterRead_;
    int cardFrom_ = 1;
    int reads_ = 0;
};

// fnReadCode, with the driver's report and delivery as they are.
class CodeRead {
  public:
    CodeRead(QRCodeScanner& scanner, std::function<void(int)> afterRead)
        : interposed_(scanner.readCode, &read) {
        current_ = this;
        afterRead_ = std::move(afterRead);
    }
    ~CodeRead() { current_ = nullptr; }

    int reads() const { return reads_; }

  private:
    static const DriverChar* QB_CDECL read(char* buffer, std::int32_t* length, std::int32_t wait) {
        CodeRead& self = *current_;
        const DriverChar* report = self.interposed_.driver()(buffer, length, wait);
        ++self.reads_;
        if (self.afterRead_) {
            self.afterRead_(self.reads_);
        }
        return report;
    }
    static_assert(std::is_same_v<decltype(read), QRCodeScanner::ReadCodeFn>);

    static inline CodeRead* current_ = nullptr;
    Interposed<QRCodeScanner::ReadCodeFn> interposed_;
    std::function<void(int)> afterRead_;
    int reads_ = 0;
};

}  // namespace spy
