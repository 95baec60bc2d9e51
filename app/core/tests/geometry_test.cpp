// The image geometry of the model: a whole image's size, the region under
// analysis inside it and the way back to the whole image, each keeping the
// six numbers in agreement and inside the sizes the model can hold.
#include "app/core/model/model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using model::ImageMatrices;

// The six numbers as one text, to compare a geometry whole.
std::string Geometry(const ImageMatrices& im)
{
    return std::to_string(im.ImageCols) + "x" + std::to_string(im.ImageRows) + " max " + std::to_string(im.XMax) +
           "," + std::to_string(im.YMax) + " full " + std::to_string(im.FullXMax) + "," +
           std::to_string(im.FullYMax);
}

// The geometry of a region of cols x rows in a whole image of fullCols x fullRows.
std::string Expected(int cols, int rows, int fullCols, int fullRows)
{
    return std::to_string(cols) + "x" + std::to_string(rows) + " max " + std::to_string(cols - 1) + "," +
           std::to_string(rows - 1) + " full " + std::to_string(fullCols - 1) + "," + std::to_string(fullRows - 1);
}

} // namespace

// Every side from 1 to 32767 is a whole image; 0, a negative side and 32768
// are refused on either side and leave the image that was there.
TEST(ImageGeometry, AWholeImageIsOneOfOneTo32767PointsASide)
{
    struct Case {
        int cols, rows;
        bool fits;
    };
    const Case cases[] = {{1, 1, true},        {32767, 32767, true}, {32767, 1, true},  {1, 32767, true},
                          {640, 480, true},    {0, 480, false},      {640, 0, false},   {-1, 5, false},
                          {5, -1, false},      {32768, 1, false},    {1, 32768, false}, {65536, 65536, false},
                          {32768, 32767, false}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.cols) + " x " + std::to_string(c.rows);
        EXPECT_EQ(model::ImageSizeFits(c.cols, c.rows), c.fits) << what;
        ImageMatrices im;
        ASSERT_TRUE(im.SetImageSize(7, 5));
        ASSERT_TRUE(im.SetRegionSize(3, 2));
        const std::string before = Geometry(im);
        EXPECT_EQ(im.SetImageSize(c.cols, c.rows), c.fits) << what;
        if (c.fits)
            EXPECT_EQ(Geometry(im), Expected(c.cols, c.rows, c.cols, c.rows)) << what << ": the region is the whole image";
        else
            EXPECT_EQ(Geometry(im), before) << what << " leaves the image that was there";
    }
}

// A region is at most the whole image's size on each side and at least one
// point; the whole image's size never moves with it, and restoring the full
// size gives back the whole image whatever region was last set.
TEST(ImageGeometry, ARegionNeverOutgrowsTheWholeImageAndRestoringGivesTheWholeImageBack)
{
    struct Case {
        int cols, rows;
        bool taken;
    };
    const Case cases[] = {{300, 200, true},  {1, 1, true},     {300, 1, true},   {120, 45, true},
                          {301, 200, false}, {300, 201, false}, {0, 10, false},  {10, 0, false},
                          {-3, 10, false},   {32767, 1, false}, {1, 32768, false}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.cols) + " x " + std::to_string(c.rows);
        ImageMatrices im;
        ASSERT_TRUE(im.SetImageSize(300, 200));
        ASSERT_TRUE(im.SetRegionSize(40, 30));
        const std::string before = Geometry(im);
        EXPECT_EQ(im.SetRegionSize(c.cols, c.rows), c.taken) << what;
        EXPECT_EQ(Geometry(im), c.taken ? Expected(c.cols, c.rows, 300, 200) : before) << what;
        im.RestoreFullSize();
        EXPECT_EQ(Geometry(im), Expected(300, 200, 300, 200)) << what;
    }
    // The largest image: its own size as a region, and back.
    ImageMatrices big;
    ASSERT_TRUE(big.SetImageSize(32767, 32767));
    EXPECT_TRUE(big.SetRegionSize(32767, 32767));
    EXPECT_TRUE(big.SetRegionSize(1, 32767));
    EXPECT_EQ(Geometry(big), Expected(1, 32767, 32767, 32767));
    big.RestoreFullSize();
    EXPECT_EQ(Geometry(big), Expected(32767, 32767, 32767, 32767));
}
