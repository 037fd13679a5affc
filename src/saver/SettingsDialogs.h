#pragma once
// The settings dialogs as the program shows them through the platform's dialog system:
// each handler fills its dialog's controls from its model when the dialog opens and
// turns the controls' commands into the model's edits; OK stores what the model holds.
//
//   SettingsDialog         dialog 106, the saver's settings; OK saves the configuration
//                          and the per-screen display values
//   ScriptSelectionDialog  dialog 108, opened by Select; OK saves the selection at once
//   DisplaySettingsDialog  dialog 200, opened by Display Settings; edits the adapter
//                          records, which the settings dialog's OK saves
#include <optional>

#include "platform/DialogSystem.h"
#include "saver/DisplaySettingsModel.h"
#include "saver/ScriptSelectionModel.h"
#include "saver/SettingsDialogModel.h"

class CLumoScrive;

inline constexpr int kSettingsDialogResource = 106;
inline constexpr int kScriptSelectionDialogResource = 108;
inline constexpr int kDisplaySettingsDialogResource = 200;

class SettingsDialog final : public platform::DialogHandler {
public:
    SettingsDialog(CLumoScrive& application, platform::DialogSystem& dialogs);
    void OnInit(platform::DialogControls& controls) override;
    void OnCommand(platform::DialogControls& controls, int control, int notification) override;

private:
    void ShowSelection(platform::DialogControls& controls);
    void ReadControls(platform::DialogControls& controls);
    void SelectScripts(platform::DialogControls& controls);

    CLumoScrive& m_application;
    platform::DialogSystem& m_dialogs;
    SettingsDialogModel m_model;
};

class ScriptSelectionDialog final : public platform::DialogHandler {
public:
    explicit ScriptSelectionDialog(CLumoScrive& application);
    void OnInit(platform::DialogControls& controls) override;
    void OnCommand(platform::DialogControls& controls, int control, int notification) override;

private:
    void ShowLists(platform::DialogControls& controls);
    void ShowDetails(platform::DialogControls& controls, int list);

    CLumoScrive& m_application;
    ScriptSelectionModel m_model;
};

class DisplaySettingsDialog final : public platform::DialogHandler {
public:
    DisplaySettingsDialog(CLumoScrive& application, platform::DialogSystem& dialogs);
    void OnInit(platform::DialogControls& controls) override;
    void OnCommand(platform::DialogControls& controls, int control, int notification) override;

private:
    void FillMonitorPage(platform::DialogControls& controls);

    CLumoScrive& m_application;
    platform::DialogSystem& m_dialogs;
    // Made when the dialog opens, which is when Cancel's copy is taken.
    std::optional<DisplaySettingsModel> m_model;
};

// The whole configuration and the per-screen display values, stored at once. A
// configuration that could not be saved is logged with SQLite's messages and shown to
// the user; false then.
bool SaveAllSettings(CLumoScrive& application);
