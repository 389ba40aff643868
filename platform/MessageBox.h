#pragma once

#include <QString>

#include <functional>

// Every message box of the programs goes through here, so that tests can record the boxes and
// unattended runs (TALLYX_UNATTENDED=1) answer each with its default button.
namespace MessageBox {

enum class Icon
{
    None,
    Information,
    Warning,
    Error,
    Question
};
enum class Buttons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel
};
// The values of the dialog result codes the rest of the program compares with.
enum Result
{
    IdOk = 1,
    IdCancel = 2,
    IdYes = 6,
    IdNo = 7
};

struct Request
{
    QString text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    // 0: the first button.
    int defaultButton = 0;
    QString caption;

    int DefaultResult() const;
};

// Shows the box and returns the button chosen. From a thread other than the interface thread the
// box is shown on the interface thread and this call waits for it: never call it with a lock held
// that the interface thread may need.
int Show(const Request& request);
int Show(const QString& text, Icon icon = Icon::None, Buttons buttons = Buttons::Ok,
         int defaultButton = 0);
// Shows the box on the interface thread without waiting for it; for worker threads. A box like
// one posted earlier that is still waiting or showing is not posted again.
void Post(const Request& request);
void Post(const QString& text, Icon icon);

// While on, a box with only an OK button is kept and the call returns IdOk at once; turned off,
// the kept boxes are posted, one after the other. The start-up goes on under the boxes that only
// inform, and they come once it is through. A box raised on the interface thread while a modal
// dialog is open (the first start's configuration) is shown at once all the same.
void DeferInforms(bool on);
// While on, no box is shown: each gets its default answer at once and its text goes to standard
// error. For the shut-down after a termination request, when nobody is there to answer.
void SetUnanswered(bool on);

// While a Hold lives on the interface thread (they nest), a box raised there with only an OK
// button is kept, in order, and the call returns IdOk at once: no box runs its event loop in the
// middle of a pass over registrations. When the last Hold ends, the kept boxes are shown one
// after the other before its destructor returns; a box kept while they are shown (by a pass run
// in a box's events) comes after them, not over them. A box that asks is shown at once: nothing
// under a Hold may ask. Interface thread only.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};
// Runs `step` once the boxes kept so far were shown, at once when none is kept: for what must
// follow a box, as the quit follows the PANIC. Interface thread only.
void AfterHeld(std::function<void()> step);

// Replaces the box for this process (tests); an empty handler restores the real box.
using Handler = std::function<int(const Request&)>;
void SetHandler(Handler handler);

} // namespace MessageBox
