// The build: the files that it makes, and the input that it refuses.
#include "tests/support/build.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/support/machine.h"
#include "tests/support/streams.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using board::read_file;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::string kernel_in(const std::string& name, const Bytes& content) {
    return "KERNEL=" + write_scratch(name, content).string();
}

std::string payload_in(const std::string& name, const Bytes& content) {
    return "PAYLOAD=" + write_scratch(name, content).string();
}

Bytes payload_of(const Image& image) {
    return {image.bytes().end() - image.memory_map().payload.size(), image.bytes().end()};
}

std::vector<std::string> outputs_in(const Path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_directory()) {
            names.push_back(entry.path().filename());
        }
    }
    return names;
}

// The lines of a tool's output in which `pattern` occurs.
std::vector<std::string> lines_with(const std::string& pattern, const std::string& text) {
    const std::regex regex(pattern);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (std::regex_search(line, regex)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The whole file, put together from the ELF format's tables.
Bytes expected_boot_image(const Bytes& flat) {
    Bytes file;
    const auto text = [&](const std::string& bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    };
    const auto words = [&](std::initializer_list<uint32_t> values) {
        for (const uint32_t value : values) {
            const Bytes bytes = little_endian(value, 4);
            file.insert(file.end(), bytes.rbegin(), bytes.rend());
        }
    };
    const uint32_t size = flat.size();
    const uint32_t symtab = (0x1000 + size + 3) & ~3;
    const uint32_t strtab = symtab + 96;
    const uint32_t shstrtab = strtab + 81;
    const uint32_t sections = shstrtab + 33 + 2;

    words({0x7F454C46, 0x01020100, 0, 0, 2 << 16 | 8, 1, kernel_base, 52, sections, 0});
    words({52 << 16 | 32, 1 << 16 | 40, 5 << 16 | 4});
    words({1, 0x1000, kernel_base, kernel_base, size, size, 5, 0x1000});
    file.resize(0x1000);
    file.insert(file.end(), flat.begin(), flat.end());
    file.resize(symtab);
    words({0, 0, 0, 0});
    words({0, kernel_base, 0, 0x03000001});
    words({1, kernel_base, 0, 0x10000001});
    words({9, size, 0, 0x1000FFF1});
    words({33, kernel_base, 0, 0x10000001});
    words({58, kernel_base + size, 0, 0x10000001});
    text("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0"s);
    text("\0.symtab\0.strtab\0.shstrtab\0.text\0"s);
    file.resize(sections + 40);
    words({27, 1, 6, kernel_base, 0x1000, size, 0, 0, 1, 0});
    words({1, 2, 0, 0, symtab, 96, 3, 2, 4, 16});
    words({9, 3, 0, 0, strtab, 81, 0, 0, 1, 0});
    words({17, 3, 0, 0, shstrtab, 33, 0, 0, 1, 0});
    return file;
}

TEST(BootImage, HasItsLayoutToTheByteAndEndsWithThePayload) {
    for (const size_t size : {13, 14, 15, 16}) {
        const Bytes payload = with_size(noise(size), 1);
        const uint32_t loader_size = image_of_payload(payload).memory_map().loader.size();
        const Bytes flat = read_file(image_folder() / "loader.bin");
        EXPECT_EQ(read_file(image_folder() / "loader.elf"), expected_boot_image(flat));
        EXPECT_EQ(Bytes(flat.begin() + loader_size, flat.end()), payload);
        EXPECT_EQ(loader_size % 4, 0u);
    }
}

TEST(BootImage, KeepsItsCodeAndStringsWithin5644Bytes) {
    EXPECT_LE(builtin_image().memory_map().loader.size(), 5644u);
}

TEST(BootImage, HoldsOnlyPlainIntegerCodeAndADecoderThatCallsNothing) {
    builtin_image();
    const auto disassemble = [](const std::string& what) {
        const CommandResult result =
            run_command({setting("CROSS_COMPILE") + "objdump", what, "--no-show-raw-insn",
                         image_folder() / "loader.debug.elf"});
        EXPECT_THAT(result.output, HasSubstr("<decode_payload>:"));
        return result.output;
    };
    // Floating point, what MIPS32 release 2 doesn't know, branch-likely, and others' registers.
    EXPECT_THAT(lines_with(R"(\$f\d|\t\w*c1\w*\t|:\t(0x|\.word)|\tb\w*[qezt]l\t|\b(gp|k0|k1)\b)",
                           disassemble("--disassemble")),
                IsEmpty());
    EXPECT_THAT(lines_with(R"(\t(j(?!r\tra)\w*|b\w*al)\t(?!.*<decode_payload\+))",
                           disassemble("--disassemble=decode_payload")),
                testing::AllOf(Not(IsEmpty()), testing::Each(HasSubstr("<data_error_exit>"))));
}

TEST(Build, WritesTheTrueSizeIntoAKernelsHeaderAndIntoAnOpenOne) {
    const Bytes kernel = sample_kernel(70'000);
    const Bytes packed = payload_of(image_of_kernel(kernel));
    EXPECT_EQ(packed[0], (Properties{1, 2, 2}.byte()));
    EXPECT_EQ(packed, with_size(packed, kernel.size()));

    // The build must be as blind as the loader to a small dictionary size and to padding.
    Bytes padded = compress(kernel, {3, 0, 2}, EndMarker::with);
    padded.resize(padded.size() + 200'000);
    EXPECT_EQ(payload_of(image_of_payload(with_size(padded, open_size))), padded);
}

TEST(Build, EndsWithTheSizesAndTheMemoryThatIsNeeded) {
    const Bytes payload = with_size(StreamWriter({8, 4, 4}).literals("abc").payload(), room_size);
    const CommandResult result = run_make(image_folder(), {payload_in("large model", payload)});
    ASSERT_TRUE(result.succeeded) << result.output;

    const board::MemoryMap map = Image(image_folder()).memory_map();
    const auto line = [](const std::string& name, size_t bytes) {
        return ContainsRegex(name + " +" + std::to_string(bytes) + " bytes");
    };
    EXPECT_THAT(
        result.output,
        testing::AllOf(line("kernel", room_size), line("payload", payload.size()),
                       line("loader", map.loader.size()),
                       line("memory", map.workspace.end - 0x80000000), HasSubstr("37 MiB")));
}

TEST(Build, RefusesWhatCouldNotBootAndLeavesNoImage) {
    const Bytes sound = compress(sample_kernel(1000), {}, EndMarker::with);
    const Bytes open = with_size(sound, open_size);
    const Bytes huge(room_size + 1);
    Bytes bad_properties = sound;
    bad_properties[0] = 225;
    Bytes too_long = sound;
    too_long.resize(room_size - builtin_image().memory_map().loader.size() + 1);

    const struct {
        std::vector<std::string> arguments;
        std::string advice;
    } cases[] = {
        {{"KERNEL=no such file"}, "'no such file' is missing"},
        {{"PAYLOAD=boot"}, "not a readable file"},
        {{"KERNEL="}, "set but empty"},
        {{kernel_in("k", {1}), payload_in("p", sound)}, "only one"},
        {{kernel_in("empty", {})}, "is empty"},
        {{kernel_in("elf", {0x7F, 'E', 'L', 'F', 1})}, "objcopy -O binary"},
        {{kernel_in("huge", huge)}, "too large"},
        {{payload_in("claims", with_size(sound, room_size + 1))}, "too large"},
        {{payload_in("hides", with_size(compress(huge, {}, EndMarker::with), open_size))},
         "too large"},
        {{payload_in("short", Bytes(12))}, "13 bytes"},
        {{payload_in("properties", bad_properties)}, "properties byte"},
        {{payload_in("cut", {open.begin(), open.end() - 1})}, "does not decode"},
        {{payload_in("long", too_long)}, "link base"},
        {{"CROSS_COMPILE=no-such-"}, "no-such-g++ not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        builtin_image();
        const CommandResult result = run_make(image_folder(), c.arguments);
        EXPECT_FALSE(result.succeeded);
        EXPECT_THAT(lines_with(R"(^(?!make: \*\*\*))", result.output),
                    testing::ElementsAre(HasSubstr(c.advice)));
        EXPECT_THAT(outputs_in(image_folder()), IsEmpty());
    }
}

TEST(Build, NeverGivesAStaleImage) {
    for (const uint32_t seed : {1, 2}) {
        for (const char* name : {"same name", "other name"}) {
            const Bytes kernel = sample_kernel(1000, seed + 10 * name[0]);
            const std::string argument = kernel_in(name, kernel);
            fs::last_write_time(scratch(name),
                                fs::last_write_time("Makefile") - std::chrono::days(9));
            ASSERT_TRUE(run_make(image_folder(), {argument}).succeeded);
            EXPECT_TRUE(Machine(Image(image_folder())).unpacks(kernel));
        }
    }
}

TEST(Build, LeavesNothingHalfWrittenWhenItIsKilled) {
    const Bytes expected = builtin_image().bytes();
    const Path folder = scratch("killed");
    fs::create_directories(folder);
    for (const char* seconds : {"0.1", "0.2", "0.3", "0.4", "0.6", "0.8"}) {
        std::vector<std::string> words = make_command(folder, {});
        words.insert(words.begin(), {"timeout", "--signal=KILL", seconds});
        run_command(words);
        if (fs::exists(folder / "loader.elf")) {
            EXPECT_EQ(Image(folder).bytes(), expected);
        }
    }
    ASSERT_TRUE(run_make(folder, {}).succeeded);
    EXPECT_EQ(Image(folder).bytes(), expected);
}

TEST(Build, NeitherInterpretsNorChangesItsInput) {
    const std::string name = "-a b'c\"d;$(error make ran it)`exit`$$x*#%\\\n.bin";
    const Bytes kernel = sample_kernel(1000);
    const Bytes open = with_size(compress(kernel, {}, EndMarker::with), open_size);
    for (const auto& [variable, content] : {std::pair{"KERNEL="s, kernel}, {"PAYLOAD=", open}}) {
        const Path input = write_scratch(name, content);
        const CommandResult result = run_make(image_folder(), {variable + input.string()});
        ASSERT_TRUE(result.succeeded) << result.output;
        EXPECT_TRUE(Machine(Image(image_folder())).unpacks(kernel));
        EXPECT_EQ(read_file(input), content);
    }

    const Path output = image_folder() / "loader.bin";
    const Bytes before = read_file(output);
    EXPECT_FALSE(run_make(image_folder(), {"KERNEL=" + output.string()}).succeeded);
    EXPECT_EQ(read_file(output), before);
    EXPECT_THAT(outputs_in(image_folder()), testing::ElementsAre("loader.bin"));

    EXPECT_THAT(run_make(scratch("a;b"), {}).output, HasSubstr("plainer folder name"));
}

TEST(Build, GivesTheSameFileFromAnyFolderAndWritesOnlyIntoItsOwn) {
    const std::string kernel = "KERNEL=" + fs::absolute(write_scratch("k", noise(99))).string();
    ASSERT_TRUE(run_make(image_folder(), {kernel}).succeeded);

    const Path copy = scratch("another checkout");
    fs::create_directories(copy);
    for (const char* part : {"Makefile", "boot", "console", "decompress", "scripts"}) {
        fs::copy(part, copy / part, fs::copy_options::recursive);
    }
    const auto listing = [&] { return run_command({"find", copy}).output; };
    const std::string before = listing();

    const Path folder = "../elsewhere";
    const Path prefix = setting("CROSS_COMPILE");
    const std::string toolchain =
        "CROSS_COMPILE=" + (prefix.has_parent_path() ? fs::absolute(prefix) : prefix).string();
    const CommandResult result =
        run_make(folder, {"-C", copy, kernel, toolchain, "XZ_OPT=--version"});
    ASSERT_TRUE(result.succeeded) << result.output;
    EXPECT_EQ(read_file(copy / folder / "loader.elf"), read_file(image_folder() / "loader.elf"));
    EXPECT_EQ(listing(), before);
}

TEST(MakeRun, ShowsTheConsoleAndFailsUnlessTheKernelIsEntered) {
    const CommandResult good = run_make(image_folder(), {"run"});
    EXPECT_TRUE(good.succeeded);
    EXPECT_THAT(good.output, ContainsRegex("80060000\\.\\.\\.\n\nBuilt-in kernel.*was entered"));

    // A raw kernel begins with zeros. Taken for a payload, it unpacks to nothing.
    const CommandResult loop = run_make(image_folder(), {"run", payload_in("raw", Bytes(1000))});
    EXPECT_FALSE(loop.succeeded);
    EXPECT_THAT(loop.output, ContainsRegex("warning: .*size of 0.*was not entered"));

    const Bytes faulty = with_size(StreamWriter().short_rep().payload(), 1);
    const CommandResult bad = run_make(image_folder(), {"run", payload_in("faulty", faulty)});
    EXPECT_FALSE(bad.succeeded);
    EXPECT_THAT(bad.output, ContainsRegex("System halted!.*was not entered"));
}

}  // namespace
