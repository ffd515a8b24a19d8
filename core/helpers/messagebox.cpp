// SPDX-License-Identifier: MIT
#include "cgglobal.h"

#include <QApplication>
#include <QDebug>
#include <QThread>

namespace {

// False when there is no application object, when it is only a QCoreApplication, or when called
// off the application's thread. qobject_cast of a null instance is null, so app->thread() is not
// reached in that case.
bool canShowWidgets()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return qobject_cast<const QApplication *>(app) && QThread::currentThread() == app->thread();
}

// Returns the top-level window of the active modal widget, or else of the active window, so the
// box opens over a dialog that is already open; returns null when neither exists.
QWidget *dialogParent()
{
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    return parent ? parent->window() : nullptr;
}

QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    // Widgets need a QApplication and its thread; a console program still deserves the text.
    if (!canShowWidgets()) {
        // The caller then gets defaultButton back as the answer, NoButton included, although no
        // button was pressed.
        qWarning().noquote() << text;
        return defaultButton;
    }

    // The box must be usable while the caller shows a busy cursor.
    WaitCursor arrow(Qt::ArrowCursor);
    QMessageBox box(icon, QCoreApplication::applicationName(), text, buttons, dialogParent(),
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // With NoButton, QMessageBox picks its own default button.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec() blocks in a modal event loop and returns the value of the StandardButton that was
    // pressed.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

// The four public functions differ only in the icon they hand to showMessageBox.
QMessageBox::StandardButton information(const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Information, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(const QString &text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Question, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Warning, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(const QString &text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Critical, text, buttons, defaultButton);
}
