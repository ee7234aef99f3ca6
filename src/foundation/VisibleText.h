#pragma once

#include <string>
#include <string_view>

namespace nookery {

// The text as it can be echoed inside a line written for a person (a terminal, a message): every character that
// would act instead of showing is written as an escape. C0 controls and DEL become "\n", "\t", "\r" or "\xHH";
// C1 controls and the bidirectional embeddings, overrides and isolates (which reorder the text around them) become
// "\uHHHH"; a byte that is no part of UTF-8 becomes "\xHH". Everything else is kept as it is.
std::string visibleText(std::string_view text);

// A text of several lines as it can be echoed: each line as visibleText makes it, the line breaks kept.
std::string visibleLines(std::string_view text);

}  // namespace nookery
