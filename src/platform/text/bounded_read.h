// Reading a file whole, bounded for sources that would never end.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/text/huge_buffer.h"

namespace platform {

struct ReadBytes {
  Buffer bytes;
  std::size_t size = 0;     // bytes read
  std::size_t capacity = 0; // bytes allocated
};

// Called after each read with the bytes so far and the size they may reach
// in their buffer; false ends the reading.
using OnRead = std::function<bool(const char* bytes, std::size_t size, std::size_t capacity)>;

// Reads `path` into one buffer, at most `limit` bytes. A regular file is read
// up to the size it had at open. Anything else (a pipe, a device) is read
// without blocking, and ends after a few seconds of silence, or a bounded
// time and size in all. A read error, or no memory for more, ends the
// reading too: what was read until then is kept. None when `path` cannot be
// opened.
std::optional<ReadBytes> ReadBounded(const std::string& path, std::size_t limit,
                                     const OnRead& on_read);

} // namespace platform
