// The picture view of picturebuffer.h: pixel rows, the region of
// interest and its outline, drawing and the mouse.
#include "platform/picturebuffer.h"

#include "platform/accessibility.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// NaN and infinities give 0. Values beyond int's range are clamped first, so the cast cannot
// overflow. Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
int Nearest(double v)
{
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    return int(std::nearbyint(v)); // default rounding: halves to even
}

// Left and right held together give 3. Buttons other than these three add nothing.
int ButtonCode(Qt::MouseButtons b)
{
    int code = 0;
    if (b & Qt::LeftButton) code |= 1;
    if (b & Qt::RightButton) code |= 2;
    if (b & Qt::MiddleButton) code |= 4;
    return code;
}

// Shift with Ctrl gives 3. Any other modifier is dropped.
int ShiftCode(Qt::KeyboardModifiers m)
{
    int code = 0;
    if (m & Qt::ShiftModifier) code |= 1;
    if (m & Qt::ControlModifier) code |= 2;
    if (m & Qt::AltModifier) code |= 4;
    return code;
}

} // namespace

PictureBuffer::PictureBuffer(QWidget* parent) : QWidget(parent)
{
    setAccessibleName("Picture");
    InstallAccessibility();   // read as an image
    // The paint event fills the whole rect itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking on, mouseMove fires with no button held, and the button code is then 0.
    setMouseTracking(true);
}

bool PictureBuffer::readRow(int y, int32_t* row) const
{
    // The row buffer must hold at least width_ values, and its length is not checked here.
    if (!row || y < 0 || y >= height_) return false;
    const uint8_t* src = pixels_.data() + size_t(y) * width_;
    for (int x = 0; x < width_; ++x) row[x] = src[x];
    return true;
}

bool PictureBuffer::writeRow(int y, const int32_t* row)
{
    if (!row || y < 0 || y >= height_) return false;
    uint8_t* dst = pixels_.data() + size_t(y) * width_;
    // A value of 300 stores 255, and -5 stores 0.
    for (int x = 0; x < width_; ++x) dst[x] = uint8_t(std::clamp<int32_t>(row[x], 0, 255));
    update();
    return true;
}

std::vector<int32_t> PictureBuffer::readRow(int y) const
{
    // A row outside the picture comes back empty rather than as width_ zeros.
    std::vector<int32_t> row(size_t(std::max(width_, 0)));
    if (!readRow(y, row.data())) row.clear();
    return row;
}

bool PictureBuffer::writeRow(int y, const std::vector<int32_t>& row)
{
    // A vector shorter than the width is refused before the pointer form would read past it. Extra
    // values in a longer one are ignored.
    if (int(row.size()) < width_) return false;
    return writeRow(y, row.data());
}

void PictureBuffer::createBlank(int width, int height, uint32_t fill)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    uint8_t level;
    // 0x0000FF is below 256, so it counts as grey 255 and not as red. Other values are weighted by
    // 299, 587 and 114 per mille, with rounding. Green 0x00FF00 gives (255*587+500)/1000 = 150.
    if (fill < 256) {
        level = uint8_t(fill);
    } else {
        const uint32_t r = fill & 0xFF, g = (fill >> 8) & 0xFF, b = (fill >> 16) & 0xFF;
        level = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
    }
    setPicture(width, height, std::vector<uint8_t>(size_t(width) * height, level));
}

bool PictureBuffer::takeOver(const PictureBuffer& source, bool regionOnly)
{
    if (!regionOnly) {
        // The copy is made before setPicture moves it into pixels_, so taking over from this same
        // buffer works.
        std::vector<uint8_t> copy = source.pixels_;
        setPicture(source.width_, source.height_, std::move(copy));
        return true;
    }
    // The region is intersected with the picture. Left -10 with width 30 on a 100-wide picture
    // gives columns 0 to 19.
    const int left = std::max(source.roiLeft_, 0);
    const int top = std::max(source.roiTop_, 0);
    const int right = std::min(source.roiLeft_ + source.roiWidth_, source.width_);
    const int bottom = std::min(source.roiTop_ + source.roiHeight_, source.height_);
    // No overlap, or a zero or negative width or height, leaves this picture unchanged.
    if (right <= left || bottom <= top) return false;
    const int w = right - left, h = bottom - top;
    std::vector<uint8_t> part(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = source.pixels_.data() + size_t(top + y) * source.width_ + left;
        std::copy(src, src + w, part.begin() + size_t(y) * w);
    }
    setPicture(w, h, std::move(part));
    return true;
}

