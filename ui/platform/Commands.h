#pragma once

// The application's commands by id: each constant's value is the name its
// menu items (ui/shell/menu/QDOSXMenuModel.cpp), tool buttons and shortcuts
// send and its performer registers, with the context it serves
// (Responder::registerAction). From a menu title to the code it runs is one
// grep of the id. The values are the commands' names as the rest of the
// application knows them: keep them as they are.

#include "ui/platform/CommandId.h"

namespace cmd {

inline constexpr pf::CommandId abortTypesetting{"abortTypesetting:"};
inline constexpr pf::CommandId addEditBuildScripts{"addEditBuildScripts:"};
inline constexpr pf::CommandId addEditSnippets{"addEditSnippets:"};
inline constexpr pf::CommandId autocompleteButtonPressed{"autocompleteButtonPressed:"};
inline constexpr pf::CommandId blockIndent{"blockIndent:"};
inline constexpr pf::CommandId blockUnindent{"blockUnindent:"};
inline constexpr pf::CommandId bringGlobalSearchToFocus{"bringGlobalSearchToFocus:"};
inline constexpr pf::CommandId capitalizeWord{"capitalizeWord:"};
inline constexpr pf::CommandId centerSelectionInVisibleArea{"centerSelectionInVisibleArea:"};
inline constexpr pf::CommandId checkSpelling{"checkSpelling:"};
inline constexpr pf::CommandId chooseLogInOutputPane{"chooseLogInOutputPane:"};
inline constexpr pf::CommandId choosePdfInOutputPane{"choosePdfInOutputPane:"};
inline constexpr pf::CommandId cleanIntermediateFiles{"cleanIntermediateFiles:"};
inline constexpr pf::CommandId closeCurrentTab{"closeCurrentTab:"};
inline constexpr pf::CommandId contactUsPressed{"contactUsPressed:"};
inline constexpr pf::CommandId convertFromWindowsLineEndings{"convertFromWindowsLineEndings:"};
inline constexpr pf::CommandId copy{"copy:"};
inline constexpr pf::CommandId createTab{"createTab:"};
inline constexpr pf::CommandId cut{"cut:"};
inline constexpr pf::CommandId delete_{"delete:"};
inline constexpr pf::CommandId deleteBackward{"deleteBackward:"};
inline constexpr pf::CommandId duplicateDocument{"duplicateDocument:"};
inline constexpr pf::CommandId duplicateEntireProject{"duplicateEntireProject:"};
inline constexpr pf::CommandId editAutocompletedCommandsFile{"editAutocompletedCommandsFile:"};
inline constexpr pf::CommandId editorPreviewFocusToggle{"editorPreviewFocusToggle:"};
inline constexpr pf::CommandId emailProjectAsZip{"emailProjectAsZip:"};
inline constexpr pf::CommandId emailProjectOutputPDF{"emailProjectOutputPDF:"};
inline constexpr pf::CommandId enterFullScreen{"enterFullScreen:"};
inline constexpr pf::CommandId exportPDF{"exportPDF:"};
inline constexpr pf::CommandId exportProjectAsFolder{"exportProjectAsFolder:"};
inline constexpr pf::CommandId exportProjectAsZip{"exportProjectAsZip:"};
inline constexpr pf::CommandId exportProjectAsZipIncludingIntermediate{"exportProjectAsZipIncludingIntermediate:"};
inline constexpr pf::CommandId exportTeXTranslation{"exportTeXTranslation:"};
inline constexpr pf::CommandId goToNextTab{"goToNextTab:"};
inline constexpr pf::CommandId goToPreviousTab{"goToPreviousTab:"};
inline constexpr pf::CommandId hardResetFileHashesAndTypesetMenuItemSelected{
    "hardResetFileHashesAndTypesetMenuItemSelected:"};
inline constexpr pf::CommandId insertBacktab{"insertBacktab:"};
inline constexpr pf::CommandId insertNewline{"insertNewline:"};
inline constexpr pf::CommandId insertTab{"insertTab:"};
inline constexpr pf::CommandId jumpTo{"jumpTo:"};
inline constexpr pf::CommandId lowercaseWord{"lowercaseWord:"};
inline constexpr pf::CommandId moveDocument{"moveDocument:"};
inline constexpr pf::CommandId navigateToTexlivePage{"navigateToTexlivePage"};
inline constexpr pf::CommandId newDocument{"newDocument:"};
inline constexpr pf::CommandId newTemplate{"newTemplate:"};
inline constexpr pf::CommandId openDocument{"openDocument:"};
inline constexpr pf::CommandId openLocalBuildScript{"openLocalBuildScript:"};
inline constexpr pf::CommandId openMarqelHelp{"openMarqelHelp:"};
inline constexpr pf::CommandId openMarqelIOSHomepage{"openMarqelIOSHomepage:"};
inline constexpr pf::CommandId openMarqelWindowsHomepage{"openMarqelWindowsHomepage:"};
inline constexpr pf::CommandId paneHotkey{"paneHotkey:"};
inline constexpr pf::CommandId paste{"paste:"};
inline constexpr pf::CommandId performClose{"performClose:"};
inline constexpr pf::CommandId performFindPanelAction{"performFindPanelAction:"};
inline constexpr pf::CommandId performMiniaturize{"performMiniaturize:"};
inline constexpr pf::CommandId performPDFZoomIn{"performPDFZoomIn:"};
inline constexpr pf::CommandId performPDFZoomOut{"performPDFZoomOut:"};
inline constexpr pf::CommandId performZoom{"performZoom:"};
inline constexpr pf::CommandId printLatex{"printLatex:"};
inline constexpr pf::CommandId printPDF{"printPDF:"};
inline constexpr pf::CommandId pushedBackwardArrow{"pushedBackwardArrow:"};
inline constexpr pf::CommandId pushedForwardArrow{"pushedForwardArrow:"};
inline constexpr pf::CommandId pushedTypesetToolbarButton{"pushedTypesetToolbarButton:"};
inline constexpr pf::CommandId redo{"redo:"};
inline constexpr pf::CommandId releaseNotesMenuItemPressed{"releaseNotesMenuItemPressed:"};
inline constexpr pf::CommandId renameDocument{"renameDocument:"};
inline constexpr pf::CommandId revealPDFInFinder{"revealPDFInFinder:"};
inline constexpr pf::CommandId revealTemplateDirectory{"revealTemplateDirectory:"};
inline constexpr pf::CommandId revertDocumentToSaved{"revertDocumentToSaved:"};
inline constexpr pf::CommandId runPageLayout{"runPageLayout:"};
inline constexpr pf::CommandId saveDocument{"saveDocument:"};
inline constexpr pf::CommandId saveDocumentAs{"saveDocumentAs:"};
inline constexpr pf::CommandId selectAll{"selectAll:"};
inline constexpr pf::CommandId selectProjectMetadataPane{"selectProjectMetadataPane:"};
inline constexpr pf::CommandId setDocumentEncoding{"setDocumentEncoding:"};
inline constexpr pf::CommandId showAboutPanel{"showAboutPanel:"};
inline constexpr pf::CommandId showAppGuide{"showAppGuide:"};
inline constexpr pf::CommandId showGuessPanel{"showGuessPanel:"};
inline constexpr pf::CommandId showOrganiser{"showOrganiser:"};
inline constexpr pf::CommandId showPreferencesWindow{"showPreferencesWindow:"};
inline constexpr pf::CommandId snippetClicked{"snippetClicked:"};
inline constexpr pf::CommandId syncEditorWithPDF{"syncEditorWithPDF:"};
inline constexpr pf::CommandId syncPDFWithEditor{"syncPDFWithEditor:"};
inline constexpr pf::CommandId templateChanged{"templateChanged:"};
inline constexpr pf::CommandId terminate{"terminate:"};
inline constexpr pf::CommandId toggleAutoTypeset{"toggleAutoTypeset:"};
inline constexpr pf::CommandId toggleBlockComment{"toggleBlockComment:"};
inline constexpr pf::CommandId toggleFullScreen{"toggleFullScreen:"};
inline constexpr pf::CommandId toggleSpellCheck{"toggleSpellCheck:"};
inline constexpr pf::CommandId typesetMenuItemSelected{"typesetMenuItemSelected:"};
inline constexpr pf::CommandId undo{"undo:"};
inline constexpr pf::CommandId uppercaseWord{"uppercaseWord:"};

// The find commands' tags: which of them performFindPanelAction: is.
enum class FindPanelAction : long long {
    ShowFindInterface = 1,
    NextMatch = 2,
    PreviousMatch = 3,
    SetSearchString = 7,
    ShowReplaceInterface = 12,
};

// The pane commands' tags: what paneHotkey: shows.
enum class PaneHotkey : long long {
    ToggleOutline = 1, // the sidebar shown or hidden
    EditorOnly = 2,    // the layouts: editor only, both, PDF only
    EditorAndOutput = 3,
    OutputOnly = 4,
    TypesetIssues = 8, // the sidebar's typeset issues
    TypesetLog = 9,    // the sidebar's raw typeset log
};

// The sidebar panes selectProjectMetadataPane: shows.
enum class MetadataPane : long long {
    Contents = 1,
    TODOs = 2,
    Vazovod = 3,
    FileBrowser = 4,
    TypesetErrors = 5,
    Search = 6,
};

} // namespace cmd
