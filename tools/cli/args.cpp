// The command-line parser and value readers every tool shares (args.h).
#include "tools/cli/args.h"

#include "platform/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

// Wraps the text in double quotes with nothing escaped, so each refusal shows the value exactly as
// typed: 7 becomes "7".
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Digits only, after at most one sign: strtol would take blanks and more.
bool LooksInteger(const std::string& t)
{
    // i skips at most one leading sign and digits must fill the rest, so "+16" passes while " 16",
    // "16 " and "0x10" fail; empty text and a lone sign have no digits and are refused.
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
}

// A decimal number: sign, digits, one point, an exponent with digits; no
// blanks, no hexadecimal, no "inf" or "nan" (strtod takes all of those).
bool LooksDecimal(const std::string& t)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    // digits counts both sides of the point together, so ".5" and "5." pass while a lone "."
    // fails.
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent needs at least one digit after its optional sign: "1e" and "2E-" are refused,
    // "2E-2" is taken.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        size_t exp = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    // Any leftover character refuses the text; "1.2.3" stops at the second point.
    return i == t.size();
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which the C library does not define.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string ReadInteger(const std::string& name, const std::string& text, long min, long max, long* out)
{
    // Every refusal, of shape or of range, gives this one sentence: SIZE with 8 to 1024 and "7"
    // gives SIZE needs a whole number from 8 to 1024, not "7".
    const std::string why =
        name + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not " + Quoted(text);
    if (!LooksInteger(text)) return why;
    // strtol sets errno only on failure, so it is cleared first; a value past the range of long,
    // such as "99999999999999999999", leaves ERANGE and is refused.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < min || v > max) return why;
    *out = v;
    return "";
}

std::string ReadNumber(const std::string& name, const std::string& text, double* out)
{
    if (!LooksDecimal(text)) return name + " needs a number, not " + Quoted(text);
    // The shape check has already ruled out blanks, hexadecimal, "inf" and "nan", so strtod reads
    // the whole text here.
    const double v = std::strtod(text.c_str(), nullptr);
    // A decimal too large for a double, such as "1e999", passes the shape check but converts to
    // infinity and is refused here.
    if (!std::isfinite(v)) return name + " needs a number within the range of numbers, not " + Quoted(text);
    *out = v;
    return "";
}

std::string ReadPositiveNumber(const std::string& name, const std::string& text, double* out)
{
    double v = 0;
    // A malformed text and a value of 0 or below ("-0" too, since -0.0 > 0 is false) get the same
    // sentence, and *out keeps its old value.
    if (!ReadNumber(name, text, &v).empty() || !(v > 0)) return name + " needs a number above 0, not " + Quoted(text);
    *out = v;
    return "";
}

std::string ReadSize(const std::string& name, const std::string& text, int min, int max, int* cols, int* rows)
{
    const std::string why = name + " needs COLSxROWS, each a whole number from " + std::to_string(min) + " to " +
                            std::to_string(max) + ", not " + Quoted(text);
    // The first x or X splits the text; any later one stays on the right and fails its digit
    // check, so "100x100x100" is refused.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return why;
    long c = 0, r = 0;
    // x + 1 never passes the end of the text, so "100x" gives an empty right side, refused below
    // just like "x100".
    const std::string left = text.substr(0, x), right = text.substr(x + 1);
    // Digits only on each side: no sign, no blank.
    if (left.empty() || right.empty() || !std::isdigit(static_cast<unsigned char>(left[0])) ||
        !std::isdigit(static_cast<unsigned char>(right[0])) || !ReadInteger(name, left, min, max, &c).empty() ||
        !ReadInteger(name, right, min, max, &r).empty())
        return why;
    *cols = int(c);
    *rows = int(r);
    // Both sides passed ReadInteger within the int bounds min and max, so the int casts keep their
    // values; cols and rows are written together or not at all.
    return "";
}

std::string ReadChoice(const std::string& name, const std::string& text, const std::vector<std::string>& choices,
                       std::string* out)
{
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Matching ignores case on both sides, so "YES" matches "yes", and the listed spelling is
        // what gets stored.
        if (Lower(text) == Lower(choices[i])) {
            *out = choices[i];
            return "";
        }
        // The list grows while the choices are scanned: {"yes", "no"} gives "yes or no" and three
        // give "a, b or c"; on a match it is dropped.
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    }
    return name + " must be " + list + ", not " + Quoted(text);
}

std::string ReadText(const std::string& name, const std::string& text, std::string* out)
{
    if (text.empty()) return name + " needs a value, not an empty one";
    *out = text;
    return "";
}

std::string ReadOnOff(const std::string& name, const std::string& text, bool* out)
{
    std::string v;
    // Going through ReadChoice accepts "ON" or "Off", words any refusal as must be on or off, and
    // *out changes only when the value is taken.
    const std::string why = ReadChoice(name, text, {"on", "off"}, &v);
    if (why.empty()) *out = v == "on";
    return why;
}

