#pragma once

// The typeset bar of a project window's tool bar, left to right: the kind of
// typesetting (LIVE, AUTO, MANUAL, CLOUD...), the typesetting chain with its
// bibliography and index runs, a button that opens the typeset
// configuration sheet, in the sandbox a lock that explains sandboxing, and
// the error and warning counts of the last typeset or a tick. It works out
// the width it needs and announces every change of it; the tool bar gives it
// exactly that width. A click on a count shows the typeset issues.

#include <QAction>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/workspace/WorkspaceServices.h"
#include "core/observe/Observable.h"
#include "ui/typeset/QDOSXTypesetBarTypesetKindView.h"
#include "ui/typeset/QDOSXTypesetBarTypesetChainsView.h"
#include "ui/typeset/QDOSXTypesetBarErrorStatusView.h"
#include "ui/typeset/QDOSXTypesetConfigSheet.h"
#include "ui/widgets/QDOSXSlideshow.h"

namespace pf {
class Button;
}
namespace qd {
class TypesetLog;
class TypesetSettings;
class TypesetConfig;
} // namespace qd

class QDOSXPopover;

class QDOSXTypesetBar : public QDOSXView {
    Q_OBJECT
public:
    // `sandboxed` decides the lock button and the cloud wording.
    QDOSXTypesetBar(const std::shared_ptr<qd::TypesetSettings> &settings, bool sandboxed, QWidget *parent = nullptr);
    explicit QDOSXTypesetBar(const std::shared_ptr<qd::TypesetSettings> &settings, QWidget *parent = nullptr);
    ~QDOSXTypesetBar() override;

    static double settingsButtonTileWidth() { return 24.0; }
    static double ssbLockButtonTileWidth() { return 20.0; }
    static double paddingTileWidth() { return 5.0; }

    void relayout();
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;
    double currentWidth() const;
    std::shared_ptr<zkc::BaseObservable<>> widthObservable() const { return _widthObservable; }
    QAction *overflowMenuItem() const { return _overflowItem; }
    QDOSXTypesetConfigSheet *configSheet() const { return _configSheet; }

    uint64_t errorCount() const;
    uint64_t warningCount() const;
    int typesetKind() const;

    void updateState(const qd::WorkspaceDisplayTypesetState &state);
    void updateTypesetLog(const std::shared_ptr<qd::TypesetLog> &log);
    std::shared_ptr<qd::TypesetSettings> typesetSettings() const { return _typesetSettings; }
    void setTypesetSettings(const std::shared_ptr<qd::TypesetSettings> &settings) { _typesetSettings = settings; }
    std::shared_ptr<qd::TypesetConfig> displayedConfiguration() const { return _typesetConfiguration; }
    void setDisplayedConfiguration(const std::shared_ptr<qd::TypesetConfig> &config);
    bool liveTypesetAvailable() const { return _cachedLiveTypesetAvailable; }
    void setLiveTypesetAvailable(bool available);
    bool localBuildScriptExists() const { return _cachedLocalBuildScriptExists; }
    void setLocalBuildScriptExists(bool exists);
    // Tells the user that live typesetting was switched off (unless the
    // sheet is open); the popover, or none.
    QDOSXPopover *notifySwitchingOutOfLiveMode();

    void settingsButtonPressed();
    void ssbLockButtonClicked();
    void jumptToTypesetIssues();
    void showSSBGeneralInfoSlideshow();
    void ssbGeneralInfoSlideshowCancelled();
    void ssbGeneralInfoSlideshowWindowClosed();
    void destroySSBGeneralInfoSlideshow();
    QDOSXSlideshow *slideshow() const { return _ssbGeneralInfoSlideshow; }
    std::function<void()> jumptToTypesetIssuesCallback() const { return _jumptToTypesetIssuesCallback; }
    void setJumptToTypesetIssuesCallback(std::function<void()> callback)
    {
        _jumptToTypesetIssuesCallback = std::move(callback);
    }

    void updateForLightDark();
    void viewDidChangeEffectiveAppearance() override;

    bool sandboxed() const { return _sandboxed; }
    QDOSXTypesetBarTypesetKindView *kindView() const { return _typesetKindView; }
    QDOSXTypesetBarTypesetChainsView *chainsView() const { return _typesetChainsView; }
    QDOSXTypesetBarErrorStatusView *errorStatusView() const { return _errorStatusView; }
    pf::Button *settingsButton() const { return _settingsButton; }
    pf::Button *lockButton() const { return _ssbLockButton; }
    QDOSXTessellation *mainTessellation() const { return _mainTessellation; }
    long long relayouts() const { return _relayouts; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void completeInitialLayout();

    bool _sandboxed;
    QDOSXTessellation *_mainTessellation = nullptr;
    QPointer<QDOSXTypesetConfigSheet> _configSheet;
    bool _liveTypesetCaching = false;
    bool _bundleManagerUpdating = false;
    bool _livePaused = false;
    QAction *_overflowItem = nullptr;
    bool _cachedLocalBuildScriptExists = false;
    bool _cachedLiveTypesetAvailable = true;
    std::shared_ptr<zkc::BaseObservable<>> _widthObservable;
    std::shared_ptr<qd::TypesetLog> _typesetLog;
    std::shared_ptr<qd::TypesetSettings> _typesetSettings;
    std::shared_ptr<qd::TypesetConfig> _typesetConfiguration;
    QDOSXTypesetBarTypesetKindView *_typesetKindView = nullptr;
    QDOSXTypesetBarErrorStatusView *_errorStatusView = nullptr;
    QDOSXTypesetBarTypesetChainsView *_typesetChainsView = nullptr;
    QDOSXTilePtr _typesetKindViewTile, _errorStatusViewTile, _typesetChainsViewTile;
    long long _numberOfPaddingTiles = 2;
    long long _numberOfSeparators = 3;
    pf::Button *_settingsButton = nullptr;
    pf::Button *_ssbLockButton = nullptr;
    QPointer<QDOSXSlideshow> _ssbGeneralInfoSlideshow;
    QPointer<QDOSXPopover> _livePopover;
    std::function<void()> _jumptToTypesetIssuesCallback;
    long long _relayouts = 0;
};
