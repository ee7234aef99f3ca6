#pragma once

#include <nlohmann/json.hpp>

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

// The indented text of a JSON state file. Texts from outside (application and context names) may hold bytes
// that are not UTF-8; they are written with a replacement character rather than refused with an exception.
inline std::string stateJSONText(const nlohmann::json& json) {
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nookery
