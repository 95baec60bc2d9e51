// function-length: the build's check that no product function is longer
// than a newcomer can keep in view (80 lines, its declaration to its closing
// brace). A plain scan of C++ sources: comments, strings and preprocessor
// lines are left out, braces are matched, and a brace block at namespace or
// class level whose opening text holds a parameter list is a function body.
//
//   function-length [--limit N] ROOT FOLDER...
//
// Every *.cpp and *.h under ROOT/FOLDER (test folders left out) is scanned.
// A function over the limit is named: "path:line: name is N lines (limit
// 80)", status 1. A folder that is not there is a usage error, status 2.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Function {
    std::string name;
    int firstLine = 0, lines = 0;
};

// The source with comments, string and character literals and preprocessor
// lines blanked out (line breaks kept, so lines still count).
std::string Code(const std::string& text)
{
    std::string out = text;
    size_t i = 0;
    bool lineStart = true;
    while (i < out.size()) {
        const char c = out[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (lineStart && c == '#') {   // a directive, with its continued lines
            while (i < out.size() && !(out[i] == '\n' && out[i - 1] != '\\')) {
                if (out[i] != '\n') out[i] = ' ';
                ++i;
            }
            continue;
        }
        if (c != ' ' && c != '\t') lineStart = false;
        if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i)
                if (out[i] != '\n') out[i] = ' ';
        } else if (c == 'R' && i + 1 < out.size() && out[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(out[i - 1])) || out[i - 1] == '_'))) {
            const size_t open = out.find('(', i);
            const std::string close = ")" + out.substr(i + 2, open - i - 2) + "\"";
            const size_t end = out.find(close, open);
            const size_t stop = end == std::string::npos ? out.size() : end + close.size();
            for (; i < stop; ++i)
                if (out[i] != '\n') out[i] = ' ';
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1])) &&
                                               i + 1 < out.size() && std::isxdigit(static_cast<unsigned char>(out[i + 1]))))) {
            // A literal (a digit separator such as 1'000 is not one).
            out[i++] = ' ';
            while (i < out.size() && out[i] != c && out[i] != '\n') {
                if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
                out[i++] = ' ';
            }
            if (i < out.size() && out[i] == c) out[i++] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

int LineAt(const std::string& code, size_t at) { return 1 + int(std::count(code.begin(), code.begin() + long(at), '\n')); }

bool StartsWithWord(const std::string& text, const std::string& word)
{
    return text.rfind(word, 0) == 0 && (text.size() == word.size() || !(std::isalnum(static_cast<unsigned char>(text[word.size()])) || text[word.size()] == '_'));
}

// The name before the parameter list of a function's opening text.
std::string NameOf(const std::string& head)
{
    // An operator's name holds its symbols: "operator==", "operator()".
    if (const size_t op = head.find("operator"); op != std::string::npos) {
        size_t start = op;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(head[start - 1])) || head[start - 1] == '_' ||
                             head[start - 1] == ':'))
            --start;
        const size_t paren = head.find('(', head.compare(op + 8, 2, "()") == 0 ? op + 10 : op + 8);
        std::string name = head.substr(start, paren - start);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    }
    const size_t paren = head.find('(');
    std::string before = head.substr(0, paren);
    while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back()))) before.pop_back();
    size_t start = before.size();
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(before[start - 1])) || before[start - 1] == '_' ||
                         before[start - 1] == ':' || before[start - 1] == '~'))
        --start;
    const std::string name = before.substr(start);
    return name.empty() ? "(lambda)" : name;
}

// Where the opening text of a block assigns: the first '=' outside
// parentheses and template brackets that is no operator's ("operator==",
// "a <= b"); npos when there is none.
size_t AssignmentAt(const std::string& head)
{
    int parens = 0, angles = 0;
    for (size_t k = 0; k < head.size(); ++k) {
        const char c = head[k];
        if (head.compare(k, 8, "operator") == 0 && (k == 0 || !(std::isalnum(static_cast<unsigned char>(head[k - 1])) || head[k - 1] == '_'))) {
            k += 8;   // the operator's own symbols
            while (k < head.size() && std::string(" =!<>+-*/%&|^[]()~,").find(head[k]) != std::string::npos && head[k] != '(') ++k;
            if (k < head.size() && head.compare(k, 2, "()") == 0) ++k;
            continue;
        }
        if (c == '(') ++parens;
        else if (c == ')') --parens;
        else if (parens == 0 && c == '<') ++angles;
        else if (parens == 0 && c == '>' && !(k > 0 && head[k - 1] == '-') && angles > 0) --angles;
        else if (c == '=' && parens == 0 && angles == 0) {
            const char before = k > 0 ? head[k - 1] : ' ', after = k + 1 < head.size() ? head[k + 1] : ' ';
            if (std::string("=!<>+-*/%&|^").find(before) == std::string::npos && after != '=') return k;
        }
    }
    return std::string::npos;
}

// The opening text of a lambda held by a variable ("auto f = [](int x)"):
// its body is a function's.
bool LambdaInitialiser(const std::string& head, size_t assignment)
{
    const size_t next = head.find_first_not_of(" \t\r\n", assignment + 1);
    return next != std::string::npos && head[next] == '[';
}

