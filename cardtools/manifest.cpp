/*
 * Writes a library's manifest as JSON text and reads such text back. Writing joins the pieces
 * straight into one string, with raw bytes as hex digits. Reading takes two steps: a small
 * recursive parser turns the whole text into a tree of values, then the known fields are picked
 * from the tree by name and kind and their hex is made bytes again. Fields it does not look for,
 * such as "index", are passed over. The "graphics" array and each graphic's "record" must be
 * there; other fields may be missing.
 */
#include "manifest.h"

#include "escape.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

namespace cardtools {

namespace {

// In the order of the rows of card::resolutions, as one index is used for both. They must stay
// lower case: parse_manifest compares them with a letter it has made lower case.
const char letters[] = "lmh";

std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Exactly `n` bytes or a failure, in either case of letter. The bytes are written as the digits
// are read, so after a failure some may already be changed.
bool unhex(const std::string& text, std::uint8_t* bytes, std::size_t n)
{
    if (text.size() != 2 * n)
        return false;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        char c = text[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            return false;
        // The first digit of a pair sets the whole byte and the second fills its low half: "4a"
        // gives 0x40, then 0x4A.
        bytes[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? v << 4 : bytes[i / 2] | v);
    }
    return true;
}

// A JSON value, as much of JSON as a manifest needs: objects, arrays,
// strings (escapes up to \u00ff taken as bytes), numbers and literals.
struct Value {
    // `kind` tells which member counts: `text` for strings, numbers and literals, `items` for
    // arrays, `fields` for objects. Numbers stay as text.
    enum Kind { null, boolean, number, string, array, object } kind = null;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;
};

// `at` is the next byte to read, and each step moves it past what it took. `s` is a reference, so
// the text has to outlive the parser.
struct Parser {
    const std::string& s;
    std::size_t at = 0;
    std::string error;

    void space()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    // Keeps the first error, the one nearest the cause, and returns false so that callers can
    // return it directly. Bytes are counted from 1.
    bool fail(const std::string& what)
    {
        if (error.empty())
            error = what + " at byte " + std::to_string(at + 1);
        return false;
    }
    bool expect(char c)
    {
        space();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return fail(std::string("'") + c + "' expected");
    }
    // Appends to `out`. Bytes outside escapes are copied as they are, so UTF-8 comes through
    // unchanged. Text that ends too early leaves the loop and fails at the closing quote.
    bool string(std::string& out)
    {
        if (!expect('"'))
            return false;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= s.size())
                break;
            char e = s[at++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                std::uint8_t two[2];
                if (at + 4 > s.size() || !unhex(s.substr(at, 4), two, 2) || two[0] != 0)
                    return fail("an escape beyond \\u00ff");
                out += static_cast<char>(two[1]);
                at += 4;
                break;
            }
            default: out += e; break;
            }
        }
        return expect('"');
    }
    bool value(Value& v, int depth)
    {
        // Bounds the recursion, so deeply nested text cannot use up the stack. A manifest needs
        // little of it: the root is at 0, the array at 1, a graphic at 2, its files at 3 and a
        // file's name at 4.
        if (depth > 16)
            return fail("nested too deeply");
        space();
        if (at >= s.size())
            return fail("a value expected");
        char c = s[at];
        if (c == '"') {
            v.kind = Value::string;
            return string(v.text);
        }
        if (c == '[') {
            v.kind = Value::array;
            ++at;
            space();
            if (at < s.size() && s[at] == ']')
                return ++at, true;
            do {
                v.items.emplace_back();
                if (!value(v.items.back(), depth + 1))
                    return false;
                // A comma is stepped over in the loop's condition and must be followed by another
                // value, so "[1,]" fails.
                space();
            } while (at < s.size() && s[at] == ',' && ++at);
            return expect(']');
        }
        if (c == '{') {
            v.kind = Value::object;
            ++at;
            space();
            if (at < s.size() && s[at] == '}')
                return ++at, true;
            do {
                std::string key;
                // The tests run from left to right, so `key` is complete before its field is made.
                if (!string(key) || !expect(':') || !value(v.fields[key], depth + 1))
                    return false;
                space();
            } while (at < s.size() && s[at] == ',' && ++at);
            return expect('}');
        }
        std::size_t start = at;
        while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '-' || s[at] == '+' || s[at] == '.'))
            ++at;
        v.text = s.substr(start, at - start);
        if (v.text == "null")
            v.kind = Value::null;
        else if (v.text == "true" || v.text == "false")
            v.kind = Value::boolean;
        else if (!v.text.empty() && (std::isdigit(static_cast<unsigned char>(v.text[0])) || v.text[0] == '-'))
            v.kind = Value::number;
        else
            return fail("a value expected");
        return true;
    }
};

