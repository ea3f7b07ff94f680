// The command-line splitter and the PATH search.
// - Any input: no word is empty; without quotes, blanks alone separate.
// - Words without a double quote, each wrapped in double quotes and joined
//   by blanks, come back exactly: `mpg123 "path"` gives the two words.
// - The PATH search finds only entry/name for a non-empty entry, the first
//   one holding the name; an empty entry never finds anything, although the
//   working directory holds every name looked for.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/process/process.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root; // bin/mpg123, bin/sub/mpg123, other/, cwd/mpg123, cwd/sub/mpg123

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, fs::perms(0755));
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> BlankSplit(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void CheckSplitting(std::string_view input) {
  const std::vector<std::string> words = platform::SplitCommandLine(input);
  for (const std::string& word : words) FUZZ_CHECK(!word.empty());
  if (input.find_first_of("\"'") == std::string_view::npos) FUZZ_CHECK(words == BlankSplit(input));

  // The player's command line, for a file name made of the input.
  std::string path;
  for (char c : input)
    if (c != '"') path += c;
  const std::vector<std::string> player = platform::SplitCommandLine("mpg123 \"" + path + "\"");
  if (path.empty())
    FUZZ_CHECK(player == std::vector<std::string>{"mpg123"}); // an empty word drops
  else
    FUZZ_CHECK((player == std::vector<std::string>{"mpg123", path}));

  // Several quoted words, the input cut at its LFs, joined by blanks.
  std::vector<std::string> quoted;
  std::string line;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\n') {
      if (!line.empty()) quoted.push_back(line);
      line.clear();
    } else {
      line += path[i];
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < quoted.size(); ++i)
    joined += (i % 2 ? "\t\"" : " \"") + quoted[i] + "\"";
  FUZZ_CHECK(platform::SplitCommandLine(joined) == quoted);
}

void CheckPathSearch(FuzzedDataProvider& fuzz) {
  const std::string bin = (g_root / "bin").string();
  const std::array<std::string, 4> names = {"mpg123", "", "sub/mpg123", "absent"};
  const std::string name = fuzz.PickValueInArray(names);
  const std::array<std::string, 9> known = {
      "", ".", "./", bin, bin + "/", bin + "//", (g_root / "other").string(), "../other", "../bin"};
  std::vector<std::string> entries;
  while (fuzz.remaining_bytes() > 0 && entries.size() < 16) {
    if (fuzz.ConsumeBool()) {
      entries.push_back(fuzz.PickValueInArray(known));
    } else { // an environment string holds no NUL, and a colon would end the entry
      std::string raw = fuzz.ConsumeRandomLengthString(32);
      std::erase_if(raw, [](char c) { return c == '\0' || c == ':'; });
      entries.push_back(raw);
    }
  }
  std::string list;
  for (std::size_t i = 0; i < entries.size(); ++i) list += (i ? ":" : "") + entries[i];

  const std::optional<std::string> found = platform::FindInPath(name, list);
  if (name.empty()) {
    FUZZ_CHECK(!found);
    return;
  }
  // The candidate of each non-empty entry, in order; the first that exists wins.
  std::optional<std::string> first;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    const std::string candidate = entry + (entry.back() == '/' ? "" : "/") + name;
    if (Exists(candidate)) {
      first = candidate;
      break;
    }
  }
  FUZZ_CHECK(found == first);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = (fs::temp_directory_path() / "orvalen-fuzz-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(dir.data()) != nullptr);
  g_root = dir;
  std::atexit(RemoveRoot);
  Touch(g_root / "bin" / "mpg123");
  Touch(g_root / "bin" / "sub" / "mpg123");
  fs::create_directories(g_root / "other");
  Touch(g_root / "cwd" / "mpg123");
  Touch(g_root / "cwd" / "sub" / "mpg123");
  Touch(g_root / "cwd" / "absent"); // found through "." entries only, never an empty one
  FUZZ_CHECK(::chdir((g_root / "cwd").c_str()) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckSplitting(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider fuzz(data, size);
  CheckPathSearch(fuzz);
  return 0;
}
