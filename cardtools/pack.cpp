/*
 * Builds one library, a data file and a names file, from pictures. gather fills a Plan with one
 * Item for each graphic, taken from a manifest, from l/, m/ and h/ folders, or from plain
 * pictures. run_pack then settles the resolutions and name records, makes each item's bitmaps in
 * one reused Work, and adds them to a LibraryWriter that works in memory. No output file is begun
 * until every graphic has been made; both files are then written beside their names and put in
 * place, the data file first.
 */
#include "pack.h"

#include "collect.h"
#include "escape.h"
#include "library_writer.h"
#include "load.h"
#include "manifest.h"
#include "output.h"
#include "output_file.h"
#include "picture_library.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

namespace cardtools {

namespace {

// A letter's position here is also its index in card::resolutions, Item::files and the bitmaps of
// Work, so the order must stay the same in all of them.
const char letters[] = "lmh";

// One graphic to be: its name record, and the pictures it is made from.
struct Item {
    std::string label;                       // the picture named in messages
    std::string name;                        // the name as given, before it is stored
    std::uint8_t record[card::name_record_size] = {};
    bool has_record = false;                 // from a manifest: stored as it is
    fs::path files[3];                       // by resolution; files[0] alone where one serves all
    // When set, files[r] belongs to resolution r, and run_pack decides what an empty slot means;
    // when clear, only files[0] is read.
    bool per_resolution = false;
};

struct Plan {
    std::vector<Item> items;
    // The resolutions made when -r is not given; a manifest or a set of resolution folders
    // replaces this value.
    std::uint8_t default_flags = 7;
    card::LibraryHeader header;
    bool failed = false;
};

// A message on standard error; paths and names as messages show them.
void error(const std::string& text) { std::fprintf(stderr, "cardtools: %s\n", shown_text(text).c_str()); }

// Changes only the ASCII letters, whatever the locale, so the other bytes of a name pass through
// unaltered.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Judges by the extension alone, in either case: "A.PNG" counts. The content is first looked at in
// make_bitmaps, so a wrongly named file fails there.
bool picture_name(const fs::path& p)
{
    static const char* const kinds[] = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".pbm", ".img", ".svg"};
    std::string ext = lower(path_text(p.extension()));
    return std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; }) !=
           std::end(kinds);
}

bool is_folder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The pictures of a folder, in name order (by the bytes of their names).
bool folder_pictures(const fs::path& folder, std::vector<fs::path>& out)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) {
        error(path_text(folder) + ": cannot read the folder: " + ec.message());
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            error(path_text(folder) + ": cannot read the folder: " + ec.message());
            return false;
        }
        if (picture_name(it->path()))
            out.push_back(it->path());
    }
    // A directory iterator gives entries in no specified order, and the order here becomes the
    // order of the graphics in the library. Comparing bytes puts "10.png" before "2.png" and
    // "B.png" before "a.png".
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return path_text(a.filename()) < path_text(b.filename());
    });
    return true;
}

// For "icons/disk.png" the label is the whole path and the name is "disk". The record stays zeroed
// with has_record false, which is what tells run_pack to fill it from the name.
Item plain_item(const fs::path& p)
{
    Item it;
    it.label = path_text(p);
    it.name = path_text(p.stem());
    it.files[0] = p;
    return it;
}

bool from_manifest(const fs::path& folder, Plan& plan)
{
    fs::path at = folder / manifest_name;
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_whole(at, bytes, why)) {
        error(path_text(at) + ": cannot read: " + why);
        return false;
    }
    Manifest m;
    if (!parse_manifest(std::string(bytes.begin(), bytes.end()), m, why)) {
        error(path_text(at) + ": not a manifest: " + why);
        return false;
    }
    // The manifest's header takes the place of the plan's default one, and start_library is later
    // given it as the header to begin from.
    std::memcpy(plan.header.bytes, m.header, card::header_size);
    plan.default_flags = m.resolutions;
    for (const ManifestGraphic& g : m.graphics) {
        Item it;
        it.name = g.name;
        std::memcpy(it.record, g.record, card::name_record_size);
        it.has_record = true;
        it.per_resolution = true;
        for (int r = 0; r < 3; ++r)
            if (!g.files[r].empty()) {
                // File names in a manifest count from the folder it lies in, not from the current
                // folder.
                it.files[r] = folder / text_path(g.files[r]);
                if (it.label.empty())
                    it.label = path_text(it.files[r]);
            }
        // A graphic without a single picture still needs a label for messages. The item is not yet
        // in the list, hence the 1 added: the first graphic is "graphic 1".
        if (it.label.empty())
            it.label = path_text(at) + ": graphic " + std::to_string(plan.items.size() + 1);
        plan.items.push_back(std::move(it));
    }
    return true;
}

