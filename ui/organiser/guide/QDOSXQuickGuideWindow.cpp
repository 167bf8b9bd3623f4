#include "ui/organiser/guide/QDOSXQuickGuideWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cstdlib>
#include <unistd.h>

#include "app/core/ApplicationSupport.h"
#include "app/core/QuickGuide.h"
#include "app/core/Utilities.h"
#include "core/base/Log.h"
#include "core/json/JSONText.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/organiser/guide/GuideWebView.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXQuickGuideWindow::QDOSXQuickGuideWindow(const QString &indexAddress, QWidget *parent)
    : QWidget(parent, Qt::Window), _indexAddress(indexAddress.isEmpty() ? defaultIndexAddress() : indexAddress)
{
    setWindowTitle(QStringLiteral("Marqel Quick Guide"));
    setObjectName(QStringLiteral("Marqel Quick Guide Window"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1200, 700);
    _network = new QNetworkAccessManager(this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // The application's menu bar and keys, as in every window.
    QDOSXMainMenuManager::shared()->installMenuBar(static_cast<QWidget *>(this));
    auto *information = new QLabel(QStringLiteral("The quick guide is a selection of articles from the full "
                                                  "documentation on marqel.org."),
                                   this);
    information->setAlignment(Qt::AlignCenter);
    information->setWordWrap(true);
    information->setContentsMargins(0, 15, 0, 5);
    QFont informationFont = information->font();
    informationFont.setPointSizeF(informationFont.pointSizeF() * 14 / 12);
    information->setFont(informationFont);
    root->addWidget(information);

    _header = new QWidget(this);
    auto *header = new QHBoxLayout(_header);
    _backButton = new QToolButton(_header);
    _backButton->setIcon(QIcon::fromTheme(QStringLiteral("go-previous")));
    _backButton->setText(QStringLiteral("Back"));
    _backButton->setAccessibleName(QStringLiteral("Previous Article"));
    _backButton->setEnabled(false);
    _forwardButton = new QToolButton(_header);
    _forwardButton->setIcon(QIcon::fromTheme(QStringLiteral("go-next")));
    _forwardButton->setText(QStringLiteral("Forward"));
    _forwardButton->setAccessibleName(QStringLiteral("Next Article"));
    _forwardButton->setEnabled(false);
    _articleTitleLabel = new QLabel(QStringLiteral("Article..."), _header);
    _articleTitleLabel->setAlignment(Qt::AlignCenter);
    _articleTitleLabel->setAccessibleName(QStringLiteral("Article Title"));
    QFont titleFont = _articleTitleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 18 / 12);
    _articleTitleLabel->setFont(titleFont);
    header->addWidget(_backButton);
    header->addWidget(_articleTitleLabel, 1);
    header->addWidget(_forwardButton);
    root->addWidget(_header);
    connect(_backButton, &QToolButton::clicked, this, [this] { backButtonPressed(); });
    connect(_forwardButton, &QToolButton::clicked, this, [this] { forwardButtonPressed(); });

    _webView = makeGuideWebView(this, &_webViewError);
    if (_webView) {
        _webView->decideNavigation = [this](const QUrl &url, bool userClick) {
            return decideNavigation(url, userClick);
        };
        _webView->loadFinished = [this](bool ok) { navigationFinished(ok); };
        root->addWidget(_webView, 1);
    }

    _placeholderView = new QDOSXPlaceholderView(pf::Rect(0, 0, 10, 10));
    _placeholderView->setInterMessagePadding(20);
    _placeholderView->setAccessibilityIdentifier(QStringLiteral("Quick Guide Placeholder"));
    root->addWidget(_placeholderView, 1);

    showLoadingScreen();
    if (!_webView) {
        setError(QStringLiteral("The quick guide's web view could not be loaded (%1).").arg(_webViewError));
        return;
    }
    fetchIndex();
}

QDOSXQuickGuideWindow::~QDOSXQuickGuideWindow() = default;

QString QDOSXQuickGuideWindow::defaultIndexAddress()
{
    QString base = qStringFromString(qd::webServerURL());
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    QUrl url(base + QStringLiteral("docs/api/index/quick-guide"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), qStringFromString(qd::QuickGuide::nameForPlatform(0)));
    query.addQueryItem(QStringLiteral("build"), qStringFromString(qd::bundleVersion()));
    url.setQuery(query);
    return url.toString();
}

size_t QDOSXQuickGuideWindow::articleCount() const
{
    return _guide ? _guide->articles.size() : 0;
}

QString QDOSXQuickGuideWindow::articleAddress(size_t index) const
{
    if (!_guide || index >= _guide->articles.size()) {
        return QString();
    }
    QUrl base(_indexAddress);
    QUrl joined = base.resolved(QUrl(QStringLiteral("/")));
    QString path = qStringFromString(_guide->articles[index]->url);
    QUrl article(path);
    if (!article.isRelative()) {
        // Only addresses below the web server count as articles.
        return QString();
    }
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    return joined.resolved(QUrl(path)).toString();
}

QString QDOSXQuickGuideWindow::articleTitle() const
{
    return _articleTitleLabel->text();
}

bool QDOSXQuickGuideWindow::showsArticle() const
{
    return _webView && _webView->isVisibleTo(this) && _placeholderView->isHidden();
}

void QDOSXQuickGuideWindow::fetchIndex()
{
    QNetworkRequest request{QUrl(_indexAddress)};
    request.setTransferTimeout(20000);
    QNetworkReply *reply = _network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        handleIndex(status, reply->readAll(), error);
    });
}

