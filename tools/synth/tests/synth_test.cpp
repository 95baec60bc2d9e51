#include "tools/synth/synth.h"

#include <gtest/gtest.h>

TEST(Synth, PhaseBytesWrapAndNeverUseTheBlankValue)
{
    struct {
        double z, fringe;
        int byte;
    } cases[] = {{0, 10, 0}, {5, 10, 127 /* would be 128 */}, {2.5, 10, 64}, {10, 10, 0}, {-2.5, 10, 192},
                 {12.5, 10, 64}, {9.99, 10, 0}};
    // 5/10 gives 256*0.5 = 128, stored as 127; -2.5 gives -64, wrapped to 192; 12.5 gives 320,
    // wrapped to 64; 9.99 gives 255.744, rounded to 256, wrapped to 0.
    for (auto& c : cases) EXPECT_EQ(synth::PhaseByte(c.z, c.fringe), c.byte) << c.z;
}

TEST(Synth, SurfacesAndBlanksParse)
{
    std::string err;
    auto z = synth::ParseSurface("cylinder:0.002,100+plane:0,0,1", 201, 101, &err);
    ASSERT_TRUE(z) << err;
    // The cylinder is centred at x0 = 100, so z(0, 0) = 0.002*(0-100)^2 + 1 = 21.
    EXPECT_DOUBLE_EQ(z(0, 0), 0.002 * 100 * 100 + 1);
    EXPECT_DOUBLE_EQ(z(100, 7), 1);
    auto s = synth::ParseSurface("saddle:0.001", 201, 101, &err);
    // With no place given, the centre of 201 x 101 is (100, 50), so s(0, 0) = 0.001*(-100)*(-50) =
    // 5.
    EXPECT_DOUBLE_EQ(s(0, 0), 0.001 * -100 * -50);
    EXPECT_FALSE(synth::ParseSurface("wobble:1", 10, 10, &err));
    EXPECT_FALSE(synth::ParseSurface("plane:x", 10, 10, &err));

    auto b = synth::ParseBlank("border:5", 200, 100, &err);
    ASSERT_TRUE(b);
    // 5 percent of 200 columns blanks x 0..9 and 190..199; 5 percent of 100 rows blanks y 0..4 and
    // 95..99.
    EXPECT_TRUE(b(9, 50));
    EXPECT_FALSE(b(10, 50));
    EXPECT_TRUE(b(100, 4));
    EXPECT_TRUE(b(190, 50));
    EXPECT_FALSE(b(189, 94));
    auto px = synth::WrapToPhase(200, 100, z, 10, b);
    // Pixel 0 is the top-left corner, inside the border; row 50, column 100 is the centre, which
    // stays data.
    EXPECT_EQ(px[0], 128);
    EXPECT_NE(px[50 * 200 + 100], 128);
}

// Every number of a term is checked whole: a value that is not finite, a
// number too many or too few, a place or seed that is not a whole number in
// range is refused, never drawn as a surface of NaN or a wrapped seed.
TEST(Synth, TermsWithNumbersTheyCannotTakeAreRefused)
{
    std::string err;
    for (const char* surface : {"dome:nan", "plane:inf,0,0", "cylinder:1e400", "saddle:-inf", "plane:1,2,3,4",
                                "cylinder:0.1,2,3", "dome:1,2,3,4", "noise:0.1,-1", "noise:0.1,4294967296",
                                "noise:0.1,2.5", "cylinder", "noise:0.1,5,6", "plane:0x10", "dome: 1",
                                "dome:1e", "plane:1,.,2"}) {
        err.clear();
        EXPECT_FALSE(synth::ParseSurface(surface, 10, 10, &err)) << surface;
        EXPECT_NE(err.find("bad numbers"), std::string::npos) << surface << ": " << err;
    }
    for (const char* blank : {"ring:nan,5", "ring:1", "border:5,5", "border:-1", "border:51", "rect:0,0,6",
                              "rect:0,0,1e10,6", "rect:0.5,0,6,6", "none:3", "ring:0x2,5", "border: 5"}) {
        err.clear();
        EXPECT_FALSE(synth::ParseBlank(blank, 10, 10, &err)) << blank;
        EXPECT_NE(err.find("bad numbers"), std::string::npos) << blank << ": " << err;
    }
    // At the edges of what each takes.
    for (const char* surface : {"plane", "plane:1,2,3", "noise:0.1,4294967295", "noise:0.1,0", "dome:1e-300"})
        EXPECT_TRUE(synth::ParseSurface(surface, 10, 10, &err)) << surface << ": " << err;
    // 50 percent is the largest border accepted; 51 is refused in the loop above.
    EXPECT_TRUE(synth::ParseBlank("border:50", 10, 10, &err)) << err;
    EXPECT_TRUE(synth::ParseBlank("border:0+rect:-3,-3,4,4", 10, 10, &err)) << err;
}

TEST(Synth, HeaderHasTwelveFieldsAndTheFringeValueInField9)
{
    const std::string h = synth::MakeHeader(10.25, 3, 4);
    EXPECT_EQ(h.rfind("Calverdine", 0), 0u);
    EXPECT_NE(h.find("\r\nHeader Fields:12\r\n"), std::string::npos);
    // Line 9 holds the fringe value.
    size_t pos = 0;
    for (int line = 1; line < 9; ++line) pos = h.find("\r\n", pos) + 2;
    EXPECT_EQ(h.substr(pos, h.find("\r\n", pos) - pos), "Fringe Value (mils):10.25");
    EXPECT_NE(h.find("\r\n\\\\EndHeader\r\n"), std::string::npos);
}
