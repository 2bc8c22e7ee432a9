// SPDX-License-Identifier: MIT
#include "ui/qt/about_dlg.h"

#include <QPushButton>

#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/dialog_units.h"

namespace zmr::ui {

CAboutDlg::CAboutDlg(QWidget* owner, platform::Language language) : QDialog(owner) {
  // Must come before ControlOf: the controls exist, and are named by their IDs, only after the
  // layout.
  LayOutTemplate(this, kAboutBoxTemplate, language);
  setWindowIcon(AppIcon());

  auto* ok = ControlOf<QPushButton>(this, IDC_ABOUT_OK);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();

  // Centred over the owner's top-level window, or on the screen when there is no owner.
  CentreWindow(this, owner ? owner->window() : nullptr);
}

}  // namespace zmr::ui
