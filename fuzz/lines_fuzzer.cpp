// The line splitter, in memory and through a file's load: the lines, each followed
// by the line end it had, give back the input byte for byte; no line holds
// a CR or an LF; a line end at the very end adds no empty line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "platform/text/line_ends.h"
#include "platform/text/string_list.h"

namespace {

std::string g_file;

void RemoveFile() { ::unlink(g_file.c_str()); }

void WriteFile(std::string_view bytes) {
  const int fd = ::open(g_file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    FUZZ_CHECK(n > 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void CheckLines(const platform::TStringList& list, std::string_view input) {
  const std::size_t count = list.Count();
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line = list.Strings(i);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
    FUZZ_CHECK(input.substr(pos, line.size()) == line);
    pos += line.size();
    if (pos == input.size()) { // only the last line may lack its end, and it is not empty
      FUZZ_CHECK(i + 1 == count);
      FUZZ_CHECK(!line.empty());
    } else if (input.substr(pos, 2) == "\r\n") {
      pos += 2;
    } else {
      FUZZ_CHECK(input[pos] == '\r' || input[pos] == '\n');
      ++pos;
    }
  }
  FUZZ_CHECK(pos == input.size());
  bool thrown = false;
  try {
    (void)list.Strings(count);
  } catch (const std::out_of_range&) {
    thrown = true;
  }
  FUZZ_CHECK(thrown);
}

// The scan alone, in two parts split at every offset the first byte picks:
// the same line ends as a byte-by-byte reading, a CR LF across the split
// included.
void CheckLineEnds(std::string_view input) {
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < input.size(); ++i)
    if (input[i] == '\r' || (input[i] == '\n' && !(i > 0 && input[i - 1] == '\r')))
      expected.push_back(i);
  if (!input.empty() && input.back() != '\r' && input.back() != '\n')
    expected.push_back(input.size());
  const std::size_t split = input.empty() ? 0 : std::uint8_t(input[0]) % (input.size() + 1);
  std::vector<std::size_t> found;
  auto add = [&](std::size_t offset) {
    found.push_back(offset);
    return true;
  };
  FUZZ_CHECK(platform::ForEachLineEnd(input.data(), 0, split, false, add));
  FUZZ_CHECK(platform::ForEachLineEnd(input.data(), split, input.size(), true, add));
  FUZZ_CHECK(found == expected);

  // The count by chunks, in the same two parts, in chunks of a size the
  // second byte picks (from 1 byte to more than the input), by each way the
  // processor may take: each chunk's count is that of the line ends in it.
  const std::size_t pick = input.size() < 2 ? 0 : std::uint8_t(input[1]);
  const std::size_t chunk = 1 + pick * pick / 8;
  auto check_chunks = [&](auto count) {
    std::vector<std::size_t> counts, wanted;
    for (auto [from, to] : {std::pair{std::size_t(0), split}, std::pair{split, input.size()}}) {
      count(from, to, [&](std::size_t n) { counts.push_back(n); });
      for (std::size_t at = from; at < to; at += chunk) {
        const std::size_t end = std::min(at + chunk, to);
        wanted.push_back(std::size_t(std::count_if(
            expected.begin(), expected.end(), [&](std::size_t e) { return e >= at && e < end; })));
      }
    }
    FUZZ_CHECK(counts == wanted);
  };
  const char* text = input.data();
  check_chunks([&](std::size_t from, std::size_t to, auto on_chunk) {
    platform::CountLineEnds(text, from, to, chunk, on_chunk);
  });
  check_chunks([&](std::size_t from, std::size_t to, auto on_chunk) {
    platform::line_ends::ChunksSse2(text, from, to, chunk, on_chunk);
  });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string name = (std::filesystem::temp_directory_path() / "orvalen-fuzz-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  FUZZ_CHECK(fd >= 0);
  ::close(fd);
  g_file = name;
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckLineEnds(input);

  WriteFile("stale\nlines\n");
  platform::TStringList list;
  list.LoadFromFile(g_file);

  WriteFile(input);
  platform::TStringList loaded;
  loaded.LoadFromFile(g_file);
  CheckLines(loaded, input);

  // A second load replaces the first one's lines entirely.
  list.LoadFromFile(g_file);
  CheckLines(list, input);
  return 0;
}
