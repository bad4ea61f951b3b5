// InstallDialog: the program's one "Data Install" dialog (template 102).
//
// The dialog is built on the GUI thread and only ever touched there; the
// worker reaches it through InstallCallback, whose calls are delivered to
// this thread (see install_callback.h).  It is a top-level window of its own
// (title bar, system menu with close, fixed frame, its own taskbar button),
// shown modeless and without a parent.  Closing it only hides it: the build
// goes on and the program ends when the worker is done.  For an update
// (AllowCancel) its Cancel button is shown, and the button or a close
// request cancels the update instead: the dialog stays up, the button
// disabled and the status text "Cancelling...", until the update has
// stopped.
//
// The progress bar behaves as the platform's progress control: range 0 ... 100
// and step 10 until told otherwise, a position that a new range keeps inside
// it, and a step past the upper end that starts again from the lower end.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

class InstallDialog : public QDialog {
 public:
  // Constructs the dialog object (no controls, not shown) and makes it the
  // program's dialog, Instance(), until it is destroyed.  Needs the
  // application object.
  InstallDialog();
  ~InstallDialog() override;

  // The program's dialog, or null before it is constructed and after it is
  // destroyed.
  static InstallDialog* Instance();

  // Before Create: the dialog of an update, whose Cancel the user may press
  // (it sets installCancelled, install_app.h).
  void AllowCancel() { cancellable_ = true; }

  // Creates the controls from template 102, placed in pixels of the dialog
  // font with the static texts sized from it (dialog_layout.h), runs the initialisation hook and shows the
  // dialog.  false when the window could not be shown.
  bool Create();

  // Progress bar (control 1000).  SetProgressRange(lower, upper) keeps the
  // position inside the new range; SetProgressStep sets the amount of
  // StepProgress, which advances the position by it and, past the upper end,
  // starts again from the lower end.
  void SetProgressRange(int lower, int upper);
  void SetProgressStep(int step);
  void StepProgress();

  // Sets the text of control 1004, the status text, and lays the dialog out
  // again so that the text fits (dialog_layout.h).
  void SetStatusText(const QString& text);

  // The controls in the template's order (empty before Create).
  const std::vector<QWidget*>& Controls() const { return controls_; }

  // The icon shown while a minimised window is dragged: the dialog's icon.
  QIcon QueryDragIcon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Ends the dialog, or for an update asks the update to stop.
  void reject() override;
  void hideEvent(QHideEvent* event) override;

 private:
  // After the controls exist: the window icons from icon_.  Answers true
  // (the focus is left where the window system puts it).
  bool OnInitDialog();
  // Places the controls and sizes the dialog for the texts they show.
  void LayOut();

  QPushButton* cancel_ = nullptr;    // control 2, hidden
  QProgressBar* progress_ = nullptr;  // control 1000
  QLabel* statusText_ = nullptr;      // control 1004
  std::vector<QWidget*> controls_;    // template order; owned as children
  QIcon icon_;                        // nothing loads it: the window keeps the default icon
  int step_ = 10;
  bool cancellable_ = false;
};
