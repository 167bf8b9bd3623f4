// The peer of the launch benchmark: a bare Qt main window with a menu bar
// and a status line, titled "bare window", and nothing else.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.setCentralWidget(new QLabel(QStringLiteral("bare")));
    window.statusBar()->showMessage(QStringLiteral("ready"));
    window.resize(1024, 600);
    window.show();
    return app.exec();
}
