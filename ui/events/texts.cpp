#include "ui/events/texts.h"

#include <charconv>
#include <cstring>

namespace quorvel::ui {

std::size_t TextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

Text Concat(std::initializer_list<const char*> texts) {
  std::size_t total = 0;
  for (const char* text : texts) total += TextLength(text);
  Text block(new char[total + 1]);
  char* out = block.get();
  for (const char* text : texts) {
    const std::size_t length = TextLength(text);
    if (length != 0) std::memcpy(out, text, length);
    out += length;
  }
  *out = '\0';
  return block;
}

Text Digits(std::int32_t number) {
  // to_chars rather than snprintf: the C runtime's formatted printing, floating point and all,
  // would be most of what the windowed program takes from the C runtime.
  char digits[16] = {};
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits - 1, number);
  return Concat({written.ec == std::errc{} ? digits : ""});
}

}  // namespace quorvel::ui
