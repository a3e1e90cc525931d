/*
 * Describes each library as lines of text or as one JSON object. run_list gives list_library to
 * run_all as a Job; each call opens a library, names its graphics in index order and returns the
 * text in a Report. In JSON an object carries no comma of its own: the join texts of the Job turn
 * the objects into an array, whatever their number.
 */
#include "list.h"

#include "escape.h"
#include "naming.h"
#include "open_library.h"
#include "pool.h"
#include "system.h"

#include <cstdio>

namespace cardtools {

namespace {

// The letters of the resolutions the library holds, lowest first.
std::string resolution_letters(const card::LibraryFacts& f, const char* separator, bool quoted)
{
    std::string out;
    const char* letters[] = {"l", "m", "h"};
    // The letters stand in the order of `holds`. If the first and third are held, the quoted form
    // with ", " is "l", "h".
    for (int i = 0; i < 3; ++i)
        if (f.holds[i]) {
            if (!out.empty())
                out += separator;
            out += quoted ? std::string("\"") + letters[i] + "\"" : letters[i];
        }
    return out;
}

Report list_library(const LibraryEntry& e, const void* options, Worker& w)
{
    const ListOptions& opt = *static_cast<const ListOptions*>(options);
    Report r;
    OpenedLibrary o;
    // A library that does not open prints nothing to standard output, so it leaves no gap in the
    // JSON array.
    if (!open_library(e, o, r, true, w))
        return r;
    GraphicNamer namer(o.lib.memory, opt.run.rule);
    if (opt.json) {
        std::string path = utf8_text(e.data);
        std::string s = "  {\n    \"path\": " + json_string(path, Reading::utf8) + ",\n";
        // json_string reads stray bytes as Latin-1, so a lone byte E9 and the valid pair C3 A9
        // come out as the same character. The hex digits keep such paths apart.
        if (!valid_utf8(path))
            s += "    \"path_bytes\": \"" + hex_bytes(path) + "\",\n";
        s += "    \"resolutions\": [" +
                        resolution_letters(o.facts, ", ", true) + "],\n    \"names_file\": " +
                        (o.lib.has_names ? "true" : "false") + ",\n    \"graphics\": [";
        for (unsigned i = 0; i < o.facts.count; ++i) {
            GraphicName n = name_graphic(namer, i);
            s += i == 0 ? "\n" : ",\n";
            s += "      {\"index\": " + std::to_string(i + 1) +
                 ", \"name\": " + (n.has_record ? json_string(n.record_name, Reading::latin1) : "null") +
                 ", \"file\": " + json_string(n.file, Reading::utf8) + "}";
        }
        s += o.facts.count == 0 ? "]\n  }" : "\n    ]\n  }";
        r.out = s;
        return r;
    }
    std::string letters = resolution_letters(o.facts, " ", false);
    r.out += shown_text(e.shown) + ": " + std::to_string(o.facts.count) + (o.facts.count == 1 ? " graphic" : " graphics") +
             ", resolutions " + (letters.empty() ? "none" : letters) + "\n";
    for (unsigned i = 0; i < o.facts.count; ++i) {
        GraphicName n = name_graphic(namer, i);
        char line[96];
        // The string from ascii_text lives until the whole call is over, so its c_str() may be
        // passed straight on.
        std::snprintf(line, sizeof line, "%5u  %-8s  %s\n", i + 1,
                      n.has_record ? ascii_text(n.record_name).c_str() : "-", n.file.c_str());
        r.out += line;
    }
    return r;
}

}  // namespace

int run_list(const ListOptions& options)
{
    // A copy, because JSON output changes `quiet` and the caller's options are const.
    RunOptions run = options.run;
    Job job{list_library, &options, {}};
    if (options.json) {
        run.quiet = true;  // standard output is the array alone, standard error the failures
        // The array is printed as its objects come: "[", the objects
        // joined by ",", then "]".
        job.join = {"[\n", ",\n", "\n]\n", "[]\n"};
    }
    return run_all(run, job) ? 1 : 0;
}

}  // namespace cardtools