// The end of a function's text from the first brace after its parameter
// list: braces of a member initialiser ("A() : a_{1}, b_{2} {") or of a
// default argument ("f(P p = P{1}) {") are followed by ',', ')' or the next
// brace; the body is the block followed by none of these.
size_t FunctionEnd(const std::string& code, size_t open)
{
    for (;;) {
        int depth = 0;
        size_t j = open;
        for (; j < code.size(); ++j) {
            if (code[j] == '{') ++depth;
            else if (code[j] == '}' && --depth == 0) break;
        }
        const size_t next = code.find_first_not_of(" \t\r\n", j + 1);
        if (j >= code.size() || next == std::string::npos || std::string(",{)").find(code[next]) == std::string::npos)
            return j;
        open = code.find('{', next);
        if (open == std::string::npos) return j;
    }
}

// The functions of one file: a block at namespace or class level whose
// opening text holds '(' and is not a type, namespace or initialiser (a
// lambda's excepted).
std::vector<Function> Functions(const std::string& code)
{
    std::vector<Function> found;
    size_t headStart = 0;   // where the text before the next brace began
    std::vector<bool> outer;   // per open outer block: a namespace or class (its inside scanned)
    size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (c == ';' || c == '}') {
            if (c == '}' && !outer.empty()) outer.pop_back();
            headStart = i + 1;
            ++i;
            continue;
        }
        if (c != '{') {
            ++i;
            continue;
        }
        std::string head = code.substr(headStart, i - headStart);
        const size_t first = head.find_first_not_of(" \t\r\n");
        head = first == std::string::npos ? "" : head.substr(first);
        // A label such as "public:" ends the text before a member.
        for (const char* label : {"public:", "protected:", "private:", "signals:", "slots:"})
            if (const size_t at = head.rfind(label); at != std::string::npos) head = head.substr(at + std::string(label).size());
        const size_t lead = head.find_first_not_of(" \t\r\n");
        head = lead == std::string::npos ? "" : head.substr(lead);
        // "inline namespace" and 'extern "C" {' open scopes; 'extern "C" int f() {' a function.
        if (StartsWithWord(head, "inline") && head.find("namespace") != std::string::npos) head = head.substr(6);
        const size_t lead2 = head.find_first_not_of(" \t\r\n");
        head = lead2 == std::string::npos ? "" : head.substr(lead2);
        const bool scope = StartsWithWord(head, "namespace") ||
                           (StartsWithWord(head, "extern") && head.find('(') == std::string::npos) ||
                           ((StartsWithWord(head, "class") || StartsWithWord(head, "struct") ||
                             StartsWithWord(head, "union") || StartsWithWord(head, "template")) &&
                            head.find('(') == std::string::npos);
        const size_t assignment = AssignmentAt(head);
        const bool lambda = !scope && assignment != std::string::npos && LambdaInitialiser(head, assignment);
        const bool function = !scope && !StartsWithWord(head, "enum") &&
                              (lambda || (head.find('(') != std::string::npos && assignment > head.find('(')));
        if (scope) {
            outer.push_back(true);
            headStart = i + 1;
            ++i;
            continue;
        }
        // Skip the whole block: a function body or an initialiser.
        size_t j = i;
        if (function) {
            j = FunctionEnd(code, i);
        } else {
            int depth = 0;
            for (; j < code.size(); ++j) {
                if (code[j] == '{') ++depth;
                else if (code[j] == '}' && --depth == 0) break;
            }
        }
        if (function) {
            const size_t startAt = headStart + (code.substr(headStart, i - headStart).find_first_not_of(" \t\r\n"));
            Function f;
            f.name = lambda ? NameOf(head.substr(0, assignment) + "(") : NameOf(head);
            f.firstLine = LineAt(code, startAt);
            f.lines = LineAt(code, j) - f.firstLine + 1;
            found.push_back(f);
        }
        i = j + 1;
        // A function body ends its text; an initialiser's statement goes on
        // to its ';'.
        if (function) headStart = i;
    }
    return found;
}

bool TestFolder(const fs::path& rel)
{
    for (const auto& part : rel)
        if (part == "tests" || part == "testsupport" || part == "fuzz") return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    int limit = 80;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--limit" && i + 1 < argc) limit = std::atoi(argv[++i]);
        else args.push_back(a);
    }
    if (args.size() < 2 || limit <= 0) {
        std::fprintf(stderr, "usage: function-length [--limit N] ROOT FOLDER...\n");
        return 2;
    }
    const fs::path root = args[0];
    std::vector<fs::path> files;
    for (size_t k = 1; k < args.size(); ++k) {
        std::error_code err;
        if (!fs::is_directory(root / args[k], err)) {
            std::fprintf(stderr, "function-length: %s is not a folder\n", (root / args[k]).string().c_str());
            return 2;
        }
        for (const auto& e : fs::recursive_directory_iterator(root / args[k])) {
            const fs::path rel = fs::relative(e.path(), root);
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h") && !TestFolder(rel)) files.push_back(rel);
        }
    }
    std::sort(files.begin(), files.end());
    int offenders = 0;
    for (const fs::path& rel : files) {
        std::ifstream in(root / rel, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const Function& f : Functions(Code(text.str()))) {
            if (f.lines <= limit) continue;
            std::printf("%s:%d: %s is %d lines (limit %d)\n", rel.generic_string().c_str(), f.firstLine, f.name.c_str(),
                        f.lines, limit);
            ++offenders;
        }
    }
    if (offenders) std::printf("%d function(s) over %d lines: split them\n", offenders, limit);
    return offenders ? 1 : 0;
}
