/*
 * Hands the core's names on as strings, and replaces what a file name may not hold, more strictly
 * under the case-blind rule.
 */
#include "naming.h"

namespace cardtools {

std::string record_text(const std::uint8_t* record, std::size_t got)
{
    char text[9];
    card::record_name(record, got, text);
    return text;
}

GraphicName name_graphic(GraphicNamer& namer, unsigned index)
{
    card::GraphicName n = card::graphic_name(namer, index);
    return {n.file, n.record_name, n.has_record, n.own_name};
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
    // Only the dots and spaces at the end are replaced: "a. ." becomes "a___".
    if (blind)
        for (std::size_t i = part.size(); i > 0 && (part[i - 1] == '.' || part[i - 1] == ' '); --i)
            part[i - 1] = '_';
    // These would name no file, or a folder: ".." becomes "__".
    if (part.empty() || part == "." || part == "..")
        return part.empty() ? "_" : std::string(part.size(), '_');
    // Tested last, on the name as the steps above leave it.
    if (blind && card::device_name(part.c_str()))
        part.insert(part.begin(), '_');
    return part;
}

}  // namespace cardtools
