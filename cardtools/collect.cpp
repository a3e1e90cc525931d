#include "collect.h"

#include "library.h"
#include "naming.h"
#include "system.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

namespace cardtools {

std::string path_text(const fs::path& p) { return native_text(p); }

fs::path text_path(const std::string& text) { return native_path(text); }

static std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

static std::string kind_of_status(const fs::file_status& st)
{
    switch (st.type()) {
    case fs::file_type::regular: return "";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return "no regular file";
    }
}

std::string kind_of(const fs::path& p)
{
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (!fs::exists(st)) {
        std::error_code link_ec;
        return fs::is_symlink(fs::symlink_status(p, link_ec)) ? "a link that leads nowhere" : "";
    }
    return kind_of_status(st);
}

// What is found under one name with an extension: the regular file, or
// else the first of the names that something else has taken.
struct Beside {
    fs::path file;
    fs::path taken;
    std::string taken_by;  // what stands there (kind_of)
};

// `base` with the extension `ext` (lower case), or else in upper case.
static void look_beside(const fs::path& base, const char* ext, Beside& b)
{
    for (bool upper : {false, true}) {
        if (!b.file.empty())
            return;
        std::string e = ext;
        if (upper)
            for (char& c : e)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
        fs::path p = base;
        p += e;
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) {
            b.file = p;
        } else if (b.taken.empty()) {
            std::string kind = kind_of(p);
            if (!kind.empty()) {
                b.taken = p;
                b.taken_by = kind;
            }
        }
    }
}

// The data file of the library `base`, by the extensions in the order the
// programs try them.
static Beside data_file_beside(const fs::path& base)
{
    Beside b;
    for (const char* ext : card::data_file_extensions)
        look_beside(base, ext, b);
    return b;
}

static fs::path stem_path(const fs::path& file)
{
    return file.parent_path() / file.stem();
}

static LibraryEntry entry_for(const fs::path& data, bool old_pair, const std::vector<std::string>& folders)
{
    LibraryEntry e;
    e.data = data;
    e.shown = path_text(data);
    e.old_pair = old_pair;
    e.base = path_text(data.stem());
    Beside names;
    look_beside(stem_path(data), old_pair ? ".nam" : card::names_file_extension, names);
    e.names = names.file;
    if (names.file.empty() && !names.taken.empty())
        e.names_taken = path_text(names.taken.filename()) + " is " + names.taken_by;
    e.source_folders = folders;
    return e;
}

static void add_error(Collection& c, const std::string& message)
{
    LibraryEntry e;
    e.error = message;
    c.libraries.push_back(e);
}

static std::string not_a_library(const fs::path& p, const std::string& kind)
{
    return path_text(p) + ": not a graphics library (it is " + kind + ")";
}

// One name met in a folder search.
struct Found {
    std::string key;                   // its path as text, by which the run is ordered
    fs::path path;
    std::vector<std::string> folders;  // below the folder searched
    std::string error;                 // a folder that cannot be read: the message
};

// Every name under `folder` that is not a folder, and every folder that
// cannot be read. Links to folders are not followed.
static std::vector<Found> walk_folder(const fs::path& folder)
{
    std::vector<Found> found;
    std::vector<std::pair<fs::path, std::vector<std::string>>> pending{{folder, {}}};
    while (!pending.empty()) {
        auto [dir, parts] = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code kind_ec;
            if (fs::is_directory(it->symlink_status(kind_ec))) {
                std::vector<std::string> below = parts;
                below.push_back(path_text(it->path().filename()));
                pending.emplace_back(it->path(), std::move(below));
            } else {
                found.push_back({path_text(it->path()), it->path(), parts, ""});
            }
        }
        if (ec)
            found.push_back({path_text(dir), dir, parts, path_text(dir) + ": cannot read the folder: " + ec.message()});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    return found;
}

