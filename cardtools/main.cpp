// cardtools: New Print Shop graphics libraries, whole collections at a
// time, out in today's formats. The command line becomes Options here;
// collect.h finds the libraries, pool.h runs the jobs.h of each.
#include "collect.h"
#include "escape.h"
#include "jobs.h"
#include "output.h"
#include "pack.h"
#include "platform.h"
#include "pool.h"
#include "system.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <thread>

using namespace cardtools;

namespace {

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
    app->add_option("-j,--jobs", jobs, "Libraries worked on at once (default: every core)")
        ->check(CLI::Range(1u, max_jobs));
}

// The options of a subcommand that writes files: where they go, how many
// libraries at once, whether what is there is replaced, a dry run, and
// the progress bar.
void add_writing(CLI::App* app, Options& opt, const char* written)
{
    app->add_option("-o,--output", opt.out_dir, "Output folder (default: the current folder)")->type_name("DIR");
    add_jobs(app, opt.jobs);
    app->add_flag("--overwrite", opt.overwrite, std::string("Replace ") + written + " already there (atomically)");
    app->add_flag("-n,--dry-run", opt.dry_run, "Print what would be written; write nothing");
    app->add_flag("-q,--quiet", opt.quiet, "No progress bar");
}

// The options of pack, which makes a library instead of reading one.
CLI::App* add_pack(CLI::App& app, PackOptions& o)
{
    CLI::App* pk = app.add_subcommand("pack", "Make a library from pictures (PNG, JPEG, GIF, BMP, PBM, IMG)");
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

}  // namespace

int main(int argc, char** argv)
{
    card::platform_start();
    start_console();
    Options opt;
    unsigned hardware = std::thread::hardware_concurrency();
    opt.jobs = hardware == 0 ? 1 : hardware;

    CLI::App app{"cardtools: New Print Shop graphics libraries out in today's formats.\n"
                 "PATH is a library's base name, its data file (.png, .pog), an old library's .dat, "
                 "or a folder searched for libraries.",
                 "cardtools"};
    // Options begin with "-" on every system: on Windows too, an argument
    // that begins with "/" is a path.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("cardtools ") + CARD_VERSION);
    app.require_subcommand(1);
    app.fallthrough(false);

    std::string format = "png", shape = "true";
    unsigned scale = 1;
    bool zip_safe = false;

    CLI::App* ex = app.add_subcommand("export", "Write every graphic to a file of its own");
    ex->add_option("-f,--format", format, "File format: png, svg, img or pbm")
        ->check(CLI::IsMember({"png", "svg", "img", "pbm"}))
        ->capture_default_str();
    add_resolution(ex, opt.letter, true);
    ex->add_option("--shape", shape, "true: 61 x 88 micrometre pixels as 2 x 3 blocks; square: one pixel each")
        ->check(CLI::IsMember({"true", "square"}))
        ->capture_default_str();
    ex->add_option("--scale", scale, "Enlarge by whole-number blocks, 1 to 16")
        ->check(CLI::Range(1u, 16u))
        ->capture_default_str();
    ex->add_flag("--transparent", opt.encode.transparent, "Make white transparent (PNG, SVG)");
    add_writing(ex, opt, "files");
    ex->add_flag("--manifest", opt.manifest,
                 "Write library.json beside the files: the order, names, header and resolutions, for pack");
    ex->add_flag("--zip-safe", zip_safe,
                 "Names that differ in more than letter case, and no device names (CON, NUL, ...)");
    ex->add_option("PATH", opt.paths, "Libraries and folders")->required();

    CLI::App* ls = app.add_subcommand("list", "Show each library's resolutions, graphics and file names");
    ls->add_flag("--json", opt.json, "One JSON array, one object per library");
    ls->add_flag("--zip-safe", zip_safe, "File names as export --zip-safe gives them");
    ls->add_option("PATH", opt.paths, "Libraries and folders")->required();

    CLI::App* ck = app.add_subcommand("check", "Read every graphic at every resolution and report each fault");
    add_jobs(ck, opt.jobs);
    ck->add_flag("-q,--quiet", opt.quiet, "No progress bar");
    ck->add_option("PATH", opt.paths, "Libraries and folders")->required();

    CLI::App* sh = app.add_subcommand("sheet", "Write a printable contact sheet (SVG) per library");
    add_resolution(sh, opt.letter);
    add_writing(sh, opt, "sheets");
    sh->add_option("PATH", opt.paths, "Libraries and folders")->required();

    PackOptions pack;
    CLI::App* pk = add_pack(app, pack);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "cardtools: %s\nTry 'cardtools --help' or 'cardtools COMMAND --help'.\n",
                     shown_text(e.what()).c_str());
        return 2;
    }

    if (pk->parsed())
        return run_pack(pack);
    if (ex->parsed())
        opt.command = Command::export_graphics;
    else if (ls->parsed())
        opt.command = Command::list;
    else if (ck->parsed())
        opt.command = Command::check;
    else
        opt.command = Command::sheet;
    opt.encode.format = format == "svg" ? Format::svg : format == "img" ? Format::img
                        : format == "pbm"  ? Format::pbm
                                           : Format::png;
    opt.encode.block = shape == "square" ? card::square_block(scale) : card::true_shape_block(scale);
    opt.rule = zip_safe || names_are_case_blind() ? card::NameRule::case_blind_devices : card::NameRule::exact;

    // No output folder can be a device: say so once, before any work.
    if (opt.command == Command::export_graphics || opt.command == Command::sheet) {
        if (std::string device = device_part(opt.out_dir); !device.empty()) {
            std::string what = device == opt.out_dir ? "a device" : shown_text(device) + " is a device";
            std::fprintf(stderr, "cardtools: %s: %s, not a folder\n", shown_text(opt.out_dir).c_str(), what.c_str());
            return 1;
        }
    }
    try {
        Collection found = collect_libraries(opt.paths, opt.rule);
        bool progress = !opt.quiet && !opt.json && stderr_is_terminal();
        bool failed = run_all(found.libraries, opt, progress);
        return failed ? 1 : 0;
    } catch (const std::bad_alloc&) {
        std::fputs("cardtools: out of memory\n", stderr);
        return 1;
    }
}
