// A list of byte-string lines loaded from a text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/component.h"
#include "platform/failure.h"
#include "platform/shared_text.h"

namespace platform {

// The file to load cannot be opened.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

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
  // The line at `index`, without its line end. It shares the list's
  // bytes, which live as long as the list or any line taken from it.
  SharedText Strings(std::size_t index) const;

  // A file's bytes: aligned so that the kernel can back a large buffer with
  // huge pages, which halves the cost of faulting fresh memory in.
  struct BufferFree {
    void operator()(char* p) const;
  };
  using Buffer = std::unique_ptr<char[], BufferFree>;
  // Throws std::bad_alloc when there is no memory for `size` bytes.
  static Buffer AllocateBuffer(std::size_t size);

private:
  // The offsets of a large file take huge pages too: they are a tenth of
  // its size, and faulting them in by small pages costs as much as the split.
  template <class T> struct OffsetAllocator {
    using value_type = T;
    OffsetAllocator() = default;
    template <class U> OffsetAllocator(const OffsetAllocator<U>&) {}
    T* allocate(std::size_t n) {
      if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
      return reinterpret_cast<T*>(AllocateBuffer(n * sizeof(T)).release());
    }
    void deallocate(T* p, std::size_t) { BufferFree()(reinterpret_cast<char*>(p)); }
    friend bool operator==(const OffsetAllocator&, const OffsetAllocator&) { return true; }
  };
  template <class T> using Offsets = std::vector<T, OffsetAllocator<T>>;

  // Where finding the lines has got to, between blocks of the buffer.
  struct Splitting {
    std::size_t room;         // the most the text and offsets may take
    std::size_t scanned = 0;  // bytes of the buffer looked at
    std::size_t expected = 0; // the size the offsets are reserved for
    bool full = false;        // a line did not fit in the room
  };

  // Finds the lines. The list (text and offsets) takes at most `room`
  // bytes: the lines beyond are left out, and the pages they held released.
  void Split(std::size_t room = SIZE_MAX);
  // Finds the line ends in the bytes read since the last call, while they
  // are still in the cache, with room reserved for a buffer of `expected`
  // bytes; `last` when no bytes follow. False once the room is full.
  bool SplitMore(Splitting& split, std::size_t expected, bool last);
  void ReleaseTail();
  std::size_t EndOf(std::size_t index) const;

  // Shared with the lines handed out (Strings).
  std::shared_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  // Where each line's text ends; the next line starts after its line end.
  std::variant<Offsets<std::uint32_t>, Offsets<std::uint64_t>> ends_;
};

} // namespace platform
