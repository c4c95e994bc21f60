#include "cmd/internal/stop_words.h"

#include <algorithm>
#include <utility>

#include "text/text.h"

namespace veskar::cmd::internal {
namespace {

const text::Dictionary& StopWords() {
  static const text::Dictionary* words = new text::Dictionary{
      "a", "an", "from", "in", "into", "of", "out", "some", "the", "to", "with"};
  return *words;
}

}  // namespace

bool IsStopWord(std::string_view word) { return StopWords().Contains(word); }

std::vector<std::string> RemoveStopWords(std::vector<std::string> words) {
  std::erase_if(words, [](const std::string& w) { return IsStopWord(w); });
  return words;
}

}  // namespace veskar::cmd::internal
