// The value readers of the tools' one parser at the exact edges of what they
// take, and the parser's walk through options, values and operands.
#include "tools/cli/args.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using cli::ReadInteger;

// A program name goes first because read() starts at argument 1 by default; the char pointers
// point into args, which lives until read() returns.
cli::Parser::Outcome Read(cli::Parser& p, std::vector<std::string> args, std::vector<std::string>* operands,
                          std::string* why)
{
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return p.read(int(argv.size()), argv.data(), operands, why);
}

} // namespace

TEST(ToolValues, WholeNumbersAreTakenFromTheirLeastToTheirGreatestAndNoFurther)
{
    long v = 0;
    // Cases sit on both sides of each edge of 8..1024 and try shapes strtol alone would take, such
    // as " 16", "16abc" and "0x10".
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"7", false},  {"8", true},    {"1024", true}, {"1025", false}, {"16abc", false}, {"16 ", false},
                 {" 16", false}, {"+16", true}, {"0x10", false}, {"", false},    {"1e1", false},   {"16.0", false},
                 {"99999999999999999999", false}, {"-", false}, {"+", false}, {"-8", false}};
    for (const auto& c : cases) {
        // v is set to -1 so a taken case proves the reader wrote it; std::stol gives the expected
        // value, e.g. 16 for "+16".
        v = -1;
        EXPECT_EQ(c.taken, ReadInteger("SIZE", c.text, 8, 1024, &v).empty()) << c.text;
        if (c.taken) EXPECT_EQ(std::stol(c.text), v) << c.text;
    }
    EXPECT_EQ("SIZE needs a whole number from 8 to 1024, not \"7\"", ReadInteger("SIZE", "7", 8, 1024, &v));
}

TEST(ToolValues, NumbersAreDecimalAndFinite)
{
    double v = 0;
    for (const char* good : {"1", "-1.5", ".5", "5.", "1e3", "2E-2", "+0"})
        EXPECT_EQ("", cli::ReadNumber("--z", good, &v)) << good;
    // "1e999" has a decimal shape but overflows to infinity; "inf", "nan" and "0x10" are shapes
    // strtod takes that the shape check refuses.
    for (const char* bad : {"abc", "1e", "1.2.3", "inf", "nan", "0x10", " 1", "1 ", "", "-", ".", "1e999"})
        EXPECT_NE("", cli::ReadNumber("--z", bad, &v)) << bad;
    // 0 and a small negative sit just below the positive edge, 0.001 just above it.
    EXPECT_NE("", cli::ReadPositiveNumber("--width", "0", &v));
    EXPECT_NE("", cli::ReadPositiveNumber("--width", "-0.001", &v));
    EXPECT_EQ("", cli::ReadPositiveNumber("--width", "0.001", &v));
    EXPECT_DOUBLE_EQ(0.001, v);
}

TEST(ToolValues, SizesAreTwoWholeNumbersInRange)
{
    int c = 0, r = 0;
    // Both edges of 50..8000 are taken, one on each side, and the next call shows an uppercase X
    // works too.
    EXPECT_EQ("", cli::ReadSize("--size", "50x8000", 50, 8000, &c, &r));
    EXPECT_EQ(50, c);
    EXPECT_EQ(8000, r);
    EXPECT_EQ("", cli::ReadSize("--size", "8000X50", 50, 8000, &c, &r));
    // "+100x100" and "100x+100" are refused by the leading-digit check even though ReadInteger
    // alone would take "+100".
    for (const char* bad : {"49x100", "100x49", "8001x100", "100x8001", "100x100abc", "100x", "x100", "100", "100x-100",
                            "100x+100", "+100x100", "-100x100", "100x", "x", "", "-", "100x100 ", "100x100x100"})
        EXPECT_NE("", cli::ReadSize("--size", bad, 50, 8000, &c, &r)) << bad;
}

