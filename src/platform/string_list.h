// A list of byte-string lines loaded from a text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/classes.h"

namespace platform {

// Lines end at CR, LF or CR LF; a line end at the very end adds no empty
// line. The file is kept in one buffer with one offset per line, 4 bytes while
// the file is under 4 GiB: for phrases of some 40 bytes the list costs a tenth
// more than the file.
class TStringList : public TObject {
public:
  TStringList() = default;

  // Throws EFOpenError when the file cannot be opened. A read error ends the
  // reading; what was read until then is kept.
  void LoadFromFile(const std::string& path);
  // Replaces the lines with those of `text`.
  void SetText(std::string_view text);

  std::size_t Count() const;
  // The line at `index`, without its line end; valid until the next load.
  std::string_view Strings(std::size_t index) const;

  // A file's bytes: aligned so that the kernel can back a large buffer with
  // huge pages, which halves the cost of faulting fresh memory in.
  struct BufferFree {
    void operator()(char* p) const;
  };
  using Buffer = std::unique_ptr<char[], BufferFree>;
  // Throws std::bad_alloc when there is no memory for `size` bytes.
  static Buffer AllocateBuffer(std::size_t size);

private:
  // Finds the lines. The list (text and offsets) takes at most `room`
  // bytes: the lines beyond are left out, and the pages they held released.
  void Split(std::size_t room = SIZE_MAX);
  void ReleaseTail(std::size_t kept);
  std::size_t EndOf(std::size_t index) const;

  Buffer buffer_;
  std::size_t size_ = 0;
  // Where each line's text ends; the next line starts after its line end.
  std::variant<std::vector<std::uint32_t>, std::vector<std::uint64_t>> ends_;
};

} // namespace platform