std::string ReadPath(const std::string& name, const std::string& text)
{
    if (text.empty()) return name + " needs a file or folder name, not an empty one";
    // PathLimitText gives empty text when the path is within the limits, else the sentence naming
    // the limit, which is then prefixed with the option's name.
    const std::string limit = platform::PathLimitText(text);
    return limit.empty() ? "" : name + ": " + limit;
}

std::string FileRefusal(const std::string& path, const std::string& content)
{
    platform::RegularFile file;
    // An opening failure returns the platform's own sentence unchanged, without the path prefix
    // the two lines below add.
    if (!file.open(path)) return file.error();
    if (file.size() == 0) return path + ": the file is empty.";
    return path + ": " + content + ".";
}

std::string ReadPathWithExtension(const std::string& name, const std::string& text,
                                  const std::vector<std::string>& extensions)
{
    if (std::string why = ReadPath(name, text); !why.empty()) return why;
    // The extension runs from the last dot; a '/' after that dot puts the dot in a folder, so
    // "d.bmp/p" has none, while "x.y.jpg" has ".jpg".
    const size_t dot = text.rfind('.');
    const std::string ext = dot == std::string::npos || text.find('/', dot) != std::string::npos ? "" : Lower(text.substr(dot));
    std::string list;
    for (size_t i = 0; i < extensions.size(); ++i) {
        // Compared without case, so "P.BMP" matches ".bmp" while ".bmpx" and ".bm" match nothing.
        if (ext == Lower(extensions[i])) return "";
        list += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
    }
    return name + " must name a " + list + " file, not " + Quoted(text);
}

std::string ReadRange(const std::string& loName, const std::string& loText, const std::string& hiName,
                      const std::string& hiText, const std::function<std::string(double, double)>& problem)
{
    // Neither end given means there is no range to check, so the pair is taken.
    if (loText.empty() && hiText.empty()) return "";
    if (loText.empty() || hiText.empty()) return loName + " and " + hiName + " go together";
    double lo = 0, hi = 0;
    if (std::string why = ReadNumber(loName, loText, &lo); !why.empty()) return why;
    if (std::string why = ReadNumber(hiName, hiText, &hi); !why.empty()) return why;
    // Equal ends are refused too, and the message quotes the texts as given: "1" and "1" give --hi
    // 1 must be greater than --lo 1.
    if (!(hi > lo)) return hiName + " " + hiText + " must be greater than " + loName + " " + loText;
    // problem runs only after both ends are read and hi > lo, so it can rely on that order; an
    // empty function takes any such pair.
    return problem ? problem(lo, hi) : "";
}

Parser::Parser(std::string tool, std::string usage, int badStatus)
    : tool_(std::move(tool)), usage_(std::move(usage)), badStatus_(badStatus)
{
}

Parser& Parser::flag(const std::string& name, bool* seen)
{
    // A flag has no reader; seen may be null, and read() then just accepts the flag.
    options_.push_back({name, false, nullptr, seen});
    return *this;
}

Parser& Parser::option(const std::string& name, Reader read)
{
    options_.push_back({name, true, std::move(read), nullptr});
    return *this;
}

Parser& Parser::text(const std::string& name, std::string* out)
{
    // An option given is never taken as one left out: an empty mask, reference
    // or data file name would otherwise run without it and report success.
    return option(name, [name, out](const std::string& v) { return ReadText(name, v, out); });
}

Parser& Parser::path(const std::string& name, std::string* out)
{
    // out is written only when ReadPath takes the value; the lambda keeps the pointer, which must
    // still point to a live string when read() runs.
    return option(name, [name, out](const std::string& v) {
        const std::string why = ReadPath(name, v);
        if (why.empty()) *out = v;
        return why;
    });
}

Parser& Parser::paths(const std::string& name, std::vector<std::string>* out)
{
    option(name, [name, out](const std::string& v) {
        const std::string why = ReadPath(name, v);
        // Each accepted occurrence appends, in command-line order, to whatever *out already holds.
        if (why.empty()) out->push_back(v);
        return why;
    });
    // Marking the option just added lets read() accept it more than once.
    options_.back().repeatable = true;
    return *this;
}

Parser& Parser::integer(const std::string& name, int* out, int min, int max)
{
    return option(name, [=](const std::string& v) {
        long n = 0;
        const std::string why = ReadInteger(name, v, min, max, &n);
        if (why.empty()) *out = int(n);
        return why;
    });
}

Parser& Parser::number(const std::string& name, std::string* text)
{
    return option(name, [name, text](const std::string& v) {
        double n = 0;
        const std::string why = ReadNumber(name, v, &n);
        // The text is stored rather than the parsed double, so "5." stays "5.".
        if (why.empty()) *text = v;
        return why;
    });
}

Parser& Parser::number(const std::string& name, std::string* text, std::function<std::string(double)> refuse)
{
    return option(name, [name, text, refuse](const std::string& v) {
        double n = 0;
        std::string why = ReadNumber(name, v, &n);
        if (why.empty() && refuse) {
            why = refuse(n);
            // The value follows the consumer's sentence: "--lo must be 0 or more." with "-1"
            // becomes --lo must be 0 or more. Not "-1".
            if (!why.empty()) why += " Not " + Quoted(v) + ".";
        }
        if (why.empty()) *text = v;
        return why;
    });
}

