#pragma once
// Controls carry the window layout's names as object names: the windows' code
// and the tests find them by those names.

#include <QPushButton>
#include <QString>

namespace pelnor::ui {

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  auto* button = Named(new QPushButton(caption, parent), name);
  // Enter in an edit line must not press a button of a dialog.
  button->setAutoDefault(false);
  return button;
}

}  // namespace pelnor::ui
