// The waits for the user: message boxes, pop-up menus, file dialogs and the
// printer setup. Each is shown without a nested event loop, so several can
// be open at once (one per runtime thread) and the GUI thread never blocks.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <map>
#include <memory>

#include "ui/qt/dialog_units.h"
#include "ui/qt/gui_host.h"
#include "ui/qt/qt_text.h"

namespace pw::ui::qt {
namespace {

QMessageBox::Icon StandardIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kHand: return QMessageBox::Critical;
    case MessageIcon::kQuestion: return QMessageBox::Question;
    case MessageIcon::kExclamation: return QMessageBox::Warning;
    case MessageIcon::kAsterisk: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// A dialog of one window is modal to that window; without one, to all.
void SetModality(QWidget* dialog, QWidget* owner) {
  dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
}

}  // namespace

void GuiHost::TrackDialog(QWidget* dialog) {
  std::erase_if(dialogs_, [](const QPointer<QWidget>& d) { return d.isNull(); });
  dialogs_.emplace_back(dialog);
}

std::vector<QWidget*> GuiHost::OpenDialogs() const {
  std::vector<QWidget*> out;
  for (const QPointer<QWidget>& d : dialogs_)
    if (d && d->isVisible()) out.push_back(d);
  return out;
}

void GuiHost::CancelDialogs() {
  std::vector<QPointer<QWidget>> open;
  open.swap(dialogs_);
  for (const QPointer<QWidget>& d : open) {
    if (!d) continue;
    if (auto* dialog = qobject_cast<QDialog*>(d.data()))
      dialog->done(QDialog::Rejected);
    else
      d->close();
  }
}

QPrinter& GuiHost::printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

void GuiHost::StartMessage(const MessageRequest& request, std::function<void(int)> done) {
  QWidget* owner = OwnerWidget(request.window);
  auto* box = new QMessageBox(owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box's texts are drawn in the dialog font, whatever its owner uses.
  box->setFont(DialogFont());
  box->setWindowTitle(ToQString(request.caption));
  box->setTextFormat(Qt::PlainText);
  box->setText(ToQString(request.text));
  box->setIcon(StandardIcon(request.icon));
  if (request.icon == MessageIcon::kNamed) {
    // A named icon is a picture file; one that cannot be read shows the
    // information sign.
    // (A QIcon of a missing file is not null; only its pixmap tells.)
    const QPixmap pixmap = QIcon(ToQString(request.icon_name)).pixmap(32, 32);
    if (!pixmap.isNull())
      box->setIconPixmap(pixmap);
    else
      box->setIcon(QMessageBox::Information);
  }
  std::map<QAbstractButton*, int> values;
  QPushButton* first = nullptr;
  QPushButton* chosen_default = nullptr;
  QPushButton* cancel = nullptr;
  for (const MessageButtonView& b : request.buttons) {
    // One role for all keeps the buttons in the order given.
    QPushButton* button = box->addButton(ToQString(b.caption), QMessageBox::ActionRole);
    values[button] = b.value;
    if (!first) first = button;
    if (b.value == request.default_button) chosen_default = button;
    if (b.value == kButtonCancel) cancel = button;
  }
  // Dismissed otherwise (Escape without a cancel button, the close box),
  // the box answers its default button, or the first.
  QPushButton* fallback = chosen_default ? chosen_default : first;
  const int fallback_value = fallback ? values[fallback] : request.default_button;
  if (fallback) box->setDefaultButton(fallback);
  box->setEscapeButton(cancel ? cancel : fallback);
  QObject::connect(box, &QMessageBox::finished, this, [box, values, fallback_value, done](int) {
    const auto it = values.find(box->clickedButton());
    done(it != values.end() ? it->second : fallback_value);
  });
  SetModality(box, owner);
  TrackDialog(box);
  box->show();
}

void GuiHost::StartPopup(int window, const std::vector<PopupItem>& items, std::function<void(int)> done) {
  auto* menu = new QMenu(OwnerWidget(window));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  std::vector<QMenu*> levels{menu};
  for (const PopupItem& item : items) {
    const size_t level = std::min(static_cast<size_t>(std::max(0, item.level)), levels.size() - 1);
    QMenu* into = levels[level];
    levels.resize(level + 1);
    if (item.separator) {
      into->addSeparator();
    } else if (item.submenu) {
      QMenu* sub = into->addMenu(ToQString(item.text));
      sub->setEnabled(!item.disabled);
      levels.push_back(sub);
    } else {
      QAction* action = into->addAction(ToQString(item.text));
      action->setData(item.number);
      action->setEnabled(!item.disabled);
      if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
      }
    }
  }
  auto answered = std::make_shared<bool>(false);
  QObject::connect(menu, &QMenu::triggered, this, [answered, done](QAction* action) {
    if (*answered) return;
    *answered = true;
    done(action->data().toInt());
  });
  // A menu closed without a choice answers 0, once the choice (which
  // arrives after the menu hides) had its chance.
  QObject::connect(menu, &QMenu::aboutToHide, this, [this, answered, done] {
    QTimer::singleShot(0, this, [answered, done] {
      if (*answered) return;
      *answered = true;
      done(0);
    });
  });
  TrackDialog(menu);
  menu->popup(QCursor::pos());
}

void GuiHost::StartFileDialog(const FileDialogRequest& request,
                              std::function<void(bool, const std::string&)> done) {
  QWidget* owner = OwnerWidget(request.window);
  const QString directory =
      request.directory.empty() ? QDir::currentPath() : ToQString(request.directory);
  auto* dialog = new QFileDialog(owner, ToQString(request.title), directory);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (const QString filters = NameFilters(request.filter); !filters.isEmpty())
    dialog->setNameFilters(filters.split(QStringLiteral(";;")));
  if (!request.file.empty()) dialog->selectFile(ToQString(request.file));
  QObject::connect(dialog, &QFileDialog::finished, this, [dialog, done](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty())
      done(true, ToStdString(QDir::toNativeSeparators(files.front())));
    else
      done(false, {});
  });
  SetModality(dialog, owner);
  TrackDialog(dialog);
  dialog->show();
}

void GuiHost::StartPrinterSetup(int window, std::function<void(bool)> done) {
  QWidget* owner = OwnerWidget(window);
  auto* dialog = new QPrintDialog(&printer(), owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QPrintDialog::finished, this,
                   [done](int result) { done(result == QDialog::Accepted); });
  SetModality(dialog, owner);
  TrackDialog(dialog);
  dialog->show();
}

}  // namespace pw::ui::qt
