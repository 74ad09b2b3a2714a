// Running the project's own build, which makes every image that the tests boot.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "board/image.h"

using board::Bytes;
using board::Image;
using Path = std::filesystem::path;

struct CommandResult {
    bool succeeded;
    std::string output;  // standard output and standard error together
};

CommandResult run_command(const std::vector<std::string>& words);

// The words that run make in the project's folder, with none of the caller's make variables.
std::vector<std::string> make_command(const Path& output_folder,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment = {});
CommandResult run_make(const Path& output_folder, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {});

// A variable that `make test` sets.
std::string setting(const char* name);

// A path in the tests' own folder.
Path scratch(const std::string& name);
Path write_scratch(const std::string& name, const Bytes& content);

// These throw if the build fails. Each leaves its files in image_folder().
Image builtin_image();
Image image_of_kernel(const Bytes& kernel);
Image image_of_payload(const Bytes& payload);
// For a payload that the build would refuse: links another of its length, and patches the image.
Image image_patched_to(const Bytes& payload);
Path image_folder();
