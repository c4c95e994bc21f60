// The stop words: small words a player may type that carry no meaning for a command
// ("GET THE BALL FROM THE BAG" reaches the handler as BALL BAG).
//
// Thread safety: the word set is made on first use and only read afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veskar::cmd::internal {

// Whether word is a stop word, in any case.
bool IsStopWord(std::string_view word);

// The words without the stop words, in their order; case-insensitive.
std::vector<std::string> RemoveStopWords(std::vector<std::string> words);

}  // namespace veskar::cmd::internal
