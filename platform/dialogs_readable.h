#pragma once
// What assistive technology reads in the controls Qt builds for the program:
// the scroll bars of every scrolled view, and the file, folder and print
// dialogs. Qt leaves the scroll bars unnamed, the dialogs' captions untied
// to their boxes and a browse button reading "..."; these are named here as
// they come up, in one place for every window and dialog.
#include <QString>

class QDialog;
class QScrollBar;

namespace platform {

// Reads every scroll bar by its name (ScrollBarName, at the time it is read)
// and watches the application for the dialogs Qt builds coming up
// (MakeDialogReadable). Called by InstallAccessibility; safe to call more
// than once.
void InstallReadableQtControls();

// The name of a scroll bar: the name of the view it scrolls and its
// direction ("Phase Image, vertical"); "Vertical" or "Horizontal" alone for
// a bar of an unnamed view or of none.
QString ScrollBarName(const QScrollBar& bar);

// A dialog Qt builds, made readable: each caption beside a box ("Look in:",
// "Files of type:") labels that box and gets a key where the dialog has a
// letter free; a button whose caption is only punctuation ("...") reads
// "Browse..."; every button outside the dialog's row of buttons gets a key;
// a box shown with no caption at all (the page setup's units) gets a caption
// beside it saying what it chooses.
void MakeDialogReadable(QDialog& dialog);

} // namespace platform
