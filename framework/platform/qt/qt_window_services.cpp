/*
 * Implements the window services on Qt Widgets, keeping each open window in a map keyed by an
 * increasing id, so the last entry is the window opened last. Open makes the new window owned by
 * that one and blocks the owner. Close removes owned windows first, then unblocks and activates
 * the owner. NextEvent shows a window on its first call and pumps Qt's loop until the widget has
 * an event, while Finish applies the default closing behaviour.
 */
#include "framework/platform/qt/qt_window_services.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <vector>

#include "framework/platform/qt/described_window.h"
#include "framework/platform/qt/drawn_resources.h"
#include "framework/platform/qt/message_box.h"
#include "platform/runtime_settings.h"

namespace dbprobe::platform {

QtWindowServices::QtWindowServices() {
    // With a QApplication already running, application_ stays null and its settings are left
    // untouched.
    if (QCoreApplication::instance()) return;
    application_ = std::make_unique<QApplication>(argc_, argv_);
    // Windows close when their caller says so; the last one going is no
    // reason for Qt to end the program's loop.
    application_->setQuitOnLastWindowClosed(false);
}

QtWindowServices::~QtWindowServices() {
    // Owned windows first: Qt deletes a dialog with its owner.
    while (!windows_.empty()) Close(std::prev(windows_.end())->first);
    // Pops the override cursor SetCursor pushed, leaving Qt's cursor stack as it was found.
    if (waitCursor_) QApplication::restoreOverrideCursor();
}

DescribedWindow* QtWindowServices::Find(WindowId window) const {
    const auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second.widget.get();
}

DescribedWindow* QtWindowServices::Innermost() const {
    return windows_.empty() ? nullptr : std::prev(windows_.end())->second.widget.get();
}

WindowId QtWindowServices::Open(const WindowDescription& description) {
    // Ids are never reused, so a stale id finds nothing rather than another window.
    const WindowId id = nextId_++;
    // The window opened last becomes the owner; with none open the owner is 0, and Find(0) gives
    // nullptr because ids start at 1.
    const WindowId owner = windows_.empty() ? 0 : std::prev(windows_.end())->first;
    DescribedWindow* ownerWidget = Find(owner);
    auto widget = std::make_unique<DescribedWindow>(description, ownerWidget);
    // Queued before anything else so the open-window event is the first one NextEvent delivers.
    widget->Queue({event::OpenWindow, 0, 0});
    if (ownerWidget != nullptr) ownerWidget->Block(true);
    windows_[id] = {std::move(widget), false, owner};
    return id;
}

void QtWindowServices::Close(WindowId window) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) return;
    std::vector<WindowId> owned;
    // Owned ids are gathered first because the recursive Close erases map entries, which would
    // break iteration over windows_.
    for (const auto& [id, open] : windows_)
        if (open.owner == window) owned.push_back(id);
    for (const WindowId id : owned) Close(id);
    const WindowId owner = found->second.owner;
    windows_.erase(found);
    if (DescribedWindow* ownerWidget = Find(owner)) {
        ownerWidget->Block(false);
        ownerWidget->activateWindow();
    }
}

