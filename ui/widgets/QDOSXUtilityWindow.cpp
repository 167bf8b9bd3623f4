#include "ui/widgets/QDOSXUtilityWindow.h"
#include "ui/platform/Commands.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <cmath>

QDOSXUtilityWindow::QDOSXUtilityWindow(QWidget *parent, Qt::WindowFlags extraFlags)
    : QDialog(parent, Qt::Tool | extraFlags)
{
    registerAction(cmd::performClose, pf::CommandContext::Window, [this](QObject *) { performClose(); });
}

void QDOSXUtilityWindow::performClose()
{
    close();
}

void QDOSXUtilityWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        performClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

void QDOSXUtilityWindow::closeEvent(QCloseEvent *event)
{
    emit windowWillClose(QStringLiteral("QDOSXWindowWillCloseNotification"));
    QDialog::closeEvent(event);
}

void QDOSXUtilityWindow::centreWindowWithXOffset(double x, double y)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QSize area = screen->geometry().size();
    const QSize frame = isVisible() ? frameGeometry().size() : size();
    // The offset counts upwards; the screen's rows count downwards.
    const double left = (area.width() - frame.width()) * 0.5 + x;
    const double top = (area.height() - frame.height()) * 0.5 - y;
    move(int(std::lround(left)), int(std::lround(top)));
}
