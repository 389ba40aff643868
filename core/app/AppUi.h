#pragma once

#include <QRect>
#include <QString>

class C_Registration;
class C_ZelComm2Doc;

// What the application and the document need from the windows around them. The main frame
// implements it; tests give their own.
class AppUi
{
public:
    enum class SheetResult
    {
        Confirmed,
        Cancelled,
        Unavailable
    };

    virtual ~AppUi() = default;

    // Delayed start: the count-down dialog.
    virtual void OpenDelayStart() = 0;
    // Shows the seconds left and lets waiting events run; false once "Start now" was chosen.
    virtual bool DelayStartStep(int secondsLeft) = 0;
    virtual void CloseDelayStart() = 0;

    // The frame and the view for the document; false when they could not be made.
    virtual bool CreateMainWindow(C_ZelComm2Doc& doc) = 0;
    virtual void ShowMainWindow() = 0;
    // Another start of the program asked this one to come to the front.
    virtual void ActivateMainWindow() = 0;
    // Posts the program's quit.
    virtual void PostQuit() = 0;
    // A quit was asked for (a termination signal during the start-up, among others).
    virtual bool QuitRequested() const { return false; }
    // Rebuilds the view after a restart, then runs the document's start-up again.
    virtual void PostRecreateView() = 0;

    // The start-up splash.
    virtual void CreateStartSplash() = 0;
    virtual void SetStartText(const QString& text) = 0;
    // The options sheet, modal.
    virtual SheetResult RunOptionsSheet(C_ZelComm2Doc& doc) = 0;
    // The idle-alert window, created shown or hidden; destroyed again by the clean-up.
    virtual void CreateIdleAlertWnd(bool show) = 0;
    virtual void DestroyIdleAlertWnd() = 0;
    // The photograph window, when one exists.
    virtual void DestroyPictureWnd() = 0;
    // The floating photograph window's screen rectangle; false when there is none.
    virtual bool FloatingPictureRect(QRect& rect) const { return false; }
    // Shows the employee of the registration in the photograph window.
    virtual void ShowPicture(const C_Registration& reg) = 0;
    // The registrations list and the photograph, or the offline notice, for the online flag.
    virtual void UpdateOnlineView() = 0;
    // Destroys the terminal pages (their controls and threads with them) before the document
    // deletes the terminals they drive.
    virtual void DestroyPages() = 0;
    // Lets waiting paint events run.
    virtual void ProcessPaintEvents() = 0;
    // The closing notice, from the start of the shut-down until the application's exit.
    virtual void ShowCloseNotice() = 0;
    virtual void EndCloseNotice() = 0;
};