Parser& Parser::path(const std::string& name, std::string* out, std::vector<std::string> extensions)
{
    return option(name, [name, out, extensions](const std::string& v) {
        const std::string why = ReadPathWithExtension(name, v, extensions);
        if (why.empty()) *out = v;
        return why;
    });
}

Parser& Parser::rule(std::function<std::string()> check)
{
    rules_.push_back(std::move(check));
    return *this;
}

Parser& Parser::range(const std::string& loName, const std::string* lo, const std::string& hiName,
                      const std::string* hi, std::function<std::string(double, double)> problem)
{
    // lo and hi are dereferenced only when the rule runs, after every option is read, so the two
    // options may come in any order; both strings must outlive each read().
    return rule([=] { return ReadRange(loName, *lo, hiName, *hi, problem); });
}

Parser& Parser::positiveNumber(const std::string& name, std::string* text)
{
    return option(name, [name, text](const std::string& v) {
        double n = 0;
        const std::string why = ReadPositiveNumber(name, v, &n);
        if (why.empty()) *text = v;
        return why;
    });
}

Parser& Parser::choice(const std::string& name, std::string* out, std::vector<std::string> choices)
{
    return option(name, [name, out, choices](const std::string& v) { return ReadChoice(name, v, choices, out); });
}

Parser& Parser::onOff(const std::string& name, std::optional<bool>* out)
{
    return option(name, [name, out](const std::string& v) {
        bool on = false;
        const std::string why = ReadOnOff(name, v, &on);
        // The optional stays empty when the option is not given, which tells that case apart from
        // on and off.
        if (why.empty()) *out = on;
        return why;
    });
}

Parser& Parser::size(const std::string& name, int* cols, int* rows, int min, int max)
{
    return option(name, [=](const std::string& v) { return ReadSize(name, v, min, max, cols, rows); });
}

Parser& Parser::operand(Reader read)
{
    operands_.push_back(std::move(read));
    return *this;
}

Parser& Parser::pathOperand(const std::string& name, std::string* out, std::vector<std::string> extensions)
{
    return operand([name, out, extensions](const std::string& v) {
        const std::string why = extensions.empty() ? ReadPath(name, v) : ReadPathWithExtension(name, v, extensions);
        if (why.empty()) *out = v;
        return why;
    });
}

Parser::Outcome Parser::read(int argc, char** argv, std::vector<std::string>* operands, std::string* why,
                             int first) const
{
    why->clear();
    // Operands are appended after any already in *operands, and the operand readers count from
    // this point.
    const size_t firstOperand = operands->size();
    bool operandsOnly = false;
    std::vector<const Option*> given;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // Once "--" has been seen, or when IsOption does not take the argument for an option, it
        // is kept as an operand in order, so options may follow operands.
        if (operandsOnly || !IsOption(a)) {
            operands->push_back(a);
            continue;
        }
        // Every argument after "--", a second "--" included, is an operand.
        if (a == "--") {
            operandsOnly = true;
            continue;
        }
        // Help returns at once, before any later argument, operand reader or rule is checked, even
        // when an operand came first.
        if (IsHelp(a)) return Outcome::Help;
        const Option* found = nullptr;
        for (const Option& o : options_)
            if (!found && o.name == a) found = &o;
        if (!found) {
            *why = "unknown option " + a;
            return Outcome::Bad;
        }
        // Flags stay out of given, so a repeated flag is simply seen again.
        if (!found->takesValue) {
            if (found->seen) *found->seen = true;
            continue;
        }
        if (i + 1 >= argc) {
            *why = a + " needs a value";
            return Outcome::Bad;
        }
        // Checked before reading, so a second value never reaches the reader and cannot overwrite
        // the first.
        if (!found->repeatable && std::find(given.begin(), given.end(), found) != given.end()) {
            *why = a + " is given more than once";
            return Outcome::Bad;
        }
        given.push_back(found);
        *why = found->read(argv[++i]);
        if (!why->empty()) return Outcome::Bad;
    }
    // Readers run only for operands actually given: extra operands get no reader and missing ones
    // are not reported, leaving the count to the tool.
    for (size_t k = 0; k < operands_.size() && firstOperand + k < operands->size(); ++k) {
        *why = operands_[k]((*operands)[firstOperand + k]);
        if (!why->empty()) return Outcome::Bad;
    }
    // Rules run last, so each sees every option and operand already read.
    for (const auto& check : rules_) {
        *why = check();
        if (!why->empty()) return Outcome::Bad;
    }
    return Outcome::Go;
}

int Parser::parse(int argc, char** argv, std::vector<std::string>* operands, int first) const
{
    std::string why;
    switch (read(argc, argv, operands, &why, first)) {
    // An empty reason makes usage() print the usage as help with status 0.
    case Outcome::Help: return usage("");
    case Outcome::Bad: return usage(why);
    case Outcome::Go: break;
    }
    return -1;
}

int Parser::usage(const std::string& why) const { return Usage(tool_.c_str(), why, usage_, badStatus_); }

} // namespace cli
