#include "ui/qt/qt_platform.h"

#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QTranslator>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include "ui/qt/gui_host.h"

namespace pw::ui::qt {
namespace {

// The standard dialogs (files, printer) speak the program's language; once
// per application, however many platforms it sees.
void LoadRussianTexts(QCoreApplication& app) {
  const QString name = QStringLiteral("penwick-qtbase-ru");
  if (app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* translator = new QTranslator(&app);
  translator->setObjectName(name);
  if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

}  // namespace

QtPlatform::QtPlatform(int& argc, char** argv) {
  if (!QApplication::instance()) own_app_ = std::make_unique<QApplication>(argc, argv);
  // Windows come and go while the program runs; only ProgramEnded ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  LoadRussianTexts(*QCoreApplication::instance());
  const QFont font = DialogFont();
  QApplication::setFont(font);
  const DialogUnits units = DialogUnits::FromFont(font);
  gui_ = std::make_unique<GuiHost>(units, [](const UserInput& in) { PostInput(in); });
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    screen_ = units.ToDu(screen->availableGeometry());
    QObject::connect(screen, &QScreen::availableGeometryChanged, gui_.get(),
                     [this, units](const QRect& r) {
                       std::lock_guard lk(mu_);
                       screen_ = units.ToDu(r);
                     });
  }
}

QtPlatform::~QtPlatform() {
  gui_.reset();
  own_app_.reset();
}

void QtPlatform::Run() { QApplication::exec(); }

Rect QtPlatform::Screen() const {
  std::lock_guard lk(mu_);
  return screen_;
}

void QtPlatform::SetInputSink(std::function<void(const UserInput&)> sink) {
  gui_->SetSink(std::move(sink));
}

void QtPlatform::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(gui_.get(), std::move(call), Qt::QueuedConnection);
}

void QtPlatform::RunOnGui(const std::function<void()>& f) {
  if (QThread::currentThread() == gui_->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(gui_.get(), [&f] { f(); }, Qt::BlockingQueuedConnection);
}

// ---- Notifications ---------------------------------------------------------

void QtPlatform::OpenWindow(const WindowView& window) {
  Post([this, window] { gui_->OpenWindow(window); });
}

void QtPlatform::UpdateWindow(const WindowView& window) {
  Post([this, window] { gui_->UpdateWindow(window); });
}

void QtPlatform::UpdateControl(int window, const ControlView& control) {
  Post([this, window, control] { gui_->UpdateControl(window, control); });
}

void QtPlatform::RemoveControl(int window, int control) {
  Post([this, window, control] { gui_->RemoveControl(window, control); });
}

void QtPlatform::SetFocus(int window, int control) {
  Post([this, window, control] { gui_->SetFocus(window, control); });
}

void QtPlatform::ActivateWindow(int window) {
  Post([this, window] { gui_->ActivateWindow(window); });
}

void QtPlatform::CloseWindow(int window) {
  Post([this, window] { gui_->CloseWindow(window); });
}

void QtPlatform::Beep() {
  Post([this] { gui_->Beep(); });
}

void QtPlatform::SetCursor(CursorShape shape) {
  Post([this, shape] { gui_->SetCursor(shape); });
}

void QtPlatform::ProgramEnded(int exit_code) {
  Post([this, exit_code] {
    gui_->CancelDialogs();
    gui_->CloseAll();
    QCoreApplication::exit(exit_code);
  });
}

// ---- Waits for the user ------------------------------------------------------

QtPlatform::WaitState QtPlatform::Wait(std::function<void(Finish)> start, WaitState fallback) {
  auto state = std::make_shared<WaitState>();
  {
    std::lock_guard lk(mu_);
    if (cancelled_) return fallback;
  }
  Post([this, state, start = std::move(start)] {
    start([this, state](int value, bool ok, const std::string& path) {
      std::lock_guard lk(mu_);
      if (state->done) return;
      state->done = true;
      state->value = value;
      state->ok = ok;
      state->path = path;
      answered_.notify_all();
    });
  });
  std::unique_lock lk(mu_);
  answered_.wait(lk, [&] { return state->done || cancelled_; });
  if (!state->done) return fallback;
  return *state;
}

int QtPlatform::ShowMessage(const MessageRequest& request) {
  WaitState fallback;
  fallback.value = request.default_button;
  if (fallback.value == 0 && !request.buttons.empty()) fallback.value = request.buttons.front().value;
  return Wait(
             [this, request](Finish finish) {
               gui_->StartMessage(request, [finish](int value) { finish(value, true, {}); });
             },
             fallback)
      .value;
}

int QtPlatform::ShowPopup(int window, const std::vector<PopupItem>& items) {
  return Wait(
             [this, window, items](Finish finish) {
               gui_->StartPopup(window, items, [finish](int value) { finish(value, true, {}); });
             },
             WaitState{})
      .value;
}

bool QtPlatform::ChooseFile(const FileDialogRequest& request, std::string& path) {
  const WaitState answer = Wait(
      [this, request](Finish finish) {
        gui_->StartFileDialog(request,
                              [finish](bool ok, const std::string& chosen) { finish(0, ok, chosen); });
      },
      WaitState{});
  if (answer.ok) path = answer.path;
  return answer.ok;
}

bool QtPlatform::PrinterSetup(int window) {
  return Wait(
             [this, window](Finish finish) {
               gui_->StartPrinterSetup(window, [finish](bool ok) { finish(0, ok, {}); });
             },
             WaitState{})
      .ok;
}

void QtPlatform::CancelWaits() {
  {
    std::lock_guard lk(mu_);
    cancelled_ = true;
  }
  answered_.notify_all();
  Post([this] { gui_->CancelDialogs(); });
}

}  // namespace pw::ui::qt
