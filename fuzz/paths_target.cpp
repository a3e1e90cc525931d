// Fuzz target: cardtools' output folders, from names of any bytes. The
// names are planned twice: as they are, each split at "/" into folders
// and a base name (bytes no file system holds, "", "." and ".."
// included), through the path builder alone; and as files made in a
// fresh folder, through the folder collector. On each result:
//   - every part of every output folder is one safe name: not empty, "."
//     or "..", without a separator, and under the case-blind rule no
//     device name and no dot or space at its end;
//   - every path stays under the output folder;
//   - no two libraries share a folder (in any letter case under the
//     case-blind rule);
//   - a safe name is kept as it is.
//
// Input: byte 0 chooses the rule (bit 0: case-blind); then names, one a
// line ("\n"); each name's first byte chooses its extension (value mod 8:
// .png, .PNG, .pog, .POG, .dat, .nam, .pnm, none).
#include "collect.h"
#include "naming.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return s;
}

std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == at)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

void check_part(const std::string& part, card::NameRule rule)
{
    bool blind = rule == card::NameRule::case_blind_devices;
    check(!part.empty() && part != "." && part != "..");
    check(part.find('/') == std::string::npos && part.find('\0') == std::string::npos);
    if (blind) {
        check(part.find('\\') == std::string::npos && part.find(':') == std::string::npos);
        check(part.back() != '.' && part.back() != ' ');
        check(!card::device_name(part.c_str()));
    }
    check(cardtools::safe_path_part(part, rule) == part);
}

// The guarantee on a planned collection.
void check_plan(const std::vector<cardtools::LibraryEntry>& libraries, card::NameRule rule)
{
    std::set<std::string> folders;
    for (const cardtools::LibraryEntry& e : libraries) {
        if (!e.error.empty())
            continue;
        check(e.out_folder.size() == e.source_folders.size() + 1);
        std::string key;
        for (const std::string& part : e.out_folder) {
            check_part(part, rule);
            key += part + "/";
        }
        check(folders.insert(rule == card::NameRule::exact ? key : folded(key)).second);
        fs::path path = cardtools::output_path("OUT", e.out_folder).lexically_normal();
        check(path.begin() != path.end() && *path.begin() == "OUT");
        std::size_t depth = 0;
        for (const fs::path& p : path) {
            check(p != ".." && p != ".");
            ++depth;
        }
        check(depth == e.out_folder.size() + 1);
    }
}

// Where the collector's files are made: one folder for the process.
const fs::path& scratch()
{
    static const fs::path p = [] {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec) / ("cardtools-fuzz-paths-" + std::to_string(::getpid()));
        fs::remove_all(base, ec);
        return base;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    card::NameRule rule = (data[0] & 1) ? card::NameRule::case_blind_devices : card::NameRule::exact;
    static const char* const extensions[] = {".png", ".PNG", ".pog", ".POG", ".dat", ".nam", ".pnm", ""};
    std::vector<std::string> names;
    for (const std::string& line : split(std::string(reinterpret_cast<const char*>(data + 1), size - 1), '\n')) {
        if (line.empty() || names.size() == 64)
            continue;
        names.push_back(line.substr(1) + extensions[static_cast<unsigned char>(line[0]) % 8]);
    }

    // The path builder alone, on any bytes.
    std::vector<cardtools::LibraryEntry> planned;
    for (const std::string& name : names) {
        cardtools::LibraryEntry e;
        e.source_folders = split(name, '/');
        e.base = e.source_folders.back();
        e.source_folders.pop_back();
        planned.push_back(e);
    }
    cardtools::plan_output_folders(planned, rule);
    check_plan(planned, rule);
    // A name that is safe already is kept by the first library that has it.
    std::set<std::string> seen;
    for (const cardtools::LibraryEntry& e : planned) {
        std::vector<std::string> raw = e.source_folders;
        raw.push_back(e.base);
        std::string key;
        bool safe = true;
        for (const std::string& part : raw) {
            std::string clean = cardtools::safe_path_part(part, rule);
            safe = safe && clean == part;
            key += clean + "/";
        }
        if (seen.insert(rule == card::NameRule::exact ? key : folded(key)).second && safe)
            check(e.out_folder == raw);
    }

    // The folder collector, on the names a file system takes.
    std::error_code ec;
    fs::path root = scratch() / "c";
    fs::remove_all(scratch(), ec);
    fs::create_directories(root, ec);
    if (ec)
        return 0;
    for (const std::string& name : names) {
        bool makeable = name.find('\0') == std::string::npos;
        for (const std::string& part : split(name, '/'))
            makeable = makeable && !part.empty() && part != "." && part != "..";
        if (!makeable)
            continue;  // nothing is made outside the scratch folder
        fs::path file = root / name;
        std::error_code make_ec;
        fs::create_directories(file.parent_path(), make_ec);
        std::ofstream(file, std::ios::binary) << "x";
    }
    cardtools::Collection found = cardtools::collect_libraries({root.string()}, rule);
    check_plan(found.libraries, rule);
    for (const cardtools::LibraryEntry& e : found.libraries)
        if (e.error.empty())
            check(e.data.string().starts_with(root.string() + "/"));
    fs::remove_all(scratch(), ec);
    return 0;
}
