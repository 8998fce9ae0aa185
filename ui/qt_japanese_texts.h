// Qt's own texts (the Yes/No of a question, the file dialog, a text
// field's context menu) in Japanese, as the rest of the window is,
// whatever the desktop's language.
#pragma once

#include <QCoreApplication>

namespace derur {

// True when Qt's Japanese translations were found and installed.
bool InstallJapaneseQtTexts(QCoreApplication& app);

}  // namespace derur
