// The build step that writes the setup program: its program part padded to the package offset,
// then the package records.
//   qbpack OUTPUT PROGRAM|- RECORD...
//   RECORD: file:NAME=PATH  text:NAME=TEXT  dir:NAME  up  command:NAME
// With "-" for the program, a package file of its own is written.
#include "setup/self_extractor/Package.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace
{

bool ReadWhole(const std::string& path, std::string* data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Fail(const std::string& text)
{
    std::fprintf(stderr, "qbpack: %s\n", text.c_str());
    return 1;
}

// "NAME=VALUE" after a prefix.
bool SplitPair(const std::string& spec, std::size_t prefix, std::string* name, std::string* value)
{
    // The first '=' splits, so a value may hold more of them: "text:a=b=c" gives the name "a" and
    // the value "b=c". An empty name gets through here and is refused by CheckPackage at the end.
    std::size_t equals = spec.find('=', prefix);
    if (equals == std::string::npos)
        return false;
    *name = spec.substr(prefix, equals - prefix);
    *value = spec.substr(equals + 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: qbpack OUTPUT PROGRAM|- RECORD...");
    const std::string output = argv[1];
    const std::string programPath = argv[2];

    std::string bytes;
    if (programPath != "-") {
        if (!ReadWhole(programPath, &bytes))
            return Fail("cannot read " + programPath);
        if (bytes.size() > kProgramPartSize)
            return Fail("the program (" + std::to_string(bytes.size())
                + " bytes) is larger than its part of " + std::to_string(kProgramPartSize)
                + " bytes: raise QB_SETUP_PROGRAM_PART");
        // The zero bytes bring the records to the offset where the setup program looks for them.
        // With a part size of 49152, a program of 40000 bytes gets 9152 of them.
        bytes.resize(kProgramPartSize, '\0');
    }

    // Records are written in the order of the arguments, and that order carries meaning: a file or
    // command belongs to the folder entered by the "dir:" and "up" arguments before it.
    CPackageWriter writer;
    for (int i = 3; i < argc; ++i) {
        const std::string spec = argv[i];
        std::string name, value;
        // A "file:" or "text:" argument without '=' fails in SplitPair and ends at the unknown
        // record message below.
        if (spec.rfind("file:", 0) == 0 && SplitPair(spec, 5, &name, &value)) {
            std::string data;
            if (!ReadWhole(value, &data))
                return Fail("cannot read " + value);
            writer.AddFile(name, data);
        } else if (spec.rfind("text:", 0) == 0 && SplitPair(spec, 5, &name, &value)) {
            writer.AddFile(name, value);
        } else if (spec.rfind("dir:", 0) == 0) {
            writer.AddDirectory(spec.substr(4));
        } else if (spec == "up") {
            writer.AddDirectory("..");
        } else if (spec.rfind("command:", 0) == 0) {
            writer.AddCommand(spec.substr(8));
        } else {
            return Fail("unknown record " + spec);
        }
    }
    bytes += writer.Bytes();

    // What we write must pass the same check the setup program makes.
    CMemoryPackageSource check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The walk starts where the setup program will start: after the program part, or at 0 for a
    // package file of its own.
    if (CheckPackage(check, programPath != "-" ? kProgramPartSize : 0).result
        != PackageCheck::Sound)
        return Fail("the records do not make a sound package");

    // Written beside the output and renamed at the end, so a failed write does not leave a
    // half-written file under the output's name.
    const std::string temporary = output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, because the last buffered bytes are written here and a full disk
        // may show only now.
        out.close();
        if (!out)
            return Fail("cannot write " + temporary);
    }
    // A stream creates files without execute permission, which the setup program needs.
    chmod(temporary.c_str(), 0755);
    if (std::rename(temporary.c_str(), output.c_str()) != 0)
        return Fail("cannot write " + output);
    return 0;
}
