#include "naming.h"

#include <cstdio>

namespace cardtools {

GraphicNamer::GraphicNamer(const card::MemoryLibrary& library, card::NameRule rule)
    : lib(&library), set{given, card::max_graphic_count + 1, 0, rule}
{
}

static std::string numbered(const char* name, unsigned index)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s-%03u", name, index + 1);
    return text;
}

std::string record_text(const std::uint8_t* record, std::size_t got)
{
    std::size_t end = 0;
    while (end < 8 && end < got && record[end] != 0)
        ++end;
    while (end > 0 && record[end - 1] == ' ')
        --end;
    return std::string(reinterpret_cast<const char*>(record), end);
}

GraphicName name_graphic(GraphicNamer& namer, unsigned index)
{
    GraphicName n;
    if (!namer.lib->has_names) {
        n.file = numbered(card::fallback_name, index);
        n.own_name = true;
        return n;
    }
    std::uint8_t record[card::name_record_size] = {};
    std::size_t got = card::read_graphic_name(*namer.lib, index, record);
    n.has_record = got > 0;
    if (n.has_record)
        n.record_name = record_text(record, got);
    bool came_out_empty = card::take_name_record(namer.buffer, record, got);
    const char* sanitised = reinterpret_cast<const char*>(namer.buffer);
    if (came_out_empty) {
        n.file = numbered(card::fallback_name, index);
        n.own_name = true;
        return n;
    }
    char out[card::output_name_size];
    if (card::choose_free_name(namer.set, sanitised, out) != card::NameSearch::found) {
        n.file = numbered(sanitised, index);
        n.own_name = true;
        return n;
    }
    n.file = out;
    n.file.resize(n.file.size() - 4);  // ".img"
    return n;
}

static bool refused_on_windows(unsigned char c)
{
    return c < 0x20 || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|';
}

std::string safe_path_part(const std::string& name, card::NameRule rule)
{
    bool blind = rule == card::NameRule::case_blind_devices;
    std::string part = name;
    for (char& c : part)
        if (c == '/' || c == '\0' || (blind && refused_on_windows(static_cast<unsigned char>(c))))
            c = '_';
    if (blind)
        for (std::size_t i = part.size(); i > 0 && (part[i - 1] == '.' || part[i - 1] == ' '); --i)
            part[i - 1] = '_';
    if (part.empty() || part == "." || part == "..")
        return part.empty() ? "_" : std::string(part.size(), '_');
    if (blind && card::device_name(part.c_str()))
        part.insert(part.begin(), '_');
    return part;
}

}  // namespace cardtools