// The libraries under `folder`, in the order of their paths; a name of a
// data file taken by something that is no file is reported in its place.
// Returns whether anything was added.
static bool search_folder(const fs::path& folder, Collection& c)
{
    std::size_t before = c.libraries.size();
    for (const Found& f : walk_folder(folder)) {
        if (!f.error.empty()) {
            add_error(c, f.error);
            continue;
        }
        std::string ext = lower(path_text(f.path.extension()));
        bool old = ext == ".dat";
        if (ext != ".png" && ext != ".pog" && !old)
            continue;
        fs::path stem = stem_path(f.path);
        Beside png;
        if (ext == ".pog") {
            // The data file is the .png where there is one.
            look_beside(stem, card::data_file_extensions[0], png);
            if (!png.file.empty())
                continue;
        }
        std::error_code ec;
        fs::file_status st = fs::status(f.path, ec);
        if (!fs::is_regular_file(st)) {
            if (fs::is_directory(st))
                continue;  // a link to a folder
            std::string kind = kind_of(f.path);
            if (old) {
                // A .dat is an old library's only with a .nam beside it.
                Beside nam;
                look_beside(stem, ".nam", nam);
                if (nam.file.empty() && nam.taken.empty())
                    continue;
            }
            if (kind.empty() && ec)
                add_error(c, path_text(f.path) + ": cannot read: " + ec.message());
            else
                add_error(c, not_a_library(f.path, kind.empty() ? "no regular file" : kind));
            continue;
        }
        LibraryEntry e = entry_for(f.path, old, f.folders);
        if (old && e.names.empty() && e.names_taken.empty())
            continue;  // a .dat of another kind
        e.found_in_folder = true;
        c.libraries.push_back(e);
    }
    return c.libraries.size() != before;
}

Collection collect_libraries(const std::vector<std::string>& arguments, card::NameRule rule)
{
    Collection c;
    for (const std::string& arg : arguments) {
        fs::path p = text_path(arg);
        std::error_code ec;
        fs::file_status st = fs::status(p, ec);
        if (!ec && fs::is_directory(st)) {
            // A folder beside a data file of its name (most likely an
            // earlier export of that library) is searched as well.
            Beside data = data_file_beside(p);
            if (!data.file.empty())
                c.libraries.push_back(entry_for(data.file, false, {}));
            if (!search_folder(p, c) && data.file.empty())
                add_error(c, arg + ": holds no graphics library");
            continue;
        }
        std::string ext = lower(path_text(p.extension()));
        if (!ec && fs::exists(st) && (ext == ".png" || ext == ".pog" || ext == ".dat")) {
            if (fs::is_regular_file(st))
                c.libraries.push_back(entry_for(p, ext == ".dat", {}));
            else
                add_error(c, not_a_library(p, kind_of(p)));
            continue;
        }
        // A base name: its data file under the usual extensions.
        Beside data = data_file_beside(p);
        if (!data.file.empty())
            c.libraries.push_back(entry_for(data.file, false, {}));
        else if (!data.taken.empty())
            add_error(c, not_a_library(data.taken, data.taken_by));
        else if (!ec && fs::exists(st))
            add_error(c, arg + ": not a graphics library");
        else
            add_error(c, arg + ": no such library, file or folder");
    }
    plan_output_folders(c.libraries, rule);
    return c;
}

// The folder's parts as one text, by which two folders are told apart
// under `rule`.
static std::string folder_key(const std::vector<std::string>& parts, card::NameRule rule)
{
    std::string key;
    for (const std::string& part : parts) {
        key += part;
        key += '/';
    }
    if (rule == card::NameRule::case_blind_devices)
        for (char& ch : key)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
    return key;
}

void plan_output_folders(std::vector<LibraryEntry>& libraries, card::NameRule rule)
{
    std::set<std::string> taken;
    std::vector<LibraryEntry*> later;
    for (LibraryEntry& e : libraries) {
        if (!e.error.empty())
            continue;
        e.out_folder.clear();
        for (const std::string& folder : e.source_folders)
            e.out_folder.push_back(safe_path_part(folder, rule));
        e.out_folder.push_back(safe_path_part(e.base, rule));
        if (!taken.insert(folder_key(e.out_folder, rule)).second)
            later.push_back(&e);
    }
    for (LibraryEntry* e : later) {
        std::string last = e->out_folder.back();
        for (unsigned long n = 2;; ++n) {
            e->out_folder.back() = safe_path_part(last + "-" + std::to_string(n), rule);
            if (taken.insert(folder_key(e->out_folder, rule)).second)
                break;
        }
    }
}

fs::path output_path(const std::string& out_dir, const std::vector<std::string>& parts)
{
    fs::path p = text_path(out_dir);
    for (const std::string& part : parts)
        p /= text_path(part);
    return p;
}

}  // namespace cardtools
