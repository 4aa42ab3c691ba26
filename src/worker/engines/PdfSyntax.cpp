// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/PdfSyntax.h"

namespace quorvel::engines {

namespace {

// Turns PDF bytes into tokens, then into values and one-level dictionaries. Lexer::Next skips
// blanks and comments and sends numbers and bracketed strings to their own readers. ReadValue
// builds on it, joining "int int R" into a reference and reducing a nested array or dictionary to
// its byte range. Dict::Parse calls ReadValue once per key, and ReadIntArray later lexes a stored
// array range again. Names and ranges are positions in the caller's buffer, so that buffer must
// outlive them. A token that could continue past the last byte is reported as kNeedMore instead of
// being guessed at.
constexpr int kMaxNesting = 64;
constexpr int kMaxDigits = 18;  // below INT64_MAX: longer numbers are not counts or offsets

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A regular byte can continue a name or keyword; the first byte that is not regular ends it and is
// left unread.
bool IsRegular(std::uint8_t c) { return !IsPdfSpace(c) && !IsPdfDelimiter(c); }

// Returns -1 for a byte that is not a hex digit, which Next relies on to reject malformed escapes.
int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Decodes as it compares, so no copy is made: "T#79pe" matches "Type" because 7 * 16 + 9 is 121,
// the code of 'y'. With `escaped` set, the name must have passed Next's check, since the two bytes
// after '#' are read without a bounds test.
bool NameEquals(std::string_view raw, bool escaped, std::string_view name) {
  if (!escaped) return raw == name;
  std::size_t i = 0, j = 0;
  while (i < raw.size()) {
    unsigned char c = static_cast<unsigned char>(raw[i++]);
    if (c == '#') {
      // The lexer let through only two hex digits after each '#'.
      c = static_cast<unsigned char>(HexDigit(static_cast<std::uint8_t>(raw[i])) * 16 +
                                     HexDigit(static_cast<std::uint8_t>(raw[i + 1])));
      i += 2;
    }
    if (j >= name.size() || static_cast<unsigned char>(name[j++]) != c) return false;
  }
  // A raw name that is only a prefix of `name` must not match.
  return j == name.size();
}

bool IsPdfSpace(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsPdfDelimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// The newline that ends a comment is left for the whitespace branch.
bool Lexer::SkipSpaceAndComments() {
  while (pos_ < size_) {
    const std::uint8_t c = data_[pos_];
    if (IsPdfSpace(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return true;
    }
  }
  return false;
}

Token Lexer::Number() {
  Token t;
  t.begin = pos_;
  std::size_t p = pos_;
  bool negative = false;
  if (data_[p] == '+' || data_[p] == '-') {
    negative = data_[p] == '-';
    ++p;
  }
  std::int64_t value = 0;
  int digits = 0;
  bool tooLong = false;
  while (p < size_ && IsDigit(data_[p])) {
    // Leading zeros count too. From the 19th digit on, the value stops growing, so the sum cannot
    // overflow; the token then becomes kReal and its number is not to be used.
    if (++digits > kMaxDigits) tooLong = true;
    if (!tooLong) value = value * 10 + (data_[p] - '0');
    ++p;
  }
  bool real = false;
  if (p < size_ && data_[p] == '.') {
    real = true;
    ++p;
    while (p < size_ && IsDigit(data_[p])) {
      // Counting fraction digits lets ".5" and "4." through while a lone "." still has zero digits
      // and is refused.
      ++digits;
      ++p;
    }
  }
  // "12" at the end of the buffer may be the start of "123", so it is not accepted until a
  // following byte is seen. pos_ stays at the number's start.
  if (p >= size_) {
    t.type = TokenType::kNeedMore;
    return t;
  }
  if (digits == 0 || IsRegular(data_[p])) {
    t.type = TokenType::kError;  // "-", "1-2", "12abc": leave such files to the full parser
    return t;
  }
  pos_ = p;
  t.end = p;
  t.type = real || tooLong ? TokenType::kReal : TokenType::kInt;
  t.number = negative ? -value : value;
  return t;
}

Token Lexer::LiteralString() {
  Token t;
  t.begin = pos_;
  std::size_t p = pos_ + 1;
  // Unescaped parentheses nest: in "(a(b)c)" the depth goes 1, 2, 1, 0, and only the last ')' ends
  // the string.
  int depth = 1;
  while (p < size_) {
    const std::uint8_t c = data_[p++];
    if (c == '\\') {
      // After a final backslash this steps one past the buffer; the loop test then fails and the
      // result is kNeedMore, with no byte read there.
      ++p;  // the escaped byte, whatever it is
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      pos_ = p;
      t.end = p;
      t.type = TokenType::kString;
      return t;
    }
  }
  t.type = TokenType::kNeedMore;
  return t;
}

Token Lexer::Next() {
  Token t;
  if (!SkipSpaceAndComments()) {
    t.type = TokenType::kNeedMore;
    return t;
  }
  const std::uint8_t c = data_[pos_];
  t.begin = pos_;
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') return Number();
  switch (c) {
    case '/': {
      std::size_t p = pos_ + 1;
      while (p < size_ && IsRegular(data_[p])) {
        if (data_[p] == '#') t.escaped = true;
        ++p;
      }
      if (p >= size_) {
        t.type = TokenType::kNeedMore;
        return t;
      }
      // Each escape is '#' and two hex digits. Anything else, and an escaped NUL (which
      // ends the name in the full parser), is read differently by different readers.
      for (std::size_t q = pos_ + 1; t.escaped && q < p; ++q) {
        if (data_[q] != '#') continue;
        // The first test keeps both digits inside the name: in "/A#4 " the '#' is at 2 and the
        // name ends at 4, so 2 + 2 >= 4 makes it an error.
        if (q + 2 >= p || HexDigit(data_[q + 1]) < 0 || HexDigit(data_[q + 2]) < 0 ||
            (data_[q + 1] == '0' && data_[q + 2] == '0')) {
          t.type = TokenType::kError;
          return t;
        }
        q += 2;
      }
      t.begin = pos_ + 1;
      t.end = p;
      pos_ = p;
      t.type = TokenType::kName;
      return t;
    }
    case '(': return LiteralString();
    case '<':
      // One more byte is needed to tell a hex string from "<<".
      if (pos_ + 1 >= size_) {
        t.type = TokenType::kNeedMore;
        return t;
      }
      if (data_[pos_ + 1] == '<') {
        pos_ += 2;
        t.end = pos_;
        t.type = TokenType::kDictOpen;
        return t;
      }
      // The content of a hex string is not checked; only its closing '>' matters, as ReadValue
      // keeps no string bytes.
      for (std::size_t p = pos_ + 1; p < size_; ++p) {
        if (data_[p] == '>') {
          pos_ = p + 1;
          t.end = pos_;
          t.type = TokenType::kString;
          return t;
        }
      }
      t.type = TokenType::kNeedMore;
      return t;
    case '>':
      if (pos_ + 1 >= size_) {
        t.type = TokenType::kNeedMore;
        return t;
      }
      if (data_[pos_ + 1] != '>') {
        t.type = TokenType::kError;
        return t;
      }
      pos_ += 2;
      t.end = pos_;
      t.type = TokenType::kDictClose;
      return t;
    case '[':
    case ']':
      ++pos_;
      t.end = pos_;
      t.type = c == '[' ? TokenType::kArrayOpen : TokenType::kArrayClose;
      return t;
    default: break;
  }
  if (!IsRegular(c)) {
    t.type = TokenType::kError;  // ')', '{', '}'
    return t;
  }
  std::size_t p = pos_;
  while (p < size_ && IsRegular(data_[p])) ++p;
  if (p >= size_) {
    t.type = TokenType::kNeedMore;
    return t;
  }
  t.end = p;
  pos_ = p;
  t.type = TokenType::kKeyword;
  return t;
}

// Tokens already read stay consumed when this fails, so a caller that wants to retry after
// kNeedMore must go back to a position it saved.
ParseStatus ReadValue(Lexer& lexer, Value& out) {
  out = Value{};
  const Token t = lexer.Next();
  switch (t.type) {
    case TokenType::kNeedMore: return ParseStatus::kNeedMore;
    case TokenType::kError:
    case TokenType::kArrayClose:
    case TokenType::kDictClose: return ParseStatus::kBad;
    case TokenType::kReal:
    case TokenType::kString: out.kind = Value::Kind::kOther; return ParseStatus::kOk;
    case TokenType::kKeyword: {
      // true, false, null; anything else (obj, R, stream, ...) cannot stand as a value.
      const std::string_view word = lexer.Text(t);
      if (word != "true" && word != "false" && word != "null") return ParseStatus::kBad;
      out.kind = Value::Kind::kOther;
      return ParseStatus::kOk;
    }
    case TokenType::kName:
      out.kind = Value::Kind::kName;
      out.begin = t.begin;
      out.end = t.end;
      out.escaped = t.escaped;
      return ParseStatus::kOk;
    case TokenType::kInt: {
      out.kind = Value::Kind::kInt;
      out.number = t.number;
      // Only the tokens that follow show whether this is a number or a reference. "12 0 R" gives
      // number 12 and gen 0; for "1 2 1" the lexer returns to just after the first 1, so the
      // others are read as values of their own.
      const std::size_t after = lexer.Position();
      const Token gen = lexer.Next();
      if (gen.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
      if (gen.type == TokenType::kInt) {
        const Token r = lexer.Next();
        if (r.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
        if (lexer.IsKeyword(r, "R")) {
          out.kind = Value::Kind::kRef;
          out.gen = gen.number;
          return ParseStatus::kOk;
        }
      }
      lexer.Seek(after);
      return ParseStatus::kOk;
    }
    case TokenType::kArrayOpen:
    case TokenType::kDictOpen: {
      out.kind = t.type == TokenType::kArrayOpen ? Value::Kind::kArray : Value::Kind::kDict;
      out.begin = t.begin;
      // Skip to the matching bracket with a counter, not by recursion.
      TokenType closers[kMaxNesting];
      int depth = 0;
      closers[depth++] =
          t.type == TokenType::kArrayOpen ? TokenType::kArrayClose : TokenType::kDictClose;
      while (depth > 0) {
        const Token inner = lexer.Next();
        switch (inner.type) {
          case TokenType::kNeedMore: return ParseStatus::kNeedMore;
          case TokenType::kError: return ParseStatus::kBad;
          case TokenType::kArrayOpen:
          case TokenType::kDictOpen:
            // The outermost bracket takes the first slot, so 64 open levels are accepted and a
            // 65th is refused before it could write past the array.
            if (depth >= kMaxNesting) return ParseStatus::kBad;
            closers[depth++] = inner.type == TokenType::kArrayOpen ? TokenType::kArrayClose
                                                                   : TokenType::kDictClose;
            break;
          case TokenType::kArrayClose:
          case TokenType::kDictClose:
            // Brackets must close in the order they opened, so "[ << ] >>" is bad even though its
            // counts balance.
            if (inner.type != closers[depth - 1]) return ParseStatus::kBad;
            --depth;
            break;
          case TokenType::kKeyword:
            if (lexer.IsKeyword(inner, "obj") || lexer.IsKeyword(inner, "endobj") ||
                lexer.IsKeyword(inner, "stream")) {
              return ParseStatus::kBad;  // an unclosed bracket ran into the next object
            }
            break;
          default: break;
        }
      }
      out.end = lexer.Position();
      return ParseStatus::kOk;
    }
  }
  return ParseStatus::kBad;
}

// The result is usable only after kOk: an entry is counted before its value is read, so a failed
// parse leaves a partial one behind.
ParseStatus Dict::Parse(Lexer& lexer) {
  count_ = 0;
  for (;;) {
    const Token key = lexer.Next();
    if (key.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
    if (key.type == TokenType::kDictClose) return ParseStatus::kOk;
    // The closing bracket is tested first, so exactly kMaxEntries keys still parse and one more is
    // bad.
    if (key.type != TokenType::kName || count_ >= kMaxEntries) return ParseStatus::kBad;
    Entry& e = *new (storage_ + sizeof(Entry) * static_cast<std::size_t>(count_++)) Entry{};
    e.key = lexer.Text(key);
    e.escaped = key.escaped;
    const ParseStatus s = ReadValue(lexer, e.value);
    if (s != ParseStatus::kOk) return s;
  }
}

// Goes through all entries to notice repeats and returns the last match. `ambiguous` is set but
// never cleared here, so the caller must start it as false and can share it across several
// lookups.
const Value* Dict::Find(std::string_view key, bool& ambiguous) const {
  const Value* found = nullptr;
  const Entry* entries = Entries();
  for (int i = 0; i < count_; ++i) {
    if (!NameEquals(entries[i].key, entries[i].escaped, key)) continue;
    if (found != nullptr) ambiguous = true;
    found = &entries[i].value;
  }
  return found;
}

bool Dict::Has(std::string_view key) const {
  const Entry* entries = Entries();
  for (int i = 0; i < count_; ++i) {
    if (NameEquals(entries[i].key, entries[i].escaped, key)) return true;
  }
  return false;
}

bool ReadIntArray(const std::uint8_t* data, const Value& array, std::int64_t* out,
                  std::size_t capacity, std::size_t& count) {
  count = 0;
  if (array.kind != Value::Kind::kArray) return false;
  // The range includes both brackets: "[1 2 1]" at 10 has begin 10 and end 17, so lexing starts at
  // 11 and the closing bracket is the last byte in view. `data` must be the buffer the value was
  // parsed from.
  Lexer lexer(data, array.end, array.begin + 1);
  for (;;) {
    const Token t = lexer.Next();
    if (t.type == TokenType::kArrayClose) return true;
    // On failure `count` and `out` hold the integers read so far. A full array is still accepted
    // if the next token is the closing bracket.
    if (t.type != TokenType::kInt || count >= capacity) return false;
    out[count++] = t.number;
  }
}

}  // namespace quorvel::engines
