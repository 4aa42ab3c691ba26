// SPDX-License-Identifier: GPL-3.0-or-later
// The little of PDF's syntax the fast engine needs: tokens, and dictionaries read one
// level deep (nested arrays and dictionaries are skipped with a depth counter and kept
// as byte ranges). Nothing here recurses, allocates, or reads outside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>

namespace quorvel::engines {

enum class TokenType {
  kNeedMore,  // the buffer ended inside or before the token: read more, or give up
  kError,     // bytes no well-formed file has here
  kInt,
  kReal,
  kName,
  kString,
  kArrayOpen,
  kArrayClose,
  kDictOpen,
  kDictClose,
  kKeyword,
};

struct Token {
  TokenType type = TokenType::kError;
  std::int64_t number = 0;  // kInt
  std::size_t begin = 0;    // the token's bytes: a name without its '/'
  std::size_t end = 0;
  bool escaped = false;  // a name holding '#' escapes (each one two hex digits, not 00)
};

bool IsPdfSpace(std::uint8_t c);
bool IsPdfDelimiter(std::uint8_t c);

// Whether a name's bytes (without the '/'), its `#xx` escapes decoded when `escaped`,
// spell `name`.
bool NameEquals(std::string_view raw, bool escaped, std::string_view name);

class Lexer {
 public:
  Lexer(const std::uint8_t* data, std::size_t size, std::size_t pos = 0)
      : data_(data), size_(size), pos_(pos) {}

  Token Next();
  std::size_t Position() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos; }
  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::string_view Text(const Token& t) const {
    return {reinterpret_cast<const char*>(data_ + t.begin), t.end - t.begin};
  }
  bool IsKeyword(const Token& t, std::string_view word) const {
    return t.type == TokenType::kKeyword && Text(t) == word;
  }

 private:
  bool SkipSpaceAndComments();  // false when the buffer ended
  Token Number();
  Token LiteralString();

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
};

struct Value {
  enum class Kind { kNone, kInt, kReal, kRef, kName, kOther, kArray, kDict };
  Kind kind = Kind::kNone;
  std::int64_t number = 0;  // kInt, or the object number of kRef
  std::int64_t gen = 0;     // kRef
  std::size_t begin = 0;    // kName: the name; kArray/kDict: from the opening bracket
  std::size_t end = 0;      // to just after the closing one
  bool escaped = false;     // kName: holds `#xx` escapes
};

enum class ParseStatus { kOk, kNeedMore, kBad };

// Reads one value at the lexer's position; an "int int R" is one reference.
ParseStatus ReadValue(Lexer& lexer, Value& out);

// A dictionary's top-level keys and values. Lookups of a key given twice fail.
class Dict {
 public:
  static constexpr int kMaxEntries = 128;
  // The lexer stands just after "<<".
  ParseStatus Parse(Lexer& lexer);
  // The value of /key (keys compared with their escapes decoded); nullptr when absent.
  // `ambiguous` is set when the key repeats.
  const Value* Find(std::string_view key, bool& ambiguous) const;
  bool Has(std::string_view key) const;

 private:
  struct Entry {
    std::string_view key;  // as written
    bool escaped = false;
    Value value;
  };
  static_assert(std::is_trivially_destructible_v<Entry>);
  Entry* Entries() { return std::launder(reinterpret_cast<Entry*>(storage_)); }
  const Entry* Entries() const { return std::launder(reinterpret_cast<const Entry*>(storage_)); }
  // Entries are made as they are parsed: a dictionary is made for every object read, and
  // setting up all of its room each time cost more than parsing the few keys it holds.
  alignas(Entry) unsigned char storage_[sizeof(Entry) * kMaxEntries];
  int count_ = 0;
};

// Integers of an array value such as /W [1 2 1]; false when an element is not an integer
// or there are more than `capacity`.
bool ReadIntArray(const std::uint8_t* data, const Value& array, std::int64_t* out,
                  std::size_t capacity, std::size_t& count);

}  // namespace quorvel::engines
