#pragma once

class QApplication;
class QPalette;

namespace nookery {

// The palette every standard widget of the program draws with: the dark colour tokens in Qt's roles.
QPalette darkPalette();
// The program's one look, whatever the desktop's theme: Fusion with the dark palette.
void applyDarkTheme(QApplication& app);

}  // namespace nookery
