// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/FastPageSizes.h"

#include <utility>

namespace quorvel::engines {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Beyond 15 digits an integer part may not be a double exactly, and poppler reads long
// integers through other types: such numbers are not box entries anyone writes.
constexpr int kMaxIntegerDigits = 15;

}  // namespace

bool ReadPdfNumber(std::string_view text, double& out) {
  std::size_t p = 0;
  bool negative = false;
  if (p < text.size() && text[p] == '-') {
    negative = true;
    ++p;
  }
  double value = 0;
  int digits = 0;
  std::int64_t whole = 0;
  for (; p < text.size() && IsDigit(text[p]); ++p) {
    if (++digits > kMaxIntegerDigits) return false;
    whole = whole * 10 + (text[p] - '0');
  }
  value = static_cast<double>(whole);
  if (p < text.size() && text[p] == '.') {
    ++p;
    // Digit by digit with a falling scale, as poppler does: not always the nearest
    // double to the decimal, but the one poppler has.
    double scale = 0.1;
    for (; p < text.size() && IsDigit(text[p]); ++p) {
      ++digits;
      value = value + scale * (text[p] - '0');
      scale *= 0.1;
    }
  }
  if (p != text.size() || digits == 0) return false;
  out = negative ? -value : value;
  return true;
}

bool ReadPdfBox(const std::uint8_t* data, const Value& array, PdfBox& out) {
  if (array.kind != Value::Kind::kArray) return false;
  Lexer lexer(data, array.end, array.begin + 1);
  double v[4];
  for (double& n : v) {
    const Token t = lexer.Next();
    if (t.type != TokenType::kInt && t.type != TokenType::kReal) return false;
    if (!ReadPdfNumber(lexer.Text(t), n)) return false;
  }
  if (lexer.Next().type != TokenType::kArrayClose) return false;
  if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) return false;
  out = PdfBox{v[0], v[1], v[2], v[3]};
  if (out.x1 > out.x2) std::swap(out.x1, out.x2);
  if (out.y1 > out.y2) std::swap(out.y1, out.y2);
  return true;
}

bool ClipBox(const PdfBox& crop, const PdfBox& media, PdfBox& out) {
  out.x1 = crop.x1 < media.x1 ? media.x1 : crop.x1;
  out.y1 = crop.y1 < media.y1 ? media.y1 : crop.y1;
  out.x2 = crop.x2 > media.x2 ? media.x2 : crop.x2;
  out.y2 = crop.y2 > media.y2 ? media.y2 : crop.y2;
  return out.x2 - out.x1 > 0 && out.y2 - out.y1 > 0;
}

}  // namespace quorvel::engines