// A folder with l/, m/ and h/: each resolution's pictures, matched by name
// (their file names less the extension), in the name order of the first.
bool from_resolution_folders(const fs::path& folder, Plan& plan)
{
    // Starts from no resolution and gains one for each folder found, so l/ and h/ alone give a
    // library of those two.
    plan.default_flags = 0;
    std::vector<fs::path> lists[3];
    int first = -1;
    for (int r = 0; r < 3; ++r) {
        fs::path sub = folder / std::string(1, letters[r]);
        if (!is_folder(sub))
            continue;
        if (!folder_pictures(sub, lists[r]))
            return false;
        plan.default_flags = static_cast<std::uint8_t>(plan.default_flags | card::resolutions[r].flag);
        if (first < 0)
            first = r;
    }
    // Relies on the caller having seen at least one of l/, m/ and h/, so that first is an index
    // into lists. This list alone fixes the number and order of the graphics.
    for (const fs::path& p : lists[first]) {
        Item it = plain_item(p);
        // plain_item put the picture in slot 0 whatever its resolution; the matching below stores
        // it again in the right slot, the first folder's own pictures included.
        it.files[0].clear();
        it.per_resolution = true;
        plan.items.push_back(it);
    }
    std::map<std::string, std::size_t> at;  // name -> item
    // emplace keeps the first of equal names. With a.gif and a.png in the first folder there are
    // two items but one entry, so the second item is never marked as seen and the pack fails.
    for (std::size_t i = 0; i < plan.items.size(); ++i)
        at.emplace(plan.items[i].name, i);
    // Mismatches are gathered and not returned at once, so that one run reports them all, in both
    // directions: pictures too many and pictures missing.
    bool matched = true;
    for (int r = 0; r < 3; ++r) {
        if (!(plan.default_flags & card::resolutions[r].flag))
            continue;
        std::string sub = path_text(folder / std::string(1, letters[r]));
        std::vector<bool> seen(plan.items.size(), false);
        for (const fs::path& p : lists[r]) {
            auto found = at.find(path_text(p.stem()));
            if (found == at.end()) {
                error(path_text(p) + ": no picture of that name in " + letters[first] + "/");
                matched = false;
                continue;
            }
            plan.items[found->second].files[r] = p;
            seen[found->second] = true;
        }
        for (std::size_t i = 0; i < plan.items.size(); ++i)
            if (!seen[i]) {
                error(sub + ": no picture named " + plan.items[i].name + " (as in " + letters[first] + "/)");
                matched = false;
            }
    }
    return matched;
}

bool gather(const PackOptions& o, Plan& plan)
{
    // Only a lone folder is looked into. A manifest in it goes before resolution folders, and
    // these before loose pictures, which are collected only when neither is there.
    if (o.inputs.size() == 1 && is_folder(text_path(o.inputs[0]))) {
        fs::path folder = text_path(o.inputs[0]);
        std::error_code ec;
        if (fs::exists(folder / manifest_name, ec))
            return from_manifest(folder, plan);
        // The string made from letters leaves out its closing NUL, which a loop over the array
        // itself would take for a fourth letter.
        for (char l : std::string(letters))
            if (is_folder(folder / std::string(1, l)))
                return from_resolution_folders(folder, plan);
        std::vector<fs::path> found;
        if (!folder_pictures(folder, found))
            return false;
        if (found.empty()) {
            error(path_text(folder) + ": no pictures in the folder");
            return false;
        }
        for (const fs::path& p : found)
            plan.items.push_back(plain_item(p));
        return true;
    }
    // Each input is taken as one picture, and the order given is the order of the graphics.
    for (const std::string& input : o.inputs)
        plan.items.push_back(plain_item(text_path(input)));
    return true;
}

