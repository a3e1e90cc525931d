// cardtools: New Print Shop graphics libraries, whole collections at a
// time, out in today's formats. The command line becomes the options of
// one subcommand here; each subcommand's file (export.h, list.h, check.h,
// sheet.h, pack.h) runs it, through the pool (pool.h) where it works on
// libraries.
#include "check.h"
#include "escape.h"
#include "export.h"
#include "list.h"
#include "pack.h"
#include "platform.h"
#include "pool.h"
#include "print.h"
#include "sheet.h"
#include "system.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

using namespace cardtools;

namespace {

// The callback runs only when the option is given, so `letter` keeps its first value otherwise,
// and that value has to mean the highest resolution. Clearing bit 0x20 makes the letter a capital:
// 'l' (0x6C) becomes 'L' (0x4C), so both cases in `allowed` end up the same.
void add_resolution(CLI::App* app, char& letter, bool all = false)
{
    std::vector<std::string> allowed{"l", "m", "h", "L", "M", "H"};
    if (all)
        allowed.push_back("all");
    app->add_option_function<std::string>(
           "-r,--resolution",
           [&letter](const std::string& v) { letter = v == "all" ? all_resolutions : static_cast<char>(v[0] & ~0x20); },
           all ? "Resolution: l (88 x 52), m (176 x 104) or h (352 x 208), or all: each the library holds, "
                 "in subfolders l/, m/ and h/; default: the highest the library holds"
               : "Resolution: l (88 x 52), m (176 x 104) or h (352 x 208); default: the highest the library holds")
        ->check(CLI::IsMember(allowed))
        ->type_name(all ? "l|m|h|all" : "l|m|h");
}

void add_jobs(CLI::App* app, unsigned& jobs)
{
    // Both ends of the range count, and 0 is refused. Without the option `jobs` is left as the
    // caller set it.
    app->add_option("-j,--jobs", jobs, "Libraries worked on at once (default: every core)")
        ->check(CLI::Range(1u, max_jobs));
}

// -f: a format of the writers' table, which names them in the help.
void add_format(CLI::App* app, EncodeOptions& encode)
{
    std::vector<std::string> names;
    std::string listed;
    // Each writer has to be taken by reference: the last one is known by its address, and it gets
    // " or " before it instead of a comma. Three writers a, b and c are listed as "a, b or c".
    for (const Writer& w : writers) {
        if (!names.empty())
            listed += &w == std::end(writers) - 1 ? " or " : ", ";
        listed += w.name;
        names.push_back(w.name);
    }
    // The check runs before the callback, so find_writer is asked only for names from the table.
    // `encode.writer` must already point at a writer here, as its name is shown as the default.
    app->add_option_function<std::string>(
           "-f,--format", [&encode](const std::string& v) { encode.writer = find_writer(v); }, "File format: " + listed)
        ->check(CLI::IsMember(names))
        ->default_str(encode.writer->name);
}

// --print-width: a length (print.h), kept in micrometres.
CLI::Option* add_print_width(CLI::App* app, std::uint32_t& um, const char* what)
{
    return app
        ->add_option_function<std::string>(
            "--print-width",
            [&um](const std::string& v) {
                // parse_length comes first, as the two bounds are tested on the `um` it fills in.
                // The exception is one of CLI11's parse errors, so main prints it and returns 2.
                // The lengths in the message are plain text and have to be kept in step with the
                // two constants.
                if (!parse_length(v, um) || um < card::min_print_width_um || um > card::max_print_width_um)
                    throw CLI::ValidationError("--print-width", v + ": not a length from 1 mm to 10 m (50mm, 2in)");
            },
            what)
        ->type_name("LENGTH");
}

// The options of a subcommand that writes files: where they go, how many
// libraries at once, whether what is there is replaced, a dry run, and
// the progress bar.
void add_writing(CLI::App* app, RunOptions& run, WriteOptions& write, const char* written)
{
    app->add_option("-o,--output", write.out_dir, "Output folder (default: the current folder)")->type_name("DIR");
    add_jobs(app, run.jobs);
    app->add_flag("--overwrite", write.overwrite, std::string("Replace ") + written + " already there (atomically)");
    app->add_flag("-n,--dry-run", write.dry_run, "Print what would be written; write nothing");
    app->add_flag("-q,--quiet", run.quiet, "No progress bar");
}

// The options of export.
CLI::App* add_export(CLI::App& app, ExportOptions& o, bool& square, unsigned& scale, bool& zip_safe)
{
    // `square`, `scale` and `zip_safe` are kept apart from `o` because the options may come in any
    // order: only after the parse can main turn them into the block and the name rule.
    CLI::App* ex = app.add_subcommand("export", "Write every graphic to a file of its own");
    add_format(ex, o.encode);
    add_resolution(ex, o.letter, true);
    // default_str changes the help alone; the true shape is the default because main starts
    // `square` as false.
    ex->add_option_function<std::string>(
           "--shape", [&square](const std::string& v) { square = v == "square"; },
           "true: 61 x 88 micrometre pixels as 2 x 3 blocks; square: one pixel each")
        ->check(CLI::IsMember({"true", "square"}))
        ->default_str("true");
    // capture_default_str reads `scale` at this moment, so it must hold its default before this
    // function is called.
    ex->add_option("--scale", scale, "Enlarge by whole-number blocks, 1 to 16")
        ->check(CLI::Range(1u, 16u))
        ->capture_default_str();
    ex->add_flag("--transparent", o.encode.transparent, "Make white transparent (PNG, SVG)");
    add_print_width(ex, o.encode.print_width_um,
                    "Printed width of each graphic (PNG pHYs, SVG width and height), in mm or with in; "
                    "its height follows its true shape; default: 50mm");
    add_writing(ex, o.run, o.write, "files");
    ex->add_flag("--manifest", o.manifest,
                 "Write library.json beside the files: the order, names, header and resolutions, for pack");
    ex->add_flag("--zip-safe", zip_safe,
                 "Names that differ in more than letter case, and no device names (CON, NUL, ...)");
    ex->add_option("PATH", o.run.paths, "Libraries and folders")->required();
    return ex;
}

// The options of list.
CLI::App* add_list(CLI::App& app, ListOptions& o, bool& zip_safe)
{
    CLI::App* ls = app.add_subcommand("list", "Show each library's resolutions, graphics and file names");
    ls->add_flag("--json", o.json, "One JSON array, one object per library");
    // Bound to the same variable as export's flag, which works because one run has exactly one
    // subcommand.
    ls->add_flag("--zip-safe", zip_safe, "File names as export --zip-safe gives them");
    ls->add_option("PATH", o.run.paths, "Libraries and folders")->required();
    return ls;
}

// The options of check.
CLI::App* add_check(CLI::App& app, CheckOptions& o)
{
    CLI::App* ck = app.add_subcommand("check", "Read every graphic at every resolution and report each fault");
    // The jobs and quiet options are added singly instead of through add_writing, as check takes
    // no output folder and has nothing to replace.
    add_jobs(ck, o.run.jobs);
    ck->add_flag("-q,--quiet", o.run.quiet, "No progress bar");
    ck->add_option("PATH", o.run.paths, "Libraries and folders")->required();
    return ck;
}

// The options of sheet.
CLI::App* add_sheet(CLI::App& app, SheetOptions& o)
{
    CLI::App* sh = app.add_subcommand("sheet", "Write a printable catalogue per library: a PDF, or an SVG file a page");
    // Only the two listed words pass the check, so whatever is not "svg" here is "pdf". A third
    // format needs a place in both.
    sh->add_option_function<std::string>(
           "-f,--format", [&o](const std::string& v) { o.format = v == "svg" ? SheetFormat::svg : SheetFormat::pdf; },
           "pdf: one file of every page; svg: one file a page")
        ->check(CLI::IsMember({"pdf", "svg"}))
        ->default_str("pdf");
    // Without the last argument "all" is refused, so a catalogue is drawn at one resolution.
    add_resolution(sh, o.letter);
    sh->add_option_function<std::string>(
           "--paper", [&o](const std::string& v) { o.pages.paper = v == "letter" ? Paper::letter : Paper::a4; },
           "a4 or letter")
        ->check(CLI::IsMember({"a4", "letter"}))
        ->default_str("a4");
    CLI::Option* width = add_print_width(sh, o.pages.print_width, "Printed width of each graphic; as many columns as fit");
    CLI::Option* columns = sh->add_option("--columns", o.pages.columns, "Graphics a row (default: 5)")
                               ->check(CLI::Range(1u, max_columns));
    // Width, columns and per-page each settle how the graphics are laid out, so no two may be
    // given together. In CLI11 an exclusion works in both directions, so the three calls here and
    // below cover all three pairs.
    sh->add_option("--per-page", o.pages.per_page, "Graphics a page, as large as that lets them be")
        ->check(CLI::Range(1u, 1000u))
        ->excludes(width)
        ->excludes(columns);
    columns->excludes(width);
    add_writing(sh, o.run, o.write, "catalogues");
    sh->add_option("PATH", o.run.paths, "Libraries and folders")->required();
    return sh;
}

// The options of pack, which makes a library instead of reading one.
CLI::App* add_pack(CLI::App& app, PackOptions& o)
{
    CLI::App* pk = app.add_subcommand("pack", "Make a library from pictures (PNG, JPEG, GIF, BMP, PBM, IMG)");
    // Unlike the -o of add_writing this is a base name, not a folder, and it must be given.
    pk->add_option("-o,--output", o.base, "The library's base name: writes BASE.png (or .pog) and BASE.pnm")
        ->required()
        ->type_name("BASE");
    pk->add_option("--ext", o.extension, "The data file's extension")
        ->check(CLI::IsMember({"png", "pog"}))
        ->capture_default_str();
    pk->add_option("-r,--resolution", o.resolutions,
                   "Resolutions to pack, joined by commas: l, m, h (default: all three, or what the folder holds)")
        ->type_name("l,m,h");
    pk->add_option_function<std::string>(
           "--fit",
           [&o](const std::string& v) {
               o.tone.fit = v == "cover" ? card::Fit::cover : v == "stretch" ? card::Fit::stretch : card::Fit::contain;
           },
           "A picture that is not read exactly: contain (on white, the default), cover (cropped) or stretch")
        ->check(CLI::IsMember({"contain", "cover", "stretch"}));
    pk->add_option_function<std::string>(
           "--dither",
           [&o](const std::string& v) {
               // "auto" is the word that reaches the last branch. A new method has to be added
               // both here and to the check below: in the check alone, it would be taken as
               // automatic without a word.
               o.tone.dither = v == "none"       ? card::Dither::none
                               : v == "floyd"    ? card::Dither::floyd
                               : v == "atkinson" ? card::Dither::atkinson
                               : v == "ordered"  ? card::Dither::ordered
                                                 : card::Dither::automatic;
           },
           "auto (threshold line art, dither the rest), none, floyd, atkinson or ordered")
        ->check(CLI::IsMember({"auto", "none", "floyd", "atkinson", "ordered"}));
    pk->add_option_function<std::string>(
           "--threshold",
           [&o](const std::string& v) { o.tone.threshold = v == "auto" ? -1 : std::stoi(v); },
           "Grey values below N (0 to 256) are ink; auto: Otsu's threshold")
        ->check(CLI::IsMember({"auto"}) | CLI::Range(0, 256))
        ->type_name("auto|N");
    pk->add_flag("--invert", o.tone.invert, "Swap black and white");
    pk->add_option("--names", o.names_file, "The graphics' names, one a line, in the pictures' order")
        ->type_name("FILE");
    pk->add_flag("--overwrite", o.overwrite, "Replace the library's files already there (atomically)");
    pk->add_flag("-n,--dry-run", o.dry_run, "Read every picture and print what would be written; write nothing");
    pk->add_flag("-q,--quiet", o.quiet, "No summary line");
    pk->add_option("PICTURE", o.inputs, "Pictures, or one folder of them")->required();
    return pk;
}

// Paths alone, as Explorer passes the files dropped on the program: they
// mean "export" into "<first input's name> pictures", beside it. The
// first argument names no subcommand of `app`.
bool paths_alone(CLI::App& app, int argc, char** argv)
{
    // With no argument, or an option first, the normal parse is left to answer, with its help or
    // its error.
    if (argc < 2 || argv[1][0] == '-')
        return false;
    // A null filter makes CLI11 return every subcommand added, not just those parsed, so this has
    // to run after the add_ functions. "PARTY.png" gives true; "list PARTY.png" gives false.
    for (const CLI::App* command : app.get_subcommands(nullptr))
        if (command->get_name() == argv[1])
            return false;
    return true;
}

// The paths dropped, each library once: Explorer passes every file
// selected, and a library is two. A names file stands for its library (a
// .pnm for its base name, a .nam for its old library's .dat); a file of a
// library already given is left out.
std::vector<std::string> dropped_libraries(int argc, char** argv)
{
    // `bases` holds what is compared and `out` what export is given, in the order of the
    // arguments. PARTY.png followed by PARTY.pnm gives PARTY.png alone; PARTY.pnm first gives
    // PARTY.
    std::vector<std::string> out, bases;
    for (int i = 1; i < argc; ++i) {
        std::string path = argv[i];
        std::size_t dot = path.rfind('.');
        // A dot with a separator after it belongs to a folder's name: "a.b/PARTY" has no
        // extension.
        std::string ext = dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos
                              ? ""
                              : path.substr(dot + 1);
        for (char& c : ext)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
        // Only these extensions are cut off. Any other path, such as a folder called "v1.2", is
        // its own base.
        bool library_file = ext == "png" || ext == "pog" || ext == "pnm" || ext == "dat" || ext == "nam";
        std::string base = library_file ? path.substr(0, dot) : path;
        if (std::find(bases.begin(), bases.end(), base) != bases.end())
            continue;
        bases.push_back(base);
        // `library_file` is tested first because it proves that a dot was found and a letter
        // follows it. The new extension takes its case from that letter: OLD.NAM becomes OLD.DAT.
        bool upper = library_file && path[dot + 1] >= 'A' && path[dot + 1] <= 'Z';
        // A .pnm does not tell whether the data file is a .png or a .pog, so the bare base name is
        // passed on.
        out.push_back(ext == "pnm" ? base : ext == "nam" ? base + (upper ? ".DAT" : ".dat") : path);
    }
    return out;
}

std::string folder_beside(const std::string& input)
{
    std::filesystem::path p = native_path(input);
    // A path that ends in a separator has no file name, and is cut back until it has one: "art/"
    // becomes "art". The second test stops at a root, whose parent is itself and would keep the
    // loop going for ever.
    while (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    // "pics/PARTY.png" gives "pics/PARTY pictures". The suffix goes through native_path as well,
    // so that both halves are of the system's own string type, which is wide on Windows.
    return native_text(p.parent_path() / (p.stem().native() + native_path(" pictures").native()));
}

}  // namespace

// The add_ functions tie the option structs below to the parser, the parse fills them in, and the
// one subcommand that was given is run with its struct. A command line that cannot be parsed
// returns 2; otherwise the subcommand's result is the program's.
int main(int argc, char** argv)
{
    card::platform_start();
    start_console();

    CLI::App app{"cardtools: New Print Shop graphics libraries out in today's formats.\n"
                 "PATH is a library's base name, its data file (.png, .pog), an old library's .dat, "
                 "or a folder searched for libraries.",
                 "cardtools"};
    // Options begin with "-" on every system: on Windows too, an argument
    // that begins with "/" is a path.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("cardtools ") + CARD_VERSION);
    app.require_subcommand(1);
    // An option that a subcommand does not know is an error there, and is not tried on the
    // program's own options.
    app.fallthrough(false);

    // The parser holds references to these variables and to the structs below, so they have to
    // stay in place until the parse has returned.
    bool zip_safe = false;  // export and list
    unsigned scale = 1;     // export: --shape and --scale make its block
    bool square = false;
    ExportOptions exp;
    CLI::App* ex = add_export(app, exp, square, scale, zip_safe);
    ListOptions list;
    CLI::App* ls = add_list(app, list, zip_safe);
    CheckOptions check;
    CLI::App* ck = add_check(app, check);
    SheetOptions sheet;
    add_sheet(app, sheet);
    PackOptions pack;
    CLI::App* pk = add_pack(app, pack);

    // Dropped: parsed as "export -o FOLDER PATH...".
    const bool dropped = paths_alone(app, argc, argv);
    // These strings are kept in variables of their own because `dropped_args` points into them:
    // neither may be changed or moved before the parse is over.
    std::string dropped_folder = dropped ? folder_beside(argv[1]) : "";
    std::vector<std::string> dropped_paths = dropped ? dropped_libraries(argc, argv) : std::vector<std::string>{};
    // The parser skips the first argument as the program's name, so it is needed here too. -o
    // takes one value, which keeps the folder from being read as a PATH.
    std::vector<char*> dropped_args{argv[0], const_cast<char*>("export"), const_cast<char*>("-o"),
                                    dropped_folder.data()};
    // By reference, as a pointer into a copy would be dead after its turn of the loop.
    for (std::string& path : dropped_paths)
        dropped_args.push_back(path.data());
    // CLI11 reports help and version as exceptions too, and their classes derive from ParseError.
    // They are caught first so that app.exit prints them as a success; the last handler would show
    // them as errors.
    try {
        if (dropped)
            app.parse(static_cast<int>(dropped_args.size()), dropped_args.data());
        else
            app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message can quote what was typed, as that of --print-width does, so it goes through
        // shown_text before it reaches the console.
        std::fprintf(stderr, "cardtools: %s\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n",
                     shown_text(e.what()).c_str());
        return 2;
    }

    // Pack goes first, as it needs no name rule.
    if (pk->parsed())
        return run_pack(pack);
    // Only export and list can set `zip_safe`; for check and sheet the system alone decides.
    const card::NameRule rule =
        zip_safe || names_are_case_blind() ? card::NameRule::case_blind_devices : card::NameRule::exact;
    if (ls->parsed()) {
        list.run.rule = rule;
        return run_list(list);
    }
    if (ck->parsed()) {
        check.run.rule = rule;
        return run_check(check);
    }
    if (ex->parsed()) {
        // Made here because it needs both --shape and --scale.
        exp.encode.block = square ? card::square_block(scale) : card::true_shape_block(scale);
        exp.run.rule = rule;
        exp.dropped = dropped;
        return run_export(exp);
    }
    // Exactly one subcommand is required, so only sheet can be left at this point. A new
    // subcommand needs its own test above, or it would run as a sheet.
    sheet.run.rule = rule;
    return run_sheet(sheet);
}