// A field of another kind counts as missing. The pointer leads into the tree and lasts as long as
// `v` does.
const Value* field(const Value& v, const char* name, Value::Kind kind)
{
    auto it = v.fields.find(name);
    return it != v.fields.end() && it->second.kind == kind ? &it->second : nullptr;
}

}  // namespace

std::string manifest_json(const Manifest& m)
{
    std::string out = "{\n  \"library\": " + json_string(m.library, Reading::utf8) + ",\n  \"header\": \"" +
                      hex(m.header, card::header_size) + "\",\n  \"resolutions\": [";
    bool first = true;
    for (int r = 0; r < 3; ++r)
        if (m.resolutions & card::resolutions[r].flag) {
            out += first ? "\"" : ", \"";
            out += letters[r];
            out += '"';
            first = false;
        }
    out += "],\n  \"graphics\": [";
    for (std::size_t i = 0; i < m.graphics.size(); ++i) {
        const ManifestGraphic& g = m.graphics[i];
        out += i == 0 ? "\n" : ",\n";
        // "index" is for the reader's eye; parse_manifest goes by the order of the array. The name
        // is read as Latin-1, the library's and files' names as UTF-8.
        out += "    {\"index\": " + std::to_string(i + 1) + ", \"name\": " + json_string(g.name, Reading::latin1) + ", \"record\": \"" +
               hex(g.record, card::name_record_size) + "\", \"files\": {";
        bool any = false;
        for (int r = 0; r < 3; ++r)
            if (!g.files[r].empty()) {
                out += any ? ", \"" : "\"";
                out += letters[r];
                out += "\": " + json_string(g.files[r], Reading::utf8);
                any = true;
            }
        out += "}}";
    }
    out += m.graphics.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// `m` is to be used only when this returns true: it is cleared once the text has proved to be one
// object, and a later error leaves it partly filled.
bool parse_manifest(const std::string& text, Manifest& m, std::string& error)
{
    Parser p{text, 0, {}};
    Value root;
    if (!p.value(root, 0)) {
        error = p.error;
        return false;
    }
    p.space();
    if (p.at != text.size() || root.kind != Value::object) {
        error = "not one JSON object";
        return false;
    }
    m = Manifest{};
    if (const Value* v = field(root, "library", Value::string))
        m.library = v->text;
    const Value* header = field(root, "header", Value::string);
    // A missing header leaves zeros; one that is there must be right.
    if (header != nullptr && !unhex(header->text, m.header, card::header_size)) {
        error = "\"header\" is not 10 bytes in hex";
        return false;
    }
    if (const Value* rs = field(root, "resolutions", Value::array))
        for (const Value& r : rs->items)
            for (int k = 0; k < 3; ++k)
                if (r.kind == Value::string && r.text.size() == 1 && (r.text[0] | 0x20) == letters[k])
                    m.resolutions = static_cast<std::uint8_t>(m.resolutions | card::resolutions[k].flag);
    const Value* graphics = field(root, "graphics", Value::array);
    if (graphics == nullptr) {
        error = "no \"graphics\" array";
        return false;
    }
    for (const Value& g : graphics->items) {
        ManifestGraphic mg;
        std::string where = "graphic " + std::to_string(m.graphics.size() + 1);
        if (g.kind != Value::object) {
            error = where + " is not an object";
            return false;
        }
        if (const Value* n = field(g, "name", Value::string))
            mg.name = n->text;
        const Value* record = field(g, "record", Value::string);
        if (record == nullptr || !unhex(record->text, mg.record, card::name_record_size)) {
            error = where + ": \"record\" is not 16 bytes in hex";
            return false;
        }
        if (const Value* files = field(g, "files", Value::object))
            for (int k = 0; k < 3; ++k)
                if (const Value* f = field(*files, std::string(1, letters[k]).c_str(), Value::string))
                    mg.files[k] = f->text;
        m.graphics.push_back(std::move(mg));
    }
    return true;
}

}  // namespace cardtools
