// Running the project's own build.
#include "tests/support/build.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/streams.h"

namespace {

// Within single quotes the shell leaves all but the quote itself alone. A quote therefore closes
// the text, follows escaped and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& word) {
    std::string text = "'";
    for (const char character : word) {
        text += character == '\'' ? "'\\''" : std::string(1, character);
    }
    return text + "'";
}

Image build(const std::vector<std::string>& arguments) {
    const CommandResult result = run_make(image_folder(), arguments);
    if (!result.succeeded) {
        throw std::runtime_error("the build failed:\n" + result.output);
    }
    return Image(image_folder());
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += shell_quoted(word) + ' ';
    }
    // The redirection stays outside the quotes so that the shell acts on it.
    FILE* pipe = popen((line + "2>&1").c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("can't run " + line);
    }
    std::string output;
    // An int, so that a byte of 0xFF isn't taken for EOF. Reading to the end before pclose keeps a
    // command with much output from blocking on a full pipe.
    for (int character; (character = std::fgetc(pipe)) != EOF;) {
        output += static_cast<char>(character);
    }
    return {pclose(pipe) == 0, output};
}

std::vector<std::string> make_command(const Path& output_folder,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment) {
    std::vector<std::string> words = {"env"};
    // A make that runs the tests hands its flags and variables down. A KERNEL or PAYLOAD from
    // there would slip into builds that pass neither, such as builtin_image.
    for (const char* name : {"MAKEFLAGS", "MAKELEVEL", "KERNEL", "PAYLOAD"}) {
        words.insert(words.end(), {"-u", name});
    }
    words.push_back("VANDREL_NO_INSTALL=1");
    // env takes its words in order, so a caller can set again what was unset above.
    words.insert(words.end(), environment.begin(), environment.end());
    words.insert(words.end(), {"make", "-j8", "O=" + output_folder.string()});
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

CommandResult run_make(const Path& output_folder, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    return run_command(make_command(output_folder, arguments, environment));
}

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    // A std::string can't be made from a null pointer, so a missing variable must be caught first.
    if (!value) {
        throw std::runtime_error(std::string(name) + " is not set; run the tests with make test");
    }
    return value;
}

Path scratch(const std::string& name) {
    const Path folder = setting("VANDREL_SCRATCH");
    std::filesystem::create_directories(folder);
    return folder / name;
}

Path write_scratch(const std::string& name, const Bytes& content) {
    const Path path = scratch(name);
    std::ofstream file(path, std::ios::binary);
    // Set after the open, this throws at once if the open failed. The explicit close then reports
    // a failed flush, which the destructor would swallow, and leaves make a complete file to read.
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.write(reinterpret_cast<const char*>(content.data()), content.size());
    file.close();
    return path;
}

Path image_folder() {
    return scratch("image");
}

Image builtin_image() {
    return build({});
}

Image image_of_kernel(const Bytes& kernel) {
    return build({"KERNEL=" + write_scratch("kernel.bin", kernel).string()});
}

Image image_of_payload(const Bytes& payload) {
    return build({"PAYLOAD=" + write_scratch("payload.lzma", payload).string()});
}

Image image_patched_to(const Bytes& payload) {
    // With lc 8, the build can't decode it, and so takes any length.
    Bytes stand_in = with_size(Bytes(payload.size()), 1);
    stand_in[0] = Properties{.lc = 8}.byte();
    Image image = image_of_payload(stand_in);
    image.patch_payload(0, payload);
    return image;
}
