/*
 * Routes a caught failure to one process-wide handler, or to stderr while none is installed.
 */
#include "platform/core/failure.h"

#include <cstdio>

namespace platform {

namespace {

ExceptionHandler exception_handler = nullptr;

} // namespace

void SetExceptionHandler(ExceptionHandler handler) { exception_handler = handler; }

void ReportException(std::exception_ptr error) noexcept {
  if (exception_handler) {
    exception_handler(error);
    return;
  }
  // Building the message can itself throw, and an exception leaving this noexcept function would
  // end the process.
  try {
    std::fprintf(stderr, "%s\n", ExceptionMessage(error).c_str());
  } catch (...) {
    std::fputs("Unknown failure\n", stderr); // no memory for the message
  }
}

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    // Rethrowing recovers the type; `error` must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure";
  }
}

} // namespace platform