// Two ends given both or neither, the upper above the lower, then the
// consumer's own check (here a least gap of 0.5), on both sides of each.
TEST(ToolValues, RangesAreWholeInOrderAndApartByTheConsumersLeastGap)
{
    const auto gap = [](double lo, double hi) { return hi - lo < 0.5 ? std::string("--hi too close") : std::string(); };
    // "1" to "1.5" is exactly 0.5 apart and taken, "1" to "1.49" is 0.49 and refused; "1","1" and
    // "2","1" fail the order check before the gap is tried.
    const struct {
        const char* lo;
        const char* hi;
        const char* why;   // "" when taken
    } cases[] = {
        {"", "", ""},
        {"1", "", "--lo and --hi go together"},
        {"", "1", "--lo and --hi go together"},
        {"1", "1.5", ""},
        {"1", "1.49", "--hi too close"},
        {"1", "1", "--hi 1 must be greater than --lo 1"},
        {"2", "1", "--hi 1 must be greater than --lo 2"},
        {"-3", "-2", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.why, cli::ReadRange("--lo", c.lo, "--hi", c.hi, gap)) << c.lo << " " << c.hi;
}

// An output name ends as the usage says, in any case; the extension is the
// name's, not a folder's.
TEST(ToolValues, FileNamesEndInAnExtensionTheUsageAllows)
{
    // "a/b.jpg" and "x.y.jpg" take the part after the last dot, and "-.bmp" shows a name starting
    // with a dash is still a name.
    for (const char* good : {"p.bmp", "P.BMP", "a/b.jpg", "x.y.jpg", "-.bmp"})
        EXPECT_EQ("", cli::ReadPathWithExtension("--out", good, {".bmp", ".jpg"})) << good;
    // "d.bmp/p" has its dot in a folder so it has no extension, and "p.bmp.txt" ends in ".txt".
    for (const char* bad : {"q.gif", "p", "p.bmp.txt", "d.bmp/p", ".bmpx", "--", "p.bm"})
        EXPECT_NE("", cli::ReadPathWithExtension("--out", bad, {".bmp", ".jpg"})) << bad;
    EXPECT_EQ("--out must name a .bmp or .jpg file, not \"q.gif\"",
              cli::ReadPathWithExtension("--out", "q.gif", {".bmp", ".jpg"}));
    // 252 letters plus ".bmp" make a 256-byte name, refused by the path limit before the extension
    // is looked at.
    EXPECT_NE("", cli::ReadPathWithExtension("--out", std::string(252, 'n') + ".bmp", {".bmp"}));
}

// The parser's own checks: a number refused by its consumer names the
// value, and a rule over several options is broken only after all are read.
TEST(ToolValues, TheParserChecksConsumerRangesAndRulesBeforeAnyWork)
{
    std::string lo, hi;
    cli::Parser p("t", "usage: t\n");
    // --lo has its own floor through refuse, --hi takes any number, and range adds the rule that
    // both come together with hi above lo.
    p.number("--lo", &lo, [](double v) { return v < 0 ? std::string("--lo must be 0 or more.") : std::string(); })
        .number("--hi", &hi)
        .range("--lo", &lo, "--hi", &hi);
    // lo and hi are cleared before each call so values from an earlier call cannot satisfy the
    // range rule.
    const auto read = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "t");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        std::vector<std::string> operands;
        std::string why;
        lo.clear();
        hi.clear();
        p.read(int(argv.size()), argv.data(), &operands, &why);
        return why;
    };
    // The refusal of --lo stops read() before --hi is read or the rule runs.
    EXPECT_EQ("--lo must be 0 or more. Not \"-1\".", read({"--lo", "-1", "--hi", "2"}));
    EXPECT_EQ("", read({"--hi", "2", "--lo", "0"}));   // the order of the options is free
    // The rule, not an option reader, reports the missing --lo.
    EXPECT_EQ("--lo and --hi go together", read({"--hi", "2"}));
    EXPECT_EQ("--hi 0 must be greater than --lo 1", read({"--lo", "1", "--hi", "0"}));
}

TEST(ToolValues, PathsAreTakenUpToTheSystemsLimitsAndNoFurther)
{
    // 255 bytes is the longest name taken and 256 the shortest refused, alone or between folders.
    EXPECT_EQ("", cli::ReadPath("FILE", std::string(255, 'n')));
    EXPECT_EQ("FILE: A name in the path is longer than 255 bytes, the longest name the system allows.",
              cli::ReadPath("FILE", std::string(256, 'n')));
    EXPECT_EQ("", cli::ReadPath("FILE", "/a/" + std::string(255, 'n') + "/b"));
    EXPECT_NE("", cli::ReadPath("FILE", "/a/" + std::string(256, 'n') + "/b"));
    std::string path;
    while (path.size() + 201 <= 4095) path += "/" + std::string(200, 'd');
    path += "/" + std::string(4095 - path.size() - 1, 'f');
    ASSERT_EQ(4095u, path.size());
    EXPECT_EQ("", cli::ReadPath("FILE", path));
    // One byte more, 4096, is refused with the path limit named.
    EXPECT_EQ("FILE: The path is longer than 4095 bytes, the longest path the system opens.",
              cli::ReadPath("FILE", path + "f"));
    EXPECT_NE("", cli::ReadPath("FILE", ""));
}