void QDOSXQuickGuideWindow::handleIndex(int status, const QByteArray &body, const QString &networkError)
{
    QString problem;
    if (status >= 400) {
        problem = QStringLiteral("The web server answered %1.").arg(status);
    } else if (!networkError.isEmpty()) {
        problem = networkError;
    } else {
        auto tree = zkc::parseJSONObjectFromUTF8(std::string_view(body.constData(), size_t(body.size())));
        auto guide = std::make_shared<qd::QuickGuide>();
        auto error = tree ? guide->initWithJSONRepresentation(tree) : nullptr;
        if (!tree) {
            problem = QStringLiteral("The quick guide's index is not JSON.");
        } else if (error && guide->articles.empty()) {
            problem = qStringFromString(error->message);
        } else {
            _guide = guide;
        }
    }
    if (!problem.isEmpty()) {
        zkc::error("Failed to load quick guide: ", stringFromQString(problem));
        setError(problem);
        return;
    }
    if (_guide->articles.empty()) {
        setError(QStringLiteral("The list of articles of the quick guide did not arrive from marqel.org."));
        return;
    }
    setCurrentArticleIndex(0);
}

void QDOSXQuickGuideWindow::showLoadingScreen()
{
    _placeholderText = QStringLiteral("Loading...");
    _placeholderView->setMessages(
        {QDPlaceholderMessage::withProgressIndicator(_placeholderText, qd::defaultPlaceholderMessageAppearance())});
    _placeholderView->show();
    _header->hide();
    if (_webView) {
        _webView->hide();
    }
}

void QDOSXQuickGuideWindow::setError(const QString &message)
{
    if (message.isEmpty()) {
        _placeholderText.clear();
        _placeholderView->hide();
        _header->show();
        if (_webView) {
            _webView->show();
        }
        return;
    }
    _placeholderText = QStringLiteral("ERROR: ") + message;
    _placeholderView->setMessages(
        {QDPlaceholderMessage::withTitle(_placeholderText, qd::defaultPlaceholderMessageAppearance())});
    _placeholderView->setAccessibilityLabel(_placeholderText);
    _placeholderView->show();
    _header->hide();
    if (_webView) {
        _webView->hide();
    }
    emit errorShown(_placeholderText);
}

void QDOSXQuickGuideWindow::setCurrentArticleIndex(long long index)
{
    if (!_guide) {
        setError(QStringLiteral("Guide is nil."));
        return;
    }
    long long count = static_cast<long long>(_guide->articles.size());
    _currentArticleIndex = index >= 0 && index < count ? static_cast<size_t>(index) : 0;
    _backButton->setEnabled(_currentArticleIndex != 0);
    _forwardButton->setEnabled(static_cast<long long>(_currentArticleIndex) < count - 1);
    loadCurrentArticle();
}

void QDOSXQuickGuideWindow::loadCurrentArticle()
{
    QString address = articleAddress(_currentArticleIndex);
    if (address.isEmpty()) {
        setError(QStringLiteral("Current article is nil."));
        return;
    }
    if (!_webView) {
        return;
    }
    _webView->load(QUrl(address));
}

void QDOSXQuickGuideWindow::reloadButtonPressed()
{
    if (!_webView) {
        return;
    }
    showLoadingScreen();
    _webView->reload();
}

void QDOSXQuickGuideWindow::navigationFinished(bool ok)
{
    if (!_guide || _currentArticleIndex >= _guide->articles.size()) {
        return;
    }
    if (!ok && showsArticle() && _webView->url().toString() == articleAddress(_currentArticleIndex)) {
        // A link refused above ends as a failed load; the article stays.
        return;
    }
    if (!ok) {
        setError(QStringLiteral("Failed to load guide article %1").arg(articleAddress(_currentArticleIndex)));
        return;
    }
    QString title = qStringFromString(_guide->articles[_currentArticleIndex]->title);
    _articleTitleLabel->setText(title);
    setError(QString());
    emit articleLoaded(title);
}

bool QDOSXQuickGuideWindow::decideNavigation(const QUrl &url, bool userClick)
{
    QString text = url.toString();
    for (size_t i = 0; i < articleCount(); ++i) {
        if (articleAddress(i) == text) {
            if (userClick && i != _currentArticleIndex) {
                // A link to another article of the guide: it becomes current.
                _currentArticleIndex = i;
                _backButton->setEnabled(i != 0);
                _forwardButton->setEnabled(i + 1 < articleCount());
            }
            return true;
        }
    }
    QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        QDOSXOrganiserServices::openWebLink(url.toString(QUrl::FullyEncoded));
    } else {
        zkc::error("[QDOSXQuickGuideWindow decideNavigation] refused a link of the kind '",
                   stringFromQString(scheme.left(40)), "'");
    }
    return false;
}

namespace {

bool sandboxSwitchedOff = false;

} // namespace

void QDOSXPrepareQuickGuideEnvironment()
{
    // The web view's sandbox does not run for root, and without it the web
    // engine ends the whole process when the guide opens: root's guide
    // runs without the sandbox.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        sandboxSwitchedOff = true;
    }
}

void QDOSXInstallQuickGuide()
{
    // Said now that the log is set up; the environment was changed before
    // any thread started and is left alone here.
    if (sandboxSwitchedOff) {
        zkc::logAtLevel(
            zkc::LogLevelWarning,
            "[QDOSXInstallQuickGuide] running as root: the quick guide's web view runs without its sandbox");
    }
    QDOSXAppDelegate::quickGuideMaker() = [] { return new QDOSXQuickGuideWindow(); };
}
