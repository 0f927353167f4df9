#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "core/call_count.h"
#include "core/non_copyable.h"
#include "core/result.h"
#include "devices/device_error.h"
#include "devices/recorder.h"
#include "log/log_texts.h"
#include "platform/platform.h"

using tavrel::platform::DriverChar;

// One driver function bound by name. The name never changes; the address is
// null until the library is loaded and the name found, and after release.
struct DeviceFunctionSlot {
    explicit DeviceFunctionSlot(const char* functionName) : name(functionName) {}
    const char* const name;
    tavrel::platform::RawFunction address = nullptr;
};

// A binding of a known function type, so that every call site calls through
// the driver's real signature and calling convention.
template <class Fn>
struct DeviceFunction : DeviceFunctionSlot {
    using DeviceFunctionSlot::DeviceFunctionSlot;
    Fn* typed() const { return reinterpret_cast<Fn*>(address); }
};

// The outcome of a raw call: error is empty when the function was called,
// otherwise it is name + " == nullptr" (not bound) or name + " not called,
// its driver is being released" (refused once the unload has begun), and
// value is -1 (integer results) or the empty text (text results).
template <class R>
struct CallOutcome {
    static R notCalled() {
        if constexpr (std::is_integral_v<R>) {
            return -1;
        } else if constexpr (std::is_same_v<R, const DriverChar*>) {
            static const DriverChar empty[1] = {0};
            return empty;
        } else {
            return R{};
        }
    }
    std::string error;
    bool refused = false;  // not called: the unload had begun
    R value = notCalled();
};

template <>
struct CallOutcome<void> {
    std::string error;
    bool refused = false;
};

// One driver library: its file, its module once loaded, and the ordered set of
// functions it binds. Derived device classes own the DeviceFunction members
// and hand them over in binding order.
class DeviceLibrary : private tavrel::NonCopyable {
  public:
    // Buffer-reporting drivers (the laser printer) write a failure message
    // into a buffer of this size that we append as their last argument.
    static constexpr std::size_t ErrorBufferSize = 512;
    // What a DeviceError says, after "fail <function>: ", when a
    // text-reporting function returned a null pointer instead of its report.
    static constexpr const char* NullReportText = "null pointer instead of a report text";

    explicit DeviceLibrary(std::vector<DeviceFunctionSlot*> functions)
        : functions_(std::move(functions)) {}
    ~DeviceLibrary() { (void)unload(); }

    // Loads the file at path (unless loaded already) and binds every
    // function; the value lists the "can't AssignProcAddr" messages of the
    // names not found, which stay unbound while the rest work.
    tavrel::MessagesResult load();
    // Releases the module; on failure the module and addresses are kept.
    // From its start no new driver call gets in (each finds its function
    // unbound); one that is inside the driver is waited for until deadline,
    // and when it is still inside then, the module is kept (its code stays
    // mapped for the call to return into) and the error says so.
    tavrel::MessagesResult unload(
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now());
    bool isLoaded() const { return module != nullptr; }
    // Driver calls inside the driver now.
    int callsInside() const { return inside_.load(); }
    // The bound functions, in binding order.
    const std::vector<DeviceFunctionSlot*>& functions() const { return functions_; }

    template <class Fn, class... Args>
    auto call(const DeviceFunction<Fn>& function, Args... args) const;

    // The call with the driver's failure report turned into a DeviceError:
    // text-reporting functions return a UTF-16 message (empty on success; a
    // null pointer is a failure with failCode); buffer-reporting functions
    // take the error buffer as their last argument.
    template <class Fn, class... Args>
    TextResult invoke(const char* context, std::int32_t failCode,
                      const DeviceFunction<Fn>& function, Args... args) const;

    // Writes each message of a load or unload outcome as one error line.
    static void logResult(const tavrel::MessagesResult& result);

    // Held by the laser printer's state queries (IsPrintOK and
    // GetPrinterStatus of type 1), which open and close the printer on the
    // host's thread, from after their start line to their end
    // (runDeviceExport in api/call_frame.h), so that they never overlap: they
    // share the driver and the device's opened flag. No other call takes it:
    // the laser calls that the library answers itself reach no device, the
    // readers' reads are kept apart by their lane (devices/read/read_lane.h),
    // which never holds the host's thread past its limit or stop, and the
    // bill printer's calls by nothing.
    std::mutex& callLock() { return callLock_; }

    std::string path;
    tavrel::platform::ModuleHandle module = nullptr;