void PictureBuffer::setPicture(int width, int height, std::vector<uint8_t> pixels)
{
    // Any mismatch between size and pixel count gives an empty 0 x 0 picture. The region values
    // are kept either way.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
        width = height = 0;
        pixels.clear();
    }
    width_ = width;
    height_ = height;
    pixels_ = std::move(pixels);
    pictureChanged();
}

void PictureBuffer::pictureChanged()
{
    updateGeometry();
    // The widget stays at least 1 x 1, even for an empty picture.
    resize(std::max(width_, 1), std::max(height_, 1));
    update();
}

void PictureBuffer::setRoiLeft(double v) { roiLeft_ = Nearest(v); update(); }
void PictureBuffer::setRoiTop(double v) { roiTop_ = Nearest(v); update(); }
void PictureBuffer::setRoiWidth(double v) { roiWidth_ = Nearest(v); update(); }
void PictureBuffer::setRoiHeight(double v) { roiHeight_ = Nearest(v); update(); }

void PictureBuffer::setRoi(double left, double top, double width, double height)
{
    roiLeft_ = Nearest(left);
    roiTop_ = Nearest(top);
    roiWidth_ = Nearest(width);
    roiHeight_ = Nearest(height);
    update();
}

void PictureBuffer::setOutlineColor(uint32_t bgr)
{
    outlineColor_ = bgr & 0xFFFFFF;
    update();
}

void PictureBuffer::outlineOff()
{
    outlineOn_ = false;
    update();
}

void PictureBuffer::outlineOn()
{
    outlineOn_ = true;
    update();
}

void PictureBuffer::setRegionDisplay(bool on)
{
    regionDisplay_ = on;
    update();
}

void PictureBuffer::refresh()
{
    update();
}

QSize PictureBuffer::sizeHint() const
{
    return QSize(std::max(width_, 1), std::max(height_, 1));
}

QSize PictureBuffer::minimumSizeHint() const
{
    return sizeHint();
}

void PictureBuffer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (width_ > 0 && height_ > 0) {
        // The QImage wraps pixels_ without copying, with a stride of width_. It is used only
        // within this paint.
        const QImage img(pixels_.data(), width_, height_, width_, QImage::Format_Grayscale8);
        p.drawImage(0, 0, img);
    }
    // A zero width or height draws nothing. A negative one is turned around by normalized().
    if (regionVisible() && roiWidth_ != 0 && roiHeight_ != 0) {
        // A region dragged past the picture is drawn only where the picture is.
        p.setClipRect(QRect(0, 0, std::max(width_, 1), std::max(height_, 1)));
        // Red is the low byte of outlineColor_, so the default of 255 draws red.
        const QColor c(int(outlineColor_ & 0xFF), int((outlineColor_ >> 8) & 0xFF), int((outlineColor_ >> 16) & 0xFF));
        p.setPen(QPen(c, 1));
        p.setBrush(Qt::NoBrush);
        // The -1 keeps the outline on the region's own last row and column. A 10-wide region at 0
        // covers columns 0 to 9.
        p.drawRect(QRect(roiLeft_, roiTop_, roiWidth_, roiHeight_).normalized().adjusted(0, 0, -1, -1));
    }
}

void PictureBuffer::mousePressEvent(QMouseEvent* e)
{
    pressed_ = true;
    const QPointF pos = e->position();
    // A press reports the one button that changed, while a move reports every button held.
    emit mouseDown(ButtonCode(e->button()), ShiftCode(e->modifiers()), pos.x(), pos.y());
}

void PictureBuffer::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    emit mouseMove(ButtonCode(e->buttons()), ShiftCode(e->modifiers()), pos.x(), pos.y());
}

void PictureBuffer::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    emit mouseUp(ButtonCode(e->button()), ShiftCode(e->modifiers()), pos.x(), pos.y());
    // A click needs a press seen by this widget and a release inside its rect. pressed_ is cleared
    // in both cases.
    if (pressed_ && rect().contains(e->position().toPoint())) emit clicked();
    pressed_ = false;
}

} // namespace platform