// A name as a record holds it (picture_library.h).
bool store_name(const std::string& name, std::uint8_t* record, std::string& stored)
{
    // One byte more than a stored name can have, for the NUL at which the assignment to stored
    // stops reading.
    char kept[card::stored_name_size + 1];
    bool same = card::store_name(name.data(), name.size(), record, kept).same;
    stored = kept;
    return same;
}

bool read_names_file(const std::string& path, std::vector<std::string>& names)
{
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_whole(text_path(path), bytes, why)) {
        error(path + ": cannot read: " + why);
        return false;
    }
    // An empty line is an empty name and counts, since names are matched to pictures by position:
    // "A\n\nB" gives three names, the second empty. A last line needs no newline, and "A\r\n"
    // gives "A".
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            names.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        names.push_back(line);
    return true;
}

bool parse_resolutions(const std::string& text, std::uint8_t& flags)
{
    flags = 0;
    std::size_t at = 0;
    // The test is <= and not < so that an empty part after a last comma is still seen. For "l,"
    // the comma is at 1, at becomes 2, which equals the size, and the empty part there makes the
    // whole text invalid.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        std::string part = lower(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        const char* where = part.size() == 1 ? std::strchr(letters, part[0]) : nullptr;
        // strchr also finds the closing NUL when asked for character 0, which would give index 3,
        // past the three resolutions.
        if (where == nullptr || part[0] == 0)
            return false;
        flags = static_cast<std::uint8_t>(flags | card::resolutions[where - letters].flag);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return flags != 0;
}

std::string picture_fault(const card::PictureResult& r)
{
    switch (r.status) {
    case card::PictureStatus::read: return "";
    case card::PictureStatus::empty: return "an empty file, not a picture";
    case card::PictureStatus::unknown:
        return "not a picture cardtools reads (PNG, JPEG, GIF, BMP, PBM, IMG, or SVG as export writes it)";
    case card::PictureStatus::other_svg:
        return "not an SVG file as cardtools export writes it (it differs at offset " + std::to_string(r.at) +
               "); no other SVG is read";
    case card::PictureStatus::too_large:
        return "too large: a picture may be at most " + std::to_string(card::max_picture_side) +
               " pixels each way and " + std::to_string(card::max_picture_pixels) + " in all";
    case card::PictureStatus::damaged: return std::string("cannot read the picture: ") + r.detail;
    case card::PictureStatus::no_memory: return "not enough memory for the picture";
    }
    return "";
}

using Work = card::PackWork;

// Reads the picture `path` and makes from it the bitmaps of `makes`
// (flags), reading it exactly at a resolution of `exact_at` where it can.
bool make_bitmaps(const fs::path& path, std::uint8_t exact_at, std::uint8_t makes, const card::ToneOptions& tone,
                  Work& work)
{
    // The bitmaps are left in work, from which run_pack takes them; only success or failure is
    // returned, after the message is printed.
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_whole(path, bytes, why)) {
        error(path_text(path) + ": cannot read: " + why);
        return false;
    }
    card::PictureFacts facts;
    card::PictureResult r = card::picture_bitmaps(bytes.data(), bytes.size(), exact_at, makes, tone, work, facts);
    if (r.status != card::PictureStatus::read) {
        error(path_text(path) + ": " + picture_fault(r));
        return false;
    }
    return true;
}

// What pack says of a name in the way, after the name.
std::string not_overwritten()
{
    return write_outcome_text(WriteOutcome::exists, "") + " (--overwrite replaces it); nothing written";
}

bool taken(const std::string& path)
{
    std::error_code ec;
    // symlink_status makes a link whose target is gone count as taken too. If the look itself
    // fails the answer is false, and the later steps of writing meet the trouble. This is an early
    // test to spare the work; placing_new is what guards the name at the end.
    return fs::symlink_status(text_path(path), ec).type() != fs::file_type::not_found && !ec;
}

// Writes `size` bytes to a temporary file beside `path`, flushed and
// closed, to be put in place by `kind`; false, with `out.error`, when it
// cannot be written whole (it is then removed).
bool write_beside(card::Output& out, const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  card::OutputKind kind)
{
    // After a true result the caller holds a finished temporary file and must either place it or
    // remove it.
    if (!card::output_begin_replacing(out, path.c_str(), kind))
        return false;
    card::output_write(out, bytes, size);
    return card::output_close(out);
}

}  // namespace