  protected:
    // Open and close for devices that keep an opened flag. Opening an open
    // device or closing a closed one succeeds without calling the driver: a
    // close that failed leaves the device open, and the next operation goes
    // on with it and closes it again at its end.
    template <class Fn, class... Args>
    TextResult openOnce(bool& opened, const DeviceFunction<Fn>& function, Args... args) const;
    template <class Fn>
    TextResult closeOnce(bool& opened, const DeviceFunction<Fn>& function) const;

    // Counts a driver call from before it looks at its function's address to
    // after it has read the driver's report; admitted is false once the
    // library is being released.
    class Inside {
      public:
        explicit Inside(const DeviceLibrary& library) noexcept : library_(library) {
            library_.inside_.enter();
            admitted = !library_.closing_.load();
        }
        ~Inside() { library_.inside_.leave(); }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        bool admitted = false;

      private:
        const DeviceLibrary& library_;
    };

  public:
    // What invoke() makes of a driver's report once the function has
    // returned: a text report (null, empty, or a UTF-16 message read up to
    // platform::MaxDriverTextUnits units), or the ErrorBufferSize bytes of an
    // error buffer (up to its first zero byte, and never past its end).
    static TextResult fromTextReport(const char* context, std::int32_t failCode, const char* name,
                                     const DriverChar* report);
    static TextResult fromBufferReport(const char* context, std::int32_t failCode, const char* name,
                                       const char* buffer);

  private:
    static TextResult notBound(const char* context, const char* name);
    // A call that came after the unload began: the driver is not called,
    // and the error says so (it is no missing function).
    static TextResult refused(const char* context, std::int32_t failCode, const char* name);
    static constexpr const char* BeingReleased = " not called, its driver is being released";

    std::vector<DeviceFunctionSlot*> functions_;
    std::mutex callLock_;
    mutable tavrel::CallCount inside_;
    std::atomic<bool> closing_{false};
};

template <class Fn, class... Args>
auto DeviceLibrary::call(const DeviceFunction<Fn>& function, Args... args) const {
    using R = decltype(std::declval<Fn*>()(args...));
    CallOutcome<R> outcome;
    const Inside inside(*this);
    Fn* target = inside.admitted ? function.typed() : nullptr;
    const tavrel::record::DriverCallRecord recorded(path, function.name);
    if (target == nullptr) {
        // Refused while the release is under way; once it is done the
        // function is simply gone.
        outcome.refused = !inside.admitted && function.address != nullptr;
        outcome.error = std::string(function.name) +
                        (outcome.refused ? BeingReleased : tavrel::log::texts::NotBound);
    } else if constexpr (std::is_void_v<R>) {
        recorded.begin();
        target(args...);
        recorded.finish(tavrel::record::NoValue{}, args...);
    } else {
        recorded.begin();
        outcome.value = target(args...);
        recorded.finish(outcome.value, args...);
    }
    return outcome;
}

template <class Fn, class... Args>
TextResult DeviceLibrary::invoke(const char* context, std::int32_t failCode,
                                 const DeviceFunction<Fn>& function, Args... args) const {
    // Also while the report is read: it lies in the driver's memory.
    const Inside inside(*this);
    if constexpr (std::is_invocable_v<Fn*, Args...>) {
        const auto outcome = call(function, args...);
        if (outcome.refused) {
            return refused(context, failCode, function.name);
        }
        if (!outcome.error.empty()) {
            return notBound(context, function.name);
        }
        return fromTextReport(context, failCode, function.name, outcome.value);
    } else {
        char buffer[ErrorBufferSize] = {};
        if (!inside.admitted && function.address != nullptr) {
            return refused(context, failCode, function.name);
        }
        Fn* target = inside.admitted ? function.typed() : nullptr;
        if (target == nullptr) {
            return notBound(context, function.name);
        }
        const tavrel::record::DriverCallRecord recorded(path, function.name);
        recorded.begin();
        target(args..., buffer);
        recorded.finish(tavrel::record::NoValue{}, args..., static_cast<char*>(buffer));
        return fromBufferReport(context, failCode, function.name, buffer);
    }
}

template <class Fn, class... Args>
TextResult DeviceLibrary::openOnce(bool& opened, const DeviceFunction<Fn>& function,
                                   Args... args) const {
    if (opened) {
        return TextResult::ofValue("device is opened but open again");
    }
    TextResult result = invoke("openDevice", DeviceError::OpenFailed, function, args...);
    if (result.hasValue()) {
        opened = true;
    }
    return result;
}

template <class Fn>
TextResult DeviceLibrary::closeOnce(bool& opened, const DeviceFunction<Fn>& function) const {
    if (!opened) {
        return TextResult::ofValue("device is closed but close again");
    }
    TextResult result = invoke("closeDevice", DeviceError::CloseFailed, function);
    if (result.hasValue()) {
        opened = false;
    }
    return result;
}
