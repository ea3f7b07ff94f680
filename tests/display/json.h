// Just enough JSON to read a compositor's answers (sway's IPC): objects,
// arrays, strings, numbers, true, false and null.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json, std::less<>> members;

  // The member `key`, or a null value when there is none (or this is no object).
  const Json& operator[](std::string_view key) const;
  long Int() const { return static_cast<long>(number); }
  bool IsNull() const { return type == Type::kNull; }
};

// Throws std::runtime_error on malformed input.
Json ParseJson(std::string_view text);

} // namespace harness
