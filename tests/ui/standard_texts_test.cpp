/*
 * Checks that a RussianStandardTexts object switches Qt's standard dialog texts to Russian for as
 * long as it lives. It probes two texts: the Cancel button of a button box and the look-in label
 * of Qt's non-native file dialog. Once the object goes out of scope, both texts must be back to
 * what they read before.
 */
#include "app/ui/standard_texts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace pelnor::ui::testing {
namespace {

QString CancelButtonText() {
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  return box.button(QDialogButtonBox::Cancel)->text();
}

// Qt's own file dialog, as the windows get it on a desktop without a native one.
QString LookInLabelText() {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  // If the label is not found the text is empty, and the English check below fails.
  return label == nullptr ? QString() : label->text();
}

TEST(StandardTextsTest, StandardDialogsSpeakRussianWhileInstalled) {
  const QString englishCancel = CancelButtonText();
  const QString englishLookIn = LookInLabelText();
  // Both texts must read English first, so that any change is due to the installed object.
  ASSERT_EQ(englishCancel, QStringLiteral("Cancel"));
  ASSERT_EQ(englishLookIn, QStringLiteral("Look in:"));
  {
    RussianStandardTexts russian;
    ASSERT_TRUE(russian.Installed());
    EXPECT_EQ(CancelButtonText(), QStringLiteral("Отмена"));
    EXPECT_EQ(LookInLabelText(), QStringLiteral("Перейти к:"));
  }
  // When the object goes out of scope at the closing brace, the earlier texts come back.
  EXPECT_EQ(CancelButtonText(), englishCancel);
  EXPECT_EQ(LookInLabelText(), englishLookIn);
}

}  // namespace
}  // namespace pelnor::ui::testing
