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

// Writes the file at once and returns the argument that hands it to make.
std::string kernel_in(const std::string& name, const Bytes& content) {
    return "KERNEL=" + write_scratch(name, content).string();
}

std::string payload_in(const std::string& name, const Bytes& content) {
    return "PAYLOAD=" + write_scratch(name, content).string();
}

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Gives words the byte order of the board's code: little_endian puts the lowest byte first, and
// reading it backwards turns 0x42000020 into 42 00 00 20.
Bytes big_endian(const std::vector<uint32_t>& words) {
    Bytes bytes;
    for (const uint32_t word : words) {
        const Bytes reversed = little_endian(word, 4);
        bytes.insert(bytes.end(), reversed.rbegin(), reversed.rend());
    }
    return bytes;
}

// Changes its own copy, so callers can damage one stream in several ways. An offset past the end
// throws.
Bytes with_byte(Bytes bytes, size_t offset, uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

// The payload is the last part of the image, so its size is enough to find it from the end.
Bytes payload_of(const Image& image) {
    return {image.bytes().end() - image.memory_map().payload.size(), image.bytes().end()};
}

// Subfolders are skipped, and the names come in no fixed order, so callers compare against at most
// one name.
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
    // The offsets are worked out first, because the ELF header names the section table's place
    // long before that table is written.
    Bytes file;
    const auto text = [&](const std::string& bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    };
    const auto words = [&](const std::vector<uint32_t>& values) {
        file = joined(file, big_endian(values));
    };
    const uint32_t size = flat.size();
    // Rounds the end of the image up to a multiple of 4: for a size of 5, 0x1005 becomes 0x1008.
    const uint32_t symtab = (0x1000 + size + 3) & ~3;
    // 96 bytes are six symbols of 16 bytes each.
    const uint32_t strtab = symtab + 96;
    const uint32_t shstrtab = strtab + 81;
    // The tables from symtab on take 96 + 81 + 33 = 210 bytes, so 2 more always bring the section
    // headers back to a multiple of 4.
    const uint32_t sections = shstrtab + 33 + 2;

    // A 32-bit big-endian executable for MIPS, entered at the kernel base. Its one program header
    // follows at 52, right after this header.
    words({0x7F454C46, 0x01020100, 0, 0, 2 << 16 | 8, 1, kernel_base, 52, sections, 0});
    words({52 << 16 | 32, 1 << 16 | 40, 5 << 16 | 4});
    // The one segment to load, readable and executable. It starts at 0x1000 in the file, which the
    // resize below fills up to with zeros.
    words({1, 0x1000, kernel_base, kernel_base, size, size, 5, 0x1000});
    file.resize(0x1000);
    file.insert(file.end(), flat.begin(), flat.end());
    file.resize(symtab);
    words({0, 0, 0, 0});
    words({0, kernel_base, 0, 0x03000001});
    words({1, kernel_base, 0, 0x10000001});
    // The size is this symbol's value, not an address, so its section index is 0xFFF1, which ELF
    // keeps for absolute symbols.
    words({9, size, 0, 0x1000FFF1});
    words({33, kernel_base, 0, 0x10000001});
    words({58, kernel_base + size, 0, 0x10000001});
    // The suffix s keeps the zeros inside the literal. The symbols above point to names by their
    // offset here: "startup" begins at 1 and takes 8 bytes with its zero, so the next name begins
    // at 9.
    text("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0"s);
    text("\0.symtab\0.strtab\0.shstrtab\0.text\0"s);
    // The first section header is the empty one that ELF asks for, 40 zero bytes.
    file.resize(sections + 40);
    words({27, 1, 6, kernel_base, 0x1000, size, 0, 0, 1, 0});
    // The 3 names the section that holds the symbols' names, and the 2 is the first global symbol:
    // the empty one and the section's own come before it.
    words({1, 2, 0, 0, symtab, 96, 3, 2, 4, 16});
    words({9, 3, 0, 0, strtab, 81, 0, 0, 1, 0});
    words({17, 3, 0, 0, shstrtab, 33, 0, 0, 1, 0});
    return file;
}

