/*
 * Runs one window procedure: Initialise, then the event loop, then Terminate, then hand back a
 * response. EventLoop takes each event from the window services and gives it to OnEvent. For
 * events on the window itself (control 0), OnEvent tries OnWindowEvent first. It then dispatches
 * by event number, then tries OnControlEvent, and then each registered component in turn. The
 * first nonzero level stops the chain. The inited bits record whether contents were prepared and
 * whether a first Idle was seen. Terminate kills the components once and marks the manager dead.
 */
#include "framework/window_manager.h"

#include <algorithm>

#include "framework/thread_values.h"

namespace dbprobe::framework {
namespace {

// Window events of the window system that only the lifecycle looks at.
namespace winevent {
inline constexpr int GainFocus = 517, Restored = 518, Moved = 522, Completed = 549, Idle = 561,
                     Tick = 1023;
}

// Control events the loop dispatches by number.
namespace ctlevent {
inline constexpr int Selected = 2, AlertKey = 15, Rejected = 26, NewSelection = 257;
}

}  // namespace

int Toolbar::TakeAccepted(const platform::Event& event) {
    // Only the first target sees the event.
    if (targets.empty()) return handled::Normally;
    return targets.front()->TakeEvent(event);
}

int WindowManager::Run() {
    // The loop runs only when Initialise returns 0, but Terminate always runs. A response still 0
    // at the end is reported as 2.
    if (Initialise() == 0) EventLoop();
    Terminate();
    return response == 0 ? 2 : response;
}

int WindowManager::Initialise() {
    originalRequest = request;
    // Fresh empty lists are made here; Terminate frees them.
    cl = std::make_unique<std::vector<WindowComponent*>>();
    buttons = std::make_unique<std::vector<ResponseButton>>();
    insertAction = deleteAction = changeAction = 2;
    cancelAction = 3;
    autoToolbar = true;
    autoRefresh = true;
    ownerWindow = 0;
    // This flag lets Terminate do nothing when Initialise never ran.
    initialised_ = true;
    return 0;
}

int WindowManager::EventLoop() {
    if (dead || platform::Services() == nullptr) return 0;
    lastInsertedPosition.clear();
    // The loop ends when no event comes or a handler returns LeaveLoop. An event that leaves the
    // loop is never passed to Finish.
    while (std::optional<platform::Event> event = Services().NextEvent(myWindow)) {
        const int level = OnEvent(*event);
        if (level == handled::LeaveLoop) break;
        // Default processing is allowed unless the handler consumed the event.
        Services().Finish(myWindow, *event, level != handled::Consumed);
    }
    return 0;
}

int WindowManager::OnEvent(const platform::Event& event) {
    if (event.control == 0) {
        if (int level = OnWindowEvent(event); level != 0) return level;
    }
    int level = 0;
    switch (event.number) {
        case platform::event::Accepted: level = OnAccepted(event); break;
        case ctlevent::Selected: level = OnEvent2(event); break;
        case ctlevent::AlertKey:
            if (historyKey != 0 && event.key == historyKey) RecallFieldValue(event.control);
            break;
        case ctlevent::Rejected: level = OnEvent26(event); break;
        case ctlevent::NewSelection: level = OnEvent257(event); break;
        // For a control-0 Idle, OnWindowEvent always returns 0, so both its handling and this Tick
        // post happen.
        case winevent::Idle: Services().Post(myWindow, {winevent::Tick, 0, 0}); break;
        default: break;
    }
    if (level != 0) return level;
    if (event.control != 0) {
        if (int l = OnControlEvent(event); l != 0) return l;
    }
    if (cl) {
        // Components are asked in registration order, and the first nonzero level ends the
        // dispatch.
        for (WindowComponent* c : *cl)
            if (int l = c->TakeEvent(event); l != 0) return l;
        // One Refresh covers every component that asks for a reset, and it happens only after none
        // of them took the event.
        if (autoRefresh && std::any_of(cl->begin(), cl->end(),
                                       [](WindowComponent* c) { return c->ResetRequired(); }))
            Refresh();
    }
    return 0;
}

int WindowManager::OnWindowEvent(const platform::Event& event) {
    switch (event.number) {
        case platform::event::CloseWindow:
        case platform::event::CloseDown: return OnCloseRequest();
        case platform::event::OpenWindow:
            // Contents are prepared on the first open only, and then the first field gets focus.
            if (!(inited & 1)) PrepareContents();
            if (firstField != 0) Services().Select(myWindow, firstField);
            return 0;
        case winevent::GainFocus:
            if (resetOnGainFocus) forcedReset = true;
            return 0;
        case winevent::Restored:
            if (!(inited & 1))
                PrepareContents();
            else
                Refresh();
            return 0;
        case winevent::Moved: return OnEvent522(event);
        case winevent::Completed: return OnCompleted();
        case winevent::Idle:
            // The first Idle only sets bit 2; every later Idle refreshes the window.
            if (!(inited & 2))
                inited |= 2;
            else
                Refresh();
            return 0;
        default: return 0;
    }
}

int WindowManager::OnCloseRequest() {
    // Without a primary file there are no changes to ask about.
    if (response == 1 || primary == nullptr) return 0;
    return 0;
}

int WindowManager::OnAccepted(const platform::Event& event) {
    if (toolbar != nullptr) {
        // The toolbar comes first, then response buttons, then the OK and Save controls.
        if (int level = toolbar->TakeAccepted(event); level != 0) return level;
    }
    if (buttons) {
        for (const ResponseButton& b : *buttons)
            if (b.control == event.control) {
                Respond(b.response);
                // Respond has already posted a close, so the event needs no default processing.
                return handled::Consumed;
            }
    }
    if ((okControl != 0 && event.control == okControl) ||
        (saveControl != 0 && event.control == saveControl))
        return OnCompleted();
    return 0;
}

int WindowManager::OnEvent2(const platform::Event&) {
    Refresh();
    return 0;
}

int WindowManager::OnEvent26(const platform::Event& event) {
    Services().Redisplay(myWindow);
    Services().Select(myWindow, event.control);
    return 0;
}

void WindowManager::PrepareContents() {
    // Translation runs before the first refresh, and only when both a translator and a description
    // are set.
    if (translator != nullptr && description != nullptr)
        translator->TranslateWindow(Services(), myWindow, *description);
    Refresh();
    inited |= 1;
}

void WindowManager::Open(platform::WindowId window, platform::WindowId owner) {
    myWindow = window;
    // An owner of 0 keeps the previous owner window.
    if (owner != 0) ownerWindow = owner;
    opened = true;
}

void WindowManager::Refresh() {
    if (cl) {
        for (WindowComponent* c : *cl)
            if (c->ResetRequired()) c->Reset();
    }
    // Redisplay is skipped before a window is assigned or when no services exist.
    if (platform::Services() != nullptr && myWindow != 0) Services().Redisplay(myWindow);
}

void WindowManager::RegisterAlertKeys() {
    if (cl)
        for (WindowComponent* c : *cl) c->SetAlerts();
    if (historyKey != 0)
        for (int control : history) Services().SetAlertKeys(myWindow, control, {historyKey});
}

void WindowManager::Respond(int value) {
    response = static_cast<std::uint8_t>(value);
    // The posted close returns through the loop into OnCloseRequest.
    Services().Post(myWindow, {platform::event::CloseWindow, 0, 0});
    // Only response 2 with both a toolbar and a VCR request clears the request.
    if (value == 2 && toolbar != nullptr && vcrRequest != nullptr) *vcrRequest = 0;
}

void WindowManager::Update() {
    if (cl)
        for (WindowComponent* c : *cl) c->UpdateWindow();
}

void WindowManager::EnableControl(int control, bool enable) {
    if (!enable) Services().Disable(myWindow, control);
}

int WindowManager::Terminate() {
    // A second call, or a call without Initialise, does nothing and returns Consumed.
    if (dead || !initialised_) return handled::Consumed;
    if (cl) {
        for (WindowComponent* c : *cl) c->Kill();
        // The list holds raw pointers, so only the list itself is freed here, after each component
        // is killed.
        cl.reset();
    }
    buttons.reset();
    history.clear();
    files.clear();
    if (toolbar != nullptr) toolbar->Kill();
    dead = true;
    return 0;
}

}  // namespace dbprobe::framework
