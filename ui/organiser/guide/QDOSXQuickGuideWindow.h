#pragma once

// The quick guide: a window that shows the help articles listed by the web
// server's quick-guide index, one at a time in a web view, with back and
// forward buttons. Only the guide's own articles load inside the window;
// web and mail links go to the desktop's browser, and every other kind of
// link is refused.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace qd {
class QuickGuide;
}

class QLabel;
class QNetworkAccessManager;
class QToolButton;
class GuideWebView;
class QDOSXPlaceholderView;

class QDOSXQuickGuideWindow : public QWidget {
    Q_OBJECT
public:
    // `indexAddress` empty: the web server's index for this build.
    explicit QDOSXQuickGuideWindow(const QString &indexAddress = QString(), QWidget *parent = nullptr);
    ~QDOSXQuickGuideWindow() override;

    static QString defaultIndexAddress();
    // Where the articles' paths are joined: the index's scheme, host and port.
    QString articleAddress(size_t index) const;

    size_t currentArticleIndex() const { return _currentArticleIndex; }
    void setCurrentArticleIndex(long long index);
    void backButtonPressed() { setCurrentArticleIndex(static_cast<long long>(_currentArticleIndex) - 1); }
    void forwardButtonPressed() { setCurrentArticleIndex(static_cast<long long>(_currentArticleIndex) + 1); }
    void reloadButtonPressed();

    // What the window shows: the article (header and web view) or the
    // placeholder with "Loading..." or "ERROR: ...".
    bool showsArticle() const;
    QString placeholderText() const { return _placeholderText; }
    QString articleTitle() const;
    QToolButton *backButton() const { return _backButton; }
    QToolButton *forwardButton() const { return _forwardButton; }
    // Null when the web view's module could not be loaded.
    GuideWebView *webView() const { return _webView; }
    size_t articleCount() const;

    // Whether a navigation may load inside; other links leave or are refused.
    bool decideNavigation(const QUrl &url, bool userClick);

signals:
    void articleLoaded(const QString &title);
    void errorShown(const QString &message);

private:
    void fetchIndex();
    void handleIndex(int status, const QByteArray &body, const QString &networkError);
    void setError(const QString &message);
    void showLoadingScreen();
    void loadCurrentArticle();
    void navigationFinished(bool ok);

    QString _indexAddress;
    std::shared_ptr<qd::QuickGuide> _guide;
    size_t _currentArticleIndex = 0;
    QString _placeholderText;
    QNetworkAccessManager *_network;
    QDOSXPlaceholderView *_placeholderView;
    QWidget *_header;
    QLabel *_articleTitleLabel;
    QToolButton *_backButton;
    QToolButton *_forwardButton;
    GuideWebView *_webView;
    QString _webViewError;
};

// Sets the environment the guide's web engine reads (no sandbox for root).
// Called at the start of main, before any thread starts: a change to the
// environment moves the C library's array of it, and a thread reading it
// meanwhile (getenv takes no lock) would read the freed array.
void QDOSXPrepareQuickGuideEnvironment();
// Installs the quick guide as the window the application delegate shows;
// the environment is not touched.
void QDOSXInstallQuickGuide();
