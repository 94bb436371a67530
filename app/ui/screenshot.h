#pragma once
// `pelnor --screenshot DIR`: draws the settings page (DIR/settings.png), the log
// after a short local chat (DIR/main.png) and the editor (DIR/editor.png).

#include <QString>

namespace pelnor::ui {

// 0 when every picture was written. Errors go to stderr, never to a dialog.
int TakeScreenshots(const QString& dir);

}  // namespace pelnor::ui
