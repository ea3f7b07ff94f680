// Rectangles and pictures as the tests compare them, whatever display they
// were read from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace harness {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r);

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb; // 3 bytes a pixel, rows top to bottom
  std::array<std::uint8_t, 3> At(int x, int y) const;
  // Pixels in `area` (clipped) whose colour differs from `colour`.
  std::size_t CountDiffering(const Rect& area, std::array<std::uint8_t, 3> colour) const;
  void SavePng(const std::filesystem::path& path) const; // throws on failure
};

} // namespace harness
