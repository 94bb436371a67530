#pragma once
// Controls carry the window layout's names as object names: the windows' code
// and the tests find them by those names.

#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <limits>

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

// Brain lines have no length limit, and a text cut by the control would be written
// back cut; so no edit line keeps Qt's default limit of 32767 characters.
inline QLineEdit* EditLine(const char* name, const QString& text, QWidget* parent) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setMaxLength(std::numeric_limits<int>::max());
  edit->setText(text);
  return edit;
}

}  // namespace pelnor::ui