TEST(BootImage, HasItsLayoutToTheByteAndEndsWithThePayload) {
    // Four lengths in a row give the flat image every remainder by 4, so each possible gap before
    // the symbol table is tried.
    for (const size_t padding : {0, 1, 2, 3}) {
        const Bytes payload = joined(compress({1}), noise(padding));
        // This builds the image, so it has to come before the files are read.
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
    // Called for the files that it leaves in the image folder; the disassembly below reads one of
    // them.
    builtin_image();
    const auto disassemble = [](const std::string& what) {
        const CommandResult result =
            run_command({setting("CROSS_COMPILE") + "objdump", what, "--no-show-raw-insn",
                         image_folder() / "loader.debug.elf"});
        // Without this, an objdump that printed nothing would pass the check for forbidden
        // instructions.
        EXPECT_THAT(result.output, HasSubstr("<decode_payload>:"));
        return result.output;
    };
    // Floating point, what MIPS32 release 2 doesn't know, branch-likely, and others' registers.
    EXPECT_THAT(lines_with(R"(\$f\d|\t\w*c1\w*\t|:\t(0x|\.word)|\tb\w*[qezt]l\t|\b(gp|k0|k1)\b)",
                           disassemble("--disassemble")),
                IsEmpty());
    // Finds jumps and calls that leave the decoder, except its return through ra. The only place
    // they may lead to is data_error_exit, and there must be some, which shows that the pattern
    // still finds them.
    EXPECT_THAT(lines_with(R"(\t(j(?!r\tra)\w*|b\w*al)\t(?!.*<decode_payload\+))",
                           disassemble("--disassemble=decode_payload")),
                testing::AllOf(Not(IsEmpty()), testing::Each(HasSubstr("<data_error_exit>"))));
}

TEST(Build, WritesTheTrueSizeIntoAKernelsHeaderAndIntoAnOpenOne) {
    const Bytes kernel = sample_kernel(70'000);
    const Bytes packed = payload_of(image_of_kernel(kernel));
    // The .lzma format packs lc 1, lp 2 and pb 2 as (2 * 5 + 2) * 9 + 1 = 109.
    EXPECT_EQ(packed[0], (Properties{1, 2, 2}.byte()));
    // Writing the true size in again changes nothing only if the build has already put it there.
    EXPECT_EQ(packed, with_size(packed, kernel.size()));

    // The build must be as blind as the loader to a small dictionary size and to padding.
    Bytes padded = compress(kernel, {3, 0, 2}, EndMarker::with);
    padded.resize(padded.size() + 200'000);
    // The input differs from the expected payload in its open size alone, so the padding and the
    // other header bytes must come through unchanged.
    EXPECT_EQ(payload_of(image_of_payload(with_size(padded, open_size))), padded);
}

TEST(Build, LinksASoundStreamAsItStands) {
    const Bytes kernel = sample_kernel(70'000);
    for (const EndMarker marker : {EndMarker::without, EndMarker::with}) {
        // The low half, 0x11170, is 70000, the true size. The high half is set to show that it
        // neither counts nor gets corrected.
        const Bytes stream = with_size(compress(kernel, {4, 0, 0}, marker), 0xFFFFFFFF'00011170);
        for (const Bytes& padding : {Bytes(), Bytes(200'000), Bytes(9, 0xFF)}) {
            // Byte 1 belongs to the header's dictionary size, which has to stay as odd as it is.
            const Bytes payload = joined(with_byte(stream, 1, 0x77), padding);
            EXPECT_EQ(payload_of(image_of_payload(payload)), payload);
        }
    }
}

TEST(Build, TakesARawKernelThatBeginsLikeAStream) {
    // A header with valid properties and a believable size, and then the zero byte with which a
    // real stream's coded data begins. Only decoding can tell these kernels from streams.
    const Bytes header = with_size(Bytes(header_size + 1), 256);
    for (const Bytes& kernel :
         {Bytes(1000), joined(header, Bytes(1000)), joined(header, noise(1000)),
          joined(with_size(header, open_size), noise(1000))}) {
        EXPECT_TRUE(Machine(image_of_kernel(kernel)).unpacks(kernel));
    }
}

TEST(Build, EndsWithTheSizesAndTheMemoryThatIsNeeded) {
    // The header claims the whole room for three bytes. That gets through because lc + lp is 8 + 4
    // = 12, and above 4 the build doesn't check the stream by decoding it.
    const Bytes payload = with_size(StreamWriter({8, 4, 4}).literals("abc").payload(), room_size);
    const CommandResult result = run_make(image_folder(), {payload_in("large model", payload)});
    ASSERT_TRUE(result.succeeded) << result.output;

    const board::MemoryMap map = Image(image_folder()).memory_map();
    // The names are followed by a run of spaces of any length, so the test doesn't depend on the
    // columns.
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
    const Bytes kernel = sample_kernel(1000);
    const Bytes sound = compress(kernel, {}, EndMarker::with);
    const Bytes unmarked = compress(kernel);
    const Bytes open = with_size(sound, open_size);
    // Here lc + lp is 5, one more than what the build can decode.
    const Bytes wide = StreamWriter({3, 2, 0}).literals("abc").end_marker().payload();
    const Bytes huge(room_size + 1);
    // The zeros pack into a small file with an open size, so only decoding shows that the result
    // exceeds the room.
    const Bytes hides = with_size(compress(joined(huge, kernel), {}, EndMarker::with), open_size);
    const Bytes elf = joined({0x7F, 'E', 'L', 'F'}, huge);
    const Bytes gzip = joined({0x1F, 0x8B, 8}, wide);
    const Bytes headed = joined({0x27, 0x05, 0x19, 0x56}, kernel);
    Bytes too_long = sound;
    // Loader and payload together come to one byte more than the room, though the stream itself is
    // sound.
    too_long.resize(room_size - builtin_image().memory_map().loader.size() + 1);

    // The advice is a regular expression for the one line that the user gets to see. The
    // properties byte 225 is the first invalid one, as the largest values, lc 8, lp 4 and pb 4,
    // give (4 * 5 + 4) * 9 + 8 = 224.
    const struct {
        std::vector<std::string> arguments;
        std::string advice;
        std::vector<std::string> environment{};
    } cases[] = {
        {{"KERNEL=no such file"}, "'no such file' is missing .* in '/"},
        {{}, "'kernel7' .from the environment. is missing", {"KERNEL=kernel7"}},
        {{"PAYLOAD=boot"}, "not a readable file"},
        {{"KERNEL="}, "set but empty"},
        {{kernel_in("k", {1}), payload_in("p", sound)}, "only one"},
        {{kernel_in("empty", {})}, "is empty"},
        {{kernel_in("huge", huge)}, "too large"},

        {{kernel_in("a", elf)}, "an ELF file.*objcopy -O binary"},
        {{kernel_in("b", {0xFD, '7', 'z', 'X', 'Z', 0, 0})}, "an xz file"},
        {{kernel_in("c", {'B', 'Z', 'h', '9'})}, "a bzip2 file"},
        {{payload_in("d", {0x28, 0xB5, 0x2F, 0xFD})}, "a zstd file"},
        {{payload_in("e", gzip)}, "a gzip file"},
        {{payload_in("f", compress(headed))}, "decodes to is .* image header"},
        {{payload_in("twice", compress(sound))}, "decodes to is a .lzma stream"},
        {{kernel_in("open", open)}, "as PAYLOAD="},
        {{kernel_in("unmarked", unmarked)}, "as PAYLOAD="},
        {{kernel_in("hides", hides)}, "as PAYLOAD="},
        {{payload_in("raw", joined(Bytes(1024), kernel))}, "size of 0.*as KERNEL="},
        {{payload_in("code", with_byte(wide, header_size, 0x3C))}, "no .lzma stream.*as KERNEL="},

        {{payload_in("short", Bytes(12))}, "13 bytes"},
        {{payload_in("properties", with_byte(sound, 0, 225))}, "properties byte"},
        {{payload_in("claims", with_size(sound, room_size + 1))}, "too large for"},
        {{payload_in("hides", hides)}, "too large for"},
        {{payload_in("open and cut", {open.begin(), open.end() - 1})}, "is cut short;"},
        {{payload_in("cut", {unmarked.begin(), unmarked.end() - 1})}, "is cut short"},
        {{payload_in("damaged", with_byte(sound, header_size + 1, 0xFF))}, "is damaged"},
        {{payload_in("less", with_size(sound, 999))}, "says 999 bytes, and decodes to 1000"},
        {{payload_in("more", with_size(sound, 1001))}, "says 1001 bytes, and decodes to 1000"},
        {{payload_in("unmarked less", with_size(unmarked, 999))}, "header is too small"},
        {{payload_in("unmarked more", with_size(unmarked, 2000))}, "header is too large"},
        {{payload_in("wide and open", with_size(wide, open_size))}, "lc . lp above 4"},
        {{payload_in("wide and 0", with_size(wide, 0))}, "size of 0"},
        {{payload_in("long", too_long)}, "link base"},
        {{"CROSS_COMPILE=no-such-"}, "no-such-g.. not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Puts a good image in place first, so that the last check shows the failed build removing
        // it.
        builtin_image();
        const CommandResult result = run_make(image_folder(), c.arguments, c.environment);
        EXPECT_FALSE(result.succeeded);
        // Leaves out make's own closing lines. Exactly one line must remain, so a second message
        // or a tool's own complaint fails the case.
        EXPECT_THAT(lines_with(R"(^(?!make: \*\*\*))", result.output),
                    testing::ElementsAre(ContainsRegex(c.advice)));
        EXPECT_THAT(outputs_in(image_folder()), IsEmpty());
    }
}

TEST(Build, NeverGivesAStaleImage) {
    for (const uint32_t seed : {1, 2}) {
        for (const char* name : {"same name", "other name"}) {
            // The name's first letter is part of the seed, so the four kernels differ: 1151 and
            // 1111 in the first round, 1152 and 1112 in the second.
            const Bytes kernel = sample_kernel(1000, seed + 10 * name[0]);
            const std::string argument = kernel_in(name, kernel);
            // The input is made older than the Makefile, so a build that went by file times alone
            // would take the last image for current.
            fs::last_write_time(scratch(name),
                                fs::last_write_time("Makefile") - std::chrono::days(9));
            ASSERT_TRUE(run_make(image_folder(), {argument}).succeeded);
            EXPECT_TRUE(Machine(Image(image_folder())).unpacks(kernel));
        }
    }
}

TEST(Build, MakesAnOutputAfreshThatIsNamedAsTheGoal) {
    uint32_t seed = 0;
    // Three spellings of paths into the image folder, of which make would treat the odd ones as
    // different targets if it compared them as plain text.
    for (const Path& goal : {image_folder() / "loader.bin", image_folder() / "./loader.debug.elf",
                             "." / fs::relative(image_folder()) / "../image/loader.elf"}) {
        // The goal already exists when make is asked for it, so it must be made again from the new
        // kernel.
        builtin_image();
        const Bytes kernel = sample_kernel(1000, ++seed);
        ASSERT_TRUE(run_make(image_folder(), {goal, kernel_in("k", kernel)}).succeeded) << goal;
        EXPECT_TRUE(Machine(Image(image_folder())).unpacks(kernel)) << goal;
    }
    // A goal outside the build's own output folder is refused.
    EXPECT_FALSE(run_make(scratch("other"), {image_folder() / "loader.bin"}).succeeded);
}

// With these, installing is on, every package is missing, and apt-get fails.
std::vector<std::string> with_failing_apt() {
    // Absolute, because a relative entry in PATH would be looked up from whatever folder a tool is
    // started in.
    const Path folder = fs::absolute(scratch("tools"));
    fs::create_directories(folder);
    // With sudo replaced as well, a call through it fails too and can't reach the real apt-get.
    for (const std::string tool : {"apt-get", "dpkg-query", "sudo"}) {
        const std::string script = "#!/bin/sh\necho no packages here\nexit 1\n";
        fs::permissions(write_scratch("tools/" + tool, {script.begin(), script.end()}),
                        fs::perms::owner_all);
    }
    return {"VANDREL_NO_INSTALL=", "PATH=" + folder.string() + ":" + setting("PATH")};
}

TEST(Build, LeavesNoImageWhenInstallingFails) {
    builtin_image();
    // The image from the line above exists when installing fails, and it must be gone afterwards.
    const CommandResult result = run_make(image_folder(), {"run"}, with_failing_apt());
    EXPECT_FALSE(result.succeeded);
    EXPECT_THAT(result.output, HasSubstr("no packages here"));
    EXPECT_THAT(outputs_in(image_folder()), IsEmpty());
}

TEST(Build, TakesOnlyItsDocumentedVariablesFromACaller) {
    const Bytes expected = builtin_image().bytes();
    // Each undocumented variable will point to this folder. The file in it shows whether the build
    // deletes or adds anything there.
    const Path theirs = scratch("theirs");
    fs::create_directories(theirs);
    write_scratch("theirs/file", {1});

    // Every variable that the Makefile sets, so that a new one is tried too.
    const Bytes makefile = read_file("Makefile");
    // Takes the name from a define or from an assignment at the start of a line, with or without
    // override. Only one of the two groups ever matches.
    const std::regex setter(R"(^(?:override )?(?:define ([\w-]+)$|([\w-]+) [:+?]?= .*))");
    const std::regex documented("O|CROSS_COMPILE|HOSTCXX|KERNEL|PAYLOAD|MAKEFLAGS");
    // If the package lists were taken from here, the build would try to install something and fail
    // on the false apt-get.
    std::vector<std::string> arguments = {"PACKAGES=dnsmasq", "image_packages=dnsmasq",
                                          "MAKECMDGOALS=test", "image"};
    std::istringstream lines({makefile.begin(), makefile.end()});
    for (std::string line; std::getline(lines, line);) {
        // A line that sets nothing gives an empty name, since format_no_copy drops the text that
        // doesn't match.
        const std::string name =
            std::regex_replace(line, setter, "$1$2", std::regex_constants::format_no_copy);
        if (!name.empty() && !std::regex_match(name, documented)) {
            arguments.push_back(name + "=" + theirs.string());
        }
    }
    // Proves that the pattern still finds the Makefile's variables; otherwise the test could pass
    // without trying them.
    ASSERT_THAT(arguments, testing::Contains("stage=" + theirs.string()));

    const Path folder = scratch("called");
    const CommandResult result = run_make(folder, arguments, with_failing_apt());
    ASSERT_TRUE(result.succeeded) << result.output;
    EXPECT_EQ(Image(folder).bytes(), expected);
    EXPECT_THAT(outputs_in(theirs), testing::ElementsAre("file"));
}

TEST(Build, LetsTheCommandLineWinOverTheEnvironment) {
    const Bytes payload = compress(sample_kernel(1000));
    // The environment names a kernel that is missing, and the build refuses KERNEL and PAYLOAD
    // together, so this succeeds only if the environment's one is dropped.
    ASSERT_TRUE(run_make(image_folder(), {payload_in("p", payload)}, {"KERNEL=kernel7"}).succeeded);
    EXPECT_EQ(payload_of(Image(image_folder())), payload);
}

TEST(Build, LeavesNothingHalfWrittenWhenItIsKilled) {
    const Bytes expected = builtin_image().bytes();
    const Path folder = scratch("killed");
    fs::create_directories(folder);
    // The folder isn't emptied in between, so each run also has to cope with what the killed one
    // before it left.
    for (const char* seconds : {"0.1", "0.2", "0.3", "0.4", "0.6", "0.8"}) {
        std::vector<std::string> words = make_command(folder, {});
        // A process can't catch KILL, so make gets no chance to clean up.
        words.insert(words.begin(), {"timeout", "--signal=KILL", seconds});
        run_command(words);
        // Having no loader.elf is fine at this point, but one that exists must be complete.
        if (fs::exists(folder / "loader.elf")) {
            EXPECT_EQ(Image(folder).bytes(), expected);
        }
    }
    // What the killed runs left behind must not stop or spoil an ordinary build.
    ASSERT_TRUE(run_make(folder, {}).succeeded);
    EXPECT_EQ(Image(folder).bytes(), expected);
}

TEST(Build, NeitherInterpretsNorChangesItsInput) {
    // Each part would do harm if make or the shell read it: quotes, a make function that stops the
    // build, a command in backticks, a comment sign, and a backslash before a line break.
    const std::string name = "-a b'c\"d;$(error make ran it)`exit`$$x*#%\\\n.bin";
    const Bytes kernel = sample_kernel(1000);
    // With an open size the build has to write the true one, and the check of the input below
    // shows that it does so in a copy.
    const Bytes open = with_size(compress(kernel, {}, EndMarker::with), open_size);
    for (const auto& [variable, content] : {std::pair{"KERNEL="s, kernel}, {"PAYLOAD=", open}}) {
        const Path input = write_scratch(name, content);
        const CommandResult result = run_make(image_folder(), {variable + input.string()});
        ASSERT_TRUE(result.succeeded) << result.output;
        EXPECT_TRUE(Machine(Image(image_folder())).unpacks(kernel));
        EXPECT_EQ(read_file(input), content);
    }

    // An output given as the kernel is refused and kept as it is, although the other outputs are
    // removed as after any failure.
    const Path output = image_folder() / "loader.bin";
    const Bytes before = read_file(output);
    EXPECT_FALSE(run_make(image_folder(), {"KERNEL=" + output.string()}).succeeded);
    EXPECT_EQ(read_file(output), before);
    EXPECT_THAT(outputs_in(image_folder()), testing::ElementsAre("loader.bin"));

    EXPECT_THAT(run_make(scratch("a;b"), {}).output, HasSubstr("plainer folder name"));
}

TEST(Build, GivesTheSameFileFromAnyFolderAndWritesOnlyIntoItsOwn) {
    // The path is absolute because the second build runs in another folder.
    const std::string kernel = "KERNEL=" + fs::absolute(write_scratch("k", noise(99))).string();
    ASSERT_TRUE(run_make(image_folder(), {kernel}).succeeded);

    const Path copy = scratch("another checkout");
    fs::create_directories(copy);
    for (const char* part : {"Makefile", "boot", "console", "decompress", "scripts"}) {
        fs::copy(part, copy / part, fs::copy_options::recursive);
    }
    // Lists names only, so it shows files that were added or removed, not changed content.
    const auto listing = [&] { return run_command({"find", copy}).output; };
    const std::string before = listing();

    // Taken from the copy, where -C moves make, this lies beside the copy and outside the listing.
    const Path folder = "../elsewhere";
    const Path prefix = setting("CROSS_COMPILE");
    // A prefix with a folder in it has to become absolute before -C changes the folder. A bare one
    // must stay bare, so that PATH still finds the tools.
    const std::string toolchain =
        "CROSS_COMPILE=" + (prefix.has_parent_path() ? fs::absolute(prefix) : prefix).string();
    // xz takes options from XZ_OPT, and with this one it would print its version and compress
    // nothing, so the build must not let it through.
    const CommandResult result =
        run_make(folder, {"-C", copy, kernel, toolchain, "XZ_OPT=--version"});
    ASSERT_TRUE(result.succeeded) << result.output;
    EXPECT_EQ(read_file(copy / folder / "loader.elf"), read_file(image_folder() / "loader.elf"));
    EXPECT_EQ(listing(), before);
}

TEST(MakeRun, ShowsTheConsoleAndGivesAVerdict) {
    const auto code = [](const std::string& name, const std::vector<uint32_t>& instructions) {
        return kernel_in(name, big_endian(instructions));
    };
    // With lc 8 the build can't decode the stream, so it lets the false size of 100 bytes pass
    // with a warning, and only the run shows the fault.
    const auto unchecked = [](const std::string& name, const StreamWriter& writer) {
        return payload_in(name, with_size(writer.payload(), 100));
    };
    const StreamWriter wide({8, 0, 0});
    // The kernel that jumps here ends in the loader's own endless loop, which must not be taken
    // for a loader that has done its job.
    const uint32_t spin = builtin_image().symbol("spin_forever").begin;
    // Reaches to the end of the output, so the verdict has to be the last line.
    const std::string done = "\n.board. The loader has done its job[^\n]*\n$";

    // The first case gives CXX only to show that it is ignored, and runs the built-in kernel. The
    // single nop runs on through the memory behind it until it meets the loader.
    const struct {
        std::string argument;
        bool succeeds;
        std::string output;
    } cases[] = {
        {"CXX=" + setting("CROSS_COMPILE") + "g++", true,
         "80060000\\.\\.\\.\n\nBuilt-in kernel.*halted.*" + done},
        {code("wait", {0x42000020}), true, "waits.*" + done},
        {code("break", {0x0000000D}), false, "failed: .*took an exception"},
        {code("stray", {0x3C089F00, 0xA1000000}), false, "failed: .*faulted"},  // sb to 0x9F000000
        {code("nop", {0}), false, "failed: .*into the loader's code"},
        {code("jump", {0x08000000 | (spin >> 2 & 0x03FFFFFF), 0}), false, "into the loader's code"},
        {unchecked("faulty", StreamWriter(wide).short_rep()), false,
         "warning: .*not checked.*make run.*System halted!.*was not entered"},
        {unchecked("early", StreamWriter(wide).literals("abc").end_marker()), false,
         "failed: .*after 3 of the 100 bytes"},
    };
    for (const auto& c : cases) {
        const CommandResult result = run_make(image_folder(), {"run", c.argument});
        EXPECT_EQ(result.succeeded, c.succeeds) << c.argument;
        EXPECT_THAT(result.output, ContainsRegex(c.output));
    }
}

}  // namespace
