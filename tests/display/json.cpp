/*
 * A recursive-descent reader: one cursor moves over the text, and the first character of a value
 * picks the branch that reads it. ParseJson runs a Parser over the whole text, Value calls itself
 * for array items and object members, and Fail throws with the offset reached. Looking up a
 * missing key in the result yields a shared null value, so a chain of keys can be followed without
 * a check at each step.
 */
#include "display/json.h"

#include <cstdlib>
#include <stdexcept>

namespace harness {
namespace {

class Parser {
public:
  explicit Parser(std::string_view text) : text_(text) {}

  Json Document() {
    Json value = Value();
    Space();
    // Value stops right after its last character, so anything but white space left here, like the
    // 2 in "1 2", is an error.
    if (at_ != text_.size()) Fail("trailing text");
    return value;
  }

private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(at_));
  }
  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  char Peek() {
    Space();
    if (at_ >= text_.size()) Fail("unexpected end");
    return text_[at_];
  }
  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++at_;
  }
  bool Word(std::string_view word) {
    // Value has called Peek, so at_ lies inside the text and substr cannot throw. The cursor moves
    // only on a match.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Json Value() {
    Json v;
    const char c = Peek();
    if (c == '{') {
      v.type = Json::Type::kObject;
      ++at_;
      if (Peek() == '}') return ++at_, v;
      for (;;) {
        std::string key = String();
        Expect(':');
        // A repeated key keeps its last value.
        v.members.insert_or_assign(std::move(key), Value());
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.type = Json::Type::kArray;
      ++at_;
      if (Peek() == ']') return ++at_, v;
      for (;;) {
        v.items.push_back(Value());
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.type = Json::Type::kString;
      v.text = String();
      return v;
    }
    if (Word("true")) return v.type = Json::Type::kBool, v.boolean = true, v;
    if (Word("false")) return v.type = Json::Type::kBool, v;
    if (Word("null")) return v;
    // strtod needs a terminated string, which a string_view does not promise, hence the copy. How
    // far strtod got moves the cursor: "12,3" gives 12 and moves it by 2.
    const std::string rest(text_.substr(at_, 64));
    char* end = nullptr;
    v.number = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) Fail("not a value");
    at_ += static_cast<size_t>(end - rest.c_str());
    v.type = Json::Type::kNumber;
    return v;
  }

  std::string String() {
    Expect('"');
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      c = text_[at_++];
      switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        // Names and titles only: code points of the basic plane as UTF-8.
        const unsigned long cp =
            std::strtoul(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16);
        // An escape cut short by the end of the text leaves at_ past it, which the check after the
        // loop reports.
        at_ += 4;
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          // For example 00e9 gives the bytes C3 A9.
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        break;
      }
      default:
        out += c;
      }
    }
    if (at_ >= text_.size()) Fail("unterminated string");
    ++at_;
    return out;
  }

  std::string_view text_;
  size_t at_ = 0;
};

} // namespace

const Json& Json::operator[](std::string_view key) const {
  // Static, so the reference returned for a missing key stays valid.
  static const Json none;
  const auto it = members.find(key);
  return it == members.end() ? none : it->second;
}

Json ParseJson(std::string_view text) { return Parser(text).Document(); }

} // namespace harness