int run_pack(const PackOptions& o)
{
    Plan plan;
    if (!gather(o, plan))
        return 1;
    // Comes before the count is narrowed to unsigned and before the buffers are sized by it.
    if (plan.items.size() > card::max_graphic_count) {
        error(std::to_string(plan.items.size()) + " pictures: a library holds at most " +
              std::to_string(card::max_graphic_count) + " graphics; nothing written");
        return 1;
    }
    std::uint8_t flags = plan.default_flags;
    // Flags parsed from -r replace the default and are not added to it. With a manifest, this can
    // ask for a resolution it has no picture for; the loop over the items below deals with that.
    if (!o.resolutions.empty() && !parse_resolutions(o.resolutions, flags)) {
        error("-r " + o.resolutions + ": resolutions are l, m and h, joined by commas");
        return 1;
    }
    std::vector<std::string> names;
    if (!o.names_file.empty()) {
        if (!read_names_file(o.names_file, names))
            return 1;
        // Names go to pictures by position alone, so one line too many or too few could shift
        // every name after it.
        if (names.size() != plan.items.size()) {
            error(o.names_file + ": " + std::to_string(names.size()) + (names.size() == 1 ? " name" : " names") +
                  " for " + std::to_string(plan.items.size()) +
                  (plan.items.size() == 1 ? " picture" : " pictures"));
            return 1;
        }
    }
    // Every name record, and a warning for each name that does not fit.
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        Item& it = plan.items[i];
        // A names file goes before all other names, even a manifest's. Clearing has_record makes
        // the record be built anew from the given name; otherwise the manifest's bytes would be
        // kept and the new name lost.
        if (!names.empty()) {
            it.name = names[i];
            it.has_record = false;
        }
        if (it.has_record)
            continue;
        std::string stored;
        if (!store_name(it.name, it.record, stored))
            error(it.label + ": warning: the name \"" + it.name + "\" is stored as \"" + stored +
                  "\" (at most 8 bytes of printable ASCII)");
    }

    std::string data_path = o.base + "." + o.extension;
    std::string names_path = o.base + card::names_file_extension;
    if (!o.overwrite)
        for (const std::string& p : {data_path, names_path})
            if (taken(p)) {
                error(p + ": " + not_overwritten());
                return 1;
            }

    auto count = static_cast<unsigned>(plan.items.size());
    // One Work serves every item, so its bitmaps last only until the next item's are made;
    // add_graphic has to take them in before that.
    auto work = std::make_unique<Work>();
    // Sized for the largest data file this many graphics can need, as the true size is known only
    // at the end. The writer is given bare pointers into both vectors, so neither may be resized
    // while it is in use.
    std::vector<std::uint8_t> data(card::max_library_data_size(count));
    std::vector<std::uint8_t> names_bytes(std::size_t{card::name_record_size} * count);
    card::LibraryWriter writer;
    card::start_library(writer, plan.header, flags, count, data.data(), names_bytes.data(), work->stream);
    bool failed = false;
    for (Item& it : plan.items) {
        bool made = true;
        if (!it.per_resolution) {
            // One picture serves all resolutions, so it is read once, may match any wanted
            // resolution exactly, and yields all the wanted bitmaps in one call.
            made = make_bitmaps(it.files[0], flags, flags, o.tone, *work);
        } else {
            // Each resolution from its own picture; one that has none is
            // made from the item's only picture, where it has one.
            int only = -1, files = 0;
            for (int r = 0; r < 3; ++r)
                if (!it.files[r].empty()) {
                    only = r;
                    ++files;
                }
            // Up to three calls fill the bitmaps of one item, one resolution each, so a call must
            // leave alone the bitmaps outside its makes flags. The loop stops at the first
            // failure.
            for (int r = 0; r < 3 && made; ++r) {
                std::uint8_t flag = card::resolutions[r].flag;
                if (!(flags & flag))
                    continue;
                if (!it.files[r].empty()) {
                    made = make_bitmaps(it.files[r], flag, flag, o.tone, *work);
                } else if (files == 1) {
                    // The first flag tells what the picture is, the second what is wanted from it.
                    // With only an m picture and l wanted, it is read as an m picture and an l
                    // bitmap is made.
                    made = make_bitmaps(it.files[only], card::resolutions[only].flag, flag, o.tone, *work);
                } else {
                    // With two pictures neither is the plain choice for the third resolution, and
                    // with none there is no source, so the graphic fails.
                    error(it.label + ": no picture at " + card::resolutions[r].word + " resolution");
                    made = false;
                }
            }
        }
        if (!made) {
            // The loop goes on so that one run names every bad picture. The writer is then short
            // of graphics, which does no harm because its buffers are dropped.
            failed = true;
            continue;
        }
        const std::uint8_t* bitmaps[3] = {work->bitmaps[0], work->bitmaps[1], work->bitmaps[2]};
        card::add_graphic(writer, it.record, bitmaps);
    }
    if (failed) {
        error(data_path + ": nothing written");
        return 1;
    }
    // Placed after all the pictures have been read and made, so a dry run reports the same faults
    // in names and pictures as a real one and leaves out only the writing.
    if (o.dry_run) {
        std::printf("%s\n%s\n", shown_text(data_path).c_str(), shown_text(names_path).c_str());
        return 0;
    }
    // Both files are written whole beside their names first. Then they are
    // put in place: without --overwrite each goes where nothing stands, in
    // one step, so that a file that came in the way meanwhile is left as it
    // is; and the data file goes again when its names file cannot follow
    // it, so that no half of a library is left.
    const card::OutputKind kind = o.overwrite ? card::OutputKind::replacing : card::OutputKind::placing_new;
    card::Output data_out, names_out;
    // The size comes from the writer because data was made for the largest case; names_bytes has
    // exactly one record for each graphic and goes out whole.
    if (!write_beside(data_out, data_path, data.data(), card::library_data_size(writer), kind)) {
        error(data_path + ": " + write_outcome_text(WriteOutcome::failed, system_text(data_out.error)));
        return 1;
    }
    if (!write_beside(names_out, names_path, names_bytes.data(), names_bytes.size(), kind)) {
        error(names_path + ": " + write_outcome_text(WriteOutcome::failed, system_text(names_out.error)));
        // The data file is still a temporary one here, complete and closed, and would be left
        // lying beside its name.
        card::output_remove(data_out);
        return 1;
    }
    switch (card::output_place(data_out)) {
    case card::PlaceOutcome::placed:
        break;
    case card::PlaceOutcome::exists:
        card::output_remove(names_out);
        error(data_path + ": " + not_overwritten());
        return 1;
    case card::PlaceOutcome::failed:
        card::output_remove(names_out);
        error(data_path + ": " + write_outcome_text(WriteOutcome::failed, system_text(data_out.error)));
        return 1;
    }
    if (card::PlaceOutcome placed = card::output_place(names_out); placed != card::PlaceOutcome::placed) {
        int e = names_out.error;
        // Without --overwrite the data file went where nothing stood, so removing it brings back
        // the earlier state. With it, the old data file is already replaced and cannot be
        // restored, so the new one stays and the message says that the two files no longer belong
        // together.
        if (!o.overwrite) {
            card::output_remove(data_out);
            if (placed == card::PlaceOutcome::exists)
                error(names_path + ": " + not_overwritten());
            else
                error(names_path + ": " + write_outcome_text(WriteOutcome::failed, system_text(e)) +
                      "; nothing written");
        } else {
            error(names_path + ": " + write_outcome_text(WriteOutcome::failed, system_text(e)) + "; " + data_path +
                  " is the new data file and its names file the old one");
        }
        return 1;
    }
    if (!o.quiet) {
        std::string held;
        // Lists the letters with a space between them: flags for the first and last resolution
        // give "l h".
        for (int r = 0; r < 3; ++r)
            if (flags & card::resolutions[r].flag)
                held += held.empty() ? std::string(1, letters[r]) : std::string(" ") + letters[r];
        std::printf("%s, %s: %u %s, resolutions %s\n", shown_text(data_path).c_str(), shown_text(names_path).c_str(), count,
                    count == 1 ? "graphic" : "graphics", held.c_str());
    }
    return 0;
}

}  // namespace cardtools
