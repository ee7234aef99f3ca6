#pragma once

#include <string>
#include <string_view>

namespace nookery {

// The text of the "file" URL of an absolute path: "file://" and the path, every byte other than letters, digits
// and the characters a URL path keeps as they are (! $ & ' ( ) * + , - . / : = @ _ ~) percent-escaped in upper
// case. The one form the program writes a local file's URL in, so that the same file always has the same text.
std::string fileURLText(std::string_view absolutePath);

}  // namespace nookery
