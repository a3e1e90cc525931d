#include "collect.h"

#include "library.h"
#include "system.h"

#include <algorithm>
#include <system_error>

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

static bool is_regular(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// `base` with the extension `ext` (lower case), or else in upper case,
// where that is a regular file; else "".
static fs::path file_beside(const fs::path& base, const char* ext)
{
    for (bool upper : {false, true}) {
        std::string e = ext;
        if (upper)
            for (char& c : e)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
        fs::path p = base;
        p += e;
        if (is_regular(p))
            return p;
    }
    return {};
}

// The data file of the library `base`, by the extensions in the order the
// programs try them, or "".
static fs::path data_file_beside(const fs::path& base)
{
    for (const char* ext : card::data_file_extensions)
        if (fs::path p = file_beside(base, ext); !p.empty())
            return p;
    return {};
}

static fs::path stem_path(const fs::path& file)
{
    return file.parent_path() / file.stem();
}

static LibraryEntry entry_for(const fs::path& data, bool old_pair)
{
    LibraryEntry e;
    e.data = data;
    e.shown = path_text(data);
    e.old_pair = old_pair;
    e.base = path_text(data.stem());
    fs::path stem = stem_path(data);
    e.names = file_beside(stem, old_pair ? ".nam" : card::names_file_extension);
    e.out_folder = data.stem();
    return e;
}

static void add_error(Collection& c, const std::string& message)
{
    LibraryEntry e;
    e.error = message;
    c.libraries.push_back(e);
}

static void search_folder(const fs::path& folder, Collection& c)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        add_error(c, path_text(folder) + ": cannot read the folder: " + ec.message());
        return;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            add_error(c, path_text(folder) + ": cannot read the folder: " + ec.message());
            ec.clear();
            continue;
        }
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec))
            files.push_back(it->path());
    }
    if (ec)
        add_error(c, path_text(folder) + ": cannot read the folder: " + ec.message());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return path_text(a) < path_text(b); });
    for (const fs::path& f : files) {
        std::string ext = lower(path_text(f.extension()));
        fs::path stem = stem_path(f);
        LibraryEntry e;
        if (ext == ".png") {
            e = entry_for(f, false);
        } else if (ext == ".pog") {
            // The data file is the .png where there is one.
            if (!file_beside(stem, card::data_file_extensions[0]).empty())
                continue;
            e = entry_for(f, false);
        } else if (ext == ".dat") {
            // A .dat is an old library only with its .nam beside it.
            e = entry_for(f, true);
            if (e.names.empty())
                continue;
        } else {
            continue;
        }
        e.found_in_folder = true;
        std::error_code rel_ec;
        fs::path rel = fs::relative(f.parent_path(), folder, rel_ec);
        if (rel_ec || rel == ".")
            rel.clear();
        e.out_folder = rel / f.stem();
        c.libraries.push_back(e);
    }
}

Collection collect_libraries(const std::vector<std::string>& arguments)
{
    Collection c;
    for (const std::string& arg : arguments) {
        fs::path p = text_path(arg);
        std::error_code ec;
        fs::file_status st = fs::status(p, ec);
        // A folder is searched, unless it stands beside a data file of its
        // name: then it is the library's base name (and the folder most
        // likely an earlier export of it).
        if (!ec && fs::is_directory(st) && data_file_beside(p).empty()) {
            std::size_t before = c.libraries.size();
            search_folder(p, c);
            if (c.libraries.size() == before)
                add_error(c, arg + ": holds no graphics library");
            continue;
        }
        std::string ext = lower(path_text(p.extension()));
        if (!ec && fs::exists(st) && (ext == ".png" || ext == ".pog" || ext == ".dat")) {
            c.libraries.push_back(entry_for(p, ext == ".dat"));
            continue;
        }
        // A base name: its data file under the usual extensions.
        fs::path data = data_file_beside(p);
        if (!data.empty()) {
            c.libraries.push_back(entry_for(data, false));
            continue;
        }
        if (!ec && fs::exists(st))
            add_error(c, arg + ": not a graphics library");
        else
            add_error(c, arg + ": no such library, file or folder");
    }
    return c;
}

}  // namespace cardtools