TEST(ToolValues, TheParserTakesOptionsBeforeTwoDashesAndOperandsAnywhere)
{
    bool flag = false;
    int n = 0;
    std::string choice;
    cli::Parser p("tool", "usage: tool\n");
    p.flag("--flag", &flag).integer("--n", &n, 1, 5).choice("--c", &choice, {"yes", "no"});
    std::vector<std::string> operands;
    std::string why;
    // "a" and "-" are operands among the options, "YES" is stored as "yes", and after "--" the
    // arguments "--n", "-x" and "--" are all operands.
    EXPECT_EQ(cli::Parser::Outcome::Go,
              Read(p, {"a", "--n", "5", "-", "--c", "YES", "--flag", "--", "--n", "-x", "--"}, &operands, &why));
    EXPECT_EQ((std::vector<std::string>{"a", "-", "--n", "-x", "--"}), operands);
    EXPECT_TRUE(flag);
    EXPECT_EQ(5, n);
    EXPECT_EQ("yes", choice);

    // Help is found even after an operand, while "--help" after "--" is only an operand and gives
    // Go.
    const struct {
        std::vector<std::string> args;
        cli::Parser::Outcome outcome;
        const char* why;
    } cases[] = {
        {{"--n", "6"}, cli::Parser::Outcome::Bad, "--n needs a whole number from 1 to 5, not \"6\""},
        {{"--n"}, cli::Parser::Outcome::Bad, "--n needs a value"},
        {{"--flag", "-x"}, cli::Parser::Outcome::Bad, "unknown option -x"},
        {{"--c", "maybe"}, cli::Parser::Outcome::Bad, "--c must be yes or no, not \"maybe\""},
        {{"a", "-h"}, cli::Parser::Outcome::Help, ""},
        {{"--", "--help"}, cli::Parser::Outcome::Go, ""},
    };
    for (const auto& c : cases) {
        operands.clear();
        EXPECT_EQ(c.outcome, Read(p, c.args, &operands, &why)) << c.why;
        // why is compared too, so Help and Go must leave it empty.
        EXPECT_EQ(c.why, why);
    }
}

// A value given twice to one option is refused, whichever value comes first:
// the second would otherwise replace the first without a word. An option that
// gathers names takes each one given, and a flag said twice is still one.
TEST(ToolValues, AnOptionWithAValueIsGivenOnce)
{
    bool flag = false;
    int n = 0;
    std::string text;
    std::vector<std::string> names;
    cli::Parser p("tool", "usage: tool\n");
    p.flag("--flag", &flag).integer("--n", &n, 1, 5).text("--t", &text).paths("--path", &names);
    // A repeat is caught even with operands or other options in between; a repeated flag, the
    // gathering --path and a --n after "--" are not repeats.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"--n", "1", "--n", "2"}, "--n is given more than once"},
        {{"--n", "2", "a", "--n", "2"}, "--n is given more than once"},
        {{"--t", "x", "--flag", "--t", "y"}, "--t is given more than once"},
        {{"--flag", "--flag", "--n", "3"}, ""},
        {{"--path", "a", "--path", "b", "--n", "3"}, ""},
        {{"--n", "3", "--", "--n", "4"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> operands;
        std::string why;
        // names is cleared so each case starts with no gathered paths.
        names.clear();
        Read(p, c.args, &operands, &why);
        EXPECT_EQ(c.why, why);
    }
    std::vector<std::string> operands;
    std::string why;
    names.clear();
    EXPECT_EQ(cli::Parser::Outcome::Go, Read(p, {"--path", "a", "--path", "b"}, &operands, &why));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), names);
}

// Operands are read in order by the readers declared for them, wherever they
// stand among the options and after "--": an output operand's name says its
// format. An operand beyond those declared, and one not given, is the
// tool's to count.
TEST(ToolValues, OperandsAreReadInOrderAndAnOutputsNameSaysItsFormat)
{
    std::string in, out;
    long page = 0;
    cli::Parser p("tool", "usage: tool IN PAGE OUT.tif\n");
    // Three readers for IN, PAGE and OUT.tif, applied to operands by position.
    p.pathOperand("IN", &in)
        .operand([&page](const std::string& v) { return cli::ReadInteger("PAGE", v, 1, 9, &page); })
        .pathOperand("OUT.tif", &out, {".tif"});
    std::vector<std::string> operands;
    std::string why;
    // "-o.TIF" after "--" is the third operand and matches ".tif" without case; "extra" has no
    // reader but still lands in operands, making four.
    EXPECT_EQ(cli::Parser::Outcome::Go, Read(p, {"a.bmp", "2", "--", "-o.TIF", "extra"}, &operands, &why)) << why;
    EXPECT_EQ("a.bmp", in);
    EXPECT_EQ(2, page);
    EXPECT_EQ("-o.TIF", out);
    EXPECT_EQ(4u, operands.size());

    // "o.tif/x" has its dot in a folder, an empty IN is refused by ReadPath, and too few operands,
    // or none, still give Go.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"a.bmp", "2", "o.png"}, "OUT.tif must name a .tif file, not \"o.png\""},
        {{"a.bmp", "2", "o.tif/x"}, "OUT.tif must name a .tif file, not \"o.tif/x\""},
        {{"a.bmp", "0", "o.tif"}, "PAGE needs a whole number from 1 to 9, not \"0\""},
        {{"", "2", "o.tif"}, "IN needs a file or folder name, not an empty one"},
        {{"a.bmp", "2"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        operands.clear();
        // A case with a sentence expects Bad, one with an empty sentence Go.
        EXPECT_EQ(*c.why ? cli::Parser::Outcome::Bad : cli::Parser::Outcome::Go, Read(p, c.args, &operands, &why))
            << c.why;
        EXPECT_EQ(c.why, why);
    }
}
