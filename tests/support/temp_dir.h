// A fresh directory removed with everything in it when the test is done.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace harness {

class TempDir {
public:
  // Created under $TMPDIR (or /tmp), mode 0700 until Share() is called.
  explicit TempDir(std::string_view prefix = "orvalen-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes `content` to path()/name (subdirectories created), with `mode`.
  std::filesystem::path Write(const std::filesystem::path& name, std::string_view content,
                              mode_t mode = 0644) const;
  std::filesystem::path MakeDir(const std::filesystem::path& name, mode_t mode = 0755) const;
  // Lets other users (e.g. `nobody`) enter and read the directory.
  void Share(mode_t mode = 0755) const;

private:
  std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

} // namespace harness
