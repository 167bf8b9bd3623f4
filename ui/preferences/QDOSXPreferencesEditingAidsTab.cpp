#include "ui/preferences/QDOSXPreferencesEditingAidsTab.h"

#include <QComboBox>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Settings.h"
#include "app/editor/AutocompleteAppearance.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/ImageCache.h"
#include "core/base/Log.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/PreferencesEditorSupport.h"

using preferenceseditor::text;

namespace {

// The index of the value in the list; -1 when it is not there.
int indexOf(const std::vector<int64_t> &values, int64_t value)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) {
            return int(i);
        }
    }
    return -1;
}

// A pop-up over a list of setting values: the user's choice calls the
// setter with the choice's value.
QComboBox *valuePopup(const std::vector<int64_t> &values, const std::function<QString(int64_t)> &name,
                      const QString &title, void (qd::Settings::*setter)(int64_t))
{
    QStringList names;
    for (int64_t value : values) {
        names.append(name(value));
    }
    return QDOSXPreferenceControls::popup(names, title, [values, setter](int choice) {
        if (choice >= 0 && choice < int(values.size())) {
            (qd::Settings::shared().*setter)(values[size_t(choice)]);
        }
    });
}

} // namespace

QDOSXPreferencesEditingAidsTab::QDOSXPreferencesEditingAidsTab(long tag)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    _lineNumbers = checkbox(preferencesText("showLineNumbersInEditor", "Show line numbers in the editor"),
                            [](bool on) { qd::Settings::shared().setShowLineNumbersInEditor(on); });
    _autoComplete = checkbox(preferencesText("autoCompletion", "Auto-complete commands"),
                             [](bool on) { qd::Settings::shared().setAutoComplete(on); });
    _autoIndent = checkbox(preferencesText("autoIndent", "Auto Indent"),
                           [](bool on) { qd::Settings::shared().setAutoIndent(on); });
    _autoMatch = checkbox(preferencesText("autoMatchBeginWithEnd", "Automatch \\begin with \\end"),
                          [](bool on) { qd::Settings::shared().setAutoMatchBeginWithEnd(on); });
    QString indentTitle = preferencesText("editorIndentSize", "Editor tab indent size");
    QString wrapTitle = preferencesText("editorWrapMode", "Line wrapping in the editor");
    QString hangingTitle = preferencesText("hangingIndentSize", "Hanging indent size");
    QString hotkeyTitle = preferencesText("snippetsBaseHotkey", "Snippets Base hotkey");
    _indentSize = valuePopup(
        indentSizes(), [](int64_t v) { return text(qd::editorIndentSizeDisplayName(v)); }, indentTitle,
        &qd::Settings::setEditorIndentSize);
    _wrapMode = valuePopup(
        wrapModes(), [](int64_t v) { return text(qd::editorWrapModeName(v)); }, wrapTitle,
        &qd::Settings::setEditorWrapMode);
    _hangingIndent = valuePopup(
        hangingIndentSizes(), [](int64_t v) { return text(qd::hangingIndentSizeName(v)); }, hangingTitle,
        &qd::Settings::setHangingIndentSize);
    _snippetsHotkey = valuePopup(
        snippetsHotkeys(),
        [](int64_t v) {
            // The letters of the snippets' keys come with Alt, or Alt and Shift.
            return v == 0 ? preferencesText("none", "None") : text(qd::snippetsBaseHotkeyDisplayName(v));
        },
        hotkeyTitle, &qd::Settings::setOsxSnippetsBaseHotkey);

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(4);
    layout->addWidget(itemRow(_lineNumbers, QString(),
                              preferencesText("showLineNumbersInEditorDetail",
                                              "Selecting this will result displaying line numbers in the editor.")));
    layout->addWidget(itemRow(_autoComplete, QString(),
                              preferencesText("autoCompletionDetail",
                                              "Marqel can automatically complete LaTeX commands as you type your "
                                              "documents.")));
    layout->addWidget(
        itemRow(_autoIndent, QString(),
                preferencesText("autoIndentDetail", "Automatically indent each line based on the line before")));
    layout->addWidget(itemRow(_autoMatch, QString(),
                              preferencesText("autoMatchBeginWithEndDetail",
                                              "Automatically insert an \\end{...} command after each \\begin{...}")));
    layout->addWidget(itemRow(_indentSize, indentTitle,
                              preferencesText("editorIndentSizeDetail",
                                              "Number of spaces to indent by. This is used for inserting tabs and "
                                              "auto-indentations.")));
    layout->addWidget(itemRow(_wrapMode, wrapTitle,
                              preferencesText("editorWrapModeDetail",
                                              "The type of wrapping to be applied to lines in the editor that are too "
                                              "long to fit in the current window width.")));
    layout->addWidget(itemRow(
        _hangingIndent, hangingTitle,
        preferencesText("hangingIndentSizeDetail",
                        "A hanging indent is a small blank space that's added to all but the first line when the text "
                        "is too long to fit inside the line. This setting determines the width of the space used for "
                        "hanging indent. It is valid when the line wrapping mode is chosen to be a soft wrap with "
                        "hanging indent.")));
    layout->addWidget(itemRow(_snippetsHotkey, hotkeyTitle,
                              preferencesText("snippetsBaseHotkeyDetail",
                                              "Snippets are small TeX/LaTeX code pieces that may be inserted using "
                                              "the Snippets menu or a hotkey such as Alt or Alt+Shift associated "
                                              "with the snippet.")));
    layout->addStretch(1);
    finishSetup();
}

QString QDOSXPreferencesEditingAidsTab::title() const
{
    return preferencesText("editingAids", "Editing Aids");
}

void QDOSXPreferencesEditingAidsTab::updateFromSettings()
{
    using QDOSXPreferenceControls::selectChoice;
    auto &settings = qd::Settings::shared();
    _lineNumbers->setChecked(settings.showLineNumbersInEditor());
    _autoComplete->setChecked(settings.autoComplete());
    _autoIndent->setChecked(settings.autoIndent());
    _autoMatch->setChecked(settings.autoMatchBeginWithEnd());
    // A value that no choice offers leaves its pop-up as it was.
    selectChoice(_indentSize, indexOf(indentSizes(), settings.editorIndentSize()));
    int64_t wrap = settings.editorWrapMode();
    selectChoice(_wrapMode, indexOf(wrapModes(), wrap));
    selectChoice(_hangingIndent, indexOf(hangingIndentSizes(), settings.hangingIndentSize()));
    _hangingIndent->setEnabled(wrap == 2);
    selectChoice(_snippetsHotkey, indexOf(snippetsHotkeys(), settings.osxSnippetsBaseHotkey()));
}
