/*
 * Stands in for the windows without opening one. Requests that show, close or refresh something
 * append their name to one shared list, so a test can check which came and in what order. Start
 * texts, picture cards and countdown seconds go to separate lists and have no place in that order.
 * The test sets two answers beforehand: when the countdown ends early and what the options sheet
 * does.
 */
#pragma once

#include "core/app/AppUi.h"
#include "core/registrations/C_Registration.h"

#include <QStringList>

#include <functional>

// Records what the application and the document ask of the windows.
class FakeAppUi : public AppUi
{
public:
    void OpenDelayStart() override { calls << "OpenDelayStart"; }
    bool DelayStartStep(int secondsLeft) override
    {
        counts << secondsLeft;
        // The size counts the step just added: with startNowAfter = 3 the first two steps return
        // true and the third false. The list is not cleared here, so a second countdown on the
        // same object goes on from the old count.
        return !startNowAfter || counts.size() < startNowAfter;
    }
    void CloseDelayStart() override { calls << "CloseDelayStart"; }
    bool CreateMainWindow(C_ZelComm2Doc&) override
    {
        calls << "CreateMainWindow";
        return true;
    }
    void ShowMainWindow() override { calls << "ShowMainWindow"; }
    void ActivateMainWindow() override { calls << "ActivateMainWindow"; }
    void PostQuit() override { calls << "PostQuit"; }
    void PostRecreateView() override { calls << "PostRecreateView"; }
    void CreateStartSplash() override { calls << "CreateStartSplash"; }
    void SetStartText(const QString& text) override { splash << text; }
    SheetResult RunOptionsSheet(C_ZelComm2Doc& doc) override
    {
        calls << "RunOptionsSheet";
        // Without a handler the sheet counts as cancelled.
        return sheet ? sheet(doc) : SheetResult::Cancelled;
    }
    void CreateIdleAlertWnd(bool show) override
    {
        calls << (show ? "CreateIdleAlertWnd shown" : "CreateIdleAlertWnd hidden");
    }
    void DestroyIdleAlertWnd() override { calls << "DestroyIdleAlertWnd"; }
    void DestroyPictureWnd() override { calls << "DestroyPictureWnd"; }
    void ShowPicture(const C_Registration& reg) override { pictures << reg.m_strCard; }
    void UpdateOnlineView() override { calls << "UpdateOnlineView"; }
    void DestroyPages() override { calls << "DestroyPages"; }
    void ProcessPaintEvents() override {}
    void ShowCloseNotice() override { calls << "ShowCloseNotice"; }
    void EndCloseNotice() override { calls << "EndCloseNotice"; }

    QStringList calls;
    QStringList splash;
    QStringList pictures;
    QList<int> counts;
    // "Start now" is pressed at this step (0: never).
    int startNowAfter = 0;
    std::function<SheetResult(C_ZelComm2Doc&)> sheet;
};
