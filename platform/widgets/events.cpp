// SPDX-License-Identifier: MIT
#include "events.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace {

int running = 0;
std::vector<std::function<void()>> at_end;
ExceptionShower shower;

void report(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("Unknown error");
    }
}

} // namespace

void AtHandlerEnd(std::function<void()> finish) {
    if (running == 0)
        finish();
    else
        at_end.push_back(std::move(finish));
}

void SetExceptionShower(ExceptionShower show) {
    shower = std::move(show);
}

void HandleEvent(const TNotifyEvent& handler, TObject* sender) noexcept {
    std::exception_ptr error;
    ++running;
    try {
        if (handler)
            handler(sender);
    } catch (...) {
        error = std::current_exception();
    }
    --running;
    try {
        // What the handler wrote shows, also behind the error box.
        if (running == 0)
            for (const auto& finish : std::exchange(at_end, {}))
                finish();
        if (!error)
            return;
        auto* widget = qobject_cast<QWidget*>(sender);
        if (shower)
            shower(error, widget ? widget->window() : nullptr);
        else
            report(error);
    } catch (...) {
        report(std::current_exception());
    }
}