std::optional<Event> QtWindowServices::NextEvent(WindowId window) {
    // Showing waits for the first NextEvent, so the window can still be changed between Open and
    // its first event.
    if (const auto found = windows_.find(window); found != windows_.end() && !found->second.shown) {
        DescribedWindow* widget = found->second.widget.get();
        found->second.shown = true;
        // A dialog opens centred on the window it belongs to.
        if (const DescribedWindow* owner = Find(found->second.owner)) {
            QRect place = widget->frameGeometry();
            place.moveCenter(owner->frameGeometry().center());
            widget->move(place.topLeft());
        }
        widget->show();
        widget->activateWindow();
    }
    while (true) {
        // Looked up each time: a handler run by Qt may have closed it.
        DescribedWindow* widget = Find(window);
        if (!widget) return std::nullopt;
        if (std::optional<Event> event = widget->Take()) return event;
        // Sleeps until Qt has an event, then runs pending deferred deletions explicitly so objects
        // released with deleteLater go away while this loop keeps running.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void QtWindowServices::Finish(WindowId window, const Event& event, bool defaultProcessing) {
    DescribedWindow* widget = Find(window);
    // Without default processing the caller has handled the event itself, so nothing happens.
    if (!widget || !defaultProcessing) return;
    if (event.number == event::CloseWindow || event.number == event::CloseDown) {
        Close(window);
        return;
    }
    if (event.number == event::Accepted) {
        const Control* control = widget->Description(event.control);
        // A button marked closesWindow turns its acceptance into a close-window event; the window
        // closes only when that event is finished with default processing.
        if (control && control->closesWindow) widget->QueueNext({event::CloseWindow, 0, 0});
    }
}

void QtWindowServices::Post(WindowId window, Event event) {
    if (DescribedWindow* widget = Find(window)) widget->Queue(event);
}

void QtWindowServices::SetAlertKeys(WindowId window, int control, std::vector<int> keys) {
    if (DescribedWindow* widget = Find(window)) widget->SetAlertKeys(control, std::move(keys));
}

void QtWindowServices::Redisplay(WindowId window) {
    DescribedWindow* widget = Find(window);
    if (!widget) return;
    widget->Redisplay();
    // Paints without taking input: the caller is busy and not reading events.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtWindowServices::SetText(WindowId window, int control, std::string_view text) {
    if (DescribedWindow* widget = Find(window)) widget->SetText(control, text);
}

void QtWindowServices::Disable(WindowId window, int control) {
    if (QWidget* widget = ControlWidget(window, control)) widget->setEnabled(false);
}

void QtWindowServices::Select(WindowId window, int control, int row) {
    if (DescribedWindow* widget = Find(window)) widget->Select(control, row);
}

int QtWindowServices::Choice(WindowId window, int control) {
    DescribedWindow* widget = Find(window);
    return widget ? widget->Choice(control) : 0;
}

void QtWindowServices::SetProperty(WindowId window, int control, int property, std::int64_t value) {
    DescribedWindow* widget = Find(window);
    // Only the progress maximum is handled; any other property number is ignored.
    if (widget && property == property::ProgressMaximum) widget->SetProgressMaximum(control, value);
}

void QtWindowServices::SetDefaultIcon(std::string_view icon) {
    // A name that gives no icon leaves the application icon as it was.
    if (const QIcon made = ResourceIcon(icon); !made.isNull()) QApplication::setWindowIcon(made);
}

int QtWindowServices::Show(const MessageBox& box) { return RunMessageBox(box, Innermost()); }

void QtWindowServices::Halt(int exitCode, std::string_view text) {
    MessageBox box;
    box.text = std::string(text);
    box.caption = "Halt";
    box.icon = std::string(icon::Stop);
    box.buttons = button::Ok;
    RunMessageBox(box, Innermost());
    // A halt can come from deep inside a handler. Running the static
    // destructors there would tear down Qt (and these services with their
    // QApplication) in an order Qt does not support, so the streams are
    // flushed by hand and the process ends at once.
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    // Also flushes every C stdio stream, since _Exit is not required to.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void QtWindowServices::SetCursor(Cursor cursor) {
    const bool wait = cursor == Cursor::Wait;
    // waitCursor_ records whether a wait cursor was pushed, so repeated calls push or pop at most
    // one override.
    if (wait == waitCursor_) return;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    waitCursor_ = wait;
}

QWidget* QtWindowServices::WindowWidget(WindowId window) const { return Find(window); }

QWidget* QtWindowServices::ControlWidget(WindowId window, int control) const {
    const DescribedWindow* widget = Find(window);
    return widget ? widget->ControlWidget(control) : nullptr;
}

}  // namespace dbprobe::platform
