#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nookery {

// The simulated host keeps each small piece of state (a network name, an authorization status, a machine
// name) as text in a file of its own, so that a person can read and change it with an editor.

// The file's bytes, whole; none when the file cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Writes the bytes in place of the file's, creating the folder.
void writeWholeFile(const std::filesystem::path& file, const std::string& bytes);

// The file's text without its trailing line breaks; none when the file cannot be read.
std::optional<std::string> readStateText(const std::filesystem::path& file);

// Writes the text, creating the folder; none removes the file.
void writeStateText(const std::filesystem::path& file, const std::optional<std::string>& text);

}  // namespace nookery
