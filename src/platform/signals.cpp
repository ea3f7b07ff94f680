/*
 * Sends a caught exception to one process-wide handler, or prints its message to standard error
 * while none is set.
 */
#include "platform/signals.h"

#include <cstdio>
#include <stdexcept>

namespace platform {

namespace {

ExceptionHandler exception_handler = nullptr;

} // namespace

void SetExceptionHandler(ExceptionHandler handler) { exception_handler = handler; }

// The handler must not throw: noexcept would end the program.
void ReportException(std::exception_ptr error) noexcept {
  if (exception_handler) {
    exception_handler(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fputs("Unknown failure\n", stderr);
  }
}

} // namespace platform
