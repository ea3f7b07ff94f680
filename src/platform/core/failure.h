// The process-wide failure hook: where every failure that leaves a handler
// goes, so that no exception ever unwinds through GTK.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// Every failure of the layer and of the program is an Exception (or any
// std::exception); the application's error dialog shows its message.
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where a failure goes. The application installs its error dialog here when
// it starts, so that the layer below it need not know it.
using ExceptionHandler = void (*)(std::exception_ptr error) noexcept;
void SetExceptionHandler(ExceptionHandler handler);
// Hands the failure to the installed handler; without one, writes it to stderr.
void ReportException(std::exception_ptr error) noexcept;

// Runs `fn`; a failure is reported and `fallback` returned instead.
template <class R, class F> R Guarded(R fallback, F&& fn) noexcept {
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    ReportException(std::current_exception());
    return fallback;
  }
}

template <class F> void Guarded(F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

// The message of a failure, as the error dialog shows it.
std::string ExceptionMessage(std::exception_ptr error);

} // namespace platform
