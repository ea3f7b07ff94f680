// A list of byte-string lines loaded from a text file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/failure.h"
#include "platform/text/line_offsets.h"
#include "platform/text/shared_text.h"

namespace platform {

// The file to load cannot be opened.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

// Lines end at CR, LF or CR LF; a line end at the very end adds no empty
// line. The file is kept in one buffer with its line ends counted by the
// kilobyte (line_offsets.h).
class TStringList : public TObject {
public:
  TStringList() = default;

  // Throws EFOpenError when the file cannot be opened. A read error ends the
  // reading; what was read until then is kept. The reading is bounded
  // (bounded_read.h), and the list takes at most what ReadLimit allows.
  void LoadFromFile(const std::string& path);

  std::size_t Count() const { return ends_.Count(); }
  // The line at `index`, without its line end. It shares the list's
  // bytes, which live as long as the list or any line taken from it.
  SharedText Strings(std::size_t index) const;

private:
  // The bytes after the last line kept (when memory for the counts ran
  // out) are never read again: their pages go back to the system.
  void ReleaseTail();

  // Shared with the lines handed out (Strings).
  std::shared_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  LineOffsets ends_;
};

} // namespace platform
