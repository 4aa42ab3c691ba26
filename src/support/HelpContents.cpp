// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HelpContents.h"

#include "support/CellNumber.h"

namespace quorvel {

namespace {

// Turns the contents text into a list of topics in the order of its lines, and finds a topic by
// its context number. The parser takes words off the front of each line with NextWord, so what
// remains after the number and the file is the title. A carriage return counts as a blank, so
// lines ending in CR LF read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view NextWord(std::string_view& rest) {
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// Topics stay inside the help folder: no folders, no "..", no hidden files.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

}  // namespace

std::vector<HelpTopic> ParseHelpContents(std::string_view text) {
  std::vector<HelpTopic> topics;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline `end` is npos, and the rest of the text is the last line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    const std::string_view number = NextWord(line);
    if (number.empty() || number.front() == '#') continue;
    const std::string_view file = NextWord(line);
    if (!IsPlainFileName(file)) continue;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    HelpTopic topic;
    // A word that does not start with a number also gives 0, so its topic has no context either.
    topic.context = number == "-" ? 0 : static_cast<int>(AtoiCell(number));
    topic.file = std::string(file);
    topic.title = line.empty() ? topic.file : std::string(line);
    topics.push_back(std::move(topic));
  }
  return topics;
}

const HelpTopic* TopicForContext(const std::vector<HelpTopic>& topics, int context) {
  // 0 marks topics without a context, so it must not match the first of them. Where two topics
  // share a number, the earlier line wins.
  if (context == 0) return nullptr;
  for (const HelpTopic& topic : topics) {
    if (topic.context == context) return &topic;
  }
  return nullptr;
}

}  // namespace quorvel
