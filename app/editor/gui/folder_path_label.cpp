// The folder name label of the folder-job windows.
#include "app/editor/gui/folder_path_label.h"

#include <QEvent>

#include <algorithm>

namespace editor {

FolderPathLabel::FolderPathLabel(QWidget* parent) : QLabel(parent)
{
    // The path gives way, not the window: any width will do.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FolderPathLabel::setPath(const QString& path)
{
    path_ = path;
    setToolTip(path);
    setAccessibleDescription(path);
    Elide();
}

void FolderPathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

// A font or style changed at the same width (a larger font for the whole
// program, a window held at the screen's width) measures the path anew.
void FolderPathLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

void FolderPathLabel::Elide()
{
    const int room = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, room)));
}

} // namespace editor
