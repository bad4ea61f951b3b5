// The "Data Install" dialog: template 102 laid out in Qt widgets.
#include "installui/install_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <string>

#include "installui/dialog_template.h"
#include "installui/test_trace.h"

namespace {

InstallDialog* theDialog = nullptr;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton: return "button";
    case ControlKind::kProgressBar: return "progress";
    case ControlKind::kStaticText: return "static";
  }
  return "?";
}

}  // namespace

InstallDialog::InstallDialog()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  theDialog = this;
}

InstallDialog::~InstallDialog() {
  if (theDialog == this) theDialog = nullptr;
}

InstallDialog* InstallDialog::Instance() { return theDialog; }

bool InstallDialog::Create() {
  const DialogTemplate& tpl = InstallDialogTemplate();
  QFont font(QString::fromLatin1(tpl.fontFamily));
  font.setPointSize(tpl.fontPoints);
  setFont(font);
  setWindowTitle(QString::fromLatin1(tpl.caption));
  const DialogUnits units = DialogUnitsOf(this->font());
  setFixedSize(units.ToPixelsX(tpl.width), units.ToPixelsY(tpl.height));

  for (int i = 0; i < tpl.controlCount; ++i) {
    const DialogControl& c = tpl.controls[i];
    const QString text = QString::fromLatin1(c.text);
    QWidget* widget = nullptr;
    switch (c.kind) {
      case ControlKind::kPushButton: {
        auto* button = new QPushButton(text, this);
        // The hidden Cancel button ends the dialog like a close request.
        connect(button, &QPushButton::clicked, this, &QDialog::reject);
        if (c.id == kControlCancel) cancel_ = button;
        widget = button;
        break;
      }
      case ControlKind::kProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setAccessibleName(text);  // a progress control keeps its text unseen
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        if (c.id == kControlProgress) progress_ = bar;
        widget = bar;
        break;
      }
      case ControlKind::kStaticText: {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c.id == kControlStatusText) statusText_ = label;
        widget = label;
        break;
      }
    }
    widget->setObjectName(QStringLiteral("control%1").arg(c.id));
    widget->setGeometry(units.ToPixels(c.x, c.y, c.width, c.height));
    widget->setVisible(c.visible);
    controls_.push_back(widget);
  }

  OnInitDialog();
  show();
  if (!isVisible()) return false;
  TraceLayout();
  return true;
}

bool InstallDialog::OnInitDialog() {
  // Big and small icon alike; a null icon leaves the platform's default.
  setWindowIcon(icon_);
  return true;
}

void InstallDialog::SetProgressRange(int lower, int upper) {
  if (!progress_) return;
  const int position = std::clamp(progress_->value(), lower, std::max(lower, upper));
  progress_->setRange(lower, upper);
  progress_->setValue(position);
  TraceProgress();
}

void InstallDialog::SetProgressStep(int step) { step_ = step; }

void InstallDialog::StepProgress() {
  if (!progress_) return;
  const int lower = progress_->minimum();
  const int upper = progress_->maximum();
  int position = progress_->value() + step_;
  if (upper <= lower) {
    position = lower;
  } else if (position > upper) {
    position = lower + (position - lower) % (upper - lower);
  } else if (position < lower) {
    position = upper - (lower - position) % (upper - lower);
  }
  progress_->setValue(position);
  TraceProgress();
}

void InstallDialog::SetStatusText(const QString& text) {
  if (!statusText_) return;
  statusText_->setText(text);
  Trace_Line("text " + std::to_string(kControlStatusText) + " " + Trace_Text(Utf8(statusText_->text())));
}

void InstallDialog::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  // Minimised: the icon centred on its erased background.
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
  const int x = (width() - size + 1) / 2;
  const int y = (height() - size + 1) / 2;
  icon_.paint(&painter, x, y, size, size);
}

void InstallDialog::closeEvent(QCloseEvent* event) {
  // The default: the dialog ends as by its Cancel button.  Nobody tells the
  // worker; the build goes on.
  QDialog::closeEvent(event);
}

void InstallDialog::keyPressEvent(QKeyEvent* event) {
  // Keys get no dialog handling (Escape does not end it, Return presses
  // nothing), as the program's pump does no dialog navigation.
  QWidget::keyPressEvent(event);
}

void InstallDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) Trace_Line("hidden");
}

void InstallDialog::TraceLayout() const {
  if (!Trace_Active()) return;
  const DialogUnits units = DialogUnitsOf(font());
  Trace_Line("units " + std::to_string(units.baseX) + " " + std::to_string(units.baseY));
  Trace_Line("dialog " + std::to_string(width()) + " " + std::to_string(height()) + " " +
             (isVisible() ? "1 " : "0 ") + Utf8(windowTitle()));
  const DialogTemplate& tpl = InstallDialogTemplate();
  for (int i = 0; i < tpl.controlCount; ++i) {
    const DialogControl& c = tpl.controls[i];
    const QWidget* w = controls_[static_cast<size_t>(i)];
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) text = button->text();
    if (auto* bar = qobject_cast<const QProgressBar*>(w)) text = bar->accessibleName();
    const QRect g = w->geometry();
    Trace_Line("control " + std::to_string(c.id) + " " + KindName(c.kind) + " " +
               std::to_string(g.x()) + " " + std::to_string(g.y()) + " " +
               std::to_string(g.width()) + " " + std::to_string(g.height()) + " " +
               (w->isVisible() ? "1 " : "0 ") + Utf8(text));
  }
  TraceProgress();
}

void InstallDialog::TraceProgress() const {
  if (!progress_) return;
  Trace_Line("progress " + std::to_string(progress_->minimum()) + " " +
             std::to_string(progress_->maximum()) + " " + std::to_string(progress_->value()));
}
