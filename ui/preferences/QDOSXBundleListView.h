#pragma once

// The bundles of the built-in engine and their download state, for the
// bundle manager tab. The list shows one row per bundle of the bundle list:
// a check box that chooses or unchooses the bundle, its title with its
// download size, and its description. Required bundles come first, then the
// chosen ones, then the other optional ones, each group in the list's order;
// rows move (animated) when the choices change. A row can be scrolled to and
// flashed. The status line says whether the bundle manager is up to date,
// fetching indices or downloading files, with a busy or a bar indicator.

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "app/bundles/BundleManager.h"

class QCheckBox;
class QDOSXCheckbox;
class QLabel;
class QProgressBar;

namespace zkc {
class Deferred;
}

class QDOSXBundleView : public QWidget {
    Q_OBJECT
public:
    QDOSXBundleView(const std::shared_ptr<qd::BundleListBundle> &bundle,
                    const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent = nullptr);
    ~QDOSXBundleView() override;
    // "<title> (<size>)".
    static QString titleText(const qd::BundleListBundle &bundle);
    void updateCheckBox();
    void checkBoxValueWasChanged();
    // Three pulses of the highlight colour in 1.05 s.
    void flashView();
    bool isFlashing() const { return _flashing; }
    QCheckBox *checkBox() const { return _checkBox; }
    QLabel *titleLabel() const { return _titleLabel; }
    const std::shared_ptr<qd::BundleListBundle> &bundle() const { return _bundle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setFlashing(bool on);

    std::shared_ptr<qd::BundleListBundle> _bundle;
    std::shared_ptr<qd::BundleListChoices> _choices;
    QDOSXCheckbox *_checkBoxView;
    QCheckBox *_checkBox;
    QLabel *_titleLabel;
    QLabel *_descriptionLabel;
    std::shared_ptr<zkc::Deferred> _token;
    bool _flashing = false;
};

class QDOSXBundlesDocumentView : public QWidget {
    Q_OBJECT
public:
    QDOSXBundlesDocumentView(const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent = nullptr);
    ~QDOSXBundlesDocumentView() override;
    static int rowHeight() { return 40; }
    static int rowSpacing() { return 5; }
    // Required, then chosen, then unchosen optional bundles.
    std::vector<QString> orderedBundleIds() const;
    void updateBundleFrames(bool animated);
    // The row's place in the document; empty without a row.
    QRect viewRectForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle) const;
    void flashBundleViewForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle);
    QDOSXBundleView *bundleView(const QString &identifier) const;
    void bundlesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<qd::BundleListChoices> _choices;
    std::map<QString, QDOSXBundleView *> _bundleViewById;
    std::shared_ptr<zkc::Deferred> _token;
};

class QDOSXBundleListView : public QScrollArea {
    Q_OBJECT
public:
    QDOSXBundleListView(const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent = nullptr);
    // Puts the bundle's row at the top of the visible area, then (when asked)
    // flashes it 0.3 s later; nothing for a bundle without a row.
    void scrollToBundle(const std::shared_ptr<qd::BundleListBundle> &bundle, bool animated, bool flash);
    QDOSXBundlesDocumentView *documentView() const { return _docView; }

private:
    QDOSXBundlesDocumentView *_docView;
};

class QDOSXBundleManagerStatusView : public QWidget {
    Q_OBJECT
public:
    // manager: the bundle manager to follow (none: the state stays "up to date").
    explicit QDOSXBundleManagerStatusView(const std::shared_ptr<qd::BundleManager> &manager, QWidget *parent = nullptr);
    ~QDOSXBundleManagerStatusView() override;
    void stateChanged();
    void updateForState(const qd::BundleManager::DownloadState &state);
    // The manager's issues, one a line ("<title>: <message>"); hidden when
    // there are none.
    void updateForIssues(const std::vector<std::shared_ptr<zkc::Issue>> &issues);
    QLabel *statusLabel() const { return _statusLabel; }
    QProgressBar *progressIndicator() const { return _progressIndicator; }
    QLabel *issuesLabel() const { return _issuesLabel; }

private:
    std::weak_ptr<qd::BundleManager> _manager;
    QLabel *_statusLabel;
    QProgressBar *_progressIndicator;
    QLabel *_issuesLabel;
    std::shared_ptr<zkc::Deferred> _token;
    std::shared_ptr<zkc::Deferred> _issuesToken;
    std::shared_ptr<zkc::Deferred> _dlToken;
};
