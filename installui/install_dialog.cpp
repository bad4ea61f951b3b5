// The "Data Install" dialog: template 102 laid out in Qt widgets.
#include "installui/install_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "installui/dialog_layout.h"
#include "installui/dialog_template.h"
#include "installui/install_app.h"
#include "installui/test_trace.h"

namespace {

InstallDialog* theDialog = nullptr;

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
    widget->setVisible(c.visible || (cancellable_ && c.id == kControlCancel));
    controls_.push_back(widget);
  }
  LayOut();

  OnInitDialog();
  show();
  if (!isVisible()) return false;
  Trace_Shown(*this);
  return true;
}

void InstallDialog::LayOut() {
  std::vector<QString> texts;
  for (QWidget* w : controls_) {
    const auto* label = qobject_cast<const QLabel*>(w);
    texts.push_back(label ? label->text() : QString());
  }
  const DialogLayout layout =
      LayOutDialog(InstallDialogTemplate(), DialogUnitsOf(font()), font(), texts);
  setFixedSize(layout.size);
  for (size_t i = 0; i < controls_.size() && i < layout.controls.size(); ++i)
    controls_[i]->setGeometry(layout.controls[i]);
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
  Trace_Progress(*this);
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
  Trace_Progress(*this);
}

void InstallDialog::SetStatusText(const QString& text) {
  if (!statusText_) return;
  statusText_->setText(text);
  LayOut();
  Trace_StatusText(*this);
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

void InstallDialog::reject() {
  if (!cancellable_) {
    QDialog::reject();
    return;
  }
  if (installCancelled.exchange(1)) return;
  if (cancel_) cancel_->setEnabled(false);
  SetStatusText(QStringLiteral("Cancelling..."));
}

void InstallDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) Trace_Hidden();
}
